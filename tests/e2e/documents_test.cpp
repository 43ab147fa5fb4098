// The documents the program writes for the shipped example and for models
// that exercise components, modes and interactions: valid for xmllint and for
// the XML backend, and the same model as the program's in-memory output.
#include <ostream>

#include "e2e_models.h"
#include "e2e_support.h"
#include "message_of.h"
#include "model_builder.h"
#include "platform/resources.h"

namespace e2e {
namespace {

using translator_test::byName;
using translator_test::child;
using translator_test::children;
using translator_test::instanceOf;
using translator_test::names;
using translator_test::Output;

// Parameterized over the entries of `models`, each of which carries a name and an optional writer
// function. A model with no writer stands for the shipped plant example, which is translated as it
// is.
class TranslatedModel : public EndToEndTest, public ::testing::WithParamInterface<Model> {
protected:
    // Gives the path the translator reads. When the model has no writer, that is PLANT_EXAMPLE.
    // Otherwise the writer first fills modelPath(), and the fixed name model.qarn.mem is returned
    // for translation.
    std::string input() {
        if (!GetParam().write) return PLANT_EXAMPLE;
        GetParam().write(modelPath());
        return "model.qarn.mem";
    }
};

// Translates the same input twice, once to out.xml and once to out.xml.mem. It checks that xmllint
// accepts the XML document, then opens both outputs and compares their model descriptions line by
// line.
TEST_P(TranslatedModel, IsAValidDocumentThatReadsBackAsTheInMemoryOutput) {
    const std::string model = input();
    translateOk(model, "out.xml");
    translateOk(model, "out.xml.mem");

    // xmllint reports success on stderr, so the test compares that stream whole as well as the
    // exit code; any warning printed beside the success line also fails it.
    const CommandRun lint = xmllint("out.xml");
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    EXPECT_EQ(lint.err, "out.xml validates\n");

    // Opening validates against the schema the program carries: nothing else
    // is in reach (PATH is empty, the current folder holds no schema), and it
    // is byte for byte the file xmllint used.
    const platform::Resource* schema = platform::findResource("XSD", "Talvex.xsd");
    // findResource yields null when the program carries no XSD resource by that name, and the byte
    // comparison below would then dereference nothing.
    ASSERT_NE(schema, nullptr);
    // Builds the string from data and size rather than reading up to a terminator, so every byte
    // of the embedded schema is compared with the schema file.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(schema->data), schema->size),
              translator_test::readFile(TALVEX_SCHEMA_FILE));
    // A Talvex.xsd in the current folder could be picked up instead of the carried schema; its
    // absence is what makes the open below a check of the embedded copy.
    EXPECT_FALSE(translator_test::exists("Talvex.xsd"));
    // Both outputs are read through the same open and describeModel path, so any difference comes
    // from the two writers, not from the reader.
    const std::vector<std::string> fromXml = describeModel(open("out.xml").root);
    const std::vector<std::string> fromMem = describeModel(open("out.xml.mem").root);
    // The sizes are compared on their own so that a count mismatch shows as numbers even when the
    // line listing below is long.
    EXPECT_EQ(fromXml.size(), fromMem.size());
    // Lists the differences in both directions, since the same count can still hide lines that
    // were swapped for others.
    EXPECT_TRUE(fromXml == fromMem) << "only in the XML document:\n"
                                    << linesMissingFrom(fromXml, fromMem) << "only in the MEM file:\n"
                                    << linesMissingFrom(fromMem, fromXml);
}

// The test name suffix is taken from each Model's name, so names must be unique and made only of
// letters, digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Models, TranslatedModel, ::testing::ValuesIn(models),
                         [](const ::testing::TestParamInfo<Model>& info) { return info.param.name; });

// Below: each model's document read through the typed Talvex API.

class Document : public EndToEndTest {
protected:
    // Writes the model through the given function, translates model.qarn.mem to out.xml only, and
    // returns what open reports for that document. Unlike TranslatedModel, no in-memory output is
    // made here.
    Output& translated(void (*write)(const std::string&)) {
        write(modelPath());
        translateOk("model.qarn.mem", "out.xml");
        return open("out.xml");
    }
};

