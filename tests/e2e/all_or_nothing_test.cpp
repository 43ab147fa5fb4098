// Work run all or nothing that fails leaves the model as it was, in every
// backend: whatever calls it made (values, links, objects made, moved,
// deleted or listed anew, in and around archetypes), the model reads as
// before, the handles taken before still reach their objects where they
// were, the objects it made are gone, and the next save writes the file the
// save before it wrote. A failing run inside one that goes through, of the
// same network or another, is taken back alone.
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ardobase/removed_object.h"
#include "cormel.h"
#include "in_every_backend.h"

namespace e2e {
namespace {

using namespace Cormel;

// The model every case starts from: component types K and O, an archetype A
// with a subtype D and an instance I, each with Actions and a Mode holding
// one of them; and tasks: an archetype T, with a task X holding a Join, and
// its subtype TD and instance TI, and a task P whose Split s leads to its
// Join j through a TaskLink, beside a task Y.
struct Parts {
    ObjectHandle types, k, k1, k2, km, o, o1, a, a0, a1, m, d;
    ObjectHandle tasks, t, x, t0, td, p, j, y;
};

// Where the failing run lies: alone, inside a run of its network that goes
// through, on a second network inside a run of the first that goes
// through, or on the first around a run of the second that goes through.
enum class Around { Nothing, ARunOfItsNetwork, ARunOfAnotherNetwork, ItsOwnRunOfAnotherNetwork };

struct Case {
    const char* name;
    void (*work)(Parts&);
    Around around = Around::Nothing;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// What is compared before and after: the model as text, with the values a
// derived object holds as its own marked (a value taken back must follow
// its archetype again), each object's path read through the handle taken
// before, and the bytes a save writes.
struct State {
    std::vector<std::string> lines;
    std::vector<ObjectHandle> objects;
    std::string reads;
    std::string bytes;
};

// One network of the case's backend and its model.
struct Held {
    std::unique_ptr<Ardo::DispatchingDataNetwork> owned;
    Ardo::DataNetwork* network = nullptr;
    std::string file;
    Parts parts;
    State before;
    std::vector<std::pair<std::string, ObjectHandle>> made;  // by the failing run, copies too
};

class AllOrNothing : public InEveryBackendOf<std::tuple<Case, Backend>> {
protected:
    const Case& row() const { return std::get<0>(GetParam()); }

    void SetUp() override {
        InEveryBackendOf::SetUp();
        load(kEmptyProject);
        first.network = model_.get();
        first.file = path_;
        prepare(first);
        if (row().around == Around::Nothing || row().around == Around::ARunOfItsNetwork) return;
        second.owned.reset(new Ardo::DispatchingDataNetwork(Cormel::diagram));
        second.network = second.owned.get();
        second.file = dir.file(std::string("second") + backend().extension);
        second.network->CreateNew(second.file, backend().metaLocator, RootFolder::metaClass,
                                  Ardo::CHANGES_LOST_DEFAULT);
        prepare(second);
    }

