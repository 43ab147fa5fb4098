// Answers about meta diagrams that the XML backend asks on every element it
// touches, looked up once and kept for the run. Meta diagrams do not change
// after their bootstrap, so the answers stay valid; entries are keyed by the
// meta objects' unique ids, which are never reused.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "ardo/uml.h"
#include "ardodom/xerces_support.h"

namespace Ardo {
namespace ArdoDom {

// The classes of one diagram by name.
class DiagramClasses {
public:
    const ::Uml::Class* byName(const std::string& name) const;
    const ::Uml::Class* byTag(XStringView tag) const;
    const std::map<std::string, ::Uml::Class>& all() const { return byName_; }

private:
    friend const DiagramClasses& diagramClasses(const ::Uml::Diagram& diagram);
    std::map<std::string, ::Uml::Class> byName_;
    std::unordered_map<XString, const ::Uml::Class*> byTag_;
};

// "Insert failed when creating meta classes by name map!" when two classes
// share a name.
const DiagramClasses& diagramClasses(const ::Uml::Diagram& diagram);

// (The setters' messages name the kinds in this order.)
enum class ValueKind { String, Text, Boolean, Integer, Real, Other };

struct AttributeInfo {
    std::string name;
    XString xname;
    ValueKind kind;
    std::string type;  // the type's text, as the meta attribute gives it
    // Whether the attribute holds an array (its text is the array's text).
    bool multi;
    // Whether the name may name an XML attribute: the library refuses to
    // make an attribute of any other name.
    bool xmlName;
};
const AttributeInfo& attributeInfo(const ::Uml::Attribute& attr);

struct ClassInfo {
    std::string name;
    XString xname;
    // Names of the class's "Text" attributes (their values are child elements).
    std::vector<XString> textElementNames;
    // peerRolesInherited: the roles over which objects of the class reach peers.
    std::vector<::Uml::AssociationRole> peerRoles;
    // The roles of the association whose class this is (empty otherwise).
    std::vector<::Uml::AssociationRole> associationRoles;
    // The parent roles of the class and its ancestors, class by class in
    // unique-id order (the compositions under which its children are copied).
    std::vector<::Uml::CompositionParentRole> inheritedParentRoles;
};
const ClassInfo& classInfo(const ::Uml::Class& cls);

// An association role as the backend stores it.
struct RoleInfo {
    std::string listName;    // effectiveRoleName of the role
    XString list;            // the attribute on this end
    XString back;            // the attribute on the peers (effectiveRoleName of the peer role)
    XString listEnd;         // list + "_end_"
    XString backEnd;         // back + "_end_"
    bool assocClass;         // the association has an association class
    ::Uml::Class peerClass;  // the role's target: the class of the peers
    ::Uml::Class linkClass;  // the association class, or null
    bool peerMaxOne;         // the peer role's max is 1
    bool isRef;              // the role's own name is "ref"
};
const RoleInfo& roleInfo(const ::Uml::AssociationRole& role);

struct CompositionInfo {
    ::Uml::Composition composition;
    ::Uml::CompositionParentRole parentRole;
    ::Uml::CompositionChildRole childRole;
    ::Uml::Class parentClass;  // target of the parent role
    ::Uml::Class childClass;   // target of the child role
    XString childRoleName;     // as written to "__child_as"
};
const CompositionInfo& compositionInfo(const ::Uml::Composition& composition);
const CompositionInfo& compositionOfParentRole(const ::Uml::CompositionParentRole& role);
const CompositionInfo& compositionOfChildRole(const ::Uml::CompositionChildRole& role);

// compositionBetween(child, parent); null when there is none or several.
const ::Uml::Composition& compositionBetweenClasses(const ::Uml::Class& child, const ::Uml::Class& parent);
// derivesFrom(cls, base).
bool derives(const ::Uml::Class& cls, const ::Uml::Class& base);

}  // namespace ArdoDom
}  // namespace Ardo
