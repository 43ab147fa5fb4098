// The same calls on the shipped example give the same model in every backend:
// derived objects and instances with the links they take from their
// archetypes, changes of an archetype's links that reach its copies, and
// roles that hold one peer.
#include <functional>
#include <memory>
#include <regex>

#include "ardo/copier.h"
#include "ardo/umlext.h"
#include "cormel.h"
#include "in_every_backend.h"
#include "message_of.h"

namespace e2e {
namespace {

// Every link of an object below `copy` leads inside the copy or out of the
// archetype, never into the archetype.
void expectNoLinkInto(const ObjectHandle& copy, const ObjectHandle& archetype) {
    const std::string inside = pathOf(archetype) + "/";
    for (const std::string& line : describeModel(copy)) {
        const size_t links = line.find("->");
        if (links == std::string::npos) continue;
        // Its archetype, at the end of the line, is in the archetype.
        const std::string linked = std::regex_replace(line.substr(links), std::regex(" (derived|instance)( inherited)? from .*$"), "");
        EXPECT_EQ(linked.find(inside), std::string::npos) << line;
    }
}

const Uml::AssociationRole& modeMembers() { return Cormel::Mode::metaRole_members; }


// A derived processor's references refer to the copies of the objects inside
// it they refer to, its connections run between the copies (and on to the
// component types outside), and the archetype stays as it was; as does the
// whole configuration derived.
TEST_P(PlantInEveryBackend, DerivingLeavesTheArchetypeAsItWasAndMapsTheLinksInsideIt) {
    ObjectHandle plant = at("Configurations/Plant");
    ObjectHandle fieldUnit = at("Configurations/Plant/FieldUnit");
    const std::vector<std::string> before = describeModel(plant);
    for (bool subtype : {true, false}) {
        SCOPED_TRACE(subtype ? "subtype" : "instance");
        ObjectHandle copy = derive(plant, fieldUnit, subtype, subtype ? "d" : "i");
        ObjectHandle process = below(copy, "fieldProcess");
        EXPECT_EQ(below(process, "fastRef").getAssociation(Cormel::ThreadRef::metaRole_ref), one(below(copy, "fast")));
        EXPECT_EQ(below(process, "fieldBusRef").getAssociation(Cormel::CommPortRef::metaRole_ref),
                  one(below(copy, "fieldBus")));
        expectNoLinkInto(copy, fieldUnit);
        for (const ObjectHandle& c : process.GetChildrenOfKind(Cormel::Portmap::metaClass))
            EXPECT_EQ(paths(c.getAssociation(Cormel::EventPort::metaRole_CommPortRef_dst, Ardo::TARGETFROMCLASS)),
                      pathOf(below(process, "fieldBusRef")));
    }
    ObjectHandle plant2 = derive(at("Configurations"), plant, true, "Plant2");
    expectNoLinkInto(plant2, plant);
    EXPECT_EQ(below(plant2, "LossOfControlUnit/ControlUnit").getAssociation(Cormel::FailedProcessor::metaRole_ref),
              one(below(plant2, "ControlUnit")));

    // Only what was derived is new in the configuration.
    std::vector<std::string> after = describeModel(plant);
    std::vector<std::string> kept;
    for (const std::string& line : after)
        if (line.find("Processor[d]") == std::string::npos && line.find("Processor[i]") == std::string::npos)
            kept.push_back(line);
    EXPECT_EQ(kept, before) << linesMissingFrom(before, kept);

    expectReadBackAsItIs();
}

// A copy that was given links of its own keeps them when its archetype's
// change, and is saved and read again as it is.
TEST_P(PlantInEveryBackend, ACopyWithLinksOfItsOwnKeepsThem) {
    ObjectHandle controller = at("ComponentTypes/FlowController");
    ObjectHandle d27 = derive(at("ComponentTypes"), controller, true, "d27");
    below(d27, "Idle").setAssociation(modeMembers(),
                                      {below(d27, "regulate"), below(d27, "valve"), below(d27, "flowIn")});
    below(controller, "Idle").setAssociation(modeMembers(), {below(controller, "valve"), below(controller, "flowIn")});
    // The same from the members' side: the receptacle's modes.
    below(d27, "valve").setAssociation(Cormel::ModeMembers::metaRole_Mode, {below(d27, "Idle"), below(d27, "Running")});
    below(controller, "valve").setAssociation(Cormel::ModeMembers::metaRole_Mode, {below(controller, "Running")});
    const std::string own = paths(below(d27, "Idle").getAssociation(modeMembers()));
    EXPECT_EQ(own, paths({below(d27, "regulate"), below(d27, "valve"), below(d27, "flowIn")}));
    EXPECT_EQ(paths(below(d27, "valve").getAssociation(Cormel::ModeMembers::metaRole_Mode)),
              paths({below(d27, "Idle"), below(d27, "Running")}));
    expectReadBackAsItIs();
}

// Members that join and leave an archetype's set from their own side, one
// at a time, reach the copies that hold what the set holds, change after
// change, at every level. A copy given a change of its own, from either
// side, follows no more, though it followed the changes before; its own
// copies follow it.
TEST_P(PlantInEveryBackend, MemberSideChangesReachOnlyTheCopiesThatStillFollow) {
    ObjectHandle types = at("ComponentTypes");
    ObjectHandle controller = below(types, "FlowController");
    const Uml::AssociationRole& modes = Cormel::ModeMembers::metaRole_Mode;
    auto idle = [&](const ObjectHandle& o) { return paths(below(o, "Idle").getAssociation(modeMembers())); };
    auto named = [&](const ObjectHandle& o, std::vector<std::string> names) {
        std::set<ObjectHandle> objects;
        for (const std::string& n : names) objects.insert(below(o, n));
        return paths(objects);
    };
    for (bool fromTheSet : {true, false}) {
        SCOPED_TRACE(fromTheSet ? "own change from the set" : "own change from the member");
        below(controller, "Idle").setAssociation(modeMembers(), {});
        ObjectHandle d = derive(types, controller, true, fromTheSet ? "d1" : "d2");
        ObjectHandle i = derive(types, d, false, fromTheSet ? "i1" : "i2");
        below(controller, "valve").setAssociation(modes, {below(controller, "Idle")});
        below(controller, "flowIn").setAssociation(modes, {below(controller, "Idle")});
        below(controller, "valve").setAssociation(modes, {});
        for (const ObjectHandle& copy : {d, i}) EXPECT_EQ(idle(copy), named(copy, {"flowIn"})) << nameOf(copy);

        if (fromTheSet) {
            below(d, "Idle").setAssociation(modeMembers(), {below(d, "flowIn"), below(d, "regulate")});
        } else {
            std::set<ObjectHandle> joined = below(d, "regulate").getAssociation(modes);
            joined.insert(below(d, "Idle"));
            below(d, "regulate").setAssociation(modes, joined);
        }
        below(controller, "valve").setAssociation(modes, {below(controller, "Idle")});
        EXPECT_EQ(idle(controller), named(controller, {"flowIn", "valve"}));
        for (const ObjectHandle& copy : {d, i})
            EXPECT_EQ(idle(copy), named(copy, {"flowIn", "regulate"})) << nameOf(copy);
    }
    expectReadBackAsItIs();
}

// Where the target of an archetype's link moves out of the archetype, its
// copy in a derived object goes with the move, and the derived object's
// links over that role, which differ from the archetype's from then on, are
// its own: the archetype's next change passes them by, though the copy
// followed the change made just before the move. A reference's target given
// on the archetype's side, and a set's member that joins from its own side.
// The environment keeps a set's members beside it: the member that moves
// leaves the archetype's set, and the copy, which still holds what the set
// holds, follows.
TEST_P(PlantInEveryBackend, ALinkWhoseTargetMovedOutOfTheArchetypeIsTheCopysOwn) {
    const struct Case {
        const char* what;
        const char* archetype;
        // Writes on the archetype before the move, which the copy follows.
        std::function<void(const ObjectHandle& archetype)> before;
        const char* holder;  // in the archetype and in the copy
        const Uml::AssociationRole& role;
        std::set<std::string> followed;  // the copy's links then
        const char* moved;               // in the archetype
        const char* into;
        std::function<void(const ObjectHandle& archetype)> after;
        std::set<std::string> kept;  // the copy's links in the end
        std::set<std::string> keptInTheEnvironment;
    } cases[] = {
        {"a reference's target",
         "Configurations/Plant/FieldUnit",
         [&](const ObjectHandle& unit) {
             ObjectHandle fastRef = below(unit, "fieldProcess/fastRef");
             fastRef.setAssociation(Cormel::ThreadRef::metaRole_ref, one(at("Configurations/Plant/ControlUnit/slow")));
             fastRef.setAssociation(Cormel::ThreadRef::metaRole_ref, one(below(unit, "fast")));
         },
         "fieldProcess/fastRef",
         Cormel::ThreadRef::metaRole_ref,
         {"fast"},
         "fast",
         "Configurations/Plant/ControlUnit",
         [&](const ObjectHandle& unit) {
             below(unit, "fieldProcess/fastRef")
                 .setAssociation(Cormel::ThreadRef::metaRole_ref, one(at("Configurations/Plant/ControlUnit/slow")));
         },
         {},
         {}},
        {"a set's member",
         "ComponentTypes/FlowController",
         [&](const ObjectHandle& controller) {
             below(controller, "Idle").setAssociation(modeMembers(), one(below(controller, "a0")));
             below(controller, "a1").setAssociation(Cormel::ModeMembers::metaRole_Mode, one(below(controller, "Idle")));
         },
         "Idle",
         modeMembers(),
         {"a0", "a1"},
         "a0",
         "ComponentTypes/ValveActuator",
         [&](const ObjectHandle& controller) {
             below(controller, "a2").setAssociation(Cormel::ModeMembers::metaRole_Mode, one(below(controller, "Idle")));
         },
         {"a1"},
         {"a1", "a2"}},
    };
    ObjectHandle controller = at("ComponentTypes/FlowController");
    for (const char* name : {"a0", "a1", "a2"}) make(controller, Cormel::Action::metaClass, name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectHandle archetype = at(c.archetype);
        ObjectHandle copy = derive(archetype.parent(), archetype, true, "d");
        // The copy's links over the role, and the objects of the copy named.
        auto held = [&] { return paths(below(copy, c.holder).getAssociation(c.role)); };
        auto inCopy = [&](const std::set<std::string>& names) {
            std::set<ObjectHandle> objects;
            for (const std::string& name : names) objects.insert(below(copy, name));
            return paths(objects);
        };
        c.before(archetype);
        EXPECT_EQ(held(), inCopy(c.followed));
        below(archetype, c.moved).implementation()->setParent(at(c.into).implementation(), Ardo::noParentRole, true);
        c.after(archetype);
        EXPECT_EQ(held(), inCopy(inTheEnvironment() ? c.keptInTheEnvironment : c.kept));
    }
    expectReadBackAsItIs();
}

// A task's children replaced: one moved up from a task inside it, one moved
// in from another task, a connection whose end is the first. The copies in a
// subtype move and are made alike, and a change passed down afterwards to an
// object derived from the inner task's copy leads to the moved copy as to
// any object outside that archetype: it stays what it is.
TEST_P(PlantInEveryBackend, ALinkPassedDownAfterChildrenWereSetLeadsWhereTheCopiesNowLie) {
    if (inTheEnvironment()) GTEST_SKIP() << "a connection's ends lie in its model";
    ObjectHandle tasks = make(make(root(), Cormel::TNA::metaClass, "tna"), Cormel::TaskNetworks::metaClass, "tasks");
    ObjectHandle t = make(tasks, Cormel::TaskInstance::metaClass, "T");
    ObjectHandle sub = make(t, Cormel::TaskInstance::metaClass, "sub");
    ObjectHandle x = make(sub, Cormel::Join::metaClass, "x");
    const Uml::AssociationRole& src = Cormel::TaskLink::metaEnd_srcTaskLink;
    const Uml::AssociationRole& dst = Cormel::TaskLink::metaEnd_dstTaskLink;
    connect(sub, Cormel::TaskLink::metaClass, "tl", {{src, x}, {dst, make(sub, Cormel::Join::metaClass, "z")}});
    ObjectHandle other = make(tasks, Cormel::TaskInstance::metaClass, "O");
    ObjectHandle y =
        connect(other, Cormel::TaskLink::metaClass, "y", {{src, x}, {dst, make(other, Cormel::Join::metaClass, "w")}});
    ObjectHandle d = derive(tasks, t, true, "D");
    ObjectHandle e = derive(tasks, below(d, "sub"), true, "E");
    t.implementation()->setChildren(Ardo::noChildRole, {sub.implementation(), x.implementation(), y.implementation()},
                                    true);
    below(d, "sub/tl").setAssociation(dst, one(below(d, "x")), Ardo::TARGETFROMCLASS);
    EXPECT_EQ(paths(below(e, "tl").getAssociation(dst, Ardo::TARGETFROMCLASS)), pathOf(below(d, "x")));
    EXPECT_EQ(paths(below(d, "y").getAssociation(src, Ardo::TARGETFROMCLASS)), pathOf(below(d, "x")));
    expectReadBackAsItIs();
}

// An archetype's set that holds a member of its own copy as well as the
// member that member copies: the copy holds it once, and keeps it while
// either stays in the archetype's set. (The environment keeps a set's
// members beside it, in one model.)
TEST_P(PlantInEveryBackend, AMemberReachedTwiceFromACopyStaysWhileEitherLinkStays) {
    if (inTheEnvironment()) GTEST_SKIP() << "a set's members lie beside it";
    ObjectHandle types = at("ComponentTypes");
    ObjectHandle controller = below(types, "FlowController");
    ObjectHandle d = derive(types, controller, true, "d");
    const Uml::AssociationRole& modes = Cormel::ModeMembers::metaRole_Mode;
    ObjectHandle idle = below(controller, "Idle");
    idle.setAssociation(modeMembers(), {below(controller, "valve"), below(d, "valve")});
    EXPECT_EQ(below(d, "Idle").getAssociation(modeMembers()), one(below(d, "valve")));
    for (ObjectHandle leaving : {below(controller, "valve"), below(d, "valve")}) {
        SCOPED_TRACE(pathOf(leaving));
        idle.setAssociation(modeMembers(), {below(controller, "valve"), below(d, "valve")});
        std::set<ObjectHandle> left = leaving.getAssociation(modes);
        left.erase(idle);
        leaving.setAssociation(modes, left);
        EXPECT_EQ(below(d, "Idle").getAssociation(modeMembers()), one(below(d, "valve")));
    }
    expectReadBackAsItIs();
}

// A change of an archetype's links reaches every copy, at every level, that
// holds what the archetype held: a reference's target, a set's members, a
// connection's ends.
TEST_P(PlantInEveryBackend, ArchetypeLinkChangesReachTheCopiesThatFollowIt) {
    ObjectHandle fault = at("Configurations/Plant/LossOfControlUnit");
    ObjectHandle d12 = derive(at("Configurations/Plant"), fault, true, "d12");
    below(fault, "ControlUnit")
        .setAssociation(Cormel::FailedProcessor::metaRole_ref, one(at("Configurations/Plant/FieldUnit")));
    EXPECT_EQ(below(d12, "ControlUnit").getAssociation(Cormel::FailedProcessor::metaRole_ref),
              one(at("Configurations/Plant/FieldUnit")));

    ObjectHandle controller = at("ComponentTypes/FlowController");
    ObjectHandle d23 = derive(at("ComponentTypes"), controller, true, "d23");
    ObjectHandle d27 = derive(at("ComponentTypes"), d23, false, "d27");
    below(controller, "Running")
        .setAssociation(modeMembers(), {below(controller, "regulate"), below(controller, "flowIn")});
    for (const ObjectHandle& copy : {d23, d27}) {
        SCOPED_TRACE(nameOf(copy));
        EXPECT_EQ(below(copy, "Running").getAssociation(modeMembers()),
                  (std::set<ObjectHandle>{below(copy, "regulate"), below(copy, "flowIn")}));
    }
    expectReadBackAsItIs();
}

// A connection made in two steps in an archetype that has a subtype and an
// instance already: its copies get its ends, mapped, when it gets them, also
// when the end takes the connection.
TEST_P(PlantInEveryBackend, ConnectionEndsSetOnAnArchetypeReachItsCopies) {
    ObjectHandle types = at("ComponentTypes");
    ObjectHandle base = make(types, Cormel::ComponentType::metaClass, "BaseFilter");
    make(base, Cormel::SubscribePort::metaClass, "in");
    make(base, Cormel::Action::metaClass, "work");
    derive(types, base, true, "FastFilter");
    derive(types, base, false, "TunedFilter");
    ObjectHandle connection = make(base, Cormel::SubscribeAction::metaClass, "onIn");
    connection.setAssociation(Cormel::Action::metaRole_SubscribePort_src, one(below(base, "in")),
                              Ardo::TARGETFROMCLASS);
    connection.setAssociation(Cormel::SubscribePort::metaRole_Action_dst, one(below(base, "work")),
                              Ardo::TARGETFROMCLASS);

    // An end set on an archetype's connection after deriving.
    ObjectHandle half = make(base, Cormel::SubscribeAction::metaClass, "half");
    half.setAssociation(Cormel::SubscribePort::metaRole_Action_dst, one(below(base, "work")), Ardo::TARGETFROMCLASS);
    derive(types, base, true, "LaterFilter");
    half.setAssociation(Cormel::Action::metaRole_SubscribePort_src, one(below(base, "in")), Ardo::TARGETFROMCLASS);
    // An end given from the end's side, through its list of link objects.
    ObjectHandle late = make(base, Cormel::SubscribeAction::metaClass, "late");
    late.setAssociation(Cormel::Action::metaRole_SubscribePort_src, one(below(base, "in")), Ardo::TARGETFROMCLASS);
    below(base, "work").setAssociation(Cormel::Action::metaRole_SubscribePort_src, {connection, half, late},
                                       Ardo::LINKS);

    auto expectEnds = [&](const ObjectHandle& copy, const char* name) {
        SCOPED_TRACE(nameOf(copy) + "/" + name);
        ObjectHandle c = below(copy, name);
        EXPECT_EQ(c.getAssociation(Cormel::Action::metaRole_SubscribePort_src, Ardo::TARGETFROMCLASS),
                  one(below(copy, "in")));
        EXPECT_EQ(c.getAssociation(Cormel::SubscribePort::metaRole_Action_dst, Ardo::TARGETFROMCLASS),
                  one(below(copy, "work")));
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const char* copy : {"FastFilter", "TunedFilter", "LaterFilter"})
            for (const char* name : {"onIn", "half", "late"}) expectEnds(below(at("ComponentTypes"), copy), name);
        if (pass == 0) reopen();
    }
}

// The model copier's writes onto an archetype reach the objects derived from
// it, as the same writes made one by one do: the copies of a copied set hold
// the copies of its members, and follow the archetype's later changes.
TEST_P(PlantInEveryBackend, CopiesOntoAnArchetypeReachItsSubtypeAndInstance) {
    ObjectHandle types = at("ComponentTypes");
    ObjectHandle source = make(types, Cormel::ComponentType::metaClass, "S");
    ObjectHandle act = make(source, Cormel::Action::metaClass, "act");
    make(source, Cormel::Mode::metaClass, "M").setAssociation(modeMembers(), one(act));
    ObjectHandle a = make(types, Cormel::ComponentType::metaClass, "A");
    ObjectHandle subtype = derive(types, a, true, "D");
    ObjectHandle instance = derive(types, a, false, "I");

    Ardo::AssociationMap copies;
    Ardo::copyObjectHierarchy(source.implementation(), a.implementation(), model_->backendNetwork(), copies);
    a.SetStrValue("name", "A");  // the copy took its source's
    for (const ObjectHandle& o : {a, subtype, instance}) {
        SCOPED_TRACE(nameOf(o));
        EXPECT_EQ(below(o, "M").getAssociation(modeMembers()), one(below(o, "act")));
    }
    below(a, "M").setAssociation(modeMembers(), {below(a, "act"), make(a, Cormel::Action::metaClass, "act2")});
    for (int pass = 0; pass < 2; ++pass) {
        for (const char* name : {"A", "D", "I"}) {
            SCOPED_TRACE(name);
            ObjectHandle o = below(at("ComponentTypes"), name);
            EXPECT_EQ(below(o, "M").getAssociation(modeMembers()),
                      (std::set<ObjectHandle>{below(o, "act"), below(o, "act2")}));
        }
        if (pass == 0) reopen();
    }
}

// ... also an object derived from one the copy writes onto, outside the copy,
// where an object of the source derives from it in turn: the copy of that
// object derives from it too, and it follows the write as it would follow the
// same write made through the API.
TEST_P(PlantInEveryBackend, ACopyReachesACopyOfItsDestinationThatTheSourceDerivesFrom) {
    ObjectHandle unit = at("Configurations/Plant/FieldUnit");
    ObjectHandle destination = derive(unit, below(unit, "fieldProcess"), true, "Destination");
    ObjectHandle source = derive(unit, below(unit, "fieldProcess"), true, "Source");
    ObjectHandle slow = at("Configurations/Plant/ControlUnit/slow");
    const Uml::AssociationRole& ref = Cormel::ThreadRef::metaRole_ref;
    below(source, "fastRef").setAssociation(ref, one(slow));
    ObjectHandle follower = derive(at("Configurations/Plant/ControlUnit/controlProcess"),
                                   below(destination, "fastRef"), true, "follower");
    derive(source, follower, true, "derived");
    ASSERT_EQ(paths(follower.getAssociation(ref)), pathOf(below(unit, "fast")));
    Ardo::AssociationMap copies;
    EXPECT_EQ(copyWithinTheModel(source, destination, copies), "<no exception>");
    EXPECT_EQ(paths(below(destination, "fastRef").getAssociation(ref)), pathOf(slow));
    EXPECT_EQ(paths(follower.getAssociation(ref)), pathOf(slow));
    expectReadBackAsItIs();
}

// A role that reaches one peer never holds two: given two, the write is
// refused and changes nothing; set from the other side, the peer leaves its
// previous partner.
TEST_P(PlantInEveryBackend, ARoleOfOnePeerHoldsOne) {
    ObjectHandle slowRef = at("Configurations/Plant/ControlUnit/controlProcess/slowRef");
    ObjectHandle slow = at("Configurations/Plant/ControlUnit/slow");
    const std::vector<std::string> before = describeModel(root());
    EXPECT_NE(messageOf([&] {
                  slowRef.setAssociation(Cormel::ThreadRef::metaRole_ref,
                                         {slow, at("Configurations/Plant/FieldUnit/fast")});
              }),
              "<no exception>");
    EXPECT_EQ(describeModel(root()), before);

    // The link-object mode over a plain association: XML refuses it; the
    // others write the peers, and the target's other references keep it.
    ObjectHandle fast = at("Configurations/Plant/FieldUnit/fast");
    ObjectHandle fastRef = at("Configurations/Plant/FieldUnit/fieldProcess/fastRef");
    ASSERT_EQ(fastRef.getAssociation(Cormel::ThreadRef::metaRole_ref), one(fast));
    const std::string asLinks =
        messageOf([&] { slowRef.setAssociation(Cormel::ThreadRef::metaRole_ref, one(fast), Ardo::LINKS); });
    if (asLinks == "<no exception>") {
        EXPECT_EQ(slowRef.getAssociation(Cormel::ThreadRef::metaRole_ref), one(fast));
        EXPECT_EQ(fastRef.getAssociation(Cormel::ThreadRef::metaRole_ref), one(fast));
        slowRef.setAssociation(Cormel::ThreadRef::metaRole_ref, one(slow));
    } else {
        EXPECT_EQ(asLinks, "Invalid access for non-class association role ref");
    }
    EXPECT_EQ(describeModel(root()), before);

    struct Case {
        const char* target;  // gets the reference
        const Uml::AssociationRole& role;
        const char* reference;
        const char* previous;  // what the reference referred to
    } cases[] = {
        {"Configurations/Plant/FieldUnit", Cormel::Processor::metaRole_FailedProcessor_ref,
         "Configurations/Plant/LossOfControlUnit/ControlUnit", "Configurations/Plant/ControlUnit"},
        {"Configurations/Plant/FieldUnit/fieldBus", Cormel::CommPort::metaRole_CommPortRef_ref,
         "Configurations/Plant/ControlUnit/controlProcess/controlBusRef", "Configurations/Plant/ControlUnit/controlBus"},
        {"Configurations/Plant/FieldUnit/fast", Cormel::Thread::metaRole_ThreadRef_ref,
         "Configurations/Plant/ControlUnit/controlProcess/slowRef", "Configurations/Plant/ControlUnit/slow"},
        {"ComponentTypes/ValveActuator", Cormel::ComponentType::metaRole_ComponentShortcut_ref,
         "Interactions/Interactions/FlowSensor", "ComponentTypes/FlowSensor"},
        {"ComponentTypes/ValveActuator", Cormel::ComponentType::metaRole_normalComponent_ref,
         "Configurations/Plant/ControlUnit/controlProcess/controller1", "ComponentTypes/FlowController"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        ObjectHandle reference = at(c.reference);
        at(c.target).setAssociation(c.role, one(reference));
        EXPECT_EQ(paths(at(c.target).getAssociation(c.role)), pathOf(reference));
        EXPECT_EQ(reference.getAssociation(Uml::peerRole(c.role)), one(at(c.target)));
        EXPECT_EQ(at(c.previous).getAssociation(c.role).count(reference), 0u);
    }
    expectReadBackAsItIs();
}

// Over an association class a role of one peer holds one link object, in
// every mode: a write that would give it a second is refused, naming the
// object and the role, and the link object it holds keeps its end. A link
// object's own end moves.
TEST_P(PlantInEveryBackend, ARoleOfOnePeerOverAnAssociationClassHoldsOneLink) {
    ObjectHandle sensor = at("ComponentTypes/FlowSensor");
    const Triggers made = triggersIn(sensor);
    ObjectHandle k = made.k, e1 = made.e1, e2 = made.e2;
    ObjectHandle e3 = make(sensor, Cormel::EventTypeRef::metaClass, "E3");
    ObjectHandle c1 = connect(sensor, Cormel::ConcurrencyTrigger::metaClass, "C1", {{toRef, e1}, {toConcurrency, k}});
    ObjectHandle c2 = connect(sensor, Cormel::ConcurrencyTrigger::metaClass, "C2", {{toRef, e2}});
    // The same shape between a component type and a synch proxy group, which
    // the environment cannot reach from an interaction model.
    const bool qarn = std::string(GetParam().extension) == kQarn.extension;
    const Uml::AssociationRole& toMaster = Cormel::SynchProxyGroup::metaRole_synchMaster;
    const Uml::AssociationRole& toGroup = Cormel::ComponentType::metaRole_synchProxyGroup;
    ObjectHandle valve = at("ComponentTypes/ValveActuator"), s1, s2, g2;
    if (!qarn) {
        ObjectHandle sync = make(at("Interactions"), Cormel::InteractionModel::metaClass, "Sync");
        s1 = connect(sync, Cormel::SynchProxyOwner::metaClass, "S1",
                     {{toMaster, valve}, {toGroup, make(sync, Cormel::SynchProxyGroup::metaClass, "G1")}});
        g2 = make(sync, Cormel::SynchProxyGroup::metaClass, "G2");
        s2 = connect(sync, Cormel::SynchProxyOwner::metaClass, "S2", {{toGroup, g2}});
    }
    const std::vector<std::string> before = describeModel(root());

    const std::string in = " in Plant/ComponentTypes/FlowSensor holds at most one peer, and ";
    const std::string kHolds = "Role eventTypeRef_src of Concurrency \"K\"" + in;
    const std::string e1Holds = "Role concurrency_dst of EventTypeRef \"E1\"" + in;
    const std::string valveHolds =
        "Role synchProxyGroup of ComponentType \"ValveActuator\" in Plant/ComponentTypes holds at most one peer, and ";
    const std::string g2Holds =
        "Role synchMaster of SynchProxyGroup \"G2\" in Plant/Interactions/Sync holds at most one peer, and ";
    struct Case {
        const char* what;
        ObjectHandle holder;
        const Uml::AssociationRole& role;
        int mode;
        std::set<ObjectHandle> peers;
        std::string refusal;  // by every backend, or by MEM and XML where `qarn` differs
        std::string qarn;     // the environment, which makes and deletes connections for peers
    };
    std::vector<Case> cases = {
        {"K given C1 and C2", k, toRef, Ardo::LINKS, {c1, c2}, kHolds + "2 were given", ""},
        {"C2 ending at K", c2, toConcurrency, Ardo::TARGETFROMCLASS, {k}, kHolds + "it holds one already", ""},
        {"E1 given C1 and C2", e1, toConcurrency, Ardo::LINKS, {c1, c2}, e1Holds + "2 were given", ""},
        {"C2 ending at E1", c2, toRef, Ardo::TARGETFROMCLASS, {e1}, e1Holds + "it holds one already", ""},
        {"K given the peers E1 and E2", k, toRef, Ardo::PEERS, {e1, e2},
         "Invalid access for class association role eventTypeRef_src", kHolds + "2 were given"},
        {"E2 given the peer K", e2, toConcurrency, Ardo::PEERS, {k},
         "Invalid access for class association role concurrency_dst", kHolds + "it holds one already"},
    };
    if (!qarn) {
        const std::vector<Case> synch = {
            {"ValveActuator given S1 and S2", valve, toGroup, Ardo::LINKS, {s1, s2}, valveHolds + "2 were given", ""},
            {"S2 ending at ValveActuator", s2, toMaster, Ardo::TARGETFROMCLASS, {valve},
             valveHolds + "it holds one already", ""},
            {"G2 given S1 and S2", g2, toMaster, Ardo::LINKS, {s1, s2}, g2Holds + "2 were given", ""},
            {"S1 ending at G2", s1, toGroup, Ardo::TARGETFROMCLASS, {g2}, g2Holds + "it holds one already", ""},
            {"ValveActuator given the peer G2", valve, toGroup, Ardo::PEERS, {g2},
             "Invalid access for class association role synchProxyGroup", ""},
        };
        for (const Case& c : synch) cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectHandle holder = c.holder;
        EXPECT_EQ(messageOf([&] { holder.setAssociation(c.role, c.peers, c.mode); }),
                  qarn && !c.qarn.empty() ? c.qarn : c.refusal);
        const std::vector<std::string> after = describeModel(root());
        EXPECT_EQ(after, before) << linesMissingFrom(before, after) << linesMissingFrom(after, before);
    }
    EXPECT_EQ(e1.getAssociation(toConcurrency), one(k));

    // C1's end moves from E1 to E3, which holds no link object.
    c1.setAssociation(toRef, one(e3), Ardo::TARGETFROMCLASS);
    EXPECT_EQ(k.getAssociation(toRef), one(e3));
    EXPECT_EQ(e3.getAssociation(toConcurrency, Ardo::LINKS), one(c1));
    EXPECT_TRUE(e1.getAssociation(toConcurrency, Ardo::LINKS).empty());
    expectReadBackAsItIs();
}

// A derive, a copy made for a new child in an object derived from its
// parent, and a link change passed down to the copies that follow it never
// give a role of one peer a second one: a copy of a link that leads out of
// its archetype leads to the same object, which holds the archetype's link
// already. The whole call is refused, naming the object and the role, and
// the model (the archetype too) stays as it was. The environment cannot
// reach a component type from an interaction model: the rows over
// SynchProxyOwner are made in MEM and XML.
TEST_P(PlantInEveryBackend, ACopyOfALinkNeverGivesARoleOfOnePeerASecond) {
    const bool qarn = std::string(GetParam().extension) == kQarn.extension;
    const Uml::AssociationRole& toMaster = Cormel::SynchProxyGroup::metaRole_synchMaster;
    const Uml::AssociationRole& toGroup = Cormel::ComponentType::metaRole_synchProxyGroup;
    ObjectHandle sensor = at("ComponentTypes/FlowSensor");
    const Triggers made = triggersIn(sensor);
    ObjectHandle k = made.k, e1 = made.e1, e2 = made.e2;
    ObjectHandle c1 = connect(sensor, Cormel::ConcurrencyTrigger::metaClass, "C1", {{toRef, e1}, {toConcurrency, k}});
    // A connection without ends, and a subtype of it beside it.
    ObjectHandle c = make(sensor, Cormel::ConcurrencyTrigger::metaClass, "C");
    derive(sensor, c, true, "D");
    // An interaction model with a subtype, then a new connection in it.
    ObjectHandle interactions = at("Interactions");
    ObjectHandle im = at("Interactions/Interactions");
    derive(interactions, im, true, "Interactions2");
    ObjectHandle s = make(im, Cormel::SynchProxyOwner::metaClass, "S");
    // A group whose copy in the subtype is the group of the subtype's own owner.
    ObjectHandle g2 = make(im, Cormel::SynchProxyGroup::metaClass, "G2");
    make(im, Cormel::SynchProxyOwner::metaClass, "S2");
    below(interactions, "Interactions2/S2")
        .setAssociation(toGroup, one(below(interactions, "Interactions2/G2")), Ardo::TARGETFROMCLASS);
    // An owner whose copy in the subtype has a subtype beside it, which
    // follows the copy: the copy's end is its end too.
    ObjectHandle g3 = make(im, Cormel::SynchProxyGroup::metaClass, "G3");
    ObjectHandle s3 = make(im, Cormel::SynchProxyOwner::metaClass, "S3");
    derive(below(interactions, "Interactions2"), below(interactions, "Interactions2/S3"), true, "S3d");
    // A subtype of the subtype, whose copy of G4 holds an owner of its own.
    ObjectHandle g4 = make(im, Cormel::SynchProxyGroup::metaClass, "G4");
    ObjectHandle s4 = make(im, Cormel::SynchProxyOwner::metaClass, "S4");
    ObjectHandle third = derive(interactions, below(interactions, "Interactions2"), true, "Interactions3");
    connect(third, Cormel::SynchProxyOwner::metaClass, "T", {{toGroup, below(third, "G4")}});
    // An owner ending at a group beside it: each copy ends at the group's copy.
    connect(im, Cormel::SynchProxyOwner::metaClass, "S5",
            {{toGroup, make(im, Cormel::SynchProxyGroup::metaClass, "G5")}});
    ObjectHandle sync;
    if (!qarn) {
        sync = make(interactions, Cormel::InteractionModel::metaClass, "Sync");
        ObjectHandle g1 = make(sync, Cormel::SynchProxyGroup::metaClass, "G1");
        connect(sync, Cormel::SynchProxyOwner::metaClass, "S1",
                {{toMaster, at("ComponentTypes/ValveActuator")}, {toGroup, g1}});
        // A component type with a subtype, to move a connection into.
        derive(at("ComponentTypes"), at("ComponentTypes/ValveActuator"), true, "VD");
    }
    const std::vector<std::string> before = describeModel(root());

    const std::string inSensor = " in Plant/ComponentTypes/FlowSensor holds at most one peer, and a copy of ";
    const std::string copyOfC = "ConcurrencyTrigger \"C\" in Plant/ComponentTypes/FlowSensor would give it a second";
    const std::string copyOfC1 = "ConcurrencyTrigger \"C1\" in Plant/ComponentTypes/FlowSensor would give it a second";
    const std::string copyOfS3 =
        "Role synchMaster of SynchProxyGroup \"G3\" in Plant/Interactions/Interactions2 holds at most one peer, and a "
        "copy of SynchProxyOwner \"S3\" in Plant/Interactions/Interactions2 would give it a second";
    const std::string copyOfS1 =
        "Role synchProxyGroup of ComponentType \"ValveActuator\" in Plant/ComponentTypes holds at most one peer, "
        "and a copy of SynchProxyOwner \"S1\" in Plant/Interactions/Sync would give it a second";
    const std::string copyOfS4 =
        "Role synchMaster of SynchProxyGroup \"G4\" in Plant/Interactions/Interactions3 holds at most one peer, and a "
        "copy of SynchProxyOwner \"S4\" in Plant/Interactions/Interactions would give it a second";
    struct Case {
        const char* what;
        bool inQarn;
        std::function<void()> call;
        std::string refusal;
    } cases[] = {
        {"a subtype of C1", true, [&] { derive(sensor, c1, true, "C1d"); },
         "Role concurrency_dst of EventTypeRef \"E1\"" + inSensor + copyOfC1},
        {"an instance of C1", true, [&] { derive(sensor, c1, false, "C1i"); },
         "Role concurrency_dst of EventTypeRef \"E1\"" + inSensor + copyOfC1},
        {"C ending at E2, which its subtype D follows", true,
         [&] { c.setAssociation(toRef, one(e2), Ardo::TARGETFROMCLASS); },
         "Role concurrency_dst of EventTypeRef \"E2\"" + inSensor + copyOfC},
        {"E2 given C from its side", true, [&] { e2.setAssociation(toConcurrency, one(c), Ardo::LINKS); },
         "Role concurrency_dst of EventTypeRef \"E2\"" + inSensor + copyOfC},
        {"S ending at G2, whose copy in Interactions2 holds S2's copy", true,
         [&] { s.setAssociation(toGroup, one(g2), Ardo::TARGETFROMCLASS); },
         "Role synchMaster of SynchProxyGroup \"G2\" in Plant/Interactions/Interactions2 holds at most one peer, and a "
         "copy of SynchProxyOwner \"S\" in Plant/Interactions/Interactions would give it a second"},
        {"S3 ending at G3, whose copy in Interactions2 a subtype of S3's copy would end at too", true,
         [&] { s3.setAssociation(toGroup, one(g3), Ardo::TARGETFROMCLASS); }, copyOfS3},
        {"G3 given S3 from its side", true, [&] { g3.setAssociation(toMaster, one(s3), Ardo::LINKS); }, copyOfS3},
        {"S4 ending at G4, whose copy in Interactions3 holds T", true,
         [&] { s4.setAssociation(toGroup, one(g4), Ardo::TARGETFROMCLASS); }, copyOfS4},
        {"G4 given S4 from its side", true, [&] { g4.setAssociation(toMaster, one(s4), Ardo::LINKS); }, copyOfS4},
        {"S, copied into Interactions2, ending at FlowController", false,
         [&] { s.setAssociation(toMaster, one(at("ComponentTypes/FlowController")), Ardo::TARGETFROMCLASS); },
         "Role synchProxyGroup of ComponentType \"FlowController\" in Plant/ComponentTypes holds at most one peer, "
         "and a copy of SynchProxyOwner \"S\" in Plant/Interactions/Interactions would give it a second"},
        {"a subtype of Sync", false, [&] { derive(interactions, sync, true, "Sync2"); }, copyOfS1},
        // A move makes a copy in the subtypes of the new parent as a new
        // child does (the environment refuses such moves as a whole).
        {"S1 moved into Interactions", false,
         [&] { below(sync, "S1").implementation()->setParent(im.implementation(), Ardo::noParentRole, true); },
         copyOfS1},
        {"S1 made the one owner of Interactions", false,
         [&] {
             im.implementation()->setChildren(Cormel::InteractionModel::metaChildRole_SynchProxyOwner,
                                              {below(sync, "S1").implementation()}, true);
         },
         copyOfS1},
        // Only a child the copies lack is copied, and checked.
        {"Interactions given its owners back, S5 among them", true,
         [&] {
             const Uml::CompositionChildRole& owners = Cormel::InteractionModel::metaChildRole_SynchProxyOwner;
             Ardo::OwnedRefs held(im.implementation()->getChildren(owners, Uml::Class()));
             im.implementation()->setChildren(owners, held.items(), true);
         },
         "<no exception>"},
        {"C1 moved into ValveActuator", false,
         [&] {
             c1.implementation()->setParent(at("ComponentTypes/ValveActuator").implementation(), Ardo::noParentRole,
                                            true);
         },
         "Role concurrency_dst of EventTypeRef \"E1\"" + inSensor + copyOfC1},
    };
    for (const Case& x : cases) {
        if (qarn && !x.inQarn) continue;
        SCOPED_TRACE(x.what);
        EXPECT_EQ(messageOf(x.call), x.refusal);
        const std::vector<std::string> after = describeModel(root());
        EXPECT_EQ(after, before) << linesMissingFrom(before, after) << linesMissingFrom(after, before);
    }
    expectReadBackAsItIs();
}

// A Concurrency that takes another ConcurrencyTrigger in its archetype
// (mode LINKS) lets go of the one it had; its copy in a subtype, which
// followed it, does the same with the copies. Set to the copy's own
// trigger, the other one in the subtype refuses (it holds one link object).
TEST_P(PlantInEveryBackend, ACopyOfAnEndFollowsItsLinkObjects) {
    ObjectHandle types = at("ComponentTypes");
    ObjectHandle t = make(types, Cormel::ComponentType::metaClass, "T");
    const Triggers made = triggersIn(t);
    ObjectHandle k = made.k, e1 = made.e1, e2 = made.e2;
    // C2 first: the copies are written in the order of their archetypes.
    ObjectHandle c2 = connect(t, Cormel::ConcurrencyTrigger::metaClass, "C2", {{toRef, e2}});
    connect(t, Cormel::ConcurrencyTrigger::metaClass, "C1", {{toRef, e1}, {toConcurrency, k}});
    ObjectHandle d = derive(types, t, true, "D");
    ObjectHandle c1d = below(d, "C1");
    k.setAssociation(toRef, one(c2), Ardo::LINKS);
    const bool qarn = std::string(GetParam().extension) == kQarn.extension;
    for (const ObjectHandle& in : {t, d}) {
        SCOPED_TRACE(nameOf(in));
        EXPECT_EQ(below(in, "K").getAssociation(toRef, Ardo::LINKS), one(below(in, "C2")));
        EXPECT_EQ(below(in, "K").getAssociation(toRef), one(below(in, "E2")));
        // The environment deletes the connection an end lets go of.
        if (!qarn) {
            EXPECT_TRUE(below(in, "C1").getAssociation(toConcurrency, Ardo::TARGETFROMCLASS).empty());
        }
    }
    if (!qarn) {
        // D's copy of C1 follows no more; its copy of K holds C2's copy.
        EXPECT_EQ(messageOf([&] { c1d.setAssociation(toConcurrency, one(below(d, "K")), Ardo::TARGETFROMCLASS); }),
                  "Role eventTypeRef_src of Concurrency \"K\" in Plant/ComponentTypes/D holds at most one peer, and it "
                  "holds one already");
    }
    expectReadBackAsItIs();
}

// Handles kept to FlowController, to objects inside it and to its mode
// Running, after the model lost them: deleted through another handle, or
// replaced as a whole by a network assignment. Every use but the class and
// the unique id is refused before anything changes, the deleted object as the
// receiver and as an argument alike (also where the live object written to
// has a copy that would follow), and the model is saved and read back as it
// is.
TEST_P(PlantInEveryBackend, AHandleToADeletedObjectServesOnlyItsClassAndId) {
    const std::string gone = "The object was deleted or its data network was closed";
    struct Kept {
        ObjectHandle controller, regulate, running, onFlow;
    };
    auto keep = [&] {
        return Kept{at("ComponentTypes/FlowController"), at("ComponentTypes/FlowController/regulate"),
                    at("ComponentTypes/FlowController/Running"), at("ComponentTypes/FlowController/onFlow")};
    };
    const struct Use {
        const char* what;
        std::function<void(const Kept&)> use;
    } uses[] = {
        {"reference target",
         [&](const Kept& k) {
             at("Interactions/Interactions/FlowSensor").setAssociation(Cormel::ComponentShortcut::metaRole_ref,
                                                                      one(k.controller));
         }},
        {"set member",
         [&](const Kept& k) {
             at("ComponentTypes/FlowSensor/Sampling").setAssociation(modeMembers(), one(k.regulate));
         }},
        {"set, from a member",
         [&](const Kept& k) {
             at("ComponentTypes/FlowSensor/sample").setAssociation(Cormel::ModeMembers::metaRole_Mode, one(k.running));
         }},
        {"connection end",
         [&](const Kept& k) {
             at("ComponentTypes/FlowSensor/onTick")
                 .setAssociation(Cormel::SubscribePort::metaRole_Action_dst, one(k.regulate), Ardo::TARGETFROMCLASS);
         }},
        {"link object",
         [&](const Kept& k) {
             at("ComponentTypes/FlowSensor/tick")
                 .setAssociation(Cormel::SubscribePort::metaRole_Action_dst, one(k.onFlow), Ardo::LINKS);
         }},
        {"subtype",
         [&](const Kept& k) { derive(at("ComponentTypes"), k.controller, true, "FlowController2"); }},
        {"instance",
         [&](const Kept& k) { derive(at("ComponentTypes"), k.controller, false, "FlowController3"); }},
        {"new parent",
         [&](const Kept& k) {
             at("ComponentTypes/ValveActuator/move").implementation()->setParent(k.controller.implementation(),
                                                                               Ardo::noParentRole, true);
         }},
        {"in a live parent's child list",
         [&](const Kept& k) {
             at("ComponentTypes/ValveActuator")
                 .implementation()
                 ->setChildren(Cormel::ComponentType::metaChildRole_Action,
                               {at("ComponentTypes/FlowSensor/sample").implementation(), k.regulate.implementation()},
                               true);
         }},
        {"rename", [](const Kept& k) { ObjectHandle(k.regulate).SetStrValue("name", "renamed"); }},
        {"value", [](const Kept& k) { ObjectHandle(k.running).SetBoolValue("InitialMode", false); }},
        {"new child",
         [](const Kept& k) {
             ObjectHandle(k.controller).CreateChildOfClass(Cormel::Action::metaClass, Ardo::null, false);
         }},
        {"attribute",
         [](const Kept& k) {
             std::string name;
             k.regulate.GetStrValue("name", name);
         }},
        {"children", [](const Kept& k) { k.controller.GetAllChildren(); }},
        {"parent", [](const Kept& k) { k.regulate.parent(); }},
        {"peers", [](const Kept& k) { k.running.getAssociation(modeMembers()); }},
        {"set peers", [](const Kept& k) { ObjectHandle(k.running).setAssociation(modeMembers(), {}); }},
        {"ends", [](const Kept& k) {
             k.onFlow.getAssociation(Cormel::SubscribePort::metaRole_Action_dst, Ardo::TARGETFROMCLASS);
         }},
        // Generic queries and values by name that meet no role or attribute
        // of the class ask the backend nothing, and refuse alike.
        {"children of no role",
         [](const Kept& k) {
             Ardo::CompositionFilter filter;
             filter.childRoleName = "NoSuchRole";
             k.controller.GetChildrenByRoleNames(filter, Uml::Class());
         }},
        {"peers of no role", [](const Kept& k) { k.running.FindPeerByRoleName("NoSuchRole"); }},
        {"adjacent over no role",
         [](const Kept& k) {
             static const Uml::Class anyClass;  // the filter keeps a reference
             Ardo::AssociationFilter filter(anyClass);
             filter.ownRoleName = "NoSuchRole";
             k.running.adjacentObjects(Cormel::Action::metaClass, filter);
         }},
        {"link objects over no role",
         [](const Kept& k) {
             Ardo::AssociationFilter filter(Cormel::SubscribeAction::metaClass);
             filter.ownRoleName = "NoSuchRole";
             k.regulate.associationClassObjects(ObjectHandle(), filter);
         }},
        {"peer of link objects",
         [&](const Kept& k) {
             static const Uml::Class anyClass;  // the filter keeps a reference
             at("ComponentTypes/FlowSensor/sample").associationClassObjects(k.regulate, Ardo::AssociationFilter(anyClass));
         }},
        {"end of no role", [](const Kept& k) { k.onFlow.associationClassEndByRole("NoSuchRole"); }},
        {"ends of a plain object", [](const Kept& k) { k.regulate.associationClassEnds(); }},
        {"no such attribute",
         [](const Kept& k) {
             int64_t value = 0;
             k.controller.GetIntValue("NoSuchAttribute", value);
         }},
        {"a value of another type", [](const Kept& k) { ObjectHandle(k.controller).SetRealValue("GroupID", 1.5); }},
        // A mode the role does not take: the peer is refused as gone first.
        {"peers over a role with an association class",
         [&](const Kept& k) {
             at("ComponentTypes/FlowSensor/tick")
                 .setAssociation(Cormel::SubscribePort::metaRole_Action_dst,
                                 {at("ComponentTypes/FlowSensor/sample"), k.regulate});
         }},
        {"link objects over a plain role",
         [&](const Kept& k) {
             at("ComponentTypes/FlowSensor/Sampling").setAssociation(modeMembers(), one(k.regulate), Ardo::LINKS);
         }},
        {"archetype", [](const Kept& k) { k.controller.archetype(); }},
        {"derived objects", [](const Kept& k) { k.controller.derived(); }},
        {"is a subtype", [](const Kept& k) { k.controller.isSubtype(); }},
        {"moved back",
         [&](const Kept& k) {
             k.regulate.implementation()->setParent(at("ComponentTypes/ValveActuator").implementation(),
                                                    Ardo::noParentRole, true);
         }},
        {"deleted again", [](const Kept& k) { k.controller.implementation()->detach(); }},
        {"copied",
         [&](const Kept& k) {
             Ardo::AssociationMap copies;
             Ardo::copyObjectHierarchy(k.controller.implementation(),
                                       at("ComponentTypes/ValveActuator").implementation(),
                                       model_->backendNetwork(), copies);
         }},
        {"copied onto",
         [&](const Kept& k) {
             Ardo::AssociationMap copies;
             Ardo::copyObjectHierarchy(at("ComponentTypes/ValveActuator").implementation(),
                                       k.controller.implementation(), model_->backendNetwork(), copies);
         }},
        {"linked by a copy",
         [&](const Kept& k) {
             Ardo::AssociationMap copies;
             Ardo::copyLinks(at("ComponentTypes/FlowSensor").implementation(), k.controller.implementation(), copies,
                             true, true);
         }},
    };
    const struct Deletion {
        const char* what;
        std::function<void()> remove;
    } deletions[] = {
        {"deleted through another handle", [&] { at("ComponentTypes/FlowController").eraseObject(); }},
        {"replaced by an assignment",
         [&] {
             Ardo::DispatchingDataNetwork in(Cormel::diagram);
             in.OpenExisting(dir.file("source.qarn"), "", Ardo::CHANGES_LOST_DEFAULT);
             *model_ = in;
             in.CloseNoUpdate();
         }},
    };
    for (const Deletion& deletion : deletions) {
        SCOPED_TRACE(deletion.what);
        if (&deletion != deletions) load(readFile(PLANT_PROJECT));
        const Kept kept = keep();
        const uint32_t id = kept.controller.uniqueId();
        deletion.remove();
        // The live objects the uses write to have a copy that follows them.
        make(at("ComponentTypes/FlowSensor"), Cormel::Mode::metaClass, "Sampling");
        derive(at("ComponentTypes"), at("ComponentTypes/FlowSensor"), true, "FastSensor");
        const std::vector<std::string> before = describeModel(root());
        for (const Use& use : uses) {
            SCOPED_TRACE(use.what);
            EXPECT_EQ(messageOf([&] { use.use(kept); }), gone);
            EXPECT_EQ(kept.controller.type(), Cormel::ComponentType::metaClass);
            EXPECT_EQ(kept.controller.uniqueId(), id);
            const std::vector<std::string> after = describeModel(root());
            ASSERT_EQ(after, before) << linesMissingFrom(before, after) << "--\n" << linesMissingFrom(after, before);
        }
        expectReadBackAsItIs();
        // Kept past the close of the network they came from, they are still
        // refused (a ".qarn" project's with the message of a closed one).
        const std::vector<std::string> reopened = describeModel(root());
        for (const Use& use : uses) {
            SCOPED_TRACE(std::string(use.what) + ", reopened");
            EXPECT_NE(messageOf([&] { use.use(kept); }), "<no exception>");
            EXPECT_EQ(kept.controller.uniqueId(), id);
        }
        EXPECT_EQ(describeModel(root()), reopened);
    }
}

// A set of an archetype given both a reference and that reference's copy in
// an instance: the instance's set, which followed the archetype's, leads to
// the copy once. The environment refuses a member that does not lie beside
// its set, and stays as it was.
TEST_P(PlantInEveryBackend, ASetGivenAReferenceAndItsCopyInAnInstanceLinksTheCopyOnce) {
    ObjectHandle fault = at("Configurations/Plant/LossOfControlUnit");
    ObjectHandle d4 = derive(at("Configurations/Plant"), fault, false, "d4");
    const std::vector<std::string> before = describeModel(root());
    const std::set<ObjectHandle> members{below(fault, "controller2"), below(d4, "controller2")};
    const std::string refusal = messageOf(
        [&] { below(fault, "Enabled").setAssociation(Cormel::EnableComponents::metaRole_members, members); });
    if (inTheEnvironment()) {
        EXPECT_NE(refusal.find("is not beside EnableComponents 'Enabled'"), std::string::npos) << refusal;
        const std::vector<std::string> after = describeModel(root());
        EXPECT_EQ(after, before) << linesMissingFrom(before, after);
        return;
    }
    EXPECT_EQ(refusal, "<no exception>");
    EXPECT_EQ(below(fault, "Enabled").getAssociation(Cormel::EnableComponents::metaRole_members), members);
    EXPECT_EQ(below(d4, "Enabled").getAssociation(Cormel::EnableComponents::metaRole_members),
              one(below(d4, "controller2")));
    EXPECT_EQ(below(d4, "controller2").getAssociation(Cormel::BackupComponentRef::metaRole_EnableComponents),
              (std::set<ObjectHandle>{below(fault, "Enabled"), below(d4, "Enabled")}));
    // The instance's set still holds the archetype's, mapped, and follows.
    below(fault, "Enabled").setAssociation(Cormel::EnableComponents::metaRole_members, {});
    EXPECT_TRUE(below(d4, "Enabled").getAssociation(Cormel::EnableComponents::metaRole_members).empty());
    expectReadBackAsItIs();
}

// Copied onto a derived object, a source leaves out of it the links it
// lacks, those the derived object took from its archetype: a set's members,
// and the end a connection beside it has at it, which the environment
// cannot take away.
TEST_P(PlantInEveryBackend, ACopyOntoADerivedObjectLeavesOutTheLinksItsSourceLacks) {
    ObjectHandle controller = at("ComponentTypes/FlowController");
    make(controller, Cormel::Mode::metaClass, "M").setAssociation(modeMembers(), one(below(controller, "regulate")));
    ObjectHandle blank = make(controller, Cormel::Mode::metaClass, "blank");
    ObjectHandle d = derive(at("ComponentTypes"), controller, true, "d");
    ObjectHandle m = below(d, "M");
    Ardo::AssociationMap copies;
    Ardo::copyObjectHierarchy(blank.implementation(), m.implementation(), model_->backendNetwork(), copies);
    EXPECT_TRUE(m.getAssociation(modeMembers()).empty());

    ObjectHandle running = below(d, "Running");
    ObjectHandle transition = *d.GetChildrenOfKind(Cormel::TransConnSrc::metaClass).begin();
    Ardo::AssociationMap moreCopies;
    if (!copiedUnlessTheEnvironmentRefuses(
            blank, running, moreCopies,
            "ArdoCopy: TransConnSrc \"\" in Plant/ComponentTypes/d cannot be copied: it has no link over role src, "
            "which its copy takes from its archetype and the destination cannot leave out"))
        return;
    EXPECT_TRUE(running.getAssociation(modeMembers()).empty());
    EXPECT_TRUE(transition.getAssociation(Cormel::TransConnSrc::metaEnd_src, Ardo::TARGETFROMCLASS).empty());
    expectReadBackAsItIs();
}

// A copy's values are its source's in every backend: a derived copy that the
// copier makes keeps following its archetype where its source does, and
// keeps as its own what its source holds as its own, also a value equal to
// the archetype's (by the copier, and by a network assignment into each
// backend); a derived destination takes the source's values for those it
// held as its own.
TEST_P(PlantInEveryBackend, ACopyTakesItsSourcesValuesAndFollowsWhereItsSourceDoes) {
    ObjectHandle types = at("ComponentTypes");
    ObjectHandle fast = derive(types, at("ComponentTypes/FlowSensor"), true, "FastSensor");
    below(fast, "sample").SetStrValue("WCET", "0.1");
    ObjectHandle slow = derive(types, at("ComponentTypes/FlowSensor"), false, "SlowSensor");
    below(slow, "sample").SetStrValue("WCET", "0.2");  // as FlowSensor's sample
    below(slow, "tick").SetStrValue("name", "tick");   // as FlowSensor's tick
    auto portsOf = [](const ObjectHandle& type) {
        std::set<std::string> names;
        for (const ObjectHandle& port : type.GetChildrenOfKind(Cormel::SubscribePort::metaClass))
            names.insert(nameOf(port));
        return names;
    };
    auto wcetOf = [](const ObjectHandle& action) {
        std::string wcet;
        action.GetStrValue("WCET", wcet);
        return wcet;
    };
    ObjectHandle copied = make(root(), Cormel::ComponentTypes::metaClass, "Copied");
    Ardo::AssociationMap copies;
    Ardo::copyObjectHierarchy(types.implementation(), copied.implementation(), model_->backendNetwork(), copies);
    copied.SetStrValue("name", "Copied");  // the copy took its source's
    below(copied, "FlowSensor/flowOut").SetStrValue("name", "out");
    below(copied, "FlowSensor/sample").SetStrValue("WCET", "0.3");
    below(copied, "FlowSensor/tick").SetStrValue("name", "tock");
    EXPECT_EQ(nameOf(*below(copied, "FastSensor").GetChildrenOfKind(Cormel::PublishPort::metaClass).begin()), "out");
    EXPECT_EQ(wcetOf(below(copied, "FastSensor/sample")), "0.1");
    EXPECT_EQ(wcetOf(below(copied, "SlowSensor/sample")), "0.2");
    EXPECT_EQ(portsOf(below(copied, "FastSensor")), std::set<std::string>{"tock"});
    EXPECT_EQ(portsOf(below(copied, "SlowSensor")), std::set<std::string>{"tick"});
    copied.implementation()->detach();
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(std::string("assigned into ") + backend.name);
        Ardo::DispatchingDataNetwork out(Cormel::diagram);
        out.CreateNew(dir.file(std::string("assigned") + backend.extension), backend.metaLocator,
                      Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
        out = *model_;
        ObjectHandle outTypes = *out.GetRootObject().GetChildrenOfKind(Cormel::ComponentTypes::metaClass).begin();
        below(outTypes, "FlowSensor/sample").SetStrValue("WCET", "0.3");
        below(outTypes, "FlowSensor/tick").SetStrValue("name", "tock");
        EXPECT_EQ(wcetOf(below(outTypes, "SlowSensor/sample")), "0.2");
        EXPECT_EQ(wcetOf(below(outTypes, "FastSensor/sample")), "0.1");
        EXPECT_EQ(portsOf(below(outTypes, "SlowSensor")), std::set<std::string>{"tick"});
        out.CloseNoUpdate();
    }

    Ardo::AssociationMap more;
    Ardo::copyObjectHierarchy(at("ComponentTypes/FlowController").implementation(), fast.implementation(),
                              model_->backendNetwork(), more);
    EXPECT_EQ(nameOf(fast), "FlowController");
    expectReadBackAsItIs();
}

// A derived connection whose end its source moved to another object of the
// copied hierarchy: the copy's end moves there too. It is not taken away
// first, which the environment can not do.
TEST_P(PlantInEveryBackend, ACopyMovesTheEndOfADerivedConnectionThatItsSourceMoved) {
    ObjectHandle controller = at("ComponentTypes/FlowController");
    make(controller, Cormel::SubscribePort::metaClass, "p2");
    ObjectHandle interactions = at("Interactions/Interactions");
    ObjectHandle d = derive(interactions, controller, true, "d");
    below(d, "onFlow").setAssociation(Cormel::SubscribeAction::metaEnd_SubscribePort_src, one(below(d, "p2")),
                                      Ardo::TARGETFROMCLASS);
    ObjectHandle copy = make(at("Interactions"), Cormel::InteractionModel::metaClass, "Copy");
    Ardo::AssociationMap copies;
    EXPECT_EQ(copyWithinTheModel(interactions, copy, copies), "<no exception>");
    ObjectHandle copied = copies.at(d);
    EXPECT_EQ(below(copied, "onFlow").getAssociation(Cormel::SubscribeAction::metaEnd_SubscribePort_src,
                                                     Ardo::TARGETFROMCLASS),
              one(below(copied, "p2")));
    expectReadBackAsItIs();
}

// A copy writes the links of the objects it copies, and changes no other
// reference: one outside the copied hierarchy that leads into the source
// keeps its target, also where it is the archetype of a reference the copy
// takes; and so does one that leads into the destination, to an inherited
// object there whose source no reference leads to (the destination leaves
// out the links its source lacks, but for those).
TEST_P(PlantInEveryBackend, ACopyLeavesTheReferencesItDoesNotCopyAsTheyAre) {
    ObjectHandle plant = at("Configurations/Plant");
    ObjectHandle source = derive(at("Configurations"), plant, true, "Source");
    ObjectHandle destination = derive(at("Configurations"), plant, true, "Destination");
    ObjectHandle outside = below(plant, "ControlUnit/controlProcess/slowRef");
    ObjectHandle slow = below(source, "ControlUnit/slow");
    outside.setAssociation(Cormel::ThreadRef::metaRole_ref, one(slow));
    ObjectHandle failed = below(plant, "LossOfControlUnit/ControlUnit");
    ObjectHandle unit = below(destination, "FieldUnit");
    failed.setAssociation(Cormel::FailedProcessor::metaRole_ref, one(unit));
    ASSERT_TRUE(below(source, "FieldUnit").getAssociation(Cormel::Processor::metaRole_FailedProcessor_ref).empty());
    Ardo::AssociationMap copies;
    EXPECT_EQ(copyWithinTheModel(source, destination, copies), "<no exception>");
    const Uml::AssociationRole ref = Cormel::ThreadRef::metaRole_ref;
    EXPECT_EQ(outside.getAssociation(ref), one(slow));
    EXPECT_EQ(below(source, "ControlUnit/controlProcess/slowRef").getAssociation(ref), one(slow));
    EXPECT_EQ(below(destination, "ControlUnit/controlProcess/slowRef").getAssociation(ref),
              one(below(destination, "ControlUnit/slow")));
    for (const ObjectHandle& in : {plant, source, destination}) {
        SCOPED_TRACE(nameOf(in));
        const std::set<ObjectHandle> target =
            below(in, "LossOfControlUnit/ControlUnit").getAssociation(Cormel::FailedProcessor::metaRole_ref);
        EXPECT_EQ(paths(target), pathOf(unit));
    }
    expectReadBackAsItIs();
}

// ... nor any connection: one outside the copied hierarchy keeps its end in
// the source, also where it is the archetype of a connection the copy
// takes. The environment holds no end outside its connection's model.
TEST_P(PlantInEveryBackend, ACopyLeavesTheConnectionsItDoesNotCopyAsTheyAre) {
    ObjectHandle fieldProcess = at("Configurations/Plant/FieldUnit/fieldProcess");
    ObjectHandle portmap = *fieldProcess.GetChildrenOfKind(Cormel::Portmap::metaClass).begin();
    ObjectHandle controlUnit = at("Configurations/Plant/ControlUnit");
    ObjectHandle end = below(controlUnit, "controlProcess/controlBusRef");
    const Uml::AssociationRole role = Cormel::Portmap::metaEnd_CommPortRef_dst;
    const std::string refusal = messageOf([&] { portmap.setAssociation(role, one(end), Ardo::TARGETFROMCLASS); });
    if (inTheEnvironment()) {
        EXPECT_NE(refusal, "<no exception>");
        return;
    }
    ASSERT_EQ(refusal, "<no exception>");
    ObjectHandle d = derive(controlUnit, fieldProcess, true, "d");
    ObjectHandle derivedPortmap = *d.GetChildrenOfKind(Cormel::Portmap::metaClass).begin();
    const std::set<ObjectHandle> derivedEnd = derivedPortmap.getAssociation(role, Ardo::TARGETFROMCLASS);
    ObjectHandle copy = make(at("Configurations/Plant"), Cormel::Processor::metaClass, "Copy");
    Ardo::AssociationMap copies;
    EXPECT_EQ(copyWithinTheModel(controlUnit, copy, copies), "<no exception>");
    EXPECT_EQ(portmap.getAssociation(role, Ardo::TARGETFROMCLASS), one(end));
    EXPECT_EQ(derivedPortmap.getAssociation(role, Ardo::TARGETFROMCLASS), derivedEnd);
    expectReadBackAsItIs();
}

// A subtype whose two connections swapped their ends at event type
// references, which hold one trigger each, copied with the model that holds
// it: each copy takes its source's end, whichever end's list is written
// first. The environment can not take an end away, which the swap needs.
TEST_P(PlantInEveryBackend, ACopyOfASubtypeWhoseConnectionsSwappedTheirEnds) {
    if (inTheEnvironment()) return;
    ObjectHandle sensor = at("ComponentTypes/FlowSensor");
    const Triggers made = triggersIn(sensor);
    connect(sensor, Cormel::ConcurrencyTrigger::metaClass, "T1", {{toRef, made.e1}, {toConcurrency, made.k}});
    connect(sensor, Cormel::ConcurrencyTrigger::metaClass, "T2", {{toRef, made.e2}});
    ObjectHandle s = derive(at("Interactions/Interactions"), sensor, true, "S");
    below(s, "T2").setAssociation(toRef, {}, Ardo::TARGETFROMCLASS);
    below(s, "T1").setAssociation(toRef, one(below(s, "E2")), Ardo::TARGETFROMCLASS);
    below(s, "T2").setAssociation(toRef, one(below(s, "E1")), Ardo::TARGETFROMCLASS);
    ObjectHandle copy = make(at("Interactions"), Cormel::InteractionModel::metaClass, "Copy");
    Ardo::AssociationMap copies;
    ASSERT_EQ(copyWithinTheModel(at("Interactions/Interactions"), copy, copies), "<no exception>");
    ObjectHandle copied = below(copy, "S");
    EXPECT_EQ(below(copied, "T1").getAssociation(toRef, Ardo::TARGETFROMCLASS), one(below(copied, "E2")));
    EXPECT_EQ(below(copied, "T2").getAssociation(toRef, Ardo::TARGETFROMCLASS), one(below(copied, "E1")));
    expectReadBackAsItIs();
}

// A copy that a backend refuses leaves the model as it was in that backend,
// also where the copy had made objects and written values before it met what
// it cannot do: an end the environment cannot take away from a subtype's
// connection, and an inherited child that the destination does not derive
// (met after the subtype's own children).
TEST_P(PlantInEveryBackend, ARefusedCopyLeavesTheModelAsItWas) {
    const std::string env = kQarn.extension, mem = kMem.extension, xml = kXml.extension;
    const struct Case {
        const char* name;
        // Makes what the copy needs; the source and the destination.
        std::function<std::pair<ObjectHandle, ObjectHandle>()> prepare;
        std::set<std::string> refusedBy;  // backends, by extension
        const char* refusal;               // the beginning of the message
        // The in-memory store writes no model in which a derived object
        // lacks an inherited child.
        bool memWrites = true;
    } cases[] = {
        {"a process without the subtype's connection onto the subtype's process",
         [&] {
             ObjectHandle d = derive(at("Configurations/Plant"), at("Configurations/Plant/FieldUnit"), true, "d");
             return std::make_pair(at("Configurations/Plant/ControlUnit/controlProcess"), below(d, "fieldProcess"));
         },
         {env},
         "ArdoCopy: SameProcess \"\" in Plant/Configurations/Plant/d cannot be copied: it has no link over role "},
        {"a subtype onto a type that derives none of its inherited children",
         [&] {
             ObjectHandle fast = derive(at("ComponentTypes"), at("ComponentTypes/FlowSensor"), true, "FastSensor");
             for (const Uml::Class& cls : {Cormel::Mode::metaClass, Cormel::ModeTransition::metaClass,
                                           Cormel::Receptacle::metaClass, Cormel::Facet::metaClass,
                                           Cormel::Concurrency::metaClass, Cormel::EventTypeRef::metaClass})
                 make(fast, cls, "own");
             return std::make_pair(fast, at("ComponentTypes/ValveActuator"));
         },
         {env, mem, xml},
         "ArdoCopy: "},
        {"a subtype with a child of its own onto its archetype",
         [&] {
             ObjectHandle fast = derive(at("ComponentTypes"), at("ComponentTypes/FlowSensor"), true, "FastSensor");
             make(fast, Cormel::Mode::metaClass, "own");
             return std::make_pair(fast, at("ComponentTypes/FlowSensor"));
         },
         {env, mem, xml},
         "ArdoCopy: cannot copy an object onto an archetype it is derived from"},
        {"a processor whose subtype lacks an inherited connection",
         [&] {
             ObjectHandle unit = at("Configurations/Plant/FieldUnit");
             ObjectHandle sub = derive(unit, below(unit, "fieldProcess"), true, "sub");
             // The environment takes the connection away with a reference
             // of its chain; the others as it follows.
             below(sub, "sensor1").setAssociation(Cormel::NormalComponent::metaRole_ref, {}, Ardo::PEERS);
             for (const ObjectHandle& map : sub.GetChildrenOfKind(Cormel::Portmap::metaClass))
                 map.implementation()->setParent(nullptr, Ardo::noParentRole, false);
             return std::make_pair(unit, make(at("Configurations/Plant"), Cormel::Processor::metaClass, "Copy"));
         },
         {env, mem},
         "ArdoCopy: Process \"sub\" in Plant/Configurations/Plant/FieldUnit cannot be copied: it holds no "
         "inherited copy of Portmap ",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) load(readFile(PLANT_PROJECT));
        const auto [source, destination] = c.prepare();
        const std::vector<std::string> before = describeModel(root());
        Ardo::AssociationMap copies;
        const std::string message = copyWithinTheModel(source, destination, copies);
        if (!c.refusedBy.count(GetParam().extension)) {
            EXPECT_EQ(message, "<no exception>");
            continue;
        }
        EXPECT_EQ(message.rfind(c.refusal, 0), 0u) << message;
        const std::vector<std::string> after = describeModel(root());
        EXPECT_TRUE(after == before) << "lines only before:\n"
                                     << linesMissingFrom(before, after) << "lines only after:\n"
                                     << linesMissingFrom(after, before);
        if (c.memWrites || GetParam().extension != mem) expectReadBackAsItIs();
    }
}

// A component type Sensor with two connections, "half" without a source, and
// a subtype of it, Fast, whose elements come after the attributes given.
std::string sensorAndFast(const std::string& fastAttributes, const std::string& fastConnections,
                          const std::string& more = "") {
    return R"(<qarn paradigm="Cormel" version="1.00">
  <folder kind="RootFolder" name="Seeds">
    <folder kind="ComponentTypes" name="Types">
      <model kind="ComponentType" key="s" name="Sensor">
        <atom kind="SubscribePort" key="s.tick" name="tick"/>
        <atom kind="Action" key="s.sample" name="sample"/>
        <connection kind="SubscribeAction" key="s.on" name="onTick" src="s.tick" dst="s.sample"/>
        <connection kind="SubscribeAction" key="s.half" name="half" src="s.tick"/>
      </model>
      <model kind="ComponentType" name="Fast" archetype="s")" +
           fastAttributes + R"(>
        <atom kind="SubscribePort" archetype="s.tick" inherited="true"/>
        <atom kind="Action" archetype="s.sample" inherited="true"/>
)" + fastConnections +
           R"(      </model>
    </folder>
)" + more + R"(  </folder>
</qarn>
)";
}