    static Parts build(const ObjectHandle& root) {
        Parts p;
        p.types = make(root, ComponentTypes::metaClass, "Types");
        p.k = make(p.types, ComponentType::metaClass, "K");
        p.k1 = make(p.k, Action::metaClass, "k1");
        p.k2 = make(p.k, Action::metaClass, "k2");
        p.km = make(p.k, Mode::metaClass, "km");
        p.km.setAssociation(Mode::metaRole_members, {p.k1}, Ardo::PEERS);
        p.o = make(p.types, ComponentType::metaClass, "O");
        p.o1 = make(p.o, Action::metaClass, "o1");
        p.a = make(p.types, ComponentType::metaClass, "A");
        p.a0 = make(p.a, Action::metaClass, "a0");
        p.a0.SetStrValue("WCET", "2");
        p.a1 = make(p.a, Action::metaClass, "a1");
        p.m = make(p.a, Mode::metaClass, "m");
        p.m.setAssociation(Mode::metaRole_members, {p.a0}, Ardo::PEERS);
        p.d = derive(p.types, p.a, true, "D");
        derive(p.types, p.a, false, "I");
        p.tasks = make(make(root, TNA::metaClass, "tna"), TaskNetworks::metaClass, "tasks");
        p.t = make(p.tasks, TaskInstance::metaClass, "T");
        p.x = make(p.t, TaskInstance::metaClass, "X");
        make(p.x, Join::metaClass, "x0");
        p.t0 = make(p.t, Join::metaClass, "t0");
        p.td = derive(p.tasks, p.t, true, "TD");
        derive(p.tasks, p.t, false, "TI");
        p.p = make(p.tasks, TaskInstance::metaClass, "P");
        const ObjectHandle s = make(p.p, Split::metaClass, "s");
        p.j = make(p.p, Join::metaClass, "j");
        connect(p.p, TaskLink::metaClass, "l",
                {{TaskLink::metaEnd_srcTaskLink, s}, {TaskLink::metaEnd_dstTaskLink, p.j}});
        p.y = make(p.p, TaskInstance::metaClass, "Y");
        make(p.y, Join::metaClass, "y0");
        return p;
    }

    static void prepare(Held& h) {
        h.parts = build(h.network->GetRootObject());
        h.before = stateOf(h);
    }

    static State stateOf(Held& h) {
        // A model left broken may be refused a description or a save: the
        // refusal stands for what it refused, so that every comparison runs.
        State s;
        ModelDescription d;
        const std::string described = messageOf([&] {
            d = describeModelWithObjects(h.network->GetRootObject(), ownValuesMarked);
        });
        s.lines = described == "<no exception>" ? std::move(d.lines) : std::vector<std::string>{described};
        for (const auto& [path, o] : d.objects) s.objects.push_back(o);
        s.reads = readsThrough(s.objects);
        const std::string saved = messageOf([&] { h.network->SaveAs(h.file); });
        s.bytes = saved == "<no exception>" ? readFile(h.file) : saved;
        return s;
    }

    static std::string ownValuesMarked(const ObjectHandle& o, const Uml::Attribute& a, std::string text) {
        return o.archetype() && o.implementation()->holdsOwnValue(a) ? text + " (own)" : text;
    }

    // Each object's path as its handle reads it, a line each.
    static std::string readsThrough(const std::vector<ObjectHandle>& handles) {
        std::string reads;
        for (const ObjectHandle& o : handles) {
            std::string path;
            const std::string message = messageOf([&] { path = pathOf(o); });
            reads += (path.empty() ? message : path) + "\n";
        }
        return reads;
    }

    // The run whose work fails once the case's calls are made; the objects
    // of its model that were not there before are what it made.
    static void failing(Held& h, const std::function<void(Parts&)>& work) {
        const std::string message = messageOf([&] {
            h.network->allOrNothing([&] {
                work(h.parts);
                for (const auto& object : describeModelWithObjects(h.network->GetRootObject()).objects)
                    if (std::find(h.before.objects.begin(), h.before.objects.end(), object.second) ==
                        h.before.objects.end())
                        h.made.push_back(object);
                throw Ardo::ardo_exception("the work fails");
            });
        });
        EXPECT_EQ(message, "the work fails");
    }

    // A run that goes through changes a name, which stays.
    static void succeeding(Held& h, const std::function<void()>& inside) {
        h.network->allOrNothing([&] {
            h.parts.k.SetStrValue("name", "K kept");
            inside();
        });
    }

    void expectAsBefore(Held& h) {
        SCOPED_TRACE(h.file);
        for (const auto& [path, o] : h.made) EXPECT_EQ(messageOf([&] { nameOf(o); }), Ardo::removedObject) << path;
        const State after = stateOf(h);
        EXPECT_EQ(after.lines, h.before.lines) << "gone:\n"
                                               << linesMissingFrom(h.before.lines, after.lines) << "new:\n"
                                               << linesMissingFrom(after.lines, h.before.lines);
        EXPECT_EQ(readsThrough(h.before.objects), h.before.reads);
        EXPECT_EQ(withoutNextSerial(after.bytes), withoutNextSerial(h.before.bytes));
    }

