// The meta-model's static meta handles, null until its bootstrap binds them.
// Constant-initialised, in the order the bootstrap creates their objects.
#include "ardo/uml.h"

namespace Uml {

// The meta-model's single diagram handle. uml_bootstrap.cpp passes its address both to tables and
// to the bootstrap object, and pairs it with buildMetaDiagram in its descriptor.
Diagram umldiagram;

// Twelve class handles, one for each classRows row and in the same row order. Class::metaClass is
// itself a Class, because the meta-model describes its own classes.
Class Attribute::metaClass;
Class ConstraintDefinition::metaClass;
Class GenericRole::metaClass;
Class Constraint::metaClass;
Class Class::metaClass;
Class Diagram::metaClass;
Class Composition::metaClass;
Class TaggedValue::metaClass;
Class Association::metaClass;
Class AssociationRole::metaClass;
Class CompositionParentRole::metaClass;
Class CompositionChildRole::metaClass;

// Thirty-six attribute handles, grouped by owning class in the classRows order.
// CompositionParentRole owns none, and each handle is bound by exactly one attributeRows row.
Attribute Attribute::metaAttr_name;
Attribute Attribute::metaAttr_type;
Attribute Attribute::metaAttr_defvalue;
Attribute Attribute::metaAttr_min;
Attribute Attribute::metaAttr_max;
Attribute Attribute::metaAttr_visibility;
Attribute Attribute::metaAttr_ordered;
Attribute Attribute::metaAttr_nonpersistent;
Attribute Attribute::metaAttr_registry;
Attribute ConstraintDefinition::metaAttr_stereotype;
Attribute ConstraintDefinition::metaAttr_name;
Attribute ConstraintDefinition::metaAttr_parameterList;
Attribute ConstraintDefinition::metaAttr_expression;
Attribute ConstraintDefinition::metaAttr_returnType;
Attribute GenericRole::metaAttr_isNavigable;
Attribute GenericRole::metaAttr_name;
Attribute Constraint::metaAttr_description;
Attribute Constraint::metaAttr_name;
Attribute Constraint::metaAttr_expression;
Attribute Class::metaAttr_isAbstract;
Attribute Class::metaAttr_stereotype;
Attribute Class::metaAttr_name;
Attribute Class::metaAttr_from;
Attribute Diagram::metaAttr_version;
Attribute Diagram::metaAttr_name;
Attribute Composition::metaAttr_nonpersistent;
Attribute Composition::metaAttr_name;
Attribute TaggedValue::metaAttr_value;
Attribute TaggedValue::metaAttr_name;
Attribute Association::metaAttr_nonpersistent;
Attribute Association::metaAttr_name;
Attribute AssociationRole::metaAttr_max;
Attribute AssociationRole::metaAttr_min;
Attribute AssociationRole::metaAttr_isPrimary;
Attribute CompositionChildRole::metaAttr_max;
Attribute CompositionChildRole::metaAttr_min;

// Ten association-role handles, in the order of associationRoleHandles. Six of them are kept by
// Class, and each pairs with its peer in one of the five associationRows entries.
AssociationRole Class::metaRole_subTypes;
AssociationRole Class::metaRole_baseTypes;
AssociationRole Class::metaRole_association;
AssociationRole Class::metaRole_associationRoles;
AssociationRole Class::metaRole_parentRoles;
AssociationRole Class::metaRole_childRoles;
AssociationRole Association::metaRole_assocClass;
AssociationRole AssociationRole::metaRole_target;
AssociationRole CompositionParentRole::metaRole_target;
AssociationRole CompositionChildRole::metaRole_target;

// Eleven parent-role handles, matching parentRoleHandles. TaggedValue is the only owner with two,
// classParent and assocParent.
CompositionParentRole Attribute::metaParentRole_parent;
CompositionParentRole ConstraintDefinition::metaParentRole_parent;
CompositionParentRole Constraint::metaParentRole_parent;
CompositionParentRole Class::metaParentRole_parent;
CompositionParentRole Composition::metaParentRole_parent;
CompositionParentRole TaggedValue::metaParentRole_assocParent;
CompositionParentRole TaggedValue::metaParentRole_classParent;
CompositionParentRole Association::metaParentRole_parent;
CompositionParentRole AssociationRole::metaParentRole_parent;
CompositionParentRole CompositionParentRole::metaParentRole_parent;
CompositionParentRole CompositionChildRole::metaParentRole_parent;

// Eleven child-role handles, matching childRoleHandles. Each is the far end of one compositionRows
// entry.
CompositionChildRole Class::metaChildRole_constraints;
CompositionChildRole Class::metaChildRole_tagValues;
CompositionChildRole Class::metaChildRole_attributes;
CompositionChildRole Class::metaChildRole_definitions;
CompositionChildRole Diagram::metaChildRole_compositions;
CompositionChildRole Diagram::metaChildRole_associations;
CompositionChildRole Diagram::metaChildRole_classes;
CompositionChildRole Composition::metaChildRole_parentRole;
CompositionChildRole Composition::metaChildRole_childRole;
CompositionChildRole Association::metaChildRole_roles;
CompositionChildRole Association::metaChildRole_tagValues;

}  // namespace Uml
