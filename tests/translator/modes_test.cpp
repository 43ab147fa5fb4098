// The normal mode, the fault modes and the interactions of each: events,
// subscriptions, shared timers and invocations.
#include "translator_fixture.h"

namespace translator_test {
namespace {

using Cormel2Talvex::CormelModelBuilder;

// The names of the placements whose instances list the interaction.
std::set<std::string> participants(const Talvex::Network& network, const Talvex::Interaction& interaction) {
    // Collects assignment names rather than instance names, so the tests can compare against
    // placement names such as "m1"; the set also makes the order of processors and assignments
    // irrelevant.
    std::set<std::string> result;
    for (const Talvex::Processor& p : children<Talvex::Processor>(network))
        for (const Talvex::ComponentAssignment& a : children<Talvex::ComponentAssignment>(p)) {
            // Each assignment points at the instance it places; membership in an interaction is
            // read from that instance, not from the assignment.
            Talvex::ComponentInstance instance = a.dst();
            // The instance's interaction list is copied into a set only to test membership with
            // count.
            if (std::set<Talvex::Interaction>(instance.interactions()).count(interaction)) result.insert(a.name());
        }
    return result;
}

// "processor:name" of each system mode of the interaction.
std::set<std::string> systemModes(const Talvex::Interaction& interaction, bool faultMode) {
    // Entries are "processor:mode" strings so that modes with the same name on different
    // processors stay distinct.
    std::set<std::string> result;
    for (const Talvex::SystemMode& m : std::set<Talvex::SystemMode>(interaction.src_systemmode())) {
        // Every mode of the interaction must carry the expected fault flag; a mismatch fails
        // inside the helper, before the caller compares names.
        EXPECT_EQ(bool(m.faultMode()), faultMode);
        // A system mode's parent is taken to be its processor; the cast would not yield a
        // processor name if the mode sat anywhere else.
        Talvex::Processor p = Talvex::Processor::Cast(Talvex::TalvexObject(m.parent()));
        result.insert(std::string(p.name()) + ":" + std::string(m.name()));
    }
    return result;
}

TEST_F(TranslatorTest, FaultModesRemoveFailedDisabledAndDependentComponents) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::ComponentType master = m.componentType("M");
        Cormel::ComponentType dependent = m.componentType("D");
        Cormel::ComponentType plain = m.componentType("X");
        // Makes D depend on M. The fault-mode expectations below turn on this: when M is gone, the
        // first placement of D ("d1") goes with it, but "d2" stays.
        m.distribute(dependent, master);
        Cormel::Configuration c = m.configuration("C");
        Cormel::Processor cpu1 = m.processor(c, "cpu1");
        Cormel::Processor cpu2 = m.processor(c, "cpu2");
        Cormel::Processor cpu3 = m.processor(c, "cpu3");
        Cormel::Process p1 = m.process(cpu1, "p1");
        Cormel::Process p2 = m.process(cpu2, "p2");
        Cormel::Process p3 = m.process(cpu3, "p3");
        Cormel::NormalComponent m1 = m.place(p1, master, "m1");
        m.place(p1, plain, "x2");
        Cormel::NormalComponent d1 = m.place(p2, dependent, "d1");
        m.place(p2, dependent, "d2");
        m.place(p3, plain, "x1");
        // The backup is not among the normal participants; it takes part only in a mode whose
        // fault manager enables it.
        Cormel::BackupComponent b1 = m.placeBackup(p3, plain, "b1");

