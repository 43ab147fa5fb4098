#include "platform/resources.h"

#include <deque>

#include "platform/text.h"

namespace platform {
namespace {

// Created on first use and never destroyed, so registrations made by any
// static initialiser, and lookups made at exit, always find it.
std::deque<Resource>& registry() {
    static auto* resources = new std::deque<Resource>;
    return *resources;
}

}  // namespace

void registerResource(const char* type, const char* name, const void* data, size_t size) {
    registry().push_back(Resource{type, name, static_cast<const unsigned char*>(data), size});
}

const Resource* findResource(const std::string& type, const std::string& name) {
    for (const Resource& r : registry())
        if (equalsIgnoreAsciiCase(r.type, type) && equalsIgnoreAsciiCase(r.name, name)) return &r;
    return nullptr;
}

std::vector<const Resource*> resourcesOfType(const std::string& type) {
    std::vector<const Resource*> result;
    for (const Resource& r : registry())
        if (equalsIgnoreAsciiCase(r.type, type)) result.push_back(&r);
    return result;
}

}  // namespace platform
