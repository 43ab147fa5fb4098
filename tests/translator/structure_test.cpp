// The static structure: interfaces, network, processors, processes, threads,
// placed components and what each component instance holds.
#include <algorithm>
#include <map>

#include "input_cache.h"
#include "translator_fixture.h"

namespace translator_test {
namespace {

using Cormel2Talvex::CormelModelBuilder;
using Cormel2Talvex::className;

// Accepts an optional leading '-' followed by at least one digit and nothing else, so "", "-",
// "+5" and " 5" are all rejected. It checks that each guid is an integer written in plain decimal
// digits.
bool isDecimal(const std::string& s) {
    if (s.empty()) return false;
    // A leading minus is skipped before the digit scan, so negative ids also count as decimal.
    size_t i = s[0] == '-' ? 1 : 0;
    // A lone "-" has no digits after the sign and must not pass as a number.
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Even with no configurations, interfaces or types, the output must hold exactly one System with a
// "us" time unit and one empty Network. It must also hold one Interaction named NormalMode that
// has no source modes and no events.
TEST_F(TranslatorTest, AnEmptyModelGivesASystemWithItsNetworkAndTheNormalMode) {
    // A builder saved with nothing added writes the smallest valid model for the program to read.
    CormelModelBuilder(modelPath()).save();
    translate();
    Output& out = output();
    EXPECT_EQ(std::string(out.system.timeUnit()), "us");
    std::vector<Talvex::Network> networks = children<Talvex::Network>(out.system);
    ASSERT_EQ(networks.size(), 1u);
    EXPECT_EQ(std::string(networks[0].name()), "Network");
    EXPECT_TRUE(children<Talvex::Processor>(networks[0]).empty());
    EXPECT_TRUE(children<Talvex::Interface>(out.system).empty());
    std::vector<Talvex::Interaction> interactions = children<Talvex::Interaction>(out.system);
    ASSERT_EQ(interactions.size(), 1u);
    EXPECT_EQ(std::string(interactions[0].name()), "NormalMode");
    // The default mode is reached from no other system mode, so its src_systemmode set is empty.
    EXPECT_TRUE(std::set<Talvex::SystemMode>(interactions[0].src_systemmode()).empty());
    EXPECT_TRUE(children<Talvex::Event>(interactions[0]).empty());
}

// Covers how method data sizes are read from free text and how every translated object is stamped.
TEST_F(TranslatorTest, InterfacesAndMethodsAreStampedAndSized) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::Interface pump = m.interface("Pump");
        m.method(pump, "start", "12");
        // An empty size text becomes 0, as the "stop" check below expects.
        m.method(pump, "stop", "");
        // Leading spaces and trailing words are tolerated; " 7 bytes" gives 7.
        m.method(pump, "reset", " 7 bytes");
        // This value is larger than a 32-bit int can hold, and the check below expects it clamped
        // to 2147483647 (2^31 − 1).
        m.method(pump, "huge", "99999999999");
        m.interface("Valve");
        m.save();
    }
    translate();
    std::vector<Talvex::Interface> interfaces = children<Talvex::Interface>(output().system);
    EXPECT_EQ(names(interfaces), (std::vector<std::string>{"Pump", "Valve"}));
    Talvex::Interface pump = byName(interfaces, "Pump");
    std::vector<Talvex::Method> methods = children<Talvex::Method>(pump);
    ASSERT_EQ(methods.size(), 4u);
    EXPECT_EQ(int64_t(byName(methods, "start").dataSize()), 12);
    EXPECT_EQ(int64_t(byName(methods, "stop").dataSize()), 0);
    EXPECT_EQ(int64_t(byName(methods, "reset").dataSize()), 7);
    EXPECT_EQ(int64_t(byName(methods, "huge").dataSize()), 2147483647);
    EXPECT_TRUE(children<Talvex::Method>(byName(interfaces, "Valve")).empty());

    // The stamp: the guid is the object's id in the run that wrote it.
    std::set<std::string> guids;
    // Checks one interface and two of its methods, which is enough to show that the stamp applies
    // across object kinds.
    for (const Talvex::TalvexObject& o : std::vector<Talvex::TalvexObject>{pump, methods[0], methods[1]}) {
        const std::string guid = o.guid();
        EXPECT_TRUE(isDecimal(guid)) << guid;
        guids.insert(guid);
        // Every authoring field of the stamp is left empty and the object is unlocked; only the
        // guid carries a value.
        EXPECT_EQ(std::string(o.creator()), "");
        EXPECT_EQ(std::string(o.creationDate()), "");
        EXPECT_EQ(std::string(o.lastModifier()), "");
        EXPECT_EQ(std::string(o.lastModDate()), "");
        EXPECT_FALSE(bool(o.locked()));
        EXPECT_EQ(std::string(o.locker()), "");
    }
    // The three guids must differ, so each object gets its own id from the run.
    EXPECT_EQ(guids.size(), 3u);
}

// Processor ids restart in each configuration rather than running across the whole model. Every
// processor also gets a single SupportSW with empty type and implementation.
TEST_F(TranslatorTest, ProcessorIdsCountPerConfigurationAndEachHasSupportSoftware) {
    {
        CormelModelBuilder m(modelPath());
        // Each configuration gets two processors, each with a process named "p", so the
        // configurations differ only in name.
        for (const std::string c : {"First", "Second"}) {
            Cormel::Configuration configuration = m.configuration(c);
            m.process(m.processor(configuration, c + "A"), "p");
            m.process(m.processor(configuration, c + "B"), "p");
        }
        m.save();
    }
    translate();
    Talvex::Network network = children<Talvex::Network>(output().system)[0];
    std::vector<Talvex::Processor> processors = children<Talvex::Processor>(network);
    EXPECT_EQ(names(processors), (std::vector<std::string>{"FirstA", "FirstB", "SecondA", "SecondB"}));
    std::vector<int64_t> ids;
    for (const Talvex::Processor& p : processors) {
        ids.push_back(p.id());
        std::vector<Talvex::SupportSW> support = children<Talvex::SupportSW>(p);
        ASSERT_EQ(support.size(), 1u);
        EXPECT_EQ(std::string(support[0].swType()), "");
        EXPECT_EQ(std::string(support[0].swimpl()), "");
    }
    // Two configurations with two processors each give ids 1, 2, then 1, 2 again, not 1 to 4.
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 1, 2}));
}