        // LoseCpu1 fails cpu1 and enables b1. Traced: m1 and x2 are dropped with cpu1; d1 is
        // dropped as the first placement of the type distributed from the lost master; b1 is
        // added. This leaves d2, x1 and b1.
        Cormel::FaultMgmt loseCpu1 = m.faultManager(c, "LoseCpu1");
        m.failProcessor(loseCpu1, cpu1);
        m.enable(loseCpu1, b1);
        m.disable(m.faultManager(c, "DisableD"), d1);
        m.disable(m.faultManager(c, "DisableM"), m1);
        // A fault manager with no actions, used to check that a fault mode starts from every
        // normal placement.
        m.faultManager(c, "Nothing");
        m.save();
    }
    translate();
    // NormalMode comes first, followed by one interaction per fault manager in the order the
    // managers were created.
    EXPECT_EQ(names(children<Talvex::Interaction>(output().system)),
              (std::vector<std::string>{"NormalMode", "LoseCpu1", "DisableD", "DisableM", "Nothing"}));
    Talvex::Network net = network();
    const std::set<std::string> everyNormal{"m1", "x2", "d1", "d2", "x1"};
    EXPECT_EQ(participants(net, interaction("NormalMode")), everyNormal);
    EXPECT_EQ(systemModes(interaction("NormalMode"), false),
              (std::set<std::string>{"cpu1:normal", "cpu2:normal", "cpu3:normal"}));

    // The failed processor's components go, with the first placement of the
    // type distributed from the failed master; the enabled backup comes in.
    EXPECT_EQ(participants(net, interaction("LoseCpu1")), (std::set<std::string>{"d2", "x1", "b1"}));
    // The failed processor gets no system mode in that fault mode; each surviving processor gets
    // one named after the fault manager.
    EXPECT_EQ(systemModes(interaction("LoseCpu1"), true), (std::set<std::string>{"cpu2:LoseCpu1", "cpu3:LoseCpu1"}));
    // Disabling a dependent leaves its master; disabling a master drops the
    // dependent's first placement.
    EXPECT_EQ(participants(net, interaction("DisableD")), (std::set<std::string>{"m1", "x2", "d2", "x1"}));
    // Disabling m1 also drops d1, the first placement of the dependent type, while x2, d2 and x1
    // are unaffected.
    EXPECT_EQ(participants(net, interaction("DisableM")), (std::set<std::string>{"x2", "d2", "x1"}));
    // Every fault mode starts from all placed components.
    EXPECT_EQ(participants(net, interaction("Nothing")), everyNormal);
    // When nothing fails, all three processors get the fault mode, with the flag set to true.
    EXPECT_EQ(systemModes(interaction("Nothing"), true),
              (std::set<std::string>{"cpu1:Nothing", "cpu2:Nothing", "cpu3:Nothing"}));
}

