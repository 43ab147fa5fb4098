// The command line: output names, argument and extension errors, the console
// report and exit codes, and what a failed run leaves on disk.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include "program.h"
#include "translator_fixture.h"
#include "write_failures.h"

namespace translator_test {
namespace {

using Cormel2Talvex::derivedOutputName;
using Cormel2Talvex::explicitOutputName;

// An output name for each writer of the program's output: the in-memory
// store's, and the XML backend's when it is registered.
std::vector<const char*> outputNamePerWriter() {
    std::vector<const char*> names{"out.xml.mem"};
    if (Ardo::backendNames().find(" DOM") != std::string::npos) names.push_back("out.xml");
    return names;
}

// A model of processors cpu0, cpu1, ..., each with one process.
void writeProcessorsModel(const std::string& fileName, int processors) {
    Cormel2Talvex::CormelModelBuilder m(fileName);
    Cormel::Configuration c = m.configuration("C");
    for (int i = 0; i < processors; ++i) m.process(m.processor(c, "cpu" + std::to_string(i)), "p");
    m.save();
}

TEST(OutputName, DerivedFromTheFirstQarnOfTheInputName) {
    struct Case {
        const char* input;
        const char* output;  // null: rejected
    };
    const Case cases[] = {
        {"model.qarn", "model_Talvex.xml"},
        {"model.QARN", "model_Talvex.xml"},
        {"a.qarn.b", "a_Talvex.xml.b"},
        {"model.qarn.mem", "model_Talvex.xml.mem"},
        {"C:\\x.qarn\\model.qarn", "C:\\x_Talvex.xml\\model.qarn"},
        {"dir.qarn/model.qarn", "dir_Talvex.xml/model.qarn"},
        {"a.QARN.qarn", "a.QARN_Talvex.xml"},
        {"model.Qarn", nullptr},
        {"model.qar", nullptr},
        {"model", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> name = derivedOutputName(c.input);
        if (c.output) {
            ASSERT_TRUE(name.has_value()) << c.input;
            EXPECT_EQ(*name, c.output) << c.input;
        } else {
            EXPECT_FALSE(name.has_value()) << c.input;
        }
    }
}

TEST(OutputName, GivenOnTheCommandLineGetsXmlUnlessItHasIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"out", "out.xml"},         {"out.XML", "out.XML.xml"}, {"out.xml.bak", "out.xml.bak"},
        {"out.xml", "out.xml"},     {"a.xmlb", "a.xmlb"},       {"dir/out", "dir/out.xml"},
        {"out.xml.mem", "out.xml.mem"},
    };
    for (const auto& [argument, name] : cases) EXPECT_EQ(explicitOutputName(argument), name) << argument;
}

TEST(Program, WithoutArgumentsPrintsTheUsage) {
    TempDir dir;
    ProgramRun run = runBinary(dir, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, banner);
    EXPECT_EQ(run.err, "Usage: Cormel2Talvex <Cormel model File Name> [<Talvex File Name>] \n");
}

TEST(Program, RefusesAnInputNameWithoutTheQarnExtension) {
    TempDir dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"model.Qarn"}, {"model.Qarn", "out.xml"}, {"model.mem", "out.xml.mem"}}) {
        ProgramRun run = runBinary(dir, args);
        EXPECT_EQ(run.exitCode, 1) << args[0];
        EXPECT_EQ(run.out, banner + "Input file must have an extension of .qarn. Aborting.\n");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(dir.listing().empty());
}

TEST(Program, WritesTheDerivedOutputAndReportsIt) {
    TempDir dir;
    Cormel2Talvex::CormelModelBuilder(dir.file("model.qarn.mem")).save();
    ProgramRun run = runBinary(dir, {"model.qarn.mem"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, banner + "model_Talvex.xml.mem\nDone.\n\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"model.qarn.mem", "model_Talvex.xml.mem"}));
    Output out(dir.file("model_Talvex.xml.mem"));
    EXPECT_EQ(std::string(out.system.timeUnit()), "us");
}

TEST(Program, UsesTheSecondArgumentEvenWithMoreArguments) {
    TempDir dir;
    Cormel2Talvex::CormelModelBuilder(dir.file("model.qarn.mem")).save();
    ProgramRun run = runBinary(dir, {"model.qarn.mem", "out.xml.mem", "ignored.xml.mem", "more"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, banner + "out.xml.mem\nDone.\n\n");
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"model.qarn.mem", "out.xml.mem"}));
}

// The document lands where its backend would write a model of that name.
TEST(Program, APrefixedOutputIsWrittenWithoutItsPrefix) {
    TempDir dir;
    Cormel2Talvex::CormelModelBuilder(dir.file("model.qarn.mem")).save();
    ProgramRun run = runBinary(dir, {"model.qarn.mem", "dom:out.xml"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, banner + "dom:out.xml\nDone.\n\n");
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"model.qarn.mem", "out.xml"}));
}

