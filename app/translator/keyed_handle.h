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

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ardo/flat_table.h"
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

// Items in the unique-id order of the handles they are keyed by, held in one
// array. A tree of nodes scattered over the heap costs a large model a
// cache miss at nearly every step of a lookup or walk; the array costs one
// sort. Items are added in the translation's own order, which is close to
// the id order but not the same, and the array is sorted when it is first
// read after an addition. Of items with the same id, the last added stands,
// as an assignment into a map would have it.
template <class Item>
class IdSorted {
public:
    using const_iterator = typename std::vector<Item>::const_iterator;

    bool empty() const { return items_.empty(); }
    size_t size() const { return settled().size(); }
    const_iterator begin() const { return settled().begin(); }
    const_iterator end() const { return settled().end(); }
    // The item with the highest id; the array must not be empty.
    const Item& back() const { return settled().back(); }
    // The item keyed by `id`, or null.
    const Item* find(int32_t id) const {
        const std::vector<Item>& items = settled();
        auto it = std::lower_bound(items.begin(), items.end(), id,
                                   [](const Item& item, int32_t key) { return keyOf(item) < key; });
        return it != items.end() && keyOf(*it) == id ? &*it : nullptr;
    }
    bool contains(int32_t id) const { return find(id) != nullptr; }
    void reserve(size_t n) { items_.reserve(n); }
    void clear() {
        items_.clear();
        sorted_ = true;
    }

protected:
    void add(Item item) {
        if (!items_.empty() && keyOf(item) <= keyOf(items_.back())) sorted_ = false;
        items_.push_back(std::move(item));
    }

private:
    static int32_t keyOf(const Item& item) { return item.id(); }
    const std::vector<Item>& settled() const {
        if (sorted_) return items_;
        std::stable_sort(items_.begin(), items_.end(),
                         [](const Item& a, const Item& b) { return keyOf(a) < keyOf(b); });
        // Keeps the last of each run of equal ids.
        auto out = items_.begin();
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            auto next = it + 1;
            if (next != items_.end() && keyOf(*next) == keyOf(*it)) continue;
            if (out != it) *out = std::move(*it);
            ++out;
        }
        items_.erase(out, items_.end());
        sorted_ = true;
        return items_;
    }

    mutable std::vector<Item> items_;
    mutable bool sorted_ = true;
};

// Handles in unique-id order, for the sets of placements the modes walk.
class HandleSet : public IdSorted<KeyedHandle> {
public:
    void insert(const KeyedHandle& handle) { add(handle); }
};

// A placed component and the output object made for it.
struct PlacementOutput {
    KeyedHandle component;
    Ardo::ObjectHandle output;
    int32_t id() const { return component.id(); }
};

// Placed component -> its output object, in unique-id order.
class PlacementOutputs : public IdSorted<PlacementOutput> {
public:
    void set(const KeyedHandle& component, const Ardo::ObjectHandle& output) { add({component, output}); }
};

// Values by their object's id (idOf), for maps that are only looked up.
template <class V>
using IdIndex = std::unordered_map<int32_t, V>;

// Values by their object's id in one open-addressed table, for the large
// maps of a translation that are only added to and looked up.
template <class V>
using IdMap = Ardo::FlatTable<int32_t, V>;

}  // namespace Cormel2Talvex