// Looks only in the first Network under the system. at(0) throws std::out_of_range when the system
// has no Network.
Talvex::Processor processorOf(const Output& out, const std::string& name) {
    return child<Talvex::Processor>(children<Talvex::Network>(out.system).at(0), name);
}

TEST_F(Document, ComponentsPortsAndLinks) {
    Output& out = translated(writeComponentsModel);
    Talvex::Processor nodeA = processorOf(out, "nodeA");
    Talvex::Processor nodeB = processorOf(out, "nodeB");
    // writeComponentsModel creates nodeA before nodeB, and the ids come out as 1 and 2 in that
    // order.
    EXPECT_EQ(int64_t(nodeA.id()), 1);
    EXPECT_EQ(int64_t(nodeB.id()), 2);
    Talvex::CommPort busA = child<Talvex::CommPort>(nodeA, "busA");
    Talvex::CommPort busB = child<Talvex::CommPort>(nodeB, "busB");
    Talvex::Link cable = child<Talvex::Link>(children<Talvex::Network>(out.system).at(0), "cable");
    // The link's src and dst follow the argument order of m.link(rig, "cable", busA, busB).
    EXPECT_EQ(Talvex::CommPort(cable.src()), busA);
    EXPECT_EQ(Talvex::CommPort(cable.dst()), busB);

    Talvex::ComponentInstance sensor = instanceOf(nodeA, "sensor1");
    Talvex::ComponentInstance display = instanceOf(nodeB, "display1");
    Talvex::PublishPort reading = child<Talvex::PublishPort>(sensor, "reading");
    Talvex::SubscribePort show = child<Talvex::SubscribePort>(display, "show");
    // The port mappings in writeComponentsModel put the sensor's reading port on busA and the
    // display's show port on busB; each bus lists exactly that one port.
    EXPECT_EQ(std::set<Talvex::PublishPort>(busA.publisher()), std::set<Talvex::PublishPort>{reading});
    EXPECT_EQ(std::set<Talvex::SubscribePort>(busB.subscriber()), std::set<Talvex::SubscribePort>{show});

    // Both ends of the interface references, and the link's ports taken by
    // the invocation between the processors.
    Talvex::Interface telemetry = child<Talvex::Interface>(out.system, "Telemetry");
    Talvex::Facet status = child<Talvex::Facet>(sensor, "status");
    Talvex::Receptacle query = child<Talvex::Receptacle>(display, "query");
    // The facet and the receptacle both point at one Interface object, while implementedBy lists
    // only the facet side.
    EXPECT_EQ(Talvex::Interface(status.theInterface()), telemetry);
    EXPECT_EQ(Talvex::Interface(query.theInterface()), telemetry);
    EXPECT_EQ(std::set<Talvex::Facet>(telemetry.implementedBy()), std::set<Talvex::Facet>{status});
    // The poll invocation runs from display1 on nodeB to sensor1 on nodeA. Each end therefore
    // takes the CommPort of its own processor on the cable.
    EXPECT_EQ(Talvex::CommPort(status.CommPort()), busA);
    EXPECT_EQ(Talvex::CommPort(query.CommPort()), busB);
    // The value is the data-size argument "16" given to m.method for report.
    EXPECT_EQ(int64_t(child<Talvex::Method>(telemetry, "report").dataSize()), 16);

    // Threads with their deadlines; the joined processes are one.
    EXPECT_EQ(names(children<Talvex::Process>(nodeB)), std::vector<std::string>{"present"});
    // Deadlines trace from the builder's thread argument: "4" for slow gives 1000000 / 4 = 250000,
    // and "50" for fast gives 1000000 / 50 = 20000.
    Talvex::Thread slow = child<Talvex::Thread>(child<Talvex::Process>(nodeB, "present"), "slow");
    EXPECT_EQ(std::string(slow.deadline()), "250000");
    EXPECT_EQ(std::string(slow.priority()), "2");
    EXPECT_EQ(std::string(child<Talvex::Thread>(child<Talvex::Process>(nodeA, "acquire"), "fast").deadline()),
              "20000");

    // The Readings event type becomes an Event under the NormalMode interaction, published by
    // sensor1's reading port and delivered to display1's show port.
    Talvex::Event event = child<Talvex::Event>(child<Talvex::Interaction>(out.system, "NormalMode"), "Readings");
    EXPECT_EQ(Talvex::PublishPort(event.publish()), reading);
    EXPECT_EQ(std::set<Talvex::SubscribePort>(event.dst()), std::set<Talvex::SubscribePort>{show});
}

