// Reading an input model through the typed Cormel classes: a small model is
// written to a MEM file and read back through a fresh network.
#include <gtest/gtest.h>

#include <memory>

#include "ardo/data_network.h"
#include "cormel.h"
#include "lang_support.h"

namespace {

using namespace Cormel;

template <class T>
std::set<uint32_t> ids(const std::set<T>& s) {
    std::set<uint32_t> out;
    for (const T& h : s) out.insert(h.uniqueId());
    return out;
}

std::string messageOf(void (*f)()) {
    try {
        f();
    } catch (const Ardo::ardo_exception& e) {
        return e.what();
    }
    return "(no exception)";
}

// Unique ids of the objects the fixture made, to find them again after reading.
struct Ids {
    uint32_t iface, method32, method64, config, proc, p1, p2, sameProcess, cp1, cp2, link, faultMgmt, disable,
        enable, failed, ct, facet, publishPort, subscribePort, action, receptacle, mode, transition, connSrc, nc,
        bc, shortcut, eventChRef, publish, portmap, commPortRef, a2rm;
};

// Writes the model and returns the ids of its objects.
Ids writeModel(const std::string& path) {
    Ids ids{};
    Ardo::DispatchingDataNetwork network(Cormel::diagram);
    network.CreateNew(path, "", RootFolder::metaClass, Ardo::CHANGES_PERSIST_ALWAYS);
    {
        RootFolder root = RootFolder::Cast(network.GetRootObject());
        root.name() = "root";

        Interface iface = Interface::Create(Interfaces::Create(root));
        iface.Id() = 7;
        Method m32 = Method::Create(iface), m64 = Method::Create(iface);
        m64.dataSize() = "64";
        ids.iface = iface.uniqueId(), ids.method32 = m32.uniqueId(), ids.method64 = m64.uniqueId();

        Configuration config = Configuration::Create(Configurations::Create(root));
        Processor proc = Processor::Create(config);
        Process p1 = Process::Create(proc), p2 = Process::Create(proc);
        SameProcess same = SameProcess::Create(proc);
        same.src() = p1;
        same.dst() = p2;
        CommPort cp1 = CommPort::Create(proc), cp2 = CommPort::Create(proc);
        Link link = Link::Create(config);
        link.src() = cp1;
        link.dst() = cp2;
        FaultMgmt fm = FaultMgmt::Create(config);
        DisableComponents disable = DisableComponents::Create(fm);
        EnableComponents enable = EnableComponents::Create(fm);
        FailedProcessor failed = FailedProcessor::Create(fm);
        failed.ref() = proc;
        ids.config = config.uniqueId(), ids.proc = proc.uniqueId(), ids.p1 = p1.uniqueId(), ids.p2 = p2.uniqueId();
        ids.sameProcess = same.uniqueId(), ids.cp1 = cp1.uniqueId(), ids.cp2 = cp2.uniqueId();
        ids.link = link.uniqueId(), ids.faultMgmt = fm.uniqueId(), ids.disable = disable.uniqueId();
        ids.enable = enable.uniqueId(), ids.failed = failed.uniqueId();

        ComponentType ct = ComponentType::Create(ComponentTypes::Create(root));
        ct.ItemID() = 42;
        ct.Locked() = true;
        ct.Locker() = "me";
        Facet facet = Facet::Create(ct);
        facet.ref() = iface;
        PublishPort pp = PublishPort::Create(ct);
        pp.name() = "out";
        SubscribePort sub = SubscribePort::Create(ct);
        Action action = Action::Create(ct);
        action.WCET() = "3ms";
        Receptacle receptacle = Receptacle::Create(ct);
        receptacle.ref() = iface;
        Mode mode = Mode::Create(ct);
        mode.InitialMode() = true;
        mode.members() += action;
        mode.members() += facet;
        mode.members() += pp;
        ModeTransition transition = ModeTransition::Create(ct);
        TransConnSrc connSrc = TransConnSrc::Create(ct);
        connSrc.src() = mode;
        connSrc.dst() = transition;
        Action2ReceptacleMethod a2rm = Action2ReceptacleMethod::Create(ct);
        a2rm.Action_src() = action;
        a2rm.ReceptacleMethod_dst() = m32;
        a2rm.Priority() = "5";
        ids.ct = ct.uniqueId(), ids.facet = facet.uniqueId(), ids.publishPort = pp.uniqueId();
        ids.subscribePort = sub.uniqueId(), ids.action = action.uniqueId(), ids.receptacle = receptacle.uniqueId();
        ids.mode = mode.uniqueId(), ids.transition = transition.uniqueId(), ids.connSrc = connSrc.uniqueId();
        ids.a2rm = a2rm.uniqueId();

        NormalComponent nc = NormalComponent::Create(p1);
        nc.ref() = ct;
        BackupComponent bc = BackupComponent::Create(p2);
        bc.ref() = ct;
        CommPortRef cpr = CommPortRef::Create(p1);
        cpr.ref() = cp1;
        Portmap portmap = Portmap::Create(p1);
        portmap.src() = pp;
        portmap.CommPortRef_dst() = cpr;
        ids.nc = nc.uniqueId(), ids.bc = bc.uniqueId(), ids.commPortRef = cpr.uniqueId();
        ids.portmap = portmap.uniqueId();

        InteractionModel im = InteractionModel::Create(Interactions::Create(root));
        ComponentShortcut shortcut = ComponentShortcut::Create(im);
        shortcut.ref() = ct;
        EventChRef channel = EventChRef::Create(im);
        Publish publish = Publish::Create(im);
        publish.src() = pp;
        publish.dst() = channel;
        ids.shortcut = shortcut.uniqueId(), ids.eventChRef = channel.uniqueId(), ids.publish = publish.uniqueId();
    }
    network.CloseWithUpdate();
    return ids;
}

class CormelModel : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("model.mem");
        made = writeModel(path);
        network = std::make_unique<Ardo::DispatchingDataNetwork>(Cormel::diagram);
        network->OpenExisting(path, "", Ardo::CHANGES_LOST_DEFAULT);
        root = RootFolder::Cast(network->GetRootObject());
    }
    void TearDown() override {
        root = RootFolder();
        network->CloseNoUpdate();
    }

    template <class T>
    T byId(uint32_t id) {
        return T::Cast(network->ObjectById(id));
    }

    langtest::TempDir dir;
    std::string path;
    Ids made;
    std::unique_ptr<Ardo::DispatchingDataNetwork> network;
    RootFolder root;
};

