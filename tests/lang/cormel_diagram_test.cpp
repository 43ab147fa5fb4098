// The input language's meta diagram as its bootstrap builds it, read back
// through the meta-model and the static meta handles.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "ardo/static_store.h"
#include "ardo/umlext.h"
#include "cormel.h"
#include "fresh_process.h"
#include "lang_support.h"

namespace {

using namespace Cormel;
using langtest::names;

// The classes in the order of the diagram tables.
#define CORMEL_CLASSES(X)                                                                                  \
    X(RootFolder) X(QarnObject) X(NodeType) X(Join) X(CONTROL_NODE) X(ComponentRef) X(AgentInstance)       \
    X(AgentInstances) X(AgentTypes) X(NodeTypes) X(TNA) X(TaskNetworks) X(RepeatTask) X(SelectTask)        \
    X(Split) X(TaskLink) X(NODE) X(TASK) X(TaskInstance) X(AgentRef) X(AgentType) X(NodeTypeRef)           \
    X(TNA2Brel) X(RTTrigger) X(PublishBase) X(EventBase) X(ComponentBase) X(InteractionModel) X(Subscribe) \
    X(Interactions) X(ComponentShortcut) X(Timer) X(Invoke) X(SharedLock) X(SynchProxyOwner)               \
    X(SynchProxyGroup) X(EventChRef) X(Publish) X(Distribute) X(Interfaces) X(Interface) X(Method)         \
    X(NormalComponent) X(Configuration) X(Configurations) X(CommPort) X(FaultMgmt) X(NormalComponentRef)   \
    X(Processor) X(SameProcess) X(BackupComponentRef) X(Link) X(Thread) X(BackupComponent) X(Portmap)      \
    X(FailedProcessor) X(CommPortRef) X(ThreadRef) X(Process) X(EnableComponents) X(DisableComponents)     \
    X(ThreadConnection) X(Parameters) X(Parameter) X(CompoundParameter) X(ParamBase) X(EventTypes)         \
    X(EventType) X(Concurrency) X(Facet) X(TransObj) X(ComponentType) X(PublishPort) X(Event_Dependency)   \
    X(EventTyping) X(SubscribeAction) X(GAConn) X(Distribution) X(Action) X(Action2ReceptacleMethod)       \
    X(EventTypeRef) X(Mode) X(Persistence) X(TransConnSrc) X(ModeTransition) X(ActionPublish)              \
    X(TransConnDst) X(ReplicationTriggers) X(FacetMethod2Action) X(QoS) X(ModeMembers) X(ComponentTypes)   \
    X(ConcurrencyTrigger) X(Receptacle) X(SubscribePort) X(EventPort)

// Pairs a class name with its static meta handle, so a failing expectation can name the class.
struct ClassHandle {
    const char* name;
    const ::Uml::Class* handle;
};

// Built once from the X-macro: each entry holds the class name as text and the address of that
// class's metaClass, in the order the macro lists the classes.
const std::vector<ClassHandle>& classHandles() {
#define CORMEL_CLASS_ENTRY(C) {#C, &C::metaClass},
    static const std::vector<ClassHandle> all = {CORMEL_CLASSES(CORMEL_CLASS_ENTRY)};
#undef CORMEL_CLASS_ENTRY
    return all;
}

// Builds the diagram the way every user does: by constructing a network.
void buildThroughNetwork() { Ardo::StaticDataNetwork network(Cormel::diagram); }

// Gives the size of a set built from an accessor's result.
template <class T>
size_t countOf(const std::set<T>& s) {
    return s.size();
}

// Only a process that has not built the diagram yet shows it unbuilt.
TEST(CormelDiagram, IsRegisteredAndNullUntilTheFirstNetwork) {
    // Runs in a fresh process because a diagram stays built once any network has built it. The
    // descriptor is registered before the first network, but every handle is still unbound, with
    // id 0. Reading a name through an unbound handle throws.
    ArdoTest::inFreshProcess([] {
        const Ardo::DiagramDescriptor& d = Ardo::MetaDepository::findDiagram("Cormel");
        EXPECT_EQ(&d, &Cormel::diagram);
        EXPECT_EQ(d.umldiagram, &Cormel::umldiagram);
        EXPECT_EQ(d.initialiser, &Cormel::buildMetaDiagram);
        EXPECT_TRUE(umldiagram == Ardo::null);
        for (const ClassHandle& c : classHandles()) EXPECT_EQ(c.handle->uniqueId(), 0u) << c.name;
        EXPECT_EQ(Process::metaRole_src.uniqueId(), 0u);
        EXPECT_EQ(FaultMgmt::metaChildRole_DisableComponents.uniqueId(), 0u);
        EXPECT_THROW(std::string name = Process::metaClass.name(), Ardo::ardo_exception);
    });
}

// Building a second time keeps the same ids, so the diagram is built once and then sealed. The
// meta-model's diagram was created first, so its handle compares less.
TEST(CormelDiagram, IsBuiltOnceWithTheUmlDiagramFirst) {
    buildThroughNetwork();
    ASSERT_TRUE(umldiagram != Ardo::null);
    EXPECT_TRUE(::Uml::umldiagram != Ardo::null);
    // The meta-model's objects were made before the language's.
    EXPECT_TRUE(::Uml::umldiagram < umldiagram);
    uint32_t diagramId = umldiagram.uniqueId(), processId = Process::metaClass.uniqueId(),
             roleId = Process::metaRole_src.uniqueId();
    buildThroughNetwork();
    EXPECT_EQ(umldiagram.uniqueId(), diagramId);
    EXPECT_EQ(Process::metaClass.uniqueId(), processId);
    EXPECT_EQ(Process::metaRole_src.uniqueId(), roleId);
    EXPECT_TRUE(Ardo::isSealedDiagram(diagramId));
}

// Checks name, version, and that there is no parent. Then it walks every class, summing
// attributes, direct subtypes and abstract flags and tallying stereotypes, and checks each
// association and composition for its shape.
TEST(CormelDiagram, HasTheCountsOfTheLanguage) {
    buildThroughNetwork();
    EXPECT_EQ(std::string(umldiagram.name()), "Cormel");
    EXPECT_EQ(std::string(umldiagram.version()), "1.00");
    EXPECT_TRUE(umldiagram.parent() == Ardo::null);

    std::set<::Uml::Class> classes = umldiagram.classes();
    std::set<::Uml::Association> associations = umldiagram.associations();
    std::set<::Uml::Composition> compositions = umldiagram.compositions();
    EXPECT_EQ(classes.size(), 96u);
    EXPECT_EQ(associations.size(), 44u);
    EXPECT_EQ(compositions.size(), 81u);

    size_t attributes = 0, links = 0, abstract = 0;
    std::map<std::string, int> stereotypes;
    for (const ::Uml::Class& c : classes) {
        attributes += countOf(std::set<::Uml::Attribute>(c.attributes()));
        // subTypes lists only direct derived classes, so links counts inheritance edges, not all
        // descendants.
        size_t subTypes = countOf(std::set<::Uml::Class>(c.subTypes()));
        links += subTypes;
        bool isAbstract = c.isAbstract();
        abstract += isAbstract;
        // Exactly the classes with derived classes are abstract.
        EXPECT_EQ(isAbstract, subTypes > 0) << std::string(c.name());
        ++stereotypes[c.stereotype()];
    }
    EXPECT_EQ(attributes, 82u);
    EXPECT_EQ(links, 87u);
    EXPECT_EQ(abstract, 12u);
    EXPECT_EQ(stereotypes, (std::map<std::string, int>{{"", 1},
                                                        {"Atom", 18},
                                                        {"Connection", 23},
                                                        {"FCO", 8},
                                                        {"Folder", 9},
                                                        {"Model", 16},
                                                        {"Reference", 16},
                                                        {"Set", 5}}));

    size_t roles = 0, withClass = 0, unnamed = 0;
    // Each association has exactly two roles, all navigable, not primary, with a minimum of 0 and
    // a peer role.
    for (const ::Uml::Association& a : associations) {
        std::set<::Uml::AssociationRole> rs = a.roles();
        EXPECT_EQ(rs.size(), 2u);
        roles += rs.size();
        ::Uml::Class cls = a.assocClass();
        if (cls) {
            ++withClass;
            EXPECT_EQ(std::string(a.name()), std::string(cls.name()));
        } else {
            unnamed += std::string(a.name()).empty();
        }
        for (const ::Uml::AssociationRole& r : rs) {
            EXPECT_TRUE(bool(r.isNavigable()));
            EXPECT_FALSE(bool(r.isPrimary()));
            EXPECT_EQ(int64_t(r.min()), 0);
            EXPECT_TRUE(::Uml::peerRole(r) != Ardo::null);
        }
    }
    // 88 is 44 associations × 2 roles.
    EXPECT_EQ(roles, 88u);
    EXPECT_EQ(withClass, 23u);
    EXPECT_EQ(unnamed, 21u);

    // Compositions have no names; the parent role is named after the parent class plus "_parent"
    // and the child role after the child class, e.g. "RootFolder_parent" and "TNA".
    for (const ::Uml::Composition& k : compositions) {
        EXPECT_EQ(std::string(k.name()), "");
        ::Uml::CompositionParentRole p = k.parentRole();
        ::Uml::CompositionChildRole c = k.childRole();
        ::Uml::Class parent = p.target(), child = c.target();
        EXPECT_EQ(std::string(p.name()), std::string(parent.name()) + "_parent");
        EXPECT_EQ(std::string(c.name()), std::string(child.name()));
    }
}

// Each handle names its class and belongs to the diagram. The names from the handles match the
// diagram's class names exactly, and the ids rise in table order, showing the order of creation.
TEST(CormelDiagram, ClassHandlesNameTheirClassesInCreationOrder) {
    buildThroughNetwork();
    std::set<std::string> fromHandles;
    std::vector<const ::Uml::Class*> inOrder;
    for (const ClassHandle& c : classHandles()) {
        EXPECT_EQ(std::string(c.handle->name()), c.name);
        EXPECT_TRUE(::Uml::Diagram(c.handle->parent()) == umldiagram) << c.name;
        fromHandles.insert(c.name);
        inOrder.push_back(c.handle);
    }
    EXPECT_EQ(fromHandles, names(umldiagram.classes()));
    // langtest::ascendingIds checks that the ids rise along the list.
    EXPECT_TRUE(langtest::ascendingIds(inOrder));
    // Attributes and roles come after every class, in the order of their tables.
    EXPECT_TRUE(EventPort::metaClass < RootFolder::metaAttr_name);
    // Expected order: the attribute tables, then association roles, then parent roles, then child
    // roles, each in table order.
    EXPECT_TRUE(langtest::ascendingIds<::Ardo::ObjectHandle>(
        {&RootFolder::metaAttr_name, &QarnObject::metaAttr_position, &EventPort::metaAttr_ConsumerType,
         &NodeType::metaRole_referedbyNodeTypeRef, &ComponentBase::metaRole_proxy,
         &ComponentBase::metaRole_ownLock, &ComponentBase::metaRole_SynchProxyGroup,
         &ComponentBase::metaRole_shareLock, &ComponentBase::metaRole_master, &EventPort::metaRole_EventTypeRef_src,
         &RootFolder::metaParentRole_RootFolder_parent, &EventPort::metaParentRole_ComponentType_parent,
         &RootFolder::metaChildRole_TNA, &ComponentTypes::metaChildRole_ComponentTypes}));
}

// QarnObject has 60 direct subtypes and no base, while PublishPort has two bases. derivesFrom
// reaches QarnObject from PublishPort, whose direct bases are PublishBase and EventPort, so it
// follows ancestors beyond the direct bases.
TEST(CormelDiagram, InheritanceFacts) {
    buildThroughNetwork();
    EXPECT_EQ(countOf(std::set<::Uml::Class>(QarnObject::metaClass.subTypes())), 60u);
    EXPECT_TRUE(std::set<::Uml::Class>(QarnObject::metaClass.baseTypes()).empty());
    EXPECT_EQ(names(PublishPort::metaClass.baseTypes()), (std::set<std::string>{"PublishBase", "EventPort"}));
    EXPECT_EQ(names(EventPort::metaClass.subTypes()), (std::set<std::string>{"PublishPort", "SubscribePort"}));
    EXPECT_TRUE(std::set<::Uml::Class>(RootFolder::metaClass.baseTypes()).empty());
    EXPECT_TRUE(std::set<::Uml::Class>(RootFolder::metaClass.subTypes()).empty());
    EXPECT_TRUE(bool(EventPort::metaClass.isAbstract()));
    EXPECT_EQ(std::string(EventPort::metaClass.stereotype()), "Atom");
    EXPECT_EQ(std::string(TASK::metaClass.stereotype()), "Model");
    EXPECT_TRUE(::Uml::derivesFrom(PublishPort::metaClass, QarnObject::metaClass));
    EXPECT_TRUE(::Uml::derivesFrom(SelectTask::metaClass, NODE::metaClass));
    EXPECT_FALSE(::Uml::derivesFrom(RootFolder::metaClass, QarnObject::metaClass));
}

// Each row pairs a static attribute handle with its expected name, type, cardinality and defaults.
// A default is a list of strings, empty when there is none. Every row must also be public,
// persistent, non-registry and unordered.
TEST(CormelDiagram, AttributesAndDefaults) {
    buildThroughNetwork();
    struct Row {
        const ::Uml::Attribute* attr;
        const char* name;
        const char* type;
        int64_t min, max;
        std::vector<std::string> defvalue;
    };
    const Row rows[] = {
        {&QarnObject::metaAttr_position, "position", "String", 0, 1, {}},
        {&QarnObject::metaAttr_name, "name", "String", 0, 1, {}},
        {&RootFolder::metaAttr_name, "name", "String", 0, 1, {}},
        {&NodeType::metaAttr_Impl, "Impl", "String", 1, 1, {}},
        {&NodeType::metaAttr_ID, "ID", "Integer", 1, 1, {}},
        {&Interface::metaAttr_Id, "Id", "Integer", 1, 1, {}},
        {&TaskInstance::metaAttr_Variance, "Variance", "Real", 1, 1, {}},
        {&Method::metaAttr_dataSize, "dataSize", "String", 1, 1, {"32"}},
        {&Receptacle::metaAttr_Multiplicity, "Multiplicity", "Integer", 1, 1, {"1"}},
        {&Invoke::metaAttr_Asynchronous, "Asynchronous", "Boolean", 1, 1, {"false"}},
        {&Timer::metaAttr_Period, "Period", "String", 1, 1, {}},
        {&ComponentType::metaAttr_Kesto_ID, "Kesto_ID", "String", 1, 1, {}},
        {&Concurrency::metaAttr_LockType, "LockType", "String", 1, 1, {"Null Lock"}},
        {&EventPort::metaAttr_ConsumerType, "ConsumerType", "String", 1, 1, {"Full Channel"}},
    };
    // SCOPED_TRACE adds the attribute name to any failure inside the loop.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(std::string(r.attr->name()), r.name);
        EXPECT_EQ(std::string(r.attr->type()), r.type);
        EXPECT_EQ(int64_t(r.attr->min()), r.min);
        EXPECT_EQ(int64_t(r.attr->max()), r.max);
        EXPECT_EQ(std::vector<std::string>(r.attr->defvalue()), r.defvalue);
        EXPECT_EQ(std::string(r.attr->visibility()), "public");
        EXPECT_FALSE(bool(r.attr->nonpersistent()));
        EXPECT_FALSE(bool(r.attr->registry()));
        EXPECT_FALSE(bool(r.attr->ordered()));
    }
    EXPECT_TRUE(::Uml::Class(Method::metaAttr_dataSize.parent()) == Method::metaClass);
    // PublishPort declares no attribute of its own but inherits four from its bases.
    EXPECT_EQ(countOf(std::set<::Uml::Attribute>(SubscribePort::metaClass.attributes())), 5u);
    EXPECT_EQ(countOf(std::set<::Uml::Attribute>(PublishPort::metaClass.attributes())), 0u);
    EXPECT_EQ(countOf(::Uml::attributesInherited(PublishPort::metaClass)), 4u);
}

