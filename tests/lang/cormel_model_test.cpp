// Reading an input model through the typed Cormel classes: a small model is
// written to a MEM file and read back through a fresh network.
#include <gtest/gtest.h>

#include <memory>

#include "ardo/data_network.h"
#include "cormel.h"
#include "lang_support.h"
#include "message_of.h"

namespace {

using namespace Cormel;

using ArdoTest::messageOf;

// Maps a set of handles to their names so that tests compare plain strings. Objects that share a
// name collapse into one entry, so a set of two same-named objects would equal a one-name set;
// every object in writeModel therefore gets its own name.
template <class T>
std::set<std::string> namesOf(const std::set<T>& s) {
    std::set<std::string> out;
    for (const T& h : s) out.insert(h.name());
    return out;
}

// Writes the model; every object is named, so that it can be found again
// after reading (reading gives the objects new unique ids).
void writeModel(const std::string& path) {
    // The model is built against the Cormel meta diagram. CHANGES_PERSIST_ALWAYS, together with
    // CloseWithUpdate at the end, makes the objects reach the MEM file that SetUp reopens.
    Ardo::DispatchingDataNetwork network(Cormel::diagram);
    network.CreateNew(path, "", RootFolder::metaClass, Ardo::CHANGES_PERSIST_ALWAYS);
    {
        // CreateNew has already made the root object with the RootFolder class passed to it, so
        // Cast here only types the handle.
        RootFolder root = RootFolder::Cast(network.GetRootObject());
        root.name() = "root";

        Interfaces interfaces = Interfaces::Create(root);
        interfaces.name() = "interfaces";
        Interface iface = Interface::Create(interfaces);
        iface.name() = "iface";
        // Read back as 7 by ChildrenByKindAndParents.
        iface.Id() = 7;
        // Only m64 gets a dataSize. m32 keeps the meta diagram's default, so PeersAndAttributes
        // can check that "32" survives writing and reading.
        Method m32 = Method::Create(iface), m64 = Method::Create(iface);
        m32.name() = "m32";
        m64.name() = "m64";
        m64.dataSize() = "64";

        Configurations configurations = Configurations::Create(root);
        configurations.name() = "configurations";
        Configuration config = Configuration::Create(configurations);
        config.name() = "config";
        Processor proc = Processor::Create(config);
        proc.name() = "proc";
        Process p1 = Process::Create(proc), p2 = Process::Create(proc);
        p1.name() = "p1";
        p2.name() = "p2";
        SameProcess same = SameProcess::Create(proc);
        same.name() = "same";
        // A SameProcess link from p1 to p2. After reading, p1 reaches it over dst and p2 over src.
        same.src() = p1;
        same.dst() = p2;
        CommPort cp1 = CommPort::Create(proc), cp2 = CommPort::Create(proc);
        cp1.name() = "cp1";
        cp2.name() = "cp2";
        Link link = Link::Create(config);
        link.name() = "link";
        link.src() = cp1;
        link.dst() = cp2;
        FaultMgmt fm = FaultMgmt::Create(config);
        fm.name() = "fm";
        // Named through the temporary handle that Create returns. The object stays in the model
        // after the handle is gone, and SingleChildren finds it through fm.
        DisableComponents::Create(fm).name() = "disable";
        EnableComponents::Create(fm).name() = "enable";
        FailedProcessor failed = FailedProcessor::Create(fm);
        failed.name() = "failed";
        failed.ref() = proc;

        ComponentTypes types = ComponentTypes::Create(root);
        types.name() = "types";
        ComponentType ct = ComponentType::Create(types);
        ct.name() = "ct";
        // ItemID, Locked and Locker are set here. GroupID is left alone, so its read-back value of
        // 0 is what gets tested.
        ct.ItemID() = 42;
        ct.Locked() = true;
        ct.Locker() = "me";
        Facet facet = Facet::Create(ct);
        facet.name() = "facet";
        facet.ref() = iface;
        PublishPort pp = PublishPort::Create(ct);
        pp.name() = "pp";
        SubscribePort::Create(ct).name() = "sub";
        Action action = Action::Create(ct);
        action.name() = "action";
        action.WCET() = "3ms";
        Receptacle receptacle = Receptacle::Create(ct);
        receptacle.name() = "receptacle";
        receptacle.ref() = iface;
        Mode mode = Mode::Create(ct);
        mode.name() = "mode";
        mode.InitialMode() = true;
        // members is a set-valued association. Each += adds one object, and the three objects have
        // different classes; they come back as ModeMembers handles.
        mode.members() += action;
        mode.members() += facet;
        mode.members() += pp;
        ModeTransition transition = ModeTransition::Create(ct);
        transition.name() = "transition";
        TransConnSrc connSrc = TransConnSrc::Create(ct);
        connSrc.name() = "connSrc";
        // connSrc is an association-class object whose ends are mode and transition. The
        // transition reaches it over src.
        connSrc.src() = mode;
        connSrc.dst() = transition;
        Action2ReceptacleMethod a2rm = Action2ReceptacleMethod::Create(ct);
        a2rm.name() = "a2rm";
        // The role accessors name the end: the action sits at Action_src and the method m32 at
        // ReceptacleMethod_dst. Priority is an attribute of the link object itself.
        a2rm.Action_src() = action;
        a2rm.ReceptacleMethod_dst() = m32;
        a2rm.Priority() = "5";

        // nc and bc hang under different processes and both refer to ct. This gives ct two reverse
        // reference sets with one member each.
        NormalComponent nc = NormalComponent::Create(p1);
        nc.name() = "nc";
        nc.ref() = ct;
        BackupComponent bc = BackupComponent::Create(p2);
        bc.name() = "bc";
        bc.ref() = ct;
        CommPortRef cpr = CommPortRef::Create(p1);
        cpr.name() = "cpr";
        cpr.ref() = cp1;
        Portmap portmap = Portmap::Create(p1);
        portmap.name() = "portmap";
        portmap.src() = pp;
        portmap.CommPortRef_dst() = cpr;

        Interactions interactions = Interactions::Create(root);
        interactions.name() = "interactions";
        InteractionModel im = InteractionModel::Create(interactions);
        im.name() = "im";
        ComponentShortcut shortcut = ComponentShortcut::Create(im);
        shortcut.name() = "shortcut";
        shortcut.ref() = ct;
        // channel's ref is never set, so EventType(channel.ref()) reads back as the null object.
        EventChRef channel = EventChRef::Create(im);
        channel.name() = "channel";
        Publish publish = Publish::Create(im);
        publish.name() = "publish";
        publish.src() = pp;
        publish.dst() = channel;
    }
    // Writes every change to the file and closes it. The inner block above has already ended the
    // lifetime of every handle into this network.
    network.CloseWithUpdate();
}

// Finds a named object anywhere below the root.
Ardo::ObjectHandle findNamed(const Ardo::ObjectHandle& from, const std::string& name) {
    // Depth-first preorder search: the current object is checked before its children, and the
    // first match in GetAllChildren order wins. An object whose "name" cannot be read is not
    // matched, but its children are still searched. No match gives a default-constructed, null
    // ObjectHandle.
    std::string own;
    if (from.GetStrValue("name", own) && own == name) return from;
    for (const Ardo::ObjectHandle& child : from.GetAllChildren()) {
        Ardo::ObjectHandle found = findNamed(child, name);
        if (found) return found;
    }
    return Ardo::ObjectHandle();
}

// Each test gets its own temp folder, a freshly written file and a second network opened on that
// file. Ids and objects therefore come from reading, not from the network that wrote them.
class CormelModel : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("model.mem");
        writeModel(path);
        network = std::make_unique<Ardo::DispatchingDataNetwork>(Cormel::diagram);
        // CHANGES_LOST_DEFAULT together with CloseNoUpdate in TearDown means objects a test adds
        // (a second DisableComponents, another ComponentType) never reach the file.
        network->OpenExisting(path, "", Ardo::CHANGES_LOST_DEFAULT);
        root = RootFolder::Cast(network->GetRootObject());
    }
    void TearDown() override {
        // The root handle is released before the network that owns its object is closed.
        root = RootFolder();
        network->CloseNoUpdate();
    }

    // Looks an object up by name below root and casts it to T. A missing name records a failure,
    // but the test goes on with T::Cast of a null handle; CastsTestTheClass shows that this yields
    // the null object rather than throwing.
    template <class T>
    T named(const std::string& name) {
        Ardo::ObjectHandle h = findNamed(root, name);
        if (!h) ADD_FAILURE() << "no object named " << name;
        return T::Cast(h);
    }

    // Declared first so that it is destroyed last. Members are destroyed in reverse order, so the
    // network is gone before the folder holding model.mem is removed.
    langtest::TempDir dir;
    std::string path;
    std::unique_ptr<Ardo::DispatchingDataNetwork> network;
    RootFolder root;
};

