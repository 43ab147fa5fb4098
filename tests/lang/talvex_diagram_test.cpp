// The output format's meta diagram in its in-memory network, its static meta
// handles, and binding the handles to another diagram by name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "ardo/static_store.h"
#include "ardo/umlext.h"
#include "fresh_process.h"
#include "lang_support.h"
#include "talvex.h"

namespace {

using namespace Talvex;
using langtest::names;

// X-macro that lists the diagram's classes in one place. ClassHandlesAndInheritance checks that
// the 48 names match the diagram's class names and that the handles, in this order, have ascending
// unique ids.
#define TALVEX_CLASSES(X)                                                                                   \
    X(Error) X(Information) X(AnalysisReport) X(ThreadSequence) X(ActionSequence) X(ActionSequenceMember)  \
    X(Thread) X(ThreadSequenceMember) X(ThreadQoSProperties) X(Trigger) X(TalvexObject) X(RootFolder)      \
    X(Process) X(Network) X(BackupComponent) X(SystemMode) X(ComponentAssignment) X(Processor) X(CommPort) \
    X(Link) X(NormalComponent) X(Resource) X(SupportSW) X(CommService) X(SchedService) X(TimingService)    \
    X(QoSProperties) X(InvocationQoSProperties) X(SubscribePort) X(TimerComponent) X(Action) X(CallOut)    \
    X(Interaction) X(Method) X(ComponentMode) X(ModeTransition) X(Interface) X(ActionQoSProperties)        \
    X(InvocationConnection) X(PublishPort) X(ComponentInstance) X(Event) X(EventPort) X(System)            \
    X(ApplicationComponent) X(Receptacle) X(SupportComponent) X(Facet)

// Pairs a class name with the address of its static meta handle, so tests can read a handle's
// current binding after it is built or rebound.
struct ClassHandle {
    const char* name;
    const ::Uml::Class* handle;
};

// Built on the first call and then kept. Each macro entry expands to {"Name", &Name::metaClass},
// and because these are addresses of static handles, the same vector serves before and after a
// diagram is built or bound.
const std::vector<ClassHandle>& classHandles() {
#define TALVEX_CLASS_ENTRY(C) {#C, &C::metaClass},
    static const std::vector<ClassHandle> all = {TALVEX_CLASSES(TALVEX_CLASS_ENTRY)};
#undef TALVEX_CLASS_ENTRY
    return all;
}

// Constructing a network for the Talvex diagram builds the meta diagram and fills the static
// handles. The tests show the handles stay built after this local network is destroyed, and a
// second call reuses them.
void buildThroughNetwork() { Ardo::StaticDataNetwork network(Talvex::diagram); }

// Handles that designate one role: the role, its copy beside the other end's
// role, and the association class's end.
struct RoleTriple {
    // role sits on one class, reverse on the class at the other end, and end on the association
    // class. All three must designate the same AssociationRole.
    const ::Uml::AssociationRole* role;
    const ::Uml::AssociationRole* reverse;
    const ::Uml::AssociationRole* end;
    const char* name;
};

// Fourteen triples, two per association class, one for each of its roles; name is the role's
// expected name. CommPort and ComponentMode appear on both sides because their links join objects
// of the same class.
const std::vector<RoleTriple>& roleTriples() {
    static const std::vector<RoleTriple> all = {
        {&ThreadSequence::metaRole_member, &Thread::metaRevRole_sequence, &ThreadSequenceMember::metaEnd_member,
         "member"},
        {&Thread::metaRole_sequence, &ThreadSequence::metaRevRole_member, &ThreadSequenceMember::metaEnd_sequence,
         "sequence"},
        {&ActionSequence::metaRole_member, &Action::metaRevRole_sequence, &ActionSequenceMember::metaEnd_member,
         "member"},
        {&Action::metaRole_sequence, &ActionSequence::metaRevRole_member, &ActionSequenceMember::metaEnd_sequence,
         "sequence"},
        {&ComponentInstance::metaRole_owner, &Process::metaRevRole_dst, &ComponentAssignment::metaEnd_owner, "owner"},
        {&Process::metaRole_dst, &ComponentInstance::metaRevRole_owner, &ComponentAssignment::metaEnd_dst, "dst"},
        {&CommPort::metaRole_dst, &CommPort::metaRevRole_src, &Link::metaEnd_dst, "dst"},
        {&CommPort::metaRole_src, &CommPort::metaRevRole_dst, &Link::metaEnd_src, "src"},
        {&SubscribePort::metaRole_action, &Action::metaRevRole_trigger, &ActionQoSProperties::metaEnd_action,
         "action"},
        {&Action::metaRole_trigger, &SubscribePort::metaRevRole_action, &ActionQoSProperties::metaEnd_trigger,
         "trigger"},
        {&ComponentMode::metaRole_dst, &ComponentMode::metaRevRole_src, &ModeTransition::metaEnd_dst, "dst"},
        {&ComponentMode::metaRole_src, &ComponentMode::metaRevRole_dst, &ModeTransition::metaEnd_src, "src"},
        {&Receptacle::metaRole_invokes, &Facet::metaRevRole_callout, &InvocationConnection::metaEnd_invokes,
         "invokes"},
        {&Facet::metaRole_callout, &Receptacle::metaRevRole_invokes, &InvocationConnection::metaEnd_callout,
         "callout"},
    };
    return all;
}

// SCOPED_TRACE tags each failure with the role name. The null check comes first because two
// unbound null handles would also compare equal.
void expectRoleTriplesAgree() {
    for (const RoleTriple& t : roleTriples()) {
        SCOPED_TRACE(t.name);
        EXPECT_TRUE(*t.role != Ardo::null);
        EXPECT_TRUE(*t.role == *t.reverse);
        EXPECT_TRUE(*t.role == *t.end);
        EXPECT_EQ(std::string(t.role->name()), t.name);
    }
}

// A copy of the diagram in a network over the meta-model, with every
// composition role unnamed: the form bindMetaDiagram binds to.
::Uml::Diagram copyForBinding(const ::Uml::Diagram& source, Ardo::StaticDataNetwork& network,
                              const std::string& systemName, int semantics) {
    // The copy lives in a network over the UML meta-model itself (::Uml::diagram), and its root
    // has the class Diagram.
    network.CreateNew(systemName, "", ::Uml::Diagram::metaClass, semantics);
    ::Uml::Diagram copy = ::Uml::Diagram::Cast(network.GetRootObject());
    copy.name() = std::string(source.name());
    copy.version() = std::string(source.version());
    // Maps each source class to its copy, so that generalisations, association ends and
    // composition ends can be pointed at the copied classes.
    std::map<::Uml::Class, ::Uml::Class> to;
    for (const ::Uml::Class& c : std::set<::Uml::Class>(source.classes())) {
        ::Uml::Class n = ::Uml::Class::Create(copy);
        n.name() = std::string(c.name());
        n.isAbstract() = bool(c.isAbstract());
        to[c] = n;
        // Each attribute is copied with its name, type, min and max only; its other properties
        // keep their defaults.
        for (const ::Uml::Attribute& a : std::set<::Uml::Attribute>(c.attributes())) {
            ::Uml::Attribute na = ::Uml::Attribute::Create(n);
            na.name() = std::string(a.name());
            na.type() = std::string(a.type());
            na.min() = int64_t(a.min());
            na.max() = int64_t(a.max());
        }
    }
    // Second pass, run once every class has a copy. Each base/derived pair of the source is
    // recreated by adding the derived copy to the base copy's subTypes.
    for (const auto& [c, n] : to)
        for (const ::Uml::Class& b : std::set<::Uml::Class>(c.baseTypes())) to[b].subTypes() += n;
    for (const ::Uml::Association& a : std::set<::Uml::Association>(source.associations())) {
        ::Uml::Association na = ::Uml::Association::Create(copy);
        ::Uml::Class cls = a.assocClass();
        // Only associations with an association class get a name and that class. The others stay
        // unnamed, as HasTheCountsOfTheFormat checks for the source.
        if (cls) {
            na.name() = std::string(a.name());
            na.assocClass() = to[cls];
        }
        for (const ::Uml::AssociationRole& r : std::set<::Uml::AssociationRole>(a.roles())) {
            ::Uml::AssociationRole nr = ::Uml::AssociationRole::Create(na);
            nr.name() = std::string(r.name());
            nr.min() = int64_t(r.min());
            nr.max() = int64_t(r.max());
            // Every copied role is made navigable, as HasTheCountsOfTheFormat checks for every
            // source role.
            nr.isNavigable() = true;
            nr.target() = to[::Uml::Class(r.target())];
        }
    }
    // Compositions copy only the role targets and the child role's min and max. Neither role gets
    // a name, which is the form bindMetaDiagram requires.
    for (const ::Uml::Composition& k : std::set<::Uml::Composition>(source.compositions())) {
        ::Uml::Composition nk = ::Uml::Composition::Create(copy);
        ::Uml::CompositionParentRole p = k.parentRole();
        ::Uml::CompositionChildRole c = k.childRole();
        ::Uml::CompositionParentRole np = ::Uml::CompositionParentRole::Create(nk);
        np.target() = to[::Uml::Class(p.target())];
        ::Uml::CompositionChildRole nc = ::Uml::CompositionChildRole::Create(nk);
        nc.min() = int64_t(c.min());
        nc.max() = int64_t(c.max());
        nc.target() = to[::Uml::Class(c.target())];
    }
    return copy;
}

// Only a process that has not built the diagram yet shows it unbuilt.
TEST(TalvexDiagram, IsRegisteredAndNullUntilTheFirstNetwork) {
    ArdoTest::inFreshProcess([] {
        // The diagram is registered by name before any network exists. The descriptor points at
        // the static umldiagram and names buildMetaDiagram as its initialiser.
        const Ardo::DiagramDescriptor& d = Ardo::MetaDepository::findDiagram("Talvex");
        EXPECT_EQ(&d, &Talvex::diagram);
        EXPECT_EQ(d.umldiagram, &Talvex::umldiagram);
        EXPECT_EQ(d.initialiser, &Talvex::buildMetaDiagram);
        // Before the first network, the diagram handle is null, each class handle has unique id 0,
        // and each association-class end handle is null.
        EXPECT_TRUE(umldiagram == Ardo::null);
        for (const ClassHandle& c : classHandles()) EXPECT_EQ(c.handle->uniqueId(), 0u) << c.name;
        for (const RoleTriple& t : roleTriples()) EXPECT_TRUE(*t.end == Ardo::null);
    });
}

TEST(TalvexDiagram, LivesInTheOpenNetworkTalvexMem) {
    buildThroughNetwork();
    ASSERT_TRUE(umldiagram != Ardo::null);
    // The network that owns the diagram's objects is reached through umldiagram's implementation,
    // and it must be a StaticDataNetwork.
    auto* network = dynamic_cast<Ardo::StaticDataNetwork*>(umldiagram.implementation()->getDataNetwork());
    ASSERT_NE(network, nullptr);
    // That network is named Talvex.mem and uses CHANGES_LOST_DEFAULT. NeverWritesTalvexMem checks
    // that no such file ever appears.
    EXPECT_EQ(network->systemName(), "Talvex.mem");
    EXPECT_EQ(network->semantics(), Ardo::CHANGES_LOST_DEFAULT);
    EXPECT_TRUE(network->GetRootObject() == umldiagram);
    EXPECT_EQ(std::string(umldiagram.name()), "Talvex");
    EXPECT_EQ(std::string(umldiagram.version()), "1.5");

    // A second network must reuse the diagram the first one built: the diagram and a class keep
    // their ids, and that id counts as a sealed diagram.
    uint32_t id = umldiagram.uniqueId(), processor = Processor::metaClass.uniqueId();
    buildThroughNetwork();
    EXPECT_EQ(umldiagram.uniqueId(), id);
    EXPECT_EQ(Processor::metaClass.uniqueId(), processor);
    EXPECT_TRUE(Ardo::isSealedDiagram(id));
}

TEST(TalvexDiagram, NeverWritesTalvexMem) {
    langtest::TempDir dir;
    // The death-test child changes into the temp folder, so a relative Talvex.mem would land
    // there. Exit code 2 marks a failed chdir, 3 a file that appeared, and 0 success.
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0) std::exit(2);
            buildThroughNetwork();
            std::exit(std::filesystem::exists("Talvex.mem") ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    // Checked again from the parent process, through the full path.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Talvex.mem")));
}

TEST(TalvexDiagram, HasTheCountsOfTheFormat) {
    buildThroughNetwork();
    std::set<::Uml::Class> classes = umldiagram.classes();
    // 48 classes, the same count as TALVEX_CLASSES.
    EXPECT_EQ(classes.size(), 48u);
    // attributes counts attributes over all classes, links counts base-to-derived edges through
    // subTypes, and abstract counts abstract classes.
    size_t attributes = 0, links = 0, abstract = 0;
    for (const ::Uml::Class& c : classes) {
        for (const ::Uml::Attribute& a : std::set<::Uml::Attribute>(c.attributes())) {
            ++attributes;
            SCOPED_TRACE(std::string(c.name()) + "." + std::string(a.name()));
            // Each attribute is single-valued, public, persistent and unordered, with no default
            // value.
            EXPECT_EQ(int64_t(a.min()), 1);
            EXPECT_EQ(int64_t(a.max()), 1);
            EXPECT_EQ(std::string(a.visibility()), "public");
            EXPECT_TRUE(std::vector<std::string>(a.defvalue()).empty());
            EXPECT_FALSE(bool(a.nonpersistent()));
            EXPECT_FALSE(bool(a.ordered()));
        }
        links += std::set<::Uml::Class>(c.subTypes()).size();
        abstract += bool(c.isAbstract());
        EXPECT_EQ(std::string(c.stereotype()), "");
    }
    EXPECT_EQ(attributes, 60u);
    EXPECT_EQ(links, 50u);
    EXPECT_EQ(abstract, 6u);

    std::set<::Uml::Association> associations = umldiagram.associations();
    EXPECT_EQ(associations.size(), 37u);
    size_t roles = 0;
    std::set<std::string> named;
    for (const ::Uml::Association& a : associations) {
        // roles sums the roles over all associations. Association classes are collected by name
        // for comparison with the seven expected ones.
        std::set<::Uml::AssociationRole> rs = a.roles();
        roles += rs.size();
        ::Uml::Class cls = a.assocClass();
        if (cls) {
            // An association with an association class carries that class's name, e.g. the Link
            // association is named "Link"; one without such a class is unnamed.
            EXPECT_EQ(std::string(a.name()), std::string(cls.name()));
            named.insert(a.name());
        } else {
            EXPECT_EQ(std::string(a.name()), "");
        }
        for (const ::Uml::AssociationRole& r : rs) {
            EXPECT_TRUE(bool(r.isNavigable()));
            EXPECT_FALSE(bool(r.isPrimary()));
            EXPECT_FALSE(std::string(r.name()).empty());
        }
    }
    EXPECT_EQ(roles, 74u);
    EXPECT_EQ(named, (std::set<std::string>{"ThreadSequenceMember", "ActionSequenceMember", "ComponentAssignment",
                                            "Link", "ActionQoSProperties", "ModeTransition", "InvocationConnection"}));

    std::set<::Uml::Composition> compositions = umldiagram.compositions();
    EXPECT_EQ(compositions.size(), 36u);
    for (const ::Uml::Composition& k : compositions) {
        EXPECT_FALSE(bool(k.nonpersistent()));
        EXPECT_EQ(std::string(k.name()), "");
        ::Uml::CompositionParentRole p = k.parentRole();
        ::Uml::CompositionChildRole c = k.childRole();
        // Composition roles are named after their targets. A parent role targeting Processor is
        // "Processor_parent", and a child role targeting SupportSW is "SupportSW".
        EXPECT_EQ(std::string(p.name()), std::string(::Uml::Class(p.target()).name()) + "_parent");
        EXPECT_EQ(std::string(c.name()), std::string(::Uml::Class(c.target()).name()));
    }
}

TEST(TalvexDiagram, ClassHandlesAndInheritance) {
    buildThroughNetwork();
    // inOrder keeps the order of TALVEX_CLASSES, and all collects the names for comparison with
    // the diagram's classes.
    std::vector<const ::Uml::Class*> inOrder;
    std::set<std::string> all;
    for (const ClassHandle& c : classHandles()) {
        EXPECT_EQ(std::string(c.handle->name()), c.name);
        inOrder.push_back(c.handle);
        all.insert(c.name);
    }
    EXPECT_EQ(all, names(umldiagram.classes()));
    // Handles taken in list order must carry strictly ascending unique ids.
    EXPECT_TRUE(langtest::ascendingIds(inOrder));

    EXPECT_EQ(std::set<::Uml::Class>(TalvexObject::metaClass.subTypes()).size(), 37u);
    EXPECT_TRUE(std::set<::Uml::Class>(TalvexObject::metaClass.baseTypes()).empty());
    EXPECT_EQ(names(SubscribePort::metaClass.baseTypes()), (std::set<std::string>{"Trigger", "EventPort"}));
    EXPECT_EQ(names(TimerComponent::metaClass.baseTypes()), (std::set<std::string>{"Trigger", "TalvexObject"}));
    EXPECT_EQ(names(SupportSW::metaClass.baseTypes()), (std::set<std::string>{"Resource"}));
    EXPECT_EQ(names(InvocationQoSProperties::metaClass.baseTypes()), (std::set<std::string>{"TalvexObject"}));
    // derivesFrom follows bases beyond the direct ones: SubscribePort's direct bases are Trigger
    // and EventPort, yet it derives from TalvexObject.
    EXPECT_TRUE(::Uml::derivesFrom(SubscribePort::metaClass, TalvexObject::metaClass));
    EXPECT_TRUE(::Uml::derivesFrom(TimerComponent::metaClass, Trigger::metaClass));
    // ThreadSequenceMember lies outside the TalvexObject hierarchy. InvocationQoSProperties
    // derives from TalvexObject but not from QoSProperties.
    EXPECT_FALSE(::Uml::derivesFrom(ThreadSequenceMember::metaClass, TalvexObject::metaClass));
    EXPECT_FALSE(::Uml::derivesFrom(InvocationQoSProperties::metaClass, QoSProperties::metaClass));

    // Two classes each have an attribute named position, and each attribute has its own handle.
    EXPECT_TRUE(ActionSequenceMember::metaAttr_position != ThreadSequenceMember::metaAttr_position);
    EXPECT_EQ(std::string(ThreadSequenceMember::metaAttr_position.type()), "Integer");
    EXPECT_EQ(::Uml::attributesInherited(Processor::metaClass).size(), 12u);
    EXPECT_EQ(::Uml::attributesInherited(ThreadQoSProperties::metaClass).size(), 14u);
}

TEST(TalvexDiagram, RoleHandlesAndMultiplicities) {
    buildThroughNetwork();
    expectRoleTriplesAgree();
    // metaRevRole_dst is the copy of the src role (see roleTriples), so its name is "src".
    EXPECT_EQ(std::string(CommPort::metaRevRole_dst.name()), "src");
    // ThreadQoSProperties and Thread point at each other through owner and tQoSProp.
    EXPECT_TRUE(::Uml::Class(ThreadQoSProperties::metaRole_owner.target()) == Thread::metaClass);
    EXPECT_TRUE(::Uml::Class(Thread::metaRole_tQoSProp.target()) == ThreadQoSProperties::metaClass);

    struct Role {
        const ::Uml::AssociationRole* role;
        int64_t min, max;
    };
    // Each entry pairs an association role with the min and max its multiplicity must have.
    for (Role r : {Role{&ThreadSequence::metaRole_member, 1, -1}, Role{&ComponentInstance::metaRole_owner, 1, 1},
                   Role{&SystemMode::metaRole_dst_interaction, 1, 1},
                   Role{&Interaction::metaRole_src_systemmode, 1, -1}, Role{&Facet::metaRole_theInterface, 1, 1},
                   Role{&SupportComponent::metaRole_master, 1, 1}, Role{&Event::metaRole_publish, 0, 1},
                   Role{&ComponentMode::metaRole_actions, 0, -1}}) {
        SCOPED_TRACE(std::string(r.role->name()));
        EXPECT_EQ(int64_t(r.role->min()), r.min);
        EXPECT_EQ(int64_t(r.role->max()), r.max);
    }
    struct Child {
        const ::Uml::CompositionChildRole* role;
        int64_t min, max;
    };
    // Child-role multiplicities: a Processor has exactly one SupportSW child (1, 1), while a
    // Link's SupportSW children have a min of 0.
    for (Child c : {Child{&RootFolder::metaChildRole_AnalysisReport, 0, 1}, Child{&RootFolder::metaChildRole_System, 0, 1},
                    Child{&Processor::metaChildRole_Process, 1, -1}, Child{&Processor::metaChildRole_SupportSW, 1, 1},
                    Child{&Link::metaChildRole_SupportSW, 0, -1}, Child{&AnalysisReport::metaChildRole_Error, 0, -1}}) {
        SCOPED_TRACE(std::string(c.role->name()));
        EXPECT_EQ(int64_t(c.role->min()), c.min);
        EXPECT_EQ(int64_t(c.role->max()), c.max);
    }
    // SupportSW can be a child of both Processor and Link, so it has two distinct parent roles,
    // each named after its parent class.
    EXPECT_EQ(std::string(SupportSW::metaParentRole_Processor_parent.name()), "Processor_parent");
    EXPECT_EQ(std::string(SupportSW::metaParentRole_Link_parent.name()), "Link_parent");
    EXPECT_TRUE(SupportSW::metaParentRole_Processor_parent != SupportSW::metaParentRole_Link_parent);
}

TEST(TalvexDiagram, BindingItsOwnDiagramFailsAndChangesNothing) {
    buildThroughNetwork();
    ::Uml::Diagram before = umldiagram;
    uint32_t processor = Processor::metaClass.uniqueId(), locker = TalvexObject::metaAttr_locker.uniqueId();
    try {
        // The bootstrap's own diagram names its composition roles, so the binder rejects it with
        // the message below, which mentions the class Error.
        bindMetaDiagram(umldiagram);
        FAIL() << "the bootstrap names its composition roles, the binder asks for unnamed ones";
    } catch (const Ardo::ardo_exception& e) {
        EXPECT_STREQ(e.what(), "no role name:  found for class: Error");
    }
    EXPECT_TRUE(umldiagram == before);
    EXPECT_EQ(Processor::metaClass.uniqueId(), processor);
    EXPECT_EQ(TalvexObject::metaAttr_locker.uniqueId(), locker);
    // The role triples still agree after the failed bind.
    expectRoleTriplesAgree();

    // A diagram that lacks a class is refused by name, before anything changes.
    auto* network = new Ardo::StaticDataNetwork(::Uml::diagram);  // left to the store's exit clean-up
    ::Uml::Diagram copy = copyForBinding(umldiagram, *network, "copy.mem", Ardo::CHANGES_LOST_DEFAULT);
    // Renames the copy's Method class, so the bind must fail on the missing name.
    langtest::classNamed(copy, "Method").name() = "Operation";
    try {
        // The missing class is reported, and the checks after the catch show the handles still
        // point into the built diagram.
        bindMetaDiagram(copy);
        FAIL() << "bound a diagram without the class Method";
    } catch (const Ardo::ardo_exception& e) {
        EXPECT_STREQ(e.what(), "No class named Method found in diagram");
    }
    EXPECT_TRUE(umldiagram == before);
    EXPECT_EQ(Processor::metaClass.uniqueId(), processor);
}

// The handles stay bound to the copy, in which the models of the format can
// not be saved: a process of its own.
TEST(TalvexDiagram, BindsEveryHandleToADiagramWithUnnamedCompositionRoles) {
    // The bind redirects the static handles to the copy for the rest of the process, so it runs in
    // a fresh process and other tests keep the built diagram.
    ArdoTest::inFreshProcess([] {
        buildThroughNetwork();
        // Heap-allocated and not deleted here, so the network the handles will point into stays
        // open beyond this scope.
        auto* network = new Ardo::StaticDataNetwork(::Uml::diagram);  // left to the store's exit clean-up
        ::Uml::Diagram copy = copyForBinding(umldiagram, *network, "copy.mem", Ardo::CHANGES_LOST_DEFAULT);
        ::Uml::Diagram original = umldiagram;
        // After binding, umldiagram and each class handle point into copy, and each class handle
        // keeps its name.
        bindMetaDiagram(copy);
        EXPECT_TRUE(umldiagram == copy);
        for (const ClassHandle& c : classHandles()) {
            EXPECT_TRUE(::Uml::Diagram(c.handle->parent()) == copy) << c.name;
            EXPECT_EQ(std::string(c.handle->name()), c.name);
        }
        // Attribute, parent-role and child-role handles are rebound too; their target classes and
        // multiplicity are read from the copy.
        EXPECT_TRUE(::Uml::Class(TalvexObject::metaAttr_locker.parent()) == TalvexObject::metaClass);
        EXPECT_TRUE(::Uml::Class(SupportSW::metaParentRole_Link_parent.target()) == Link::metaClass);
        EXPECT_TRUE(::Uml::Class(Processor::metaChildRole_SupportSW.target()) == SupportSW::metaClass);
        EXPECT_EQ(int64_t(Processor::metaChildRole_SupportSW.max()), 1);
        // The end handles are copied only after every role is bound.
        expectRoleTriplesAgree();
        // Each role's association lies in copy.
        for (const RoleTriple& t : roleTriples())
            EXPECT_TRUE(::Uml::Diagram(::Uml::Association(t.role->parent()).parent()) == copy);
        // Binding the same diagram again changes nothing.
        uint32_t member = ThreadSequenceMember::metaEnd_member.uniqueId();
        // Binding to the same diagram again leaves the end handle's id as it was. original is the
        // built diagram, which stays distinct from copy.
        bindMetaDiagram(copy);
        EXPECT_EQ(ThreadSequenceMember::metaEnd_member.uniqueId(), member);
        EXPECT_TRUE(original != copy);
    });
}

// Runs `body` in a copy of this process and returns the code it exits with
// (-1 when it does not exit); nothing it does reaches this process.
int exitCodeInForkedCopy(const std::function<int()>& body) {
    // In the child, body's result goes to _exit, which ends the process without running the copied
    // process's atexit handlers or static destructors.
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    // A failed fork, a failed wait, or a child ended by a signal each give -1.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The binder runs in a process that has not built the diagram; the handles
// stay bound to the loaded copy.
TEST(TalvexDiagram, ABinderRunBeforeTheBootstrapTakesItsPlace) {
    // Runs in a fresh process so that the bind happens before any Talvex network has built the
    // diagram.
    ArdoTest::inFreshProcess([] {
        langtest::TempDir dir;
        const std::string saved = dir.file("copy.mem");
        // Another process builds the diagram and saves a bindable copy of it.
        EXPECT_EQ(exitCodeInForkedCopy([&] {
                      buildThroughNetwork();
                      Ardo::StaticDataNetwork network(::Uml::diagram);
                      copyForBinding(umldiagram, network, saved, Ardo::CHANGES_PERSIST_ALWAYS);
                      network.CloseWithUpdate();
                      return 0;
                  }),
                  0);
        // The file is the only thing that crosses from the child to this process.
        ASSERT_TRUE(std::filesystem::exists(saved));

        auto* network = new Ardo::StaticDataNetwork(::Uml::diagram);  // left to the store's exit clean-up
        // Opened with CHANGES_LOST_DEFAULT. The network is kept open so the loaded diagram stays
        // valid while the handles point into it.
        network->OpenExisting(saved, "", Ardo::CHANGES_LOST_DEFAULT);
        ::Uml::Diagram loaded = ::Uml::Diagram::Cast(network->GetRootObject());
        // Binding to the loaded copy fills the handles, which are still null in this process.
        bindMetaDiagram(loaded);
        EXPECT_TRUE(umldiagram == loaded);

        // The first network of the format now finds its handles bound.
        Ardo::StaticDataNetwork model(Talvex::diagram);
        EXPECT_TRUE(umldiagram == loaded);
        model.CreateNew(dir.file("model.mem"), "", RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
        RootFolder root = RootFolder::Cast(model.GetRootObject());
        // A model object is created, and its attribute and parent are read back through the
        // rebound handles. CloseNoUpdate then drops it without writing model.mem.
        System system = System::Create(root);
        system.timeUnit() = "ms";
        EXPECT_EQ(std::string(system.timeUnit()), "ms");
        EXPECT_TRUE(RootFolder(system.RootFolder_parent()) == root);
        model.CloseNoUpdate();
    });
}

}  // namespace
