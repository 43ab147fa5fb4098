// Moves and child lists around archetypes: the inherited copies of what moves
// follow it, at every level, into the objects derived from its new parent,
// or go; what would leave a model no file can hold, or a child list that
// deletes what it names, is refused before anything changes.
#include <set>

#include "cormel.h"
#include "in_every_backend.h"

namespace e2e {
namespace {

// What each backend answers a call: its message, or "<no exception>".
struct Answers {
    std::string mem, xml, qarn;
};

class ArchetypeMoves : public InEveryBackend {
protected:
    void SetUp() override {
        InEveryBackend::SetUp();
        load(kEmptyProject);
        tasks = make(make(root(), Cormel::TNA::metaClass, "tna"), Cormel::TaskNetworks::metaClass, "tasks");
    }

    static ObjectHandle task(const ObjectHandle& parent, const std::string& name) {
        return make(parent, Cormel::TaskInstance::metaClass, name);
    }

    const std::string& answerOfThisBackend(const Answers& a) const {
        const std::string name = GetParam().name;
        return name == kMem.name ? a.mem : name == kXml.name ? a.xml : a.qarn;
    }

    // The call is refused with this backend's answer, and the model is as
    // it was (each test ends reading it back). The environment's refusals
    // name their cause among more: the answer is a part of the message there.
    void expectRefusedAsItWas(const std::function<void()>& call, const Answers& answers) {
        const std::vector<std::string> before = describeModel(root());
        const std::string message = messageOf(call);
        if (inTheEnvironment())
            EXPECT_NE(message.find(answers.qarn), std::string::npos) << message;
        else
            EXPECT_EQ(message, answerOfThisBackend(answers));
        const std::vector<std::string> after = describeModel(root());
        EXPECT_EQ(after, before) << linesMissingFrom(before, after) << linesMissingFrom(after, before);
    }

    // The archetype of each object, by path below the task network.
    std::string archetypeAt(const std::string& path) const {
        ObjectHandle o = below(tasks, path);
        ObjectHandle a = o.archetype();
        return a ? pathOf(a).substr(pathOf(tasks).size() + 1) : "none";
    }

    // The names of the children, sorted (the backends order them apart),
    // each as often as a child has it.
    std::string childrenAt(const std::string& path) const {
        std::multiset<std::string> sorted;
        for (const ObjectHandle& c : below(tasks, path).GetAllChildren()) sorted.insert(nameOf(c));
        std::string names;
        for (const std::string& name : sorted) names += (names.empty() ? "" : " ") + name;
        return names;
    }