using Names = std::set<std::string>;

TEST_F(CormelModel, ChildrenByKindAndParents) {
    EXPECT_EQ(std::string(root.name()), "root");
    // childrenOfKind yields a set of typed handles. writeModel makes exactly one Interfaces
    // folder, so the set holds one element.
    std::set<Interfaces> folders = root.childrenOfKind<Interfaces>();
    EXPECT_EQ(namesOf(folders), Names{"interfaces"});
    std::set<Interface> interfaces = folders.begin()->childrenOfKind<Interface>();
    ASSERT_EQ(namesOf(interfaces), Names{"iface"});
    Interface iface = *interfaces.begin();
    EXPECT_EQ(int64_t(iface.Id()), 7);
    std::set<Method> methods = iface.childrenOfKind<Method>();
    EXPECT_EQ(namesOf(methods), (Names{"m32", "m64"}));
    // Interface_parent is the parent over the Interface–Method composition. Each method must
    // return the same interface object that was read back.
    for (const Method& m : methods) EXPECT_TRUE(Interface(m.Interface_parent()) == iface);

    std::set<Configurations> configs = root.childrenOfKind<Configurations>();
    ASSERT_EQ(configs.size(), 1u);
    std::set<Configuration> configurations = configs.begin()->childrenOfKind<Configuration>();
    ASSERT_EQ(namesOf(configurations), Names{"config"});
    const Configuration& config = *configurations.begin();
    // The explicit std::set conversion turns the result of childrenOfKind into a set that namesOf
    // accepts.
    EXPECT_EQ(namesOf(std::set<Processor>(config.childrenOfKind<Processor>())), Names{"proc"});
    EXPECT_EQ(namesOf(std::set<Link>(config.childrenOfKind<Link>())), Names{"link"});
    EXPECT_EQ(namesOf(std::set<FaultMgmt>(config.childrenOfKind<FaultMgmt>())), Names{"fm"});

    Processor proc = named<Processor>("proc");
    std::set<Process> processes = proc.childrenOfKind<Process>();
    EXPECT_EQ(namesOf(processes), (Names{"p1", "p2"}));
    for (const Process& p : processes) EXPECT_TRUE(Processor(p.Processor_parent()) == proc);
    EXPECT_EQ(namesOf(std::set<CommPort>(proc.childrenOfKind<CommPort>())), (Names{"cp1", "cp2"}));

    // Ports are children through the composition of their base EventPort.
    ComponentType ct = named<ComponentType>("ct");
    EXPECT_EQ(namesOf(std::set<PublishPort>(ct.childrenOfKind<PublishPort>())), Names{"pp"});
    EXPECT_EQ(namesOf(std::set<SubscribePort>(ct.childrenOfKind<SubscribePort>())), Names{"sub"});
    // Asking for the base class EventPort returns the children of both subclasses, pp and sub.
    EXPECT_EQ(namesOf(std::set<EventPort>(ct.childrenOfKind<EventPort>())), (Names{"pp", "sub"}));
    EXPECT_EQ(namesOf(std::set<Facet>(ct.childrenOfKind<Facet>())), Names{"facet"});
    EXPECT_EQ(namesOf(std::set<Mode>(ct.childrenOfKind<Mode>())), Names{"mode"});
    EXPECT_EQ(namesOf(std::set<ModeTransition>(ct.childrenOfKind<ModeTransition>())), Names{"transition"});
    // Receptacles were created only under the component type, so asking proc for them yields an
    // empty set rather than an error.
    EXPECT_TRUE(std::set<Receptacle>(proc.childrenOfKind<Receptacle>()).empty());

    EXPECT_TRUE(ComponentType(named<Action>("action").ComponentType_parent()) == ct);
    EXPECT_TRUE(ComponentType(named<EventPort>("pp").ComponentType_parent()) == ct);
    EXPECT_TRUE(ComponentType(named<Facet>("facet").ComponentType_parent()) == ct);
    Process p1 = named<Process>("p1");
    EXPECT_TRUE(Process(named<NormalComponent>("nc").Process_parent()) == p1);
    EXPECT_TRUE(Process(named<BackupComponent>("bc").Process_parent()) == named<Process>("p2"));
    EXPECT_TRUE(Process(named<Portmap>("portmap").Process_parent()) == p1);
    EXPECT_EQ(namesOf(std::set<NormalComponent>(p1.childrenOfKind<NormalComponent>())), Names{"nc"});
    // bc was created under p2, so filtering p1's children by this kind finds nothing.
    EXPECT_TRUE(std::set<BackupComponent>(p1.childrenOfKind<BackupComponent>()).empty());

    // No parent, or a parent through another composition: the null object.
    EXPECT_FALSE(RootFolder(root.RootFolder_parent()));
    EXPECT_FALSE(Interactions(named<Interactions>("interactions").Interactions_parent()));
}

