// Memoised answers about objects of sealed meta diagrams, and the role walks
// built on the meta queries.
#include "ardobase/meta_memo.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "ardo/umlext.h"

namespace Ardo {
namespace metamemo {

namespace {

// Cell key: two meta object ids and the kind of answer, so one object or one pair can hold a
// separate memoised answer in each slot.
struct Key {
    uint32_t first;
    uint32_t second;
    Slot slot;
    bool operator==(const Key& o) const { return first == o.first && second == o.second && slot == o.slot; }
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        // The first id goes into the high 32 bits and the second into the low ones, so (1, 2) and
        // (2, 1) differ: 0x100000002 versus 0x200000001.
        uint64_t h = (static_cast<uint64_t>(k.first) << 32) ^ k.second;
        h = h * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(k.slot);
        // Folds the high bits back down, so the slot also reaches the low bits.
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Process-wide and never destroyed: static meta handles are released after
// every other static object, and a memoised handle may outlive them all.
std::unordered_map<Key, std::shared_ptr<const void>, KeyHash>& cells() {
    // Allocated once and never freed, so no exit-time destructor releases the cached handles.
    static auto* table = new std::unordered_map<Key, std::shared_ptr<const void>, KeyHash>();
    return *table;
}

// Meta objects known to belong to a sealed diagram (sealing is for good).
std::unordered_set<uint32_t>& sealedObjects() {
    static auto* set = new std::unordered_set<uint32_t>();
    return *set;
}

}  // namespace

bool sealed(const ObjectHandle& metaObject) {
    uint32_t id = metaObject.uniqueId();
    // Id 0 is never memoised.
    if (id == 0) return false;
    // Only positive results are cached, so an object of an unsealed diagram walks its tree on
    // every call and becomes sealed later, once its diagram is.
    if (sealedObjects().count(id)) return true;
    // The diagram is the top of the meta object's tree.
    ObjectHandle top = metaObject;
    // Climbs parents until getParent gives a null handle; the last non-null object is the root.
    for (;;) {
        ObjectHandle up(top.implementation()->getParent(noParentRole));
        if (!up) break;
        top = std::move(up);
    }
    if (!isSealedDiagram(top.uniqueId())) return false;
    sealedObjects().insert(id);
    return true;
}

// The pointer stays valid as the table grows, since rehashing keeps element addresses and nothing
// here erases cells.
std::shared_ptr<const void>* findCell(uint32_t first, uint32_t second, Slot slot) {
    auto it = cells().find(Key{first, second, slot});
    return it == cells().end() ? nullptr : &it->second;
}

void storeCell(uint32_t first, uint32_t second, Slot slot, std::shared_ptr<const void> value) {
    // Overwrites any earlier value in the same cell.
    cells()[Key{first, second, slot}] = std::move(value);
}

std::shared_ptr<const std::vector<RolePair>> associationWalk(const ::Uml::Class& cls) {
    // The walk follows the iteration order of classWithAncestors, then of each class's
    // associationRoles set.
    return memo<std::vector<RolePair>>(cls, Slot::AssociationWalk, [&] {
        std::vector<RolePair> walk;
        for (const ::Uml::Class& c : ::Uml::classWithAncestors(cls)) {
            std::set<::Uml::AssociationRole> roles = c.associationRoles();
            for (const ::Uml::AssociationRole& own : roles) {
                ::Uml::AssociationRole peer = ::Uml::peerRole(own);
                ::Uml::Association assoc = own.parent();
                ::Uml::Class assocClass = assoc.assocClass();
                // Names are copied once into the walk so each later reader gets them without
                // another meta query.
                std::string ownName = own.name();
                std::string peerName = peer.name();
                walk.push_back(RolePair{own, peer, assocClass, std::move(ownName), std::move(peerName)});
            }
        }
        return walk;
    });
}

std::shared_ptr<const std::vector<CompositionStep>> compositionWalk(const ::Uml::Class& cls) {
    return memo<std::vector<CompositionStep>>(cls, Slot::CompositionWalk, [&] {
        std::vector<CompositionStep> walk;
        for (const ::Uml::Class& c : ::Uml::classWithAncestors(cls)) {
            std::set<::Uml::CompositionParentRole> roles = c.parentRoles();
            for (const ::Uml::CompositionParentRole& pr : roles) {
                ::Uml::CompositionChildRole cr = ::Uml::peerChildRole(pr);
                ::Uml::Class childClass = cr.target();
                std::string parentName = pr.name();
                std::string childName = cr.name();
                walk.push_back(CompositionStep{pr, cr, childClass, std::move(parentName), std::move(childName)});
            }
        }
        return walk;
    });
}

::Uml::Attribute findAttribute(const ::Uml::Class& cls, const std::string& name, const std::string& type) {
    using Index = std::map<std::pair<std::string, std::string>, ::Uml::Attribute>;
    // A single (type, name) index per class is memoised, not one result per lookup.
    auto index = memo<Index>(cls, Slot::AttributeIndex, [&] {
        Index byTypeAndName;
        for (const ::Uml::Attribute& a : ::Uml::attributesInherited(cls))
            byTypeAndName.emplace(std::make_pair(std::string(a.type()), std::string(a.name())), a);  // first stays
        return byTypeAndName;
    });
    // The pair is built as (type, name), in the same order as the index, although the parameters
    // arrive as (name, type).
    auto it = index->find(std::make_pair(type, name));
    return it == index->end() ? ::Uml::Attribute() : it->second;
}

std::shared_ptr<const std::vector<std::pair<std::string, ::Uml::AssociationRole>>> peerRolesByName(
    const ::Uml::Class& cls) {
    using Named = std::vector<std::pair<std::string, ::Uml::AssociationRole>>;
    return memo<Named>(cls, Slot::PeerRolesByName, [&] {
        Named named;
        // Keeps peerRolesInherited's order and its duplicates, since it is a vector and not a map.
        for (const ::Uml::AssociationRole& r : ::Uml::peerRolesInherited(cls)) named.emplace_back(r.name(), r);
        return named;
    });
}

}  // namespace metamemo
}  // namespace Ardo
