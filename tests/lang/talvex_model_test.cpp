// Building an output model through the typed Talvex classes: creation, casts,
// attribute and link writes, and reading the model back from a MEM file.
#include <gtest/gtest.h>

#include <memory>

#include "ardo/data_network.h"
#include "lang_support.h"
#include "message_of.h"
#include "talvex.h"

namespace {

using namespace Talvex;

// Collects the unique ids of a set's handles in the set's own iteration order, so membership can
// be compared against a plain vector; an empty set gives an empty vector.
template <class T>
std::vector<uint32_t> ids(const std::set<T>& s) {
    std::vector<uint32_t> out;
    for (const T& h : s) out.push_back(h.uniqueId());
    return out;
}

using ArdoTest::messageOf;

// An output model in a MEM network: a processor with support software, two
// ports and a link, and an application component with its parts.
class TalvexModel : public ::testing::Test {
protected:
    // Builds a fresh MEM network in a temporary directory for each test and creates the fixture's
    // objects top-down, each under a parent made just before it, so every Create has a live
    // container.
    void SetUp() override {
        network = std::make_unique<Ardo::DispatchingDataNetwork>(Talvex::diagram);
        // The root object is created as a RootFolder, which is what lets the Cast on the next line
        // succeed; ReadsBackFromItsFile later reopens this same out.mem path.
        network->CreateNew(dir.file("out.mem"), "", RootFolder::metaClass, Ardo::CHANGES_PERSIST_ALWAYS);
        root = RootFolder::Cast(network->GetRootObject());
        system = System::Create(root);
        net = Network::Create(system);
        // Processor and SupportSW are created with an explicit child role, while the other objects
        // here are created without one.
        proc = Processor::Create(net, Network::metaChildRole_Processor);
        sw = SupportSW::Create(proc, Processor::metaChildRole_SupportSW);
        process = Process::Create(proc);
        cp1 = CommPort::Create(proc);
        cp2 = CommPort::Create(proc);
        app = ApplicationComponent::Create(proc);
        support = SupportComponent::Create(proc);
        a1 = Action::Create(app);
        a2 = Action::Create(app);
        mode1 = ComponentMode::Create(app);
        mode2 = ComponentMode::Create(app);
        facet = Facet::Create(app);
        receptacle = Receptacle::Create(app);
        subscriber = SubscribePort::Create(app);
        iface = Interface::Create(system);
    }
    // Closes without writing changes back; the null check covers a network that SetUp never made,
    // and after ReadsBackFromItsFile it is the reopened network that gets closed here.
    void TearDown() override {
        if (network) network->CloseNoUpdate();
    }