    // A project gives no serial twice, so that a handle to an object the
    // run made never reaches another: the serials those objects took stay
    // taken, which the file tells in `next-serial` once they are not below
    // its highest serial. Nothing else of the file may differ.
    std::string withoutNextSerial(std::string bytes) const {
        if (!inTheEnvironment()) return bytes;
        const size_t tag = bytes.find("<qarn "), at = bytes.find(" next-serial=\"", tag);
        if (at < bytes.find('>', tag))
            bytes.erase(at, bytes.find('"', at + 14) + 1 - at);
        return bytes;
    }

public:
    // The calls of the cases, each case's run failing after them. Moves
    // and child lists go into models and over roles of one class: the
    // environment takes no others, and every backend takes these.
    static std::vector<Case> cases() {
        return {
            {"AValue",
             [](Parts& p) {
                 p.k1.SetStrValue("WCET", "7");
                 p.a0.SetStrValue("WCET", "9");  // followed by D's and I's copies
                 p.o.SetStrValue("name", "renamed");
             }},
            {"AValueOfItsOwnOnADerivedObject",
             [](Parts& p) {
                 below(p.d, "a0").SetStrValue("WCET", "2");  // its archetype's, held as its own
                 below(p.td, "X").SetStrValue("name", "own X");
             }},
            {"LinksWritten",
             [](Parts& p) {
                 members(p.km, {p.k1, p.k2});
                 members(p.m, {p.a0, p.a1});  // passed down to D and I
                 members(below(p.d, "m"), {below(p.d, "a1")});
             }},
            {"ALinkToAnObjectThenDeleted",
             [](Parts& p) {
                 members(p.km, {p.k1, p.k2});
                 p.k2.eraseObject();
                 ObjectHandle n = make(p.k, Action::metaClass, "n");
                 members(p.km, {p.k1, n});
                 n.eraseObject();
             }},
            {"ObjectsMade",
             [](Parts& p) {
                 make(p.k, Action::metaClass, "n");
                 make(make(p.types, ComponentType::metaClass, "N"), Action::metaClass, "n1");
                 make(make(p.p, TaskInstance::metaClass, "Q"), Join::metaClass, "q0");
             }},
            {"DerivedObjectsMade",
             [](Parts& p) {
                 derive(p.types, p.a, true, "E");
                 derive(p.types, p.a, false, "J");
                 derive(p.tasks, p.t, true, "TE");
                 derive(p.p, p.x, false, "XI");
             }},
            {"AnObjectMadeInAnArchetypeWithDerivedObjects",
             [](Parts& p) {
                 members(p.m, {p.a0, make(p.a, Action::metaClass, "a2")});
                 make(p.x, Join::metaClass, "x1");
             }},
            {"MovedBetweenModels",
             [](Parts& p) {
                 move(p.k2, p.o);
                 move(p.o1, p.k);
                 move(p.j, p.y);  // away from its TaskLink's model
             }},
            {"MovedIntoAModelMadeInTheRun",
             [](Parts& p) {
                 move(p.k2, make(p.types, ComponentType::metaClass, "N"));
                 move(p.y, make(p.p, TaskInstance::metaClass, "Q"));
             }},
            {"MovedIntoAnArchetypeWithDerivedObjects",
             [](Parts& p) {
                 move(p.k2, p.a);  // copies made in D and I
                 move(p.y, p.x);   // and in TD's and TI's X
             }},
            {"MovedOutOfAnArchetype",
             [](Parts& p) {
                 move(p.a1, p.k);  // D's and I's copies go
                 move(p.x, p.p);
             }},
            {"Erased",
             [](Parts& p) {
                 p.k2.eraseObject();
                 p.j.eraseObject();  // an end of the TaskLink
                 p.x.eraseObject();  // with TD's and TI's copies
             }},
            {"Detached",
             [](Parts& p) {
                 p.k2.implementation()->setParent(nullptr, Ardo::noParentRole, true);
                 p.a1.implementation()->detach();  // with D's and I's copies
                 p.y.implementation()->detach();
             }},
            {"MembersErased",
             [](Parts& p) {
                 p.k1.eraseObject();
                 p.a0.eraseObject();  // and D's and I's copies, their Modes' members
             }},
            {"ArchetypesErasedWithTheirDerivedObjects",
             [](Parts& p) {
                 p.a.eraseObject();
                 p.t.eraseObject();
             }},
            // The environment keeps its children in its own order: there a
            // list that only reorders changes nothing.
            {"ChildListsReordered",
             [](Parts& p) {
                 setChildren(p.k, {p.k2, p.k1}, actions);
                 setChildren(p.a, {p.a1, p.a0}, actions);
                 setChildren(p.t, {p.t0, p.x});
             }},
            {"ChildListsLeavingChildrenOut",
             [](Parts& p) {
                 setChildren(p.k, {p.k2}, actions);  // k1, a member, goes
                 setChildren(p.a, {p.a1}, actions);
                 setChildren(p.t, {p.t0});  // X goes, with TD's and TI's copies
             }},
            {"ChildListsTakingChildrenIn",
             [](Parts& p) {
                 setChildren(p.k, {p.k1, p.k2, p.o1}, actions);
                 setChildren(p.a, {p.a0, p.a1, p.k2}, actions);  // copies made in D and I
                 setChildren(p.t, {p.x, p.t0, p.y});
             }},
            {"SeveralCallsAndALinkListWrittenAgainAndAgain", severalCalls},
            {"InsideARunOfItsNetworkThatGoesThrough", severalCalls, Around::ARunOfItsNetwork},
            {"InsideARunOfAnotherNetworkThatGoesThrough", severalCalls, Around::ARunOfAnotherNetwork},
            {"AroundARunOfAnotherNetworkThatGoesThrough", severalCalls, Around::ItsOwnRunOfAnotherNetwork},
        };
    }

protected:
    static void members(ObjectHandle mode, const std::set<ObjectHandle>& peers) {
        mode.setAssociation(Mode::metaRole_members, peers, Ardo::PEERS);
    }

