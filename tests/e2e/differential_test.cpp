// The differential check (differential.h): sequences of generic calls chosen
// by a table of seeds, and short sequences written out, that the example
// project held in the three backends must take alike.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "ardo/schema_generators.h"
#include "cormel.h"
#include "differential.h"
#include "e2e_support.h"

namespace e2e {
namespace {

using differential::Call;
using differential::Op;

class Differential : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        // The schema the XML documents name, in the current folder where the
        // backend finds it: the text ArdoSchema writes.
        static const std::string schema = [] {
            Cormel::diagram.initialiser();
            std::ostringstream text;
            Ardo::generateXsd(*Cormel::diagram.umldiagram, text, false);
            return Ardo::schemaFileText(text.str());
        }();
        translator_test::writeFile("Cormel.xsd", schema);
    }
};

class DifferentialSeeds : public Differential, public ::testing::WithParamInterface<uint32_t> {};

// With ARDO_DIFFERENTIAL_SHORTEN set, the calls a failure of the calls made
// needs; "" otherwise.
std::string shortened(const std::string& folder, const std::vector<Call>& made) {
    const char* shorten = std::getenv("ARDO_DIFFERENTIAL_SHORTEN");
    if (!shorten || !*shorten) return "";
    std::string shortest = "the calls the failure needs:\n";
    for (const Call& c : differential::shorten(folder, made)) shortest += "    " + differential::printCall(c) + ",\n";
    return shortest;
}

// 30 calls, every model saved and opened again after the 15th and the last. With
// ARDO_DIFFERENTIAL_SHORTEN set, a failure also shows the calls it needs.
TEST_P(DifferentialSeeds, KeepTheBackendsAlike) {
    std::vector<Call> made;
    const std::string failure = differential::runSeed(dir.work(), GetParam(), 30, 15, &made);
    EXPECT_TRUE(failure.empty()) << failure << (failure.empty() ? "" : shortened(dir.work(), made));
}

INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialSeeds, ::testing::Range(1u, 41u));

// Many seeds, run by hand (--gtest_also_run_disabled_tests): the seeds
// ARDO_DIFFERENTIAL_SEEDS names ("first-last"), each with
// ARDO_DIFFERENTIAL_CALLS calls (30 by default) and a save and reopen after
// every 15th. Prints each failure (shortened with ARDO_DIFFERENTIAL_SHORTEN)
// and how many calls were made (saves and reopens apart).
// With ARDO_DIFFERENTIAL_REPLAY naming a file instead, replays the calls
// its lines print (as a failure prints them; lines without one are passed
// over), and prints the failure.
TEST_F(Differential, DISABLED_SeedsNamedByTheEnvironment) {
    const char* range = std::getenv("ARDO_DIFFERENTIAL_SEEDS");
    const char* calls = std::getenv("ARDO_DIFFERENTIAL_CALLS");
    if (const char* file = std::getenv("ARDO_DIFFERENTIAL_REPLAY")) {
        std::istringstream lines(translator_test::readFile(file));
        std::vector<Call> given;
        for (std::string line; std::getline(lines, line);) {
            const size_t begin = line.find("{Op::"), end = line.find_last_of('}');
            if (begin != std::string::npos)
                given.push_back(differential::parseCall(line.substr(begin, end + 1 - begin)));
        }
        const std::string failure = differential::replay(dir.work(), given);
        if (!failure.empty()) ADD_FAILURE() << failure << shortened(dir.work(), given);
        return;
    }
    ASSERT_TRUE(range) << "ARDO_DIFFERENTIAL_SEEDS=first-last, or ARDO_DIFFERENTIAL_REPLAY=file";
    char* dash = nullptr;
    const unsigned long first = std::strtoul(range, &dash, 10);
    const unsigned long last = *dash == '-' ? std::strtoul(dash + 1, nullptr, 10) : first;
    const int count = calls ? std::atoi(calls) : 30;
    size_t made = 0, failed = 0;
    for (unsigned long seed = first; seed <= last; ++seed) {
        std::vector<Call> done;
        const std::string failure = differential::runSeed(dir.work(), static_cast<uint32_t>(seed), count, 15, &done);
        for (const Call& c : done) made += c.op == Op::Reopen ? 0 : 1;
        if (failure.empty()) continue;
        ++failed;
        ADD_FAILURE() << failure << shortened(dir.work(), done);
    }
    std::cout << "seeds " << first << "-" << last << ": " << made << " calls, " << failed << " failed\n";
}

// A call read back from its printed form is the call: a run with its calls
// inside, texts with quotes and backslashes.
TEST(DifferentialCalls, PrintedAndReadBack) {
    const Call run{Op::AllOrNothing, "", "fails", "", {}, {
        {Op::SetAttribute, "RootFolder[a \"b\"]", "name", "c\\d", {}},
        {Op::SetChildren, "RootFolder[x]", "", "", {"RootFolder[x]/A[1]", "RootFolder[x]/A[2]"}}}};
    for (const Call& call : {run, run.inner[0], run.inner[1], Call{Op::AllOrNothing, "", "succeeds", "", {}}}) {
        const std::string printed = differential::printCall(call);
        EXPECT_EQ(differential::printCall(differential::parseCall(printed)), printed);
    }
    EXPECT_EQ(differential::parseCall(differential::printCall(run)).inner.size(), 2u);
    EXPECT_THROW(differential::parseCall("{Op::Move, \"a\"}"), std::runtime_error);
}