// SameProcess links are followed transitively. A–B and C–B put A, B and C in one group, which is
// output under A's name, while D stays separate. Every group member's placements belong to that
// one output process.
TEST_F(TranslatorTest, JoinedProcessesBecomeOneProcessWithSharedThreads) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::ComponentType type = m.componentType("Worker");
        Cormel::Processor cpu = m.processor(m.configuration("C"), "cpu");
        Cormel::Process a = m.process(cpu, "A");
        Cormel::Process b = m.process(cpu, "B");
        Cormel::Process c = m.process(cpu, "C");
        Cormel::Process d = m.process(cpu, "D");
        m.sameProcess(cpu, a, b);
        // C links to B, not to A, so C joins the group only through B; this checks that the
        // joining is transitive.
        m.sameProcess(cpu, c, b);
        // The last two texts are the thread's rate and priority. They are not checked here; only
        // which threads end up in which process is checked.
        Cormel::Thread shared = m.thread(cpu, "shared", "10", "5");
        Cormel::Thread other = m.thread(cpu, "other", "20", "6");
        m.threadRef(a, shared);
        m.threadRef(a, other);
        m.threadRef(b, shared);
        // D refers to "other" as well, so that thread appears under two output processes, once in
        // each.
        m.threadRef(d, other);
        m.place(a, type, "a1");
        m.place(b, type, "b1");
        m.place(c, type, "c1");
        m.place(d, type, "d1");
        // A backup placement in a joined process must follow the same owner rule as the normal
        // placements.
        m.placeBackup(c, type, "c2");
        m.save();
    }
    translate();
    Talvex::Processor cpu = children<Talvex::Processor>(children<Talvex::Network>(output().system)[0])[0];
    std::vector<Talvex::Process> processes = children<Talvex::Process>(cpu);
    // Only the first-made member of the group, A, survives as an output process; B and C leave no
    // process of their own.
    EXPECT_EQ(names(processes), (std::vector<std::string>{"A", "D"}));
    Talvex::Process a = byName(processes, "A");
    Talvex::Process d = byName(processes, "D");
    std::vector<std::string> threadsOfA = names(children<Talvex::Thread>(a));
    EXPECT_EQ(std::set<std::string>(threadsOfA.begin(), threadsOfA.end()), (std::set<std::string>{"shared", "other"}));
    // "shared" is referenced by both A and B, yet the merged process lists it once, so duplicates
    // across members are removed.
    EXPECT_EQ(threadsOfA.size(), 2u);
    EXPECT_EQ(names(children<Talvex::Thread>(d)), std::vector<std::string>{"other"});

    // Placements hang under the processor and are owned by their process.
    for (const char* name : {"a1", "b1", "c1"}) {
        Talvex::NormalComponent placement = child<Talvex::NormalComponent>(cpu, name);
        EXPECT_EQ(Talvex::Process(placement.owner()), a) << name;
    }
    EXPECT_EQ(Talvex::Process(child<Talvex::NormalComponent>(cpu, "d1").owner()), d);
    Talvex::BackupComponent backup = child<Talvex::BackupComponent>(cpu, "c2");
    EXPECT_EQ(Talvex::Process(backup.owner()), a);
    std::vector<Talvex::ApplicationComponent> instances = children<Talvex::ApplicationComponent>(cpu);
    // Each placement, normal or backup, yields its own ApplicationComponent, named after the type
    // "Worker" rather than after the placement.
    EXPECT_EQ(instances.size(), 5u);
    EXPECT_EQ(names(instances), std::vector<std::string>(5, "Worker"));
    // The backup assignment must point at a real instance, not a null one.
    EXPECT_TRUE(Talvex::ComponentInstance(backup.dst()));
}