TEST_F(Document, ComponentModesMastersAndFaultModes) {
    Output& out = translated(writeModesModel);
    // NormalMode is present alongside one interaction per fault manager, LoseCpu1 and QuietLogger.
    // A set is compared because the order of the children is not checked.
    std::vector<std::string> interactions = names(children<Talvex::Interaction>(out.system));
    EXPECT_EQ(std::set<std::string>(interactions.begin(), interactions.end()),
              (std::set<std::string>{"NormalMode", "LoseCpu1", "QuietLogger"}));
    Talvex::Interaction loseCpu1 = child<Talvex::Interaction>(out.system, "LoseCpu1");
    std::set<std::string> modes;
    // Each fault mode of LoseCpu1 is keyed as "processor:mode" through its parent Processor. cpu1,
    // the processor that fails, has none; only cpu2 and cpu3 do.
    for (const Talvex::SystemMode& m : std::set<Talvex::SystemMode>(loseCpu1.src_systemmode())) {
        EXPECT_TRUE(bool(m.faultMode()));
        EXPECT_EQ(Talvex::Interaction(m.dst_interaction()), loseCpu1);
        modes.insert(std::string(Talvex::Processor::Cast(Talvex::TalvexObject(m.parent())).name()) + ":" +
                     std::string(m.name()));
    }
    EXPECT_EQ(modes, (std::set<std::string>{"cpu2:LoseCpu1", "cpu3:LoseCpu1"}));

    // ctl2 was placed with placeBackup, so it is looked up as a BackupComponent; ctl1 came from a
    // plain place.
    Talvex::ComponentInstance ctl1 = instanceOf(processorOf(out, "cpu1"), "ctl1");
    Talvex::ComponentInstance ctl2 =
        instanceOf<Talvex::BackupComponent>(processorOf(out, "cpu2"), "ctl2");
    // ctl2 is enabled by LoseCpu1 in the model, and that interaction is the only one it lists.
    EXPECT_EQ(std::set<Talvex::Interaction>(ctl2.interactions()), std::set<Talvex::Interaction>{loseCpu1});
    // Monitor distributes a shortcut to Controller, so its instance reads as a SupportComponent.
    // Its master is the plain instance ctl1, not the backup ctl2.
    Talvex::SupportComponent monitor =
        Talvex::SupportComponent::Cast(instanceOf(processorOf(out, "cpu2"), "mon1"));
    EXPECT_EQ(Talvex::ApplicationComponent(monitor.master()), Talvex::ApplicationComponent::Cast(ctl1));

    // The locked type's parts, modes with their members, and transitions.
    EXPECT_TRUE(bool(ctl1.locked()));
    // The type's Locked and Locker values appear on the instance and, below, on its modes as well.
    EXPECT_EQ(std::string(ctl1.locker()), "alice");
    Talvex::ComponentMode active = child<Talvex::ComponentMode>(ctl1, "Active");
    Talvex::ComponentMode standby = child<Talvex::ComponentMode>(ctl1, "Standby");
    EXPECT_TRUE(bool(active.initialMode()));
    EXPECT_FALSE(bool(standby.initialMode()));
    EXPECT_TRUE(bool(active.locked()));
    EXPECT_EQ(std::string(active.locker()), "alice");
    // Each mode's members are split by kind; Active holds run, command and tune, and Standby holds
    // state (hold's mode membership is not checked here).
    EXPECT_EQ(names(std::set<Talvex::Action>(active.actions())), std::vector<std::string>{"run"});
    EXPECT_EQ(names(std::set<Talvex::SubscribePort>(active.subscribePorts())), std::vector<std::string>{"command"});
    EXPECT_EQ(names(std::set<Talvex::Facet>(active.facets())), std::vector<std::string>{"tune"});
    EXPECT_EQ(names(std::set<Talvex::PublishPort>(standby.publishPorts())), std::vector<std::string>{"state"});
    // pause runs Active to Standby, matching the argument order of m.transition.
    Talvex::ModeTransition pause = child<Talvex::ModeTransition>(ctl1, "pause");
    EXPECT_EQ(Talvex::ComponentMode(pause.src()), active);
    EXPECT_EQ(Talvex::ComponentMode(pause.dst()), standby);
}