TEST_F(CormelModel, ChildrenByKindAndParents) {
    EXPECT_EQ(std::string(root.name()), "root");
    std::set<Interfaces> folders = root.childrenOfKind<Interfaces>();
    ASSERT_EQ(folders.size(), 1u);
    std::set<Interface> interfaces = folders.begin()->childrenOfKind<Interface>();
    ASSERT_EQ(ids(interfaces), std::set<uint32_t>{made.iface});
    Interface iface = *interfaces.begin();
    EXPECT_EQ(int64_t(iface.Id()), 7);
    std::set<Method> methods = iface.childrenOfKind<Method>();
    EXPECT_EQ(ids(methods), (std::set<uint32_t>{made.method32, made.method64}));
    for (const Method& m : methods) EXPECT_TRUE(Interface(m.Interface_parent()) == iface);

    std::set<Configurations> configs = root.childrenOfKind<Configurations>();
    ASSERT_EQ(configs.size(), 1u);
    std::set<Configuration> configurations = configs.begin()->childrenOfKind<Configuration>();
    ASSERT_EQ(ids(configurations), std::set<uint32_t>{made.config});
    const Configuration& config = *configurations.begin();
    EXPECT_EQ(ids(std::set<Processor>(config.childrenOfKind<Processor>())), std::set<uint32_t>{made.proc});
    EXPECT_EQ(ids(std::set<Link>(config.childrenOfKind<Link>())), std::set<uint32_t>{made.link});
    EXPECT_EQ(ids(std::set<FaultMgmt>(config.childrenOfKind<FaultMgmt>())), std::set<uint32_t>{made.faultMgmt});

    Processor proc = byId<Processor>(made.proc);
    std::set<Process> processes = proc.childrenOfKind<Process>();
    EXPECT_EQ(ids(processes), (std::set<uint32_t>{made.p1, made.p2}));
    EXPECT_TRUE(processes.begin()->uniqueId() == made.p1);  // ascending unique ids
    for (const Process& p : processes) EXPECT_TRUE(Processor(p.Processor_parent()) == proc);
    EXPECT_EQ(ids(std::set<CommPort>(proc.childrenOfKind<CommPort>())), (std::set<uint32_t>{made.cp1, made.cp2}));

    // Ports are children through the composition of their base EventPort.
    ComponentType ct = byId<ComponentType>(made.ct);
    EXPECT_EQ(ids(std::set<PublishPort>(ct.childrenOfKind<PublishPort>())), std::set<uint32_t>{made.publishPort});
    EXPECT_EQ(ids(std::set<SubscribePort>(ct.childrenOfKind<SubscribePort>())),
              std::set<uint32_t>{made.subscribePort});
    EXPECT_EQ(ids(std::set<EventPort>(ct.childrenOfKind<EventPort>())),
              (std::set<uint32_t>{made.publishPort, made.subscribePort}));
    EXPECT_TRUE(std::set<Facet>(ct.childrenOfKind<Facet>()).size() == 1);
    EXPECT_TRUE(std::set<ModeTransition>(ct.childrenOfKind<ModeTransition>()).size() == 1);
    EXPECT_TRUE(std::set<Receptacle>(proc.childrenOfKind<Receptacle>()).empty());

    Action action = byId<Action>(made.action);
    EXPECT_TRUE(ComponentType(action.ComponentType_parent()) == ct);
    EXPECT_TRUE(ComponentType(byId<EventPort>(made.publishPort).ComponentType_parent()) == ct);
    EXPECT_TRUE(ComponentType(byId<Facet>(made.facet).ComponentType_parent()) == ct);
    NormalComponent nc = byId<NormalComponent>(made.nc);
    EXPECT_TRUE(Process(nc.Process_parent()) == byId<Process>(made.p1));
    EXPECT_TRUE(Process(byId<BackupComponent>(made.bc).Process_parent()) == byId<Process>(made.p2));
    EXPECT_TRUE(Process(byId<Portmap>(made.portmap).Process_parent()) == byId<Process>(made.p1));

    // No parent, or a parent through another composition: the null object.
    EXPECT_TRUE(RootFolder(root.RootFolder_parent()) == Ardo::null);
    Interactions interactions = *std::set<Interactions>(root.childrenOfKind<Interactions>()).begin();
    EXPECT_FALSE(Interactions(interactions.Interactions_parent()));
}