// Each placement adds the interaction to its instance in placement order, so
// that is the order of the interaction's list in the document. The instances
// themselves are made in another order: a joined process's placements first.
TEST_F(TranslatorTest, AnInteractionListsItsInstancesInPlacementOrder) {
    // The test writes real XML and reads it back in document order, so it needs the DOM backend to
    // be among the registered backend names.
    if (Ardo::backendNames().find(" DOM") == std::string::npos) GTEST_SKIP() << "no XML backend registered";
    {
        CormelModelBuilder m(modelPath());
        Cormel::Configuration c = m.configuration("C");
        Cormel::Processor cpu = m.processor(c, "cpu");
        Cormel::Process a = m.process(cpu, "A");
        Cormel::Process b = m.process(cpu, "B");
        // Joining A and B makes the instances be created in a different order from the placements;
        // the expected lists below still follow placement order.
        m.sameProcess(cpu, a, b);
        m.place(a, m.componentType("First"), "first");
        m.place(b, m.componentType("Second"), "second");
        // The enabled backup is placed last, in its own process, so it is expected only in FM's
        // list and only at the end.
        m.enable(m.faultManager(c, "FM"), m.placeBackup(m.process(cpu, "C"), m.componentType("Spare"), "spare"));
        m.save();
    }
    // The binary is run on files, unlike translate(), so the order checked is the order stored in
    // the written document.
    ProgramRun run = runBinary(dir, {"model.qarn.mem", "out.xml"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    Output out(dir.file("out.xml"));
    auto listed = [&](const std::string& mode) {
        Talvex::Interaction interaction = child<Talvex::Interaction>(out.system, mode);
        std::vector<std::string> result;
        // Reads the association peers directly, in stored order; a std::set copy would sort them
        // and hide the order under test.
        for (Ardo::ObjectImplementation* peer : interaction.implementation()->getAssociation(
                 Talvex::Interaction::metaRole_componentInstances, Ardo::PEERS))
            result.push_back(Talvex::ComponentInstance::Cast(Ardo::ObjectHandle(peer)).name());
        return result;
    };
    // Instances are named after their component types, hence "First"/"Second" rather than the
    // placement names.
    EXPECT_EQ(listed("NormalMode"), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(listed("FM"), (std::vector<std::string>{"First", "Second", "Spare"}));
}

TEST_F(TranslatorTest, SubscribersGetTheEventOfAPublisherOnTheirProcessorOrTheLatestOne) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::ComponentType pub = m.componentType("Pub");
        Cormel::PublishPort out = m.publishPort(pub, "out");
        Cormel::ComponentType sub = m.componentType("Sub");
        Cormel::SubscribePort in = m.subscribePort(sub, "in");
        Cormel::EventType e = m.eventType("E");
        // Every placement of Pub publishes E through its "out" port, so NormalMode gets one E
        // event per Pub placement.
        m.publish(out, e);
        m.subscribe(m.eventChannel(e), in);
        Cormel::Configuration c = m.configuration("C");
        Cormel::Process p1 = m.process(m.processor(c, "cpu1"), "p1");
        Cormel::Process p2 = m.process(m.processor(c, "cpu2"), "p2");
        Cormel::Process p3 = m.process(m.processor(c, "cpu3"), "p3");
        m.place(p1, pub, "pub1");
        m.place(p1, sub, "sub1");
        m.place(p2, pub, "pub2");
        m.place(p2, sub, "sub2");
        m.place(p3, sub, "sub3");
        m.save();
    }
    translate();
    Talvex::Interaction normal = interaction("NormalMode");
    std::vector<Talvex::Event> events = children<Talvex::Event>(normal);
    // Two events that share the name E, one for each of pub1 and pub2.
    EXPECT_EQ(names(events), (std::vector<std::string>{"E", "E"}));
    auto outOf = [&](const char* cpu, const char* placement) {
        return child<Talvex::PublishPort>(instanceOf(processor(cpu), placement), "out");
    };
    auto eventOf = [&](const Talvex::PublishPort& port) {
        for (const Talvex::Event& e : events)
            if (Talvex::PublishPort(e.publish()) == port) return e;
        // A default event tests false, which lets the ASSERT_TRUE calls below catch a publisher
        // that has no event.
        return Talvex::Event();
    };
    auto sources = [&](const char* cpu, const char* placement) {
        return std::set<Talvex::Event>(child<Talvex::SubscribePort>(instanceOf(processor(cpu), placement), "in").src());
    };
    Talvex::Event e1 = eventOf(outOf("cpu1", "pub1"));
    Talvex::Event e2 = eventOf(outOf("cpu2", "pub2"));
    ASSERT_TRUE(e1);
    ASSERT_TRUE(e2);
    // sub1 and sub2 are fed by the publisher on their own processor; sub3 on cpu3 has none, so it
    // gets pub2, the latest placement.
    EXPECT_EQ(sources("cpu1", "sub1"), std::set<Talvex::Event>{e1});
    EXPECT_EQ(sources("cpu2", "sub2"), std::set<Talvex::Event>{e2});
    EXPECT_EQ(sources("cpu3", "sub3"), std::set<Talvex::Event>{e2});
}

TEST_F(TranslatorTest, TimersOfOnePeriodShareOneTimerComponentPerMode) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::ComponentType a = m.componentType("A");
        Cormel::SubscribePort tickA = m.subscribePort(a, "tick");
        Cormel::ComponentType b = m.componentType("B");
        Cormel::SubscribePort tickB = m.subscribePort(b, "tick");
        Cormel::SubscribePort slow = m.subscribePort(b, "slow");
        Cormel::EventType fast = m.eventType("Fast");
        Cormel::EventType alsoFast = m.eventType("AlsoFast");
        Cormel::EventType slower = m.eventType("Slower");
        m.publish(m.timer("T10", "10"), fast);
        // T10.5 publishes AlsoFast, yet no component or event of its own is expected: it shares
        // T10's component, and b1's tick receives Fast.
        m.publish(m.timer("T10.5", "10.5"), alsoFast);
        m.publish(m.timer("T20", "20"), slower);
        m.subscribe(fast, tickA);
        m.subscribe(alsoFast, tickB);
        m.subscribe(slower, slow);
        Cormel::Configuration c = m.configuration("C");
        Cormel::Process p = m.process(m.processor(c, "cpu"), "p");
        m.place(p, a, "a1");
        m.place(p, b, "b1");
        m.faultManager(c, "Again");
        m.save();
    }
    translate();
    // The same checks run for the normal mode and for the fault mode, so each mode has its own
    // timer components and events.
    for (const char* mode : {"NormalMode", "Again"}) {
        Talvex::Interaction in = interaction(mode);
        std::vector<Talvex::TimerComponent> timers = children<Talvex::TimerComponent>(in);
        // Only T10 and T20 appear; the shared period yields one component, named after T10.
        ASSERT_EQ(names(timers), (std::vector<std::string>{"T10", "T20"})) << mode;
        Talvex::TimerComponent t10 = byName(timers, "T10");
        EXPECT_EQ(std::string(t10.interval()), "10");
        EXPECT_TRUE(bool(t10.isPeriodic()));
        // Only interval and periodicity are filled; maximum and resolution stay empty strings.
        EXPECT_EQ(std::string(t10.maximum()), "");
        EXPECT_EQ(std::string(t10.resolution()), "");
        EXPECT_EQ(std::string(byName(timers, "T20").interval()), "20");
        std::vector<Talvex::Event> events = children<Talvex::Event>(in);
        ASSERT_EQ(names(events), (std::vector<std::string>{"Fast", "Slower"})) << mode;
        Talvex::Event fast = byName(events, "Fast");
        EXPECT_EQ(Talvex::TimerComponent(fast.timer()), t10);
        // T10 owns exactly one event, Fast, so no separate event was made for AlsoFast.
        EXPECT_EQ(std::set<Talvex::Event>(t10.event()), std::set<Talvex::Event>{fast});
    }
    // Each mode adds its own events to the subscribe ports.
    Talvex::ComponentInstance b1 = instanceOf(processor("cpu"), "b1");
    // b1's tick port collects events from both modes, and they all share the name Fast.
    std::set<Talvex::Event> tick = child<Talvex::SubscribePort>(b1, "tick").src();
    EXPECT_EQ(names(tick), (std::vector<std::string>{"Fast", "Fast"}));
    // Exactly one of the two comes from NormalMode; the other comes from Again.
    EXPECT_EQ(tick.count(byName(children<Talvex::Event>(interaction("NormalMode")), "Fast")), 1u);
}

