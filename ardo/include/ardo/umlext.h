// Structural questions about meta diagrams. "First" always means the
// smallest unique id; not found (or ambiguous) is the null handle.
#pragma once

#include <set>
#include <string>

#include "ardo/uml.h"

namespace Uml {

// Role pairing.
AssociationRole peerRole(const AssociationRole& role);  // "roles.size() == 2"
CompositionChildRole peerChildRole(const CompositionParentRole& role);
CompositionParentRole peerParentRole(const CompositionChildRole& role);

// Lookups by name (exact, case-sensitive).
Class classByName(const Diagram& diagram, const std::string& name);
Class associationClassByName(const Diagram& diagram, const std::string& name);
Association associationByName(const Diagram& diagram, const std::string& name);
Composition compositionByName(const Diagram& diagram, const std::string& name);

// Inheritance.
std::set<Class> classWithAncestors(const Class& cls);
std::set<Class> classWithDescendants(const Class& cls);
bool derivesFrom(const Class& cls, const Class& base);
std::set<Class> commonRootClasses(const std::set<Class>& classes);

// Containment.
std::set<Class> possibleParentClasses(const Class& cls);
std::set<Class> possibleParentClassesInherited(const Class& cls);
std::set<Class> possibleChildClasses(const Class& cls);
std::set<Class> possibleChildClassesInherited(const Class& cls);
std::set<Class> possibleChildClassesWithDescendants(const Class& cls);
std::set<CompositionChildRole> containedChildRoles(const Class& cls);
std::set<CompositionChildRole> containedChildRolesInherited(const Class& cls);
std::set<CompositionParentRole> containerParentRoles(const Class& cls);
std::set<CompositionParentRole> containerParentRolesInherited(const Class& cls);
// The one composition that holds objects of the child class under objects of
// the parent class (ancestors included); null when none or several qualify.
Composition compositionBetween(const Class& childClass, const Class& parentClass);
bool isPolymorphicChildRole(const CompositionChildRole& role);

// Associations.
std::set<AssociationRole> peerRolesOf(const Class& cls);
std::set<AssociationRole> peerRolesInherited(const Class& cls);
std::set<AssociationRole> associationRolesInherited(const Class& cls);
Association associationOfClass(const Class& cls);
bool isAssociationClass(const Class& cls);
bool hasAssociationClass(const Association& assoc);
std::set<AssociationRole> crossPeerRoles(const Class& cls, const Diagram& crossDiagram);
std::set<AssociationRole> crossAssociationRoles(const Class& cls, const Diagram& crossDiagram);

// The name fragment of placeholder classes in a project's cross diagram.
extern const char* const crossPlaceholderInfix;  // "_cross_ph_"

// Attributes.
std::set<Attribute> attributesInherited(const Class& cls);
std::set<Attribute> textAttributesInherited(const Class& cls);
bool hasTextAttribute(const Class& cls);

// Names of roles, generated for unnamed ones.
std::string effectiveRoleName(const GenericRole& role);
std::string effectiveShortRoleName(const GenericRole& role);

}  // namespace Uml