TEST_F(CormelModel, SingleChildren) {
    FaultMgmt fm = named<FaultMgmt>("fm");
    // The accessor named after the child class returns the single child of that kind, here the
    // object named "disable".
    EXPECT_EQ(std::string(DisableComponents(fm.DisableComponents()).name()), "disable");
    EXPECT_EQ(std::string(EnableComponents(fm.EnableComponents()).name()), "enable");
    std::set<FailedProcessor> failed = fm.childrenOfKind<FailedProcessor>();
    ASSERT_EQ(namesOf(failed), Names{"failed"});
    EXPECT_TRUE(Processor(failed.begin()->ref()) == named<Processor>("proc"));

    // A second child where at most one may be is reported, not picked.
    DisableComponents::Create(fm);
    try {
        DisableComponents d = fm.DisableComponents();
        FAIL() << "read one of two children";
    } catch (const Ardo::ardo_exception& e) {
        // The accessor throws before d is assigned, and the message is the condition that failed.
        EXPECT_STREQ(e.what(), "a.size() <= 1");
    }
    // An optional single child that is absent gives the null object.
    EXPECT_FALSE(Persistence(named<ComponentType>("ct").Persistence()));
}

TEST_F(CormelModel, PeersAndAttributes) {
    ComponentType ct = named<ComponentType>("ct");
    EXPECT_EQ(int64_t(ct.ItemID()), 42);
    EXPECT_TRUE(bool(ct.Locked()));
    EXPECT_EQ(std::string(ct.Locker()), "me");
    // GroupID was never set, so it reads as 0.
    EXPECT_EQ(int64_t(ct.GroupID()), 0);

    EXPECT_TRUE(ComponentType(named<NormalComponent>("nc").ref()) == ct);
    EXPECT_TRUE(ComponentType(named<BackupComponent>("bc").ref()) == ct);
    // normalComponent_ref is the reverse of nc's ref: the set of NormalComponents that refer to
    // ct.
    EXPECT_EQ(namesOf(std::set<NormalComponent>(ct.normalComponent_ref())), Names{"nc"});
    EXPECT_EQ(namesOf(std::set<BackupComponent>(ct.backupComponent_ref())), Names{"bc"});
    EXPECT_EQ(namesOf(std::set<ComponentShortcut>(ct.ComponentShortcut_ref())), Names{"shortcut"});
    EXPECT_TRUE(ComponentType(named<ComponentShortcut>("shortcut").ref()) == ct);
    EXPECT_TRUE(Interface(named<Facet>("facet").ref()) == named<Interface>("iface"));
    EXPECT_TRUE(Interface(named<Receptacle>("receptacle").ref()) == named<Interface>("iface"));
    EXPECT_TRUE(CommPort(named<CommPortRef>("cpr").ref()) == named<CommPort>("cp1"));
    // channel's ref was never set, so the reference reads as the null object.
    EXPECT_FALSE(EventType(named<EventChRef>("channel").ref()));

    // Set members are handles of the set's class, whatever their own class.
    Mode mode = named<Mode>("mode");
    EXPECT_TRUE(bool(mode.InitialMode()));
    std::set<ModeMembers> members = mode.members();
    EXPECT_EQ(namesOf(members), (Names{"action", "facet", "pp"}));
    std::set<std::string> classes;
    // type() gives the object's own meta class, whose name shows the concrete class behind each
    // ModeMembers handle.
    for (const ModeMembers& m : members) classes.insert(m.type().name());
    EXPECT_EQ(classes, (Names{"Action", "Facet", "PublishPort"}));
    EXPECT_EQ(std::string(named<Action>("action").WCET()), "3ms");

    // Defaults of the meta diagram reach new objects.
    EXPECT_EQ(std::string(named<Method>("m32").dataSize()), "32");
    EXPECT_EQ(std::string(named<Method>("m64").dataSize()), "64");
    EXPECT_EQ(int64_t(named<Receptacle>("receptacle").Multiplicity()), 1);
    EXPECT_EQ(std::string(named<SubscribePort>("sub").Criticality()), "MEDIUM_CRITICALITY");
    EXPECT_FALSE(bool(named<SubscribePort>("sub").Asynchronous()));
}