// A subscription to an event of a type out of the mode takes the event of the
// matching port of the type's master, when the master is in the mode: with
// "d1" disabled, m1's event. With the master's first placement "m1" disabled,
// the master is out of the mode as well (and with it the dependent's first
// placement), so the subscription goes unfed, although "m2" still publishes
// the master's event in that mode.
TEST_F(TranslatorTest, APublisherOutsideTheModeIsReplacedByItsActiveMaster) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::ComponentType master = m.componentType("M");
        Cormel::PublishPort masterOut = m.publishPort(master, "out");
        Cormel::ComponentType dependent = m.componentType("D");
        Cormel::PublishPort dependentOut = m.publishPort(dependent, "out");
        m.distribute(dependent, master);
        Cormel::ComponentType sub = m.componentType("S");
        Cormel::SubscribePort in = m.subscribePort(sub, "in");
        m.publish(masterOut, m.eventType("FromMaster"));
        Cormel::EventType fromDependent = m.eventType("FromDependent");
        m.publish(dependentOut, fromDependent);
        m.subscribe(fromDependent, in);
        Cormel::Configuration c = m.configuration("C");
        Cormel::Process p = m.process(m.processor(c, "cpu"), "p");
        Cormel::NormalComponent m1 = m.place(p, master, "m1");
        // A second master placement that stays active when m1 is disabled, and that still
        // publishes FromMaster in NoMaster.
        m.place(p, master, "m2");
        Cormel::NormalComponent d1 = m.place(p, dependent, "d1");
        m.place(p, sub, "s1");
        m.disable(m.faultManager(c, "NoDependent"), d1);
        // Disabling m1, the master's first placement, takes the master type out of NoMaster,
        // together with d1, the dependent's first placement.
        m.disable(m.faultManager(c, "NoMaster"), m1);
        m.save();
    }
    translate();
    // NoMaster keeps only m2 and s1: m1 is disabled and d1 goes with it.
    EXPECT_EQ(participants(network(), interaction("NoMaster")), (std::set<std::string>{"m2", "s1"}));
    // FromDependent has no publisher in NoMaster; only m2's FromMaster remains.
    EXPECT_EQ(names(children<Talvex::Event>(interaction("NoMaster"))), std::vector<std::string>{"FromMaster"});
    const Talvex::PublishPort m1Out = child<Talvex::PublishPort>(instanceOf(processor("cpu"), "m1"), "out");
    // Keys include the interaction name, because events in different modes share names.
    std::set<std::string> sources;  // "interaction:event"
    for (const Talvex::Event& e :
         std::set<Talvex::Event>(child<Talvex::SubscribePort>(instanceOf(processor("cpu"), "s1"), "in").src())) {
        // An event's parent is the interaction (mode) it belongs to.
        const std::string mode = Talvex::Interaction::Cast(Talvex::TalvexObject(e.parent())).name();
        sources.insert(mode + ":" + std::string(e.name()));
        if (mode == "NoDependent") {
            // With only d1 disabled, the master is still in the mode, and s1 is fed from m1's out
            // port.
            EXPECT_EQ(Talvex::PublishPort(e.publish()), m1Out);
        }
    }
    // No NoMaster entry is expected: s1's subscription goes unfed there even though m2 publishes.
    EXPECT_EQ(sources, (std::set<std::string>{"NormalMode:FromDependent", "NoDependent:FromMaster"}));
}

