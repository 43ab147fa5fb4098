// The XML Schema of a diagram's model documents: one complex type per class
// with its child elements, its attribute values, its links and the
// archetype bookkeeping, and the classes a document may start with.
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

// Archetype bookkeeping attributes. With inheritance they are written only on types that extend no
// base, because extending types take them over.
const char* const archetypeLines =
    "\t\t<xsd:attribute name=\"_id\" type=\"xsd:ID\"/>\n"
    "\t\t<xsd:attribute name=\"_archetype\" type=\"xsd:IDREF\"/>\n"
    "\t\t<xsd:attribute name=\"_derived\" type=\"xsd:IDREFS\"/>\n"
    "\t\t<xsd:attribute name=\"_instances\" type=\"xsd:IDREFS\"/>\n"
    "\t\t<xsd:attribute name=\"_desynched_atts\" type=\"xsd:string\"/>\n"
    "\t\t<xsd:attribute name=\"_real_archetype\" type=\"xsd:boolean\"/>\n"
    "\t\t<xsd:attribute name=\"_subtype\" type=\"xsd:boolean\"/>\n";

// Maps an attribute's type to an XSD type. A multi-valued Boolean, Integer or Real becomes
// xsd:string because its values share one attribute text. String is always xsd:string, and any
// other type name gives an empty string.
std::string valueType(const Attribute& attr) {
    std::string type = attr.type();
    bool multi = schema::isMultiValued(attr);
    if (type == "String") return "xsd:string";
    if (type == "Boolean") return multi ? "xsd:string" : "xsd:boolean";
    if (type == "Integer") return multi ? "xsd:string" : "xsd:long";
    if (type == "Real") return multi ? "xsd:string" : "xsd:double";
    return "";
}

// Writes the attributes of a class's complex type in this order: child role choice, value
// attributes, link roles, association ends, archetype attributes. With inheritance only the
// class's own attributes and roles are listed, since the base type supplies the rest through
// extension. Without inheritance the inherited ones are flattened in.
void writeAttributeLines(const Class& cls, std::ostream& out, bool inheritance, bool hasBase) {
    std::set<AssociationRole> roles = inheritance ? ::Uml::peerRolesOf(cls) : ::Uml::peerRolesInherited(cls);
    Association assoc = schema::associationOfClassChecked(cls);

    // When a choice is needed, an enumerated "__child_as" attribute lists the role names under
    // which this class may be held.
    if (schema::needsChildRoleChoice(cls, inheritance)) {
        out << "\t\t<xsd:attribute name=\"__child_as\">\n"
            << "\t\t\t<xsd:simpleType>\n"
            << "\t\t\t\t<xsd:restriction base=\"xsd:string\">\n";
        for (const std::string& name : schema::childRoleChoices(cls))
            out << "\t\t\t\t\t<xsd:enumeration value=\"" << name << "\"/>\n";
        out << "\t\t\t\t</xsd:restriction>\n"
            << "\t\t\t</xsd:simpleType>\n"
            << "\t\t</xsd:attribute>\n";
    }

    std::set<Attribute> attributes =
        inheritance ? std::set<Attribute>(cls.attributes()) : ::Uml::attributesInherited(cls);
    for (const Attribute& attr : attributes) {
        // Non-persistent attributes are not stored. Text attributes become child elements in
        // writeComplexType. Neither gets an attribute here.
        if (attr.nonpersistent() || std::string(attr.type()) == "Text") continue;
        out << "\t\t<xsd:attribute name=\"" << std::string(attr.name()) << "\" type=\"" << valueType(attr) << "\"";
        // XSD forbids a default together with use="required", so required is set only when there
        // is no default. A min of 0 stays optional.
        if (std::vector<std::string>(attr.defvalue()).empty()) {
            if (int64_t(attr.min()) >= 1) out << " use=\"required\"";
        } else {
            out << " default=\"" << schema::defaultText(attr) << "\"";
        }
        out << "/>\n";
    }

    for (const AssociationRole& role : roles) {
        // The table is ordered single reference, then many, each required before optional. Index 0
        // gives a required IDREF and index 3 an optional IDREFS.
        static const char* const declarations[] = {
            " type=\"xsd:IDREF\" use=\"required\"/>", " type=\"xsd:IDREF\"/>",
            " type=\"xsd:IDREFS\" use=\"required\"/>", " type=\"xsd:IDREFS\"/>"};
        const char* declaration = declarations[int(schema::roleReach(role))];
        out << "\t\t<xsd:attribute name=\"" << ::Uml::effectiveRoleName(role) << "\"" << declaration << "\n";
    }

    // A class that stands for an association gets one IDREF per end, named after the role plus
    // "_end_". For example, role src gives src_end_.
    if (assoc) {
        std::set<AssociationRole> ends = assoc.roles();
        for (const AssociationRole& end : ends)
            out << "\t\t<xsd:attribute name=\"" << ::Uml::effectiveRoleName(end) << "_end_\" type=\"xsd:IDREF\"/>\n";
    }

    // hasBase is false whenever inheritance is off, so the archetype lines go into every type.
    // With inheritance they go only into types at the root of an extension chain.
    if (!inheritance || !hasBase) out << archetypeLines;
}

