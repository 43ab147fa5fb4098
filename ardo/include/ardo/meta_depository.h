// How a generated language describes itself to the framework, and the
// process-wide registry of languages by diagram name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Uml {
class Diagram;
}

namespace Ardo {

// Plain data, complete at load: where the language's static diagram handle
// lives and which function builds its meta diagram (run once).
struct DiagramDescriptor {
    ::Uml::Diagram* umldiagram;
    void (*initialiser)();
};

class MetaDepository {
public:
    // The first registration of a name stays; returns whether it inserted.
    static bool registerDiagram(const std::string& name, const DiagramDescriptor* descriptor);
    static void unregisterDiagram(const std::string& name);
    // "Meta diagram <name> was not found in metadepository!" when absent.
    static const DiagramDescriptor& findDiagram(const std::string& name);
};

// One static instance per generated language.
class MetaRegistration {
public:
    MetaRegistration(const char* name, const DiagramDescriptor* descriptor);
    ~MetaRegistration();
    MetaRegistration(const MetaRegistration&) = delete;
    MetaRegistration& operator=(const MetaRegistration&) = delete;

private:
    const char* name_;
};

// The run-once protocol of a language's meta bootstrap. The builder runs on
// the first call; a call made while it runs (the meta-model's bootstrap asks
// for itself) returns at once. A failed build is remembered: every later call
// throws "Meta diagram <name> could not be built", so no network is ever made
// over a half-built diagram. After a successful build the diagram is sealed:
// it never changes again, so meta queries may memoise answers about it.
// Constant-initialised.
class MetaBootstrap {
public:
    constexpr MetaBootstrap(const char* diagramName, const ::Uml::Diagram* diagram)
        : name_(diagramName), diagram_(diagram) {}
    void run(void (*build)());
    bool failed() const { return state_ == Failed; }

private:
    enum State { NotRun, Running, Done, Failed };
    const char* name_;
    const ::Uml::Diagram* diagram_;
    State state_ = NotRun;
};

// Whether the diagram with this unique id was built completely by its
// bootstrap (and so never changes again).
bool isSealedDiagram(uint32_t diagramId);
// How many diagrams have been sealed so far; grows by one with every seal.
size_t sealedDiagramCount();

}  // namespace Ardo