TEST_F(TranslatorTest, InvocationsAcrossProcessorsUseTheLinksCommunicationPorts) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::Interface api = m.interface("Api");
        Cormel::ComponentType server = m.componentType("Server");
        Cormel::Facet f = m.facet(server, "f", api);
        Cormel::ComponentType client = m.componentType("Client");
        Cormel::Receptacle r = m.receptacle(client, "r", api);
        // The test expects each resulting connection to be asynchronous, as checked in the loop
        // below.
        m.invoke(r, f, "call", true);
        Cormel::Configuration c = m.configuration("C");
        Cormel::Processor cpu1 = m.processor(c, "cpu1");
        Cormel::Processor cpu2 = m.processor(c, "cpu2");
        Cormel::Processor cpu3 = m.processor(c, "cpu3");
        Cormel::CommPort cp1 = m.commPort(cpu1, "cp1");
        Cormel::CommPort cp2 = m.commPort(cpu2, "cp2");
        // cpu3 gets a comm port, but it has no link, so "isolated" is expected to get no comm
        // port.
        m.commPort(cpu3, "cp3");
        // Only cpu1 and cpu2 are connected, through cp1 and cp2.
        m.link(c, "wire", cp1, cp2);
        Cormel::Process p1 = m.process(cpu1, "p1");
        m.place(p1, server, "srv");
        m.place(p1, client, "local");
        m.place(m.process(cpu2, "p2"), client, "linked");
        m.place(m.process(cpu3, "p3"), client, "isolated");
        m.save();
    }
    translate();
    Talvex::Facet f = child<Talvex::Facet>(instanceOf(processor("cpu1"), "srv"), "f");
    Talvex::Receptacle local = child<Talvex::Receptacle>(instanceOf(processor("cpu1"), "local"), "r");
    Talvex::Receptacle linked = child<Talvex::Receptacle>(instanceOf(processor("cpu2"), "linked"), "r");
    Talvex::Receptacle isolated = child<Talvex::Receptacle>(instanceOf(processor("cpu3"), "isolated"), "r");
    std::vector<Talvex::InvocationConnection> connections =
        children<Talvex::InvocationConnection>(interaction("NormalMode"));
    // One connection per client placement; all three go to the single server on cpu1.
    ASSERT_EQ(connections.size(), 3u);
    std::set<Talvex::Receptacle> callers;
    for (const Talvex::InvocationConnection& c : connections) {
        EXPECT_EQ(std::string(c.name()), "call");
        EXPECT_TRUE(bool(c.asynchronous()));
        EXPECT_EQ(Talvex::Facet(c.invokes()), f);
        callers.insert(Talvex::Receptacle(c.callout()));
    }
    EXPECT_EQ(callers, (std::set<Talvex::Receptacle>{local, linked, isolated}));
    // A caller on the server's own processor needs no comm port; the linked caller uses its end of
    // the link, cp2.
    EXPECT_FALSE(Talvex::CommPort(local.CommPort()));
    EXPECT_EQ(Talvex::CommPort(linked.CommPort()), child<Talvex::CommPort>(processor("cpu2"), "cp2"));
    // The facet side takes the link's other end, cp1 on the server's processor.
    EXPECT_EQ(Talvex::CommPort(f.CommPort()), child<Talvex::CommPort>(processor("cpu1"), "cp1"));
    // An unlinked caller gets no comm port, yet its connection still exists.
    EXPECT_FALSE(Talvex::CommPort(isolated.CommPort()));
}