TEST_F(CormelModel, LinksAndLinkEnds) {
    Process p1 = named<Process>("p1"), p2 = named<Process>("p2");
    // Over "dst" a process reaches the links that lead from it to a destination.
    EXPECT_EQ(namesOf(std::set<SameProcess>(p1.dst())), Names{"same"});
    // No link leads into p1, so its src set is empty.
    EXPECT_TRUE(std::set<SameProcess>(p1.src()).empty());
    // p2 is the destination of same, and over src it reaches the link coming from its source.
    EXPECT_EQ(namesOf(std::set<SameProcess>(p2.src())), Names{"same"});
    SameProcess same = named<SameProcess>("same");
    EXPECT_TRUE(Process(same.src()) == p1);
    EXPECT_TRUE(Process(same.dst()) == p2);

    Link link = named<Link>("link");
    EXPECT_TRUE(CommPort(link.src()) == named<CommPort>("cp1"));
    EXPECT_TRUE(CommPort(link.dst()) == named<CommPort>("cp2"));

    ModeTransition transition = named<ModeTransition>("transition");
    std::set<TransConnSrc> sources = transition.src();
    ASSERT_EQ(namesOf(sources), Names{"connSrc"});
    EXPECT_TRUE(Mode(sources.begin()->src()) == named<Mode>("mode"));
    // No TransConnDst was created, so the transition's dst set is empty.
    EXPECT_TRUE(std::set<TransConnDst>(transition.dst()).empty());

    Action action = named<Action>("action");
    // Asking the action over ReceptacleMethod_dst yields the Action2ReceptacleMethod link objects.
    // Asking one of those link objects over the same name yields the method at that end.
    std::set<Action2ReceptacleMethod> calls = action.ReceptacleMethod_dst();
    ASSERT_EQ(namesOf(calls), Names{"a2rm"});
    EXPECT_TRUE(Method(calls.begin()->ReceptacleMethod_dst()) == named<Method>("m32"));
    EXPECT_EQ(std::string(calls.begin()->Priority()), "5");
    EXPECT_TRUE(std::set<FacetMethod2Action>(action.FacetMethod_src()).empty());

    // pp is a PublishPort but is fetched as an EventPort, showing that the portmap end can be
    // reached through the base class.
    std::set<Portmap> portmaps = named<EventPort>("pp").CommPortRef_dst();
    ASSERT_EQ(namesOf(portmaps), Names{"portmap"});
    EXPECT_TRUE(CommPortRef(portmaps.begin()->CommPortRef_dst()) == named<CommPortRef>("cpr"));
}