class CopiesInto : public InEveryBackend {};

// Copied into any backend, a derived object leaves out what its source
// leaves out: a subtype's connection copies without their source end, a
// reference copy that refers to nothing and a set copy without members.
TEST_P(CopiesInto, ACopyLeavesOutTheLinksItsSourceLeavesOut) {
    expectCopiedAsItIs(sensorAndFast("", R"(        <connection kind="SubscribeAction" archetype="s.on" inherited="true" unset="src"/>
        <connection kind="SubscribeAction" archetype="s.half" inherited="true" unset="src"/>
)",
                                     R"(    <folder kind="Interactions" name="I">
      <model kind="InteractionModel" key="im" name="IM">
        <reference kind="ComponentShortcut" key="sc" name="sc" referred="s"/>
        <set kind="SynchProxyGroup" key="g" name="g" members="sc"/>
      </model>
      <model kind="InteractionModel" name="IM2" archetype="im">
        <reference kind="ComponentShortcut" archetype="sc" inherited="true" referred=""/>
        <set kind="SynchProxyGroup" archetype="g" inherited="true" members=""/>
      </model>
    </folder>
)"),
                       GetParam());
}

// A processor derived from one of another configuration, whose copy of a
// port map lacks the end that leads out of the processor. Its configuration
// copied within the model makes the copy's copy from the archetype outside
// the copied hierarchy, with the archetype's end, which must go; the
// environment can not take an end away, and refuses the copy.
class InOneModel : public InEveryBackend {};