TEST(Program, ReplacesAnExistingOutputOnSuccess) {
    TempDir dir;
    Cormel2Talvex::CormelModelBuilder(dir.file("model.qarn.mem")).save();
    writeFile(dir.file("out.xml.mem"), "old contents");
    ProgramRun run = runBinary(dir, {"model.qarn.mem", "out.xml.mem"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(readFile(dir.file("out.xml.mem")), "old contents");
    Output out(dir.file("out.xml.mem"));
    EXPECT_EQ(children<Talvex::Network>(out.system).size(), 1u);
}

// The output replaces an existing file with that file's permissions; a new
// one gets the usual mode for the umask. Both backends write through their own
// temporary files, so both are checked.
TEST(Program, AReplacedOutputKeepsItsMode) {
    const mode_t mask = umask(0);
    umask(mask);
    for (const char* name : outputNamePerWriter()) {
        SCOPED_TRACE(name);
        TempDir dir;
        Cormel2Talvex::CormelModelBuilder(dir.file("model.qarn.mem")).save();
        auto modeAfterRun = [&]() -> mode_t {
            ProgramRun run = runBinary(dir, {"model.qarn.mem", name});
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            struct stat st;
            if (stat(dir.file(name).c_str(), &st) != 0) return 0;
            return st.st_mode & 07777;
        };
        EXPECT_EQ(modeAfterRun(), 0666 & ~mask);
        for (mode_t mode : {mode_t{0604}, mode_t{0660}}) {
            ASSERT_EQ(chmod(dir.file(name).c_str(), mode), 0);
            EXPECT_EQ(modeAfterRun(), mode);
        }
    }
}

TEST(Program, AnInputThatCannotBeOpenedLeavesAnExistingOutputAlone) {
    TempDir dir;
    writeFile(dir.file("report.xml.mem"), "precious");
    ProgramRun run = runBinary(dir, {"missing.qarn.mem", "report.xml.mem"});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.out.rfind(banner + "\nException: ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("Done."), std::string::npos);
    EXPECT_EQ(readFile(dir.file("report.xml.mem")), "precious");
    EXPECT_EQ(dir.listing(), std::set<std::string>{"report.xml.mem"});
}

// An output that would replace the model is refused before anything is
// written, whichever way its name leads to the model's file: the backends
// take "DOM:" and "DRAVO:" (and the environment "QARN=") off a name, in any
// case, before they open it. The check comes before any file is read, so the
// model's bytes need not fit its name.
TEST(Program, RefusesAnOutputThatIsTheInputFile) {
    struct Case {
        const char* name;
        const char* model;  // the file written first
        std::vector<std::string> args;  // "%W/" stands for the work folder
        const char* link;  // made beside the model first, leading to it
        bool symbolic;
        const char* output;  // as the message names it
    };
    const Case cases[] = {
        {"same name", "m.xml.qarn.mem", {"m.xml.qarn.mem", "m.xml.qarn.mem"}, nullptr, false, "m.xml.qarn.mem"},
        {"another path", "m.xml.qarn.mem", {"m.xml.qarn.mem", "../work/m.xml.qarn.mem"}, nullptr, false,
         "../work/m.xml.qarn.mem"},
        {"symbolic link", "m.xml.qarn.mem", {"m.xml.qarn.mem", "link.xml.mem"}, "link.xml.mem", true, "link.xml.mem"},
        {"hard link", "m.xml.qarn.mem", {"m.xml.qarn.mem", "link.xml.mem"}, "link.xml.mem", false, "link.xml.mem"},
        {"derived name", "m.xml.qarn.mem", {"m.xml.qarn.mem"}, "m.xml_Talvex.xml.mem", true, "m.xml_Talvex.xml.mem"},
        {"prefixed input", "m.qarn.xml", {"DOM:m.qarn.xml", "m.qarn.xml"}, nullptr, false, "m.qarn.xml"},
        {"prefix in lower case", "m.qarn.xml", {"dom:./m.qarn.xml", "./m.qarn.xml"}, nullptr, false, "./m.qarn.xml"},
        {"absolute output", "m.qarn.xml", {"DOM:m.qarn.xml", "%W/m.qarn.xml"}, nullptr, false, "%W/m.qarn.xml"},
        {"prefixed link", "m.qarn.xml", {"DOM:l.qarn.xml", "m.qarn.xml"}, "l.qarn.xml", true, "m.qarn.xml"},
        {"prefixed output", "m.qarn.xml", {"m.qarn.xml", "Dom:m.qarn.xml"}, nullptr, false, "Dom:m.qarn.xml"},
        {"environment's prefixes", "m.xml.qarn", {"dravo:Qarn=m.xml.qarn", "DRAVO:m.xml.qarn"}, nullptr, false,
         "DRAVO:m.xml.qarn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto inWork = [&](std::string text) {
            if (text.compare(0, 3, "%W/") == 0) text.replace(0, 2, dir.work());
            return text;
        };
        Cormel2Talvex::CormelModelBuilder(dir.file("m.xml.qarn.mem")).save();
        const std::string model = readFile(dir.file("m.xml.qarn.mem"));
        writeFile(dir.file(c.model), model);
        if (c.link) {
            const int made = c.symbolic ? symlink(c.model, dir.file(c.link).c_str())
                                        : link(dir.file(c.model).c_str(), dir.file(c.link).c_str());
            ASSERT_EQ(made, 0);
        }
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(inWork(a));
        const std::set<std::string> before = dir.listing();
        ProgramRun run = runBinary(dir, args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, banner + "Output file " + inWork(c.output) + " is the input file " + args[0] + ". Aborting.\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readFile(dir.file(c.model)), model);
        EXPECT_EQ(dir.listing(), before);
    }
}

TEST(Program, AnOutputNameWithoutBackendFailsNamingTheOutput) {
    TempDir dir;
    Cormel2Talvex::CormelModelBuilder(dir.file("model.qarn.mem")).save();
    ProgramRun run = runBinary(dir, {"model.qarn.mem", "out.xml.bak"});
    EXPECT_EQ(run.exitCode, 255);
    // The program knows the same backends as this test: their registrations
    // survive linking.
    EXPECT_EQ(run.out, banner + "\nException: Cannot deduce Ardo backend type from out.xml.bak\nAvailable backends: " +
                           Ardo::backendNames() + "\n");
    EXPECT_NE(Ardo::backendNames().find(" MEM"), std::string::npos);
    EXPECT_EQ(dir.listing(), std::set<std::string>{"model.qarn.mem"});
}

TEST(Program, AnOutputInAMissingFolderFailsCleanly) {
    TempDir dir;
    Cormel2Talvex::CormelModelBuilder(dir.file("model.qarn.mem")).save();
    ProgramRun run = runBinary(dir, {"model.qarn.mem", "nowhere/out.xml.mem"});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.out.rfind(banner + "\nException: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("nowhere/out.xml.mem"), std::string::npos) << run.out;
    EXPECT_EQ(dir.listing(), std::set<std::string>{"model.qarn.mem"});
}

// Past a file-size limit the write fails like any other: the run says so,
// naming the output, and every writer removes its temporary file.
TEST(Program, AFileSizeLimitFailsTheWriteCleanly) {
    for (const char* name : outputNamePerWriter()) {
        SCOPED_TRACE(name);
        TempDir dir;
        writeProcessorsModel(dir.file("model.qarn.mem"), 20);
        writeFile(dir.file(name), "previous output");
        ProgramRun run = runBinary(dir, {"model.qarn.mem", name}, 1024);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.out, banner + "\nException: Cannot write file '" + name + "': File too large\n");
        // The failed output is dropped, never written a second time.
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readFile(dir.file(name)), "previous output");
        EXPECT_EQ(dir.listing(), (std::set<std::string>{"model.qarn.mem", name}));
    }
}

// The document the program is made for: XML naming its schema.
TEST(Program, WritesAnXmlDocumentThatReadsBack) {
    if (Ardo::backendNames().find(" DOM") == std::string::npos) GTEST_SKIP() << "no XML backend registered";
    TempDir dir;
    {
        Cormel2Talvex::CormelModelBuilder m(dir.file("model.qarn.mem"));
        m.process(m.processor(m.configuration("C"), "cpu"), "p");
        m.save();
    }
    ProgramRun run = runBinary(dir, {"model.qarn.mem", "out"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, banner + "out.xml\nDone.\n\n");
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"model.qarn.mem", "out.xml"}));
    const std::string document = readFile(dir.file("out.xml"));
    EXPECT_EQ(document.rfind("<RootFolder ", 0), 0u);
    EXPECT_NE(document.find(" xsi:noNamespaceSchemaLocation=\"Talvex.xsd\""), std::string::npos);
    Output out(dir.file("out.xml"));
    EXPECT_EQ(names(children<Talvex::Processor>(children<Talvex::Network>(out.system).at(0))),
              std::vector<std::string>{"cpu"});
}

// A storage backend that fails with something other than an ardo_exception.
class ThrowingNetwork : public Ardo::DataNetwork {
public:
    using Ardo::DataNetwork::DataNetwork;
    void CreateNew(const std::string&, const std::string&, const ::Uml::Class&, int) override {
        throw std::runtime_error("not an ardo_exception");
    }
    void OpenExisting(const std::string&, const std::string&, int) override {
        throw std::runtime_error("not an ardo_exception");
    }
    void CloseWithUpdate() override {}
    void CommitChanges() override {}
    void AbortChanges() override {}
};

void registerThrowingBackend() {
    static const bool registered = [] {
        Ardo::addBackend("THROWING", "thrw", [](const Ardo::DiagramDescriptor& diagram, Ardo::ArdoProject* project)
                                                 -> Ardo::DataNetwork* { return new ThrowingNetwork(diagram, project); });
        return true;
    }();
    (void)registered;
}

// Run in-process, so the test can plant a backend that throws anything.
TEST(Program, AnyOtherExceptionIsAFailureThatLeavesNoOutput) {
    registerThrowingBackend();
    TempDir dir;
    Cormel2Talvex::CormelModelBuilder(dir.file("model.qarn.mem")).save();
    writeFile(dir.file("kept.xml.mem"), "kept");
    const std::vector<std::pair<std::string, std::string>> runs{
        {dir.file("model.qarn.thrw"), dir.file("kept.xml.mem")},  // the input fails
        {dir.file("model.qarn.mem"), dir.file("out.xml.thrw")},   // the output fails
    };
    for (const auto& [input, outputName] : runs) {
        std::ostringstream out, err;
        const char* argv[] = {"Cormel2Talvex", input.c_str(), outputName.c_str()};
        EXPECT_EQ(Cormel2Talvex::runProgram(3, argv, out, err), -1) << input;
        EXPECT_EQ(out.str(), banner);
        EXPECT_EQ(err.str(), "Caught unknown exception\n");
    }
    EXPECT_EQ(readFile(dir.file("kept.xml.mem")), "kept");
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"model.qarn.mem", "kept.xml.mem"}));
}

