// The XML Schema and DTD generators: whole outputs for small diagrams, the
// child collection and content models as tables, and every failure.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ardo/exception.h"
#include "ardo/project_meta.h"
#include "ardo/schema_generators.h"
#include "message_of.h"
#include "expected_lines.h"
#include "mini_diagram.h"
#include "test_diagram.h"

namespace {

using testsupport::dtdArchetypeLines;
using testsupport::MiniDiagram;
using testsupport::xsdArchetypeLines;

// Fixed stamp for the generated-on comment line, so whole outputs can be compared exactly; it has
// the same 24 characters as a current stamp.
const char* const stamp = "Tue Oct 25 15:03:16 2005";

// Flat XSD unless inheritance is set; the fixed stamp replaces the current time.
std::string xsd(const ::Uml::Diagram& d, bool inheritance = false) {
    std::ostringstream out;
    Ardo::generateXsd(d, out, inheritance, stamp);
    return out.str();
}

std::string dtd(const ::Uml::Diagram& d) {
    std::ostringstream out;
    Ardo::generateDtd(d, out, stamp);
    return out.str();
}

// The lines of `text` that start with `prefix`, each ending in '\n'.
std::string linesStartingWith(const std::string& text, const std::string& prefix) {
    // An empty prefix matches every line, and a last line without '\n' still gets one.
    std::istringstream in(text);
    std::string line, found;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) found += line + "\n";
    return found;
}

// The project's own meta-model, shaped as the project builds it.
::Uml::Diagram projectDiagram() {
    // The static diagram and flag make the declarations run only on the first call; a second pass
    // would add the classes again to the same diagram, and several tests here call this.
    static MiniDiagram m("ArdoProject", "1.00");
    static bool built = false;
    if (!built) {
        built = true;
        ::Uml::Class project = m.cls("Project");
        ::Uml::Class network = m.cls("Datanetwork");
        // A 1..1 attribute becomes use="required" in the schema and #REQUIRED in the DTD; the 0..1
        // metalocator stays optional.
        m.attr(project, "name", "String", 1, 1);
        m.attr(network, "metaDgr", "String", 1, 1);
        m.attr(network, "systemname", "String", 1, 1);
        m.attr(network, "metalocator", "String", 0, 1);
        // Three compositions hold Datanetwork under different roles: Project gets a single
        // unbounded Datanetwork child, and Datanetwork's __child_as lists the three role names in
        // the order declared here.
        m.compose(project, network, "instances", 0, -1);
        m.compose(project, network, "crosslinks", 0, 1);
        m.compose(project, network, "cross_associations", 0, 1);
    }
    return m.diagram;
}

TEST(XsdGenerator, ProjectMetaModelFlat) {
    std::string expected = std::string() +
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<?ardo interface=\"ArdoProject\" version=\"1.00\"?>\n"
        "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
        "<!-- generated on Tue Oct 25 15:03:16 2005 -->\n"
        "\n"
        "\t<xsd:complexType name=\"ProjectType\">\n"
        "\t\t<xsd:sequence>\n"
        "\t\t\t<xsd:element name=\"Datanetwork\" type=\"DatanetworkType\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
        "\t\t</xsd:sequence>\n"
        "\t\t<xsd:attribute name=\"name\" type=\"xsd:string\" use=\"required\"/>\n" +
        xsdArchetypeLines +
        "\t</xsd:complexType>\n"
        "\n"
        "\t<xsd:complexType name=\"DatanetworkType\">\n"
        "\t\t<xsd:attribute name=\"__child_as\">\n"
        "\t\t\t<xsd:simpleType>\n"
        "\t\t\t\t<xsd:restriction base=\"xsd:string\">\n"
        "\t\t\t\t\t<xsd:enumeration value=\"instances\"/>\n"
        "\t\t\t\t\t<xsd:enumeration value=\"crosslinks\"/>\n"
        "\t\t\t\t\t<xsd:enumeration value=\"cross_associations\"/>\n"
        "\t\t\t\t</xsd:restriction>\n"
        "\t\t\t</xsd:simpleType>\n"
        "\t\t</xsd:attribute>\n"
        "\t\t<xsd:attribute name=\"metaDgr\" type=\"xsd:string\" use=\"required\"/>\n"
        "\t\t<xsd:attribute name=\"systemname\" type=\"xsd:string\" use=\"required\"/>\n"
        "\t\t<xsd:attribute name=\"metalocator\" type=\"xsd:string\"/>\n" +
        xsdArchetypeLines +
        "\t</xsd:complexType>\n"
        "\n"
        " <xsd:element name=\"Project\" type=\"ProjectType\"/>\n"
        "\n"
        "</xsd:schema>\n";
    EXPECT_EQ(xsd(projectDiagram()), expected);
    // The same for the project meta-model the framework registers.
    ArdoProject::buildMetaDiagram();
    // buildMetaDiagram fills ArdoProject::umldiagram, which must yield the same text as the
    // hand-built model.
    EXPECT_EQ(xsd(ArdoProject::umldiagram), expected);
}

TEST(DtdGenerator, ProjectMetaModel) {
    // In the DTD Project's content model is Datanetwork* and Datanetwork, holding nothing, is
    // EMPTY; __child_as becomes an enumerated attribute type.
    std::string expected = std::string() +
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<?ardo interface=\"ArdoProject\" version=\"1.00\"?>\n"
        "<!-- generated on Tue Oct 25 15:03:16 2005 -->\n"
        "\n"
        "<!ELEMENT Project (Datanetwork*)>\n"
        "<!ATTLIST Project\n"
        "\t_id\tID\t#IMPLIED\n"
        "\tname\tCDATA\t#REQUIRED\n" +
        dtdArchetypeLines +
        ">\n"
        "<!ELEMENT Datanetwork EMPTY>\n"
        "<!ATTLIST Datanetwork\n"
        "\t_id\tID\t#IMPLIED\n"
        "\t__child_as\t(instances|crosslinks|cross_associations)\t #IMPLIED\n"
        "\tmetaDgr\tCDATA\t#REQUIRED\n"
        "\tsystemname\tCDATA\t#REQUIRED\n"
        "\tmetalocator\tCDATA\t#IMPLIED\n" +
        dtdArchetypeLines +
        ">\n";
    EXPECT_EQ(dtd(projectDiagram()), expected);
    ArdoProject::buildMetaDiagram();
    EXPECT_EQ(dtd(ArdoProject::umldiagram), expected);
}

TEST(SchemaGenerators, TimeStampAndFileText) {
    // generatorTimeStamp gives a 24-character stamp, as long as stamp above.
    EXPECT_EQ(Ardo::generatorTimeStamp().size(), 24u);
    std::ostringstream out;
    // With no stamp argument the generated-on line carries a stamp of that length: the frame with
    // its '\n' is 23 characters, so the line is 47.
    Ardo::generateDtd(projectDiagram(), out);
    std::string now = linesStartingWith(out.str(), "<!-- generated on ");
    EXPECT_EQ(now.size(), std::string("<!-- generated on  -->\n").size() + 24) << now;
    // schemaFileText turns each '\n' into "\r\n", empty lines included, and leaves text without
    // '\n' as it is.
    EXPECT_EQ(Ardo::schemaFileText("a\n\nb\n"), "a\r\n\r\nb\r\n");
    EXPECT_EQ(Ardo::schemaFileText("no end"), "no end");
}

}  // namespace