TEST_P(InOneModel, ACopyLeavesOutAnEndItsSourceLeavesOut) {
    load(R"(<qarn paradigm="Cormel" version="1.00">
  <folder kind="RootFolder" name="Seeds">
    <folder kind="ComponentTypes" name="Types">
      <model kind="ComponentType" key="sensor" name="Sensor">
        <atom kind="PublishPort" key="out" name="out"/>
      </model>
    </folder>
    <folder kind="Configurations" name="Configurations">
      <model kind="Configuration" name="A">
        <model kind="Processor" key="p" name="P">
          <atom kind="CommPort" key="bus" name="bus"/>
          <model kind="Process" key="proc" name="proc">
            <reference kind="NormalComponent" key="s1" name="s1" referred="sensor"/>
            <reference kind="CommPortRef" key="busRef" name="busRef" referred="bus"/>
            <connection kind="Portmap" key="map" name="map" src="out" src-chain="s1" dst="busRef"/>
          </model>
        </model>
      </model>
      <model kind="Configuration" name="B">
        <model kind="Processor" name="P2" archetype="p">
          <atom kind="CommPort" archetype="bus" inherited="true"/>
          <model kind="Process" archetype="proc" inherited="true">
            <reference kind="NormalComponent" archetype="s1" inherited="true"/>
            <reference kind="CommPortRef" archetype="busRef" inherited="true"/>
            <connection kind="Portmap" archetype="map" inherited="true" unset="src"/>
          </model>
        </model>
      </model>
    </folder>
  </folder>
</qarn>
)");
    ObjectHandle b = at("Configurations/B");
    ObjectHandle b2 = make(at("Configurations"), Cormel::Configuration::metaClass, "B2");
    Ardo::AssociationMap copies;
    if (!copiedUnlessTheEnvironmentRefuses(
            b, b2, copies,
            "ArdoCopy: Portmap \"map\" in Seeds/Configurations/B/P2/proc cannot be copied: it has no link over role "
            "src, which its copy takes from its archetype and the destination cannot leave out (Connection must have "
            "exactly one src/dst)"))
        return;
    ObjectHandle map = below(b2, "P2/proc/map");
    EXPECT_TRUE(map.getAssociation(Cormel::CommPortRef::metaRole_src, Ardo::TARGETFROMCLASS).empty()) << GetParam().name;
}