TEST_F(Document, TimersEventsAndInvocations) {
    Output& out = translated(writeInteractionsModel);
    Talvex::Processor cpu1 = processorOf(out, "cpu1");
    Talvex::Processor cpu2 = processorOf(out, "cpu2");
    Talvex::ComponentInstance w1 = instanceOf(cpu1, "w1");
    std::set<Talvex::Event> ticks;
    // The same checks hold in NormalMode and in the fault interaction LoseCpu3, and each run adds
    // that interaction's Tick event to ticks.
    for (const char* mode : {"NormalMode", "LoseCpu3"}) {
        Talvex::Interaction in = child<Talvex::Interaction>(out.system, mode);
        // Periods 10 and 10.5 read as 10: one timer and one event for both.
        std::vector<Talvex::TimerComponent> timers = children<Talvex::TimerComponent>(in);
        // Three timers are written (T10, T10.5 and T25), but only two are expected because T10.5
        // merges into T10.
        ASSERT_EQ(timers.size(), 2u) << mode;
        Talvex::TimerComponent t10 = byName(timers, "T10");
        EXPECT_EQ(std::string(t10.interval()), "10");
        EXPECT_TRUE(bool(t10.isPeriodic()));
        EXPECT_EQ(std::string(byName(timers, "T25").interval()), "25");
        Talvex::Event tick = child<Talvex::Event>(in, "Tick");
        // The Tick event names the merged T10 timer; tock's event takes the same path, as the
        // check after the loop shows.
        EXPECT_EQ(Talvex::TimerComponent(tick.timer()), t10);
        ticks.insert(tick);
        // NormalMode holds the request calls from w1, w2 and w3. LoseCpu3 fails cpu3, which loses
        // w3's call and leaves 2.
        EXPECT_EQ(children<Talvex::InvocationConnection>(in).size(), std::string(mode) == "NormalMode" ? 3u : 2u);
    }
    // tock was subscribed to Tock, yet its sources are exactly the two Tick events, one per
    // interaction, because T10.5 folded into T10.
    EXPECT_EQ(std::set<Talvex::Event>(child<Talvex::SubscribePort>(w1, "tock").src()), ticks);

    // The worker beside the server calls it directly, the one across the
    // link through the link's ports.
    Talvex::Facet in = child<Talvex::Facet>(instanceOf(cpu1, "s1"), "in");
    Talvex::Receptacle local = child<Talvex::Receptacle>(w1, "out");
    Talvex::Receptacle remote = child<Talvex::Receptacle>(instanceOf(cpu2, "w2"), "out");
    // w1 sits on cpu1 with s1, so its call uses no CommPort and the handle tests false.
    EXPECT_FALSE(Talvex::CommPort(local.CommPort()));
    // w2 on cpu2 reaches s1 across the lan link: the caller uses c2, and the server's facet uses
    // c1.
    EXPECT_EQ(Talvex::CommPort(remote.CommPort()), child<Talvex::CommPort>(cpu2, "c2"));
    EXPECT_EQ(Talvex::CommPort(in.CommPort()), child<Talvex::CommPort>(cpu1, "c1"));
    // All three calls are named request, and each is asynchronous because of the true argument to
    // m.invoke.
    for (const Talvex::InvocationConnection& c :
         children<Talvex::InvocationConnection>(child<Talvex::Interaction>(out.system, "NormalMode"))) {
        EXPECT_EQ(std::string(c.name()), "request");
        EXPECT_TRUE(bool(c.asynchronous()));
        EXPECT_EQ(Talvex::Facet(c.invokes()), in);
    }

    // Timing properties of the triggers and call-outs.
    std::vector<Talvex::ActionQoSProperties> onTick = children<Talvex::ActionQoSProperties>(w1);
    ASSERT_EQ(onTick.size(), 1u);
    // From onTick's list {"3", "10", "10", "1"}: the "3" comes out as 3000.000 and the first "10"
    // as 10.000.
    EXPECT_EQ(std::string(onTick[0].aggregateWCET()), "3000.000");
    EXPECT_EQ(std::string(onTick[0].requiredPeriod()), "10.000");
    EXPECT_EQ(Talvex::Action(onTick[0].action()), child<Talvex::Action>(w1, "work"));
    std::vector<Talvex::InvocationQoSProperties> onCall =
        children<Talvex::InvocationQoSProperties>(instanceOf(cpu1, "s1"));
    // s1 carries one entry, from the onCall trigger, whose third value "5" becomes the deadline.
    ASSERT_EQ(onCall.size(), 1u);
    EXPECT_EQ(Talvex::Facet(onCall[0].facet()), in);
    EXPECT_EQ(std::string(onCall[0].deadline()), "5");
}

