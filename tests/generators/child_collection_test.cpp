// How often a child may occur: the child collection merged over roles and
// descendants, as the schema's occurrence bounds and the DTD's content terms.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ardo/schema_generators.h"
#include "message_of.h"
#include "mini_diagram.h"

namespace {

using testsupport::MiniDiagram;

std::string lineStartingWith(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
    return "<none>";
}

// Writes the generated schema into a string. Every test passes the same fixed arguments, so
// schemas differ only by their diagram.
std::string xsdOf(const ::Uml::Diagram& d) {
    std::ostringstream out;
    Ardo::generateXsd(d, out, false, "T");
    return out.str();
}

std::string dtdOf(const ::Uml::Diagram& d) {
    std::ostringstream out;
    Ardo::generateDtd(d, out, "T");
    return out.str();
}

// One row per pair of bounds. A max of -1 means no upper bound, shown as "unbounded" in the schema
// and as "*" in the DTD.
struct Cardinality {
    int32_t min, max;
    const char* term;  // DTD content term of a child X
    const char* occurs;  // XSD occurrence attributes
};

// The DTD cannot state counts, so a bounded range becomes alternatives of repeated X: 0..3 gives
// X?, X,X or X,X,X. The schema leaves out a min of 1 and a max of 1, since those are its defaults.
TEST(ChildCollection, OneRoleOfEachCardinality) {
    const Cardinality rows[] = {
        {1, 1, "X", ""},
        {2, 2, "X,X", " minOccurs=\"2\" maxOccurs=\"2\""},
        {0, -1, "X*", " minOccurs=\"0\" maxOccurs=\"unbounded\""},
        {0, 1, "(X?)", " minOccurs=\"0\""},
        {0, 3, "(X?|(X,X)|(X,X,X))", " minOccurs=\"0\" maxOccurs=\"3\""},
        {2, -1, "X,X,X*", " minOccurs=\"2\" maxOccurs=\"unbounded\""},
        {1, -1, "X+", " maxOccurs=\"unbounded\""},
        {1, 2, "(X|(X,X))", " maxOccurs=\"2\""},
        {2, 3, "((X,X)|(X,X,X))", " minOccurs=\"2\" maxOccurs=\"3\""},
    };
    for (const Cardinality& row : rows) {
        SCOPED_TRACE(std::to_string(row.min) + ".." + std::to_string(row.max));
        MiniDiagram m("D", "1");
        ::Uml::Class p = m.cls("P");
        ::Uml::Class x = m.cls("X");
        // P holds X through a single role named "xs" with the row's bounds.
        m.compose(p, x, "xs", row.min, row.max);
        EXPECT_EQ(lineStartingWith(dtdOf(m.diagram), "<!ELEMENT P"), std::string("<!ELEMENT P (") + row.term + ")>");
        EXPECT_EQ(lineStartingWith(xsdOf(m.diagram), "\t\t\t<xsd:element name=\"X\""),
                  std::string("\t\t\t<xsd:element name=\"X\" type=\"XType\"") + row.occurs + "/>");
    }
}

// With bounds 3..2 no content term exists, and DTD generation throws.
TEST(ChildCollection, MinAboveMaxIsRefusedByTheDtd) {
    MiniDiagram m("D", "1");
    ::Uml::Class p = m.cls("P");
    ::Uml::Class x = m.cls("X");
    m.compose(p, x, "xs", 3, 2);
    std::ostringstream out;
    EXPECT_EQ(ArdoTest::messageOf([&] { Ardo::generateDtd(m.diagram, out, "T"); }),
              "Invalid cardinality occured: min > max");
    // "<!ELEMENT P (" is 13 characters. The generator had already written the start of P's
    // declaration when it threw, and the stream keeps that text.
    EXPECT_EQ(out.str().substr(out.str().size() - 13), "<!ELEMENT P (");  // the partial text stays
}

// Bounds of two roles to one class are merged: the smaller min and the summed max, unbounded if
// either role is. For example, 2..2 and 1..3 give 1..5, shown as maxOccurs 5 and five alternatives
// in the DTD.
TEST(ChildCollection, RolesToOneClassAreMerged) {
    struct Row {
        int32_t min1, max1, min2, max2;
        const char* occurs;
        const char* term;
    } rows[] = {
        {1, 1, 1, 1, " maxOccurs=\"2\"", "(X|(X,X))"},
        {0, -1, 1, 1, " minOccurs=\"0\" maxOccurs=\"unbounded\"", "X*"},
        {2, 2, 1, 3, " maxOccurs=\"5\"", "(X|(X,X)|(X,X,X)|(X,X,X,X)|(X,X,X,X,X))"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.occurs);
        MiniDiagram m("D", "1");
        ::Uml::Class p = m.cls("P");
        ::Uml::Class x = m.cls("X");
        m.compose(p, x, "first", row.min1, row.max1);
        m.compose(p, x, "second", row.min2, row.max2);
        // The schema is kept so the same text can also be searched for the role enumeration below.
        std::string schema = xsdOf(m.diagram);
        EXPECT_EQ(lineStartingWith(schema, "\t\t\t<xsd:element name=\"X\""),
                  std::string("\t\t\t<xsd:element name=\"X\" type=\"XType\"") + row.occurs + "/>");
        EXPECT_EQ(lineStartingWith(dtdOf(m.diagram), "<!ELEMENT P"), std::string("<!ELEMENT P (") + row.term + ")>");
        // X sits under P through two compositions: a child names its role.
        EXPECT_NE(schema.find("\t\t\t\t\t<xsd:enumeration value=\"first\"/>\n"
                              "\t\t\t\t\t<xsd:enumeration value=\"second\"/>\n"),
                  std::string::npos);
    }
}

TEST(ChildCollection, DescendantsTakeTheirAbstractBasesPlace) {
    // A role whose target has several concrete classes may be filled by any
    // of them: each becomes optional. Entries are sorted by name.
    MiniDiagram m("D", "1");
    ::Uml::Class p = m.cls("P");
    ::Uml::Class shape = m.cls("Shape", true);
    ::Uml::Class square = m.cls("Square");
    ::Uml::Class circle = m.cls("Circle");
    ::Uml::Class only = m.cls("Only", true);
    ::Uml::Class single = m.cls("Single");
    // Shape and Only are abstract; Square and Circle derive from Shape, and Single derives from
    // Only.
    m.inherit(shape, square);
    m.inherit(shape, circle);
    m.inherit(only, single);
    m.compose(p, shape, "shapes", 1, 1);
    m.compose(p, only, "onlies", 1, 1);
    std::string schema = xsdOf(m.diagram);
    EXPECT_NE(schema.find("\t\t<xsd:sequence>\n"
                          "\t\t\t<xsd:element name=\"Circle\" type=\"CircleType\" minOccurs=\"0\"/>\n"
                          "\t\t\t<xsd:element name=\"Single\" type=\"SingleType\" minOccurs=\"0\"/>\n"
                          "\t\t\t<xsd:element name=\"Square\" type=\"SquareType\" minOccurs=\"0\"/>\n"
                          "\t\t</xsd:sequence>\n"),
              std::string::npos)
        << schema;
    // The abstract base gets no type of its own in the schema.
    EXPECT_EQ(schema.find("ShapeType"), std::string::npos);
    // Each concrete descendant becomes its own optional DTD term, in name order, as it does in the
    // schema.
    EXPECT_EQ(lineStartingWith(dtdOf(m.diagram), "<!ELEMENT P"), "<!ELEMENT P ((Circle?), (Single?), (Square?))>");
    EXPECT_EQ(dtdOf(m.diagram).find("<!ELEMENT Shape"), std::string::npos);
}

// A Text attribute turns a class's content into a repeated sequence of optional single entries.
// X's 2..unbounded bound therefore becomes minOccurs 0 with no max.
TEST(ChildCollection, TextAttributesMakeEveryChildOptionalAndSingle) {
    MiniDiagram m("D", "1");
    ::Uml::Class p = m.cls("P");
    ::Uml::Class x = m.cls("X");
    ::Uml::Class t = m.cls("T");
    m.attr(p, "body", "Text");
    // The schema's sequence holds only body and X, while the DTD also lists hidden. The attribute
    // given true as its last argument therefore appears only in the DTD.
    m.attr(p, "hidden", "Text", 0, 1, {}, true);
    m.attr(t, "body", "Text");
    // This bound is overridden by P's text attributes, as checked below.
    m.compose(p, x, "xs", 2, -1);
    std::string schema = xsdOf(m.diagram);
    EXPECT_NE(schema.find("\t<xsd:complexType name=\"PType\">\n"
                          "\t\t<xsd:sequence minOccurs=\"0\" maxOccurs=\"unbounded\">\n"
                          "\t\t\t<xsd:element name=\"body\" type=\"xsd:string\" minOccurs=\"0\"/>\n"
                          "\t\t\t<xsd:element name=\"X\" type=\"XType\" minOccurs=\"0\"/>\n"
                          "\t\t</xsd:sequence>\n"
                          "\t\t<xsd:attribute name=\"_id\""),
              std::string::npos)
        << schema;
    EXPECT_NE(schema.find("\t<xsd:complexType name=\"TType\">\n"
                          "\t\t<xsd:sequence minOccurs=\"0\" maxOccurs=\"unbounded\">\n"
                          "\t\t\t<xsd:element name=\"body\" type=\"xsd:string\" minOccurs=\"0\"/>\n"
                          "\t\t</xsd:sequence>\n"),
              std::string::npos)
        << schema;
    // A class with neither children nor text gets attribute lines only.
    EXPECT_NE(schema.find("\t<xsd:complexType name=\"XType\">\n\t\t<xsd:attribute name=\"_id\""),
              std::string::npos);

    std::string doc = dtdOf(m.diagram);
    // Children come first in P's DTD group, then the text attributes in name order. The whole
    // group repeats.
    EXPECT_EQ(lineStartingWith(doc, "<!ELEMENT P"), "<!ELEMENT P ((X?),(body)?,(hidden)?)*>");
    EXPECT_EQ(lineStartingWith(doc, "<!ELEMENT T"), "<!ELEMENT T ((body)?)*>");
    // X has neither children nor text, so its element is declared EMPTY.
    EXPECT_EQ(lineStartingWith(doc, "<!ELEMENT X"), "<!ELEMENT X EMPTY>");
    // Each text element is declared once, at the end, in name order.
    EXPECT_EQ(doc.substr(doc.find(">\n<!ELEMENT body") + 2), "<!ELEMENT body ANY>\n<!ELEMENT hidden ANY>\n");
}

}  // namespace