// A SameProcess connection between processes of two processors joins
// nothing: each process and its placement stay on their own processor, and
// every placement is translated once.
TEST_F(TranslatorTest, ProcessesOfTwoProcessorsAreNotJoined) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::Configuration c = m.configuration("C");
        Cormel::Processor cpu1 = m.processor(c, "cpu1");
        Cormel::Processor cpu2 = m.processor(c, "cpu2");
        Cormel::Process p1 = m.process(cpu1, "p1");
        Cormel::Process p2 = m.process(cpu2, "p2");
        // The SameProcess connection is recorded under cpu1 but names p2 of cpu2. The test expects
        // it to be ignored rather than pulling p2 onto cpu1.
        m.sameProcess(cpu1, p1, p2);
        Cormel::ComponentType type = m.componentType("T");
        m.place(p1, type, "t1");
        m.place(p2, type, "t2");
        m.threadRef(p2, m.thread(cpu2, "worker", "10"));
        m.save();
    }
    translate();
    for (const char* suffix : {"1", "2"}) {
        // Tags any failure in the loop body with the processor it happened on.
        SCOPED_TRACE(suffix);
        Talvex::Processor cpu = processor(std::string("cpu") + suffix);
        std::vector<Talvex::Process> processes = children<Talvex::Process>(cpu);
        ASSERT_EQ(names(processes), std::vector<std::string>{std::string("p") + suffix});
        std::vector<Talvex::NormalComponent> placements = children<Talvex::NormalComponent>(cpu);
        ASSERT_EQ(names(placements), std::vector<std::string>{std::string("t") + suffix});
        EXPECT_EQ(Talvex::Process(placements[0].owner()), processes[0]);
        EXPECT_EQ(children<Talvex::ApplicationComponent>(cpu).size(), 1u);
    }
    // The thread of p2 must stay with p2 on cpu2 and not follow the cross-processor link.
    EXPECT_EQ(names(children<Talvex::Thread>(children<Talvex::Process>(processor("cpu2"))[0])),
              std::vector<std::string>{"worker"});
    // Two placements give exactly two instances in the normal mode, which shows that neither
    // placement was translated twice.
    EXPECT_EQ(std::set<Talvex::ComponentInstance>(interaction("NormalMode").componentInstances()).size(), 2u);
}

// A thread's deadline is 1,000,000 µs divided by its rate in Hz, cut to a whole number. For
// example, 40 Hz gives 25000, 2.5 Hz gives 400000, and −4 Hz gives −250000.
TEST_F(TranslatorTest, ThreadDeadlinesAreWholeMicrosecondsOfThePeriod) {
    // Pairs of rate text and expected deadline text. The pairs include empty, non-numeric, hex and
    // infinite rates, all of which give "0". Leading spaces and trailing units are tolerated, so "
    // 8 Hz" gives 125000.
    const std::pair<const char*, const char*> rates[] = {
        {"40", "25000"},       {"2.5", "400000"},          {"3", "333333"},
        {"0", "0"},            {"", "0"},                  {"abc", "0"},
        {"0x10", "0"},         {"inf", "0"},               {"-4", "-250000"},
        {"0.0001", "10000000000"}, {"1e-30", "0"},         {" 8 Hz", "125000"},
        // 166666.67 and 666666.67: truncated, not rounded.
        {"6", "166666"},       {"1.5", "666666"},
    };
    {
        CormelModelBuilder m(modelPath());
        Cormel::Processor cpu = m.processor(m.configuration("C"), "cpu");
        Cormel::Process p = m.process(cpu, "p");
        int i = 0;
        for (const auto& [rate, deadline] : rates) {
            (void)deadline;
            // Threads are named t0, t1, … in table order, and each priority text is "prio" plus
            // the rate, so the check below can show that the priority is copied verbatim.
            m.threadRef(p, m.thread(cpu, "t" + std::to_string(i++), rate, "prio" + std::string(rate)));
        }
        m.save();
    }
    translate();
    Talvex::Processor cpu = children<Talvex::Processor>(children<Talvex::Network>(output().system)[0])[0];
    std::vector<Talvex::Thread> threads = children<Talvex::Thread>(children<Talvex::Process>(cpu)[0]);
    int i = 0;
    // The table is walked again in the same order, so the i-th entry is matched to the thread
    // named t<i>.
    for (const auto& [rate, deadline] : rates) {
        Talvex::Thread t = byName(threads, "t" + std::to_string(i++));
        EXPECT_EQ(std::string(t.deadline()), deadline) << "rate " << rate;
        EXPECT_EQ(std::string(t.priority()), "prio" + std::string(rate));
        // No offset is given in the model, and the output leaves it empty.
        EXPECT_EQ(std::string(t.offset()), "");
    }
}