// The output format gives a facet at most one component mode. A facet that
// is a member of two modes of its type ends under the mode translated last
// only, in the XML document as in the in-memory output: setting the facet's
// mode replaces the previous one.
TEST_F(Document, AFacetInTwoModesStaysOnlyInTheLast) {
    {
        // Builds a Pump type whose one facet, speed, is a member of both modes, On (the initial
        // one) and Off; the type is placed once as pump1.
        Cormel2Talvex::CormelModelBuilder m(modelPath());
        Cormel::ComponentType type = m.componentType("Pump");
        Cormel::Facet speed = m.facet(type, "speed", m.interface("Speed"));
        Cormel::Mode on = m.mode(type, "On", true);
        Cormel::Mode off = m.mode(type, "Off");
        on.members() += speed;
        off.members() += speed;
        m.place(m.process(m.processor(m.configuration("C"), "cpu"), "p"), type, "pump1");
        m.save();
    }
    translateOk("model.qarn.mem", "out.xml");
    translateOk("model.qarn.mem", "out.xml.mem");
    EXPECT_EQ(xmllint("out.xml").exitCode, 0);
    // On is translated before Off here, so in both outputs the facet is listed under Off only.
    for (const char* document : {"out.xml", "out.xml.mem"}) {
        Talvex::ComponentInstance pump = instanceOf(processorOf(open(document), "cpu"), "pump1");
        Talvex::Facet speed = child<Talvex::Facet>(pump, "speed");
        const size_t inOn = std::set<Talvex::Facet>(child<Talvex::ComponentMode>(pump, "On").facets()).count(speed);
        const size_t inOff = std::set<Talvex::Facet>(child<Talvex::ComponentMode>(pump, "Off").facets()).count(speed);
        EXPECT_EQ(inOn, 0u) << document;
        EXPECT_EQ(inOff, 1u) << document;
    }
    for (const char* document : {"out.xml", "out.xml.mem"}) {
        Talvex::ComponentInstance pump = instanceOf(processorOf(open(document), "cpu"), "pump1");
        // modes() is read as a single ComponentMode, which holds one value.
        EXPECT_EQ(Talvex::ComponentMode(child<Talvex::Facet>(pump, "speed").modes()),
                  child<Talvex::ComponentMode>(pump, "Off"))
            << document;
    }
}


