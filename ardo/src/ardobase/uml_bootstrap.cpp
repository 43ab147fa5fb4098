// The meta-model's bootstrap: builds the Uml class diagram out of objects of
// its own classes, binds the meta-model's static handles, and registers the
// meta-model under "Uml". The tables below are the diagram; objects are made
// in their order, so their unique ids follow it.
#include "ardo/language_tables.h"
#include "ardo/meta_construction.h"
#include "ardo/uml.h"

namespace Uml {

namespace {

// Each row gives the handle to bind, the class name, a flag and a trailing null. GenericRole is
// the only row with the flag set, and it is the class that inheritanceRows puts first in every
// pair. The row order matches the order of the metaClass definitions in uml_handles.cpp. The
// attribute rows below are grouped by owner in this same order, skipping CompositionParentRole,
// which owns none.
const Ardo::MetaClassRow classRows[] = {
    {&Attribute::metaClass, "Attribute", false, nullptr},
    {&ConstraintDefinition::metaClass, "ConstraintDefinition", false, nullptr},
    {&GenericRole::metaClass, "GenericRole", true, nullptr},
    {&Constraint::metaClass, "Constraint", false, nullptr},
    {&Class::metaClass, "Class", false, nullptr},
    {&Diagram::metaClass, "Diagram", false, nullptr},
    {&Composition::metaClass, "Composition", false, nullptr},
    {&TaggedValue::metaClass, "TaggedValue", false, nullptr},
    {&Association::metaClass, "Association", false, nullptr},
    {&AssociationRole::metaClass, "AssociationRole", false, nullptr},
    {&CompositionParentRole::metaClass, "CompositionParentRole", false, nullptr},
    {&CompositionChildRole::metaClass, "CompositionChildRole", false, nullptr},
};

// Used as the second bound where there is no limit: Attribute's defvalue row, 0 to many, allows
// any number of values, while a row with 1, 1 allows exactly one.
constexpr int32_t many = -1;

// Each row binds one handle and gives its owning class, name, type name, the two bounds and a
// default text, or null where there is none. The rows describe themselves: Attribute's own rows
// name the columns used here (name, type, min, max, defvalue). There are thirty-six rows, in the
// same order as the attribute handles in uml_handles.cpp. Defaults are text even for Boolean and
// required attributes, e.g. ordered "false" and stereotype "method".
const Ardo::MetaAttributeRow attributeRows[] = {
    {&Attribute::metaAttr_name, &Attribute::metaClass, "name", "String", 1, 1, nullptr},
    {&Attribute::metaAttr_type, &Attribute::metaClass, "type", "String", 1, 1, nullptr},
    {&Attribute::metaAttr_defvalue, &Attribute::metaClass, "defvalue", "String", 0, many, nullptr},
    {&Attribute::metaAttr_min, &Attribute::metaClass, "min", "Integer", 1, 1, nullptr},
    {&Attribute::metaAttr_max, &Attribute::metaClass, "max", "Integer", 1, 1, nullptr},
    {&Attribute::metaAttr_visibility, &Attribute::metaClass, "visibility", "String", 0, 1, "public"},
    {&Attribute::metaAttr_ordered, &Attribute::metaClass, "ordered", "Boolean", 0, 1, "false"},
    {&Attribute::metaAttr_nonpersistent, &Attribute::metaClass, "nonpersistent", "Boolean", 0, 1, "false"},
    {&Attribute::metaAttr_registry, &Attribute::metaClass, "registry", "Boolean", 0, 1, "false"},
    {&ConstraintDefinition::metaAttr_stereotype, &ConstraintDefinition::metaClass, "stereotype", "String", 1, 1,
     "method"},
    {&ConstraintDefinition::metaAttr_name, &ConstraintDefinition::metaClass, "name", "String", 1, 1, nullptr},
    {&ConstraintDefinition::metaAttr_parameterList, &ConstraintDefinition::metaClass, "parameterList", "String", 0, 1,
     nullptr},
    {&ConstraintDefinition::metaAttr_expression, &ConstraintDefinition::metaClass, "expression", "String", 1, 1,
     nullptr},
    {&ConstraintDefinition::metaAttr_returnType, &ConstraintDefinition::metaClass, "returnType", "String", 1, 1,
     nullptr},
    {&GenericRole::metaAttr_isNavigable, &GenericRole::metaClass, "isNavigable", "Boolean", 0, 1, "true"},
    {&GenericRole::metaAttr_name, &GenericRole::metaClass, "name", "String", 0, 1, nullptr},
    {&Constraint::metaAttr_description, &Constraint::metaClass, "description", "String", 0, 1, nullptr},
    {&Constraint::metaAttr_name, &Constraint::metaClass, "name", "String", 1, 1, nullptr},
    {&Constraint::metaAttr_expression, &Constraint::metaClass, "expression", "String", 1, 1, nullptr},
    {&Class::metaAttr_isAbstract, &Class::metaClass, "isAbstract", "Boolean", 1, 1, nullptr},
    {&Class::metaAttr_stereotype, &Class::metaClass, "stereotype", "String", 0, 1, nullptr},
    {&Class::metaAttr_name, &Class::metaClass, "name", "String", 1, 1, nullptr},
    {&Class::metaAttr_from, &Class::metaClass, "from", "String", 0, 1, nullptr},
    {&Diagram::metaAttr_version, &Diagram::metaClass, "version", "String", 0, 1, nullptr},
    {&Diagram::metaAttr_name, &Diagram::metaClass, "name", "String", 1, 1, nullptr},
    {&Composition::metaAttr_nonpersistent, &Composition::metaClass, "nonpersistent", "Boolean", 0, 1, "false"},
    {&Composition::metaAttr_name, &Composition::metaClass, "name", "String", 0, 1, nullptr},
    {&TaggedValue::metaAttr_value, &TaggedValue::metaClass, "value", "String", 0, 1, nullptr},
    {&TaggedValue::metaAttr_name, &TaggedValue::metaClass, "name", "String", 1, 1, nullptr},
    {&Association::metaAttr_nonpersistent, &Association::metaClass, "nonpersistent", "Boolean", 0, 1, "false"},
    {&Association::metaAttr_name, &Association::metaClass, "name", "String", 0, 1, nullptr},
    {&AssociationRole::metaAttr_max, &AssociationRole::metaClass, "max", "Integer", 1, 1, nullptr},
    {&AssociationRole::metaAttr_min, &AssociationRole::metaClass, "min", "Integer", 1, 1, nullptr},
    {&AssociationRole::metaAttr_isPrimary, &AssociationRole::metaClass, "isPrimary", "Boolean", 0, 1, "false"},
    {&CompositionChildRole::metaAttr_max, &CompositionChildRole::metaClass, "max", "Integer", 1, 1, nullptr},
    {&CompositionChildRole::metaAttr_min, &CompositionChildRole::metaClass, "min", "Integer", 1, 1, nullptr},
};

// Association-role handles in declaration order (each kept by the class at
// the other end of its association).
AssociationRole* const associationRoleHandles[] = {
    &Class::metaRole_subTypes,
    &Class::metaRole_baseTypes,
    &Class::metaRole_association,
    &Class::metaRole_associationRoles,
    &Class::metaRole_parentRoles,
    &Class::metaRole_childRoles,
    &Association::metaRole_assocClass,
    &AssociationRole::metaRole_target,
    &CompositionParentRole::metaRole_target,
    &CompositionChildRole::metaRole_target,
};

// Lists the eleven parent roles in the order of their definitions in uml_handles.cpp.
// compositionRows names the same eleven in a different order, grouped by parent class, so only
// this list follows the declaration order. TaggedValue appears twice because it has one parent
// role toward Class and another toward Association.
CompositionParentRole* const parentRoleHandles[] = {
    &Attribute::metaParentRole_parent,
    &ConstraintDefinition::metaParentRole_parent,
    &Constraint::metaParentRole_parent,
    &Class::metaParentRole_parent,
    &Composition::metaParentRole_parent,
    &TaggedValue::metaParentRole_assocParent,
    &TaggedValue::metaParentRole_classParent,
    &Association::metaParentRole_parent,
    &AssociationRole::metaParentRole_parent,
    &CompositionParentRole::metaParentRole_parent,
    &CompositionChildRole::metaParentRole_parent,
};

// Lists the eleven child roles in definition order: four kept by Class, three by Diagram, two by
// Composition and two by Association. Each one is the far end of exactly one composition in
// compositionRows.
CompositionChildRole* const childRoleHandles[] = {
    &Class::metaChildRole_constraints, &Class::metaChildRole_tagValues,        &Class::metaChildRole_attributes,
    &Class::metaChildRole_definitions, &Diagram::metaChildRole_compositions,   &Diagram::metaChildRole_associations,
    &Diagram::metaChildRole_classes,   &Composition::metaChildRole_parentRole, &Composition::metaChildRole_childRole,
    &Association::metaChildRole_roles, &Association::metaChildRole_tagValues,
};

// Five unnamed associations, each a pair of role rows giving the handle, role name, two bounds,
// target class and two nulls. The first links Class to itself, so subTypes and baseTypes are the
// two 0..many ends of one link. In the other four, the role kept by Class is 0..many and the far
// role, named "target", is 1..1, so every role object points at exactly one Class. Together the
// ten handles are those of associationRoleHandles.
const Ardo::MetaAssociationRow associationRows[] = {
    {"",
     nullptr,
     {{&Class::metaRole_subTypes, "subTypes", 0, many, &Class::metaClass, nullptr, nullptr},
      {&Class::metaRole_baseTypes, "baseTypes", 0, many, &Class::metaClass, nullptr, nullptr}}},
    {"",
     nullptr,
     {{&Class::metaRole_association, "association", 0, 1, &Association::metaClass, nullptr, nullptr},
      {&Association::metaRole_assocClass, "assocClass", 0, 1, &Class::metaClass, nullptr, nullptr}}},
    {"",
     nullptr,
     {{&Class::metaRole_associationRoles, "associationRoles", 0, many, &AssociationRole::metaClass, nullptr, nullptr},
      {&AssociationRole::metaRole_target, "target", 1, 1, &Class::metaClass, nullptr, nullptr}}},
    {"",
     nullptr,
     {{&Class::metaRole_parentRoles, "parentRoles", 0, many, &CompositionParentRole::metaClass, nullptr, nullptr},
      {&CompositionParentRole::metaRole_target, "target", 1, 1, &Class::metaClass, nullptr, nullptr}}},
    {"",
     nullptr,
     {{&Class::metaRole_childRoles, "childRoles", 0, many, &CompositionChildRole::metaClass, nullptr, nullptr},
      {&CompositionChildRole::metaRole_target, "target", 1, 1, &Class::metaClass, nullptr, nullptr}}},
};

// Each row gives the parent-role handle and name, the parent class, the child-role handle and
// name, the two bounds on the children, and the child class. Class holds constraints, tag values,
// attributes and definitions, while Diagram holds compositions, associations and classes. A
// Composition has exactly one parent role and one child role (1, 1). A TaggedValue sits under a
// Class through classParent or under an Association through assocParent.
const Ardo::MetaCompositionRow compositionRows[] = {
    {&Constraint::metaParentRole_parent, "parent", &Class::metaClass, &Class::metaChildRole_constraints, "constraints",
     0, many, &Constraint::metaClass},
    {&TaggedValue::metaParentRole_classParent, "classParent", &Class::metaClass, &Class::metaChildRole_tagValues,
     "tagValues", 0, many, &TaggedValue::metaClass},
    {&Attribute::metaParentRole_parent, "parent", &Class::metaClass, &Class::metaChildRole_attributes, "attributes", 0,
     many, &Attribute::metaClass},
    {&ConstraintDefinition::metaParentRole_parent, "parent", &Class::metaClass, &Class::metaChildRole_definitions,
     "definitions", 0, many, &ConstraintDefinition::metaClass},
    {&Composition::metaParentRole_parent, "parent", &Diagram::metaClass, &Diagram::metaChildRole_compositions,
     "compositions", 0, many, &Composition::metaClass},
    {&Association::metaParentRole_parent, "parent", &Diagram::metaClass, &Diagram::metaChildRole_associations,
     "associations", 0, many, &Association::metaClass},
    {&Class::metaParentRole_parent, "parent", &Diagram::metaClass, &Diagram::metaChildRole_classes, "classes", 0, many,
     &Class::metaClass},
    {&CompositionParentRole::metaParentRole_parent, "parent", &Composition::metaClass,
     &Composition::metaChildRole_parentRole, "parentRole", 1, 1, &CompositionParentRole::metaClass},
    {&CompositionChildRole::metaParentRole_parent, "parent", &Composition::metaClass,
     &Composition::metaChildRole_childRole, "childRole", 1, 1, &CompositionChildRole::metaClass},
    {&AssociationRole::metaParentRole_parent, "parent", &Association::metaClass, &Association::metaChildRole_roles,
     "roles", 0, many, &AssociationRole::metaClass},
    {&TaggedValue::metaParentRole_assocParent, "assocParent", &Association::metaClass,
     &Association::metaChildRole_tagValues, "tagValues", 0, many, &TaggedValue::metaClass},
};

// Every pair puts GenericRole first and a role class second. The three role classes therefore
// share GenericRole's name and isNavigable attributes, which effectiveRoleName in umlext.cpp reads
// from a role of any of these kinds.
const Ardo::MetaInheritanceRow inheritanceRows[] = {
    {&GenericRole::metaClass, &AssociationRole::metaClass},
    {&GenericRole::metaClass, &CompositionParentRole::metaClass},
    {&GenericRole::metaClass, &CompositionChildRole::metaClass},
};

// The meta-model is built out of objects of its own classes.
const Ardo::LanguageTables tables = {
    "Uml",
    "2.04",
    &umldiagram,
    Ardo::rowsOf(classRows),
    Ardo::rowsOf(attributeRows),
    Ardo::rowsOf(associationRows),
    Ardo::rowsOf(compositionRows),
    Ardo::rowsOf(inheritanceRows),
    Ardo::rowsOf(associationRoleHandles),
    Ardo::rowsOf(parentRoleHandles),
    Ardo::rowsOf(childRoleHandles),
    {},
    {},
    {},
    {},
    {},
};

// Only buildMetaDiagram uses this, and it hands the function to bootstrap.run instead of calling
// the builder directly.
void build() { Ardo::buildMetaDiagramObjects(tables); }

// Defined at namespace scope before diagram and registration, so within this translation unit it
// is constructed first. It receives the same name and diagram handle that tables carries.
Ardo::MetaBootstrap bootstrap("Uml", &umldiagram);

}  // namespace

// Kept outside the anonymous namespace so that other files can reach it. It pairs the diagram
// handle with the entry point that fills it. Its members are only addresses, so it holds its
// values before any dynamic initialisation, including that of registration.
const ::Ardo::DiagramDescriptor diagram = {&umldiagram, buildMetaDiagram};

// This is the entry point named in diagram. It runs build through bootstrap rather than calling
// build itself.
void buildMetaDiagram() { bootstrap.run(build); }

namespace {
// Defined after diagram, so the descriptor whose address it takes is already set when this
// constructor runs. It sits in an anonymous namespace, so nothing outside this file can name it.
Ardo::MetaRegistration registration("Uml", &diagram);
}  // namespace

}  // namespace Uml
