// describeModel, by which the end-to-end tests compare models.
#include "e2e_support.h"

namespace e2e {
namespace {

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
        const std::string file = dir.file("alike.qarn");
        translator_test::writeFile(file, typesWithAlikeActions(swapped, member));
        return describeFile(file);
    };
    EXPECT_EQ(described(false, ""), described(true, ""));
    EXPECT_NE(described(false, "c1"), described(false, "c2"));
}

}  // namespace
}  // namespace e2e
