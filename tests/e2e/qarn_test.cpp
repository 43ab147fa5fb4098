// The program on projects of the modeling environment (".qarn"): a project
// translates as the same model copied into a MEM file does, and a broken
// project ends the run naming the file and the element.
#include <regex>

#include "cormel.h"
#include "cormel_project.h"
#include "e2e_models.h"
#include "e2e_support.h"
#include "model_builder.h"

namespace e2e {
namespace {

using Cormel2Talvex::CormelModelBuilder;
using translator_test::banner;
using translator_test::child;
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

// The types, each subscribed to a timer's event and placed on a processor.
std::string sensorTypesProject(bool flat) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<qarn paradigm="Cormel" version="1.00">
  <folder kind="RootFolder">
    <folder kind="ComponentTypes">)") +
           sensorTypes(flat) + R"(
    </folder>
    <folder kind="Interactions">
      <model kind="InteractionModel" name="Interactions">
        <atom kind="Timer" key="clock" name="Clock"><attr name="Period">10</attr></atom>
        <model kind="EventType" key="period" name="Period"/>
        <connection kind="Publish" src="clock" dst="period"/>
        <reference kind="ComponentShortcut" key="s0" name="Sensor" referred="sensor"/>
        <connection kind="Subscribe" src="period" dst="sensor.tick" dst-chain="s0"/>
        <reference kind="ComponentShortcut" key="s1" name="FastSensor" referred="fast"/>
        <connection kind="Subscribe" src="period" dst="fast.tick" dst-chain="s1"/>
        <reference kind="ComponentShortcut" key="s2" name="SensorUnit" referred="unit"/>
        <connection kind="Subscribe" src="period" dst="unit.tick" dst-chain="s2"/>
      </model>
    </folder>
    <folder kind="Configurations">
      <model kind="Configuration" name="Plant">
        <model kind="Processor" name="cpu">
          <model kind="Process" name="proc">
            <reference kind="ThreadRef" key="threadRef" name="threadRef" referred="thread"/>
            <reference kind="NormalComponent" key="n0" name="n0" referred="sensor"/>
            <connection kind="ThreadConnection" src="sensor.tick" src-chain="n0" dst="threadRef"/>
            <reference kind="NormalComponent" key="n1" name="n1" referred="fast"/>
            <connection kind="ThreadConnection" src="fast.tick" src-chain="n1" dst="threadRef"/>
            <reference kind="NormalComponent" key="n2" name="n2" referred="unit"/>
            <connection kind="ThreadConnection" src="unit.tick" src-chain="n2" dst="threadRef"/>
          </model>
          <atom kind="Thread" key="thread" name="thread">
            <attr name="ThreadRate">50</attr><attr name="ThreadPriority">1</attr>
          </atom>
        </model>
      </model>
    </folder>
  </folder>
</qarn>
)";
}

// The same model made through the framework in a MEM file, the subtype and
// the instance derived from the type by the store.
void writeSensorTypesModel(const std::string& fileName) {
    CormelModelBuilder m(fileName);
    Cormel::ComponentType sensor = m.componentType("Sensor");
    Cormel::SubscribePort tick = m.subscribePort(sensor, "tick");
    Cormel::Action sample = m.action(sensor, "sample", "0.2");
    Cormel::PublishPort out = m.publishPort(sensor, "out");
    m.subscribeAction(tick, sample, "onTick", {"0.2", "10", "10", "1"});
    m.actionPublish(sample, out).name() = "publishes";
    m.mode(sensor, "run", true).members() += sample;
    auto derived = [&](const char* name, bool subtype) {
        Ardo::ObjectHandle types = sensor.parent();
        Cormel::ComponentType t =
            Cormel::ComponentType::Cast(types.CreateChildOfClass(Cormel::ComponentType::metaClass, sensor, subtype));
        t.name() = name;
        return t;
    };
    Cormel::ComponentType fast = derived("FastSensor", true);
    Cormel::Action fastSample = child<Cormel::Action>(fast, "sample");
    fastSample.WCET() = "0.1";
    m.actionPublish(fastSample, m.publishPort(fast, "alarm"));
    Cormel::ComponentType unit = derived("SensorUnit", false);

    Cormel::Timer clock = m.timer("Clock", "10");
    Cormel::EventType period = Cormel::EventType::Create(Cormel::InteractionModel::Cast(clock.parent()));
    period.name() = "Period";
    m.publish(clock, period);
    for (const Cormel::ComponentType& t : {sensor, fast, unit}) {
        m.shortcut(t);
        m.subscribe(period, child<Cormel::SubscribePort>(t, "tick"));
    }
    Cormel::Processor cpu = m.processor(m.configuration("Plant"), "cpu");
    Cormel::Process proc = m.process(cpu, "proc");
    Cormel::ThreadRef thread = m.threadRef(proc, m.thread(cpu, "thread", "50", "1"));
    int n = 0;
    for (const Cormel::ComponentType& t : {sensor, fast, unit}) {
        m.place(proc, t, "n" + std::to_string(n++));
        m.threadConnection(proc, child<Cormel::SubscribePort>(t, "tick"), thread);
    }
    m.save();
}

