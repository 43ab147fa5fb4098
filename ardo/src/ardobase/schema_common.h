// What the XML Schema and the DTD generators share: the child collection,
// the association class a class stands for, the roles a "__child_as" may
// name, and the texts of attribute defaults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ardo/uml.h"

namespace Ardo {
namespace schema {

// One kind of child element of a class: its class and how often it may
// occur (max -1: unbounded).
struct ChildEntry {
    ::Uml::Class cls;
    int64_t min;
    int64_t max;
};

// The child elements of a class, ordered by class name. `inheritance`: only
// the class's own compositions, each with its own target; otherwise every
// inherited composition with the target's concrete descendants. `text`: the
// class holds text elements, so every child is optional and single.
std::vector<ChildEntry> childEntries(const ::Uml::Class& cls, bool inheritance, bool text);

// The association whose association class the class is or inherits; null
// when none. "Class <name>has multiple associations" when it inherits two.
::Uml::Association associationOfClassChecked(const ::Uml::Class& cls);

// Whether some possible parent holds the class through no single
// composition, so that a child must name its role in "__child_as".
bool needsChildRoleChoice(const ::Uml::Class& cls, bool inheritance);
// The names a "__child_as" may hold: the child roles that target the class
// or one of its concrete ancestors (a role's name, else its target's name).
std::vector<std::string> childRoleChoices(const ::Uml::Class& cls);

// How many peers a role reaches, as both generators declare its link
// attribute: one id or a list, required or not. The role's cardinality is
// checked first: "0 <= min", "max == -1 || min <= max".
enum class RoleReach { exactlyOne, atMostOne, atLeastOne, any };
RoleReach roleReach(const ::Uml::AssociationRole& role);

// Whether the attribute holds several values (its max is neither 0 nor 1).
bool isMultiValued(const ::Uml::Attribute& attr);
// The default text of an attribute with default values: the first value for
// a single-valued attribute; for a multi-valued one every value without its
// double quotes, with ';' and '\' escaped and followed by ';'. Markup
// characters are written as references, so the text is safe inside a
// quoted attribute value.
std::string defaultText(const ::Uml::Attribute& attr);

// Writes a 64-bit number as decimal text.
std::string decimal(int64_t value);

}  // namespace schema
}  // namespace Ardo
