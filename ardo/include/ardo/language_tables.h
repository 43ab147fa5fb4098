// A meta diagram as data: the rows a language's tables hold (the meta-model
// Uml's own and those tools/gen_lang.py writes for each generated language),
// and the one runtime that builds a diagram from them or binds the static
// handles they name to a diagram built elsewhere.
//
// Rows point at the language's static meta handles; the runtime fills them.
// Objects are made in the order of the rows, so their unique ids follow it:
// the order of a table is part of the language.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ardo/uml.h"

namespace Ardo {

// A table: a constant array of rows (or none).
template <class Row>
struct Rows {
    const Row* first = nullptr;
    size_t count = 0;

    const Row* begin() const { return first; }
    const Row* end() const { return first + count; }
    size_t size() const { return count; }
    const Row& operator[](size_t i) const { return first[i]; }
};
template <class Row, size_t N>
constexpr Rows<Row> rowsOf(const Row (&rows)[N]) {
    return Rows<Row>{rows, N};
}

struct MetaClassRow {
    ::Uml::Class* cls;
    const char* name;
    bool isAbstract;
    const char* stereotype;  // null: none written
};

struct MetaAttributeRow {
    ::Uml::Attribute* attribute;
    ::Uml::Class* owner;
    const char* name;
    const char* type;
    int32_t min, max;
    const char* defaultText;  // null: an empty default list
};

struct MetaRoleRow {
    ::Uml::AssociationRole* role;  // the role as reached from the other end
    const char* name;
    int32_t min, max;
    ::Uml::Class* target;
    ::Uml::AssociationRole* reverse;  // with an association class: the other
    ::Uml::AssociationRole* end;      // end's reverse handle and the link end
};

struct MetaAssociationRow {
    const char* name;
    ::Uml::Class* associationClass;  // null: none
    MetaRoleRow roles[2];
};

struct MetaCompositionRow {
    ::Uml::CompositionParentRole* parentRole;
    const char* parentRoleName;
    ::Uml::Class* parent;
    ::Uml::CompositionChildRole* childRole;
    const char* childRoleName;
    int32_t min, max;
    ::Uml::Class* child;
};

struct MetaInheritanceRow {
    ::Uml::Class* base;
    ::Uml::Class* derived;
};

// Lookups by name for binding (indexes refer to the class rows and to the
// association-role bindings).
struct AttributeBindingRow {
    int owner;
};
struct ParentRoleBindingRow {
    ::Uml::CompositionParentRole* handle;
    int child, parent;
};
struct ChildRoleBindingRow {
    ::Uml::CompositionChildRole* handle;
    int parent, child;
};
struct AssocRoleBindingRow {
    ::Uml::AssociationRole* handle;
    int holder, target;
    const char* otherRoleName;
    ::Uml::AssociationRole* reverse;  // the target's reverse handle, or null
};
struct EndBindingRow {
    ::Uml::AssociationRole* handle;
    int source;  // the association-role binding it copies
};

struct LanguageTables {
    const char* name;
    const char* version;
    ::Uml::Diagram* diagram;  // the language's diagram handle
    Rows<MetaClassRow> classes;
    Rows<MetaAttributeRow> attributes;
    Rows<MetaAssociationRow> associations;
    Rows<MetaCompositionRow> compositions;
    Rows<MetaInheritanceRow> inheritance;
    // Free-standing construction: the role handles in declaration order,
    // which is the order their objects are created in.
    Rows<::Uml::AssociationRole*> roleHandles;
    Rows<::Uml::CompositionParentRole*> parentRoleHandles;
    Rows<::Uml::CompositionChildRole*> childRoleHandles;
    // Binding by name.
    Rows<AttributeBindingRow> attributeBindings;
    Rows<ParentRoleBindingRow> parentRoleBindings;
    Rows<ChildRoleBindingRow> childRoleBindings;
    Rows<AssocRoleBindingRow> assocRoleBindings;
    Rows<EndBindingRow> endBindings;
};

// Builds the diagram as free-standing meta objects: every object is created
// detached first, then each is defined into the diagram; classes come before
// everything that refers to them. The diagram handle must still be null.
void buildMetaDiagramObjects(const LanguageTables& tables);

// Builds the diagram in a new in-memory network of the given name
// (semantics 2: never written), which stays open for the whole run; the
// store disposes of it at exit.
void buildMetaDiagramInNetwork(const LanguageTables& tables, const char* networkName);

// Binds every handle of the tables by name to a diagram built elsewhere.
// Every lookup goes into a local copy first, so a failed lookup changes no
// handle; the end handles are copied after all roles are bound.
void bindMetaDiagramByName(const LanguageTables& tables, const ::Uml::Diagram& diagram);

}  // namespace Ardo