// Where no active component offers the facet on the caller's processor, the
// facet of the latest placement is taken, even one out of the mode.
TEST_F(TranslatorTest, InvocationsFallBackToTheLatestPlacementEvenOutOfTheMode) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::Interface api = m.interface("Api");
        Cormel::ComponentType server = m.componentType("Server");
        Cormel::Facet f = m.facet(server, "f", api);
        Cormel::ComponentType client = m.componentType("Client");
        m.invoke(m.receptacle(client, "r", api), f, "call");
        Cormel::Configuration c = m.configuration("C");
        Cormel::Processor cpu1 = m.processor(c, "cpu1");
        Cormel::Processor cpu2 = m.processor(c, "cpu2");
        m.place(m.process(cpu1, "p1"), server, "srv1");
        m.place(m.process(cpu2, "p2"), server, "srv2");
        m.place(m.process(m.processor(c, "cpu3"), "p3"), client, "cli");
        // cpu2 fails in LoseCpu2, so srv2 is out of that mode.
        m.failProcessor(m.faultManager(c, "LoseCpu2"), cpu2);
        m.save();
    }
    translate();
    Talvex::Facet latest = child<Talvex::Facet>(instanceOf(processor("cpu2"), "srv2"), "f");
    // cli on cpu3 has no server on its processor, so both modes use srv2, the latest placement,
    // including the mode where srv2 is out.
    for (const char* mode : {"NormalMode", "LoseCpu2"}) {
        std::vector<Talvex::InvocationConnection> connections = children<Talvex::InvocationConnection>(interaction(mode));
        ASSERT_EQ(connections.size(), 1u) << mode;
        EXPECT_EQ(Talvex::Facet(connections[0].invokes()), latest) << mode;
    }
}