// Static handles from several classes denote the same role objects: metaRevRole_Y is the role
// opposite role Y, and metaEnd_X on an association class is that association's role X.
TEST(CormelDiagram, RoleHandlesOfOneRoleAreEqual) {
    buildThroughNetwork();
    // Association with class SameProcess: src and dst on Process itself.
    EXPECT_TRUE(Process::metaRole_src == Process::metaRevRole_dst);
    EXPECT_TRUE(Process::metaRole_src == SameProcess::metaEnd_src);
    EXPECT_TRUE(Process::metaRole_dst == Process::metaRevRole_src);
    EXPECT_TRUE(Process::metaRole_dst == SameProcess::metaEnd_dst);
    EXPECT_TRUE(Process::metaRole_src != Process::metaRevRole_src);
    EXPECT_EQ(std::string(Process::metaRole_src.name()), "src");
    // Distribute: ComponentBase's master, its reverse of proxy and the end.
    EXPECT_TRUE(ComponentBase::metaRole_master == ComponentBase::metaRevRole_proxy);
    EXPECT_TRUE(ComponentBase::metaRole_master == Distribute::metaEnd_master);
    EXPECT_EQ(std::string(Distribute::metaEnd_master.name()), "master");
    // Portmap joins EventPort and CommPortRef.
    EXPECT_TRUE(CommPortRef::metaRole_src == EventPort::metaRevRole_CommPortRef_dst);
    EXPECT_TRUE(CommPortRef::metaRole_src == Portmap::metaEnd_src);
    EXPECT_TRUE(EventPort::metaRole_CommPortRef_dst == CommPortRef::metaRevRole_src);
    EXPECT_TRUE(EventPort::metaRole_CommPortRef_dst == Portmap::metaEnd_CommPortRef_dst);
    EXPECT_TRUE(::Uml::peerRole(CommPortRef::metaRole_src) == EventPort::metaRole_CommPortRef_dst);
    // "src" and "dst" sit on opposite classes in TransConnDst and TransConnSrc.
    EXPECT_TRUE(::Uml::Class(Mode::metaRole_src.target()) == ModeTransition::metaClass);
    EXPECT_TRUE(::Uml::Class(ModeTransition::metaRole_src.target()) == Mode::metaClass);
    EXPECT_EQ(std::string(::Uml::Association(Mode::metaRole_src.parent()).name()), "TransConnDst");
    EXPECT_EQ(std::string(::Uml::Association(ModeTransition::metaRole_src.parent()).name()), "TransConnSrc");
    // A reference role without association class.
    EXPECT_TRUE(::Uml::Class(NormalComponentRef::metaRole_ref.target()) == NormalComponent::metaClass);
    EXPECT_TRUE(::Uml::Class(::Uml::Association(NormalComponentRef::metaRole_ref.parent()).assocClass()) ==
                Ardo::null);
}

