// The runtime of meta diagrams kept as tables: building one as free-standing
// meta objects or in an in-memory network, and binding the handles of the
// tables by name. The loops keep the order of the rows exactly: it is the
// order of the objects' unique ids.
#include "ardo/language_tables.h"

#include <string>
#include <vector>

#include "ardo/meta_construction.h"
#include "ardo/static_store.h"

namespace Ardo {

namespace {

// A row's default text becomes a one-element list and a null text gives the empty list; both
// builders store this as the attribute's default values.
std::vector<std::string> defaultList(const MetaAttributeRow& row) {
    if (!row.defaultText) return {};
    return {row.defaultText};
}

// Every language's bootstrap asks for the meta-model first; the meta-model's
// own bootstrap finds itself running there and goes on.
::Uml::Diagram& freshDiagram(const LanguageTables& tables) {
    ::Uml::buildMetaDiagram();
    ::Uml::Diagram& umldiagram = *tables.diagram;
    // The tables' diagram handle must still be unbound, so building the same tables a second time
    // fails this check instead of rebinding handles that other rows already refer to.
    ARDO_CHECK(umldiagram == Ardo::null);
    return umldiagram;
}

// Creates the association, then one navigable, non-primary role per row in row order. Each role is
// written through the row's handle before the next row, so the handles in tables.roleHandles end
// up pointing at these objects.
void defineAssociationInNetwork(const ::Uml::Diagram& umldiagram, const MetaAssociationRow& row) {
    ::Uml::Association association = ::Uml::Association::Create(umldiagram, noChildRole);
    // Only an association with an association class is given the row's name here; a plain
    // association stays unnamed in this builder.
    if (row.associationClass) {
        association.name() = row.name;
        association.assocClass() = *row.associationClass;
    }
    for (const MetaRoleRow& role : row.roles) {
        *role.role = ::Uml::AssociationRole::Create(association, noChildRole);
        const ::Uml::AssociationRole& r = *role.role;
        r.name() = role.name;
        r.min() = role.min;
        r.max() = role.max;
        r.isNavigable() = true;
        r.isPrimary() = false;
        r.target() = *role.target;
        // A role with a reverse handle gets it set to this very role, and its end handle too, so
        // both name the same object.
        if (role.reverse) {
            *role.reverse = *role.role;
            *role.end = *role.reverse;
        }
    }
}

// The parent role is created before the child role, and only the child role carries the
// multiplicity (min and max).
void defineCompositionInNetwork(const ::Uml::Diagram& umldiagram, const MetaCompositionRow& row) {
    ::Uml::Composition composition = ::Uml::Composition::Create(umldiagram, noChildRole);
    composition.nonpersistent() = false;
    *row.parentRole = ::Uml::CompositionParentRole::Create(composition, noChildRole);
    const ::Uml::CompositionParentRole& parentRole = *row.parentRole;
    parentRole.name() = row.parentRoleName;
    parentRole.isNavigable() = true;
    parentRole.target() = *row.parent;
    *row.childRole = ::Uml::CompositionChildRole::Create(composition, noChildRole);
    const ::Uml::CompositionChildRole& childRole = *row.childRole;
    childRole.name() = row.childRoleName;
    childRole.min() = row.min;
    childRole.max() = row.max;
    childRole.isNavigable() = true;
    childRole.target() = *row.child;
}

}  // namespace

// Every object is created before any is defined, because definitions refer to other rows' handles:
// an attribute to its owner class and a role to its target class, which may sit in a later row.
void buildMetaDiagramObjects(const LanguageTables& tables) {
    ::Uml::Diagram& umldiagram = freshDiagram(tables);

    // Objects first, in handle order. Each takes its class by the address of
    // the static class handle, which for the meta-model itself becomes valid
    // once that handle is bound below.
    umldiagram = createMetaDiagram();
    for (const MetaClassRow& row : tables.classes) *row.cls = createMetaClass();
    for (const MetaAttributeRow& row : tables.attributes) *row.attribute = createMetaAttribute();
    for (::Uml::AssociationRole* role : tables.roleHandles) *role = createMetaAssociationRole();
    for (::Uml::CompositionParentRole* role : tables.parentRoleHandles) *role = createMetaParentRole();
    for (::Uml::CompositionChildRole* role : tables.childRoleHandles) *role = createMetaChildRole();

    // Definitions start only once every handle from the creation loops above holds an object.
    defineMetaDiagram(umldiagram, tables.name, tables.version);
    for (const MetaClassRow& row : tables.classes)
        defineMetaClass(*row.cls, umldiagram, row.name, row.isAbstract, row.stereotype, nullptr);
    for (const MetaAttributeRow& row : tables.attributes)
        defineMetaAttribute(*row.attribute, *row.owner, row.name, row.type, false, false, row.min, row.max, false,
                            "public", defaultList(row));
    // Role objects already exist from roleHandles; this loop only creates each association and
    // attaches its roles to it.
    for (const MetaAssociationRow& row : tables.associations) {
        ::Uml::Association association = createMetaAssociation();
        defineMetaAssociation(association, umldiagram, row.name);
        if (row.associationClass) defineMetaAssociationClass(association, *row.associationClass);
        for (const MetaRoleRow& role : row.roles) {
            defineMetaAssociationRole(*role.role, association, role.name, true, false, role.min, role.max,
                                      *role.target);
            if (role.reverse) {
                *role.reverse = *role.role;
                *role.end = *role.reverse;
            }
        }
    }
    for (const MetaCompositionRow& row : tables.compositions) {
        ::Uml::Composition composition = createMetaComposition();
        // Compositions are defined with an empty name; they are told apart only by their roles.
        defineMetaComposition(composition, umldiagram, "");
        defineMetaParentRole(*row.parentRole, composition, row.parentRoleName, true, *row.parent);
        defineMetaChildRole(*row.childRole, composition, row.childRoleName, true, row.min, row.max, *row.child);
    }
    // Inheritance is linked last, after every class is defined.
    for (const MetaInheritanceRow& row : tables.inheritance) linkMetaInheritance(*row.base, *row.derived);
}

// The diagram becomes the root of a new in-memory network created with the meta-model's diagram
// class, and every class and attribute is created inside it as a child object.
void buildMetaDiagramInNetwork(const LanguageTables& tables, const char* networkName) {
    ::Uml::Diagram& umldiagram = freshDiagram(tables);

    auto* network = new StaticDataNetwork(::Uml::diagram, nullptr);
    network->CreateNew(networkName, "", ::Uml::Diagram::metaClass, CHANGES_LOST_DEFAULT);
    umldiagram = ::Uml::Diagram::Cast(network->GetRootObject());
    umldiagram.name() = tables.name;
    umldiagram.version() = tables.version;

    // Classes are created before attributes because each attribute is created under its owner
    // class, which must already exist.
    for (const MetaClassRow& row : tables.classes) *row.cls = ::Uml::Class::Create(umldiagram, noChildRole);
    for (const MetaAttributeRow& row : tables.attributes)
        *row.attribute = ::Uml::Attribute::Create(*row.owner, noChildRole);
    // Names and flags are set in a separate pass, so creation order, and with it the unique-id
    // order, follows the rows exactly.
    for (const MetaClassRow& row : tables.classes) {
        row.cls->name() = row.name;
        row.cls->isAbstract() = row.isAbstract;
    }
    for (const MetaAttributeRow& row : tables.attributes) {
        const ::Uml::Attribute& attribute = *row.attribute;
        attribute.name() = row.name;
        attribute.type() = row.type;
        attribute.min() = row.min;
        attribute.max() = row.max;
        attribute.nonpersistent() = false;
        attribute.registry() = false;
        attribute.ordered() = false;
        attribute.visibility() = "public";
        attribute.defvalue() = defaultList(row);
    }
    defineMetaDiagram(umldiagram, tables.name, tables.version);
    for (const MetaAssociationRow& row : tables.associations) defineAssociationInNetwork(umldiagram, row);
    for (const MetaCompositionRow& row : tables.compositions) defineCompositionInNetwork(umldiagram, row);
    // Inheritance is recorded by adding the derived class to the base's subtypes.
    for (const MetaInheritanceRow& row : tables.inheritance) row.base->subTypes() += *row.derived;
}

// Everything is looked up into local vectors first, and the tables' handles are written only at
// the end, so a class that is not found throws before any table handle has changed.
void bindMetaDiagramByName(const LanguageTables& tables, const ::Uml::Diagram& diagram) {
    std::vector<::Uml::Class> classes(tables.classes.size());
    std::vector<::Uml::Attribute> attributes(tables.attributes.size());
    for (size_t i = 0; i < classes.size(); ++i) {
        bindMetaClass(classes[i], diagram, tables.classes[i].name);
        if (!classes[i])
            throw ardo_exception(std::string("No class named ") + tables.classes[i].name + " found in diagram");
        // Each attribute is bound while its owner's index is current: one with owner 2 is looked
        // up under classes[2] when i is 2, so every class scans the whole attribute list.
        for (size_t a = 0; a < attributes.size(); ++a)
            if (tables.attributeBindings[a].owner == static_cast<int>(i))
                bindMetaAttribute(attributes[a], classes[i], tables.attributes[a].name);
    }
    std::vector<::Uml::CompositionParentRole> parentRoles(tables.parentRoleBindings.size());
    for (size_t i = 0; i < parentRoles.size(); ++i) {
        const ParentRoleBindingRow& b = tables.parentRoleBindings[i];
        // The parent role is found from the child and parent classes bound above, both taken by
        // index into classes.
        bindMetaParentRole(parentRoles[i], classes[b.child], classes[b.parent], "", "");
    }
    std::vector<::Uml::CompositionChildRole> childRoles(tables.childRoleBindings.size());
    for (size_t i = 0; i < childRoles.size(); ++i) {
        const ChildRoleBindingRow& b = tables.childRoleBindings[i];
        // Child roles use the same two classes in the opposite order: parent first, then child.
        bindMetaChildRole(childRoles[i], classes[b.parent], classes[b.child], "", "");
    }
    std::vector<::Uml::AssociationRole> roles(tables.assocRoleBindings.size());
    for (size_t i = 0; i < roles.size(); ++i) {
        const AssocRoleBindingRow& b = tables.assocRoleBindings[i];
        // An association role is located from its holder class, its target class and the other
        // role's name.
        bindMetaAssocRole(roles[i], classes[b.holder], classes[b.target], b.otherRoleName);
    }

    *tables.diagram = diagram;
    // Write-back happens in table order; from here on the static handles refer to objects of the
    // given diagram.
    for (size_t i = 0; i < classes.size(); ++i) *tables.classes[i].cls = classes[i];
    for (size_t i = 0; i < attributes.size(); ++i) *tables.attributes[i].attribute = attributes[i];
    for (size_t i = 0; i < parentRoles.size(); ++i) *tables.parentRoleBindings[i].handle = parentRoles[i];
    for (size_t i = 0; i < childRoles.size(); ++i) *tables.childRoleBindings[i].handle = childRoles[i];
    for (size_t i = 0; i < roles.size(); ++i) {
        *tables.assocRoleBindings[i].handle = roles[i];
        // A reverse handle receives the same role as the main handle.
        if (tables.assocRoleBindings[i].reverse) *tables.assocRoleBindings[i].reverse = roles[i];
    }
    // An end binding copies an already bound role by index, so its source must be below the number
    // of association role bindings.
    for (const EndBindingRow& b : tables.endBindings) *b.handle = roles[b.source];
}

}  // namespace Ardo
