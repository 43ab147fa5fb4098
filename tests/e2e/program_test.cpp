// The program's reports around the XML document: the backends it knows, and
// failed runs that leave the output name as it was.
#include <cstring>
#include <ostream>

#include "cormel.h"
#include "e2e_support.h"
#include "message_of.h"
#include "model_builder.h"

namespace e2e {
namespace {

using Cormel2Talvex::CormelModelBuilder;
using translator_test::banner;
using translator_test::readFile;
using translator_test::writeFile;

// An input whose extension no backend takes is refused with the backends the
// program carries: the in-memory store, the environment backend and the XML
// backend, registered in that order.
TEST_F(EndToEndTest, AnInputNoBackendTakesIsRefusedNamingTheProgramsBackends) {
    writeFile(dir.file("plant.qarn.txt"), "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"plant.qarn.txt"}, std::vector<std::string>{"plant.qarn.txt", "out.xml"}}) {
        ProgramRun run = translator_test::runBinary(dir, args);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.out, banner +
                               "\nException: Cannot deduce Ardo backend type from plant.qarn.txt\n"
                               "Available backends:  MEM DRAVO DOM\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.listing(), std::set<std::string>{"plant.qarn.txt"});
    }
}

// A folder or a missing file given as the model is reported by name, with
// the reason, by whichever backend its name chooses: to the program and to
// any user of the framework.
TEST_F(EndToEndTest, AFolderOrAMissingFileAsTheInputIsReportedByNameAndReason) {
    struct Case {
        const char* name;
        bool folder;  // made as a folder first; otherwise missing
        std::string message;
    };
    const Case cases[] = {
        {"plant.qarn", true,
         "Com exception: IQarnProject::Open: cannot read project file 'plant.qarn': Is a directory\n"},
        {"plant.qarn.mem", true, "OpenExisting() could not open file for reading! 'plant.qarn.mem': Is a directory"},
        {"plant.qarn.xml", true, "Error during parsing: 'plant.qarn.xml'. Exception message is: Is a directory"},
        {"gone.qarn", false,
         "Com exception: IQarnProject::Open: cannot read project file 'gone.qarn': No such file or directory\n"},
        {"gone.qarn.mem", false,
         "OpenExisting() could not open file for reading! 'gone.qarn.mem': No such file or directory"},
        {"gone.qarn.xml", false, "Error during parsing: 'gone.qarn.xml'. Exception message is: No such file or directory"},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        SCOPED_TRACE(name);
        if (c.folder) {
            ASSERT_EQ(mkdir(dir.file(name).c_str(), 0700), 0);
        }
        Ardo::DispatchingDataNetwork network(Cormel::diagram);
        EXPECT_EQ(ArdoTest::messageOf([&] { network.OpenExisting(dir.file(name), "", Ardo::CHANGES_LOST_DEFAULT); }),
                  std::string(c.message).replace(c.message.find(name), name.size(), dir.file(name)));
        ProgramRun run = translator_test::runBinary(dir, {name, "out.xml"});
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.out, banner + "\nException: " + c.message + "\n");
        EXPECT_EQ(dir.listing().count("out.xml"), 0u);
    }
}

struct FailedRun {
    const char* name;
    void (*write)(const std::string& fileName);  // null: no input file
    std::string out;                             // after the banner
    std::string err;
};

// Names the case in test listings.
void PrintTo(const FailedRun& c, std::ostream* os) { *os << c.name; }

void brokenTransition(const std::string& fileName) {
    CormelModelBuilder m(fileName);
    Cormel::ComponentType type = m.componentType("Valve");
    m.transition(type, "close", m.mode(type, "Open"), Cormel::Mode());
    m.place(m.process(m.processor(m.configuration("C"), "cpu"), "p"), type, "v1");
    m.save();
}

void twoPublishers(const std::string& fileName) {
    CormelModelBuilder m(fileName);
    Cormel::ComponentType type = m.componentType("Node");
    Cormel::EventType beat = m.eventType("Beat");
    m.publish(m.publishPort(type, "out"), beat);
    m.publish(m.timer("Clock", "5"), beat);
    m.subscribe(beat, m.subscribePort(type, "in"));
    m.place(m.process(m.processor(m.configuration("C"), "cpu"), "p"), type, "n1");
    m.save();
}

// A type whose name holds a control character, which a MEM file holds and
// the XML output cannot.
void unwritableName(const std::string& fileName) {
    CormelModelBuilder m(fileName);
    m.place(m.process(m.processor(m.configuration("C"), "cpu"), "p"), m.componentType("Flow\x01Sensor"), "s1");
    m.save();
}

const FailedRun failedRuns[] = {
    {"InputMissing", nullptr,
     "\nException: OpenExisting() could not open file for reading! 'model.qarn.mem': No such file or directory\n", ""},
    {"ModelError", brokenTransition,
     "\nException: In component Valve: close must have exactly one source Mode and one destination Mode.\n", ""},
    {"PublisherError", twoPublishers, "", "Error: Beat must have one and only one Publisher.\n"},
    {"UnwritableName", unwritableName,
     "\nException: The name \"Flow\\x01Sensor\" cannot be written to the output: Cannot store the value of attribute "
     "name: it holds a control character that XML does not allow\n",
     ""},
};

class FailingRun : public EndToEndTest, public ::testing::WithParamInterface<FailedRun> {};

// The model errors come after the document was created and partly built.
TEST_P(FailingRun, LeavesNoDocumentAndKeepsAnOldOneAsItWas) {
    const FailedRun& c = GetParam();
    std::set<std::string> inputs;
    if (c.write) {
        c.write(modelPath());
        inputs.insert("model.qarn.mem");
    }
    const std::string old = "<RootFolder/>\r\nwritten by an earlier run\r\n";
    for (const bool existed : {false, true}) {
        if (existed) writeFile(dir.file("out.xml"), old);
        ProgramRun run = translate("model.qarn.mem", "out.xml");
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.out, banner + c.out);
        EXPECT_EQ(run.err, c.err);
        std::set<std::string> expected = inputs;
        if (existed) {
            expected.insert("out.xml");
            EXPECT_EQ(readFile(dir.file("out.xml")), old);
        }
        EXPECT_EQ(dir.listing(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, FailingRun, ::testing::ValuesIn(failedRuns),
                         [](const ::testing::TestParamInfo<FailedRun>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
