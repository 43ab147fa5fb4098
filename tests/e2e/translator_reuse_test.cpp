// One Translator object translating model after model in one process, as a
// program embedding it would: a run that fails leaves nothing behind for the
// next one.
#include <algorithm>
#include <sstream>

#include "cormel2talvex.h"
#include "e2e_support.h"
#include "message_of.h"
#include "model_builder.h"

namespace e2e {
namespace {

using Cormel2Talvex::CormelModelBuilder;
using Cormel2Talvex::Translator;

// Processes "A" and "B" joined; the placement in B, translated first, has an
// action whose thread is that of a ThreadRef in A. With `broken`, a second
// ThreadRef of A refers to no thread, which fails the run in A's turn, while
// the action still waits for its thread. The action's WCET is warned about.
void writeJoinedModel(const std::string& fileName, bool broken) {
    CormelModelBuilder m(fileName);
    Cormel::ComponentType type = m.componentType("T");
    Cormel::SubscribePort in = m.subscribePort(type, "in");
    m.subscribeAction(in, m.action(type, "act", "abc"), "onIn");
    Cormel::Processor cpu = m.processor(m.configuration("C"), "cpu");
    Cormel::Process a = m.process(cpu, "A");
    Cormel::Process b = m.process(cpu, "B");
    m.sameProcess(cpu, a, b);
    m.threadConnection(a, in, m.threadRef(a, m.thread(cpu, "t", "1")));
    if (broken) m.threadRef(a, Cormel::Thread());
    m.place(b, type, "t1");
    m.save();
}

// The translator's run on the model, into an output that is described and
// then discarded; the translator is reset afterwards, also when the run fails.
std::vector<std::string> translateWith(Translator& translator, const std::string& model, const std::string& output) {
    Ardo::DispatchingDataNetwork input(Cormel::diagram), result(Talvex::diagram);
    input.OpenExisting(model, "", Ardo::CHANGES_LOST_DEFAULT);
    result.CreateNew(output, "", Talvex::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    std::vector<std::string> description;
    try {
        translator.translateModel(input, result);
        description = describeModel(result.GetRootObject());
    } catch (...) {
        translator.resetTranslator();
        result.CloseNoUpdate();
        input.CloseNoUpdate();
        throw;
    }
    translator.resetTranslator();
    result.CloseNoUpdate();
    input.CloseNoUpdate();
    return description;
}

TEST_F(EndToEndTest, ATranslatorThatFailedInAJoinedGroupTranslatesTheNextModelAsANewOne) {
    const std::string broken = dir.file("broken.qarn.mem");
    writeJoinedModel(broken, true);
    writeJoinedModel(modelPath(), false);

    std::ostringstream freshWarnings;
    Translator fresh(freshWarnings, "model.qarn.mem");
    const std::vector<std::string> expected = translateWith(fresh, modelPath(), dir.file("fresh.xml.mem"));

    std::ostringstream warnings;
    Translator reused(warnings, "model.qarn.mem");
    EXPECT_EQ(ArdoTest::messageOf([&] { translateWith(reused, broken, dir.file("broken.xml.mem")); }),
              "ThreadRef \"\" in Process \"A\" refers to no Thread.");
    warnings.str("");
    const std::vector<std::string> again = translateWith(reused, modelPath(), dir.file("again.xml.mem"));
    EXPECT_TRUE(again == expected) << "only in the fresh translator's output:\n"
                                   << linesMissingFrom(expected, again) << "only in the reused one's:\n"
                                   << linesMissingFrom(again, expected);
    EXPECT_EQ(warnings.str(), freshWarnings.str());
    // The action waited for its thread, and has it.
    const std::string cpu = "RootFolder[]/System[]/Network[Network]/Processor[cpu]/";
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const std::string& line) {
        return line.rfind(cpu + "ApplicationComponent[T]/Action[act] ", 0) == 0 &&
               line.find(" thread->{" + cpu + "Process[A]/Thread[t]}") != std::string::npos;
    }));
}

}  // namespace
}  // namespace e2e
