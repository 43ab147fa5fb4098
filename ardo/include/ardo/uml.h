// The meta-model Uml: typed handles over the meta objects that describe every
// language of the system (its own diagram included), their accessors and the
// meta-model's static meta handles.
#pragma once

#include <set>
#include <string>

#include "ardo/accessors.h"
#include "ardo/handle_class.h"
#include "ardo/array_attributes.h"
#include "ardo/meta_depository.h"
#include "ardo/object_handle.h"

namespace Uml {

// These forward declarations let each class below declare static meta handles of classes defined
// later, such as Diagram's CompositionChildRole members. A static data member may be declared with
// an incomplete type, so the order of the class definitions does not matter to them.
class Diagram;
class Class;
class Attribute;
class Association;
class AssociationRole;
class Composition;
class CompositionParentRole;
class CompositionChildRole;
class GenericRole;
class Constraint;
class ConstraintDefinition;
class TaggedValue;

// The meta handle classes: the common members, the constructor from an
// implementation (taking over its reference) and the static class handle.
#define ARDO_UML_HANDLE_MEMBERS(X, Base)                      \
    ARDO_HANDLE_MEMBERS(X)                                    \
    explicit X(::Ardo::ObjectImplementation* i) : Base(i) {}  \
    static Class metaClass;

// Handle of a diagram of a meta model. Its classes, associations and compositions are its
// children, each kind reached through one of the three child roles below.
class Diagram : public ::Ardo::ObjectHandle {
    // Besides the shared handle members, this gives Diagram a constructor that hands the
    // implementation to ObjectHandle, and its own static metaClass. Every meta handle declared in
    // these classes is a separate object per class, so Diagram::metaAttr_name and
    // Class::metaAttr_name are distinct.
    ARDO_UML_HANDLE_MEMBERS(Diagram, ::Ardo::ObjectHandle)
    static Attribute metaAttr_version;
    static Attribute metaAttr_name;
    // The compositions that hold a diagram's children; compositions(), associations() and
    // classes() read through them.
    static CompositionChildRole metaChildRole_compositions;
    static CompositionChildRole metaChildRole_associations;
    static CompositionChildRole metaChildRole_classes;

    ::Ardo::StringAttrAccessor name() const;
    ::Ardo::StringAttrAccessor version() const;
    ::Ardo::ChildrenAccessor<Class> classes() const;
    ::Ardo::ChildrenAccessor<Association> associations() const;
    ::Ardo::ChildrenAccessor<Composition> compositions() const;
};

// Handle of a class of a meta model. Its parts (attributes, constraints, constraint definitions,
// tagged values) are children under the metaChildRole_ handles, and its links are peers under the
// metaRole_ handles.
class Class : public ::Ardo::ObjectHandle {
    ARDO_UML_HANDLE_MEMBERS(Class, ::Ardo::ObjectHandle)
    static Attribute metaAttr_isAbstract;
    static Attribute metaAttr_stereotype;
    static Attribute metaAttr_name;
    static Attribute metaAttr_from;
    // Both ends of the inheritance link lead to Class, which is why subTypes() and baseTypes()
    // both return PeersAccessor<Class>.
    static AssociationRole metaRole_subTypes;
    static AssociationRole metaRole_baseTypes;
    // A single peer, unlike the sets read through the other roles, so association() returns a
    // PeerAccessor rather than a PeersAccessor.
    static AssociationRole metaRole_association;
    // These peers are role objects, not classes: one set each for association roles, composition
    // parent roles and composition child roles.
    static AssociationRole metaRole_associationRoles;
    static AssociationRole metaRole_parentRoles;
    static AssociationRole metaRole_childRoles;
    // The one parent role of a class: it lives under a Diagram, read through parent().
    static CompositionParentRole metaParentRole_parent;
    static CompositionChildRole metaChildRole_constraints;
    static CompositionChildRole metaChildRole_tagValues;
    static CompositionChildRole metaChildRole_attributes;
    static CompositionChildRole metaChildRole_definitions;

