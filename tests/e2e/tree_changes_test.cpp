// What a change of the tree leaves of the links of derived objects: a change
// taken back in the environment, objects made, deleted and moved between
// writes of links, here or in another model. The copies follow their
// archetype's links as they would in a model read afresh.
#include "cormel.h"
#include "in_every_backend.h"

namespace e2e {
namespace {

const Uml::AssociationRole& modeMembers() { return Cormel::Mode::metaRole_members; }
const Uml::AssociationRole& actionModes() { return Cormel::ModeMembers::metaRole_Mode; }

class TreeChanges : public InEveryBackend {
protected:
    void SetUp() override {
        InEveryBackend::SetUp();
        load(kEmptyProject);
        types = make(root(), Cormel::ComponentTypes::metaClass, "Types");
    }

    // A component type with a Mode M and Actions of the names given, in
    // `types` unless another folder is given.
    ObjectHandle type(const std::string& name, const std::vector<std::string>& actions, ObjectHandle in = {}) {
        ObjectHandle t = make(in ? in : types, Cormel::ComponentType::metaClass, name);
        for (const std::string& a : actions) make(t, Cormel::Action::metaClass, a);
        make(t, Cormel::Mode::metaClass, "M");
        return t;
    }

    static std::string members(const ObjectHandle& type) { return paths(below(type, "M").getAssociation(modeMembers())); }

    static std::string named(const ObjectHandle& type, const std::vector<std::string>& names) {
        std::set<ObjectHandle> objects;
        for (const std::string& n : names) objects.insert(below(type, n));
        return paths(objects);
    }

    Ardo::DataNetwork& network() { return *model_; }

