// The meta-model's bootstrap: builds the Uml class diagram out of objects of
// its own classes, binds the meta-model's static handles, and registers the
// meta-model under "Uml". The tables below are the diagram; objects are made
// in their order, so their unique ids follow it.
#include <vector>

#include "ardo/meta_construction.h"
#include "ardo/uml.h"

namespace Uml {

namespace {

struct ClassRow {
    Class* handle;
    const char* name;
    bool isAbstract;
};

const ClassRow classRows[] = {
    {&Attribute::metaClass, "Attribute", false},
    {&ConstraintDefinition::metaClass, "ConstraintDefinition", false},
    {&GenericRole::metaClass, "GenericRole", true},
    {&Constraint::metaClass, "Constraint", false},
    {&Class::metaClass, "Class", false},
    {&Diagram::metaClass, "Diagram", false},
    {&Composition::metaClass, "Composition", false},
    {&TaggedValue::metaClass, "TaggedValue", false},
    {&Association::metaClass, "Association", false},
    {&AssociationRole::metaClass, "AssociationRole", false},
    {&CompositionParentRole::metaClass, "CompositionParentRole", false},
    {&CompositionChildRole::metaClass, "CompositionChildRole", false},
};

constexpr int32_t many = -1;

struct AttributeRow {
    Attribute* handle;
    Class* owner;
    const char* name;
    const char* type;
    int32_t min;
    int32_t max;
    const char* defaultValue;  // null: no default
};

const AttributeRow attributeRows[] = {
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
    &Class::metaRole_subTypes,         &Class::metaRole_baseTypes,         &Class::metaRole_association,
    &Class::metaRole_associationRoles, &Class::metaRole_parentRoles,       &Class::metaRole_childRoles,
    &Association::metaRole_assocClass, &AssociationRole::metaRole_target, &CompositionParentRole::metaRole_target,
    &CompositionChildRole::metaRole_target,
};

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

CompositionChildRole* const childRoleHandles[] = {
    &Class::metaChildRole_constraints,     &Class::metaChildRole_tagValues,     &Class::metaChildRole_attributes,
    &Class::metaChildRole_definitions,     &Diagram::metaChildRole_compositions, &Diagram::metaChildRole_associations,
    &Diagram::metaChildRole_classes,       &Composition::metaChildRole_parentRole,
    &Composition::metaChildRole_childRole, &Association::metaChildRole_roles,  &Association::metaChildRole_tagValues,
};

struct RoleRow {
    AssociationRole* handle;
    const char* name;
    Class* target;
    int32_t min;
    int32_t max;
};

struct AssociationRow {
    RoleRow first;
    RoleRow second;
};

const AssociationRow associationRows[] = {
    {{&Class::metaRole_subTypes, "subTypes", &Class::metaClass, 0, many},
     {&Class::metaRole_baseTypes, "baseTypes", &Class::metaClass, 0, many}},
    {{&Class::metaRole_association, "association", &Association::metaClass, 0, 1},
     {&Association::metaRole_assocClass, "assocClass", &Class::metaClass, 0, 1}},
    {{&Class::metaRole_associationRoles, "associationRoles", &AssociationRole::metaClass, 0, many},
     {&AssociationRole::metaRole_target, "target", &Class::metaClass, 1, 1}},
    {{&Class::metaRole_parentRoles, "parentRoles", &CompositionParentRole::metaClass, 0, many},
     {&CompositionParentRole::metaRole_target, "target", &Class::metaClass, 1, 1}},
    {{&Class::metaRole_childRoles, "childRoles", &CompositionChildRole::metaClass, 0, many},
     {&CompositionChildRole::metaRole_target, "target", &Class::metaClass, 1, 1}},
};

struct CompositionRow {
    Class* parentClass;
    const char* parentRoleName;
    CompositionParentRole* parentRole;
    Class* childClass;
    const char* childRoleName;
    CompositionChildRole* childRole;
    int32_t min;
    int32_t max;
};

const CompositionRow compositionRows[] = {
    {&Class::metaClass, "parent", &Constraint::metaParentRole_parent, &Constraint::metaClass, "constraints",
     &Class::metaChildRole_constraints, 0, many},
    {&Class::metaClass, "classParent", &TaggedValue::metaParentRole_classParent, &TaggedValue::metaClass, "tagValues",
     &Class::metaChildRole_tagValues, 0, many},
    {&Class::metaClass, "parent", &Attribute::metaParentRole_parent, &Attribute::metaClass, "attributes",
     &Class::metaChildRole_attributes, 0, many},
    {&Class::metaClass, "parent", &ConstraintDefinition::metaParentRole_parent, &ConstraintDefinition::metaClass,
     "definitions", &Class::metaChildRole_definitions, 0, many},
    {&Diagram::metaClass, "parent", &Composition::metaParentRole_parent, &Composition::metaClass, "compositions",
     &Diagram::metaChildRole_compositions, 0, many},
    {&Diagram::metaClass, "parent", &Association::metaParentRole_parent, &Association::metaClass, "associations",
     &Diagram::metaChildRole_associations, 0, many},
    {&Diagram::metaClass, "parent", &Class::metaParentRole_parent, &Class::metaClass, "classes",
     &Diagram::metaChildRole_classes, 0, many},
    {&Composition::metaClass, "parent", &CompositionParentRole::metaParentRole_parent,
     &CompositionParentRole::metaClass, "parentRole", &Composition::metaChildRole_parentRole, 1, 1},
    {&Composition::metaClass, "parent", &CompositionChildRole::metaParentRole_parent, &CompositionChildRole::metaClass,
     "childRole", &Composition::metaChildRole_childRole, 1, 1},
    {&Association::metaClass, "parent", &AssociationRole::metaParentRole_parent, &AssociationRole::metaClass, "roles",
     &Association::metaChildRole_roles, 0, many},
    {&Association::metaClass, "assocParent", &TaggedValue::metaParentRole_assocParent, &TaggedValue::metaClass,
     "tagValues", &Association::metaChildRole_tagValues, 0, many},
};

Class* const roleClasses[] = {&AssociationRole::metaClass, &CompositionParentRole::metaClass,
                              &CompositionChildRole::metaClass};

void build() {
    // Every language's bootstrap asks for the meta-model first; here that
    // call finds this very bootstrap running and returns.
    buildMetaDiagram();
    ARDO_CHECK(umldiagram == Ardo::null);

    // Objects first, in handle order. Each takes its class by the address of
    // the static class handle, which becomes valid once that handle is bound
    // below; the meta-model is built out of objects of its own classes.
    umldiagram = Ardo::createMetaDiagram();
    for (const ClassRow& row : classRows) *row.handle = Ardo::createMetaClass();
    for (const AttributeRow& row : attributeRows) *row.handle = Ardo::createMetaAttribute();
    for (AssociationRole* handle : associationRoleHandles) *handle = Ardo::createMetaAssociationRole();
    for (CompositionParentRole* handle : parentRoleHandles) *handle = Ardo::createMetaParentRole();
    for (CompositionChildRole* handle : childRoleHandles) *handle = Ardo::createMetaChildRole();

    Ardo::defineMetaDiagram(umldiagram, "Uml", "2.04");
    for (const ClassRow& row : classRows)
        Ardo::defineMetaClass(*row.handle, umldiagram, row.name, row.isAbstract, nullptr, nullptr);
    for (const AttributeRow& row : attributeRows) {
        std::vector<std::string> defaults;
        if (row.defaultValue) defaults.emplace_back(row.defaultValue);
        Ardo::defineMetaAttribute(*row.handle, *row.owner, row.name, row.type, false, false, row.min, row.max, false,
                                  "public", defaults);
    }
    for (const AssociationRow& row : associationRows) {
        Association assoc = Ardo::createMetaAssociation();
        Ardo::defineMetaAssociation(assoc, umldiagram, "");
        for (const RoleRow& role : {row.first, row.second})
            Ardo::defineMetaAssociationRole(*role.handle, assoc, role.name, true, false, role.min, role.max,
                                            *role.target);
    }
    for (const CompositionRow& row : compositionRows) {
        Composition comp = Ardo::createMetaComposition();
        Ardo::defineMetaComposition(comp, umldiagram, "");
        Ardo::defineMetaParentRole(*row.parentRole, comp, row.parentRoleName, true, *row.parentClass);
        Ardo::defineMetaChildRole(*row.childRole, comp, row.childRoleName, true, row.min, row.max, *row.childClass);
    }
    for (Class* derived : roleClasses) Ardo::linkMetaInheritance(GenericRole::metaClass, *derived);
}

Ardo::MetaBootstrap bootstrap("Uml", &umldiagram);

}  // namespace

const ::Ardo::DiagramDescriptor diagram = {&umldiagram, buildMetaDiagram};

void buildMetaDiagram() { bootstrap.run(build); }

namespace {
Ardo::MetaRegistration registration("Uml", &diagram);
}  // namespace

}  // namespace Uml