// A type whose only placement in a mode is an enabled backup publishes to
// its subscribers and serves its callers in that mode.
TEST_F(TranslatorTest, ATypeActiveOnlyThroughAnEnabledBackupPublishesAndServes) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::Interface api = m.interface("Api");
        Cormel::ComponentType server = m.componentType("Server");
        Cormel::PublishPort out = m.publishPort(server, "out");
        Cormel::Facet f = m.facet(server, "f", api);
        Cormel::ComponentType client = m.componentType("Client");
        Cormel::SubscribePort in = m.subscribePort(client, "in");
        m.invoke(m.receptacle(client, "r", api), f, "call");
        Cormel::EventType e = m.eventType("E");
        m.publish(out, e);
        m.subscribe(m.eventChannel(e), in);
        Cormel::Configuration c = m.configuration("C");
        Cormel::Processor cpu1 = m.processor(c, "cpu1");
        Cormel::Process p2 = m.process(m.processor(c, "cpu2"), "p2");
        m.place(m.process(cpu1, "p1"), server, "main");
        // The backup shares cpu2 with the client, and LoseCpu1 enables it while main's processor
        // fails.
        Cormel::BackupComponent spare = m.placeBackup(p2, server, "spare");
        m.place(p2, client, "cli");
        Cormel::FaultMgmt loseCpu1 = m.faultManager(c, "LoseCpu1");
        m.failProcessor(loseCpu1, cpu1);
        m.enable(loseCpu1, spare);
        m.save();
    }
    translate();
    // The backup's instance is looked up as a BackupComponent, unlike the normal placements.
    Talvex::ComponentInstance spare = instanceOf<Talvex::BackupComponent>(processor("cpu2"), "spare");
    Talvex::ComponentInstance cli = instanceOf(processor("cpu2"), "cli");
    Talvex::Interaction mode = interaction("LoseCpu1");
    std::vector<Talvex::Event> events = children<Talvex::Event>(mode);
    // main is gone in LoseCpu1, so its single event must come from the spare's out port.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Talvex::PublishPort(events[0].publish()), child<Talvex::PublishPort>(spare, "out"));
    EXPECT_EQ(std::set<Talvex::Event>(child<Talvex::SubscribePort>(cli, "in").src()).count(events[0]), 1u);
    std::vector<Talvex::InvocationConnection> calls = children<Talvex::InvocationConnection>(mode);
    ASSERT_EQ(calls.size(), 1u);
    // The call is also served by the spare's facet, with the client's receptacle as the caller.
    EXPECT_EQ(Talvex::Facet(calls[0].invokes()), child<Talvex::Facet>(spare, "f"));
    EXPECT_EQ(Talvex::Receptacle(calls[0].callout()), child<Talvex::Receptacle>(cli, "r"));
}

// A placement on the caller's processor that is out of the mode does not
// serve it there; with no active placement on that processor the latest
// placement does. The first placement keeps the type in the mode.
TEST_F(TranslatorTest, APlacementOutOfTheModeNeverServesOnTheCallersProcessor) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::Interface api = m.interface("Api");
        Cormel::ComponentType server = m.componentType("Server");
        Cormel::Facet f = m.facet(server, "f", api);
        Cormel::ComponentType client = m.componentType("Client");
        m.invoke(m.receptacle(client, "r", api), f, "call");
        Cormel::Configuration c = m.configuration("C");
        // This first placement keeps the Server type in every mode, so disabling "local" does not
        // remove the type.
        m.place(m.process(m.processor(c, "cpu0"), "p0"), server, "first");
        Cormel::Process p1 = m.process(m.processor(c, "cpu1"), "p1");
        Cormel::NormalComponent local = m.place(p1, server, "local");
        m.place(p1, client, "cli");
        m.place(m.process(m.processor(c, "cpu2"), "p2"), server, "last");
        // NoLocal disables the only server on the client's processor.
        m.disable(m.faultManager(c, "NoLocal"), local);
        m.save();
    }
    translate();
    // In NormalMode the same-processor placement serves. In NoLocal it is out of the mode, so the
    // latest placement "last" serves rather than "first".
    const std::pair<const char*, Talvex::Facet> expected[] = {
        {"NormalMode", child<Talvex::Facet>(instanceOf(processor("cpu1"), "local"), "f")},
        {"NoLocal", child<Talvex::Facet>(instanceOf(processor("cpu2"), "last"), "f")},
    };
    for (const auto& [mode, facet] : expected) {
        std::vector<Talvex::InvocationConnection> calls = children<Talvex::InvocationConnection>(interaction(mode));
        ASSERT_EQ(calls.size(), 1u) << mode;
        EXPECT_EQ(Talvex::Facet(calls[0].invokes()), facet) << mode;
    }
}

}  // namespace
}  // namespace translator_test
