// Whole outputs of both schema modes and the DTD for a diagram with
// inheritance, an abstract class no one holds, defaults that need escaping, a
// type the generators do not know, a value never stored (left out of every
// output, though required), and links of every cardinality.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ardo/schema_generators.h"
#include "expected_lines.h"
#include "mini_diagram.h"

namespace {

using testsupport::dtdArchetypeLines;
using testsupport::MiniDiagram;
using testsupport::xsdArchetypeLines;

// Built once: the static flag keeps the declarations from running again when the next test calls
// this, which would add every class a second time.
const ::Uml::Diagram& shapes() {
    static MiniDiagram m("Shapes", "2.0");
    static bool built = false;
    if (!built) {
        built = true;
        ::Uml::Class shape = m.cls("Shape", true);
        ::Uml::Class circle = m.cls("Circle");
        ::Uml::Class group = m.cls("Group");
        ::Uml::Class style = m.cls("Style");
        // Orphan is abstract and nothing holds it: inheritance mode still writes a type and a
        // document element for it, flat mode and the DTD nothing.
        m.cls("Orphan", true);
        // Circle and Group derive from Shape; in flat mode and the DTD each copies Shape's name
        // and style, and both replace Shape wherever Shape is a child.
        m.inherit(shape, circle);
        m.inherit(shape, group);
        m.attr(shape, "name", "String", 1, 1);
        // scratch is required but nonpersistent, so no output names it.
        m.attr(shape, "scratch", "String", 1, 1, {}, true);
        // A Real maps to xsd:double and stays CDATA in the DTD; a Boolean maps to xsd:boolean and
        // to the enumeration (true|false); either default is written as given.
        m.attr(circle, "radius", "Real", 0, 1, {"1.5"});
        m.attr(circle, "filled", "Boolean", 0, 1, {"true"});
        // A multi-valued attribute is a plain string whose default lists each value followed by
        // ';': {"1", "2"} gives "1;2;".
        m.attr(circle, "marks", "Integer", 0, -1, {"1", "2"});
        // The XML special characters of this default are written as entity references: a<b&"c"
        // becomes a&lt;b&amp;&quot;c&quot;.
        m.attr(style, "colour", "String", 0, 1, {"a<b&\"c\""});
        // A ';' inside one value is escaped with a backslash, so "a;b" comes out as a\;b before
        // the separator.
        m.attr(style, "fonts", "String", 0, -1, {"a;b", "c\\\"d"});
        // The generators do not know Date: the schema writes an empty type, the DTD CDATA.
        m.attr(style, "odd", "Date", 0, 1);
        // Group holds Shapes: in inheritance mode its sequence names ShapeType, in flat mode and
        // the DTD one element per concrete descendant, Circle then Group.
        m.compose(group, shape, "members", 0, -1);
        // style, at most one, is reached from Shape and gives it an optional IDREF; styled,
        // unbounded, gives Style an optional IDREFS.
        m.associate({"style", style, 0, 1}, {"styled", shape, 0, -1});
        // Minimum 1 makes both link attributes required: owner an IDREF on Style, owned an IDREFS
        // on Group.
        m.associate({"owner", group, 1, 1}, {"owned", style, 1, -1});
    }
    return m.diagram;
}

// Inheritance mode: every class, abstract ones too, extending its base;
// only a class without base carries the archetype attributes. Orphan, held
// by nothing, may start a document.
TEST(SchemaOutputs, InheritanceMode) {
    // The stamp "T" replaces the time in the generated-on line.
    std::ostringstream out;
    Ardo::generateXsd(shapes(), out, true, "T");
    // Each type opens with its abstract flag, written as "true" or "false" only in this mode.
    EXPECT_EQ(out.str(), std::string() +
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<?ardo interface=\"Shapes\" version=\"2.0\"?>\n"
        "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
        "<!-- generated on T -->\n"
        "\n"
        "\t<xsd:complexType name=\"ShapeType\" abstract=\"true\" >\n"
        "\t\t<xsd:attribute name=\"name\" type=\"xsd:string\" use=\"required\"/>\n"
        "\t\t<xsd:attribute name=\"style\" type=\"xsd:IDREF\"/>\n"
        + std::string(xsdArchetypeLines) +
        "\t</xsd:complexType>\n"
        "\n"
        "\t<xsd:complexType name=\"CircleType\" abstract=\"false\" >\n"
        "\t\t<xsd:complexContent>\n"
        "\t\t\t<xsd:extension base=\"ShapeType\">\n"
        "\t\t<xsd:attribute name=\"radius\" type=\"xsd:double\" default=\"1.5\"/>\n"
        "\t\t<xsd:attribute name=\"filled\" type=\"xsd:boolean\" default=\"true\"/>\n"
        "\t\t<xsd:attribute name=\"marks\" type=\"xsd:string\" default=\"1;2;\"/>\n"
        "\t\t\t</xsd:extension>\n"
        "\t\t</xsd:complexContent>\n"
        "\t</xsd:complexType>\n"
        "\n"
        "\t<xsd:complexType name=\"GroupType\" abstract=\"false\" >\n"
        "\t\t<xsd:complexContent>\n"
        "\t\t\t<xsd:extension base=\"ShapeType\">\n"
        "\t\t<xsd:sequence>\n"
        "\t\t\t<xsd:element name=\"Shape\" type=\"ShapeType\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
        "\t\t</xsd:sequence>\n"
        "\t\t<xsd:attribute name=\"owned\" type=\"xsd:IDREFS\" use=\"required\"/>\n"
        "\t\t\t</xsd:extension>\n"
        "\t\t</xsd:complexContent>\n"
        "\t</xsd:complexType>\n"
        "\n"
        "\t<xsd:complexType name=\"StyleType\" abstract=\"false\" >\n"
        "\t\t<xsd:attribute name=\"colour\" type=\"xsd:string\" default=\"a&lt;b&amp;&quot;c&quot;\"/>\n"
        "\t\t<xsd:attribute name=\"fonts\" type=\"xsd:string\" default=\"a\\;b;c\\\\d;\"/>\n"
        "\t\t<xsd:attribute name=\"odd\" type=\"\"/>\n"
        "\t\t<xsd:attribute name=\"styled\" type=\"xsd:IDREFS\"/>\n"
        "\t\t<xsd:attribute name=\"owner\" type=\"xsd:IDREF\" use=\"required\"/>\n"
        + std::string(xsdArchetypeLines) +
        "\t</xsd:complexType>\n"
        "\n"
        "\t<xsd:complexType name=\"OrphanType\" abstract=\"true\" >\n"
        + std::string(xsdArchetypeLines) +
        "\t</xsd:complexType>\n"
        "\n"
        " <xsd:element name=\"Group\" type=\"GroupType\"/>\n"
        " <xsd:element name=\"Style\" type=\"StyleType\"/>\n"
        " <xsd:element name=\"Orphan\" type=\"OrphanType\"/>\n"
        "\n"
        "</xsd:schema>\n");
}

// Flat mode: abstract classes leave no type and no document element; their
// concrete descendants take their place as children.
TEST(SchemaOutputs, FlatMode) {
    // Flat mode: types carry no abstract flag; Circle and Group list Shape's name first, then
    // their own attributes, then link attributes, inherited style before own owned.
    std::ostringstream out;
    Ardo::generateXsd(shapes(), out, false, "T");
    // Group and Style are the document elements, as in inheritance mode less Orphan.
    EXPECT_EQ(out.str(), std::string() +
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<?ardo interface=\"Shapes\" version=\"2.0\"?>\n"
        "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
        "<!-- generated on T -->\n"
        "\n"
        "\t<xsd:complexType name=\"CircleType\">\n"
        "\t\t<xsd:attribute name=\"name\" type=\"xsd:string\" use=\"required\"/>\n"
        "\t\t<xsd:attribute name=\"radius\" type=\"xsd:double\" default=\"1.5\"/>\n"
        "\t\t<xsd:attribute name=\"filled\" type=\"xsd:boolean\" default=\"true\"/>\n"
        "\t\t<xsd:attribute name=\"marks\" type=\"xsd:string\" default=\"1;2;\"/>\n"
        "\t\t<xsd:attribute name=\"style\" type=\"xsd:IDREF\"/>\n"
        + std::string(xsdArchetypeLines) +
        "\t</xsd:complexType>\n"
        "\n"
        "\t<xsd:complexType name=\"GroupType\">\n"
        "\t\t<xsd:sequence>\n"
        "\t\t\t<xsd:element name=\"Circle\" type=\"CircleType\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
        "\t\t\t<xsd:element name=\"Group\" type=\"GroupType\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
        "\t\t</xsd:sequence>\n"
        "\t\t<xsd:attribute name=\"name\" type=\"xsd:string\" use=\"required\"/>\n"
        "\t\t<xsd:attribute name=\"style\" type=\"xsd:IDREF\"/>\n"
        "\t\t<xsd:attribute name=\"owned\" type=\"xsd:IDREFS\" use=\"required\"/>\n"
        + std::string(xsdArchetypeLines) +
        "\t</xsd:complexType>\n"
        "\n"
        "\t<xsd:complexType name=\"StyleType\">\n"
        "\t\t<xsd:attribute name=\"colour\" type=\"xsd:string\" default=\"a&lt;b&amp;&quot;c&quot;\"/>\n"
        "\t\t<xsd:attribute name=\"fonts\" type=\"xsd:string\" default=\"a\\;b;c\\\\d;\"/>\n"
        "\t\t<xsd:attribute name=\"odd\" type=\"\"/>\n"
        "\t\t<xsd:attribute name=\"styled\" type=\"xsd:IDREFS\"/>\n"
        "\t\t<xsd:attribute name=\"owner\" type=\"xsd:IDREF\" use=\"required\"/>\n"
        + std::string(xsdArchetypeLines) +
        "\t</xsd:complexType>\n"
        "\n"
        " <xsd:element name=\"Group\" type=\"GroupType\"/>\n"
        " <xsd:element name=\"Style\" type=\"StyleType\"/>\n"
        "\n"
        "</xsd:schema>\n");
}

// The DTD matches flat mode: the same classes and attribute order, with _id moved to the front of
// each list.
TEST(SchemaOutputs, Dtd) {
    std::ostringstream out;
    // A default takes the place of #IMPLIED, quoted; a required attribute without one is
    // #REQUIRED.
    Ardo::generateDtd(shapes(), out, "T");
    // Group's content model "Circle*, Group*" is the DTD form of flat mode's sequence, each
    // element allowed zero or more times.
    EXPECT_EQ(out.str(), std::string() +
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<?ardo interface=\"Shapes\" version=\"2.0\"?>\n"
        "<!-- generated on T -->\n"
        "\n"
        "<!ELEMENT Circle EMPTY>\n"
        "<!ATTLIST Circle\n"
        "\t_id\tID\t#IMPLIED\n"
        "\tname\tCDATA\t#REQUIRED\n"
        "\tradius\tCDATA\t\"1.5\"\n"
        "\tfilled\t(true|false)\t\"true\"\n"
        "\tmarks\tCDATA\t\"1;2;\"\n"
        "\tstyle\tIDREF\t#IMPLIED\n"
        + std::string(dtdArchetypeLines) +
        ">\n"
        "<!ELEMENT Group (Circle*, Group*)>\n"
        "<!ATTLIST Group\n"
        "\t_id\tID\t#IMPLIED\n"
        "\tname\tCDATA\t#REQUIRED\n"
        "\tstyle\tIDREF\t#IMPLIED\n"
        "\towned\tIDREFS\t#REQUIRED\n"
        + std::string(dtdArchetypeLines) +
        ">\n"
        "<!ELEMENT Style EMPTY>\n"
        "<!ATTLIST Style\n"
        "\t_id\tID\t#IMPLIED\n"
        "\tcolour\tCDATA\t\"a&lt;b&amp;&quot;c&quot;\"\n"
        "\tfonts\tCDATA\t\"a\\;b;c\\\\d;\"\n"
        "\todd\tCDATA\t#IMPLIED\n"
        "\tstyled\tIDREFS\t#IMPLIED\n"
        "\towner\tIDREF\t#REQUIRED\n"
        + std::string(dtdArchetypeLines) +
        ">\n");
}

}  // namespace
