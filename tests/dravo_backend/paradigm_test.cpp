// The Cormel paradigm as derived from the Cormel diagram: the kinds, meta
// roles, registry values and folder contents the environment backend reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ardodravo/diagram_paradigm.h"
#include "cormel.h"
#include "dravo/qarn.h"

namespace {

using Ardo::ArdoDravo::paradigmFromDiagram;

// Built once, on first call, by a function-local static: the diagram's initialiser has to run
// before paradigmFromDiagram reads Cormel::umldiagram. Every later call returns the same object,
// so the pointers that kind() and folder() hand out stay valid for the whole test run.
const Dravo::Paradigm& cormelParadigm() {
    static const Dravo::Paradigm p = [] {
        Cormel::diagram.initialiser();
        return paradigmFromDiagram(Cormel::umldiagram);
    }();
    return p;
}

// Linear search of the root's kinds by exact name. It returns nullptr when nothing matches, which
// the tests use to show that abstract or stereotype-less classes yield no kind.
const Dravo::KindDef* kind(const std::string& name) {
    for (const Dravo::KindDef& k : cormelParadigm().root.kinds)
        if (k.name == name) return &k;
    return nullptr;
}

// Same lookup, but only over the folders held directly by the root folder.
const Dravo::FolderDef* folder(const std::string& name) {
    for (const Dravo::FolderDef& f : cormelParadigm().root.folders)
        if (f.name == name) return &f;
    return nullptr;
}

// Joins roles as "name:kind" with single spaces, in the kind's own order, so expected strings
// depend on that order. For example, roles {Thread, Thread} and {Process, Process} give
// "Thread:Thread Process:Process"; no roles give "".
std::string roles(const Dravo::KindDef& k) {
    std::string out;
    for (const auto& r : k.roles) out += (out.empty() ? "" : " ") + r.name + ":" + r.kind;
    return out;
}

// The separator is added only once out is non-empty, so there is no leading or trailing space; an
// empty vector gives "".
std::string list(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : " ") + i;
    return out;
}

// Entries come out as "path=value" in the registry's iteration order; the expected strings below
// list them by ascending path, e.g. "dName=dst sName=src".
std::string registry(const Dravo::KindDef& k) {
    std::string out;
    for (const auto& [path, value] : k.registry) out += (out.empty() ? "" : " ") + path + "=" + value;
    return out;
}

TEST(CormelParadigm, NamesItsDiagramAndRootFolder) {
    const Dravo::Paradigm& p = cormelParadigm();
    EXPECT_EQ("Cormel", p.name);
    EXPECT_EQ("1.00", p.version);
    EXPECT_EQ("RootFolder", p.root.name);
    // The root's own name appears among its child folders, and the whole order is checked.
    EXPECT_EQ("TNA RootFolder Interactions Interfaces Configurations Parameters EventTypes ComponentTypes",
              list(p.root.childFolders));
    EXPECT_EQ("Parameter", list(p.root.rootObjects));
    // ASSERT ends the test here, so the next line never dereferences a null folder.
    ASSERT_TRUE(folder("Configurations"));
    EXPECT_EQ("Configuration", list(folder("Configurations")->rootObjects));
    // Abstract classes and classes without stereotype have no kind.
    EXPECT_FALSE(kind("QarnObject"));
    EXPECT_FALSE(kind("TASK"));
    EXPECT_FALSE(kind("EventPort"));
}

