// Containers of handles that compare without reading the objects.
//
// An ObjectHandle compares by asking its object for the unique id, one read
// of an object somewhere in the heap per comparison. A map of a large model's
// placements then spends its lookups waiting on memory: about twenty objects
// read per lookup at 10 000 placements, most of them not in any cache. The
// translator's maps therefore keep the id beside the handle (or key by the id
// alone where nobody walks the map) and read the object once, when the key is
// made.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>

#include "ardo/object_handle.h"

namespace Cormel2Talvex {

// The id by which handles order: signed, as ObjectHandle's own operator<.
inline int32_t idOf(const Ardo::ObjectHandle& object) { return static_cast<int32_t>(object.uniqueId()); }

// A handle with its object's id read once.
class KeyedHandle {
public:
    KeyedHandle(const Ardo::ObjectHandle& object) : handle_(object), id_(idOf(object)) {}
    operator const Ardo::ObjectHandle&() const { return handle_; }
    const Ardo::ObjectHandle& handle() const { return handle_; }
    int32_t id() const { return id_; }

private:
    Ardo::ObjectHandle handle_;
    int32_t id_;
};

// Unique-id order of keyed handles; also finds them by a bare id, so a lookup
// neither copies a handle nor reads an object more than once.
struct IdOrder {
    using is_transparent = void;
    bool operator()(const KeyedHandle& a, const KeyedHandle& b) const { return a.id() < b.id(); }
    bool operator()(const KeyedHandle& a, int32_t b) const { return a.id() < b; }
    bool operator()(int32_t a, const KeyedHandle& b) const { return a < b.id(); }
};

// Handles in unique-id order, for the sets and maps the translation walks.
using HandleSet = std::set<KeyedHandle, IdOrder>;
template <class V>
using HandleMap = std::map<KeyedHandle, V, IdOrder>;

// Values by their object's id (idOf), for maps that are only looked up.
template <class V>
using IdIndex = std::unordered_map<int32_t, V>;

}  // namespace Cormel2Talvex