TEST_F(CormelModel, APublishPortIsOneObjectAlongBothBasePaths) {
    PublishPort pp = named<PublishPort>("pp");
    // QarnObject is a virtual base: one implementation pointer.
    EXPECT_EQ(std::string(QarnObject(PublishBase(pp)).name()), "pp");
    EXPECT_EQ(std::string(QarnObject(EventPort(pp)).name()), "pp");
    std::set<Publish> published = pp.dst();
    ASSERT_EQ(namesOf(published), Names{"publish"});
    // The Publish link's src end comes back as a PublishBase handle that equals pp.
    EXPECT_TRUE(PublishBase(published.begin()->src()) == pp);
    EXPECT_TRUE(EventBase(published.begin()->dst()) == named<EventChRef>("channel"));
    // From the channel's side, src gives the Publish links that arrive at it.
    EXPECT_EQ(namesOf(std::set<Publish>(named<EventBase>("channel").src())), Names{"publish"});
    EXPECT_EQ(namesOf(std::set<Portmap>(pp.CommPortRef_dst())), Names{"portmap"});

    // Copy construction, assignment into a null handle and self-assignment must each leave a
    // handle that equals pp.
    PublishPort copy = pp;
    EXPECT_TRUE(copy == pp);
    PublishPort assigned;
    assigned = pp;
    EXPECT_TRUE(assigned == pp);
    PublishPort& same = assigned;
    assigned = same;  // assigning a handle to itself keeps its object
    EXPECT_TRUE(assigned == pp);
}