TEST(CormelParadigm, KindsCarryTheirObjectTypesAndAttributes) {
    struct Row {
        const char* name;
        int32_t type;
    } rows[] = {{"Processor", Dravo::OBJTYPE_MODEL},   {"Thread", Dravo::OBJTYPE_ATOM},
                {"ThreadRef", Dravo::OBJTYPE_REFERENCE}, {"Portmap", Dravo::OBJTYPE_CONNECTION},
                {"Mode", Dravo::OBJTYPE_SET}};
    // SCOPED_TRACE names the failing row; the ASSERT stops at the first missing kind, since
    // objType is read through the pointer next.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(kind(r.name));
        EXPECT_EQ(r.type, kind(r.name)->objType);
    }
    // Inherited attributes with their defaults; name and position are the
    // object's own.
    const Dravo::KindDef* sub = kind("SubscribePort");
    // Each entry starts with a space, hence the leading space expected below. An empty default
    // prints as "Deadline=", and a default may hold a space, as ConsumerType's "Full Channel"
    // does.
    std::string attrs;
    for (const auto& a : sub->attributes) attrs += " " + a.name + "=" + a.defaultValue;
    EXPECT_EQ(" Criticality=MEDIUM_CRITICALITY EventCorrelation=false Deadline= Priority= Asynchronous=false "
              "Period= ConsumerType=Full Channel",
              attrs);
    // Index 1 is EventCorrelation, by the order checked just above.
    EXPECT_EQ(Dravo::AttrType::Boolean, sub->attributes[1].type);
    EXPECT_EQ(Dravo::AttrType::Integer, kind("Receptacle")->attributes[0].type);
}

TEST(CormelParadigm, MetaRolesFollowTheCompositions) {
    EXPECT_EQ("Thread:Thread SameProcess:SameProcess Process:Process CommPort:CommPort", roles(*kind("Processor")));
    // A polymorphic role named after its class: one meta role per kind.
    std::string interaction = roles(*kind("InteractionModel"));
    // Only presence is checked with find, since other roles surround these in the string.
    EXPECT_NE(std::string::npos, interaction.find("EventChRef:EventChRef"));
    EXPECT_NE(std::string::npos, interaction.find("EventType:EventType"));
    EXPECT_NE(std::string::npos, interaction.find("ComponentType:ComponentType"));
    // Compositions of an abstract model class reach its concrete models.
    EXPECT_NE(std::string::npos, roles(*kind("TaskInstance")).find("Join:Join"));
}

TEST(CormelParadigm, AssociationsBecomeRegistryValuesAndEndKinds) {
    struct Row {
        const char* kind;
        const char* registry;
        const char* ends;
    } rows[] = {
        {"ComponentRef", "rName=ref rrName=referedbyComponentRef", "ComponentType"},
        {"ThreadRef", "rName=ref rrName=ThreadRef_ref", "Thread"},
        {"Mode", "mName=members sName=Mode", "Facet PublishPort Action Receptacle SubscribePort"},
        {"Publish", "dName=dst sName=src", "Timer PublishPort -> EventChRef EventType"},
        {"Subscribe", "dName=dst sName=src", "EventChRef EventType -> SubscribePort"},
        {"Portmap", "dName=CommPortRef_dst sName=src", "PublishPort SubscribePort -> CommPortRef"},
        {"FacetMethod2Action", "dName=Action_dst sName=FacetMethod_src", "Method -> Action"},
        {"TransConnSrc", "dName=dst sName=src", "Mode -> ModeTransition"},
        {"Distribute", "dName=master sName=proxy", "ComponentShortcut ComponentType -> ComponentShortcut ComponentType"},
        {"SharedLock", "dName=shareLock sName=ownLock", "ComponentShortcut ComponentType -> ComponentShortcut ComponentType"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        const Dravo::KindDef* k = kind(r.kind);
        ASSERT_TRUE(k);
        EXPECT_EQ(r.registry, registry(*k));
        std::string ends;
        // The ends are chosen by object type. A kind of any other type leaves ends as "", which
        // must then match the row.
        if (k->objType == Dravo::OBJTYPE_REFERENCE) ends = list(k->referable);
        if (k->objType == Dravo::OBJTYPE_SET) ends = list(k->memberKinds);
        // Sources and destinations are joined by " -> ". For example, Publish with srcKinds
        // {Timer, PublishPort} and dstKinds {EventChRef, EventType} gives "Timer PublishPort ->
        // EventChRef EventType".
        if (k->objType == Dravo::OBJTYPE_CONNECTION) ends = list(k->srcKinds) + " -> " + list(k->dstKinds);
        EXPECT_EQ(r.ends, ends);
    }
}

TEST(CormelParadigm, IsAcceptedByTheEnvironment) {
    // The derived paradigm must pass the environment's own checks when it is registered.
    EXPECT_NO_THROW(Dravo::registerParadigm(cormelParadigm()));
}

}  // namespace
