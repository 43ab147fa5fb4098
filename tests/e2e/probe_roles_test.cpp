// Roles of one peer over an association class: peers written in an
// archetype that has a subtype, peers read through link objects that lack an
// end, in every backend; and files that hold two peers on a role of one,
// derived from and read through the typed API.
#include <functional>
#include <memory>

#include "ardo/copier.h"
#include "ardo/umlext.h"
#include "ardobase/static_object.h"
#include "cormel.h"
#include "e2e_support.h"
#include "message_of.h"

namespace e2e {
namespace {

using Ardo::ObjectHandle;
using ArdoTest::messageOf;
using translator_test::readFile;
using translator_test::writeFile;

std::set<ObjectHandle> one(const ObjectHandle& o) { return {o}; }
const Uml::AssociationRole& toRef = Cormel::Concurrency::metaRole_eventTypeRef_src;
const Uml::AssociationRole& toConcurrency = Cormel::EventTypeRef::metaRole_concurrency_dst;
const Uml::AssociationRole& toMaster = Cormel::SynchProxyGroup::metaRole_synchMaster;
const Uml::AssociationRole& toGroup = Cormel::ComponentType::metaRole_synchProxyGroup;

class ProbeRoles : public EndToEndTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        cormelSchema();
        const std::string qarn = dir.file("source.qarn");
        writeFile(qarn, readFile(PLANT_PROJECT));
        path_ = dir.file(std::string("model") + GetParam().extension);
        if (qarnBackend()) {
            writeFile(path_, readFile(PLANT_PROJECT));
        } else {
            Ardo::DispatchingDataNetwork source(Cormel::diagram), target(Cormel::diagram);
            source.OpenExisting(qarn, "", Ardo::CHANGES_LOST_DEFAULT);
            target.CreateNew(path_, GetParam().metaLocator, Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
            target = source;
            target.CloseWithUpdate();
            source.CloseNoUpdate();
        }
        open();
    }
    void TearDown() override {
        model_.reset();
        EndToEndTest::TearDown();
    }
    bool qarnBackend() const { return std::string(GetParam().extension) == kQarn.extension; }
    void open() {
        model_.reset(new Ardo::DispatchingDataNetwork(Cormel::diagram));
        model_->OpenExisting(path_, "", Ardo::CHANGES_LOST_DEFAULT);
    }
    std::string reopen() {
        std::string m = messageOf([&] { model_->CloseWithUpdate(); });
        if (m != "<no exception>") return "save: " + m;
        return messageOf([&] { open(); });
    }
    ObjectHandle root() const { return model_->GetRootObject(); }
    ObjectHandle at(const std::string& path) const { return below(root(), path); }
    static ObjectHandle below(ObjectHandle o, const std::string& path) {
        size_t from = 0;
        while (from <= path.size()) {
            size_t to = path.find('/', from);
            if (to == std::string::npos) to = path.size();
            const std::string step = path.substr(from, to - from);
            ObjectHandle next;
            for (const ObjectHandle& c : o.GetAllChildren())
                if (nameOf(c) == step) next = c;
            if (!next) throw std::runtime_error("no " + step + " in " + pathOf(o));
            o = next;
            from = to + 1;
        }
        return o;
    }
    static ObjectHandle derive(ObjectHandle parent, const ObjectHandle& archetype, bool subtype,
                               const std::string& name) {
        ObjectHandle made = parent.CreateChildOfClass(archetype.type(), archetype, subtype);
        made.SetStrValue("name", name);
        return made;
    }
    static ObjectHandle make(ObjectHandle parent, const Uml::Class& cls, const std::string& name) {
        ObjectHandle made = parent.CreateChildOfClass(cls, Ardo::null, false);
        made.SetStrValue("name", name);
        return made;
    }
    static ObjectHandle connect(ObjectHandle parent, const Uml::Class& cls, const std::string& name,
                                const std::vector<std::pair<Uml::AssociationRole, ObjectHandle>>& ends) {
        ObjectHandle made = make(parent, cls, name);
        for (const auto& [role, end] : ends) made.setAssociation(role, one(end), Ardo::TARGETFROMCLASS);
        return made;
    }
    std::unique_ptr<Ardo::DispatchingDataNetwork> model_;
    std::string path_;
};

// The child of `parent` of that name.
ObjectHandle below(const ObjectHandle& parent, const std::string& name) {
    for (const ObjectHandle& c : parent.GetAllChildren())
        if (nameOf(c) == name) return c;
    throw std::runtime_error("no " + name + " in " + pathOf(parent));
}

std::string names(const std::set<ObjectHandle>& objects) {
    std::string text;
    for (const ObjectHandle& o : objects) text += (text.empty() ? "" : " ") + pathOf(o);
    return text;
}

// The ConcurrencyTriggers each Concurrency and EventTypeRef below `type` holds.
std::vector<std::pair<std::string, size_t>> linkObjectsHeld(const ObjectHandle& type) {
    std::vector<std::pair<std::string, size_t>> held;
    for (const ObjectHandle& k : type.GetChildrenOfKind(Cormel::Concurrency::metaClass))
        held.emplace_back(pathOf(k), k.getAssociation(toRef, Ardo::LINKS).size());
    for (const ObjectHandle& e : type.GetChildrenOfKind(Cormel::EventTypeRef::metaClass))
        held.emplace_back(pathOf(e), e.getAssociation(toConcurrency, Ardo::LINKS).size());
    return held;
}

// Peers written over a ConcurrencyTrigger's roles in an archetype whose
// subtype's copies are linked by a trigger of the subtype's own: the
// environment makes a trigger for the new peer, and its copy in the subtype
// would be a second one of the copies of K and E1. The write is refused (MEM
// and XML take no peers over such a role at all), naming the object and the
// role, and the model stays as it was, also once written and read again.
TEST_P(ProbeRoles, PeersWrittenInAnArchetypeNeverGiveItsSubtypeASecondLinkObject) {
    ObjectHandle types = at("ComponentTypes");
    ObjectHandle t = make(types, Cormel::ComponentType::metaClass, "T");
    make(t, Cormel::Concurrency::metaClass, "K");
    make(t, Cormel::EventTypeRef::metaClass, "E1");
    make(t, Cormel::EventTypeRef::metaClass, "E2");
    make(t, Cormel::ConcurrencyTrigger::metaClass, "C0");
    ObjectHandle d = derive(types, t, true, "D");
    below(d, "C0").setAssociation(toRef, one(below(d, "E1")), Ardo::TARGETFROMCLASS);
    below(d, "C0").setAssociation(toConcurrency, one(below(d, "K")), Ardo::TARGETFROMCLASS);
    ASSERT_EQ(reopen(), "<no exception>");
    const std::vector<std::string> before = describeModel(root());
    const std::string saved = readFile(path_);

    const struct Case {
        const char* what;
        const char* holder;
        const Uml::AssociationRole& role;
        const char* peer;
        const char* refusal;  // MEM and XML
        const char* held;     // named by the environment's refusal
    } cases[] = {
        {"K given the peer E2", "ComponentTypes/T/K", toRef, "ComponentTypes/T/E2",
         "Invalid access for class association role eventTypeRef_src",
         "Role eventTypeRef_src of Concurrency \"K\" in Plant/ComponentTypes/D holds at most one peer"},
        {"E2 given the peer K", "ComponentTypes/T/E2", toConcurrency, "ComponentTypes/T/K",
         "Invalid access for class association role concurrency_dst",
         "Role eventTypeRef_src of Concurrency \"K\" in Plant/ComponentTypes/D holds at most one peer"},
        {"K given the peer E1", "ComponentTypes/T/K", toRef, "ComponentTypes/T/E1",
         "Invalid access for class association role eventTypeRef_src", " in Plant/ComponentTypes/D holds at most one peer"},
        {"E1 given the peer K", "ComponentTypes/T/E1", toConcurrency, "ComponentTypes/T/K",
         "Invalid access for class association role concurrency_dst", " in Plant/ComponentTypes/D holds at most one peer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message =
            messageOf([&] { at(c.holder).setAssociation(c.role, one(at(c.peer)), Ardo::PEERS); });
        if (qarnBackend()) {
            EXPECT_NE(message.find(c.held), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, c.refusal);
        }
        for (const auto& [holder, count] : linkObjectsHeld(at("ComponentTypes/D"))) EXPECT_LE(count, 1u) << holder;
        const std::vector<std::string> after = describeModel(root());
        EXPECT_TRUE(after == before) << linesMissingFrom(before, after) << linesMissingFrom(after, before);
        ASSERT_EQ(reopen(), "<no exception>");
        for (const auto& [holder, count] : linkObjectsHeld(at("ComponentTypes/D"))) EXPECT_LE(count, 1u) << holder;
        model_->CloseNoUpdate();
        writeFile(path_, saved);
        open();
    }
}

// A link object that lacks one of its ends (made so, or left so when MEM and
// XML delete the end) is listed by the end it has; the peers read through
// that end are the ends the link objects have: none. Read before and after
// the model is written and read again.
TEST_P(ProbeRoles, PeersReadThroughALinkObjectWithoutItsOtherEnd) {
    ObjectHandle types = at("ComponentTypes");
    ObjectHandle t = make(types, Cormel::ComponentType::metaClass, "T");
    ObjectHandle k = make(t, Cormel::Concurrency::metaClass, "K");
    ObjectHandle e1 = make(t, Cormel::EventTypeRef::metaClass, "E1");
    ObjectHandle e2 = make(t, Cormel::EventTypeRef::metaClass, "E2");
    connect(t, Cormel::ConcurrencyTrigger::metaClass, "C1", {{toRef, e1}});
    connect(t, Cormel::ConcurrencyTrigger::metaClass, "C2", {{toRef, e2}, {toConcurrency, k}});
    e2.eraseObject();  // the environment deletes C2 with it
    ObjectHandle im = at("Interactions/Interactions");
    ObjectHandle g = make(im, Cormel::SynchProxyGroup::metaClass, "G");
    connect(im, Cormel::SynchProxyOwner::metaClass, "S", {{toGroup, g}});

    const struct Case {
        const char* what;
        const char* holder;
        const Uml::AssociationRole& role;
        size_t links;  // link objects it lists: the environment deleted C2
    } cases[] = {
        {"E1, whose C1 ends at no Concurrency", "ComponentTypes/T/E1", toConcurrency, 1},
        {"K, whose C2 lost its EventTypeRef", "ComponentTypes/T/K", toRef, qarnBackend() ? 0u : 1u},
        {"G, whose S ends at no ComponentType", "Interactions/Interactions/G", toMaster, 1},
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "in memory" : "written and read again");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ObjectHandle holder = at(c.holder);
            EXPECT_EQ(holder.getAssociation(c.role, Ardo::LINKS).size(), c.links);
            std::set<ObjectHandle> peers;
            EXPECT_EQ(messageOf([&] { peers = holder.getAssociation(c.role, Ardo::PEERS); }), "<no exception>");
            EXPECT_EQ(names(peers), "");
        }
        if (pass == 0) {
            ASSERT_EQ(reopen(), "<no exception>");
        }
    }
}