    ::Ardo::StringAttrAccessor name() const;
    ::Ardo::BooleanAttrAccessor isAbstract() const;
    ::Ardo::StringAttrAccessor stereotype() const;
    ::Ardo::StringAttrAccessor from() const;
    ::Ardo::ChildrenAccessor<Attribute> attributes() const;
    ::Ardo::ChildrenAccessor<Constraint> constraints() const;
    ::Ardo::ChildrenAccessor<ConstraintDefinition> definitions() const;
    ::Ardo::ChildrenAccessor<TaggedValue> tagValues() const;
    ::Ardo::ParentAccessor<Diagram> parent() const;
    ::Ardo::PeersAccessor<Class> subTypes() const;
    ::Ardo::PeersAccessor<Class> baseTypes() const;
    ::Ardo::PeerAccessor<Association> association() const;
    ::Ardo::PeersAccessor<AssociationRole> associationRoles() const;
    ::Ardo::PeersAccessor<CompositionParentRole> parentRoles() const;
    ::Ardo::PeersAccessor<CompositionChildRole> childRoles() const;
};

// Handle of an attribute of a meta class; each property of it is itself a meta attribute of
// Attribute, read through the accessors below.
class Attribute : public ::Ardo::ObjectHandle {
    ARDO_UML_HANDLE_MEMBERS(Attribute, ::Ardo::ObjectHandle)
    static Attribute metaAttr_name;
    static Attribute metaAttr_type;
    // defvalue is multi-valued. Its StringArrayAttributeAccessor has operators that take only an
    // rvalue, so it is used straight off the call, as attr.defvalue()[i] or attr.defvalue() =
    // values; the same calls on a named accessor do not compile unless it is cast to an rvalue.
    static Attribute metaAttr_defvalue;
    static Attribute metaAttr_min;
    static Attribute metaAttr_max;
    static Attribute metaAttr_visibility;
    // This flag of a meta attribute decides how its array values are written: isOrderedAttribute
    // reads it, whole-array assignment then stores the values sorted, and writes at a single
    // position are refused.
    static Attribute metaAttr_ordered;
    static Attribute metaAttr_nonpersistent;
    static Attribute metaAttr_registry;
    static CompositionParentRole metaParentRole_parent;

    ::Ardo::StringAttrAccessor name() const;
    // The value type text: "String", "Text", "Boolean", "Integer", "Real".
    ::Ardo::StringAttrAccessor type() const;
    ::Ardo::StringArrayAttributeAccessor defvalue() const;
    ::Ardo::IntegerAttrAccessor min() const;
    ::Ardo::IntegerAttrAccessor max() const;
    ::Ardo::StringAttrAccessor visibility() const;
    ::Ardo::BooleanAttrAccessor ordered() const;
    ::Ardo::BooleanAttrAccessor nonpersistent() const;
    ::Ardo::BooleanAttrAccessor registry() const;
    ::Ardo::ParentAccessor<Class> parent() const;
};

// Handle of an association: its roles and tagged values are children, and its association class is
// a single peer.
class Association : public ::Ardo::ObjectHandle {
    ARDO_UML_HANDLE_MEMBERS(Association, ::Ardo::ObjectHandle)
    static Attribute metaAttr_nonpersistent;
    static Attribute metaAttr_name;
    static AssociationRole metaRole_assocClass;
    static CompositionParentRole metaParentRole_parent;
    static CompositionChildRole metaChildRole_roles;
    static CompositionChildRole metaChildRole_tagValues;