    langtest::TempDir dir;
    std::unique_ptr<Ardo::DispatchingDataNetwork> network;
    // Handles are values; a default-constructed one is the null object, which tests detect through
    // its boolean conversion.
    RootFolder root;
    System system;
    Network net;
    Processor proc;
    SupportSW sw;
    Process process;
    CommPort cp1, cp2;
    ApplicationComponent app;
    SupportComponent support;
    Action a1, a2;
    ComponentMode mode1, mode2;
    Facet facet;
    Receptacle receptacle;
    SubscribePort subscriber;
    Interface iface;
};

TEST_F(TalvexModel, CreateAndCast) {
    EXPECT_TRUE(a1 != a2);
    EXPECT_TRUE(Processor(sw.Processor_parent()) == proc);
    EXPECT_FALSE(Link(sw.Link_parent()));
    // The expected vectors list ids in creation order, which relies on the set ordering by unique
    // id (see AddingPeers).
    EXPECT_EQ(ids(std::set<SupportSW>(proc.childrenOfKind<SupportSW>())), std::vector<uint32_t>{sw.uniqueId()});
    EXPECT_EQ(ids(std::set<CommPort>(proc.childrenOfKind<CommPort>())),
              (std::vector<uint32_t>{cp1.uniqueId(), cp2.uniqueId()}));
    // Asking for the ComponentInstance kind returns both the ApplicationComponent and the
    // SupportComponent children.
    EXPECT_EQ(ids(std::set<ComponentInstance>(proc.childrenOfKind<ComponentInstance>())),
              (std::vector<uint32_t>{app.uniqueId(), support.uniqueId()}));

    Link link = Link::Create(net);
    // A Link is not a Processor, so the checked Cast throws instead of returning the null object,
    // while casts to Link's own bases keep the same unique id.
    EXPECT_THROW(Processor::Cast(link), Ardo::ardo_exception);
    EXPECT_EQ(TalvexObject::Cast(link).uniqueId(), link.uniqueId());
    EXPECT_EQ(Resource::Cast(link).uniqueId(), link.uniqueId());
    EXPECT_EQ(ComponentInstance::Cast(app).uniqueId(), app.uniqueId());
    EXPECT_EQ(ComponentInstance::Cast(support).uniqueId(), support.uniqueId());
    // Casting the null object yields the null object rather than throwing.
    EXPECT_FALSE(Processor::Cast(Ardo::null));

    // One TalvexObject part, whichever base it is reached through.
    EXPECT_EQ(TalvexObject(Trigger(subscriber)).uniqueId(), subscriber.uniqueId());
    EXPECT_EQ(TalvexObject(EventPort(subscriber)).uniqueId(), subscriber.uniqueId());
    EXPECT_EQ(TalvexObject(Resource(proc)).uniqueId(), proc.uniqueId());

    // Created under a null parent, or where no composition allows it.
    EXPECT_EQ(messageOf([] { Process::Create(Ardo::null); }), "Object handle is null");
    EXPECT_THROW(Processor::Create(root), Ardo::ardo_exception);
}

// Attribute accessors return proxies: assigning writes the attribute, and converting to
// std::string, int64_t or bool reads it.
TEST_F(TalvexModel, Attributes) {
    app.name() = "A";
    app.groupID() = 3;
    proc.id() = 12;
    subscriber.asynchronous() = true;
    sw.swimpl() = "rtos";
    system.timeUnit() = "ms";
    // Members are inherited along every base path.
    EXPECT_EQ(std::string(TalvexObject::Cast(app).name()), "A");
    EXPECT_EQ(std::string(ComponentInstance(app).name()), "A");
    EXPECT_EQ(int64_t(app.groupID()), 3);
    EXPECT_EQ(int64_t(proc.id()), 12);
    EXPECT_TRUE(bool(subscriber.asynchronous()));
    // Written through the SubscribePort and read back through its EventPort base.
    subscriber.locker() = "me";
    EXPECT_EQ(std::string(EventPort(subscriber).locker()), "me");
    EXPECT_EQ(std::string(sw.swimpl()), "rtos");
}

// master is a single-valued reference from a SupportComponent, seen from the
// ApplicationComponent's end as its proxy set.
TEST_F(TalvexModel, SinglePeers) {
    ApplicationComponent other = ApplicationComponent::Create(proc);
    support.master() = app;
    EXPECT_TRUE(ApplicationComponent(support.master()) == app);
    EXPECT_EQ(ids(std::set<SupportComponent>(app.proxy())), std::vector<uint32_t>{support.uniqueId()});
    support.master() = other;  // replaces
    EXPECT_TRUE(ApplicationComponent(support.master()) == other);
    EXPECT_TRUE(std::set<SupportComponent>(app.proxy()).empty());
    support.master() = other;  // twice: still one link
    EXPECT_EQ(std::set<SupportComponent>(other.proxy()).size(), 1u);
    support.master() = ApplicationComponent();  // the null object removes it
    EXPECT_FALSE(ApplicationComponent(support.master()));
    EXPECT_TRUE(std::set<SupportComponent>(other.proxy()).empty());

    // Two references to the same Interface land in separate back-reference sets: implementedBy for
    // facets, receptacles for receptacles.
    facet.theInterface() = iface;
    receptacle.theInterface() = iface;
    EXPECT_EQ(ids(std::set<Facet>(iface.implementedBy())), std::vector<uint32_t>{facet.uniqueId()});
    EXPECT_EQ(ids(std::set<Receptacle>(iface.receptacles())), std::vector<uint32_t>{receptacle.uniqueId()});
    // CommPort here names the reference on Facet and Receptacle; on the port, the facet end is
    // reached as facet.
    receptacle.CommPort() = cp1;
    facet.CommPort() = cp1;
    EXPECT_EQ(ids(std::set<Facet>(cp1.facet())), std::vector<uint32_t>{facet.uniqueId()});
    EXPECT_TRUE(CommPort(receptacle.CommPort()) == cp1);
}

TEST_F(TalvexModel, AddingPeers) {
    // The += operator returns the whole resulting set of peers, here just a2.
    std::set<Action> after = (mode1.actions() += a2);
    EXPECT_EQ(ids(after), std::vector<uint32_t>{a2.uniqueId()});
    mode1.actions() += a1;
    // In unique-id order, not in the order of the calls.
    EXPECT_EQ(ids(std::set<Action>(mode1.actions())), (std::vector<uint32_t>{a1.uniqueId(), a2.uniqueId()}));
    // Re-adding an existing peer leaves the set at two members.
    std::set<Action> again = (mode1.actions() += a1);
    EXPECT_EQ(again.size(), 2u);
    // The null object is no peer: refused, and the links stay.
    try {
        mode1.actions() += Action();
        ADD_FAILURE() << "added the null object";
    } catch (const Ardo::ardo_exception& e) {
        EXPECT_STREQ(e.what(), "Object handle is null");
    }
    EXPECT_EQ(std::set<Action>(mode1.actions()).size(), 2u);
    // Links are seen from both ends.
    EXPECT_EQ(ids(std::set<ComponentMode>(a1.modes())), std::vector<uint32_t>{mode1.uniqueId()});
    // Assigning a set replaces all of mode2's peers and leaves mode1's links alone, so a1 now
    // reaches both modes.
    mode2.actions() = std::set<Action>{a1};
    EXPECT_EQ(ids(std::set<ComponentMode>(a1.modes())), (std::vector<uint32_t>{mode1.uniqueId(), mode2.uniqueId()}));
    // Assigning an empty set clears every link of mode1, after which a1 reaches only mode2.
    mode1.actions() = std::set<Action>();
    EXPECT_TRUE(std::set<Action>(mode1.actions()).empty());
    EXPECT_EQ(ids(std::set<ComponentMode>(a1.modes())), std::vector<uint32_t>{mode2.uniqueId()});

    // Adding to the port's subscriber set also fills the single-valued CommPort reference on the
    // subscriber, as the check below shows.
    cp1.subscriber() += subscriber;
    mode1.subscribePorts() += subscriber;
    EXPECT_TRUE(CommPort(subscriber.CommPort()) == cp1);
    EXPECT_EQ(ids(std::set<ComponentMode>(subscriber.modes())), std::vector<uint32_t>{mode1.uniqueId()});
}

// Link, NormalComponent, ActionQoSProperties and ModeTransition are connection objects whose named
// ends are assigned like single references.
TEST_F(TalvexModel, LinkObjectsAndTheirEnds) {
    Link link = Link::Create(net);
    link.src() = cp1;
    link.dst() = cp2;
    EXPECT_TRUE(CommPort(link.src()) == cp1);
    EXPECT_TRUE(CommPort(link.dst()) == cp2);
    // Over "dst" a port reaches the links that lead from it to a destination.
    EXPECT_EQ(ids(std::set<Link>(cp1.dst())), std::vector<uint32_t>{link.uniqueId()});
    EXPECT_EQ(ids(std::set<Link>(cp2.src())), std::vector<uint32_t>{link.uniqueId()});
    EXPECT_TRUE(std::set<Link>(cp1.src()).empty());

    // Its dst points at a component and owner at a process; the component sees the assignment
    // through its own owner reference.
    NormalComponent assignment = NormalComponent::Create(proc);
    EXPECT_FALSE(ComponentInstance(assignment.dst()));  // never set: the null object
    assignment.dst() = app;
    assignment.owner() = process;
    EXPECT_TRUE(ComponentInstance(assignment.dst()) == app);
    EXPECT_TRUE(Process(assignment.owner()) == process);
    EXPECT_TRUE(ComponentAssignment(app.owner()) == assignment);
    // Assigning the null object to dst also removes the back-reference seen from app.
    assignment.dst() = ComponentInstance();
    EXPECT_FALSE(ComponentAssignment(app.owner()));

    ActionQoSProperties qos = ActionQoSProperties::Create(app);
    qos.trigger() = subscriber;
    qos.action() = a1;
    qos.priority() = "high";
    EXPECT_TRUE(SubscribePort(qos.trigger()) == subscriber);
    EXPECT_TRUE(Action(qos.action()) == a1);
    EXPECT_EQ(std::string(QoSProperties(qos).priority()), "high");

    ModeTransition transition = ModeTransition::Create(app);
    transition.src() = mode1;
    transition.dst() = mode2;
    EXPECT_TRUE(ComponentMode(transition.src()) == mode1);
    // As with Link, mode1 as the source end reaches the transition under dst.
    EXPECT_EQ(ids(std::set<ModeTransition>(mode1.dst())), std::vector<uint32_t>{transition.uniqueId()});
}

// parent() gives the container as a TalvexObject, while the X_parent() forms give it typed as that
// parent kind; the root folder has no parent.
TEST_F(TalvexModel, Parents) {
    EXPECT_TRUE(TalvexObject(a1.parent()) == app);
    EXPECT_TRUE(Processor(cp1.Processor_parent()) == proc);
    EXPECT_TRUE(Processor(app.Processor_parent()) == proc);
    EXPECT_TRUE(ComponentInstance(facet.ComponentInstance_parent()) == app);
    EXPECT_TRUE(ComponentInstance(receptacle.ComponentInstance_parent()) == app);
    EXPECT_FALSE(TalvexObject(root.parent()));
    EXPECT_TRUE(TalvexObject(system.parent()) == root);
}

// Writes a set of values, closes with update, reopens the file and walks down from the root to
// check that attributes, references and connections survived.
TEST_F(TalvexModel, ReadsBackFromItsFile) {
    proc.id() = 12;
    proc.name() = "P1";
    support.master() = app;
    mode1.actions() += a2;
    mode1.actions() += a1;
    Link link = Link::Create(net);
    link.src() = cp1;
    link.dst() = cp2;
    NormalComponent assignment = NormalComponent::Create(proc);
    assignment.dst() = app;
    std::string path = dir.file("out.mem");
    // The fixture's root handle is reset before the close and reassigned from the reopened network
    // below.
    root = RootFolder();
    network->CloseWithUpdate();

    network = std::make_unique<Ardo::DispatchingDataNetwork>(Talvex::diagram);
    // Opens the same path in a new network object, which TearDown then closes without update.
    network->OpenExisting(path, "", Ardo::CHANGES_LOST_DEFAULT);
    root = RootFolder::Cast(network->GetRootObject());
    // Takes the first System and Network without a size check; the fixture created exactly one of
    // each.
    System sys = *std::set<System>(root.childrenOfKind<System>()).begin();
    Network n = *std::set<Network>(sys.childrenOfKind<Network>()).begin();
    std::set<Processor> processors = n.childrenOfKind<Processor>();
    ASSERT_EQ(processors.size(), 1u);
    Processor p = *processors.begin();
    EXPECT_EQ(int64_t(p.id()), 12);
    EXPECT_EQ(std::string(p.name()), "P1");
    std::set<SupportComponent> supports = p.childrenOfKind<SupportComponent>();
    ASSERT_EQ(supports.size(), 1u);
    ApplicationComponent master = supports.begin()->master();
    EXPECT_TRUE(master);
    std::set<ComponentMode> modes = master.childrenOfKind<ComponentMode>();
    ASSERT_EQ(modes.size(), 2u);
    // Relies on mode1, which holds both actions and was created before mode2, sorting first.
    EXPECT_EQ(std::set<Action>(modes.begin()->actions()).size(), 2u);
    std::set<Link> links = n.childrenOfKind<Link>();
    ASSERT_EQ(links.size(), 1u);
    CommPort src = links.begin()->src();
    // The ports were never named, so only the distinctness of the two ends and their parent
    // processor are checked.
    EXPECT_TRUE(CommPort(links.begin()->dst()) != src);
    EXPECT_TRUE(Processor(src.Processor_parent()) == p);
    std::set<NormalComponent> assignments = p.childrenOfKind<NormalComponent>();
    ASSERT_EQ(assignments.size(), 1u);
    EXPECT_TRUE(ComponentInstance(assignments.begin()->dst()) == master);
}

}  // namespace