TEST_F(CormelModel, SingleChildren) {
    FaultMgmt fm = byId<FaultMgmt>(made.faultMgmt);
    EXPECT_EQ(DisableComponents(fm.DisableComponents()).uniqueId(), made.disable);
    EXPECT_EQ(EnableComponents(fm.EnableComponents()).uniqueId(), made.enable);
    std::set<FailedProcessor> failed = fm.childrenOfKind<FailedProcessor>();
    ASSERT_EQ(ids(failed), std::set<uint32_t>{made.failed});
    EXPECT_EQ(Processor(failed.begin()->ref()).uniqueId(), made.proc);

    // A second child where at most one may be is reported, not picked.
    DisableComponents::Create(fm);
    try {
        DisableComponents d = fm.DisableComponents();
        FAIL() << "read one of two children";
    } catch (const Ardo::ardo_exception& e) {
        EXPECT_STREQ(e.what(), "a.size() <= 1");
    }
    // A persistence child is optional: none gives the null object.
    EXPECT_FALSE(Persistence(byId<ComponentType>(made.ct).Persistence()));
}

TEST_F(CormelModel, PeersAndAttributes) {
    ComponentType ct = byId<ComponentType>(made.ct);
    EXPECT_EQ(int64_t(ct.ItemID()), 42);
    EXPECT_TRUE(bool(ct.Locked()));
    EXPECT_EQ(std::string(ct.Locker()), "me");
    EXPECT_EQ(int64_t(ct.GroupID()), 0);

    NormalComponent nc = byId<NormalComponent>(made.nc);
    EXPECT_TRUE(ComponentType(nc.ref()) == ct);
    EXPECT_EQ(ids(std::set<NormalComponent>(ct.normalComponent_ref())), std::set<uint32_t>{made.nc});
    EXPECT_EQ(ids(std::set<BackupComponent>(ct.backupComponent_ref())), std::set<uint32_t>{made.bc});
    EXPECT_EQ(ids(std::set<ComponentShortcut>(ct.ComponentShortcut_ref())), std::set<uint32_t>{made.shortcut});
    EXPECT_TRUE(ComponentType(byId<ComponentShortcut>(made.shortcut).ref()) == ct);
    EXPECT_EQ(Interface(byId<Facet>(made.facet).ref()).uniqueId(), made.iface);
    EXPECT_EQ(Interface(byId<Receptacle>(made.receptacle).ref()).uniqueId(), made.iface);
    EXPECT_EQ(CommPort(byId<CommPortRef>(made.commPortRef).ref()).uniqueId(), made.cp1);

    // Set members are handles of the set's class, whatever their own class.
    Mode mode = byId<Mode>(made.mode);
    EXPECT_TRUE(bool(mode.InitialMode()));
    std::set<ModeMembers> members = mode.members();
    EXPECT_EQ(ids(members), (std::set<uint32_t>{made.action, made.facet, made.publishPort}));
    std::set<std::string> classes;
    for (const ModeMembers& m : members) classes.insert(m.type().name());
    EXPECT_EQ(classes, (std::set<std::string>{"Action", "Facet", "PublishPort"}));
    EXPECT_EQ(std::string(byId<Action>(made.action).WCET()), "3ms");

    // Defaults of the meta diagram reach new objects.
    EXPECT_EQ(std::string(byId<Method>(made.method32).dataSize()), "32");
    EXPECT_EQ(std::string(byId<Method>(made.method64).dataSize()), "64");
    EXPECT_EQ(int64_t(byId<Receptacle>(made.receptacle).Multiplicity()), 1);
    EXPECT_EQ(std::string(byId<SubscribePort>(made.subscribePort).Criticality()), "MEDIUM_CRITICALITY");
    EXPECT_FALSE(bool(byId<SubscribePort>(made.subscribePort).Asynchronous()));
}

