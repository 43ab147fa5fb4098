// Resources embedded in the program, in place of the resources a Windows
// module carries: blobs registered at start-up under a type and a name, found
// by type and name without regard to ASCII case.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct Resource {
    std::string type;
    std::string name;
    const unsigned char* data;
    size_t size;
};

// Registers a blob that lives for the whole run (static data).
void registerResource(const char* type, const char* name, const void* data, size_t size);

// The resource of that type and name, or null; both compared ignoring ASCII case.
const Resource* findResource(const std::string& type, const std::string& name);

// Every resource of a type, in registration order.
std::vector<const Resource*> resourcesOfType(const std::string& type);

// A static object of this class registers its blob at start-up.
struct ResourceRegistration {
    ResourceRegistration(const char* type, const char* name, const void* data, size_t size) {
        registerResource(type, name, data, size);
    }
};

}  // namespace platform