TEST_F(CormelModel, CastsTestTheClass) {
    Ardo::ObjectHandle ct = findNamed(root, "ct"), shortcut = findNamed(root, "shortcut");
    // Casting to the object's own class returns a handle that compares equal to the untyped one.
    EXPECT_TRUE(ComponentType::Cast(ct) == ct);
    // Casting to a base class of the object's class succeeds.
    EXPECT_TRUE(ComponentBase::Cast(shortcut) == shortcut);
    try {
        // A shortcut is not a ComponentType, so the cast throws an ardo_exception with the message
        // "Invalid cast".
        ComponentType::Cast(shortcut);
        ADD_FAILURE() << "cast a shortcut to a component type";
    } catch (const Ardo::ardo_exception& e) {
        EXPECT_STREQ(e.what(), "Invalid cast");
    }
    // Casting the null handle throws nothing and gives a null handle.
    EXPECT_FALSE(ComponentType::Cast(Ardo::null));

    EventPort publisher = EventPort::Cast(findNamed(root, "pp"));
    // Downcasting a typed EventPort handle works when the object really is a PublishPort; for sub
    // the same cast throws.
    EXPECT_TRUE(PublishPort::Cast(publisher) == publisher);
    EventPort subscriber = EventPort::Cast(findNamed(root, "sub"));
    EXPECT_THROW(PublishPort::Cast(subscriber), Ardo::ardo_exception);
    EXPECT_TRUE(QarnObject::Cast(publisher) == publisher);
    // The root is a folder, outside the QarnObject hierarchy, so the cast throws.
    EXPECT_THROW(QarnObject::Cast(root), Ardo::ardo_exception);  // folders are no QarnObjects
}

TEST_F(CormelModel, Archetypes) {
    Facet facet = named<Facet>("facet");
    // An object made by Create has no archetype.
    EXPECT_FALSE(Facet(facet.archetype()));
    // other is a new, unnamed component type that receives the derived facet. CloseNoUpdate
    // discards it with the rest of the test's changes.
    ComponentType other = ComponentType::Create(named<ComponentTypes>("types"));
    // Creates a Facet under other with no child role and with facet's implementation as its
    // archetype; the last argument is passed as false.
    Facet instance(Ardo::createWithArchetype(Facet::metaClass, other, Ardo::noChildRole, facet.implementation(), false));
    EXPECT_TRUE(Facet(instance.archetype()) == facet);
    // The derived object keeps the Facet class, so casting it to PublishPort throws.
    EXPECT_THROW(PublishPort::Cast(instance), Ardo::ardo_exception);
}

TEST(CormelHandles, NullHandles) {
    Process p;
    // A default-constructed handle converts to false, has unique id 0 and equals Ardo::null.
    EXPECT_FALSE(p);
    EXPECT_EQ(p.uniqueId(), 0u);
    EXPECT_TRUE(p == Ardo::null);
    // Constructing from nullptr gives the same null handle as the default constructor.
    EXPECT_TRUE(PublishPort(nullptr) == PublishPort());
    // messageOf runs the lambda and returns the message it throws. Reading links, attributes or
    // the archetype of a null handle each throw "Object handle is null".
    EXPECT_EQ(messageOf([] { std::set<SameProcess> s = Process().src(); }), "Object handle is null");
    EXPECT_EQ(messageOf([] { std::string n = PublishPort().name(); }), "Object handle is null");
    EXPECT_EQ(messageOf([] { Facet f = Facet().archetype(); }), "Object handle is null");
}

}  // namespace