// An instance receives copies of its type's ports, facets, receptacles, actions, modes and
// transitions. When the type is locked, the instance and each copied part take on the lock and the
// type's locker.
TEST_F(TranslatorTest, AnInstanceHoldsTheTypesPartsWithTheTypesLock) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::Interface control = m.interface("Control");
        Cormel::ComponentType pump = m.componentType("Pump");
        // A locked type with locker "alice" should have its lock and locker copied to the instance
        // and to each of its parts.
        pump.Locked() = true;
        pump.Locker() = "alice";
        // GroupID and ItemID, including the negative value, are expected to be copied unchanged to
        // the instance.
        pump.GroupID() = 7;
        pump.ItemID() = -9;
        Cormel::PublishPort out = m.publishPort(pump, "out");
        Cormel::SubscribePort in = m.subscribePort(pump, "in");
        in.EventCorrelation() = true;
        in.Asynchronous() = true;
        Cormel::Facet ctl = m.facet(pump, "ctl", control);
        ctl.DistributableRead() = true;
        // A facet with a null interface must still be translated; its theInterface stays null.
        m.facet(pump, "loose", Cormel::Interface());
        Cormel::Receptacle use = m.receptacle(pump, "use", control);
        Cormel::Action act = m.action(pump, "act", "0.25");
        // The third argument marks "On" as the initial mode; "Off" uses the default, which the
        // check below expects to be false.
        Cormel::Mode on = m.mode(pump, "On", true);
        Cormel::Mode off = m.mode(pump, "Off");
        // One member of each kind is put into "On", so that each of the mode's five lists in the
        // output can be checked separately.
        for (const Cormel::ModeMembers& member : std::vector<Cormel::ModeMembers>{act, in, ctl, use, out})
            on.members() += member;
        m.transition(pump, "turnOff", on, off);

        Cormel::ComponentType valve = m.componentType("Valve");
        valve.Locker() = "bob";
        m.action(valve, "shut", "");

        Cormel::Process p = m.process(m.processor(m.configuration("C"), "cpu"), "p");
        m.place(p, pump, "pump1");
        m.place(p, valve, "valve1");
        m.save();
    }
    translate();
    Talvex::Processor cpu = children<Talvex::Processor>(children<Talvex::Network>(output().system)[0])[0];
    Talvex::Interface control = children<Talvex::Interface>(output().system)[0];

    Talvex::ComponentInstance pump = instanceOf<Talvex::NormalComponent>(cpu, "pump1");
    // The type takes no part in distribution, so the instance is an ApplicationComponent rather
    // than a SupportComponent.
    EXPECT_EQ(className(pump), "ApplicationComponent");
    EXPECT_EQ(std::string(pump.name()), "Pump");
    EXPECT_TRUE(bool(pump.locked()));
    EXPECT_EQ(std::string(pump.locker()), "alice");
    EXPECT_EQ(int64_t(pump.groupID()), 7);
    EXPECT_EQ(int64_t(pump.itemID()), -9);

    Talvex::PublishPort out = child<Talvex::PublishPort>(pump, "out");
    Talvex::SubscribePort in = child<Talvex::SubscribePort>(pump, "in");
    Talvex::Facet ctl = child<Talvex::Facet>(pump, "ctl");
    Talvex::Facet loose = child<Talvex::Facet>(pump, "loose");
    Talvex::Receptacle use = child<Talvex::Receptacle>(pump, "use");
    Talvex::Action act = child<Talvex::Action>(pump, "act");
    EXPECT_TRUE(bool(in.correlation()));
    EXPECT_TRUE(bool(in.asynchronous()));
    EXPECT_TRUE(bool(ctl.distributableRead()));
    EXPECT_FALSE(bool(ctl.distributableWrite()));
    EXPECT_EQ(Talvex::Interface(ctl.theInterface()), control);
    EXPECT_FALSE(Talvex::Interface(loose.theInterface()));
    EXPECT_EQ(Talvex::Interface(use.theInterface()), control);
    // An action's WCET text "0.25" is multiplied by 1000 and written with three decimals:
    // "250.000".
    EXPECT_EQ(std::string(act.WCET()), "250.000");
    // Every part copied from the locked type, including the facet with no interface, is locked
    // with the locker "alice".
    for (const Talvex::TalvexObject& part : std::vector<Talvex::TalvexObject>{out, in, ctl, loose, use, act}) {
        EXPECT_TRUE(bool(part.locked())) << std::string(part.name());
        EXPECT_EQ(std::string(part.locker()), "alice");
    }

    Talvex::ComponentMode on = child<Talvex::ComponentMode>(pump, "On");
    Talvex::ComponentMode off = child<Talvex::ComponentMode>(pump, "Off");
    EXPECT_TRUE(bool(on.initialMode()));
    EXPECT_FALSE(bool(off.initialMode()));
    // Each mode member lands in the list for its own kind on the instance's mode and points at the
    // instance's copy, not at the type's part.
    EXPECT_EQ(std::set<Talvex::PublishPort>(on.publishPorts()), std::set<Talvex::PublishPort>{out});
    EXPECT_EQ(std::set<Talvex::SubscribePort>(on.subscribePorts()), std::set<Talvex::SubscribePort>{in});
    EXPECT_EQ(std::set<Talvex::Facet>(on.facets()), std::set<Talvex::Facet>{ctl});
    EXPECT_EQ(std::set<Talvex::Receptacle>(on.receptacles()), std::set<Talvex::Receptacle>{use});
    EXPECT_EQ(std::set<Talvex::Action>(on.actions()), std::set<Talvex::Action>{act});
    EXPECT_TRUE(std::set<Talvex::Action>(off.actions()).empty());
    Talvex::ModeTransition turnOff = child<Talvex::ModeTransition>(pump, "turnOff");
    EXPECT_EQ(Talvex::ComponentMode(turnOff.src()), on);
    EXPECT_EQ(Talvex::ComponentMode(turnOff.dst()), off);
    // The transition is also copied under the type's lock.
    EXPECT_TRUE(bool(turnOff.locked()));

    // An unlocked type: the instance carries the type's own values, its parts
    // the stamp's.
    Talvex::ComponentInstance valve = instanceOf<Talvex::NormalComponent>(cpu, "valve1");
    // Without a lock, the instance still carries the type's locker "bob"; only locked types pass
    // their locker on to the parts.
    EXPECT_FALSE(bool(valve.locked()));
    EXPECT_EQ(std::string(valve.locker()), "bob");
    Talvex::Action shut = child<Talvex::Action>(valve, "shut");
    EXPECT_FALSE(bool(shut.locked()));
    // The parts of an unlocked type get the plain stamp, so the locker is empty.
    EXPECT_EQ(std::string(shut.locker()), "");
    // An empty WCET stays empty rather than becoming "0.000", and no warning is issued for it.
    EXPECT_EQ(std::string(shut.WCET()), "");
}