// Every step of writing the output failing in turn, the final rename
// included: the run fails with the output's name in the message and no
// "Done.", the previous output stays byte for byte, no private file is left.
TEST(Program, EveryFailingStepOfWritingTheOutputFailsTheRun) {
    for (const char* name : outputNamePerWriter()) {
        SCOPED_TRACE(name);
        TempDir dir;
        writeProcessorsModel(dir.file("model.qarn.mem"), 1);
        const std::string input = dir.file("model.qarn.mem");
        const std::string output = dir.file(name);
        ArdoTest::failEveryStep({
            dir.work(),
            output,
            [&] { writeFile(output, "previous output"); },
            [&]() -> std::string {
                std::ostringstream out, err;
                const char* argv[] = {"Cormel2Talvex", input.c_str(), output.c_str()};
                const int code = Cormel2Talvex::runProgram(3, argv, out, err);
                if (code == 0) return "<no exception>";
                EXPECT_EQ(code, -1);
                EXPECT_EQ(out.str().find("Done."), std::string::npos);
                return out.str() + err.str();
            },
            "CloseWithUpdate() could not open file for writing!",
            // Objects get new ids in every run: fixed-size numbers in the
            // in-memory store's file, hexadecimal text in the document.
            [mem = std::string(name) == "out.xml.mem"](std::string bytes) {
                if (mem) return std::to_string(bytes.size());
                bytes.erase(std::remove_if(bytes.begin(), bytes.end(), [](char c) { return std::isxdigit(c); }),
                            bytes.end());
                return bytes;
            },
            // The in-memory store writes its file when it is closed with
            // update and again when the closed network is deleted; the
            // second write failing is reported on standard error and leaves
            // the first, complete file.
            [&output](const std::vector<ArdoTest::FileStepRecord>& steps, size_t index) {
                size_t firstRename = steps.size();
                for (size_t i = 0; i < steps.size() && firstRename == steps.size(); ++i)
                    if (steps[i].step == platform::FileStep::rename) firstRename = i;
                return index > firstRename && steps[index].target != output;
            },
        });
    }
}

// The shipped example is what its generator writes today, and translates.
TEST(Program, TranslatesTheShippedExample) {
    TempDir dir;
    const std::string example = std::string(ARDO_SOURCE_DIR) + "/examples/plant.qarn.mem";
    ASSERT_EQ(std::system((std::string(MAKE_PLANT_EXAMPLE) + " " + dir.file("plant.qarn.mem")).c_str()), 0);
    EXPECT_EQ(readFile(dir.file("plant.qarn.mem")), readFile(example))
        << "examples/plant.qarn.mem is stale: regenerate it with make_plant_example";
    ProgramRun run = runBinary(dir, {"plant.qarn.mem"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    Output out(dir.file("plant_Talvex.xml.mem"));
    EXPECT_EQ(names(children<Talvex::Interaction>(out.system)),
              (std::vector<std::string>{"NormalMode", "LossOfControlUnit"}));
}

}  // namespace
}  // namespace translator_test