// Paths of the example's objects.
const std::string plant = "RootFolder[Plant]";
const std::string types = plant + "/ComponentTypes[ComponentTypes]";
const std::string flowSensor = types + "/ComponentType[FlowSensor]";
const std::string flowController = types + "/ComponentType[FlowController]";
const std::string valveActuator = types + "/ComponentType[ValveActuator]";
const std::string interfaces = plant + "/Interfaces[Interfaces]";
const std::string interactionsFolder = plant + "/Interactions[Interactions]";
const std::string interactions = interactionsFolder + "/InteractionModel[Interactions]";
const std::string configurations = plant + "/Configurations[Configurations]";
const std::string configuration = configurations + "/Configuration[Plant]";
const std::string fieldUnit = configuration + "/Processor[FieldUnit]";
const std::string controlUnit = configuration + "/Processor[ControlUnit]";
const std::string lossOfControlUnit = configuration + "/FaultMgmt[LossOfControlUnit]";
// Tasks the sequences make, "A/B" for TaskInstance A's TaskInstance B; a
// segment with a class of its own ("Join[j]") is kept as it is.
const std::string tna = plant + "/TNA[tna]";
const std::string tasks = tna + "/TaskNetworks[tasks]";
// The calls after those that make tna, tasks, A, A/B and A/B/C.
std::vector<Call> tasksThen(std::vector<Call> calls) {
    std::vector<Call> all{{Op::CreateChild, plant, "TNA", "tna", {}},
                          {Op::CreateChild, tna, "TaskNetworks", "tasks", {}},
                          {Op::CreateChild, tasks, "TaskInstance", "A", {}},
                          {Op::CreateChild, tasks + "/TaskInstance[A]", "TaskInstance", "B", {}},
                          {Op::CreateChild, tasks + "/TaskInstance[A]/TaskInstance[B]", "TaskInstance", "C", {}}};
    all.insert(all.end(), calls.begin(), calls.end());
    return all;
}
std::string task(const std::string& path) {
    std::string full = tasks;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        std::string segment = path.substr(at, end - at);
        if (segment.find('[') == std::string::npos) {
            const size_t mark = segment.find('#');
            segment = "TaskInstance[" + segment.substr(0, mark) + "]" +
                      (mark == std::string::npos ? "" : segment.substr(mark));
        }
        full += "/" + segment;
        at = end + 1;
    }
    return full;
}

// FlowController's connection to its interface's method leads out of the
// component type; deleted first where a row derives the type for another end.
const Call deleteCommand{Op::Delete, flowController + "/Action2ReceptacleMethod[command]", "", "", {}};