// When a type is distributed to a master type, its instances become SupportComponents. At most one
// of them is linked to an instance of the master.
TEST_F(TranslatorTest, DistributedTypesBecomeSupportComponentsOfTheirMaster) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::ComponentType master = m.componentType("Master");
        Cormel::ComponentType proxy = m.componentType("Proxy");
        Cormel::ComponentType direct = m.componentType("Direct");
        // Distribution is recognised with a shortcut on either end: here the master is the
        // shortcut.
        m.distribute(proxy, m.shortcut(master));
        // Here the distributed type is the shortcut and the master is the type itself.
        m.distribute(m.shortcut(direct), master);
        Cormel::Process p = m.process(m.processor(m.configuration("C"), "cpu"), "p");
        m.place(p, master, "m1");
        m.place(p, proxy, "p1");
        m.place(p, proxy, "p2");
        // A backup placement of the distributed type is translated as a SupportComponent but never
        // linked to the master.
        m.placeBackup(p, proxy, "p3");
        m.place(p, direct, "d1");
        m.save();
    }
    translate();
    Talvex::Processor cpu = children<Talvex::Processor>(children<Talvex::Network>(output().system)[0])[0];
    Talvex::ComponentInstance master = instanceOf<Talvex::NormalComponent>(cpu, "m1");
    EXPECT_EQ(className(master), "ApplicationComponent");
    // Only the instance of the latest normal placement is linked to the master.
    Talvex::SupportComponent p1 = Talvex::SupportComponent::Cast(instanceOf<Talvex::NormalComponent>(cpu, "p1"));
    // p2 was placed after p1, so p2 is the latest normal placement and the only one of the two
    // linked to the master.
    Talvex::SupportComponent p2 = Talvex::SupportComponent::Cast(instanceOf<Talvex::NormalComponent>(cpu, "p2"));
    Talvex::SupportComponent p3 = Talvex::SupportComponent::Cast(instanceOf<Talvex::BackupComponent>(cpu, "p3"));
    EXPECT_FALSE(Talvex::ApplicationComponent(p1.master()));
    EXPECT_EQ(Talvex::ApplicationComponent(p2.master()), master);
    EXPECT_FALSE(Talvex::ApplicationComponent(p3.master()));
    Talvex::SupportComponent d1 = Talvex::SupportComponent::Cast(instanceOf<Talvex::NormalComponent>(cpu, "d1"));
    // Direct's single placement is linked, which shows that a shortcut on the distributed side
    // works too.
    EXPECT_EQ(Talvex::ApplicationComponent(d1.master()), master);
}

// Each port of an instance is bound to at most one CommPort, found through the process's port
// maps. The CommPort's publisher or subscriber set points back at the port.
TEST_F(TranslatorTest, PortsAreBoundToTheCommunicationPortOfTheirOwnProcessor) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::ComponentType type = m.componentType("Node");
        Cormel::PublishPort out = m.publishPort(type, "out");
        Cormel::SubscribePort in = m.subscribePort(type, "in");
        Cormel::Configuration c = m.configuration("C");
        Cormel::Processor cpu1 = m.processor(c, "cpu1");
        Cormel::Processor cpu2 = m.processor(c, "cpu2");
        Cormel::CommPort first = m.commPort(cpu1, "first");
        Cormel::CommPort second = m.commPort(cpu1, "second");
        Cormel::CommPort remote = m.commPort(cpu2, "remote");
        m.commPort(cpu2, "unused");
        // The link's source and destination must be mapped to the translated CommPorts on two
        // different processors.
        m.link(c, "wire", first, remote);
        Cormel::Process p1 = m.process(cpu1, "p1");
        Cormel::Process p2 = m.process(cpu2, "p2");
        // Two maps for the same port on cpu1 must give that port a single CommPort. The map made
        // first has the lower id, so it wins over "first".
        m.portmap(p1, out, second);  // the lower id on cpu1 decides
        m.portmap(p1, out, first);
        m.portmap(p2, out, remote);
        m.portmap(p2, in, remote);
        m.place(p1, type, "n1");
        m.place(p2, type, "n2");
        m.save();
    }
    translate();
    Talvex::Network network = children<Talvex::Network>(output().system)[0];
    Talvex::Processor cpu1 = child<Talvex::Processor>(network, "cpu1");
    Talvex::Processor cpu2 = child<Talvex::Processor>(network, "cpu2");
    EXPECT_EQ(names(children<Talvex::CommPort>(cpu1)), (std::vector<std::string>{"first", "second"}));
    Talvex::CommPort first = child<Talvex::CommPort>(cpu1, "first");
    Talvex::CommPort second = child<Talvex::CommPort>(cpu1, "second");
    Talvex::CommPort remote = child<Talvex::CommPort>(cpu2, "remote");
    Talvex::Link wire = child<Talvex::Link>(network, "wire");
    EXPECT_EQ(Talvex::CommPort(wire.src()), first);
    EXPECT_EQ(Talvex::CommPort(wire.dst()), remote);

    Talvex::ComponentInstance n1 = instanceOf<Talvex::NormalComponent>(cpu1, "n1");
    Talvex::ComponentInstance n2 = instanceOf<Talvex::NormalComponent>(cpu2, "n2");
    Talvex::PublishPort out1 = child<Talvex::PublishPort>(n1, "out");
    Talvex::PublishPort out2 = child<Talvex::PublishPort>(n2, "out");
    Talvex::SubscribePort in1 = child<Talvex::SubscribePort>(n1, "in");
    Talvex::SubscribePort in2 = child<Talvex::SubscribePort>(n2, "in");
    EXPECT_EQ(Talvex::CommPort(out1.CommPort()), second);
    EXPECT_EQ(Talvex::CommPort(out2.CommPort()), remote);
    // p1 has no map for "in", so n1's subscribe port stays unbound.
    EXPECT_FALSE(Talvex::CommPort(in1.CommPort()));
    EXPECT_EQ(Talvex::CommPort(in2.CommPort()), remote);
    // The back references list only the ports actually bound; n1's out appears under "second"
    // alone.
    EXPECT_EQ(std::set<Talvex::PublishPort>(second.publisher()), std::set<Talvex::PublishPort>{out1});
    EXPECT_EQ(std::set<Talvex::PublishPort>(remote.publisher()), std::set<Talvex::PublishPort>{out2});
    EXPECT_EQ(std::set<Talvex::SubscribePort>(remote.subscriber()), std::set<Talvex::SubscribePort>{in2});
    // "first" was named in a port map that lost to "second", so nothing publishes through it.
    EXPECT_TRUE(std::set<Talvex::PublishPort>(first.publisher()).empty());
}

