// What the XML Schema and the DTD generators share.
#include "schema_common.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "ardo/exception.h"
#include "ardo/schema_generators.h"
#include "ardo/umlext.h"

namespace Ardo {

// Converts `when` to local time with localtime_r and formats it through asctime_r into a 32-byte
// buffer, which holds asctime's 26 characters including the line end and terminator. If asctime_r
// fails, the stamp is empty rather than null.
std::string generatorTimeStamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32] = {};
    // asctime_r's form: "Www Mmm dd hh:mm:ss yyyy\n"; the stamp drops the line end.
    std::string stamp = asctime_r(&local, text) ? text : "";
    if (!stamp.empty() && stamp.back() == '\n') stamp.pop_back();
    return stamp;
}

std::string generatorTimeStamp() { return generatorTimeStamp(std::time(nullptr)); }

// Puts a '\r' before every '\n', so "a\nb" becomes "a\r\nb". The extra sixteenth reserved is only
// a size guess; the string grows past it when there are more line ends.
std::string schemaFileText(const std::string& generated) {
    std::string text;
    text.reserve(generated.size() + generated.size() / 16);
    for (char c : generated) {
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

namespace schema {

using ::Uml::Association;
using ::Uml::Attribute;
using ::Uml::Class;
using ::Uml::CompositionChildRole;

// Works in two passes. The first records every (min, max) pair under which each class may appear.
// The second merges each class's pairs: min becomes the smallest, and max becomes the sum, or -1
// once any pair is unbounded. For example, pairs 1..1 and 0..3 merge to 0..4. Going through byName
// makes the result ordered by class name.
std::vector<ChildEntry> childEntries(const Class& cls, bool inheritance, bool text) {
    // Every class met, in the order first met, with the cardinalities of
    // every way it is held.
    std::vector<Class> met;
    std::map<Class, std::vector<std::pair<int64_t, int64_t>>> ways;
    std::set<CompositionChildRole> roles =
        inheritance ? ::Uml::containedChildRoles(cls) : ::Uml::containedChildRolesInherited(cls);
    for (const CompositionChildRole& role : roles) {
        Class target = role.target();
        std::set<Class> kinds = inheritance ? std::set<Class>{target} : ::Uml::classWithDescendants(target);
        for (const Class& kind : kinds) {
            if (!inheritance && kind.isAbstract()) continue;
            int64_t min = text ? 0 : int64_t(role.min());
            int64_t max = text ? 1 : int64_t(role.max());
            // A role with several classes may be filled by any one of them.
            if (kinds.size() > 1) min = 0;
            auto& list = ways[kind];
            // An empty list means this is the class's first sighting, so `met` gets each class
            // once.
            if (list.empty()) met.push_back(kind);
            list.emplace_back(min, max);
        }
    }

    std::map<std::string, ChildEntry> byName;
    for (const Class& kind : met) {
        const auto& list = ways[kind];
        // max starts at 0 so the sum can build up, and min starts from the first pair so std::min
        // has a real value to compare against.
        ChildEntry entry{kind, list.front().first, 0};
        for (const auto& way : list) {
            entry.min = std::min(entry.min, way.first);
            if (way.second == -1 || entry.max == -1)
                entry.max = -1;
            else
                entry.max += way.second;
        }
        byName[std::string(kind.name())] = entry;
    }
    std::vector<ChildEntry> entries;
    entries.reserve(byName.size());
    for (auto& named : byName) entries.push_back(named.second);
    return entries;
}

// Checks the class and every ancestor, throwing as soon as a second one carries an association.
// Returns a null Association when none does.
Association associationOfClassChecked(const Class& cls) {
    Association found;
    for (const Class& kind : ::Uml::classWithAncestors(cls)) {
        Association assoc = kind.association();
        if (!assoc) continue;
        if (found) throw ardo_exception("Class " + std::string(cls.name()) + "has multiple associations");
        found = assoc;
    }
    return found;
}

// Stops at the first possible parent that has no composition to the class.
bool needsChildRoleChoice(const Class& cls, bool inheritance) {
    std::set<Class> parents =
        inheritance ? ::Uml::possibleParentClasses(cls) : ::Uml::possibleParentClassesInherited(cls);
    for (const Class& parent : parents)
        if (!::Uml::compositionBetween(cls, parent)) return true;
    return false;
}

// Abstract classes are skipped. The set merges roles that are reached through several ancestors,
// and an unnamed role is listed under its target class's name.
std::vector<std::string> childRoleChoices(const Class& cls) {
    std::set<CompositionChildRole> roles;
    for (const Class& kind : ::Uml::classWithAncestors(cls)) {
        if (kind.isAbstract()) continue;
        std::set<CompositionChildRole> held = kind.childRoles();
        roles.insert(held.begin(), held.end());
    }
    std::vector<std::string> names;
    for (const CompositionChildRole& role : roles) {
        std::string name = role.name();
        names.push_back(name.empty() ? std::string(Class(role.target()).name()) : name);
    }
    return names;
}

// For example, 1..1 gives exactlyOne and 0..1 gives atMostOne. Any other range is atLeastOne when
// min is 1 or more (such as 2..5), and otherwise any (such as 0..-1).
RoleReach roleReach(const ::Uml::AssociationRole& role) {
    int64_t min = role.min();
    int64_t max = role.max();
    ARDO_CHECK(0 <= min);
    ARDO_CHECK(max == -1 || min <= max);
    if (min == 1 && max == 1) return RoleReach::exactlyOne;
    if (min == 0 && max == 1) return RoleReach::atMostOne;
    return min >= 1 ? RoleReach::atLeastOne : RoleReach::any;
}

// An unbounded max of -1 counts as multi-valued.
bool isMultiValued(const Attribute& attr) {
    int64_t max = attr.max();
    return max != 0 && max != 1;
}

namespace {

// Only these four markup characters become references; an apostrophe is copied unchanged.
void appendEscaped(std::string& out, char c) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
}

}  // namespace

// Traced example for a multi-valued attribute with values {"a;b", "\"c\""}: the result is
// "a\;b;c;". The added backslashes are not markup, so they stay as they are.
std::string defaultText(const Attribute& attr) {
    std::vector<std::string> values = attr.defvalue();
    std::string text;
    if (values.empty()) return text;
    if (!isMultiValued(attr)) {
        for (char c : values.front()) appendEscaped(text, c);
        return text;
    }
    for (const std::string& value : values) {
        for (char c : value) {
            if (c == '"') continue;
            if (c == ';' || c == '\\') text += '\\';
            appendEscaped(text, c);
        }
        text += ';';
    }
    return text;
}

// 32 bytes fit the 20 characters of INT64_MIN plus the terminator.
std::string decimal(int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

}  // namespace schema
}  // namespace Ardo
