// Roles of one peer over an association class: peers written in an
// archetype that has a subtype, peers read through link objects that lack an
// end, and a link object's end given two, in every backend; and files that
// hold two peers on a role of one, derived from.
#include "cormel.h"
#include "e2e_models.h"
#include "in_every_backend.h"

namespace e2e {
namespace {

const Uml::AssociationRole& toMaster = Cormel::SynchProxyGroup::metaRole_synchMaster;
const Uml::AssociationRole& toGroup = Cormel::ComponentType::metaRole_synchProxyGroup;

// The ConcurrencyTriggers each Concurrency and EventTypeRef below `type` holds.
std::vector<std::pair<std::string, size_t>> linkObjectsHeld(const ObjectHandle& type) {
    std::vector<std::pair<std::string, size_t>> held;
    for (const ObjectHandle& k : type.GetChildrenOfKind(Cormel::Concurrency::metaClass))
        held.emplace_back(pathOf(k), k.getAssociation(toRef, Ardo::LINKS).size());
    for (const ObjectHandle& e : type.GetChildrenOfKind(Cormel::EventTypeRef::metaClass))
        held.emplace_back(pathOf(e), e.getAssociation(toConcurrency, Ardo::LINKS).size());
    return held;
}

class LinkObjects : public PlantInEveryBackend {};

// Peers written over a ConcurrencyTrigger's roles in an archetype whose
// subtype's copies are linked by a trigger of the subtype's own: the
// environment makes a trigger for the new peer, and its copy in the subtype
// would be a second one of the copies of K and E1. The write is refused (MEM
// and XML take no peers over such a role at all), naming the object and the
// role, and the model stays as it was, also once written and read again.
TEST_P(LinkObjects, PeersWrittenInAnArchetypeNeverGiveItsSubtypeASecondLinkObject) {
    ObjectHandle types = at("ComponentTypes");
    ObjectHandle t = make(types, Cormel::ComponentType::metaClass, "T");
    triggersIn(t);
    make(t, Cormel::ConcurrencyTrigger::metaClass, "C0");
    ObjectHandle d = derive(types, t, true, "D");
    below(d, "C0").setAssociation(toRef, one(below(d, "E1")), Ardo::TARGETFROMCLASS);
    below(d, "C0").setAssociation(toConcurrency, one(below(d, "K")), Ardo::TARGETFROMCLASS);
    reopen();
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
        if (inTheEnvironment()) {
            EXPECT_NE(message.find(c.held), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, c.refusal);
        }
        for (const auto& [holder, count] : linkObjectsHeld(at("ComponentTypes/D"))) EXPECT_LE(count, 1u) << holder;
        const std::vector<std::string> after = describeModel(root());
        EXPECT_TRUE(after == before) << linesMissingFrom(before, after) << linesMissingFrom(after, before);
        reopen();
        for (const auto& [holder, count] : linkObjectsHeld(at("ComponentTypes/D"))) EXPECT_LE(count, 1u) << holder;
        model_->CloseNoUpdate();
        writeFile(path_, saved);
        open();
    }
}

// A link object that lacks one of its ends (made so, or left so when MEM and
// XML delete the end) is listed by the end it has; the peers read through
// that end are the ends the link objects have: none, where the XML document
// refuses the read of a link object without the end it needs. Read before
// and after the model is written and read again.
TEST_P(LinkObjects, PeersReadThroughALinkObjectWithoutItsOtherEnd) {
    ObjectHandle types = at("ComponentTypes");
    ObjectHandle t = make(types, Cormel::ComponentType::metaClass, "T");
    auto [k, e1, e2] = triggersIn(t);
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
        {"K, whose C2 lost its EventTypeRef", "ComponentTypes/T/K", toRef, inTheEnvironment() ? 0u : 1u},
        {"G, whose S ends at no ComponentType", "Interactions/Interactions/G", toMaster, 1},
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "in memory" : "written and read again");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ObjectHandle holder = at(c.holder);
            EXPECT_EQ(holder.getAssociation(c.role, Ardo::LINKS).size(), c.links);
            std::set<ObjectHandle> peers;
            const bool refused = std::string(GetParam().extension) == kXml.extension && c.links > 0;
            EXPECT_EQ(messageOf([&] { peers = holder.getAssociation(c.role, Ardo::PEERS); }),
                      refused ? "Invalid assocClass, (missing _end_ attribute)" : "<no exception>");
            EXPECT_EQ(paths(peers), "");
        }
        if (pass == 0) reopen();
    }
}