// Action links in a type become several things on each instance: QoS records (port→action and
// facet method→action), call-outs (action→receptacle method), publish links (action→port) and,
// through thread connections, thread actions.
TEST_F(TranslatorTest, ActionConnectionsBecomeQoSRecordsCallOutsAndThreadActions) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::Interface cmd = m.interface("Cmd");
        Cormel::Method go = m.method(cmd, "go");
        Cormel::Interface svc = m.interface("Svc");
        Cormel::Method serve = m.method(svc, "serve");
        Cormel::ComponentType type = m.componentType("Ctl");
        type.Locked() = true;
        type.Locker() = "L";
        Cormel::SubscribePort in = m.subscribePort(type, "in");
        in.Criticality() = "HIGH_CRITICALITY";
        Cormel::PublishPort out = m.publishPort(type, "out");
        m.receptacle(type, "cmd", cmd);
        m.facet(type, "svc", svc);
        Cormel::Action handle = m.action(type, "handle", "1");
        // The four texts are, as the checks below show, the aggregate WCET, the required period,
        // the deadline and the priority.
        m.subscribeAction(in, handle, "onIn", {"2.5", "10", "7", "3"});
        m.actionPublish(handle, out);
        m.callOut(handle, go, "callGo");
        Cormel::Action serveIt = m.action(type, "serveIt", "abc");
        // An empty WCET and deadline stay empty, while the non-numeric period "abc" draws a
        // warning and is used as 0.
        m.facetTrigger(serve, serveIt, "onServe", {"", "abc", "", "9"});

        Cormel::Processor cpu = m.processor(m.configuration("C"), "cpu");
        Cormel::Process p = m.process(cpu, "p");
        Cormel::ThreadRef ref = m.threadRef(p, m.thread(cpu, "worker", "40"));
        // Connects the "in" port to the worker thread, so that the action triggered by "in" runs
        // on that thread.
        m.threadConnection(p, in, ref);
        m.place(p, type, "ctl1");
        m.save();
    }
    // The run is kept so that its stderr can be checked against the exact warnings.
    ProgramRun run = translate();
    // The texts without a number are used as 0 all the same.
    EXPECT_EQ(run.err,
              "\nWarning: In model.qarn.mem, Action \"ComponentTypes/Ctl/serveIt\": WCET \"abc\" is not a number as "
              "written; the value used is 0.\n"
              "\nWarning: In model.qarn.mem, FacetMethod2Action \"ComponentTypes/Ctl/onServe\": Period \"abc\" is not a "
              "number as written; the value used is 0.\n");
    Talvex::Processor cpu = children<Talvex::Processor>(children<Talvex::Network>(output().system)[0])[0];
    Talvex::ComponentInstance ctl = instanceOf<Talvex::NormalComponent>(cpu, "ctl1");
    Talvex::Action handle = child<Talvex::Action>(ctl, "handle");
    Talvex::Action serveIt = child<Talvex::Action>(ctl, "serveIt");
    // The non-numeric WCET "abc" is written as zero in the usual three-decimal form.
    EXPECT_EQ(std::string(serveIt.WCET()), "0.000");

    Talvex::ActionQoSProperties onIn = child<Talvex::ActionQoSProperties>(ctl, "onIn");
    // The aggregate WCET is scaled like an action's WCET: "2.5" becomes "2500.000".
    EXPECT_EQ(std::string(onIn.aggregateWCET()), "2500.000");
    // The period is not scaled, only given three decimals, while the deadline and priority below
    // are copied as text.
    EXPECT_EQ(std::string(onIn.requiredPeriod()), "10.000");
    EXPECT_EQ(std::string(onIn.expectedPeriod()), "");
    EXPECT_EQ(std::string(onIn.deadline()), "7");
    EXPECT_EQ(std::string(onIn.priority()), "3");
    // The importance is taken from the triggering port's Criticality, not from the action.
    EXPECT_EQ(std::string(onIn.importance()), "HIGH_CRITICALITY");
    EXPECT_EQ(Talvex::Action(onIn.action()), handle);
    EXPECT_EQ(Talvex::SubscribePort(onIn.trigger()), child<Talvex::SubscribePort>(ctl, "in"));
    EXPECT_TRUE(bool(onIn.locked()));
    EXPECT_EQ(std::string(onIn.locker()), "L");

    Talvex::PublishPort out = child<Talvex::PublishPort>(ctl, "out");
    // Because "handle" publishes on "out", the instance's port lists that action as one it
    // generates events for.
    EXPECT_EQ(std::set<Talvex::Action>(out.generatesEventsFor()), std::set<Talvex::Action>{handle});

    Talvex::Method go = child<Talvex::Method>(child<Talvex::Interface>(output().system, "Cmd"), "go");
    Talvex::Method serve = child<Talvex::Method>(child<Talvex::Interface>(output().system, "Svc"), "serve");
    Talvex::CallOut callGo = child<Talvex::CallOut>(ctl, "callGo");
    EXPECT_EQ(Talvex::Method(callGo.method()), go);
    // The call-out links the instance's own action and receptacle to the output method of the
    // interface.
    EXPECT_EQ(std::set<Talvex::Action>(callGo.action()), std::set<Talvex::Action>{handle});
    EXPECT_EQ(Talvex::Receptacle(callGo.receptacle()), child<Talvex::Receptacle>(ctl, "cmd"));
    EXPECT_FALSE(bool(callGo.locked()));  // call-outs do not take the lock
    EXPECT_EQ(std::string(callGo.locker()), "");

    Talvex::InvocationQoSProperties onServe = child<Talvex::InvocationQoSProperties>(ctl, "onServe");
    EXPECT_EQ(std::string(onServe.aggregateWCET()), "");
    // "abc" was replaced by 0, so the period is "0.000", whereas the empty WCET and deadline stay
    // empty.
    EXPECT_EQ(std::string(onServe.requiredPeriod()), "0.000");
    EXPECT_EQ(std::string(onServe.expectedPeriod()), "");
    EXPECT_EQ(std::string(onServe.deadline()), "");
    EXPECT_EQ(std::string(onServe.priority()), "9");
    EXPECT_EQ(Talvex::Action(onServe.action()), serveIt);
    EXPECT_EQ(Talvex::Method(onServe.method()), serve);
    EXPECT_EQ(Talvex::Facet(onServe.facet()), child<Talvex::Facet>(ctl, "svc"));
    EXPECT_TRUE(bool(onServe.locked()));

    Talvex::Thread worker = children<Talvex::Thread>(children<Talvex::Process>(cpu)[0])[0];
    // The worker thread receives "handle" because "in" triggers it and "in" is connected to that
    // thread.
    EXPECT_EQ(std::set<Talvex::Action>(worker.action()), std::set<Talvex::Action>{handle});
}

