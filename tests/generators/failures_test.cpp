// What stops the generators: each failure, its message, and the partial text
// left in the stream.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "ardo/schema_generators.h"
#include "message_of.h"
#include "mini_diagram.h"
#include "test_diagram.h"

namespace {

using testsupport::MiniDiagram;
using ArdoTest::messageOf;

// The three ways the tests drive the generators: flat XSD, XSD with inheritance, and DTD.
enum class Generator { flatXsd, inheritanceXsd, dtd };

// Runs one generator with the stamp "T" and returns the text messageOf gives for what it threw,
// "<no exception>" when nothing was thrown; whatever was written before a throw stays in out.
std::string run(Generator g, const ::Uml::Diagram& d, std::ostringstream& out) {
    return messageOf([&] {
        if (g == Generator::dtd)
            Ardo::generateDtd(d, out, "T");
        else
            Ardo::generateXsd(d, out, g == Generator::inheritanceXsd, "T");
    });
}

TEST(GeneratorFailures, MultipleInheritanceOnlyInInheritanceMode) {
    // The test diagram's Diamond derives from Left and Right.
    const ::Uml::Diagram& d = testsupport::testDiagram().diagram;
    std::ostringstream out;
    EXPECT_EQ(run(Generator::inheritanceXsd, d, out),
              "Multiple inheritence is not supported by XSD generator. Use DTD instead!");
    // Inheritance mode has already written Diamond's opening tag when it throws, so the partial
    // text ends with exactly that line.
    std::string text = out.str();
    std::string opening = "\t<xsd:complexType name=\"DiamondType\" abstract=\"false\" >\n";
    ASSERT_GE(text.size(), opening.size());
    EXPECT_EQ(text.substr(text.size() - opening.size()), opening);
    std::ostringstream flat, doc;
    // Flat mode and the DTD accept the same diagram.
    EXPECT_EQ(run(Generator::flatXsd, d, flat), "<no exception>");
    EXPECT_EQ(run(Generator::dtd, d, doc), "<no exception>");
}

TEST(GeneratorFailures, TwoInheritedAssociationClasses) {
    // Each MiniDiagram creates a fresh diagram, so the classes declared here stay out of the other
    // tests.
    MiniDiagram m("D", "1");
    ::Uml::Class a = m.cls("A");
    ::Uml::Class b = m.cls("B");
    ::Uml::Class linkAB = m.cls("LinkAB");
    ::Uml::Class linkBA = m.cls("LinkBA");
    ::Uml::Class both = m.cls("Both");
    m.associate({"a", a}, {"b", b}, &linkAB);
    m.associate({"b2", b}, {"a2", a}, &linkBA);
    // Both inherits from two association classes, each bound to its own association.
    m.inherit(linkAB, both);
    m.inherit(linkBA, both);
    for (Generator g : {Generator::flatXsd, Generator::dtd}) {
        std::ostringstream out;
        EXPECT_EQ(run(g, m.diagram, out), "Class Bothhas multiple associations");
    }
    // Inheritance mode writes the class's own type first, then fails too
    // (the check covers the ancestors in every mode).
    std::ostringstream out;
    EXPECT_EQ(run(Generator::inheritanceXsd, m.diagram, out),
              "Multiple inheritence is not supported by XSD generator. Use DTD instead!");
}

// Each row sets role bs's cardinality and the message all three generators must give; max -1 means
// unbounded, so 3 to -1 passes.
TEST(GeneratorFailures, RoleCardinalities) {
    struct Row {
        int32_t min, max;
        const char* message;
    } rows[] = {
        {-1, 1, "0 <= min"},
        {2, 1, "max == -1 || min <= max"},
        {3, -1, "<no exception>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        MiniDiagram m("D", "1");
        ::Uml::Class a = m.cls("A");
        ::Uml::Class b = m.cls("B");
        m.associate({"bs", b, row.min, row.max}, {"as", a});
        // The cardinality check runs in every mode and gives the same message in each.
        for (Generator g : {Generator::flatXsd, Generator::inheritanceXsd, Generator::dtd}) {
            std::ostringstream out;
            EXPECT_EQ(run(g, m.diagram, out), row.message);
        }
    }
}

}  // namespace
