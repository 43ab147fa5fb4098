// Memoised answers about meta objects, and the walks over a class's roles
// that the generic object API, attribute defaults and the copier share.
//
// A meta diagram never changes once its bootstrap has sealed it, so an answer
// computed for one of its objects stays true for the rest of the run. Answers
// about objects of unsealed diagrams (diagrams still being built, or built
// directly by a tool or a test) are computed afresh on every call. Memoised
// answers are keyed by unique id, which is never reused.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ardo/uml.h"

namespace Ardo {
namespace metamemo {

enum class Slot : uint8_t {
    Ancestors,
    Descendants,
    Attributes,
    AttributeIndex,
    PeerRole,
    PeerRolesOf,
    PeerRolesInherited,
    PeerRolesByName,
    AssociationRolesInherited,
    AssociationWalk,
    CompositionWalk,
    CompositionBetween,
    ClassesByName,
    EffectiveRoleName,
    DefaultsPlan,
    CopyPlan,
    LinkOwnership,
    LinkEnds,
    OnePeerCopies,
    OnePeerRoles,
};

// Whether the meta object belongs to a sealed diagram. Never true for the
// null object.
bool sealed(const ObjectHandle& metaObject);

// The cell of a memoised answer: (first id, second id, slot); the second id
// is 0 for answers about one object.
std::shared_ptr<const void>* findCell(uint32_t first, uint32_t second, Slot slot);
void storeCell(uint32_t first, uint32_t second, Slot slot, std::shared_ptr<const void> value);

// The answer `compute` gives for `key`, memoised when the key is sealed.
template <class T, class F>
std::shared_ptr<const T> memo(const ObjectHandle& key, Slot slot, F&& compute) {
    if (!sealed(key)) return std::make_shared<const T>(compute());
    uint32_t id = key.uniqueId();
    if (std::shared_ptr<const void>* cell = findCell(id, 0, slot)) return std::static_pointer_cast<const T>(*cell);
    auto value = std::make_shared<const T>(compute());
    storeCell(id, 0, slot, value);
    return value;
}

// The same for an answer about a pair of objects; memoised when both are sealed.
template <class T, class F>
std::shared_ptr<const T> memo2(const ObjectHandle& first, const ObjectHandle& second, Slot slot, F&& compute) {
    if (!sealed(first) || !sealed(second)) return std::make_shared<const T>(compute());
    uint32_t a = first.uniqueId(), b = second.uniqueId();
    if (std::shared_ptr<const void>* cell = findCell(a, b, slot)) return std::static_pointer_cast<const T>(*cell);
    auto value = std::make_shared<const T>(compute());
    storeCell(a, b, slot, value);
    return value;
}

// classWithAncestors and associationRolesInherited, shared rather than
// copied: hot paths read them per call.
std::shared_ptr<const std::set<::Uml::Class>> classWithAncestors(const ::Uml::Class& cls);
std::shared_ptr<const std::set<::Uml::AssociationRole>> associationRolesInherited(const ::Uml::Class& cls);

// The association roles an object of a class plays, with the roles over
// which it reaches its peers: for every class of classWithAncestors, in
// unique-id order, each role of its associationRoles, in unique-id order.
struct RolePair {
    ::Uml::AssociationRole own;   // the role the object plays (targets its class)
    ::Uml::AssociationRole peer;  // peerRole(own): the role its peers play
    ::Uml::Class assocClass;      // the association's association class, or null
    std::string ownName;
    std::string peerName;
};
std::shared_ptr<const std::vector<RolePair>> associationWalk(const ::Uml::Class& cls);

// The compositions in which objects of a class (or of an ancestor) are the
// parent: for every class of classWithAncestors, each of its parentRoles.
struct CompositionStep {
    ::Uml::CompositionParentRole parentRole;
    ::Uml::CompositionChildRole childRole;  // peerChildRole(parentRole)
    ::Uml::Class childClass;                // childRole's target
    std::string parentName;
    std::string childName;
};
std::shared_ptr<const std::vector<CompositionStep>> compositionWalk(const ::Uml::Class& cls);

// The first attribute of the class and its ancestors, in unique-id order,
// whose type text and name are exactly these; the null attribute when none.
::Uml::Attribute findAttribute(const ::Uml::Class& cls, const std::string& name, const std::string& type);

// peerRolesInherited of the class with their names, in unique-id order.
std::shared_ptr<const std::vector<std::pair<std::string, ::Uml::AssociationRole>>> peerRolesByName(
    const ::Uml::Class& cls);

}  // namespace metamemo
}  // namespace Ardo
