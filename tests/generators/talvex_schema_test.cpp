// The output format's schema that the program carries is what the generator
// writes for the Talvex diagram, type by type; only the order of attributes
// within a type differs, as the carried file keeps its own order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ardo/schema_generators.h"
#include "talvex.h"
#include "temp_folder.h"

namespace {

struct Schema {
    std::vector<std::string> outside;  // every line outside the complex types, in order
    std::vector<std::string> typeOrder;
    // Per type: its child element lines in order, and its attribute lines sorted.
    std::map<std::string, std::vector<std::string>> elements, attributes;
};

Schema parse(const std::string& text) {
    Schema s;
    std::istringstream in(text);
    std::string line, type;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("\t<xsd:complexType name=\"", 0) == 0) {
            type = line;
            s.typeOrder.push_back(type);
        } else if (line == "\t</xsd:complexType>") {
            std::sort(s.attributes[type].begin(), s.attributes[type].end());
            type.clear();
        } else if (type.empty()) {
            s.outside.push_back(line);
        } else if (line.rfind("\t\t<xsd:attribute ", 0) == 0) {
            s.attributes[type].push_back(line);
        } else {
            s.elements[type].push_back(line);
        }
    }
    return s;
}

TEST(TalvexSchema, IsTheGeneratorsOutputTypeByType) {
    Talvex::buildMetaDiagram();
    std::ostringstream generated;
    Ardo::generateXsd(Talvex::umldiagram, generated, false, "Tue Oct 25 15:03:16 2005");
    Schema ours = parse(generated.str());
    Schema shipped = parse(ArdoTest::readFile(TALVEX_XSD_PATH));
    ASSERT_EQ(shipped.typeOrder.size(), 42u);
    EXPECT_EQ(ours.outside, shipped.outside);
    EXPECT_EQ(ours.typeOrder, shipped.typeOrder);
    for (const std::string& type : shipped.typeOrder) {
        SCOPED_TRACE(type);
        EXPECT_EQ(ours.elements[type], shipped.elements[type]);
        EXPECT_EQ(ours.attributes[type], shipped.attributes[type]);
    }
}

}  // namespace