// A subtype whose end holds a connection of its own beside the copy of its
// archetype's that lacks the end, copied within its model: the copy's
// derived connection, which its archetype gives the end, leaves it out.
// The environment, which cannot take the end away, refuses the copy naming
// the connection and the role.
TEST_P(InOneModel, ACopyLeavesOutAnEndItsSourceLeavesOutBesideAConnectionOfItsOwn) {
    load(R"(<qarn paradigm="Cormel" version="1.00">
  <folder kind="RootFolder" name="Seeds">
    <folder kind="ComponentTypes" name="Types">
      <model kind="ComponentType" key="s" name="Sensor">
        <atom kind="SubscribePort" key="s.tick" name="tick"/>
        <atom kind="Action" key="s.sample" name="sample"/>
        <connection kind="SubscribeAction" key="s.on" name="onTick" src="s.tick" dst="s.sample"/>
      </model>
    </folder>
    <folder kind="ComponentTypes" name="Other">
      <model kind="ComponentType" name="Fast" archetype="s">
        <atom kind="SubscribePort" key="f.tick" archetype="s.tick" inherited="true"/>
        <atom kind="Action" key="f.sample" archetype="s.sample" inherited="true"/>
        <connection kind="SubscribeAction" archetype="s.on" inherited="true" unset="src"/>
        <connection kind="SubscribeAction" name="own" src="f.tick" dst="f.sample"/>
      </model>
    </folder>
  </folder>
</qarn>
)");
    ObjectHandle other = at("Other");
    ObjectHandle other2 = make(root(), Cormel::ComponentTypes::metaClass, "Other2");
    Ardo::AssociationMap copies;
    if (!copiedUnlessTheEnvironmentRefuses(
            other, other2, copies,
            "ArdoCopy: SubscribeAction \"onTick\" in Seeds/Other/Fast cannot be copied: it has no link over role "
            "SubscribePort_src, which its copy takes from its archetype and the destination cannot leave out"))
        return;
    ObjectHandle fast = copies.at(below(other, "Fast"));
    EXPECT_EQ(paths(below(fast, "tick").getAssociation(Cormel::SubscribePort::metaRole_Action_dst, Ardo::LINKS)),
              pathOf(below(fast, "own")));
    EXPECT_TRUE(below(fast, "onTick")
                    .getAssociation(Cormel::Action::metaRole_SubscribePort_src, Ardo::TARGETFROMCLASS)
                    .empty());
}

// A subtype the environment left without a copy of a connection, beside a
// copy without its source end: an XML document holds both as they are.
TEST_F(InEveryBackend, ADocumentCopyOfASubtypeLackingACopyLeavesOutWhatItLeavesOut) {
    expectCopiedAsItIs(
        sensorAndFast(R"( lacks="s.on")",
                      R"(        <connection kind="SubscribeAction" archetype="s.half" inherited="true" unset="src"/>
)"),
        kXml);
}

INSTANTIATE_TEST_SUITE_P(Backends, InOneModel, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Backends, CopiesInto, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Backends, PlantInEveryBackend, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
