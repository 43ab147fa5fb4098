// Building meta diagrams directly as in-memory objects, and binding static
// meta handles to an existing diagram by name.
#include "ardo/meta_construction.h"

#include "ardo/umlext.h"
#include "ardobase/static_object.h"

namespace Ardo {

namespace {

// Creates an object of the given meta class and narrows its handle to the typed wrapper T. Each
// createMeta* function below passes T's own metaClass, so the object it creates is always of the
// class that T wraps.
template <class T>
T createTyped(const ::Uml::Class* metaClass) {
    return T::Cast(createMetaObject(metaClass));
}

// Attributes of meta objects are written as a user would: directly.
void setName(const ObjectHandle& o, const ::Uml::Attribute& attr, const char* text) {
    // A null text is stored as an empty string, so an unset name and an empty name read back
    // alike.
    o.implementation()->setStringAttribute(attr, text ? text : "", true);
}

// The shared scan of the binders: the whole candidate set is walked; the
// first match is bound, a second match is refused.
template <class H, class Match>
void bindUnique(H& handle, const std::set<H>& candidates, Match matches, const std::string& notFound,
                const std::string& duplicate) {
    // Every candidate is visited even after a match, because only a full scan can show that a
    // second one exists.
    bool found = false;
    for (const H& candidate : candidates) {
        if (!matches(candidate)) continue;
        // The handle is assigned before this check can run again, so when a duplicate is found the
        // caller's handle already holds the first match as the exception leaves.
        if (found) throw ardo_exception(duplicate);
        handle = candidate;
        found = true;
    }
    // With no match the handle keeps whatever it held before. Both messages are built by the
    // caller ahead of the scan, whether or not either one is thrown.
    if (!found) throw ardo_exception(notFound);
}

// Copies the class name into a std::string so it can be joined with + into the error texts below.
std::string nameOf(const ::Uml::Class& cls) { return cls.name(); }

}  // namespace

// The object is only created and wrapped in a handle here. The define* functions below then place
// it in the tree through addMetaChild and fill in its attributes.
ObjectHandle createMetaObject(const ::Uml::Class* metaClass) {
    return ObjectHandle(StaticObject::makeMetaObject(metaClass));
}

// The child is entered under the parent, keyed by the child role's unique id. Both handles must
// pass StaticObject::checked, and only the parent has to be modifiable.
void addMetaChild(const ObjectHandle& parentHandle, const ::Uml::CompositionChildRole& childRole,
                  const ObjectHandle& childHandle, const ::Uml::CompositionParentRole&) {
    StaticObject* parent = StaticObject::checked(parentHandle);
    StaticObject* child = StaticObject::checked(childHandle);
    // This runs before the parent test, so an unmodifiable parent is reported even when the child
    // is already placed elsewhere.
    parent->checkModifiable();
    // The check's text names the field it guards.
    if (child->parent() != nullptr) throw ardo_exception("child->m_parent == NULL");
    // A child that already had a parent was refused just above, so an object reaches this point at
    // most once.
    parent->enterChild(childRole.uniqueId(), child);
}

void linkMetaPeers(const ObjectHandle& a, const ::Uml::AssociationRole& roleAtoB, const ObjectHandle& b,
                   const ::Uml::AssociationRole& roleBtoA) {
    // Both ends must be modifiable because the link is recorded on both of them. One addLink call
    // on the from end takes both role ids, roleAtoB for the way out and roleBtoA for the way back.
    StaticObject* from = StaticObject::checked(a);
    StaticObject* to = StaticObject::checked(b);
    from->checkModifiable();
    to->checkModifiable();
    from->addLink(roleAtoB.uniqueId(), to, roleBtoA.uniqueId(), false);
}

::Uml::Diagram createMetaDiagram() { return createTyped<::Uml::Diagram>(&::Uml::Diagram::metaClass); }
::Uml::Class createMetaClass() { return createTyped<::Uml::Class>(&::Uml::Class::metaClass); }
::Uml::Attribute createMetaAttribute() { return createTyped<::Uml::Attribute>(&::Uml::Attribute::metaClass); }
::Uml::Association createMetaAssociation() {
    return createTyped<::Uml::Association>(&::Uml::Association::metaClass);
}
::Uml::AssociationRole createMetaAssociationRole() {
    return createTyped<::Uml::AssociationRole>(&::Uml::AssociationRole::metaClass);
}
::Uml::Composition createMetaComposition() {
    return createTyped<::Uml::Composition>(&::Uml::Composition::metaClass);
}
::Uml::CompositionParentRole createMetaParentRole() {
    return createTyped<::Uml::CompositionParentRole>(&::Uml::CompositionParentRole::metaClass);
}
::Uml::CompositionChildRole createMetaChildRole() {
    return createTyped<::Uml::CompositionChildRole>(&::Uml::CompositionChildRole::metaClass);
}
::Uml::Constraint createMetaConstraint() { return createTyped<::Uml::Constraint>(&::Uml::Constraint::metaClass); }
::Uml::ConstraintDefinition createMetaConstraintDefinition() {
    return createTyped<::Uml::ConstraintDefinition>(&::Uml::ConstraintDefinition::metaClass);
}

// Both texts go through setName, so a null name or version is stored as empty.
void defineMetaDiagram(const ::Uml::Diagram& diagram, const char* name, const char* version) {
    setName(diagram, ::Uml::Diagram::metaAttr_name, name);
    setName(diagram, ::Uml::Diagram::metaAttr_version, version);
}

void defineMetaClass(const ::Uml::Class& cls, const ::Uml::Diagram& diagram, const char* name, bool isAbstract,
                     const char* stereotype, const char* from) {
    // The class is entered into the diagram before its attributes are set. A class that already
    // sits in a diagram therefore throws here and keeps its old values.
    addMetaChild(diagram, ::Uml::Diagram::metaChildRole_classes, cls, ::Uml::Class::metaParentRole_parent);
    setName(cls, ::Uml::Class::metaAttr_name, name);
    // Stereotype and from are written only when given. A null name, by contrast, is still written
    // as empty, and isAbstract is always written.
    if (stereotype) setName(cls, ::Uml::Class::metaAttr_stereotype, stereotype);
    if (from) setName(cls, ::Uml::Class::metaAttr_from, from);
    cls.implementation()->setBooleanAttribute(::Uml::Class::metaAttr_isAbstract, isAbstract, true);
}

// Each field of the attribute is set in full: null name and type become empty, and the defvalue
// list is stored exactly as given, an empty list included.
void defineMetaAttribute(const ::Uml::Attribute& attr, const ::Uml::Class& cls, const char* name, const char* type,
                         bool nonpersistent, bool registry, int32_t min, int32_t max, bool ordered,
                         const std::string& visibility, const std::vector<std::string>& defvalue) {
    addMetaChild(cls, ::Uml::Class::metaChildRole_attributes, attr, ::Uml::Attribute::metaParentRole_parent);
    ObjectImplementation* a = attr.implementation();
    a->setStringAttribute(::Uml::Attribute::metaAttr_name, name ? name : "", true);
    a->setStringAttribute(::Uml::Attribute::metaAttr_type, type ? type : "", true);
    a->setIntegerAttribute(::Uml::Attribute::metaAttr_min, min, true);
    a->setIntegerAttribute(::Uml::Attribute::metaAttr_max, max, true);
    a->setBooleanAttribute(::Uml::Attribute::metaAttr_nonpersistent, nonpersistent, true);
    a->setBooleanAttribute(::Uml::Attribute::metaAttr_registry, registry, true);
    a->setBooleanAttribute(::Uml::Attribute::metaAttr_ordered, ordered, true);
    a->setStringAttribute(::Uml::Attribute::metaAttr_visibility, visibility, true);
    a->setStringArrayAttribute(::Uml::Attribute::metaAttr_defvalue, defvalue, true);
}

void defineMetaAssociation(const ::Uml::Association& assoc, const ::Uml::Diagram& diagram, const char* name) {
    addMetaChild(diagram, ::Uml::Diagram::metaChildRole_associations, assoc, ::Uml::Association::metaParentRole_parent);
    setName(assoc, ::Uml::Association::metaAttr_name, name);
}

void defineMetaAssociationClass(const ::Uml::Association& assoc, const ::Uml::Class& cls) {
    // The association holds the class under assocClass, and the class holds the association back
    // under association.
    linkMetaPeers(assoc, ::Uml::Association::metaRole_assocClass, cls, ::Uml::Class::metaRole_association);
}

// The role is placed under its association first and then linked to its target class. That link is
// what puts the role into target.associationRoles(), which bindMetaAssocRole later scans.
void defineMetaAssociationRole(const ::Uml::AssociationRole& role, const ::Uml::Association& assoc, const char* name,
                               bool isNavigable, bool isPrimary, int32_t min, int32_t max,
                               const ::Uml::Class& target) {
    addMetaChild(assoc, ::Uml::Association::metaChildRole_roles, role, ::Uml::AssociationRole::metaParentRole_parent);
    linkMetaPeers(role, ::Uml::AssociationRole::metaRole_target, target, ::Uml::Class::metaRole_associationRoles);
    ObjectImplementation* r = role.implementation();
    r->setStringAttribute(::Uml::GenericRole::metaAttr_name, name ? name : "", true);
    r->setBooleanAttribute(::Uml::GenericRole::metaAttr_isNavigable, isNavigable, true);
    r->setBooleanAttribute(::Uml::AssociationRole::metaAttr_isPrimary, isPrimary, true);
    r->setIntegerAttribute(::Uml::AssociationRole::metaAttr_min, min, true);
    r->setIntegerAttribute(::Uml::AssociationRole::metaAttr_max, max, true);
}

void defineMetaComposition(const ::Uml::Composition& comp, const ::Uml::Diagram& diagram, const char* name) {
    addMetaChild(diagram, ::Uml::Diagram::metaChildRole_compositions, comp, ::Uml::Composition::metaParentRole_parent);
    setName(comp, ::Uml::Composition::metaAttr_name, name);
}

void defineMetaParentRole(const ::Uml::CompositionParentRole& role, const ::Uml::Composition& comp, const char* name,
                          bool isNavigable, const ::Uml::Class& parentClass) {
    // The parent role is linked to the class it points at, and the class lists it back under
    // parentRoles. bindMetaParentRole searches exactly that set.
    addMetaChild(comp, ::Uml::Composition::metaChildRole_parentRole, role,
                 ::Uml::CompositionParentRole::metaParentRole_parent);
    linkMetaPeers(role, ::Uml::CompositionParentRole::metaRole_target, parentClass, ::Uml::Class::metaRole_parentRoles);
    ObjectImplementation* r = role.implementation();
    r->setStringAttribute(::Uml::GenericRole::metaAttr_name, name ? name : "", true);
    r->setBooleanAttribute(::Uml::GenericRole::metaAttr_isNavigable, isNavigable, true);
}

void defineMetaChildRole(const ::Uml::CompositionChildRole& role, const ::Uml::Composition& comp, const char* name,
                         bool isNavigable, int32_t min, int32_t max, const ::Uml::Class& childClass) {
    // The child role is linked to childClass under childRoles. That set is the one
    // bindMetaChildRole scans to find the role again.
    addMetaChild(comp, ::Uml::Composition::metaChildRole_childRole, role,
                 ::Uml::CompositionChildRole::metaParentRole_parent);
    linkMetaPeers(role, ::Uml::CompositionChildRole::metaRole_target, childClass, ::Uml::Class::metaRole_childRoles);
    ObjectImplementation* r = role.implementation();
    r->setStringAttribute(::Uml::GenericRole::metaAttr_name, name ? name : "", true);
    r->setBooleanAttribute(::Uml::GenericRole::metaAttr_isNavigable, isNavigable, true);
    r->setIntegerAttribute(::Uml::CompositionChildRole::metaAttr_min, min, true);
    r->setIntegerAttribute(::Uml::CompositionChildRole::metaAttr_max, max, true);
}

void linkMetaInheritance(const ::Uml::Class& base, const ::Uml::Class& derived) {
    // A single link covers both directions: the base lists the derived class under subTypes, and
    // the derived class lists the base under baseTypes.
    linkMetaPeers(base, ::Uml::Class::metaRole_subTypes, derived, ::Uml::Class::metaRole_baseTypes);
}

void defineMetaConstraint(const ::Uml::Constraint& constraint, const ::Uml::Class& cls, const char* name,
                          const char* description, const char* expression) {
    // Name, expression and description all go through setName, so any of them given as null is
    // stored as empty.
    addMetaChild(cls, ::Uml::Class::metaChildRole_constraints, constraint, ::Uml::Constraint::metaParentRole_parent);
    setName(constraint, ::Uml::Constraint::metaAttr_name, name);
    setName(constraint, ::Uml::Constraint::metaAttr_expression, expression);
    setName(constraint, ::Uml::Constraint::metaAttr_description, description);
}

void defineMetaConstraintDefinition(const ::Uml::ConstraintDefinition& definition, const ::Uml::Class& cls,
                                    const char* name, const char* stereotype, const char* parameterList,
                                    const char* expression, const char* returnType) {
    // All five texts go through setName, so each one given as null is stored as empty.
    addMetaChild(cls, ::Uml::Class::metaChildRole_definitions, definition,
                 ::Uml::ConstraintDefinition::metaParentRole_parent);
    setName(definition, ::Uml::ConstraintDefinition::metaAttr_name, name);
    setName(definition, ::Uml::ConstraintDefinition::metaAttr_parameterList, parameterList);
    setName(definition, ::Uml::ConstraintDefinition::metaAttr_stereotype, stereotype);
    setName(definition, ::Uml::ConstraintDefinition::metaAttr_expression, expression);
    setName(definition, ::Uml::ConstraintDefinition::metaAttr_returnType, returnType);
}

// No lookup takes place here; the handle simply takes the diagram it is given.
void bindMetaDiagramHandle(::Uml::Diagram& handle, const ::Uml::Diagram& diagram) { handle = diagram; }

// The search itself is left to classByName, with a null name searched as the empty string.
void bindMetaClass(::Uml::Class& handle, const ::Uml::Diagram& diagram, const char* name) {
    handle = ::Uml::classByName(diagram, name ? name : "");
}

void bindMetaAttribute(::Uml::Attribute& handle, const ::Uml::Class& cls, const char* name) {
    std::string n = name ? name : "";
    // Only exact name equality counts, and only among what cls.attributes() returns. Two
    // attributes that share a name make the bind fail instead of picking one.
    std::set<::Uml::Attribute> attributes = cls.attributes();
    bindUnique(
        handle, attributes, [&](const ::Uml::Attribute& a) { return std::string(a.name()) == n; },
        "No attribute named " + n + " found in class: " + nameOf(cls),
        "Duplicate attribute name: " + n + " found in class: " + nameOf(cls));
}

// The candidates are the child roles whose target is childClass. A role matches when its peer
// parent role targets parentClass and is named parentRoleName, and the role itself is named
// childRoleName. For example, names "owner" and "items" bind the role named "items" whose peer
// named "owner" points at parentClass.
void bindMetaChildRole(::Uml::CompositionChildRole& handle, const ::Uml::Class& parentClass,
                       const ::Uml::Class& childClass, const char* parentRoleName, const char* childRoleName) {
    std::string pn = parentRoleName ? parentRoleName : "";
    std::string cn = childRoleName ? childRoleName : "";
    std::set<::Uml::CompositionChildRole> roles = childClass.childRoles();
    bindUnique(
        handle, roles,
        [&](const ::Uml::CompositionChildRole& cr) {
            ::Uml::CompositionParentRole pr = ::Uml::peerParentRole(cr);
            return ::Uml::Class(pr.target()) == parentClass && std::string(pr.name()) == pn &&
                   std::string(cr.name()) == cn;
        },
        "no role name: " + pn + " found for class: " + nameOf(parentClass),
        "Duplicate role name: " + pn + " for class: " + nameOf(parentClass));
}

// This mirrors bindMetaChildRole from the other end. The candidates are the parent roles targeting
// parentClass, and both role names plus the child role's target class must match.
void bindMetaParentRole(::Uml::CompositionParentRole& handle, const ::Uml::Class& childClass,
                        const ::Uml::Class& parentClass, const char* childRoleName, const char* parentRoleName) {
    std::string cn = childRoleName ? childRoleName : "";
    std::string pn = parentRoleName ? parentRoleName : "";
    std::set<::Uml::CompositionParentRole> roles = parentClass.parentRoles();
    bindUnique(
        handle, roles,
        [&](const ::Uml::CompositionParentRole& pr) {
            ::Uml::CompositionChildRole cr = ::Uml::peerChildRole(pr);
            return ::Uml::Class(cr.target()) == childClass && std::string(cr.name()) == cn &&
                   std::string(pr.name()) == pn;
        },
        "no role name: " + cn + " found for class: " + nameOf(childClass),
        "Duplicate role name: " + cn + " for class: " + nameOf(childClass));
}

// The bound role is the end that targets targetClass, yet the name tested belongs to its peer. A
// role matches when the role across the association targets otherClass and is named otherRoleName,
// and the bound role's own name plays no part.
void bindMetaAssocRole(::Uml::AssociationRole& handle, const ::Uml::Class& otherClass, const ::Uml::Class& targetClass,
                       const char* otherRoleName) {
    std::string on = otherRoleName ? otherRoleName : "";
    std::set<::Uml::AssociationRole> roles = targetClass.associationRoles();
    bindUnique(
        handle, roles,
        [&](const ::Uml::AssociationRole& r) {
            ::Uml::AssociationRole peer = ::Uml::peerRole(r);
            return ::Uml::Class(peer.target()) == otherClass && std::string(peer.name()) == on;
        },
        "no role name: " + on + " found for class: " + nameOf(otherClass),
        "Duplicate role name: " + on + " for class: " + nameOf(otherClass));
}

}  // namespace Ardo