// The association roles all have a minimum of 0 and a maximum of either 1 or -1. For each child
// role the loop checks its cardinality and the class at the parent end of its composition.
TEST(CormelDiagram, Multiplicities) {
    buildThroughNetwork();
    struct Role {
        const ::Uml::AssociationRole* role;
        int64_t max;
    };
    for (Role r : {Role{&NormalComponentRef::metaRole_ref, 1}, Role{&ComponentType::metaRole_normalComponent_ref, -1},
                   Role{&Mode::metaRole_members, -1}, Role{&ComponentType::metaRole_synchProxyGroup, 1},
                   Role{&SynchProxyGroup::metaRole_synchMaster, 1}, Role{&Concurrency::metaRole_eventTypeRef_src, 1}}) {
        EXPECT_EQ(int64_t(r.role->min()), 0);
        EXPECT_EQ(int64_t(r.role->max()), r.max) << std::string(r.role->name());
    }
    struct Child {
        const ::Uml::CompositionChildRole* role;
        int64_t min, max;
        const ::Uml::Class* parent;
    };
    for (Child c : {Child{&FaultMgmt::metaChildRole_DisableComponents, 1, 1, &FaultMgmt::metaClass},
                    Child{&FaultMgmt::metaChildRole_EnableComponents, 1, 1, &FaultMgmt::metaClass},
                    Child{&Processor::metaChildRole_Process, 1, -1, &Processor::metaClass},
                    Child{&TaskInstance::metaChildRole_AgentRef, 0, 1, &TaskInstance::metaClass},
                    Child{&ComponentType::metaChildRole_Persistence, 0, 1, &ComponentType::metaClass},
                    Child{&RootFolder::metaChildRole_RootFolder, 0, -1, &RootFolder::metaClass}}) {
        SCOPED_TRACE(std::string(c.role->name()));
        EXPECT_EQ(int64_t(c.role->min()), c.min);
        EXPECT_EQ(int64_t(c.role->max()), c.max);
        ::Uml::Composition k = c.role->parent();
        EXPECT_TRUE(::Uml::Class(::Uml::CompositionParentRole(k.parentRole()).target()) == *c.parent);
    }
    // A class with several parents has one parent role each.
    EXPECT_EQ(std::string(ParamBase::metaParentRole_CompoundParameter_parent.name()), "CompoundParameter_parent");
    EXPECT_TRUE(::Uml::Class(ParamBase::metaParentRole_ComponentType_parent.target()) == ComponentType::metaClass);
    EXPECT_TRUE(ParamBase::metaParentRole_Parameters_parent != ParamBase::metaParentRole_ComponentType_parent);
}