    ::Ardo::StringAttrAccessor name() const;
    ::Ardo::BooleanAttrAccessor nonpersistent() const;
    ::Ardo::PeerAccessor<Class> assocClass() const;
    ::Ardo::ChildrenAccessor<AssociationRole> roles() const;
    ::Ardo::ChildrenAccessor<TaggedValue> tagValues() const;
    ::Ardo::ParentAccessor<Diagram> parent() const;
    // Defined in the class body because it is a template. It passes noChildRole instead of one of
    // the metaChildRole_ handles, so the accessor is not tied to a single composition of
    // Association; T is only the accessor's handle type.
    template <class T>
    ::Ardo::ChildrenAccessor<T> childrenOfKind() const {
        // Braced initialisation of the return value, as in the out-of-class accessors below: the
        // handle's impl pointer plus the role.
        return {impl, ::Ardo::noChildRole};
    }
};

// Handle of a composition. Its parent role and its child role are each one child, read through
// ChildAccessor rather than a collection.
class Composition : public ::Ardo::ObjectHandle {
    ARDO_UML_HANDLE_MEMBERS(Composition, ::Ardo::ObjectHandle)
    static Attribute metaAttr_nonpersistent;
    static Attribute metaAttr_name;
    static CompositionParentRole metaParentRole_parent;
    static CompositionChildRole metaChildRole_parentRole;
    static CompositionChildRole metaChildRole_childRole;

    ::Ardo::StringAttrAccessor name() const;
    ::Ardo::BooleanAttrAccessor nonpersistent() const;
    ::Ardo::ChildAccessor<CompositionParentRole> parentRole() const;
    ::Ardo::ChildAccessor<CompositionChildRole> childRole() const;
    ::Ardo::ParentAccessor<Diagram> parent() const;
};

// Common base of the three role kinds. AssociationRole, CompositionParentRole and
// CompositionChildRole inherit name() and isNavigable() from it and declare none of their own.
class GenericRole : public ::Ardo::ObjectHandle {
    // The macro's Base is the class the constructor hands the implementation to: ObjectHandle
    // here, GenericRole for the three role classes.
    ARDO_UML_HANDLE_MEMBERS(GenericRole, ::Ardo::ObjectHandle)
    static Attribute metaAttr_isNavigable;
    static Attribute metaAttr_name;

    // The raw name; unnamed roles are known by effectiveRoleName (umlext.h).
    ::Ardo::StringAttrAccessor name() const;
    ::Ardo::BooleanAttrAccessor isNavigable() const;
};

// One end of an association, with multiplicity, a primary flag and the class it reaches.
class AssociationRole : public GenericRole {
    // The constructor chains AssociationRole to GenericRole to ObjectHandle with the same
    // implementation, so an AssociationRole can be passed wherever a GenericRole is taken, as
    // effectiveRoleName does.
    ARDO_UML_HANDLE_MEMBERS(AssociationRole, GenericRole)
    static Attribute metaAttr_max;
    static Attribute metaAttr_min;
    static Attribute metaAttr_isPrimary;
    // The meta role by which a role reaches its class is itself an AssociationRole, so the meta
    // model describes its target links with the same kind of role it describes.
    static AssociationRole metaRole_target;
    static CompositionParentRole metaParentRole_parent;

    ::Ardo::IntegerAttrAccessor min() const;
    ::Ardo::IntegerAttrAccessor max() const;
    ::Ardo::BooleanAttrAccessor isPrimary() const;
    // The class at this end of the association.
    ::Ardo::PeerAccessor<Class> target() const;
    ::Ardo::ParentAccessor<Association> parent() const;
};

// The parent end of a composition declares no min or max, unlike the child end.
class CompositionParentRole : public GenericRole {
    ARDO_UML_HANDLE_MEMBERS(CompositionParentRole, GenericRole)
    static AssociationRole metaRole_target;
    static CompositionParentRole metaParentRole_parent;

    // The parent class of the composition.
    ::Ardo::PeerAccessor<Class> target() const;
    ::Ardo::ParentAccessor<Composition> parent() const;
};

// The child end's min and max are CompositionChildRole's own static handles, separate from
// AssociationRole's even though the names match.
class CompositionChildRole : public GenericRole {
    ARDO_UML_HANDLE_MEMBERS(CompositionChildRole, GenericRole)
    static Attribute metaAttr_max;
    static Attribute metaAttr_min;
    static AssociationRole metaRole_target;
    static CompositionParentRole metaParentRole_parent;