// Only a thread connection on the component's processor, in a process that
// is the instance's own, gives the action its thread; a process translated
// later is never the instance's own.
TEST_F(TranslatorTest, AnActionRunsOnTheThreadOfItsOwnProcess) {
    {
        CormelModelBuilder m(modelPath());
        Cormel::ComponentType type = m.componentType("T");
        Cormel::SubscribePort in = m.subscribePort(type, "in");
        m.subscribeAction(in, m.action(type, "act"), "onIn");
        Cormel::Configuration c = m.configuration("C");
        Cormel::Processor cpu = m.processor(c, "cpu");
        Cormel::Processor other = m.processor(c, "other");
        Cormel::Process pa = m.process(cpu, "pa");
        Cormel::Process pb = m.process(cpu, "pb");
        Cormel::Process po = m.process(other, "po");
        Cormel::ThreadRef ta = m.threadRef(pa, m.thread(cpu, "ta", "1"));
        Cormel::ThreadRef tb = m.threadRef(pb, m.thread(cpu, "tb", "1"));
        Cormel::ThreadRef to = m.threadRef(po, m.thread(other, "to", "1"));
        // This connection is on the other processor, so it must give the action a thread only for
        // placement "o", not for "a" or "b" on cpu.
        m.threadConnection(po, in, to);
        m.threadConnection(pb, in, tb);
        m.place(pa, type, "a");
        m.place(pb, type, "b");
        m.place(po, type, "o");
        (void)ta;
        m.save();
    }
    translate();
    Talvex::Network network = children<Talvex::Network>(output().system)[0];
    Talvex::Processor cpu = child<Talvex::Processor>(network, "cpu");
    Talvex::Processor other = child<Talvex::Processor>(network, "other");
    // Finds the action "act" on the instance of a placement and returns the names of its threads.
    auto threadsOf = [&](const Talvex::Processor& p, const char* placement) {
        Talvex::Action act = child<Talvex::Action>(instanceOf<Talvex::NormalComponent>(p, placement), "act");
        return names(std::set<Talvex::Thread>(act.thread()));
    };
    EXPECT_TRUE(threadsOf(cpu, "a").empty());
    EXPECT_EQ(threadsOf(cpu, "b"), std::vector<std::string>{"tb"});
    EXPECT_EQ(threadsOf(other, "o"), std::vector<std::string>{"to"});
}