// A failed bootstrap leaves the language unusable for the rest of the
// process, and the diagram must not have been built before.
TEST(CormelDiagram, ABoundDiagramHandleFailsTheBuildOnceAndForAll) {
    // A fresh process is needed because the diagram must not have been built before.
    ArdoTest::inFreshProcess([] {
        ::Uml::buildMetaDiagram();
        // Binding the handle before any network breaks the bootstrap's requirement that the handle
        // is still null, so the build throws with that condition as its message.
        umldiagram = ::Uml::umldiagram;  // as if something had filled it before the bootstrap
        try {
            buildThroughNetwork();
            FAIL() << "the bootstrap ran over a bound diagram handle";
        } catch (const Ardo::ardo_exception& e) {
            EXPECT_STREQ(e.what(), "umldiagram == Ardo::null");
        }
        // Unbinding the handle does not allow a retry: the failed build is remembered and reported
        // on the next attempt.
        umldiagram = ::Uml::Diagram();
        try {
            buildThroughNetwork();
            FAIL() << "a failed bootstrap was run again";
        } catch (const Ardo::ardo_exception& e) {
            EXPECT_STREQ(e.what(), "Meta diagram Cormel could not be built");
        }
        // The failed build left even the class handles unbound.
        EXPECT_TRUE(Process::metaClass == Ardo::null);
    });
}

}  // namespace
