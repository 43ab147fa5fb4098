// The program on projects of the modeling environment (".qarn"): a project
// translates as the same model copied into a MEM file does, and a broken
// project ends the run naming the file and the element.
#include <regex>

#include "cormel.h"
#include "cormel_project.h"
#include "e2e_support.h"

namespace e2e {
namespace {

using translator_test::banner;
using translator_test::readFile;
using translator_test::writeFile;

// The output's object ids ("guid" values) come from the unique ids of the
// objects in the run that wrote them; nothing else in the document does.
std::string withoutIds(const std::string& document) {
    static const std::regex guid("guid=\"-?[0-9]+\"");
    return std::regex_replace(document, guid, "guid=\"\"");
}

TEST_F(EndToEndTest, AProjectTranslatesAsItsCopyInAMemFile) {
    writeFile(dir.file("plant.qarn"), testsupport::cormelProjectText(30));
    testsupport::copyCormelModel(dir.file("plant.qarn"), dir.file("copy.qarn.mem"));
    translateOk("plant.qarn", "fromProject.xml");
    translateOk("copy.qarn.mem", "fromMem.xml");
    EXPECT_EQ(0, xmllint("fromProject.xml").exitCode);
    std::string project = readFile(dir.file("fromProject.xml")), mem = readFile(dir.file("fromMem.xml"));
    EXPECT_NE(std::string::npos, project.find("c29"));
    EXPECT_EQ(withoutIds(mem), withoutIds(project));
}

// The shipped example project is in the shape the environment writes, and
// translates into a valid document.
TEST_F(EndToEndTest, TheShippedExampleProject) {
    const std::string original = readFile(PLANT_PROJECT);
    ASSERT_FALSE(original.empty());
    writeFile(dir.file("plant.qarn"), original);
    {
        Ardo::DispatchingDataNetwork network(Cormel::diagram);
        network.OpenExisting(dir.file("plant.qarn"), "", Ardo::CHANGES_LOST_DEFAULT);
        network.SaveAsAndClose(dir.file("saved.qarn"));
    }
    EXPECT_EQ(original, readFile(dir.file("saved.qarn")));
    translateOk("plant.qarn", "plant_Talvex.xml");
    EXPECT_EQ(0, xmllint("plant_Talvex.xml").exitCode);
    const std::string document = readFile(dir.file("plant_Talvex.xml"));
    for (const char* name : {"NormalMode", "LossOfControlUnit", "FieldUnit", "ControlUnit"})
        EXPECT_NE(std::string::npos, document.find(std::string("\"") + name + "\"")) << name;
}

// The example ships as a project and as a MEM file (which make_plant_example
// writes); both hold one system and translate alike.
TEST_F(EndToEndTest, TheShippedExamplesAreOneSystem) {
    writeFile(dir.file("plant.qarn"), readFile(PLANT_PROJECT));
    translateOk("plant.qarn", "fromProject.xml");
    translateOk(PLANT_EXAMPLE, "fromMem.xml");
    EXPECT_EQ(withoutIds(readFile(dir.file("fromMem.xml"))), withoutIds(readFile(dir.file("fromProject.xml"))));
}

struct BrokenProject {
    const char* name;
    std::string from, to;  // the change made to the generated project
    std::string message;   // what the run reports after "Exception: "
};

void PrintTo(const BrokenProject& c, std::ostream* os) { *os << c.name; }

class BrokenProjects : public EndToEndTest, public ::testing::WithParamInterface<BrokenProject> {};

TEST_P(BrokenProjects, EndTheRunNamingTheFileAndTheElement) {
    const BrokenProject& c = GetParam();
    std::string text = testsupport::cormelProjectText(4);
    size_t at = text.find(c.from);
    ASSERT_NE(std::string::npos, at);
    text.replace(at, c.from.size(), c.to);
    writeFile(dir.file("plant.qarn"), text);
    ProgramRun run = translate("plant.qarn", "out.xml");
    EXPECT_EQ(255, run.exitCode);
    EXPECT_EQ(banner + "\nException: Com exception: IQarnProject::Open: plant.qarn" + c.message + "\n\n",
              run.out);
    EXPECT_EQ(std::set<std::string>{"plant.qarn"}, dir.listing());
}

INSTANTIATE_TEST_SUITE_P(
    Projects, BrokenProjects,
    ::testing::Values(
        BrokenProject{"UnknownKind", "kind=\"Timer\"", "kind=\"Clock\"",
                      ":77: <atom>: kind 'Clock' is not defined in paradigm 'Cormel'"},
        BrokenProject{"DanglingKey", "referred=\"T1\"", "referred=\"T9\"",
                      ":82: <reference>: referred 'T9' is no key in the file"},
        BrokenProject{"BrokenConnection", "src-chain=\"S0\"", "",
                      ":87: <connection>: the source PublishPort 'out' (id-0066-00000007) is neither in "
                      "InteractionModel 'Interactions' (id-0065-00000038) nor in a model in it, and no chain of "
                      "references leads to it"}),
    [](const ::testing::TestParamInfo<BrokenProject>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