    ::Ardo::IntegerAttrAccessor min() const;
    ::Ardo::IntegerAttrAccessor max() const;
    // The child class of the composition.
    ::Ardo::PeerAccessor<Class> target() const;
    ::Ardo::ParentAccessor<Composition> parent() const;
};

// Handle of a constraint owned by a class: a name, a description and an expression, all plain
// strings.
class Constraint : public ::Ardo::ObjectHandle {
    ARDO_UML_HANDLE_MEMBERS(Constraint, ::Ardo::ObjectHandle)
    static Attribute metaAttr_description;
    static Attribute metaAttr_name;
    static Attribute metaAttr_expression;
    static CompositionParentRole metaParentRole_parent;

    ::Ardo::StringAttrAccessor name() const;
    ::Ardo::StringAttrAccessor description() const;
    ::Ardo::StringAttrAccessor expression() const;
    ::Ardo::ParentAccessor<Class> parent() const;
};

// Handle of a constraint definition owned by a class; its parameter list, return type and
// expression are kept as plain strings.
class ConstraintDefinition : public ::Ardo::ObjectHandle {
    ARDO_UML_HANDLE_MEMBERS(ConstraintDefinition, ::Ardo::ObjectHandle)
    static Attribute metaAttr_stereotype;
    static Attribute metaAttr_name;
    static Attribute metaAttr_parameterList;
    static Attribute metaAttr_expression;
    static Attribute metaAttr_returnType;
    static CompositionParentRole metaParentRole_parent;

    ::Ardo::StringAttrAccessor name() const;
    ::Ardo::StringAttrAccessor stereotype() const;
    ::Ardo::StringAttrAccessor parameterList() const;
    ::Ardo::StringAttrAccessor expression() const;
    ::Ardo::StringAttrAccessor returnType() const;
    ::Ardo::ParentAccessor<Class> parent() const;
};

// A name/value pair that can sit under a class or under an association, hence its two parent
// roles; no parent() accessor is declared for it.
class TaggedValue : public ::Ardo::ObjectHandle {
    ARDO_UML_HANDLE_MEMBERS(TaggedValue, ::Ardo::ObjectHandle)
    static Attribute metaAttr_value;
    static Attribute metaAttr_name;
    static CompositionParentRole metaParentRole_assocParent;
    static CompositionParentRole metaParentRole_classParent;

    ::Ardo::StringAttrAccessor name() const;
    ::Ardo::StringAttrAccessor value() const;
};

#undef ARDO_UML_HANDLE_MEMBERS

// The meta-model's own diagram handle, descriptor and bootstrap.
extern Diagram umldiagram;
// Uml::diagram is this descriptor and Uml::umldiagram is the handle; Diagram is the type.
extern const ::Ardo::DiagramDescriptor diagram;
void buildMetaDiagram();

}  // namespace Uml