// The value of an attribute of the element whose tag opens at `tag`.
std::string attributeAt(const std::string& document, std::string::size_type tag, const std::string& attribute) {
    // Searches from the tag for ` attribute="`. A match found after the first '>' belongs to a
    // later element and yields "". A tag of npos also yields "".
    const std::string::size_type at = document.find(" " + attribute + "=\"", tag);
    if (tag == std::string::npos || at == std::string::npos || at > document.find('>', tag)) return "";
    // Skips the leading space, the '=' and the opening quote. For "_id", the searched text `
    // _id="` is 3 + 3 = 6 characters long.
    const std::string::size_type value = at + attribute.size() + 3;
    return document.substr(value, document.find('"', value) - value);
}

// The store's archetype rules hold for documents too: an archetype of
// another class, or one that contains the object, is refused at open.
TEST_F(Document, ArchetypesOfAnotherClassOrAroundTheObjectAreRefused) {
    // Only out.xml is used here; the model's content just has to hold a CommPort, a Facet and the
    // component that contains the facet.
    translated(writeComponentsModel);
    const std::string original = translator_test::readFile(dir.file("out.xml"));
    const std::string::size_type port = original.find("<CommPort ");
    const std::string::size_type facet = original.find("<Facet ");
    // Takes the last ApplicationComponent opened before the first Facet, which the test treats as
    // the element that contains that facet.
    const std::string::size_type instance = original.rfind("<ApplicationComponent ", facet);  // the facet's
    const std::string portId = attributeAt(original, port, "_id");
    const std::string facetId = attributeAt(original, facet, "_id");
    const std::string instanceId = attributeAt(original, instance, "_id");
    // An empty id means the attribute was not found within its tag; the edits below would then be
    // meaningless.
    ASSERT_FALSE(portId.empty() || facetId.empty() || instanceId.empty());

    // Attributes go in right after the tag names, the later element first.
    auto edited = [&](std::string::size_type first, const std::string& firstAttribute, std::string::size_type second,
                      const std::string& secondAttribute) {
        // Inserts at the later offset first, so the earlier offset stays valid. Each attribute
        // goes in at the first space after its tag name.
        std::string document = original;
        if (first > second) {
            // After the swap, `first` holds the later element's offset, which is why the attribute
            // pairs are crossed in this branch.
            std::swap(first, second);
            document.insert(document.find(' ', second), " " + firstAttribute);
            document.insert(document.find(' ', first), " " + secondAttribute);
        } else {
            document.insert(document.find(' ', second), " " + secondAttribute);
            document.insert(document.find(' ', first), " " + firstAttribute);
        }
        return document;
    };
    // First case: a CommPort names a Facet as its archetype, which is a class mismatch. Second
    // case: a Facet names its own containing component as its archetype. Each edit also adds the
    // reverse attribute.
    const std::pair<std::string, std::string> cases[] = {
        {edited(port, "_archetype=\"" + facetId + "\"", facet, "_derived=\"" + portId + "\""),
         "CommPort " + portId + " names " + facetId + " as _archetype, which is a Facet"},
        {edited(instance, "_instances=\"" + facetId + "\"", facet, "_archetype=\"" + instanceId + "\""),
         "Facet " + facetId + " names " + instanceId + " as _archetype, which contains it"},
    };
    // Each bad document is written to the same bad.xml and opened with a fresh network. messageOf
    // yields the text of what the open raised.
    for (const auto& [document, message] : cases) {
        translator_test::writeFile(dir.file("bad.xml"), document);
        Ardo::DispatchingDataNetwork network(Talvex::diagram);
        EXPECT_EQ(ArdoTest::messageOf([&] { network.OpenExisting(dir.file("bad.xml"), "", Ardo::CHANGES_LOST_DEFAULT); }),
                  "Inconsistent archetype relation: " + message);
    }
}

}  // namespace
}  // namespace e2e