// A thread connection in any process of a joined group counts for the
// group's output process, whichever member the translation meets first:
// here "threads" holds the connection (beside a backup placement of the
// type) and its ThreadRef, "worker" the placement whose action runs on that
// thread, and "hub" joins the two. Every order in which the three were
// created translates, to the same thread.
TEST_F(TranslatorTest, AThreadConnectionCountsInEveryOrderOfTheJoinedProcesses) {
    // The vector starts in sorted order, so next_permutation visits all six creation orders before
    // returning false.
    std::vector<std::string> order{"hub", "threads", "worker"};
    do {
        SCOPED_TRACE(order[0] + " " + order[1] + " " + order[2]);
        {
            CormelModelBuilder m(modelPath());
            Cormel::ComponentType type = m.componentType("T");
            Cormel::SubscribePort in = m.subscribePort(type, "in");
            m.subscribeAction(in, m.action(type, "act"), "onIn");
            Cormel::Processor cpu = m.processor(m.configuration("C"), "cpu");
            std::map<std::string, Cormel::Process> p;
            // Processes are made in the current order, so ids, and with them translation order,
            // change from one run to the next.
            for (const std::string& name : order) p[name] = m.process(cpu, name);
            m.sameProcess(cpu, p["hub"], p["worker"]);
            m.sameProcess(cpu, p["hub"], p["threads"]);
            // The backup placement puts the type into "threads" too. The thread connection must
            // still reach the normal placement in "worker".
            m.placeBackup(p["threads"], type, "spare");
            m.threadConnection(p["threads"], in, m.threadRef(p["threads"], m.thread(cpu, "t", "1")));
            m.place(p["worker"], type, "w");
            m.save();
        }
        translate();
        // A fresh Output is opened on each pass, because the fixture's output() keeps the first
        // document it opened.
        Output out(outputPath());
        // at() throws if the network or processor is missing, rather than indexing an empty
        // vector.
        Talvex::Processor cpu = children<Talvex::Processor>(children<Talvex::Network>(out.system).at(0)).at(0);
        // The three joined processes collapse into one output process whatever their order.
        EXPECT_EQ(children<Talvex::Process>(cpu).size(), 1u);
        Talvex::Action act = child<Talvex::Action>(instanceOf<Talvex::NormalComponent>(cpu, "w"), "act");
        EXPECT_EQ(names(std::set<Talvex::Thread>(act.thread())), std::vector<std::string>{"t"});
    } while (std::next_permutation(order.begin(), order.end()));
}

// Of a port's thread connections in the instance's process group, only the
// first in unique-id order gives the action its thread. Read from its file,
// a model's ids follow the model: the processes in the order they were made,
// each one's contents in the order they were made. "A" is made first, so its
// connection comes first even when made last; "B", which holds the
// placement, is translated before it, so that thread is found only once the
// group is done.
TEST_F(TranslatorTest, OfAPortsThreadConnectionsInAGroupOnlyTheFirstGivesTheThread) {
    // Each case lists the threads to connect to "in", in the order the connections are made, and
    // the single thread expected on the action.
    struct Case {
        const char* name;
        std::vector<std::string> threads;  // a connection to each, in the order made
        const char* expected;
    };
    // In the first two cases, the connection made first wins within B. In the third, A's
    // connection ranks first despite being made last, because A was made before B.
    const Case cases[] = {
        {"both in B", {"tb2", "tb1"}, "tb2"},
        {"both in B, the other way", {"tb1", "tb2"}, "tb1"},
        {"A's made last", {"tb1", "ta"}, "ta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CormelModelBuilder m(modelPath());
            Cormel::ComponentType type = m.componentType("T");
            Cormel::SubscribePort in = m.subscribePort(type, "in");
            m.subscribeAction(in, m.action(type, "act"), "onIn");
            Cormel::Processor cpu = m.processor(m.configuration("C"), "cpu");
            Cormel::Process a = m.process(cpu, "A");
            Cormel::Process b = m.process(cpu, "B");
            m.sameProcess(cpu, a, b);
            std::map<std::string, Cormel::ThreadRef> refs;
            for (const char* name : {"ta", "tb1", "tb2"})
                refs[name] = m.threadRef(std::string(name) == "ta" ? a : b, m.thread(cpu, name, "1"));
            for (const std::string& name : c.threads)
                m.threadConnection(Cormel::Process(refs[name].Process_parent()), in, refs[name]);
            m.place(b, type, "t1");
            m.save();
        }
        translate();
        // As in the permutation test, each case opens the output it has just written, rather than
        // one cached from an earlier case.
        Output out(outputPath());
        Talvex::Processor cpu = children<Talvex::Processor>(children<Talvex::Network>(out.system).at(0)).at(0);
        Talvex::Action act = child<Talvex::Action>(instanceOf<Talvex::NormalComponent>(cpu, "t1"), "act");
        EXPECT_EQ(names(std::set<Talvex::Thread>(act.thread())), std::vector<std::string>{c.expected});
    }
}

}  // namespace
}  // namespace translator_test
