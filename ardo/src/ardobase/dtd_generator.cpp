// The DTD of a diagram's model documents, always in the flat form: an
// element and an attribute-list declaration per concrete class, and an
// element per name of a text attribute.
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ardo/exception.h"
#include "ardo/schema_generators.h"
#include "ardo/umlext.h"
#include "schema_common.h"

namespace Ardo {

namespace {

using ::Uml::Association;
using ::Uml::AssociationRole;
using ::Uml::Attribute;
using ::Uml::Class;

// name,name,... `count` times.
std::string repeated(const std::string& name, int64_t count) {
    // Builds the list by putting a comma before every name but the first; a count of zero or below
    // gives an empty string, and ("A", 3) gives "A,A,A".
    std::string text;
    for (int64_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += name;
    }
    return text;
}

// One count of an alternative: the name alone, or a group of several.
std::string occurrence(const std::string& name, int64_t count) {
    return count == 1 ? name : "(" + repeated(name, count) + ")";
}

// Turns a child's cardinality into a DTD content term, with a max of -1 meaning unbounded; the
// common shapes come first, and the closing loop handles any other bounded range.
std::string contentTerm(const schema::ChildEntry& entry) {
    std::string name = entry.cls.name();
    int64_t min = entry.min, max = entry.max;
    // An exact count repeats the name, so 2..2 gives "A,A".
    if (min == max) return repeated(name, min);
    if (min == 0 && max == -1) return name + "*";
    // An optional bounded range lists each count as an alternative, so 0..3 gives
    // "(A?|(A,A)|(A,A,A))".
    if (min == 0 && max >= 1) {
        std::string term = "(" + name + "?";
        for (int64_t j = 2; j <= max; ++j) term += "|(" + repeated(name, j) + ")";
        return term + ")";
    }
    if (min >= 2 && max == -1) {
        // Writes min mandatory names, then a starred one for any extra, so 2..-1 gives "A,A,A*".
        std::string term;
        for (int64_t i = 0; i < min; ++i) term += name + ",";
        return term + name + "*";
    }
    if (min == 1 && max == -1) return name + "+";
    // Only a bounded range whose min is above its max is refused here; the other bounded ranges
    // fall through to the loop.
    if (max != -1 && min > max) throw ardo_exception("Invalid cardinality occured: min > max");
    // Each count from min to max becomes one alternative, so 1..3 gives "(A|(A,A)|(A,A,A))".
    std::string term = "(";
    for (int64_t j = min; j <= max; ++j) {
        if (j > min) term += '|';
        term += occurrence(name, j);
    }
    return term + ")";
}

// Writes the child terms as one sequence, then, for a class with text attributes, one optional
// element per text attribute, all inside a starred group. For example, children A (1..1) plus text
// attribute doc give "<!ELEMENT C (A,(doc)?)*>".
void writeElement(const Class& cls, std::ostream& out) {
    bool text = ::Uml::hasTextAttribute(cls);
    std::vector<schema::ChildEntry> children = schema::childEntries(cls, false, text);

    out << "<!ELEMENT " << std::string(cls.name());
    bool first = true;
    for (const schema::ChildEntry& child : children) {
        out << (first ? " (" : ", ") << contentTerm(child);
        first = false;
    }
    if (text) {
        out << (children.empty() ? " (" : ",");
        bool firstText = true;
        for (const Attribute& attr : ::Uml::textAttributesInherited(cls)) {
            if (!firstText) out << ",";
            out << "(" << std::string(attr.name()) << ")?";
            firstText = false;
        }
        out << ")*";
    } else if (!children.empty()) {
        out << ")";
    }
    // EMPTY is written only when the class has neither children nor text attributes.
    if (children.empty() && !text) out << " EMPTY";
    out << ">\n";
}

void writeAttributeList(const Class& cls, std::ostream& out) {
    out << "<!ATTLIST " << std::string(cls.name()) << "\n";
    std::set<AssociationRole> roles = ::Uml::peerRolesInherited(cls);
    Association assoc = schema::associationOfClassChecked(cls);
    // Every element gets an optional _id, which the IDREF attributes below point at.
    out << "\t_id\tID\t#IMPLIED\n";

    // When several child roles could hold this class, __child_as enumerates their names so a
    // document can say which role applies.
    if (schema::needsChildRoleChoice(cls, false)) {
        out << "\t__child_as\t(";
        bool first = true;
        for (const std::string& name : schema::childRoleChoices(cls)) {
            if (!first) out << "|";
            out << name;
            first = false;
        }
        out << ")\t #IMPLIED\n";
    }

    for (const Attribute& attr : ::Uml::attributesInherited(cls)) {
        std::string type = attr.type();
        // Text attributes are skipped here because they are written as child elements instead.
        if (attr.nonpersistent() || type == "Text") continue;
        bool multi = schema::isMultiValued(attr);
        // Only a single-valued Boolean gets the (true|false) enumeration; every other attribute is
        // free CDATA.
        out << "\t" << std::string(attr.name()) << "\t" << (type == "Boolean" && !multi ? "(true|false)" : "CDATA");
        // A default value takes precedence over #REQUIRED, which is given only when the
        // attribute's min is at least 1.
        if (!std::vector<std::string>(attr.defvalue()).empty())
            out << "\t\"" << schema::defaultText(attr) << "\"";
        else if (int64_t(attr.min()) >= 1)
            out << "\t#REQUIRED";
        else
            out << "\t#IMPLIED";
        out << "\n";
    }

    for (const AssociationRole& role : roles) {
        static const char* const declarations[] = {"IDREF\t#REQUIRED", "IDREF\t#IMPLIED", "IDREFS\t#REQUIRED",
                                                   "IDREFS\t#IMPLIED"};
        // The role's reach indexes this table, which pairs single or multiple references with
        // required or optional.
        const char* declaration = declarations[int(schema::roleReach(role))];
        out << "\t" << ::Uml::effectiveRoleName(role) << "\t" << declaration << "\n";
    }

    // A class that is an association class also names each of its association's ends, with the
    // suffix "_end_".
    if (assoc) {
        std::set<AssociationRole> ends = assoc.roles();
        for (const AssociationRole& end : ends) out << "\t" << ::Uml::effectiveRoleName(end) << "_end_\tIDREF\t#IMPLIED\n";
    }

    // These derivation attributes close every class's list alike.
    out << "\t_archetype\tIDREF\t#IMPLIED\n"
        << "\t_derived\tIDREFS\t#IMPLIED\n"
        << "\t_instances\tIDREFS\t#IMPLIED\n"
        << "\t_desynched_atts\tCDATA\t#IMPLIED\n"
        << "\t_real_archetype\t(true|false)\t#IMPLIED\n"
        << "\t_subtype\t(true|false)\t#IMPLIED\n"
        << ">\n";
}

}  // namespace

void generateDtd(const ::Uml::Diagram& diagram, std::ostream& out) {
    generateDtd(diagram, out, generatorTimeStamp());
}

void generateDtd(const ::Uml::Diagram& diagram, std::ostream& out, const std::string& timeStamp) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<?ardo interface=\"" << std::string(diagram.name()) << "\" version=\"" << std::string(diagram.version())
        << "\"?>\n"
        << "<!-- generated on " << timeStamp << " -->\n\n";

    // Text element names are gathered across all classes so that each one is declared once, as
    // ANY, after the classes.
    std::set<std::string> textElements;
    std::set<Class> classes = diagram.classes();
    for (const Class& cls : classes) {
        // Abstract classes get no declarations.
        if (cls.isAbstract()) continue;
        writeElement(cls, out);
        writeAttributeList(cls, out);
        for (const Attribute& attr : ::Uml::textAttributesInherited(cls)) textElements.insert(attr.name());
    }
    for (const std::string& name : textElements) out << "<!ELEMENT " << name << " ANY>\n";
}

}  // namespace Ardo