    static constexpr const Uml::CompositionChildRole& actions = ComponentType::metaChildRole_Action;

    // Calls of every kind in one run, a Mode's members written again and
    // again among them.
    static void severalCalls(Parts& p) {
        p.o.SetStrValue("name", "renamed");
        ObjectHandle n = make(p.k, Action::metaClass, "n");
        move(p.k2, p.a);
        p.x.eraseObject();
        setChildren(p.k, {n, p.k1}, actions);
        for (int round = 0; round < 40; ++round) {
            members(p.km, round % 2 ? std::set<ObjectHandle>{p.k1, n} : std::set<ObjectHandle>{n});
            members(p.m, round % 2 ? std::set<ObjectHandle>{p.a0, p.k2} : std::set<ObjectHandle>{p.a1});
        }
        members(p.km, {p.k1});
    }

    Held first, second;
};

TEST_P(AllOrNothing, AFailedRunLeavesTheModelAsItWas) {
    Held* kept = nullptr;
    switch (row().around) {
        case Around::Nothing:
            failing(first, row().work);
            break;
        case Around::ARunOfItsNetwork:
            succeeding(first, [&] { failing(first, row().work); });
            kept = &first;
            break;
        case Around::ARunOfAnotherNetwork:
            succeeding(first, [&] { failing(second, row().work); });
            kept = &first;
            break;
        case Around::ItsOwnRunOfAnotherNetwork:
            failing(first, [&](Parts& p) {
                succeeding(second, [] {});
                row().work(p);
            });
            kept = &second;
            break;
    }
    if (kept) {
        EXPECT_EQ(nameOf(kept->parts.k), "K kept") << "the run that went through was taken back";
        kept->parts.k.SetStrValue("name", "K");
    }
    expectAsBefore(first);
    if (second.network) expectAsBefore(second);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllOrNothing,
                         ::testing::Combine(::testing::ValuesIn(AllOrNothing::cases()), ::testing::ValuesIn(kBackends)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, Backend>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace e2e