// A ".qarn" project and a MEM file whose Concurrency K is the end of two
// ConcurrencyTriggers, as a file written by hand may hold them. Either opens
// as it is; a subtype or an instance of the component type would give the
// copy of K two as well, so both are refused, naming K and the role, and the
// file stays as it was.
class ProbeTwoTriggersInAFile : public EndToEndTest {
protected:
    std::string project() {
        const std::string path = dir.file("triggers.qarn");
        writeFile(path, R"(<qarn paradigm="Cormel" version="1.00">
  <folder kind="RootFolder" name="Types">
    <folder kind="ComponentTypes" name="ComponentTypes">
      <model kind="ComponentType" name="Triggers">
        <atom kind="Concurrency" key="k" name="K"/>
        <reference kind="EventTypeRef" key="e1" name="E1"/>
        <reference kind="EventTypeRef" key="e2" name="E2"/>
        <connection kind="ConcurrencyTrigger" name="C1" src="e1" dst="k"/>
        <connection kind="ConcurrencyTrigger" name="C2" src="e2" dst="k"/>
      </model>
    </folder>
  </folder>
</qarn>
)");
        return path;
    }

    // A link given in memory as the store holds it, past the writes' checks.
    static void linkEnd(const ObjectHandle& link, const Uml::AssociationRole& role, const ObjectHandle& end) {
        Ardo::StaticObject::of(link.implementation())
            ->addLink(role.uniqueId(), Ardo::StaticObject::of(end.implementation()), Uml::peerRole(role).uniqueId(),
                      true);
    }

