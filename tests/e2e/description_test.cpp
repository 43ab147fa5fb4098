// describeModel, by which the end-to-end tests compare models.
#include "e2e_support.h"

namespace e2e {
namespace {

// The description of a project file that holds the text.
std::vector<std::string> describeProject(const TempDir& dir, const std::string& text) {
    const std::string file = dir.file("described.qarn");
    translator_test::writeFile(file, text);
    return describeFile(file);
}

// A component type T with an action a and a subtype of a beside it, alike
// but for the archetype, and a subtype S of T, whose copies of the two are
// alike but for what they copy, and whose mode holds the member given. Siblings
// are written in the order given, which is the order of their ids.
std::string typesWithAlikeActions(bool swapped, const char* member) {
    const std::string copy1 = "        <atom kind=\"Action\" key=\"c1\" archetype=\"a1\" inherited=\"true\"/>\n";
    const std::string copy2 = "        <atom kind=\"Action\" key=\"c2\" archetype=\"a2\" inherited=\"true\"/>\n";
    return std::string("<qarn paradigm=\"Cormel\" version=\"1.00\">\n  <folder kind=\"RootFolder\" name=\"Types\">\n") +
           "    <folder kind=\"ComponentTypes\" name=\"ComponentTypes\">\n" +
           "      <model kind=\"ComponentType\" key=\"t\" name=\"T\">\n" +
           "        <atom kind=\"Action\" key=\"a1\" name=\"a\"/>\n" +
           "        <atom kind=\"Action\" key=\"a2\" archetype=\"a1\"/>\n" +
           "        <set kind=\"Mode\" key=\"m\" name=\"m\"/>\n      </model>\n" +
           "      <model kind=\"ComponentType\" name=\"S\" archetype=\"t\">\n" +
           (swapped ? copy2 + copy1 : copy1 + copy2) +
           "        <set kind=\"Mode\" archetype=\"m\" inherited=\"true\" members=\"" + member + "\"/>\n" +
           "      </model>\n    </folder>\n  </folder>\n</qarn>\n";
}

// The description tells alike siblings apart by what they hold and what
// they link to, not by their ids: the same model made in another order is
// described alike, and a link to the other sibling is told apart.
TEST_F(EndToEndTest, DescriptionsTellAlikeSiblingsApart) {
    auto described = [&](bool swapped, const char* member) {
        return describeProject(dir, typesWithAlikeActions(swapped, member));
    };
    EXPECT_EQ(described(false, ""), described(true, ""));
    EXPECT_NE(described(false, "c1"), described(false, "c2"));
}

// A processor with two ports named alike, a subtype and an instance of a
// third, and a process with two references named alike, the first to the
// subtype, the second to `second`: each pair is told apart only through the
// other. Siblings are written in the order given.
std::string portsAndReferences(bool portsSwapped, bool referencesSwapped, const char* second) {
    const std::string port1 = "          <atom kind=\"CommPort\" key=\"b1\" name=\"bus\" archetype=\"proto\"/>\n";
    const std::string port2 =
        "          <atom kind=\"CommPort\" key=\"b2\" name=\"bus\" archetype=\"proto\" instance=\"true\"/>\n";
    const std::string ref1 = "            <reference kind=\"CommPortRef\" name=\"ref\" referred=\"b1\"/>\n";
    const std::string ref2 =
        std::string("            <reference kind=\"CommPortRef\" name=\"ref\" referred=\"") + second + "\"/>\n";
    return std::string("<qarn paradigm=\"Cormel\" version=\"1.00\">\n  <folder kind=\"RootFolder\" name=\"Plant\">\n") +
           "    <folder kind=\"Configurations\" name=\"Configurations\">\n" +
           "      <model kind=\"Configuration\" name=\"Plant\">\n        <model kind=\"Processor\" name=\"Unit\">\n" +
           "          <atom kind=\"CommPort\" key=\"proto\" name=\"proto\"/>\n" +
           (portsSwapped ? port2 + port1 : port1 + port2) + "          <model kind=\"Process\" name=\"process\">\n" +
           (referencesSwapped ? ref2 + ref1 : ref1 + ref2) +
           "          </model>\n        </model>\n      </model>\n    </folder>\n  </folder>\n</qarn>\n";
}

// Alike siblings told apart only by which of other alike siblings they name
// are numbered alike whatever order the file gives them, and a model where
// both references name one port is still told apart.
TEST_F(EndToEndTest, DescriptionsNumberSiblingsThatNameEachOtherAlikeInAnyOrder) {
    const std::vector<std::string> first = describeProject(dir, portsAndReferences(false, false, "b2"));
    for (const auto& [ports, references] : {std::pair(false, true), std::pair(true, false), std::pair(true, true)}) {
        SCOPED_TRACE(std::string(ports ? "ports swapped" : "ports in order") +
                     (references ? ", references swapped" : ", references in order"));
        const std::vector<std::string> other = describeProject(dir, portsAndReferences(ports, references, "b2"));
        EXPECT_TRUE(first == other) << "only in the first:\n"
                                    << linesMissingFrom(first, other) << "only in the other:\n"
                                    << linesMissingFrom(other, first);
    }
    EXPECT_NE(first, describeProject(dir, portsAndReferences(false, false, "b1")));
}

}  // namespace
}  // namespace e2e
