// What the framework core asks of a project of several data networks: the
// placeholders through which it follows links between member networks. The
// framework reaches these only for a network whose GetProject() is not null.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ardo/meta_depository.h"
#include "ardo/object_handle.h"

namespace Ardo {

class ArdoProject {
public:
    virtual ~ArdoProject() = default;

    // Whether the project holds the meta information of its cross-link network.
    virtual bool HasCrossMeta() const = 0;
    // "CrossMeta Network is NULL!" when it has none.
    virtual const DiagramDescriptor& GetCrossMeta() const = 0;
    // The object's placeholder in the cross-link network; created when
    // missing and `create` is true, else the null handle.
    virtual ObjectHandle GetPlaceHolder(const ObjectHandle& object, bool create) = 0;
    // The object a placeholder stands for.
    virtual ObjectHandle ResolvePlaceHolder(const ObjectHandle& placeholder) = 0;
    // Renumbers the placeholders that point into a network just read from a
    // MEM file: file id -> new unique id.
    virtual void ValidateIDs(const std::string& systemName, const std::map<uint32_t, uint32_t>& newIds) = 0;
};

}  // namespace Ardo