// ---- accessor definitions (all classes are complete here) ----
namespace Uml {

// Each accessor is built from the handle's impl and a static handle of the same class; inside a
// member definition the name lookup finds Diagram::metaAttr_name, not another class's. Nothing is
// read or written until the returned accessor is used.
inline ::Ardo::StringAttrAccessor Diagram::name() const { return {impl, metaAttr_name}; }
inline ::Ardo::StringAttrAccessor Diagram::version() const { return {impl, metaAttr_version}; }
inline ::Ardo::ChildrenAccessor<Class> Diagram::classes() const { return {impl, metaChildRole_classes}; }
inline ::Ardo::ChildrenAccessor<Association> Diagram::associations() const {
    return {impl, metaChildRole_associations};
}
inline ::Ardo::ChildrenAccessor<Composition> Diagram::compositions() const {
    return {impl, metaChildRole_compositions};
}

inline ::Ardo::StringAttrAccessor Class::name() const { return {impl, metaAttr_name}; }
inline ::Ardo::BooleanAttrAccessor Class::isAbstract() const { return {impl, metaAttr_isAbstract}; }
inline ::Ardo::StringAttrAccessor Class::stereotype() const { return {impl, metaAttr_stereotype}; }
inline ::Ardo::StringAttrAccessor Class::from() const { return {impl, metaAttr_from}; }
inline ::Ardo::ChildrenAccessor<Attribute> Class::attributes() const { return {impl, metaChildRole_attributes}; }
inline ::Ardo::ChildrenAccessor<Constraint> Class::constraints() const { return {impl, metaChildRole_constraints}; }
inline ::Ardo::ChildrenAccessor<ConstraintDefinition> Class::definitions() const {
    return {impl, metaChildRole_definitions};
}
inline ::Ardo::ChildrenAccessor<TaggedValue> Class::tagValues() const { return {impl, metaChildRole_tagValues}; }
// Class::parent reads Class::metaParentRole_parent; each class's parent role is its own static
// object.
inline ::Ardo::ParentAccessor<Diagram> Class::parent() const { return {impl, metaParentRole_parent}; }
inline ::Ardo::PeersAccessor<Class> Class::subTypes() const { return {impl, metaRole_subTypes}; }
inline ::Ardo::PeersAccessor<Class> Class::baseTypes() const { return {impl, metaRole_baseTypes}; }
inline ::Ardo::PeerAccessor<Association> Class::association() const { return {impl, metaRole_association}; }
inline ::Ardo::PeersAccessor<AssociationRole> Class::associationRoles() const {
    return {impl, metaRole_associationRoles};
}
inline ::Ardo::PeersAccessor<CompositionParentRole> Class::parentRoles() const {
    return {impl, metaRole_parentRoles};
}
inline ::Ardo::PeersAccessor<CompositionChildRole> Class::childRoles() const { return {impl, metaRole_childRoles}; }

inline ::Ardo::StringAttrAccessor Attribute::name() const { return {impl, metaAttr_name}; }
inline ::Ardo::StringAttrAccessor Attribute::type() const { return {impl, metaAttr_type}; }
inline ::Ardo::StringArrayAttributeAccessor Attribute::defvalue() const { return {impl, metaAttr_defvalue}; }
inline ::Ardo::IntegerAttrAccessor Attribute::min() const { return {impl, metaAttr_min}; }
inline ::Ardo::IntegerAttrAccessor Attribute::max() const { return {impl, metaAttr_max}; }
inline ::Ardo::StringAttrAccessor Attribute::visibility() const { return {impl, metaAttr_visibility}; }
inline ::Ardo::BooleanAttrAccessor Attribute::ordered() const { return {impl, metaAttr_ordered}; }
inline ::Ardo::BooleanAttrAccessor Attribute::nonpersistent() const { return {impl, metaAttr_nonpersistent}; }
inline ::Ardo::BooleanAttrAccessor Attribute::registry() const { return {impl, metaAttr_registry}; }
inline ::Ardo::ParentAccessor<Class> Attribute::parent() const { return {impl, metaParentRole_parent}; }

// Association::name reads Association::metaAttr_name, not the Class or Diagram handle of the same
// name.
inline ::Ardo::StringAttrAccessor Association::name() const { return {impl, metaAttr_name}; }
inline ::Ardo::BooleanAttrAccessor Association::nonpersistent() const { return {impl, metaAttr_nonpersistent}; }
inline ::Ardo::PeerAccessor<Class> Association::assocClass() const { return {impl, metaRole_assocClass}; }
inline ::Ardo::ChildrenAccessor<AssociationRole> Association::roles() const { return {impl, metaChildRole_roles}; }
inline ::Ardo::ChildrenAccessor<TaggedValue> Association::tagValues() const {
    return {impl, metaChildRole_tagValues};
}
inline ::Ardo::ParentAccessor<Diagram> Association::parent() const { return {impl, metaParentRole_parent}; }

inline ::Ardo::StringAttrAccessor Composition::name() const { return {impl, metaAttr_name}; }
inline ::Ardo::BooleanAttrAccessor Composition::nonpersistent() const { return {impl, metaAttr_nonpersistent}; }
inline ::Ardo::ChildAccessor<CompositionParentRole> Composition::parentRole() const {
    return {impl, metaChildRole_parentRole};
}
inline ::Ardo::ChildAccessor<CompositionChildRole> Composition::childRole() const {
    return {impl, metaChildRole_childRole};
}
inline ::Ardo::ParentAccessor<Diagram> Composition::parent() const { return {impl, metaParentRole_parent}; }

// Only GenericRole defines name(), so calling name() on any role kind reads
// GenericRole::metaAttr_name.
inline ::Ardo::StringAttrAccessor GenericRole::name() const { return {impl, metaAttr_name}; }
inline ::Ardo::BooleanAttrAccessor GenericRole::isNavigable() const { return {impl, metaAttr_isNavigable}; }

inline ::Ardo::IntegerAttrAccessor AssociationRole::min() const { return {impl, metaAttr_min}; }
inline ::Ardo::IntegerAttrAccessor AssociationRole::max() const { return {impl, metaAttr_max}; }
inline ::Ardo::BooleanAttrAccessor AssociationRole::isPrimary() const { return {impl, metaAttr_isPrimary}; }
// AssociationRole::target reads AssociationRole::metaRole_target; the two composition role classes
// read their own metaRole_target statics of the same type.
inline ::Ardo::PeerAccessor<Class> AssociationRole::target() const { return {impl, metaRole_target}; }
inline ::Ardo::ParentAccessor<Association> AssociationRole::parent() const { return {impl, metaParentRole_parent}; }

inline ::Ardo::PeerAccessor<Class> CompositionParentRole::target() const { return {impl, metaRole_target}; }
inline ::Ardo::ParentAccessor<Composition> CompositionParentRole::parent() const {
    return {impl, metaParentRole_parent};
}

// The child end's min and max read CompositionChildRole's own handles, not AssociationRole's.
inline ::Ardo::IntegerAttrAccessor CompositionChildRole::min() const { return {impl, metaAttr_min}; }
inline ::Ardo::IntegerAttrAccessor CompositionChildRole::max() const { return {impl, metaAttr_max}; }
inline ::Ardo::PeerAccessor<Class> CompositionChildRole::target() const { return {impl, metaRole_target}; }
inline ::Ardo::ParentAccessor<Composition> CompositionChildRole::parent() const {
    return {impl, metaParentRole_parent};
}

inline ::Ardo::StringAttrAccessor Constraint::name() const { return {impl, metaAttr_name}; }
inline ::Ardo::StringAttrAccessor Constraint::description() const { return {impl, metaAttr_description}; }
inline ::Ardo::StringAttrAccessor Constraint::expression() const { return {impl, metaAttr_expression}; }
inline ::Ardo::ParentAccessor<Class> Constraint::parent() const { return {impl, metaParentRole_parent}; }

inline ::Ardo::StringAttrAccessor ConstraintDefinition::name() const { return {impl, metaAttr_name}; }
inline ::Ardo::StringAttrAccessor ConstraintDefinition::stereotype() const { return {impl, metaAttr_stereotype}; }
inline ::Ardo::StringAttrAccessor ConstraintDefinition::parameterList() const {
    return {impl, metaAttr_parameterList};
}
inline ::Ardo::StringAttrAccessor ConstraintDefinition::expression() const { return {impl, metaAttr_expression}; }
inline ::Ardo::StringAttrAccessor ConstraintDefinition::returnType() const { return {impl, metaAttr_returnType}; }
inline ::Ardo::ParentAccessor<Class> ConstraintDefinition::parent() const { return {impl, metaParentRole_parent}; }

inline ::Ardo::StringAttrAccessor TaggedValue::name() const { return {impl, metaAttr_name}; }
inline ::Ardo::StringAttrAccessor TaggedValue::value() const { return {impl, metaAttr_value}; }

}  // namespace Uml