    ObjectHandle tasks;
};

// An object moved up inside an archetype: its copies in the archetype's
// subtype and instance, and the copies of those in a subtype of the subtype,
// come up alike, with their own values and children; the copy in an object
// derived from the copy of its old parent, which no object derived from the
// new parent holds, goes.
TEST_P(ArchetypeMoves, AMoveTakesTheCopiesOfCopiesAlong) {
    ObjectHandle a = task(tasks, "A");
    task(task(a, "X"), "x3");
    ObjectHandle d = derive(tasks, a, true, "D");
    below(d, "X/x3").SetIntValue("ID", 7);
    task(below(d, "X/x3"), "own");
    derive(tasks, d, true, "D2");
    derive(tasks, d, false, "I");
    derive(tasks, below(d, "X"), true, "S0");
    move(below(a, "X/x3"), a);
    const std::vector<std::pair<std::string, std::string>> archetypes = {
        {"A/x3", "none"}, {"D/x3", "TaskInstance[A]/TaskInstance[x3]"},
        {"D2/x3", "TaskInstance[D]/TaskInstance[x3]"}, {"I/x3", "TaskInstance[D]/TaskInstance[x3]"},
        {"D2/x3/own", "TaskInstance[D]/TaskInstance[x3]/TaskInstance[own]"}};
    for (const auto& [path, archetype] : archetypes) EXPECT_EQ(archetypeAt(path), archetype) << path;
    for (const char* path : {"A/X", "D/X", "D2/X", "I/X", "S0"}) EXPECT_EQ(childrenAt(path), "") << path;
    for (const char* path : {"D/x3", "D2/x3", "I/x3"}) {
        EXPECT_EQ(childrenAt(path), "own") << path;
        int64_t id = 0;
        below(tasks, path).GetIntValue("ID", id);
        EXPECT_EQ(id, 7) << path;
    }
    expectReadBackAsItIs();
    tasks = at("tna/tasks");

    // And down again: the copies go down alike into the copies of the new
    // parent, and the object derived from D's copy of it gets one anew.
    move(below(tasks, "A/x3"), below(tasks, "A/X"));
    for (const char* path : {"A/X", "D/X", "D2/X", "I/X", "S0"}) EXPECT_EQ(childrenAt(path), "x3") << path;
    for (const char* path : {"A", "D", "D2", "I"}) EXPECT_EQ(childrenAt(path), "X") << path;
    for (const char* path : {"D/X/x3", "D2/X/x3", "I/X/x3", "S0/x3"}) EXPECT_EQ(childrenAt(path), "own") << path;
    EXPECT_EQ(archetypeAt("S0/x3"), "TaskInstance[D]/TaskInstance[X]/TaskInstance[x3]");
    expectReadBackAsItIs();
}

// A copy that a move makes anew holds the copies that landed before it was
// made, and gets no second one. F, a subtype of C in A, holds the instance I
// in D's copy; moved into B, that copy lands in D/B, whose subtype E gets a
// copy of it anew, with I and I's copy of F, which landed in I/B already.
TEST_P(ArchetypeMoves, ACopyMadeByAMoveHoldsWhatLandedBeforeIt) {
    ObjectHandle a = task(tasks, "A");
    task(task(a, "B"), "C");
    ObjectHandle d = derive(tasks, a, true, "D");
    ObjectHandle i = derive(tasks, a, false, "I");
    derive(tasks, below(d, "B"), true, "E");
    derive(a, below(a, "B/C"), true, "F");
    move(i, below(d, "F"));
    move(below(a, "F"), below(a, "B"));
    for (const char* path : {"A/B", "D/B", "D/B/F/I/B", "E", "E/F/I/B"}) {
        EXPECT_EQ(childrenAt(path), "C F") << path;
        EXPECT_EQ(below(tasks, path).GetAllChildren().size(), 2u) << path;
    }
    expectReadBackAsItIs();
}

// A place takes one copy of what moves. D's copy of B gets the copy that D's
// copy of C held, with its value; the one in F, a subtype of C inside D's
// copy of B, goes: F no longer derives a j from C. The project reads back.
TEST_P(ArchetypeMoves, APlaceTakesTheCopyItsOwnRootHolds) {
    ObjectHandle a = task(tasks, "A");
    ObjectHandle c = task(task(a, "B"), "C");
    make(c, Cormel::Join::metaClass, "j");
    ObjectHandle d = derive(tasks, a, true, "D");
    derive(below(d, "B"), c, true, "F");
    below(d, "B/C/j").SetIntValue("ID", 7);
    below(d, "B/F/j").SetIntValue("ID", 9);
    move(below(a, "B/C/j"), below(a, "B"));
    EXPECT_EQ(childrenAt("D/B"), "C F j");
    EXPECT_EQ(archetypeAt("D/B/j"), "TaskInstance[A]/TaskInstance[B]/Join[j]");
    int64_t id = 0;
    below(tasks, "D/B/j").GetIntValue("ID", id);
    EXPECT_EQ(id, 7);
    for (const char* path : {"D/B/C", "D/B/F"}) EXPECT_EQ(childrenAt(path), "") << path;
    expectReadBackAsItIs();
}

// Copies that would land in the same place only by lying inside it: with
// one subtype of P inside D, its copy of x goes up into D with its value;
// with two, neither stands for D before the other, and D gets a copy anew.
TEST_P(ArchetypeMoves, CopiesAroundTheirRootLandWhereNoOtherLands) {
    const std::vector<std::pair<std::vector<const char*>, int64_t>> cases = {{{"R1"}, 1}, {{"R1", "R2"}, 0}};
    for (const auto& [subtypes, id] : cases) {
        SCOPED_TRACE(subtypes.size());
        ObjectHandle p = task(tasks, "P" + std::to_string(subtypes.size()));
        task(p, "x");
        ObjectHandle a = task(tasks, "A" + std::to_string(subtypes.size()));
        ObjectHandle d = derive(tasks, a, true, "D" + std::to_string(subtypes.size()));
        int64_t value = 0;
        for (const char* name : subtypes) below(derive(d, p, true, name), "x").SetIntValue("ID", ++value);
        move(below(p, "x"), a);
        std::string expected;
        for (const char* name : subtypes) {
            EXPECT_EQ(childrenAt(nameOf(d) + "/" + name), "") << name;
            expected += std::string(name) + " ";
        }
        EXPECT_EQ(childrenAt(nameOf(d)), expected + "x");
        int64_t held = -1;
        below(d, "x").GetIntValue("ID", held);
        EXPECT_EQ(held, id);
    }
    expectReadBackAsItIs();
}

// A copy that finds no place goes with what is derived from it, here an
// instance of D made inside E's copy of C, and the copy of B in that
// instance with it: a copy still to carry does not land there.
TEST_P(ArchetypeMoves, APlaceThatGoesWithACopyTakesNone) {
    ObjectHandle a = task(tasks, "A");
    task(task(a, "B"), "C");
    ObjectHandle d = derive(tasks, a, true, "D");
    derive(tasks, a, false, "I");
    ObjectHandle e = derive(tasks, below(d, "B"), true, "E");
    derive(below(e, "C"), d, false, "d1");
    move(below(a, "B/C"), below(d, "B"));
    EXPECT_EQ(archetypeAt("D/B/C"), "none");
    EXPECT_EQ(archetypeAt("E/C"), "TaskInstance[D]/TaskInstance[B]/TaskInstance[C]");
    for (const char* path : {"A/B", "I/B", "E/C"}) EXPECT_EQ(childrenAt(path), "") << path;
    expectReadBackAsItIs();
}

// A move whose new parent lies in an object derived from what moves: the
// move would delete the copies there, the new parent with them.
TEST_P(ArchetypeMoves, AMoveIntoACopyOfWhatMovesIsRefused) {
    ObjectHandle a = task(tasks, "A");
    ObjectHandle c1 = task(a, "c1");
    task(c1, "g");
    ObjectHandle d = derive(tasks, a, true, "D");
    task(below(d, "c1"), "mine");
    derive(tasks, d, true, "D2");
    derive(tasks, c1, true, "S");
    const std::string refused = "An archetype can not be moved inside an object derived from it";
    for (const char* into : {"D/c1", "D/c1/g", "D/c1/mine", "D2/c1", "D2/c1/g", "S", "S/g"}) {
        SCOPED_TRACE(into);
        expectRefusedAsItWas([&] { move(below(tasks, "A/c1"), below(tasks, into)); },
                             {refused, refused, "which is derived from it or from an object inside it"});
    }
    expectReadBackAsItIs();
}

// A move whose deletions take its new parent along: D/B, the copy of A/B that
// finds no place in D/F, goes with its subtype E, E's own child C, and C's
// subtype F in A, whose copy D/F is the new parent. Moved or taken in by a
// child list, A/B would go with it.
TEST_P(ArchetypeMoves, AMoveBelowWhatItsDeletionsTakeAlongIsRefused) {
    ObjectHandle a = task(tasks, "A");
    task(a, "B");
    ObjectHandle d = derive(tasks, a, true, "D");
    ObjectHandle e = derive(tasks, below(d, "B"), true, "E");
    derive(a, task(e, "C"), true, "F");
    const std::string refused = "An object can not be moved below an object the move deletes";
    const std::string cause = "can not be moved below an object the move deletes";
    expectRefusedAsItWas([&] { move(below(tasks, "A/B"), below(tasks, "D/F")); }, {refused, refused, cause});
    expectRefusedAsItWas([&] { setChildren(below(tasks, "D/F"), {below(tasks, "A/B")}); },
                         {refused, refused, cause});

    // Or a place where a copy of what moves lands: moved into P, M/A/B leaves
    // N/B, the copy in N, a subtype of M/A, without a place; M2, a subtype of
    // M inside E2, a subtype of N/B, would get its copy in M2/P and go.
    ObjectHandle m = task(tasks, "M");
    task(task(m, "A"), "B");
    task(m, "P");
    ObjectHandle n = derive(tasks, below(m, "A"), true, "N");
    derive(derive(tasks, below(n, "B"), true, "E2"), m, true, "M2");
    expectRefusedAsItWas([&] { move(below(tasks, "M/A/B"), below(tasks, "M/P")); }, {refused, refused, cause});
    expectRefusedAsItWas([&] { setChildren(below(tasks, "M/P"), {below(tasks, "M/A/B")}); },
                         {refused, refused, cause});
    expectReadBackAsItIs();
}

// A move whose copy would land inside an object that an object of the copy's
// subtree derives from: A/b moved under A/f takes D/b into D/f, and s, D/b's
// own subtype of D/f, would come to lie inside D/f, each copy of D/f passed
// on into s holding another. Moved or taken in by a child list, refused.
TEST_P(ArchetypeMoves, ACopyLandingInsideWhatItsSubtreeDerivesFromIsRefused) {
    ObjectHandle a = task(tasks, "A");
    task(a, "b");
    task(a, "f");
    ObjectHandle d = derive(tasks, a, true, "D");
    derive(below(d, "b"), below(d, "f"), true, "s");
    const std::string refused = "An archetype can not be derived or instantiated below an archetype of an object "
                                "in its own subtree";
    const std::string cause = "would come to lie inside";
    expectRefusedAsItWas([&] { move(below(tasks, "A/b"), below(tasks, "A/f")); }, {refused, refused, cause});
    expectRefusedAsItWas([&] { setChildren(below(tasks, "A/f"), {below(tasks, "A/b")}); },
                         {refused, refused, cause});
    expectReadBackAsItIs();
}

// A child list names each object it keeps: one that its deletions or moves
// take along is refused, whether it derives from an object the list leaves
// out (a subtype, one of a child of it, an instance) or is a copy that the
// list's move of its archetype deletes.
TEST_P(ArchetypeMoves, AChildListKeepsEveryObjectItNames) {
    ObjectHandle t = task(tasks, "T");
    ObjectHandle a = task(t, "A");
    ObjectHandle x = task(a, "X");
    ObjectHandle other = task(t, "other");
    ObjectHandle d = derive(t, a, true, "D");
    ObjectHandle s = derive(t, x, true, "S");
    ObjectHandle i = derive(t, a, false, "I");
    const std::string leftOutA = ", which leaving out TaskInstance \"A\" in Root/tna/tasks/T deletes";
    for (const auto& [kept, list] : std::vector<std::pair<const char*, std::vector<ObjectHandle>>>{
             {"D", {d, other}}, {"S", {other, s, d}}, {"I", {other, i}}}) {
        SCOPED_TRACE(kept);
        const std::string refusal =
            "A child list can not keep TaskInstance \"" + std::string(kept) + "\" in Root/tna/tasks/T" + leftOutA;
        expectRefusedAsItWas([&] { setChildren(t, list); }, {refusal, refusal, leftOutA});
    }

    // The archetype's own child taken into its subtype deletes the subtype's
    // copy of it, which the list names too.
    ObjectHandle y = task(a, "Y");
    expectRefusedAsItWas([&] { setChildren(d, {below(d, "X"), below(d, "Y"), y}); },
                         {"Inherited objects can not be modified!",
                          "A child list can not keep TaskInstance \"Y\" in Root/tna/tasks/T/D, which moving "
                          "TaskInstance \"Y\" in Root/tna/tasks/T/A here deletes",
                          "which moving TaskInstance \"Y\" in Root/tna/tasks/T/A here deletes"});
    expectReadBackAsItIs();
}

// The same in a folder of component types, where the environment takes no
// child list at all.
TEST_P(ArchetypeMoves, AFolderListKeepsTheDerivedObjectsItNames) {
    ObjectHandle types = make(root(), Cormel::ComponentTypes::metaClass, "Types");
    ObjectHandle a = make(types, Cormel::ComponentType::metaClass, "A");
    make(a, Cormel::Action::metaClass, "a0");
    ObjectHandle other = make(types, Cormel::ComponentType::metaClass, "other");
    ObjectHandle d = derive(types, a, true, "D");
    const std::string refusal = "A child list can not keep ComponentType \"D\" in Root/Types, which leaving out "
                                "ComponentType \"A\" in Root/Types deletes";
    expectRefusedAsItWas(
        [&] { setChildren(types, {d, other}, Cormel::ComponentTypes::metaChildRole_ComponentType); },
        {refusal, refusal, "the environment moves objects into models only"});
    expectReadBackAsItIs();
}

// An inherited copy lies where its archetype lies in the archetype's parent:
// it is not moved on its own, nor taken into another object's child list.
TEST_P(ArchetypeMoves, AnInheritedCopyMovesOnlyWithItsArchetype) {
    ObjectHandle a = task(tasks, "A");
    task(a, "X");
    task(a, "Y");
    ObjectHandle d = derive(tasks, a, true, "D");
    ObjectHandle o = task(tasks, "O");
    const Answers refused{"Inherited objects can not be modified!",
                          "setParent: Inherited objects can not be modified!",
                          "is inherited from the archetype of its parent and can not be moved"};
    expectRefusedAsItWas([&] { move(below(d, "X"), below(d, "Y")); }, refused);
    expectRefusedAsItWas([&] { move(below(d, "X"), o); }, refused);
    expectRefusedAsItWas(
        [&] { setChildren(o, {below(d, "X")}); }, refused);
    expectReadBackAsItIs();
}

// An object derived on its own from a child, inside an object derived from
// the child's parent, is no copy of the child there: a child list of the
// parent leaves it where it is, beside the derived object's inherited copy
// of the child, made anew for a child taken in from elsewhere.
TEST_P(ArchetypeMoves, AChildListPassesOverObjectsDerivedOnTheirOwnFromItsChildren) {
    struct Case {
        const char* what;
        // Builds the model in `top` and gives the child list.
        std::function<std::function<void()>(const ObjectHandle& top)> build;
        std::string derivedObject;  // below `top`
        std::multiset<std::string> itHolds;
        std::vector<std::pair<std::string, std::string>> derivations;  // by path below `top`
    };
    const Case cases[] = {
        {"S, a subtype of P, holds T, derived from X, and gets a copy of X taken into P",
         [](const ObjectHandle& top) -> std::function<void()> {
             ObjectHandle p = task(top, "P");
             ObjectHandle s = derive(top, p, true, "S");
             ObjectHandle x = task(top, "X");
             derive(s, x, true, "T");
             return [=] { setChildren(p, {x}); };
         },
         "S",
         {"T", "X"},
         {{"S/T", "derived from P/X"}, {"S/X", "inherited from P/X"}}},
        {"D, a subtype of A, holds its copy of A's O and R, derived from O's r: a list of O's r changes nothing",
         [](const ObjectHandle& top) -> std::function<void()> {
             ObjectHandle a = task(top, "A");
             ObjectHandle o = task(a, "O");
             ObjectHandle r = task(o, "r");
             derive(derive(top, a, true, "D"), r, true, "R");
             return [=] { setChildren(o, {r}); };
         },
         "D",
         {"O", "R"},
         {{"D/O/r", "inherited from A/O/r"}, {"D/R", "derived from A/O/r"}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ObjectHandle top = task(tasks, "top");
        // How the object at the path derives, and from which, by names below `top`.
        auto derivation = [&](const std::string& path) -> std::string {
            ObjectHandle o;
            try {
                o = below(top, path);
            } catch (const std::runtime_error&) {
                return "missing";
            }
            std::string from;
            for (ObjectHandle a = o.archetype(); a != top; a = a.parent())
                from = nameOf(a) + (from.empty() ? "" : "/") + from;
            return (o.hasRealArchetype() ? "derived from " : "inherited from ") + from;
        };
        row.build(top)();
        std::multiset<std::string> held;
        for (const ObjectHandle& c : below(top, row.derivedObject).GetAllChildren()) held.insert(nameOf(c));
        EXPECT_EQ(held, row.itHolds);
        for (const auto& [path, expected] : row.derivations) EXPECT_EQ(derivation(path), expected) << path;
        expectReadBackAsItIs();
        tasks = at("tna/tasks");
        at("tna/tasks/top").eraseObject();
    }
}

// A child list of a derived object leaves out an inherited child that goes
// with the move of a child it takes in from elsewhere. P derives from PA, a
// subtype or an instance of O, and takes in O's c, itself a subtype of Z:
// PA's copy of c finds no place (PA derives from nothing P is) and goes, and
// P's copy of it with it. P holds c with its child and its archetype, and P2,
// a subtype of P, a copy of it anew.
TEST_P(ArchetypeMoves, AChildListLeavesOutTheCopiesItsMovesDelete) {
    for (bool subtype : {true, false}) {
        SCOPED_TRACE(subtype ? "a subtype" : "an instance");
        ObjectHandle top = task(tasks, "top");
        ObjectHandle o = task(top, "O");
        ObjectHandle c = derive(o, task(top, "Z"), true, "c");
        task(c, "g");
        ObjectHandle p = derive(top, derive(top, o, subtype, "PA"), true, "P");
        derive(top, p, true, "P2");
        EXPECT_EQ(messageOf([&] { setChildren(p, {c}); }), "<no exception>");
        for (const auto& [path, children] : std::vector<std::pair<const char*, const char*>>{
                 {"top/O", ""}, {"top/PA", ""}, {"top/P", "c"}, {"top/P/c", "g"}, {"top/P2", "c"}, {"top/P2/c", "g"}})
            EXPECT_EQ(childrenAt(path), children) << path;
        EXPECT_EQ(archetypeAt("top/P/c"), "TaskInstance[top]/TaskInstance[Z]");
        EXPECT_EQ(archetypeAt("top/P2/c"), "TaskInstance[top]/TaskInstance[P]/TaskInstance[c]");
        expectReadBackAsItIs();
        tasks = at("tna/tasks");
        at("tna/tasks/top").eraseObject();
    }
}

// The network holds its root until it closes.
TEST_P(ArchetypeMoves, TheRootIsNeitherDeletedNorMoved) {
    const std::string deleted = "The root object of a data network can not be deleted";
    const Answers refused{deleted, deleted, "Cannot delete RootFolder \"Root\": the root folder can not be destroyed"};
    expectRefusedAsItWas([&] { root().implementation()->detach(); }, refused);
    expectRefusedAsItWas([&] { root().implementation()->setParent(nullptr, Ardo::noParentRole, true); }, refused);
    expectRefusedAsItWas([&] { ObjectHandle(root()).eraseObject(); }, refused);
    expectRefusedAsItWas([&] { move(root(), tasks); },
                         {"The root object of a data network can not be moved",
                          "setParent: an object can not be moved into its own subtree",
                          "Cannot move RootFolder \"Root\" under TaskNetworks \"tasks\" in Root/tna"});
    expectReadBackAsItIs();
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backends, ArchetypeMoves, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

}  // namespace e2e
