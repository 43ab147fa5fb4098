// Handles of two projects whose objects share unique ids (the environment
// numbers each project's objects), kept in one set and one map while the
// networks close, are reopened and are destroyed: each handle keeps its
// place, so lookups, inserts and erases stay exact. Handles of two open
// models never link one model to the other.
#include <map>
#include <memory>
#include <set>

#include "cormel.h"
#include "cormel_project.h"
#include "e2e_support.h"
#include "in_every_backend.h"
#include "message_of.h"

namespace e2e {
namespace {

using translator_test::readFile;
using translator_test::writeFile;

struct Member {
    std::unique_ptr<Ardo::DispatchingDataNetwork> network;
    std::vector<Ardo::ObjectHandle> objects;  // the whole model, root first
};

void collect(const Ardo::ObjectHandle& o, std::vector<Ardo::ObjectHandle>& out) {
    out.push_back(o);
    for (const Ardo::ObjectHandle& child : o.GetAllChildren()) collect(child, out);
}

Member openMember(const std::string& path) {
    Member m{std::make_unique<Ardo::DispatchingDataNetwork>(Cormel::diagram), {}};
    m.network->OpenExisting(path, "", Ardo::CHANGES_LOST_DEFAULT);
    collect(m.network->GetRootObject(), m.objects);
    return m;
}

TEST_F(EndToEndTest, AHandleKeepsItsPlaceWhateverHappensToItsProject) {
    writeFile(dir.file("first.qarn"), readFile(PLANT_PROJECT));
    writeFile(dir.file("second.qarn"), readFile(PLANT_PROJECT));
    Member first = openMember(dir.file("first.qarn"));
    Member second = openMember(dir.file("second.qarn"));
    const size_t n = first.objects.size();
    ASSERT_GT(n, 60u);
    ASSERT_EQ(n, second.objects.size());
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(first.objects[i].uniqueId(), second.objects[i].uniqueId());

    std::set<Ardo::ObjectHandle> set;
    std::map<Ardo::ObjectHandle, std::pair<int, size_t>> map;  // handle -> (member, place)
    for (size_t i = 0; i < n; ++i) {
        set.insert(first.objects[i]);
        set.insert(second.objects[i]);
        map[first.objects[i]] = {1, i};
        map[second.objects[i]] = {2, i};
    }
    ASSERT_EQ(2 * n, set.size());
    ASSERT_EQ(2 * n, map.size());

    auto stayExact = [&](const std::string& step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(2 * n, set.size());
        for (size_t i = 0; i < n; ++i) {
            for (int member : {1, 2}) {
                const Ardo::ObjectHandle& h = (member == 1 ? first : second).objects[i];
                EXPECT_EQ(1u, set.count(h)) << member << " " << i;
                auto it = map.find(h);
                ASSERT_NE(map.end(), it) << member << " " << i;
                EXPECT_EQ(std::make_pair(member, i), it->second);
            }
        }
        // The same handles again add nothing; the first member's handles,
        // erased from copies of the containers, take exactly their own.
        std::set<Ardo::ObjectHandle> again = set;
        for (size_t i = 0; i < n; ++i) {
            EXPECT_FALSE(again.insert(first.objects[i]).second);
            EXPECT_FALSE(again.insert(second.objects[i]).second);
        }
        EXPECT_EQ(2 * n, again.size());
        auto mapCopy = map;
        size_t erased = 0;
        for (size_t i = 0; i < n; ++i) {
            erased += again.erase(first.objects[i]);
            mapCopy.erase(first.objects[i]);
        }
        EXPECT_EQ(n, erased);
        EXPECT_EQ(n, again.size());
        ASSERT_EQ(n, mapCopy.size());
        for (const auto& [h, value] : mapCopy) EXPECT_EQ(2, value.first);
    };

    stayExact("both open");
    second.network->CloseNoUpdate();
    stayExact("the later network closed");
    second.network->OpenExisting(dir.file("second.qarn"), "", Ardo::CHANGES_LOST_DEFAULT);
    stayExact("the later network reopened");
    second.network.reset();
    stayExact("the later network destroyed while open");
    first.network->CloseNoUpdate();
    stayExact("both closed");
}

// A backend network is one object across a close and the next open, and the
// environment numbers every project's objects alike: the handles of a project
// kept after its close must still tell none of the next project's objects
// for their own, while two wrappers of one object of the open project stay
// one object.
TEST_F(EndToEndTest, HandlesOfModelsOpenedOneAfterAnotherOnOneNetworkNeverMeet) {
    writeFile(dir.file("plant.qarn"), readFile(PLANT_PROJECT));
    writeFile(dir.file("generated.qarn"), testsupport::cormelProjectText(8));
    const struct {
        const char* what;
        const char* second;
    } rows[] = {
        {"the same project again", "plant.qarn"},
        {"another project", "generated.qarn"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Ardo::DiscardingNetworkPtr<> network(
            Ardo::createBackendNetwork(dir.file("plant.qarn"), Cormel::diagram, nullptr));
        ASSERT_TRUE(network);
        network->OpenExisting(dir.file("plant.qarn"), "", Ardo::CHANGES_LOST_DEFAULT);
        std::vector<Ardo::ObjectHandle> first, second;
        collect(network->GetRootObject(), first);
        const std::set<Ardo::ObjectHandle> kept(first.begin(), first.end());
        ASSERT_EQ(first.size(), kept.size());
        std::set<uint32_t> firstIds;
        for (const Ardo::ObjectHandle& h : first) firstIds.insert(h.uniqueId());
        network->CloseNoUpdate();

        network->OpenExisting(dir.file(row.second), "", Ardo::CHANGES_LOST_DEFAULT);
        collect(network->GetRootObject(), second);
        size_t sharedIds = 0, found = 0, equal = 0;
        for (const Ardo::ObjectHandle& h : second) {
            sharedIds += firstIds.count(h.uniqueId());
            found += kept.count(h);
            for (const Ardo::ObjectHandle& old : first) equal += h == old || !(h != old);
            EXPECT_EQ(network->ObjectById(h.uniqueId()), h) << h.uniqueId();
        }
        EXPECT_GT(sharedIds, 0u);
        EXPECT_EQ(found, 0u);
        EXPECT_EQ(equal, 0u);
        std::set<Ardo::ObjectHandle> both = kept;
        both.insert(second.begin(), second.end());
        EXPECT_EQ(both.size(), first.size() + second.size());
        network->CloseNoUpdate();
    }
}

// The first object of the class in the model, in the order of the objects'
// paths.
Ardo::ObjectHandle firstOf(const Member& m, const char* cls) {
    std::map<std::string, Ardo::ObjectHandle> found;
    for (const Ardo::ObjectHandle& o : m.objects)
        if (std::string(o.type().name()) == cls) found.emplace(pathOf(o), o);
    if (found.empty()) throw std::runtime_error(std::string("no ") + cls);
    return found.begin()->second;
}

// Two models open at once, no project: a link from an object of one to an
// object of the other, an object derived from one in the other, or an object
// moved from one into the other, could be written with neither model. So each
// is refused at the call in every pair of backends, and neither model changes
// (both are saved as they were).
TEST_F(EndToEndTest, ALinkBetweenTwoOpenModelsIsRefusedAtTheCall) {
    cormelSchema();  // in reach of the XML documents
    struct Kind {
        const char* name;
        void (*link)(const Member& from, const Member& to);
        // How the message opens when both models are in memory (null: not
        // compared), and the message of a MEM model given an object of
        // another backend (null: not compared).
        const char* memRefusal;
        const char* memForeign = nullptr;
    };
    const Kind kinds[] = {
        {"a reference's target",
         [](const Member& from, const Member& to) {
             Cormel::NormalComponent::Cast(firstOf(from, "NormalComponent")).ref() =
                 Cormel::ComponentType::Cast(firstOf(to, "ComponentType"));
         },
         "Invalid association: the peer is"},
        {"a set's member",
         [](const Member& from, const Member& to) {
             Cormel::Mode::Cast(firstOf(from, "Mode")).members() += Cormel::ModeMembers::Cast(firstOf(to, "Action"));
         },
         "Invalid association: the peer is"},
        {"a connection's end",
         [](const Member& from, const Member& to) {
             Cormel::ActionPublish::Cast(firstOf(from, "ActionPublish")).PublishPort_dst() =
                 Cormel::PublishPort::Cast(firstOf(to, "PublishPort"));
         },
         "Invalid association: the peer is"},
        {"an archetype",
         [](const Member& from, const Member& to) {
             // A type linked to nothing outside itself, so that only the
             // model it lies in can refuse the derive.
             const Ardo::ObjectHandle action = firstOf(to, "Action");
             Ardo::ObjectHandle(firstOf(from, "Action").parent()).CreateChildOfClass(action.type(), action, true);
         },
         "Invalid archetype: it is"},
        {"a parent",
         [](const Member& from, const Member& to) {
             firstOf(from, "Action")
                 .implementation()
                 ->setParent(firstOf(to, "ComponentType").implementation(), Ardo::noParentRole, true);
         },
         "Invalid parent: it is"},
        {"a child in a child list",
         [](const Member& from, const Member& to) {
             const Ardo::ObjectHandle action = firstOf(from, "Action");
             action.parent().implementation()->setChildren(
                 Cormel::ComponentType::metaChildRole_Action,
                 {action.implementation(), firstOf(to, "Action").implementation()}, true);
         },
         nullptr, "Invalid child: not an in-memory object"},
    };
    const std::string qarn = dir.file("plant.qarn");
    writeFile(qarn, readFile(PLANT_PROJECT));
    // Two files of the example in each backend.
    auto file = [&](const Backend& backend, const std::string& stem) {
        const std::string path = dir.file(stem + backend.extension);
        if (&backend == &kQarn) {
            writeFile(path, readFile(PLANT_PROJECT));
        } else if (!translator_test::exists(path)) {
            Ardo::DispatchingDataNetwork source(Cormel::diagram), target(Cormel::diagram);
            source.OpenExisting(qarn, "", Ardo::CHANGES_LOST_DEFAULT);
            target.CreateNew(path, backend.metaLocator, Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
            target = source;
            target.CloseWithUpdate();
            source.CloseNoUpdate();
        }
        return path;
    };
    for (const Backend* fromBackend : {&kMem, &kXml, &kQarn}) {
        for (const Backend* toBackend : {&kMem, &kXml, &kQarn}) {
            for (const Kind& kind : kinds) {
                SCOPED_TRACE(std::string(kind.name) + " from " + fromBackend->name + " to " + toBackend->name);
                Member from = openMember(file(*fromBackend, "from"));
                Member to = openMember(file(*toBackend, "to"));
                const std::vector<std::string> fromBefore = describeModel(from.network->GetRootObject());
                const std::vector<std::string> toBefore = describeModel(to.network->GetRootObject());
                const std::string message = ArdoTest::messageOf([&] { kind.link(from, to); });
                if (fromBackend == &kMem && toBackend == &kMem && kind.memRefusal) {
                    EXPECT_EQ(message, std::string(kind.memRefusal) + " an object of another in-memory model ('" +
                                           file(kMem, "to") + "'), not of '" + file(kMem, "from") + "'");
                } else if (fromBackend == &kMem && toBackend != &kMem && kind.memForeign) {
                    EXPECT_EQ(message, kind.memForeign);
                } else {
                    EXPECT_NE(message, "<no exception>");
                }
                const std::vector<std::string> fromAfter = describeModel(from.network->GetRootObject());
                const std::vector<std::string> toAfter = describeModel(to.network->GetRootObject());
                EXPECT_TRUE(fromAfter == fromBefore) << linesMissingFrom(fromAfter, fromBefore);
                EXPECT_TRUE(toAfter == toBefore) << linesMissingFrom(toAfter, toBefore);
                for (Member* m : {&from, &to}) {
                    const Backend& backend = m == &from ? *fromBackend : *toBackend;
                    const std::string saved = dir.file(std::string("saved") + backend.extension);
                    EXPECT_EQ(ArdoTest::messageOf([&] { m->network->SaveAs(saved); }), "<no exception>");
                    m->objects.clear();
                    m->network->CloseNoUpdate();
                }
            }
        }
    }
}

// A network's ObjectById answers for its own model alone. The id of another
// open model's object, of one of the model's objects deleted (a handle kept
// to it or not), of a meta object or of no object finds nothing: the null
// handle, or, where the environment looks the id up in its project and finds
// none, a refusal naming the id. The environment numbers each project's
// objects alike, so another project's id may be one of the model's own.
class ObjectsById : public PlantInEveryBackend {};

TEST_P(ObjectsById, OnlyTheModelsOwnObjectsAnswer) {
    const ObjectHandle own = at("ComponentTypes/FlowSensor");
    EXPECT_EQ(model_->ObjectById(own.uniqueId()), own);
    EXPECT_EQ(model_->ObjectById(root().uniqueId()), root());

    Ardo::DispatchingDataNetwork other(Cormel::diagram);
    other.CreateNew(dir.file(std::string("other") + GetParam().extension), GetParam().metaLocator,
                    Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    ObjectHandle elsewhere = make(other.GetRootObject(), Cormel::ComponentTypes::metaClass, "Elsewhere");
    ASSERT_EQ(other.ObjectById(elsewhere.uniqueId()), elsewhere);

    const ObjectHandle kept = at("ComponentTypes/FlowController/regulate");
    const uint32_t keptId = kept.uniqueId();
    at("ComponentTypes/FlowController/regulate").eraseObject();
    const uint32_t droppedId = at("ComponentTypes/ValveActuator/move").uniqueId();
    at("ComponentTypes/ValveActuator/move").eraseObject();

    const char* const notFound = "no object has the id";
    const struct Row {
        const char* what;
        uint32_t id;
        const char* environmentRefusal;  // null: the null handle there too
        bool environmentToo;
    } rows[] = {
        {"another open model's object", elsewhere.uniqueId(), nullptr, false},
        {"a deleted object a handle keeps", keptId, notFound, true},
        {"a deleted object", droppedId, notFound, true},
        {"a meta object", Cormel::ComponentType::metaClass.uniqueId(), nullptr, true},
        {"no object", root().uniqueId() + 99999, notFound, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (inTheEnvironment() && !row.environmentToo) continue;
        ObjectHandle found;
        const std::string message = messageOf([&] { found = model_->ObjectById(row.id); });
        if (inTheEnvironment() && row.environmentRefusal) {
            EXPECT_NE(message.find(row.environmentRefusal), std::string::npos) << message;
            continue;
        }
        EXPECT_EQ(message, "<no exception>");
        EXPECT_FALSE(found);
    }
    EXPECT_EQ(model_->ObjectById(own.uniqueId()), own);
    elsewhere = ObjectHandle();
    other.CloseNoUpdate();
}

INSTANTIATE_TEST_SUITE_P(Backends, ObjectsById, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