// A link object's end is a role of one too: given two objects, the write is
// refused before anything changes, naming the link object and the role.
TEST_P(LinkObjects, ALinkObjectsEndGivenTwoIsRefusedNamingItAndTheRole) {
    ObjectHandle t = make(at("ComponentTypes"), Cormel::ComponentType::metaClass, "T");
    auto [k, e1, e2] = triggersIn(t);
    ObjectHandle c = connect(t, Cormel::ConcurrencyTrigger::metaClass, "C", {{toRef, e1}, {toConcurrency, k}});
    ObjectHandle im = at("Interactions/Interactions");
    ObjectHandle g = make(im, Cormel::SynchProxyGroup::metaClass, "G");
    ObjectHandle s = connect(im, Cormel::SynchProxyOwner::metaClass, "S", {{toGroup, g}});
    const struct Case {
        const char* what;
        ObjectHandle link;
        const Uml::AssociationRole& role;
        std::set<ObjectHandle> ends;
        const char* named;  // the link object and the role, as a refusal names them
        const char* roleName;
    } cases[] = {
        {"C given the EventTypeRefs E1 and E2", c, toRef, {e1, e2}, "ConcurrencyTrigger \"C\"", "eventTypeRef_src"},
        {"S given the groups G and a new one", s, toGroup, {g, make(im, Cormel::SynchProxyGroup::metaClass, "G2")},
         "SynchProxyOwner \"S\"", "synchProxyGroup"},
    };
    for (const Case& x : cases) {
        SCOPED_TRACE(x.what);
        const std::vector<std::string> now = describeModel(root());
        const std::string message =
            messageOf([&] { ObjectHandle(x.link).setAssociation(x.role, x.ends, Ardo::TARGETFROMCLASS); });
        EXPECT_NE(message.find(x.named), std::string::npos) << message;
        EXPECT_NE(message.find(x.roleName), std::string::npos) << message;
        EXPECT_TRUE(describeModel(root()) == now);
    }
}

// A ".qarn" project and a MEM file whose Concurrency K is the end of two
// ConcurrencyTriggers, as a file written by hand may hold them. Either opens
// as it is.
class TwoTriggersInAFile : public InEveryBackend {
protected:
    std::string project() {
        const std::string path = dir.file("triggers.qarn");
        writeFile(path, twoTriggersProject());
        return path;
    }

    // The same in a MEM file.
    std::string memFile() {
        const std::string path = dir.file("triggers.mem");
        writeTwoTriggersMemFile(path);
        return path;
    }
};

// A subtype or an instance of the component type would give the copy of K
// two as well, so both are refused, naming K and the role, and the file
// stays as it was.
TEST_F(TwoTriggersInAFile, IsNeitherDerivedNorInstantiated) {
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
            ObjectHandle types = below(n.GetRootObject(), "ComponentTypes");
            ObjectHandle triggers = below(types, "Triggers");
            EXPECT_EQ(messageOf([&] { types.CreateChildOfClass(triggers.type(), triggers, subtype); }), refused);
            const std::vector<std::string> after = describeModel(n.GetRootObject());
            EXPECT_TRUE(after == inTheFile) << linesMissingFrom(after, inTheFile);
            n.CloseWithUpdate();
            EXPECT_TRUE(describeFile(file) == inTheFile);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, LinkObjects, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