    ObjectHandle types;
};

class InTheEnvironment : public TreeChanges {};

// A subtype's set that holds links of its own before a commit is given its
// archetype's links, mapped, afterwards, and follows the members' changes
// until they are taken back: then it holds its own again, and keeps them.
TEST_P(InTheEnvironment, AnAbortTakesBackWhichCopiesFollow) {
    ObjectHandle a = type("A", {"a0", "a1"});
    ObjectHandle d = derive(types, a, true, "D");
    below(a, "M").setAssociation(modeMembers(), {below(a, "a0")});
    below(d, "M").setAssociation(modeMembers(), {});
    network().CommitChanges();
    below(d, "M").setAssociation(modeMembers(), {below(d, "a0")});
    below(a, "a1").setAssociation(actionModes(), {below(a, "M")});
    EXPECT_EQ(members(d), named(d, {"a0", "a1"}));
    below(a, "a1").setAssociation(actionModes(), {});
    network().AbortChanges();
    EXPECT_EQ(members(a), named(a, {"a0"}));
    EXPECT_EQ(members(d), "");

    below(a, "a1").setAssociation(actionModes(), {below(a, "M")});
    EXPECT_EQ(members(a), named(a, {"a0", "a1"}));
    EXPECT_EQ(members(d), "") << "D's own links";
}

// An object moved and taken back lies where it lay before the move.
TEST_P(InTheEnvironment, AnAbortPutsBackWhereTheObjectsLie) {
    ObjectHandle a = type("A", {"a0"});
    ObjectHandle o = type("O", {});
    ObjectHandle d = derive(types, a, true, "D");
    derive(types, o, true, "E");
    network().CommitChanges();
    move(below(a, "a0"), o);
    below(o, "M").setAssociation(modeMembers(), {below(o, "a0")});
    network().AbortChanges();
    below(a, "M").setAssociation(modeMembers(), {below(a, "a0")});
    EXPECT_EQ(members(a), named(a, {"a0"}));
    EXPECT_EQ(members(d), named(d, {"a0"}));
    EXPECT_EQ(members(o), "");
}

// Members made one at a time and given the mode from their side, with
// objects made, deleted and moved between the writes elsewhere in the model
// and in another one: the subtype's set follows throughout, and one given
// links of its own keeps them.
TEST_P(TreeChanges, ChangesElsewhereLeaveTheCopiesFollowing) {
    ObjectHandle a = type("A", {});
    ObjectHandle o = type("O", {"o0"});
    ObjectHandle p = type("P", {});
    ObjectHandle d = derive(types, a, true, "D");
    ObjectHandle e = derive(types, o, true, "E");
    ObjectHandle own = derive(types, a, true, "Own");
    below(own, "M").setAssociation(modeMembers(), {make(own, Cormel::Action::metaClass, "mine")});
    Ardo::DispatchingDataNetwork second(Cormel::diagram);
    second.CreateNew(dir.file(std::string("second") + GetParam().extension), GetParam().metaLocator,
                     Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    ObjectHandle far = make(make(second.GetRootObject(), Cormel::ComponentTypes::metaClass, "T"),
                            Cormel::ComponentType::metaClass, "F");
    ObjectHandle wanderer = below(o, "o0");
    std::vector<std::string> made;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "a" + std::to_string(i);
        make(a, Cormel::Action::metaClass, name).setAssociation(actionModes(), {below(a, "M")});
        made.push_back(name);
        make(o, Cormel::Action::metaClass, "x").eraseObject();
        make(far, Cormel::Action::metaClass, "x").eraseObject();
        move(wanderer, i % 2 ? o : p);
        EXPECT_EQ(members(d), named(d, made)) << i;
        EXPECT_EQ(members(own), named(own, {"mine"})) << i;
    }
    EXPECT_EQ(members(e), "");
    second.CloseNoUpdate();
    expectReadBackAsItIs();
}

// A member moved out of the archetype leaves the copies' sets with it (its
// copies go), and the sets hold what they held as their own: a member given
// the archetype's mode later reaches none of them. The environment keeps a
// set's members beside it: the member leaves the archetype's set too, which
// the copies still follow.
TEST_P(TreeChanges, AMemberMovedOutOfTheArchetypeLeavesTheCopiesWithLinksOfTheirOwn) {
    ObjectHandle a = type("A", {"a0", "a1", "a2"});
    ObjectHandle o = type("O", {});
    ObjectHandle d = derive(types, a, true, "D");
    below(a, "a0").setAssociation(actionModes(), {below(a, "M")});
    below(a, "a1").setAssociation(actionModes(), {below(a, "M")});
    EXPECT_EQ(members(d), named(d, {"a0", "a1"}));
    move(below(a, "a1"), o);
    EXPECT_EQ(members(d), named(d, {"a0"}));
    below(a, "a2").setAssociation(actionModes(), {below(a, "M")});
    EXPECT_EQ(members(d), inTheEnvironment() ? named(d, {"a0", "a2"}) : named(d, {"a0"}));
}

// Two open models, each of which learns which copies follow and where
// objects lie before either moves a member out of an archetype into another
// one: a move in one model drops what is known of that model, whichever model
// was asked about last. The member leaves the first archetype's copies with
// links of their own (as above) and maps into the second one's copies. (What
// derived links know of the in-memory store's networks is one model's.)
TEST_P(TreeChanges, AMemberMovedToAnotherArchetypeInEitherOfTwoModels) {
    Ardo::DispatchingDataNetwork second(Cormel::diagram);
    second.CreateNew(dir.file(std::string("second") + GetParam().extension), GetParam().metaLocator,
                     Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    struct InModel {
        ObjectHandle a, o, d, e;
    };
    auto learn = [&](ObjectHandle folder) {
        InModel m{type("A", {"a0", "a1", "a2"}, folder), type("O", {}, folder), {}, {}};
        m.d = derive(folder, m.a, true, "D");
        m.e = derive(folder, m.o, true, "E");
        below(m.a, "a0").setAssociation(actionModes(), {below(m.a, "M")});
        below(m.a, "a1").setAssociation(actionModes(), {below(m.a, "M")});
        EXPECT_EQ(members(m.d), named(m.d, {"a0", "a1"}));
        return m;
    };
    const InModel first = learn(types);
    const InModel other = learn(make(second.GetRootObject(), Cormel::ComponentTypes::metaClass, "Types"));
    for (const InModel* m : {&other, &first}) {
        SCOPED_TRACE(m == &first ? "first model" : "second model");
        move(below(m->a, "a1"), m->o);
        EXPECT_EQ(members(m->d), named(m->d, {"a0"}));
        below(m->a, "a2").setAssociation(actionModes(), {below(m->a, "M")});
        EXPECT_EQ(members(m->d), inTheEnvironment() ? named(m->d, {"a0", "a2"}) : named(m->d, {"a0"}));
        below(m->o, "M").setAssociation(modeMembers(), {below(m->o, "a1")});
        EXPECT_EQ(members(m->e), named(m->e, {"a1"}));
    }
    second.CloseNoUpdate();
}

// A member that was mapped into one archetype's copies and moved into
// another archetype, by a move or by a list of children given to the other
// archetype, maps into the copies of the one it lies in now; its copy in the
// first archetype's subtype goes with the move, in either way.
TEST_P(TreeChanges, AnObjectMovedIntoAnotherArchetypeMapsFromWhereItLies) {
    for (bool byList : {false, true}) {
        SCOPED_TRACE(byList ? "by a list of children" : "by a move");
        ObjectHandle a = type("A", {"a0"});
        ObjectHandle o = type("O", {});
        ObjectHandle d = derive(types, a, true, "D");
        ObjectHandle e = derive(types, o, true, "E");
        below(a, "a0").setAssociation(actionModes(), {below(a, "M")});
        EXPECT_EQ(members(d), named(d, {"a0"}));
        if (byList)
            setChildren(o, {below(a, "a0")}, Cormel::ComponentType::metaChildRole_Action);
        else
            move(below(a, "a0"), o);
        below(o, "M").setAssociation(modeMembers(), {below(o, "a0")});
        EXPECT_EQ(members(e), named(e, {"a0"}));
        EXPECT_EQ(members(d), "");
    }
}

// A member of an archetype's set moved into the archetype from outside by a
// list of children stays, in the set's copy, the object the set held: the
// copy's list then differs from the archetype's, mapped, and is its own, so a
// member given the archetype's mode later does not reach it, as in a model
// read afresh. (The environment keeps a set's members beside it.)
TEST_P(TreeChanges, AMemberMovedIntoTheArchetypeByAListOfChildrenStaysWhatTheCopyHeld) {
    if (inTheEnvironment()) GTEST_SKIP() << "a set's members lie beside it";
    ObjectHandle a = type("A", {"a0"});
    ObjectHandle p = type("P", {"z"});
    ObjectHandle d = derive(types, a, true, "D");
    below(a, "M").setAssociation(modeMembers(), {below(p, "z")});
    EXPECT_EQ(members(d), named(p, {"z"}));
    setChildren(a, {below(a, "a0"), below(p, "z")}, Cormel::ComponentType::metaChildRole_Action);
    EXPECT_EQ(members(d), named(a, {"z"}));
    below(a, "a0").setAssociation(actionModes(), {below(a, "M")});
    EXPECT_EQ(members(a), named(a, {"a0", "z"}));
    EXPECT_EQ(members(d), named(a, {"z"}));
    expectReadBackAsItIs();
}

// The environment moves objects into models only: a move under a folder,
// also of a component type back from an interaction model to the folder it
// came from, and a child list set on a folder, are refused naming the objects
// and the cause, and the model stays as it was. MEM and XML take them.
TEST_P(TreeChanges, MovesUnderAFolderAreTakenByMemAndXmlOnly) {
    ObjectHandle a = type("A", {}), b = type("B", {});
    ObjectHandle more = make(root(), Cormel::ComponentTypes::metaClass, "More");
    ObjectHandle im = make(make(root(), Cormel::Interactions::metaClass, "I"), Cormel::InteractionModel::metaClass,
                           "IM");
    move(a, im);
    ASSERT_EQ(a.parent(), im);
    const std::string cause = ": the environment moves objects into models only (DRAVO error: 1)";
    const struct Row {
        const char* name;
        ObjectHandle object, parent;
        bool asChildList;  // set as the parent's only child, not moved
        std::string refusal;
    } rows[] = {
        {"a component type back from an interaction model to its folder", a, types, false,
         "Cannot move ComponentType \"A\" in Root/I/IM under ComponentTypes \"Types\" in Root" + cause},
        {"a component type to another folder", b, more, false,
         "Cannot move ComponentType \"B\" in Root/Types under ComponentTypes \"More\" in Root" + cause},
        {"a folder into another", more, types, false,
         "Cannot move ComponentTypes \"More\" in Root under ComponentTypes \"Types\" in Root" + cause},
        {"a component type set as a folder's child", b, more, true,
         "Cannot set the children of ComponentTypes \"More\" in Root" + cause},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ObjectHandle from = row.object.parent();
        const std::vector<std::string> before = describeModel(root());
        const std::string message = messageOf([&] {
            if (row.asChildList)
                setChildren(row.parent, {row.object});
            else
                move(row.object, row.parent);
        });
        if (inTheEnvironment()) {
            EXPECT_EQ(message, row.refusal);
            const std::vector<std::string> after = describeModel(root());
            EXPECT_TRUE(after == before) << "lines only before:\n"
                                         << linesMissingFrom(before, after) << "lines only after:\n"
                                         << linesMissingFrom(after, before);
        } else {
            EXPECT_EQ(message, "<no exception>");
            EXPECT_EQ(row.object.parent(), row.parent);
            move(row.object, from);
        }
    }
    expectReadBackAsItIs();
}

// References of an archetype that lead two levels below a Processor moved
// out of the archetype (to ten objects beside each other, more than a list
// of known objects holds before it grows): their copies in a subtype, in a
// subtype of that and in an instance lose their targets with the
// Processor's copies, and hold that as their own when the references are
// given another target, from their own side or from the target's.
TEST_P(TreeChanges, CopiesOfReferencesIntoAMovedSubtreeKeepLinksOfTheirOwn) {
    const Uml::AssociationRole& ref = Cormel::BackupComponentRef::metaRole_ref;
    const Uml::AssociationRole& referrers = Cormel::BackupComponent::metaRole_BackupComponentRef_ref;
    const int count = 10;
    const struct {
        const char* name;
        bool fromTarget;
    } cases[] = {{"from the references' side", false}, {"from the target's side", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectHandle folder = make(root(), Cormel::Configurations::metaClass, c.name);
        ObjectHandle a = make(folder, Cormel::Configuration::metaClass, "A");
        ObjectHandle elsewhere = make(folder, Cormel::Configuration::metaClass, "E");
        // A document holds a fault manager with both its lists of components.
        ObjectHandle f = make(a, Cormel::FaultMgmt::metaClass, "F");
        make(f, Cormel::DisableComponents::metaClass, "off");
        make(f, Cormel::EnableComponents::metaClass, "on");
        ObjectHandle p = make(a, Cormel::Processor::metaClass, "P");
        ObjectHandle process = make(p, Cormel::Process::metaClass, "pr");
        std::vector<ObjectHandle> refs;
        for (int i = 0; i < count; ++i) {
            refs.push_back(make(f, Cormel::BackupComponentRef::metaClass, "r" + std::to_string(i)));
            make(process, Cormel::BackupComponent::metaClass, "b" + std::to_string(i));
        }
        ObjectHandle q = make(elsewhere, Cormel::Processor::metaClass, "Q");
        ObjectHandle other = make(make(q, Cormel::Process::metaClass, "pr"), Cormel::BackupComponent::metaClass, "b");
        ObjectHandle d = derive(folder, a, true, "D");
        const std::vector<ObjectHandle> copies{d, derive(folder, d, true, "DD"), derive(folder, a, false, "I")};
        auto target = [&](const ObjectHandle& in, int i) {
            return paths(below(in, "F/r" + std::to_string(i)).getAssociation(ref));
        };
        for (int i = 0; i < count; ++i) refs[i].setAssociation(ref, one(below(process, "b" + std::to_string(i))));
        for (const ObjectHandle& copy : copies)
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(target(copy, i), pathOf(below(copy, "P/pr/b" + std::to_string(i))));
        move(p, elsewhere);
        for (const ObjectHandle& copy : copies)
            for (int i = 0; i < count; ++i) EXPECT_EQ(target(copy, i), "") << pathOf(copy) << " " << i;
        if (c.fromTarget) {
            other.setAssociation(referrers, std::set<ObjectHandle>(refs.begin(), refs.end()));
        } else {
            for (ObjectHandle& r : refs) r.setAssociation(ref, one(other));
        }
        for (int i = 0; i < count; ++i) EXPECT_EQ(target(a, i), pathOf(other));
        for (const ObjectHandle& copy : copies)
            for (int i = 0; i < count; ++i) EXPECT_EQ(target(copy, i), "") << pathOf(copy) << " " << i;
    }
    expectReadBackAsItIs();
}

INSTANTIATE_TEST_SUITE_P(Backends, InTheEnvironment, ::testing::Values(kQarn),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Backends, TreeChanges, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