struct Sequence {
    const char* name;
    std::vector<Call> calls;
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

class DifferentialSequences : public Differential, public ::testing::WithParamInterface<Sequence> {};

TEST_P(DifferentialSequences, KeepTheBackendsAlike) {
    const std::string failure = differential::replay(dir.work(), GetParam().calls);
    EXPECT_TRUE(failure.empty()) << failure;
}

// Calls where the backends differ by design, each told apart from a fault.
const Sequence byDesign[] = {
    // The environment deletes the connections that end in the type and
    // those whose ends it reaches through the references to the type.
    {"DeletingAComponentType", {{Op::Delete, flowSensor, "", "", {}}}},
    // ... and those it reaches through a reference given another target.
    {"ReferenceGivenAnotherTarget",
     {{Op::SetLinks, interactions + "/ComponentShortcut[FlowSensor]", "ref", "", {flowController}}}},
    // An XML subtype may delete an inherited child; the others refuse.
    {"DeletingAnInheritedChild",
     {{Op::Derive, types, "subtype", "d1", {flowSensor}},
      {Op::Delete, types + "/ComponentType[d1]/Action[sample]", "", "", {}}}},
    // Inside an instance, the in-memory store and XML refuse to change links
    // between the instance's own objects; XML refuses any link change there.
    {"MembersSetInsideAnInstance",
     {deleteCommand,
      {Op::Derive, types, "instance", "d1", {flowController}},
      {Op::SetLinks, types + "/ComponentType[d1]/Mode[Running]", "members", "",
       {types + "/ComponentType[d1]/SubscribePort[flowIn]"}}}},
    {"ReferenceClearedInsideAnInstance",
     {deleteCommand,
      {Op::Derive, types, "instance", "d1", {flowController}},
      {Op::SetLinks, types + "/ComponentType[d1]/Receptacle[valve]", "ref", "", {}}}},
    {"EndSetInsideAnInstance",
     {deleteCommand,
      {Op::Derive, types, "instance", "d1", {flowController}},
      {Op::SetEnd, types + "/ComponentType[d1]/TransConnSrc[]", "src", "", {types + "/ComponentType[d1]/Mode[Idle]"}}}},
    // The environment refuses what it cannot reach from a connection's model,
    // and set members that do not lie beside their set.
    {"EndOutsideTheConnectionsModel",
     {{Op::SetEnd, flowSensor + "/SubscribeAction[onTick]", "Action_dst", "", {flowController + "/Action[regulate]"}}}},
    // ... also where a copy that follows a set's or a connection's change
    // would get them: an instance of a mode in another component type keeps
    // following its archetype's members, set from either side, and a
    // subtype's copy of a connection whose references lead elsewhere its
    // archetype's end.
    {"MemberOutsideTheModelOfACopyThatFollowsTheSet",
     {{Op::Derive, flowSensor, "instance", "d1", {flowController + "/Mode[Idle]"}},
      {Op::SetLinks, flowController + "/Mode[Idle]", "members", "", {flowController + "/SubscribePort[flowIn]"}}}},
    {"SetsOutsideTheModelOfACopyThatFollowsThem",
     {{Op::Derive, flowSensor, "subtype", "d1", {flowController + "/Mode[Idle]"}},
      {Op::SetLinks, flowController + "/Receptacle[valve]", "Mode", "",
       {flowController + "/Mode[Idle]", flowController + "/Mode[Running]"}}}},
    {"EndOutOfReachOfACopyThatFollowsTheConnection",
     {deleteCommand,
      {Op::CreateChild, interfaces, "Interface", "n1", {}},
      {Op::CreateChild, interfaces + "/Interface[n1]", "Method", "m1", {}},
      {Op::CreateChild, flowController, "Receptacle", "r1", {}},
      {Op::SetLinks, flowController + "/Receptacle[r1]", "ref", "", {interfaces + "/Interface[n1]"}},
      {Op::Connect, flowController, "Action2ReceptacleMethod", "c1",
       {flowController + "/Action[regulate]", interfaces + "/Interface[n1]/Method[m1]"}},
      {Op::Derive, types, "subtype", "d1", {flowController}},
      {Op::SetLinks, types + "/ComponentType[d1]/Receptacle[valve]", "ref", "", {interfaces + "/Interface[n1]"}},
      {Op::SetEnd, flowController + "/Action2ReceptacleMethod[c1]", "ReceptacleMethod_dst", "",
       {interfaces + "/Interface[ValveControl]/Method[setOpening]"}}}},
    // A derived connection keeps the chain of references its archetype's
    // end is reached through, which leads from the archetype's model only.
    {"DerivingAConnectionBetweenAModelAndItsSubtype",
     {{Op::Derive, interactionsFolder, "subtype", "d1", {interactions}},
      {Op::Derive, interactionsFolder + "/InteractionModel[d1]", "instance", "", {interactions + "/Invoke[openValve]"}},
      {Op::Derive, interactions, "instance", "", {interactionsFolder + "/InteractionModel[d1]/Invoke[openValve]"}}}},
    // ... and a new connection copied into a subtype of its model, where the
    // copy of the reference the end is reached through refers elsewhere.
    {"ConnectionWhoseCopyInASubtypeIsOutOfReach",
     {deleteCommand,
      {Op::Derive, types, "subtype", "d1", {flowController}},
      {Op::SetLinks, types + "/ComponentType[d1]/Receptacle[valve]", "ref", "", {}},
      {Op::Connect, flowController, "Action2ReceptacleMethod", "c1",
       {flowController + "/Action[regulate]", interfaces + "/Interface[ValveControl]/Method[setOpening]"}}}},
    // The environment takes away the copies of a subtype's connections
    // through a reference given another target; the in-memory store cannot
    // write a derived object without them.
    {"SubtypesReferenceGivenAnotherTarget",
     {{Op::Derive, controlUnit, "subtype", "d1", {controlUnit + "/Process[controlProcess]"}},
      {Op::SetLinks, controlUnit + "/Process[d1]/NormalComponent[controller1]", "ref", "", {flowSensor}}}},
    // A fault manager without its sets is refused by the schema when read.
    {"FaultManagerWithoutItsSets", {{Op::CreateChild, configuration, "FaultMgmt", "f1", {}}}},
    // Peers written over a role with an association class: MEM and XML
    // refuse, the environment makes and deletes connections.
    {"PeersOverARoleWithAnAssociationClass",
     {{Op::SetLinks, flowController + "/Action[regulate]", "SubscribePort_src", "", {}}}},
    // A copy onto a process of a subtype, whose inherited connection would
    // lose an end: the environment refuses, the others are not asked.
    {"ACopyOntoAnObjectOfADerivedObject",
     {{Op::Derive, configurations, "subtype", "d1", {configuration}},
      {Op::Copy, fieldUnit + "/Process[fieldProcess]", "onto", "",
       {configurations + "/Configuration[d1]/Processor[FieldUnit]/Process[spareProcess]"}}}},
    // A copy of a processor holding a subtype that lacks an inherited
    // connection (the environment deleted it with its reference's target):
    // XML deletes the copy's, MEM and the environment refuse.
    {"ACopyOfASubtypeLackingAnInheritedChild",
     {{Op::Derive, fieldUnit, "subtype", "d1", {fieldUnit + "/Process[fieldProcess]"}},
      {Op::SetLinks, fieldUnit + "/Process[d1]/NormalComponent[sensor1]", "ref", "", {}},
      {Op::Copy, fieldUnit, "new", "", {configuration}}}},
    // A copy of a component type holding a subtype of another type's mode:
    // the environment makes the copy's subtype with the mode's members, out
    // of its reach in the destination, and refuses it before the copier
    // writes the source's own members. MEM and XML take the copy.
    {"ACopyDerivingASetWhoseMembersAreOutOfReach",
     {{Op::Derive, flowSensor, "subtype", "d1", {flowController + "/Mode[Idle]"}},
      {Op::SetLinks, flowSensor + "/Action[sample]", "Mode", "", {flowSensor + "/Mode[d1]"}},
      {Op::SetLinks, flowController + "/Mode[Idle]", "members", "", {flowController + "/Action[regulate]"}},
      {Op::Copy, flowSensor, "onto", "", {valveActuator}}}},
    // Moves and child lists. MEM and the environment refuse to move an
    // inherited child, which XML takes (as it takes its deletion).
    {"MovingAnInheritedChild",
     {{Op::Derive, types, "subtype", "d1", {flowSensor}},
      {Op::Move, types + "/ComponentType[d1]/Action[sample]", "", "", {flowController}}}},
    // The environment moves objects into models only.
    {"MovingIntoAFolder",
     {{Op::CreateChild, plant, "ComponentTypes", "n1", {}},
      {Op::Move, flowSensor, "", "", {plant + "/ComponentTypes[n1]"}}}},
    {"AChildListOfAFolder", {{Op::SetChildren, types, "ComponentType", "", {flowSensor, flowController, valveActuator}}}},
    // A connection moved where it does not reach its ends.
    {"MovingAConnectionOutOfReachOfItsEnds",
     {{Op::Move, flowController + "/SubscribeAction[onFlow]", "", "", {valveActuator}}}},
    // The environment deletes the connections whose ends it reaches through
    // a reference that moves away, and those whose end moves away; a set
    // lets go of a member that moves out of its model.
    {"MovingAReferenceOfAChain",
     {{Op::Move, controlUnit + "/Process[controlProcess]/NormalComponent[controller1]", "", "",
       {fieldUnit + "/Process[fieldProcess]"}}}},
    {"MovingASetsMemberAndAnEnd", {{Op::Move, flowController + "/Action[regulate]", "", "", {flowSensor}}}},
    // ... and keeps a chain of references to an end that a move brings into
    // reach: the connection goes with the chain's reference.
    {"AnEndMovedIntoReachKeepsItsChain",
     {{Op::Move, flowController, "", "", {interactions}},
      {Op::Delete, interactions + "/ComponentShortcut[FlowController]", "", "", {}}}},
    // ... so that a connection derived from one with such an end is copied
    // into the model's subtype with that chain, whose reference there still
    // refers to the type outside: the environment refuses the copy.
    {"DerivingAConnectionWhoseEndMovedIntoReach",
     {{Op::Derive, interactionsFolder, "subtype", "d1", {interactions}},
      {Op::Move, flowController, "", "", {interactions}},
      {Op::Derive, interactions, "instance", "", {interactions + "/Subscribe[]#2"}}}},
    // A set moved into a model with derived objects: their copies of it are
    // made with its members, out of their reach, before it lets go of them.
    {"MovingASetIntoAModelWithAnInstance",
     {{Op::Derive, interactions, "subtype", "", {valveActuator}},
      {Op::Derive, interactionsFolder, "instance", "d1", {interactions}},
      {Op::SetLinks, flowController + "/SubscribePort[flowIn]", "Mode", "",
       {flowController + "/Mode[Idle]", flowController + "/Mode[Running]"}},
      {Op::Move, flowController + "/Mode[Idle]", "", "", {interactions + "/ComponentType[ValveActuator]"}}}},
    // A child list on a subtype that names an inherited child (MEM refuses),
    // over a role whose class is abstract (the environment refuses), and
    // one that deletes the ends of connections.
    {"AChildListNamingAnInheritedChild",
     {{Op::Derive, types, "subtype", "d1", {flowSensor}},
      {Op::SetChildren, types + "/ComponentType[d1]", "Action", "", {types + "/ComponentType[d1]/Action[sample]"}}}},
    {"AChildListOverAnAbstractRole", {{Op::SetChildren, flowController, "QoS", "", {}}}},
    {"AChildListLeavingOutEnds", {{Op::SetChildren, flowController, "Action", "", {}}}},
    // A child list that takes in a connection out of reach of an end is
    // refused also where it takes in the reference of the chain the
    // connection's archetype reaches its other end through: the archetype
    // goes by design, and the connection named in the list with it.
    {"AChildListTakingInAConnectionOutOfReachAndItsArchetypesChain",
     {{Op::Derive, controlUnit + "/Process[controlProcess]", "subtype", "d1",
       {controlUnit + "/Process[controlProcess]/ThreadConnection[]"}},
      {Op::SetChildren, fieldUnit + "/Process[spareProcess]", "", "",
       {fieldUnit + "/Process[spareProcess]/BackupComponent[controller2]",
        controlUnit + "/Process[controlProcess]/NormalComponent[controller1]",
        controlUnit + "/Process[controlProcess]/ThreadConnection[d1]"}}}},
    // The environment keeps the chains of references a connection reached
    // its ends through, also once the ends came into reach without them: it
    // refuses the move to where the chains do not begin.
    {"AConnectionMovedToWhereItsEndsCameKeepsItsChains",
     {{Op::CreateChild, interactionsFolder, "InteractionModel", "n1", {}},
      {Op::Move, flowController, "", "", {interactionsFolder + "/InteractionModel[n1]"}},
      {Op::Move, valveActuator, "", "", {interactionsFolder + "/InteractionModel[n1]"}},
      {Op::Move, interactions + "/Invoke[openValve]", "", "", {interactionsFolder + "/InteractionModel[n1]"}}}},
    // A derived set moved away from its members lets go of them everywhere;
    // the copy the environment makes of it anew in the subtype keeps them.
    {"ADerivedSetMovedAwayFromItsMembers",
     {{Op::Derive, interactionsFolder, "subtype", "d1", {interactions}},
      {Op::CreateChild, interactionsFolder + "/InteractionModel[d1]", "SynchProxyGroup", "G", {}},
      {Op::SetLinks, interactionsFolder + "/InteractionModel[d1]/SynchProxyGroup[G]", "members", "",
       {interactionsFolder + "/InteractionModel[d1]/ComponentShortcut[FlowController]"}},
      {Op::Derive, interactionsFolder + "/InteractionModel[d1]", "instance", "d2",
       {interactionsFolder + "/InteractionModel[d1]/SynchProxyGroup[G]"}},
      {Op::Move, interactionsFolder + "/InteractionModel[d1]/SynchProxyGroup[d2]", "SynchProxyGroup", "",
       {interactions}}}},
};

INSTANTIATE_TEST_SUITE_P(ByDesign, DifferentialSequences, ::testing::ValuesIn(byDesign),
                         [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

// Short sequences for each way in which the backends were found to part.
const Sequence found[] = {
    // A derived processor whose references lead inside it.
    {"DerivingAProcessorWithReferencesInsideIt", {{Op::Derive, configuration, "subtype", "d1", {fieldUnit}}}},
    // A derived object holds its archetype's own links and those that leave
    // the archetype: a reference's target, a connection's end reached
    // through a reference.
    {"DerivingAReference",
     {{Op::Derive, controlUnit + "/Process[controlProcess]", "subtype", "d1",
       {controlUnit + "/Process[controlProcess]/ThreadRef[slowRef]"}}}},
    {"DerivingATypeWhoseConnectionLeavesIt", {{Op::Derive, types, "subtype", "d1", {valveActuator}}}},
    // A copy of a connection whose end the environment cannot reach where
    // the copy goes is refused by design; it is taken, and the project can
    // no longer be saved.
    {"DerivingAConnectionOutOfReachOfItsEnd",
     {{Op::Derive, fieldUnit + "/Process[spareProcess]", "subtype", "d1",
       {fieldUnit + "/Process[fieldProcess]/Portmap[]"}}}},
    // A folder is refused as an archetype by design; the environment makes a
    // plain folder instead.
    {"DerivingAFolder", {{Op::Derive, plant, "subtype", "d1", {plant + "/Interfaces[Interfaces]"}}}},
    // A derived set holds its archetype's members.
    {"DerivingASet",
     {{Op::Derive, lossOfControlUnit, "instance", "d1", {lossOfControlUnit + "/EnableComponents[Enabled]"}}}},
    // A child derived into an archetype is copied into the archetype's
    // subtype with its links into the archetype mapped there.
    {"DerivingIntoAnArchetypeOfASubtype",
     {{Op::Derive, configuration, "subtype", "d1", {controlUnit}},
      {Op::Derive, controlUnit, "subtype", "d2", {controlUnit + "/Process[controlProcess]"}}}},
    // A new child of an archetype is copied into the derived objects with
    // its references.
    {"DerivingIntoAnArchetypeThatHasASubtype",
     {{Op::Delete, controlUnit + "/Process[controlProcess]", "", "", {}},
      {Op::Derive, configuration, "subtype", "d2", {controlUnit}},
      {Op::Derive, controlUnit, "subtype", "d3", {fieldUnit + "/Process[spareProcess]"}}}},
    // A link list emptied to a blank.
    {"ProcessDerivedDeletedAndDerivedAgain",
     {{Op::Derive, controlUnit, "subtype", "d1", {fieldUnit + "/Process[spareProcess]"}},
      {Op::Delete, controlUnit + "/Process[d1]", "", "", {}},
      {Op::Derive, fieldUnit, "instance", "d3", {fieldUnit + "/Process[spareProcess]"}},
      {Op::Delete, fieldUnit, "", "", {}}}},
    // A member set on a subtype's mode and then on the archetype's.
    {"MembersSetOnASubtypeAndThenOnItsArchetype",
     {deleteCommand,
      {Op::Derive, types, "subtype", "d27", {flowController}},
      {Op::SetLinks, types + "/ComponentType[d27]/Mode[Idle]", "members", "",
       {types + "/ComponentType[d27]/Action[regulate]", types + "/ComponentType[d27]/Receptacle[valve]",
        types + "/ComponentType[d27]/SubscribePort[flowIn]"}},
      {Op::SetLinks, flowController + "/Mode[Idle]", "members", "",
       {flowController + "/Receptacle[valve]", flowController + "/SubscribePort[flowIn]"}}}},
    // A role whose maximum is 1, given two peers, and set from the other side.
    {"ReferenceGivenTwoTargets",
     {{Op::SetLinks, controlUnit + "/Process[controlProcess]/ThreadRef[slowRef]", "ref", "",
       {controlUnit + "/Thread[slow]", fieldUnit + "/Thread[fast]"}}}},
    {"ReferenceTakenFromTheOtherSide",
     {{Op::SetLinks, fieldUnit, "FailedProcessor_ref", "", {lossOfControlUnit + "/FailedProcessor[ControlUnit]"}}}},
    // Link changes on an archetype reach its derived objects.
    {"ReferenceChangedOnAnArchetype",
     {{Op::Derive, configuration, "subtype", "d12", {lossOfControlUnit}},
      {Op::SetLinks, lossOfControlUnit + "/FailedProcessor[ControlUnit]", "ref", "", {fieldUnit}}}},
    {"MembersChangedOnAnArchetype",
     {deleteCommand,
      {Op::Derive, types, "subtype", "d23", {flowController}},
      {Op::Derive, types, "instance", "d27", {types + "/ComponentType[d23]"}},
      {Op::SetLinks, flowController + "/Mode[Running]", "members", "",
       {flowController + "/Action[regulate]", flowController + "/SubscribePort[flowIn]"}}}},
    {"ConnectionMadeInAnArchetype",
     {{Op::Derive, types, "subtype", "d1", {flowSensor}},
      {Op::Connect, flowSensor, "ActionPublish", "c2",
       {flowSensor + "/Action[sample]", flowSensor + "/PublishPort[flowOut]"}}}},
    // A value changed on an archetype stops at a copy that holds its own,
    // and so does not reach the copies of that copy.
    {"ValueChangedOnAnArchetypeOfACopyWithItsOwn",
     {{Op::Derive, types, "subtype", "d1", {flowSensor}},
      {Op::SetAttribute, types + "/ComponentType[d1]/Action[sample]", "WCET", "5", {}},
      {Op::Derive, types, "subtype", "d2", {types + "/ComponentType[d1]"}},
      {Op::SetAttribute, flowSensor + "/Action[sample]", "WCET", "7", {}}}},
    // A link change takes the same course in a model read again.
    {"ReferencesTakenFromTheOtherSideAfterAReopen",
     {{Op::Derive, configurations, "instance", "d4", {configuration}},
      {Op::Derive, configurations, "instance", "", {configurations + "/Configuration[d4]"}},
      {Op::Reopen, "", "", "", {}},
      {Op::SetLinks, fieldUnit + "/CommPort[fieldBus]", "CommPortRef_ref", "",
       {configurations + "/Configuration[d4]#1/Processor[ControlUnit]/Process[controlProcess]/"
                         "CommPortRef[controlBusRef]",
        configurations + "/Configuration[d4]#1/Processor[FieldUnit]/Process[fieldProcess]/CommPortRef[fieldBusRef]"}}}},
    // A connection derived into a model with an instance, after the shortcuts
    // and their copies in the instance were given other targets from the
    // other side: the copy in the instance kept a chain that no longer led to
    // its end, and the project could not be saved.
    {"DerivingAConnectionWhoseChainIsReReferenced",
     {{Op::Derive, interactions, "subtype", "d11", {interactions + "/ComponentShortcut[FlowSensor]"}},
      {Op::SetAttribute, interactions + "/ComponentShortcut[FlowSensor]", "name", "d11", {}},
      {Op::Derive, interactionsFolder, "instance", "d20", {interactions}},
      {Op::SetAttribute, types, "name", "n45", {}},
      {Op::SetLinks, plant + "/ComponentTypes[n45]/ComponentType[FlowSensor]", "ComponentShortcut_ref", "",
       {interactions + "/ComponentShortcut[FlowController]", interactions + "/ComponentShortcut[d11]#1",
        interactionsFolder + "/InteractionModel[d20]/ComponentShortcut[d11]#2"}},
      {Op::Derive, interactions, "instance", "d53", {interactions + "/Subscribe[]"}},
      {Op::Reopen, "", "", "", {}}}},
    // A refused change of a set's members leaves the set as it was.
    {"MembersRefusedHalfWay",
     {{Op::SetLinks, flowController + "/Mode[Running]", "members", "",
       {flowController + "/SubscribePort[flowIn]", flowSensor + "/PublishPort[flowOut]"}}}},
    // A role of one peer over an association class is given a second link
    // object: by an end set to it, by an end's own list, and by a copy of a
    // connection that leads out of its archetype.
    {"AConcurrencyEndingTwoTriggers",
     {{Op::CreateChild, flowSensor, "Concurrency", "K", {}},
      {Op::CreateChild, flowSensor, "EventTypeRef", "E1", {}},
      {Op::CreateChild, flowSensor, "EventTypeRef", "E2", {}},
      {Op::Connect, flowSensor, "ConcurrencyTrigger", "T1", {flowSensor + "/Concurrency[K]", flowSensor + "/EventTypeRef[E1]"}},
      {Op::CreateChild, flowSensor, "ConcurrencyTrigger", "T2", {}},
      {Op::SetEnd, flowSensor + "/ConcurrencyTrigger[T2]", "eventTypeRef_src", "", {flowSensor + "/EventTypeRef[E2]"}},
      {Op::SetEnd, flowSensor + "/ConcurrencyTrigger[T2]", "concurrency_dst", "", {flowSensor + "/Concurrency[K]"}},
      {Op::SetLinkObjects, flowSensor + "/Concurrency[K]", "eventTypeRef_src", "",
       {flowSensor + "/ConcurrencyTrigger[T1]", flowSensor + "/ConcurrencyTrigger[T2]"}},
      {Op::Derive, flowSensor, "subtype", "", {flowSensor + "/ConcurrencyTrigger[T1]"}}}},
    // Twin components, derived at two levels: each copy names its own
    // archetype whatever the order the twins are numbered in.
    {"TwinsDerivedTwice",
     {{Op::Delete, fieldUnit + "/Process[fieldProcess]/CommPortRef[fieldBusRef]", "", "", {}},
      {Op::Reopen, "", "", "", {}},
      {Op::SetAttribute, fieldUnit + "/Process[fieldProcess]/NormalComponent[sensor1]", "name", "valve1", {}},
      {Op::Derive, configuration, "instance", "", {fieldUnit}},
      {Op::SetLinks, configuration + "/Processor[FieldUnit]#1/Process[fieldProcess]/NormalComponent[valve1]#2", "ref",
       "", {flowSensor}},
      {Op::Derive, configuration, "subtype", "", {configuration + "/Processor[FieldUnit]#2"}},
      {Op::Derive, configuration + "/Processor[FieldUnit]#2", "subtype", "d29",
       {configuration + "/Processor[FieldUnit]#2/Process[fieldProcess]"}}}},
    // A subtype copied onto its archetype: what the copy gives the archetype
    // would be passed down to the source while it is read.
    {"ACopyOntoTheArchetypeOfItsSource",
     {{Op::CreateChild, interfaces, "Interface", "n1", {}},
      {Op::Derive, interfaces, "subtype", "d1", {interfaces + "/Interface[n1]"}},
      {Op::Copy, interfaces + "/Interface[ValveControl]", "onto", "", {interfaces + "/Interface[d1]"}},
      {Op::Copy, interfaces + "/Interface[ValveControl]#2", "onto", "", {interfaces + "/Interface[n1]"}}}},
    // A connection derived beside its archetype's copy in a subtype follows
    // that copy's end, which the group holds already.
    {"AnEndPassedDownToACopyOfACopy",
     {{Op::CreateChild, interactions, "SynchProxyGroup", "G2", {}},
      {Op::CreateChild, interactions, "SynchProxyOwner", "S2", {}},
      {Op::Derive, interactionsFolder, "subtype", "d1", {interactions}},
      {Op::Derive, interactionsFolder + "/InteractionModel[d1]", "subtype", "d2",
       {interactionsFolder + "/InteractionModel[d1]/SynchProxyOwner[S2]"}},
      {Op::SetLinkObjects, interactions + "/SynchProxyGroup[G2]", "synchMaster", "",
       {interactions + "/SynchProxyOwner[S2]"}}}},
    // A thread of an instance copied into the model of its archetype: the
    // copy takes its source's values, and its place (which differs by design).
    {"ACopyOfAnObjectOfAnInstance",
     {{Op::Derive, configurations, "instance", "d1", {configuration}},
      {Op::Copy, controlUnit, "onto", "", {fieldUnit}},
      {Op::Copy, configurations + "/Configuration[d1]/Processor[ControlUnit]#2/Thread[slow]", "new", "",
       {configuration + "/Processor[ControlUnit]#2"}}}},
    // An instance whose archetype lies in a fault manager that XML orders
    // after it once read again: the copy is made in any order.
    {"ACopyWhoseArchetypeComesAfterItsInstance",
     {{Op::Copy, lossOfControlUnit, "new", "", {configuration}},
      {Op::Reopen, "", "", "", {}},
      {Op::Derive, lossOfControlUnit + "#1", "instance", "d1", {lossOfControlUnit + "#2/BackupComponentRef[controller2]"}},
      {Op::Copy, configuration, "new", "", {configurations}}}},
    // A copy onto an instance of an archetype that holds a subtype of an
    // object of that very instance: the copy's writes reach its own source,
    // and the references that follow the destination's thread, outside the
    // copy, keep following it, whatever the order the copy writes in.
    {"ACopyOntoAnInstanceWhoseArchetypeDerivesFromIt",
     {{Op::Derive, configurations, "subtype", "", {configuration}},
      {Op::SetLinks, configuration + "#1/Processor[ControlUnit]/Process[controlProcess]/ThreadRef[slowRef]", "ref", "",
       {configuration + "#2/Processor[ControlUnit]/Thread[slow]"}},
      {Op::Derive, configuration + "#2", "instance", "", {configuration + "#1/Processor[ControlUnit]"}},
      {Op::Derive, configuration + "#1/Processor[ControlUnit]", "subtype", "",
       {configuration + "#2/Processor[ControlUnit]#2/Process[controlProcess]"}},
      {Op::Derive, configurations, "subtype", "", {configuration + "#1"}},
      {Op::Copy, configuration + "#3/Processor[ControlUnit]#1", "onto", "",
       {configuration + "#3/Processor[ControlUnit]#2"}}}},
    // A connection derived beside its archetype in a process whose copy in a
    // subtype of the configuration has, elsewhere in that configuration, a
    // subtype of the connection's end of its own: the copy passed down to the
    // subtype's process leads to the end's copy there, not to that subtype.
    {"AConnectionPassedDownBesideASubtypeOfItsEnd",
     {{Op::Derive, configurations, "subtype", "", {configuration}},
      {Op::Copy, configuration + "#1", "onto", "", {configuration + "#2"}},
      {Op::Derive, configuration + "#2/Processor[FieldUnit]#2/Process[fieldProcess]", "subtype", "",
       {configuration + "#1/Processor[ControlUnit]/Process[controlProcess]/CommPortRef[controlBusRef]"}},
      {Op::Reopen, "", "", "", {}},
      {Op::Derive, configuration + "#1/Processor[ControlUnit]/Process[controlProcess]", "instance", "d1",
       {configuration + "#1/Processor[ControlUnit]/Process[controlProcess]/Portmap[]"}}}},
    // A subtype whose inherited connection has its end moved to another
    // action, copied with the model that holds it: the copy's connection
    // moves to its end before the end it leaves writes its list, which would
    // drop it (the environment deletes a connection its end drops).
    {"AConnectionWhoseEndASubtypeMovedCopiedWithIt",
     {{Op::CreateChild, flowSensor, "Action", "a2", {}},
      {Op::Derive, flowSensor, "subtype", "", {flowSensor + "/SubscribeAction[onTick]"}},
      {Op::Derive, interactions, "subtype", "", {flowSensor}},
      {Op::SetEnd, interactions + "/ComponentType[FlowSensor]/SubscribeAction[onTick]#1", "Action_dst", "",
       {interactions + "/ComponentType[FlowSensor]/Action[a2]"}},
      {Op::Copy, interactions, "new", "", {interactionsFolder}}}},
    // A connection made in a process whose copy in a subtype gave its copy of
    // the chain's reference no target, and reaches the end's type through a
    // reference of its own: the connection's copy there, made without ends,
    // follows the ends it is given through that reference.
    {"AConnectionWhoseCopyReachesItsEndThroughAnotherReference",
     {{Op::Derive, configuration, "subtype", "", {controlUnit}},
      {Op::SetLinks, controlUnit + "#2/Process[controlProcess]/NormalComponent[controller1]", "ref", "", {}},
      {Op::CreateChild, controlUnit + "#2/Process[controlProcess]", "NormalComponent", "n1", {}},
      {Op::SetLinks, controlUnit + "#2/Process[controlProcess]/NormalComponent[n1]", "ref", "", {flowController}},
      {Op::Connect, controlUnit + "#1/Process[controlProcess]", "Portmap", "",
       {controlUnit + "#1/Process[controlProcess]/CommPortRef[controlBusRef]", flowController + "/SubscribePort[flowIn]"}}}},
    // A process new in an archetype, copied in its subtype onto a process
    // whose inherited children it lacks: the destination keeps them, as it
    // keeps any child of its own.
    {"ACopyOntoADerivedObjectWhoseInheritedChildrenItsSourceLacks",
     {{Op::Copy, fieldUnit + "/Process[spareProcess]", "onto", "", {controlUnit + "/Process[controlProcess]"}},
      {Op::Derive, configurations, "subtype", "", {configuration}},
      {Op::CreateChild, configuration + "#1/Processor[FieldUnit]", "Process", "n1", {}},
      {Op::Copy, configuration + "#2/Processor[FieldUnit]/Process[n1]", "onto", "",
       {configuration + "#2/Processor[ControlUnit]/Process[spareProcess]"}}}},
    // A run that fails takes back a deletion in memory too.
    {"AFailedRunTakesBackADeletion",
     {{Op::AllOrNothing, "", "fails", "", {}, {{Op::Delete, flowController + "/SubscribeAction[onFlow]", "", "", {}}}}}},
    // A run that fails takes back a move in memory too.
    {"AFailedRunTakesBackAMove",
     tasksThen({{Op::Derive, tasks, "subtype", "D", {task("A")}},
      {Op::Derive, tasks, "subtype", "D2", {task("D")}},
      {Op::Derive, tasks, "subtype", "E", {task("D/B")}},
      {Op::CreateChild, tasks, "TaskInstance", "O", {}},
      {Op::Derive, task("O"), "subtype", "G", {task("D2/B/C")}},
      {Op::AllOrNothing, "", "fails", "", {}, {{Op::Move, task("O/G"), "", "", {task("E")}}}}})},
    // A copy refused inside a run that goes through leaves the model as it was
    // in every backend (a failing run inside another takes back what it did).
    {"ACallRefusedInsideARunTakesBackWhatItChanged",
     tasksThen({{Op::CreateChild, task("A/B/C"), "Join", "j", {}},
      {Op::Connect, task("A/B"), "TaskLink", "l2", {task("A/B/C/Join[j]"), task("A/B/C")}},
      {Op::Derive, tasks, "subtype", "D", {task("A")}},
      {Op::Derive, tasks, "subtype", "E", {task("D/B")}},
      {Op::CreateChild, tasks, "TaskInstance", "O", {}},
      {Op::AllOrNothing, "", "succeeds", "", {}, {{Op::Copy, task("O"), "onto", "", {task("E/C")}}}}})},
    // A move whose copies that find no place hold an instance of what moves:
    // the instance goes with them, and the move goes through in XML too.
    {"AMoveWhoseLostCopiesHoldAnInstanceOfWhatMoves",
     tasksThen({{Op::CreateChild, task("A/B/C"), "Join", "j", {}},
      {Op::Connect, task("A/B"), "TaskLink", "l2", {task("A/B/C/Join[j]"), task("A/B/C")}},
      {Op::Derive, tasks, "subtype", "D", {task("A")}},
      {Op::Derive, tasks, "subtype", "D2", {task("D")}},
      {Op::Derive, tasks, "instance", "I", {task("A")}},
      {Op::Move, task("I"), "", "", {task("D/B/C")}},
      {Op::Move, task("A/B/C"), "", "", {task("D2")}}})},
    // A deletion that takes along an object derived from an archetype the same
    // deletion took before it leaves no archetype id dangling in XML.
    {"ADeletionThroughCopiesOfItsOwnArchetype",
     tasksThen({{Op::Derive, tasks, "subtype", "D", {task("A")}},
      {Op::Derive, tasks, "subtype", "D2", {task("D")}},
      {Op::Derive, task("A"), "subtype", "F", {task("A/B/C")}},
      {Op::Move, task("A/B/C"), "", "", {task("A")}},
      {Op::Move, task("A/C"), "", "", {task("D2/B")}},
      {Op::Move, task("A/B"), "", "", {task("A/F")}},
      {Op::Delete, task("D2"), "TaskInstance", "", {}}})},
    // The same with a move whose copies that go take such objects along.
    {"AMoveWhoseDeletionsReachCopiesOfTheirOwnArchetypes",
     tasksThen({{Op::Derive, tasks, "subtype", "D", {task("A")}},
      {Op::Derive, tasks, "subtype", "D2", {task("D")}},
      {Op::Derive, tasks, "instance", "I", {task("A")}},
      {Op::Derive, tasks, "subtype", "E", {task("D/B")}},
      {Op::Derive, task("A"), "subtype", "F", {task("A/B/C")}},
      {Op::CreateChild, tasks, "TaskInstance", "O", {}},
      {Op::Derive, tasks, "instance", "J", {task("D2")}},
      {Op::Derive, tasks, "subtype", "", {task("I")}},
      {Op::Derive, tasks, "subtype", "d38", {task("O")}},
      {Op::Derive, tasks, "subtype", "d43", {task("A")}},
      {Op::Move, task("E"), "", "", {task("D/F")}},
      {Op::Derive, task("D2/F/E"), "subtype", "d58", {task("d43")}},
      {Op::Move, task("d38"), "", "", {task("D2/F")}},
      {Op::Delete, task("D2/F/E/d58"), "", "", {}},
      {Op::Move, task("D2/F/d38"), "", "", {task("d43/F")}},
      {Op::Move, task("I#2"), "", "", {task("d43/F/d38")}},
      {Op::CreateChild, task("D"), "TaskInstance", "n113", {}},
      {Op::Move, task("J"), "", "", {task("O")}},
      {Op::Move, task("O"), "", "", {task("I")}},
      {Op::Move, task("d43/F/d38/I"), "", "", {task("D/F/E/C")}},
      {Op::Move, task("D/F/E"), "", "", {task("d43/F/d38/J/n113")}},
      {Op::Move, task("D/n113"), "", "", {task("D2/B")}}})},
    // A copy a move makes anew of a derived object inside an archetype leads its
    // links between its own objects, in XML too.
    {"ACopyAMoveMakesAnewMapsItsLinksIntoItself",
     tasksThen({{Op::CreateChild, task("A"), "Split", "s", {}},
      {Op::Connect, task("A"), "TaskLink", "l", {task("A/B"), task("A/Split[s]")}},
      {Op::Derive, tasks, "subtype", "D", {task("A")}},
      {Op::Derive, tasks, "subtype", "D2", {task("D")}},
      {Op::Derive, tasks, "subtype", "E", {task("D/B")}},
      {Op::CreateChild, tasks, "TaskInstance", "O", {}},
      {Op::Derive, task("O"), "subtype", "G", {task("D2/B/C")}},
      {Op::Derive, task("D"), "subtype", "d51", {task("A")}},
      {Op::Move, task("D/d51"), "", "", {task("D/B/C")}}})},
    // A move whose copy made anew would lie below an archetype of an object of
    // its own subtree is refused before anything changes, and the environment
    // returns.
    {"AMoveWhoseNewCopyWouldLieBelowItsOwnArchetype",
     tasksThen({{Op::Derive, tasks, "subtype", "D", {task("A")}},
      {Op::Derive, tasks, "subtype", "D2", {task("D")}},
      {Op::Derive, task("A"), "subtype", "F", {task("A/B/C")}},
      {Op::Derive, tasks, "subtype", "n1080", {task("D2/F")}},
      {Op::Move, task("n1080"), "", "", {task("D/B")}},
      {Op::Move, task("A/B/C"), "", "", {task("D2")}},
      {Op::Move, task("A/B"), "", "", {task("A/F")}}})},
    // A move makes no copy anew in a place that the copies it deletes take
    // along (the instance of O in E goes with D's copy of B).
    {"AMoveMakesNoCopyInAPlaceItsDeletionsTakeAlong",
     tasksThen({{Op::Derive, tasks, "subtype", "D", {task("A")}},
      {Op::Derive, tasks, "subtype", "E", {task("D/B")}},
      {Op::CreateChild, tasks, "TaskInstance", "O", {}},
      {Op::Derive, task("E"), "instance", "", {task("O")}},
      {Op::Move, task("A/B"), "", "", {task("O")}}})},
    // A copy of a derived object made outside a model has no place of its
    // own in a project, nor once it moves into a model.
    {"ACopyMadeOutsideAModelMovedIntoOne",
     tasksThen({{Op::Derive, task("A/B"), "subtype", "d1", {task("A/B/C")}},
      {Op::Copy, task("A/B/d1"), "new", "", {tasks}},
      {Op::Move, task("d1"), "", "", {task("A")}}})},
    // A subtype moved inside its own archetype is refused, also by XML once the
    // subtype lost its inherited child.
    {"ASubtypeMovedInsideItsOwnArchetypeInAFailedRun",
     {{Op::CreateChild, plant, "TNA", "tna", {}},
      {Op::CreateChild, tna, "TaskNetworks", "tasks", {}},
      {Op::CreateChild, tasks, "TaskInstance", "A", {}},
      {Op::CreateChild, task("A"), "TaskInstance", "B", {}},
      {Op::Derive, tasks, "subtype", "D", {task("A")}},
      {Op::AllOrNothing, "", "fails", "", {}, {{Op::Delete, task("D/B"), "", "", {}}, {Op::Move, task("D"), "", "", {task("A/B")}}}}}},
};

INSTANTIATE_TEST_SUITE_P(Found, DifferentialSequences, ::testing::ValuesIn(found),
                         [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