TEST_F(CormelModel, LinksAndLinkEnds) {
    Process p1 = byId<Process>(made.p1), p2 = byId<Process>(made.p2);
    EXPECT_EQ(ids(std::set<SameProcess>(p1.src())), std::set<uint32_t>{made.sameProcess});
    EXPECT_TRUE(std::set<SameProcess>(p1.dst()).empty());
    EXPECT_EQ(ids(std::set<SameProcess>(p2.dst())), std::set<uint32_t>{made.sameProcess});
    SameProcess same = byId<SameProcess>(made.sameProcess);
    EXPECT_TRUE(Process(same.src()) == p1);
    EXPECT_TRUE(Process(same.dst()) == p2);

    Link link = byId<Link>(made.link);
    EXPECT_EQ(CommPort(link.src()).uniqueId(), made.cp1);
    EXPECT_EQ(CommPort(link.dst()).uniqueId(), made.cp2);

    ModeTransition transition = byId<ModeTransition>(made.transition);
    std::set<TransConnSrc> sources = transition.src();
    ASSERT_EQ(ids(sources), std::set<uint32_t>{made.connSrc});
    EXPECT_EQ(Mode(sources.begin()->src()).uniqueId(), made.mode);
    EXPECT_TRUE(std::set<TransConnDst>(transition.dst()).empty());

    Action action = byId<Action>(made.action);
    std::set<Action2ReceptacleMethod> calls = action.ReceptacleMethod_dst();
    ASSERT_EQ(ids(calls), std::set<uint32_t>{made.a2rm});
    EXPECT_EQ(Method(calls.begin()->ReceptacleMethod_dst()).uniqueId(), made.method32);
    EXPECT_EQ(std::string(calls.begin()->Priority()), "5");
    EXPECT_TRUE(std::set<FacetMethod2Action>(action.FacetMethod_src()).empty());

    std::set<Portmap> portmaps = byId<EventPort>(made.publishPort).CommPortRef_dst();
    ASSERT_EQ(ids(portmaps), std::set<uint32_t>{made.portmap});
    EXPECT_EQ(CommPortRef(portmaps.begin()->CommPortRef_dst()).uniqueId(), made.commPortRef);
}