// A derived type and an instance in a project translate as the same types
// written flat, and as the model kept as an XML document with its
// archetypes.
TEST_F(EndToEndTest, DerivedTypesTranslateAsTheirFlatFormAndTheirDocument) {
    writeFile(dir.file("derived.qarn"), sensorTypesProject(false));
    writeFile(dir.file("flat.qarn"), sensorTypesProject(true));
    writeSensorTypesModel(dir.file("model.qarn.mem"));
    cormelSchema();
    copyIntoDocument(dir.file("model.qarn.mem"), dir.file("model.qarn.xml"));
    const std::string document = readFile(dir.file("model.qarn.xml"));
    for (const char* held : {" _derived=\"", " _instances=\"", " _archetype=\""})
        EXPECT_NE(std::string::npos, document.find(held)) << held;

    EXPECT_EQ("", translateOk("derived.qarn", "derived.xml").err);  // no action lacks its trigger
    translateOk("flat.qarn", "flat.xml");
    translateOk("model.qarn.xml", "document.xml");
    const std::string derived = readFile(dir.file("derived.xml"));
    EXPECT_EQ(withoutIds(readFile(dir.file("flat.xml"))), withoutIds(derived));
    for (const char* expected : {"\"FastSensor\"", "\"SensorUnit\"", "<ActionQoSProperties"})
        EXPECT_NE(std::string::npos, derived.find(expected)) << expected;
    const std::vector<std::string> fromProject = describeModel(open("derived.xml").root);
    const std::vector<std::string> fromDocument = describeModel(open("document.xml").root);
    EXPECT_TRUE(fromProject == fromDocument) << "only from the project:\n"
                                             << linesMissingFrom(fromProject, fromDocument)
                                             << "only from the document:\n"
                                             << linesMissingFrom(fromDocument, fromProject);
}

// Connections made before both their ends are set, copied from a MEM file
// into a project: the project opens again, copies into a MEM file as it is,
// and translates as the MEM file does, also where the translation refuses a
// subscription without its event.
TEST_F(EndToEndTest, ConnectionsLackingAnEndTranslateAsInAMemFile) {
    auto copy = [&](const std::string& from, const std::string& to, const char* metaLocator) {
        Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
        in.OpenExisting(dir.file(from), "", Ardo::CHANGES_LOST_DEFAULT);
        out.CreateNew(dir.file(to), metaLocator, Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
        out = in;
        out.CloseWithUpdate();
        in.CloseNoUpdate();
    };
    for (bool withoutEvent : {false, true}) {
        SCOPED_TRACE(withoutEvent ? "a subscription without its event" : "subscriptions the translation passes by");
        const std::string stem = withoutEvent ? "refused" : "passed";
        {
            CormelModelBuilder m(dir.file(stem + ".qarn.mem"));
            Cormel::ComponentType type = m.componentType("T");
            Cormel::SubscribePort in = m.subscribePort(type, "in");
            m.subscribeAction(in, m.action(type, "act", "1"), "onIn", {"1", "10", "10", "1"});
            // The event beside the subscriptions, and the port through a
            // shortcut, where a project reaches them.
            Cormel::Timer clock = m.timer("clock", "10");
            Cormel::EventType event = Cormel::EventType::Create(Cormel::InteractionModel::Cast(clock.parent()));
            event.name() = "E";
            m.publish(clock, event);
            m.shortcut(type);
            m.subscribe(event, in);
            m.subscribe(Cormel::EventType(), Cormel::SubscribePort());
            m.subscribe(event, Cormel::SubscribePort());
            if (withoutEvent) m.subscribe(Cormel::EventType(), in);
            Cormel::Processor cpu = m.processor(m.configuration("C"), "cpu");
            Cormel::Process process = m.process(cpu, "p");
            m.place(process, type, "t1");
            m.threadConnection(process, in, m.threadRef(process, m.thread(cpu, "th", "50", "1")));
            m.save();
        }
        copy(stem + ".qarn.mem", stem + ".qarn", "Cormel");
        copy(stem + ".qarn", stem + "Again.qarn.mem", "");
        EXPECT_EQ(describeFile(dir.file(stem + ".qarn")), describeFile(dir.file(stem + "Again.qarn.mem")));
        // Each run writes the same output, if any.
        const std::string output = dir.file(stem + ".xml");
        ProgramRun fromMem = translate(stem + ".qarn.mem", stem + ".xml");
        const std::string memDocument = readFile(output);
        std::remove(output.c_str());
        ProgramRun fromProject = translate(stem + ".qarn", stem + ".xml");
        EXPECT_EQ(withoutEvent ? 255 : 0, fromProject.exitCode) << fromProject.out;
        EXPECT_EQ(fromMem.out, fromProject.out);
        EXPECT_EQ(withoutIds(memDocument), withoutIds(readFile(output)));
    }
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
