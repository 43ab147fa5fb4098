// Building meta diagrams directly as in-memory objects, and binding static
// meta handles to an existing diagram by name. The create and define
// functions work on in-memory objects only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ardo/uml.h"

namespace Ardo {

// A free-standing in-memory object whose class is the given static handle
// (by address: the handle may still be null and be bound later).
ObjectHandle createMetaObject(const ::Uml::Class* metaClass);
// Puts child under parent ("child->m_parent == NULL"); the parent role is unused.
void addMetaChild(const ObjectHandle& parent, const ::Uml::CompositionChildRole& childRole, const ObjectHandle& child,
                  const ::Uml::CompositionParentRole& parentRole);
// a keeps b under roleAtoB, b keeps a under roleBtoA; no references taken.
void linkMetaPeers(const ObjectHandle& a, const ::Uml::AssociationRole& roleAtoB, const ObjectHandle& b,
                   const ::Uml::AssociationRole& roleBtoA);

::Uml::Diagram createMetaDiagram();
::Uml::Class createMetaClass();
::Uml::Attribute createMetaAttribute();
::Uml::Association createMetaAssociation();
::Uml::AssociationRole createMetaAssociationRole();
::Uml::Composition createMetaComposition();
::Uml::CompositionParentRole createMetaParentRole();
::Uml::CompositionChildRole createMetaChildRole();
::Uml::Constraint createMetaConstraint();
::Uml::ConstraintDefinition createMetaConstraintDefinition();

// The define functions fill objects made by the create functions above. The table runtime creates
// every object detached first, then defines each one, with classes defined before the attributes,
// roles, compositions and inheritance links that name them.
void defineMetaDiagram(const ::Uml::Diagram& diagram, const char* name, const char* version);
// A table row's null stereotype stands for no stereotype written.
void defineMetaClass(const ::Uml::Class& cls, const ::Uml::Diagram& diagram, const char* name, bool isAbstract,
                     const char* stereotype, const char* from);
// The default is a list of texts; a table row with a null default text stands for an empty list.
void defineMetaAttribute(const ::Uml::Attribute& attr, const ::Uml::Class& cls, const char* name, const char* type,
                         bool nonpersistent, bool registry, int32_t min, int32_t max, bool ordered,
                         const std::string& visibility, const std::vector<std::string>& defvalue);
void defineMetaAssociation(const ::Uml::Association& assoc, const ::Uml::Diagram& diagram, const char* name);
// Used only where an association has an association class.
void defineMetaAssociationClass(const ::Uml::Association& assoc, const ::Uml::Class& cls);
// Each association row gives two of these, one per end, each with its own multiplicity and target
// class.
void defineMetaAssociationRole(const ::Uml::AssociationRole& role, const ::Uml::Association& assoc, const char* name,
                               bool isNavigable, bool isPrimary, int32_t min, int32_t max,
                               const ::Uml::Class& target);
void defineMetaComposition(const ::Uml::Composition& comp, const ::Uml::Diagram& diagram, const char* name);
// Unlike the child role, the parent role takes no multiplicity: a composition row's one min and
// max go to its child role.
void defineMetaParentRole(const ::Uml::CompositionParentRole& role, const ::Uml::Composition& comp, const char* name,
                          bool isNavigable, const ::Uml::Class& parentClass);
void defineMetaChildRole(const ::Uml::CompositionChildRole& role, const ::Uml::Composition& comp, const char* name,
                         bool isNavigable, int32_t min, int32_t max, const ::Uml::Class& childClass);
// A table row gives the base first and then the derived class.
void linkMetaInheritance(const ::Uml::Class& base, const ::Uml::Class& derived);
void defineMetaConstraint(const ::Uml::Constraint& constraint, const ::Uml::Class& cls, const char* name,
                          const char* description, const char* expression);
void defineMetaConstraintDefinition(const ::Uml::ConstraintDefinition& definition, const ::Uml::Class& cls,
                                    const char* name, const char* stereotype, const char* parameterList,
                                    const char* expression, const char* returnType);

// The binders set a static handle to an object of an existing diagram, so that handles of a
// diagram built elsewhere can be used as if the tables had built it.
void bindMetaDiagramHandle(::Uml::Diagram& handle, const ::Uml::Diagram& diagram);
// Finds the class among the diagram's by its name.
void bindMetaClass(::Uml::Class& handle, const ::Uml::Diagram& diagram, const char* name);
void bindMetaAttribute(::Uml::Attribute& handle, const ::Uml::Class& cls, const char* name);
// The child role is found from the composition between the two classes whose role names match both
// given names; a child-role binding row indexes the parent class and then the child class.
void bindMetaChildRole(::Uml::CompositionChildRole& handle, const ::Uml::Class& parentClass,
                       const ::Uml::Class& childClass, const char* parentRoleName, const char* childRoleName);
// The mirror of the child-role lookup; a parent-role binding row indexes the child class first and
// then the parent class.
void bindMetaParentRole(::Uml::CompositionParentRole& handle, const ::Uml::Class& childClass,
                        const ::Uml::Class& parentClass, const char* childRoleName, const char* parentRoleName);
// Found from the class at the other end, by the other end's role name and the target class.
void bindMetaAssocRole(::Uml::AssociationRole& handle, const ::Uml::Class& otherClass,
                       const ::Uml::Class& targetClass, const char* otherRoleName);

}  // namespace Ardo
