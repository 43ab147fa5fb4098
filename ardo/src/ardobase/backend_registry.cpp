// The registry of storage backends: a short list in registration order,
// searched by the extension of a model's system name.
#include <string>

#include "ardo/data_network.h"
#include "ardo/text.h"

namespace Ardo {

namespace {

struct BackendEntry {
    std::string name;       // "MEM"
    std::string extension;  // "mem", without the '.'
    BackendFactory factory;
    BackendFileName fileName;  // null: the system name itself
    BackendEntry* next;
};

// Null at load and constant-initialised, so backends may register from their
// static initialisers before any of ours has run.
BackendEntry* registry = nullptr;

// Extensions longer than this never name a backend.
constexpr size_t maxExtensionLength = 4;

}  // namespace

void addBackend(const char* name, const char* extension, BackendFactory factory, BackendFileName fileName) {
    BackendEntry** tail = &registry;
    while (*tail) tail = &(*tail)->next;
    *tail = new BackendEntry{name ? name : "", extension ? extension : "", factory, fileName, nullptr};
}

void clearBackends() {
    while (registry) {
        BackendEntry* next = registry->next;
        delete registry;
        registry = next;
    }
}

std::string backendNames() {
    if (!registry) return "<none>";
    std::string names;
    for (const BackendEntry* e = registry; e; e = e->next) names += " " + e->name;
    return names;
}

namespace {

// The first backend registered for the system name's extension, or null.
const BackendEntry* backendFor(const std::string& systemName) {
    std::string extension = systemName;
    size_t dot = systemName.rfind('.');
    if (dot != std::string::npos) {
        extension = systemName.substr(dot + 1);
        if (extension.size() > maxExtensionLength) return nullptr;
    }
    for (const BackendEntry* e = registry; e; e = e->next)
        if (text::equalsIgnoreAsciiCase(e->extension, extension)) return e;
    return nullptr;
}

}  // namespace

DataNetwork* createBackendNetwork(std::string systemName, const DiagramDescriptor& diagram, ArdoProject* project) {
    const BackendEntry* e = backendFor(systemName);
    return e && e->factory ? e->factory(diagram, project) : nullptr;
}

std::string backendFileName(const std::string& systemName) {
    const BackendEntry* e = backendFor(systemName);
    return e && e->fileName ? e->fileName(systemName) : systemName;
}

}  // namespace Ardo