TEST_F(CormelModel, APublishPortIsOneObjectAlongBothBasePaths) {
    PublishPort pp = byId<PublishPort>(made.publishPort);
    // QarnObject is a virtual base: one implementation pointer.
    EXPECT_EQ(std::string(pp.name()), "out");
    EXPECT_EQ(std::string(QarnObject(PublishBase(pp)).name()), "out");
    EXPECT_EQ(std::string(QarnObject(EventPort(pp)).name()), "out");
    std::set<Publish> published = pp.dst();
    ASSERT_EQ(ids(published), std::set<uint32_t>{made.publish});
    EXPECT_EQ(PublishBase(published.begin()->src()).uniqueId(), made.publishPort);
    EXPECT_EQ(EventBase(published.begin()->dst()).uniqueId(), made.eventChRef);
    EXPECT_EQ(ids(std::set<Publish>(byId<EventBase>(made.eventChRef).src())), std::set<uint32_t>{made.publish});
    EXPECT_EQ(ids(std::set<Portmap>(pp.CommPortRef_dst())), std::set<uint32_t>{made.portmap});

    PublishPort copy = pp;
    EXPECT_TRUE(copy == pp);
    PublishPort assigned;
    assigned = pp;
    EXPECT_EQ(assigned.uniqueId(), made.publishPort);
}

TEST_F(CormelModel, CastsTestTheClass) {
    Ardo::ObjectHandle ct = network->ObjectById(made.ct), shortcut = network->ObjectById(made.shortcut);
    EXPECT_EQ(ComponentType::Cast(ct).uniqueId(), made.ct);
    EXPECT_EQ(ComponentBase::Cast(shortcut).uniqueId(), made.shortcut);
    EXPECT_THROW(ComponentType::Cast(shortcut), Ardo::ardo_exception);
    try {
        ComponentType::Cast(shortcut);
    } catch (const Ardo::ardo_exception& e) {
        EXPECT_STREQ(e.what(), "Invalid cast");
    }
    EXPECT_FALSE(ComponentType::Cast(Ardo::null));

    EventPort asEventPort = EventPort::Cast(network->ObjectById(made.publishPort));
    EXPECT_EQ(PublishPort::Cast(asEventPort).uniqueId(), made.publishPort);
    EventPort subscriber = EventPort::Cast(network->ObjectById(made.subscribePort));
    EXPECT_THROW(PublishPort::Cast(subscriber), Ardo::ardo_exception);
    EXPECT_EQ(QarnObject::Cast(asEventPort).uniqueId(), made.publishPort);
    EXPECT_THROW(QarnObject::Cast(root), Ardo::ardo_exception);  // folders are no QarnObjects
}

TEST_F(CormelModel, Archetypes) {
    Facet facet = byId<Facet>(made.facet);
    EXPECT_FALSE(Facet(facet.archetype()));
    ComponentType other = ComponentType::Create(*std::set<ComponentTypes>(root.childrenOfKind<ComponentTypes>()).begin());
    Facet instance(Ardo::createWithArchetype(Facet::metaClass, other, Ardo::noChildRole, facet.implementation(), false));
    EXPECT_TRUE(Facet(instance.archetype()) == facet);
}

TEST(CormelHandles, NullHandles) {
    Process p;
    EXPECT_FALSE(p);
    EXPECT_EQ(p.uniqueId(), 0u);
    EXPECT_TRUE(p == Ardo::null);
    EXPECT_TRUE(PublishPort(nullptr) == PublishPort());
    EXPECT_EQ(messageOf([] { std::set<SameProcess> s = Process().src(); }), "Object handle is null");
    EXPECT_EQ(messageOf([] { std::string n = PublishPort().name(); }), "Object handle is null");
    EXPECT_EQ(messageOf([] { Facet f = Facet().archetype(); }), "Object handle is null");
}

}  // namespace