void writeComplexType(const Class& cls, std::ostream& out, bool inheritance) {
    std::string name = cls.name();
    bool text = ::Uml::hasTextAttribute(cls);
    std::vector<schema::ChildEntry> children = schema::childEntries(cls, inheritance, text);

    if (inheritance)
        out << "\t<xsd:complexType name=\"" << name << "Type\" abstract=\""
            << (cls.isAbstract() ? "true" : "false") << "\" >\n";
    else
        out << "\t<xsd:complexType name=\"" << name << "Type\">\n";

    Class base;
    if (inheritance) {
        std::set<Class> bases = cls.baseTypes();
        // xsd:extension takes exactly one base, so two or more base types are refused.
        if (bases.size() > 1)
            throw ardo_exception("Multiple inheritence is not supported by XSD generator. Use DTD instead!");
        if (!bases.empty()) {
            base = *bases.begin();
            out << "\t\t<xsd:complexContent>\n"
                << "\t\t\t<xsd:extension base=\"" << std::string(base.name()) << "Type\">\n";
        }
    }

    if (!children.empty() || text) {
        if (text) {
            // With Text attributes the sequence repeats without bound and each text element is
            // optional, so text and child elements may come in any number and order.
            out << "\t\t<xsd:sequence minOccurs=\"0\" maxOccurs=\"unbounded\">\n";
            for (const Attribute& attr : ::Uml::textAttributesInherited(cls)) {
                if (attr.nonpersistent()) continue;
                out << "\t\t\t<xsd:element name=\"" << std::string(attr.name())
                    << "\" type=\"xsd:string\" minOccurs=\"0\"/>\n";
            }
        } else {
            out << "\t\t<xsd:sequence>\n";
        }
        for (const schema::ChildEntry& child : children) {
            std::string childName = child.cls.name();
            out << "\t\t\t<xsd:element name=\"" << childName << "\" type=\"" << childName << "Type\"";
            // minOccurs and maxOccurs default to 1 in XSD and are left out then. A max of -1 means
            // unbounded, so min 0 and max -1 give minOccurs="0" maxOccurs="unbounded".
            if (child.min != 1) out << " minOccurs=\"" << schema::decimal(child.min) << "\"";
            if (child.max == -1)
                out << " maxOccurs=\"unbounded\"";
            else if (child.max != 1)
                out << " maxOccurs=\"" << schema::decimal(child.max) << "\"";
            out << "/>\n";
        }
        out << "\t\t</xsd:sequence>\n";
    }

    // Attributes follow the sequence, and sit inside the extension when there is a base, as XSD
    // requires.
    writeAttributeLines(cls, out, inheritance, bool(base));

    if (base) out << "\t\t\t</xsd:extension>\n\t\t</xsd:complexContent>\n";
    out << "\t</xsd:complexType>\n\n";
}

}  // namespace

void generateXsd(const ::Uml::Diagram& diagram, std::ostream& out, bool inheritance) {
    generateXsd(diagram, out, inheritance, generatorTimeStamp());
}

void generateXsd(const ::Uml::Diagram& diagram, std::ostream& out, bool inheritance, const std::string& timeStamp) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<?ardo interface=\"" << std::string(diagram.name()) << "\" version=\"" << std::string(diagram.version())
        << "\"?>\n"
        << "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
        << "<!-- generated on " << timeStamp << " -->\n\n";

    // A class may start a document when nothing else may hold it; only
    // classes whose type was written are offered, so every element the
    // schema declares has its type.
    std::vector<Class> documentElements;
    std::set<Class> classes = diagram.classes();
    for (const Class& cls : classes) {
        // Without inheritance, abstract classes get no type and so never become document elements.
        if (!inheritance && cls.isAbstract()) continue;
        writeComplexType(cls, out, inheritance);
        std::set<Class> parents = ::Uml::possibleParentClassesInherited(cls);
        // A class with no possible parent, or whose only possible parent is itself, may be a root
        // element.
        if (parents.empty() || (parents.size() == 1 && *parents.begin() == cls)) documentElements.push_back(cls);
    }
    for (const Class& cls : documentElements) {
        std::string name = cls.name();
        out << " <xsd:element name=\"" << name << "\" type=\"" << name << "Type\"/>\n";
    }
    out << "\n</xsd:schema>\n";
}

}  // namespace Ardo