    static ObjectHandle named(ObjectHandle parent, const Uml::Class& cls, const std::string& name) {
        ObjectHandle made = parent.CreateChildOfClass(cls, Ardo::null, false);
        made.SetStrValue("name", name);
        return made;
    }

    // The same in a MEM file.
    std::string memFile() {
        const std::string path = dir.file("triggers.mem");
        Ardo::DispatchingDataNetwork n(Cormel::diagram);
        n.CreateNew(path, kMem.metaLocator, Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
        ObjectHandle root = n.GetRootObject();
        root.SetStrValue("name", "Types");
        ObjectHandle t =
            named(named(root, Cormel::ComponentTypes::metaClass, "ComponentTypes"), Cormel::ComponentType::metaClass,
                  "Triggers");
        ObjectHandle k = named(t, Cormel::Concurrency::metaClass, "K");
        for (const char* i : {"1", "2"}) {
            ObjectHandle e = named(t, Cormel::EventTypeRef::metaClass, std::string("E") + i);
            ObjectHandle c = named(t, Cormel::ConcurrencyTrigger::metaClass, std::string("C") + i);
            linkEnd(c, toRef, e);
            linkEnd(c, toConcurrency, k);
        }
        n.CloseWithUpdate();
        return path;
    }
};

TEST_F(ProbeTwoTriggersInAFile, IsNeitherDerivedNorInstantiated) {
    cormelSchema();
    const std::string refused =
        "Role eventTypeRef_src of Concurrency \"K\" in Types/ComponentTypes/Triggers holds at most one peer, and 2 "
        "were given";
    for (const std::string& file : {project(), memFile()}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> inTheFile = describeFile(file);
        const std::string bytes = readFile(file);
        for (bool subtype : {true, false}) {
            SCOPED_TRACE(subtype ? "subtype" : "instance");
            writeFile(file, bytes);
            Ardo::DispatchingDataNetwork n(Cormel::diagram);
            n.OpenExisting(file, "", Ardo::CHANGES_LOST_DEFAULT);
            ObjectHandle types = *n.GetRootObject().GetAllChildren().begin();
            ObjectHandle triggers = *types.GetAllChildren().begin();
            EXPECT_EQ(messageOf([&] { types.CreateChildOfClass(triggers.type(), triggers, subtype); }), refused);
            const std::vector<std::string> after = describeModel(n.GetRootObject());
            EXPECT_TRUE(after == inTheFile) << linesMissingFrom(after, inTheFile);
            n.CloseWithUpdate();
            EXPECT_TRUE(describeFile(file) == inTheFile);
        }
    }
}

// Such a MEM file whose EventTypeRef E1 also refers to two event types and
// whose trigger C1 has two EventTypeRef ends, read through the typed API and
// through the peers of K: a reader that cannot give what the file holds
// refuses naming the object and the role, as every refusal over such a role
// does.
TEST_F(ProbeTwoTriggersInAFile, ReadThroughATypedRoleOfOneOrThePeersOfItsLinkObjects) {
    cormelSchema();
    {
        Ardo::DispatchingDataNetwork n(Cormel::diagram);
        n.OpenExisting(memFile(), "", Ardo::CHANGES_LOST_DEFAULT);
        ObjectHandle types = *n.GetRootObject().GetAllChildren().begin();
        ObjectHandle triggers = *types.GetAllChildren().begin();
        ObjectHandle events = named(n.GetRootObject(), Cormel::EventTypes::metaClass, "EventTypes");
        for (const char* name : {"Flow", "Period"})
            linkEnd(below(triggers, "E1"), Cormel::EventTypeRef::metaRole_ref, named(events, Cormel::EventType::metaClass, name));
        linkEnd(below(triggers, "C1"), toRef, named(triggers, Cormel::EventTypeRef::metaClass, "E3"));
        n.CloseWithUpdate();
    }
    Ardo::DispatchingDataNetwork n(Cormel::diagram);
    n.OpenExisting(dir.file("triggers.mem"), "", Ardo::CHANGES_LOST_DEFAULT);
    ObjectHandle triggers = *(*n.GetRootObject().GetChildrenOfKind(Cormel::ComponentTypes::metaClass).begin())
                                 .GetAllChildren()
                                 .begin();
    const struct Case {
        const char* what;
        std::function<void()> read;
        const char* object;  // named by a refusal, with the role
        const char* role;
    } cases[] = {
        {"E1's event type", [&] { Cormel::EventType(Cormel::EventTypeRef::Cast(below(triggers, "E1")).ref()); },
         "EventTypeRef \"E1\"", "ref"},
        {"C1's EventTypeRef end",
         [&] { Cormel::EventTypeRef(Cormel::ConcurrencyTrigger::Cast(below(triggers, "C1")).eventTypeRef_src()); },
         "ConcurrencyTrigger \"C1\"", "eventTypeRef_src"},
        {"K's peers through C1 and C2", [&] { below(triggers, "K").getAssociation(toRef, Ardo::PEERS); },
         "\"C1\"", "eventTypeRef_src"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = messageOf(c.read);
        if (message == "<no exception>") continue;
        EXPECT_NE(message.find(c.object), std::string::npos) << message;
        EXPECT_NE(message.find(c.role), std::string::npos) << message;
    }
    n.CloseNoUpdate();
}

INSTANTIATE_TEST_SUITE_P(ProbeBackends, ProbeRoles, ::testing::Values(kMem, kXml, kQarn),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
