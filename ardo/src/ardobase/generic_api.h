// Helpers the generic object API and the model copier share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ardo/accessors.h"
#include "ardo/uml.h"

namespace Ardo {

class DataNetwork;

// The class handle a new object is created with. A type-safe network takes
// meta class handles as they are; the others (the in-memory store) take the
// shared, counted copy of the class (SafeTypeContainer). The copy this
// object obtains is given back when it goes: the new object counts its own
// use of the copy.
class CreationClass {
public:
    CreationClass(const ::Uml::Class& cls, const DataNetwork* network);
    ~CreationClass();
    CreationClass(const CreationClass&) = delete;
    CreationClass& operator=(const CreationClass&) = delete;

    const ::Uml::Class& get() const { return *cls_; }
    // Whether get() is a shared copy.
    bool shared() const { return shared_; }

private:
    const ::Uml::Class* cls_;
    bool shared_;
};

// Whether `object` lies strictly below `top` (same network).
inline bool isBelow(const ObjectHandle& object, const ObjectHandle& top) {
    for (ObjectHandle o = object.parent(); o; o = o.parent())
        if (o == top) return true;
    return false;
}

// Offers the objects below `node` to `found` in the order the searches for a
// derived object in a subtree look through them (FindSubtypeInSubtree,
// FindCorrespondingSubtype and their instance forms), until `found` answers
// true; whether it did. A backend that looks for many archetypes' copies at
// once walks in this order to find the very copy each search would.
bool lookBelow(const ObjectHandle& node, const std::function<bool(const ObjectHandle&)>& found);

// Handles taking over the references an operation returned, in its order.
inline std::vector<ObjectHandle> handleList(std::vector<ObjectImplementation*> refs) {
    OwnedRefs owned(std::move(refs));
    std::vector<ObjectHandle> result;
    result.reserve(owned.size());
    for (size_t i = 0; i < owned.size(); ++i) result.emplace_back(owned.take(i));
    return result;
}

// An object in a message: its class, its name and the names of the objects
// above it (an unnamed one by its class), e.g. Processor "P" in
// Cyc/Configurations/C1.
std::string objectForMessage(const ObjectHandle& o);

}  // namespace Ardo
