// Models copied from one backend into another: network assignment between
// any two backends, projects of the modeling environment copied into new
// ones, archetypes in any order, and derived objects that lack an inherited
// child, with the links set on their archetype that pass them by.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "ardo/copier.h"
#include "cormel.h"
#include "e2e_models.h"
#include "e2e_support.h"
#include "message_of.h"

namespace e2e {
namespace {

using translator_test::readFile;
using translator_test::writeFile;


// A project of the modeling environment over its root folder's content.
std::string project(const std::string& content) {
    return "<qarn paradigm=\"Cormel\" version=\"1.00\">\n  <folder kind=\"RootFolder\" name=\"Types\">" + content +
           "  </folder>\n</qarn>\n";
}

// A component type, a subtype of it with a value and objects of its own, and
// an instance: values, links and derived objects that every backend holds
// alike.
std::string typesProject() {
    return project("\n    <folder kind=\"ComponentTypes\" name=\"ComponentTypes\">" + sensorTypes(false) +
                   "\n    </folder>\n");
}

class Copies : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        cormelSchema();  // in reach of the XML documents
    }

    static void create(Ardo::DispatchingDataNetwork& n, const std::string& path, const Backend& backend) {
        n.CreateNew(path, backend.metaLocator, Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    }

    // The model of one file copied by the copier into a new file of the
    // backend, written only when the copy succeeds; the copy's description,
    // taken before it is written.
    static std::vector<std::string> copyModel(const std::string& from, const std::string& to,
                                              const Backend& backend) {
        Ardo::DispatchingDataNetwork source(Cormel::diagram), target(Cormel::diagram);
        source.OpenExisting(from, "", Ardo::CHANGES_LOST_DEFAULT);
        create(target, to, backend);
        Ardo::AssociationMap copies;
        Ardo::copyObjectHierarchy(source.GetRootObject().implementation(), target.GetRootObject().implementation(),
                                  target.backendNetwork(), copies);
        std::vector<std::string> copy = describeModel(target.GetRootObject());
        target.CloseWithUpdate();
        source.CloseNoUpdate();
        return copy;
    }

    // The project text kept in a file of the backend named `stem` and the
    // backend's extension.
    std::string keep(const std::string& projectText, const Backend& backend, const std::string& stem) {
        const std::string written = dir.file(stem + ".qarn");
        writeFile(written, projectText);
        if (&backend == &kQarn) return written;
        const std::string path = dir.file(stem + backend.extension);
        copyModel(written, path, backend);
        return path;
    }

    // An XML document whose derived object lacks an inherited child: copied
    // into another XML document it comes out as it is; the MEM store and the
    // environment, which derive every inherited child, refuse it with a
    // message that starts with `refused`, and no file is written.
    void expectCopiedOnlyIntoXml(const std::string& document, const std::string& refused);
};

// Two models alike, or the lines that tell them apart.
::testing::AssertionResult sameModel(const std::vector<std::string>& copy, const std::vector<std::string>& source) {
    if (copy == source) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "only in the copy:\n"
                                         << linesMissingFrom(copy, source) << "only in the source:\n"
                                         << linesMissingFrom(source, copy);
}

struct BackendPair {
    const Backend* from;
    const Backend* to;
};

void PrintTo(const BackendPair& c, std::ostream* os) { *os << c.from->name << "To" << c.to->name; }

class NetworkAssignment : public Copies, public ::testing::WithParamInterface<BackendPair> {};

// Assigning one network to another copies the content into the assigned
// network's own backend: the output holds the copy once closed, and the
// input, opened with its changes lost, is neither written nor touched.
TEST_P(NetworkAssignment, CopiesIntoItsOwnBackendAndLeavesTheInputAlone) {
    const std::string input = keep(typesProject(), *GetParam().from, "in");
    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, input.c_str(), longAgo, 0), 0);
    const std::string bytes = readFile(input);
    const std::vector<std::string> source = describeFile(input);
    const std::string output = dir.file(std::string("out") + GetParam().to->extension);
    {
        Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
        in.OpenExisting(input, "", Ardo::CHANGES_LOST_DEFAULT);
        create(out, output, *GetParam().to);
        out = in;
        out.CloseWithUpdate();
        in.CloseNoUpdate();
    }
    EXPECT_EQ(readFile(input), bytes);
    struct stat st;
    ASSERT_EQ(stat(input.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, longAgo[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_TRUE(sameModel(describeFile(output), source));
}

const BackendPair kPairs[] = {{&kMem, &kMem}, {&kMem, &kXml},  {&kMem, &kQarn},  {&kXml, &kMem}, {&kXml, &kXml},
                              {&kXml, &kQarn}, {&kQarn, &kMem}, {&kQarn, &kXml}, {&kQarn, &kQarn}};

INSTANTIATE_TEST_SUITE_P(Backends, NetworkAssignment, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<BackendPair>& info) {
                             return std::string(info.param.from->name) + "To" + info.param.to->name;
                         });

// A source each target backend refuses, and the text the refusal starts with.
struct RefusedAssignment {
    const char* name;
    const Backend* source;
    const Backend* target;
    // Makes the source refused (the source file is of `source`'s backend).
    void (*spoil)(Cormel::ComponentTypes types);
    const char* refusal;
};

Cormel::ComponentType typeNamed(const Cormel::ComponentTypes& types, const char* name) {
    return translator_test::child<Cormel::ComponentType>(types, name);
}

const RefusedAssignment kRefusedAssignments[] = {
    // An XML subtype that deleted an inherited child.
    {"LackingChildToMem", &kXml, &kMem,
     [](Cormel::ComponentTypes types) {
         translator_test::child<Cormel::Mode>(typeNamed(types, "FastSensor"), "run").implementation()->detach();
     },
     "ArdoCopy: ComponentType \"FastSensor\""},
    {"LackingChildToQarn", &kXml, &kQarn,
     [](Cormel::ComponentTypes types) {
         translator_test::child<Cormel::Mode>(typeNamed(types, "FastSensor"), "run").implementation()->detach();
     },
     "ArdoCopy: ComponentType \"FastSensor\""},
    // Values the in-memory store holds and the other two cannot.
    {"NotUtf8ToXml", &kMem, &kXml,
     [](Cormel::ComponentTypes types) { typeNamed(types, "SensorUnit").name() = "Unit\xff"; }, "Cannot store"},
    {"WideIntegerToQarn", &kMem, &kQarn,
     [](Cormel::ComponentTypes types) { typeNamed(types, "SensorUnit").GroupID() = int64_t(1) << 40; },
     "Cannot store the value 1099511627776 of attribute GroupID"},
};

enum class Close { NoUpdate, WithUpdate, Destroyed };

struct RefusedAssignmentCase {
    RefusedAssignment refused;
    int semantics;
    Close close;
};

void PrintTo(const RefusedAssignmentCase& c, std::ostream* os) { *os << c.refused.name; }

std::vector<RefusedAssignmentCase> refusedAssignmentCases() {
    std::vector<RefusedAssignmentCase> cases;
    for (const RefusedAssignment& r : kRefusedAssignments)
        for (int semantics : {Ardo::CHANGES_PERSIST_ALWAYS, Ardo::CHANGES_PERSIST_DEFAULT})
            for (Close close : {Close::NoUpdate, Close::WithUpdate, Close::Destroyed})
                cases.push_back({r, semantics, close});
    return cases;
}

class RefusedAssignments : public Copies, public ::testing::WithParamInterface<RefusedAssignmentCase> {};

// A refused assignment leaves its target as it was: its content at once, and
// its file however the network is then closed.
TEST_P(RefusedAssignments, LeaveTheTargetAsItWas) {
    const RefusedAssignment& r = GetParam().refused;
    const std::string input = keep(typesProject(), *r.source, "in");
    {
        Ardo::DispatchingDataNetwork n(Cormel::diagram);
        n.OpenExisting(input, "", Ardo::CHANGES_LOST_DEFAULT);
        r.spoil(translator_test::child<Cormel::ComponentTypes>(Cormel::RootFolder::Cast(n.GetRootObject()),
                                                               "ComponentTypes"));
        n.CloseWithUpdate();
    }
    const std::string target = keep(typesProject(), *r.target, "target");
    const std::string bytes = readFile(target);
    const std::vector<std::string> before = describeFile(target);
    {
        Ardo::DispatchingDataNetwork in(Cormel::diagram);
        in.OpenExisting(input, "", Ardo::CHANGES_LOST_DEFAULT);
        auto out = std::make_unique<Ardo::DispatchingDataNetwork>(Cormel::diagram);
        out->OpenExisting(target, "", GetParam().semantics);
        const std::string message = ArdoTest::messageOf([&] { *out = in; });
        EXPECT_EQ(message.substr(0, std::strlen(r.refusal)), r.refusal) << message;
        EXPECT_TRUE(sameModel(describeModel(out->GetRootObject()), before));
        switch (GetParam().close) {
        case Close::NoUpdate:
            out->CloseNoUpdate();
            break;
        case Close::WithUpdate:
            out->CloseWithUpdate();
            break;
        case Close::Destroyed:
            break;
        }
        out.reset();
        in.CloseNoUpdate();
    }
    EXPECT_TRUE(sameModel(describeFile(target), before));
    // A MEM file is written again with the ids its objects have in this
    // process, whatever happened to them.
    if (r.target != &kMem) {
        EXPECT_TRUE(readFile(target) == bytes) << "the target's file was written";
    }
}

std::string refusedAssignmentName(const ::testing::TestParamInfo<RefusedAssignmentCase>& info) {
    const RefusedAssignmentCase& c = info.param;
    const char* closes[] = {"CloseNoUpdate", "CloseWithUpdate", "Destroyed"};
    return std::string(c.refused.name) + (c.semantics == Ardo::CHANGES_PERSIST_ALWAYS ? "Always" : "Default") +
           closes[static_cast<int>(c.close)];
}

INSTANTIATE_TEST_SUITE_P(Backends, RefusedAssignments, ::testing::ValuesIn(refusedAssignmentCases()),
                         refusedAssignmentName);

// The roots of two projects have the same unique id (the environment numbers
// objects per file): the copy is told apart from an assignment of a network
// to itself all the same.
TEST_F(Copies, AProjectCopiedIntoANewProject) {
    writeFile(dir.file("plant.qarn"), readFile(PLANT_PROJECT));
    const std::vector<std::string> source = describeFile(dir.file("plant.qarn"));
    ASSERT_EQ(source.size(), 69u);
    {
        Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
        in.OpenExisting(dir.file("plant.qarn"), "", Ardo::CHANGES_LOST_DEFAULT);
        create(out, dir.file("copy.qarn"), kQarn);
        // The roots share an id, yet are two objects.
        ASSERT_EQ(out.GetRootObject().uniqueId(), in.GetRootObject().uniqueId());
        EXPECT_NE(out.GetRootObject(), in.GetRootObject());
        *out.backendNetwork() = *in.backendNetwork();
        out.CloseWithUpdate();
        in.CloseNoUpdate();
    }
    EXPECT_TRUE(sameModel(describeFile(dir.file("copy.qarn")), source));
}

// Archetypes in orders that no single walk down the model meets first: each
// model is copied into every backend and must come out the same.
struct ArchetypeOrder {
    const char* name;
    const char* configurations;  // the Configurations folder's content
};

void PrintTo(const ArchetypeOrder& c, std::ostream* os) { *os << c.name; }

class ArchetypeOrders : public Copies, public ::testing::WithParamInterface<ArchetypeOrder> {};

TEST_P(ArchetypeOrders, CopyIntoEveryBackend) {
    const std::string model = dir.file("model.qarn");
    writeFile(model, project(std::string("\n    <folder kind=\"Configurations\" name=\"Configurations\">") +
                             GetParam().configurations + "    </folder>\n"));
    const std::vector<std::string> source = describeFile(model);
    for (const Backend* backend : {&kMem, &kXml, &kQarn}) {
        SCOPED_TRACE(backend->name);
        EXPECT_TRUE(sameModel(copyModel(model, dir.file(std::string("copy") + backend->extension), *backend), source));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, ArchetypeOrders,
    ::testing::Values(
        // A processor whose archetype lies in a subtype of its own
        // configuration: the subtype needs the processor copied first, and
        // the processor the subtype's own processor.
        ArchetypeOrder{"InsideASubtypeOfItsOwnParent", R"(
      <model kind="Configuration" key="C1" name="C1">
        <model kind="Processor" key="P" name="P" archetype="X"/>
      </model>
      <model kind="Configuration" name="C2" archetype="C1">
        <model kind="Processor" archetype="P" inherited="true"/>
        <model kind="Processor" key="X" name="X"/>
      </model>
)"},
        // The same knot through a subtype of a subtype.
        ArchetypeOrder{"InsideASubtypeOfASubtypeOfItsOwnParent", R"(
      <model kind="Configuration" key="C1" name="C1">
        <model kind="Processor" key="P" name="P" archetype="X"/>
      </model>
      <model kind="Configuration" key="C2" name="C2" archetype="C1">
        <model kind="Processor" key="C2.P" archetype="P" inherited="true"/>
      </model>
      <model kind="Configuration" name="C3" archetype="C2">
        <model kind="Processor" archetype="C2.P" inherited="true"/>
        <model kind="Processor" key="X" name="X"/>
      </model>
)"},
        ArchetypeOrder{"LaterInDocumentOrder", R"(
      <model kind="Configuration" name="C1">
        <model kind="Processor" name="P" archetype="X">
          <atom kind="Thread" archetype="X.t" inherited="true"/>
        </model>
        <model kind="Processor" key="X" name="X"><atom kind="Thread" key="X.t" name="t"/></model>
      </model>
)"},
        // Each derived from the next.
        ArchetypeOrder{"AChainBackwards", R"(
      <model kind="Configuration" name="C1">
        <model kind="Processor" name="P" archetype="Q">
          <atom kind="Thread" archetype="Q.t" inherited="true"/>
        </model>
        <model kind="Processor" key="Q" name="Q" archetype="X">
          <atom kind="Thread" key="Q.t" archetype="X.t" inherited="true"/>
        </model>
        <model kind="Processor" key="X" name="X"><atom kind="Thread" key="X.t" name="t"/></model>
      </model>
)"},
        // An instance of the inherited copy inside a subtype, met before
        // the subtype and its archetype.
        ArchetypeOrder{"AnInstanceOfASubtypesChild", R"(
      <model kind="Configuration" name="C0">
        <model kind="Processor" name="I" archetype="C2.X" instance="true">
          <atom kind="Thread" archetype="C2.X.t" inherited="true"/>
        </model>
      </model>
      <model kind="Configuration" key="C1" name="C1">
        <model kind="Processor" key="X" name="X"><atom kind="Thread" key="X.t" name="t"/></model>
      </model>
      <model kind="Configuration" name="C2" archetype="C1">
        <model kind="Processor" key="C2.X" archetype="X" inherited="true">
          <atom kind="Thread" key="C2.X.t" archetype="X.t" inherited="true"/>
        </model>
      </model>
)"}),
    [](const ::testing::TestParamInfo<ArchetypeOrder>& info) { return std::string(info.param.name); });

void Copies::expectCopiedOnlyIntoXml(const std::string& document, const std::string& refused) {
    const std::vector<std::string> source = describeFile(document);
    EXPECT_TRUE(sameModel(copyModel(document, dir.file("copy.qarn.xml"), kXml), source));
    EXPECT_TRUE(sameModel(describeFile(dir.file("copy.qarn.xml")), source));

    EXPECT_EQ(ArdoTest::messageOf([&] { copyModel(document, dir.file("copy.qarn.mem"), kMem); }),
              refused + "Inherited objects can not be modified!)");
    const std::string toProject = ArdoTest::messageOf([&] { copyModel(document, dir.file("copy.qarn"), kQarn); });
    EXPECT_EQ(toProject.substr(0, refused.size()), refused);
    EXPECT_FALSE(translator_test::exists(dir.file("copy.qarn.mem")));
    EXPECT_FALSE(translator_test::exists(dir.file("copy.qarn")));
}

// An XML document's subtype may delete an inherited child; the MEM store and
// the environment derive every one. A copy there is refused, naming the
// subtype and the child; another XML document holds it as it is.
TEST_F(Copies, ASubtypeLackingAnInheritedChild) {
    const std::string document = keep(typesProject(), kXml, "types");
    {
        Ardo::DispatchingDataNetwork n(Cormel::diagram);
        n.OpenExisting(document, "", Ardo::CHANGES_LOST_DEFAULT);
        Cormel::ComponentTypes types = translator_test::child<Cormel::ComponentTypes>(
            Cormel::RootFolder::Cast(n.GetRootObject()), "ComponentTypes");
        Cormel::ComponentType fast = translator_test::child<Cormel::ComponentType>(types, "FastSensor");
        translator_test::child<Cormel::Mode>(fast, "run").implementation()->detach();
        n.CloseWithUpdate();
    }
    expectCopiedOnlyIntoXml(
        document,
        "ArdoCopy: ComponentType \"FastSensor\" in Types/ComponentTypes cannot be copied: it holds no inherited copy "
        "of Mode \"run\" in Types/ComponentTypes/Sensor, which the destination cannot leave out (");
}

// What stands beside the subtype D that deleted the end of an inherited link.
enum class BesideD { nothing, aSubtype, anInstance };

void PrintTo(BesideD c, std::ostream* os) {
    *os << (c == BesideD::nothing ? "DAlone" : c == BesideD::aSubtype ? "ASubtypeOfD" : "AnInstanceOfD");
}

// A component type FlowController whose link onFlow runs from its port
// flowIn to its action regulate; its subtype D, which deleted its inherited
// copy of regulate (D's onFlow keeps its other end); and, as the case asks, a
// subtype E or an instance I of D, which lack regulate with D. An XML
// document, built through the API.
class LinkEndDeletedInASubtype : public Copies, public ::testing::WithParamInterface<BesideD> {
protected:
    std::string writeFlowTypes() {
        const std::string path = dir.file("flow.qarn.xml");
        Ardo::DispatchingDataNetwork n(Cormel::diagram);
        create(n, path, kXml);
        {
            Cormel::RootFolder root = Cormel::RootFolder::Cast(n.GetRootObject());
            root.name() = "Types";
            Cormel::ComponentTypes types = Cormel::ComponentTypes::Create(root);
            types.name() = "ComponentTypes";
            Cormel::ComponentType flow = Cormel::ComponentType::Create(types);
            flow.name() = "FlowController";
            Cormel::SubscribePort flowIn = Cormel::SubscribePort::Create(flow);
            flowIn.name() = "flowIn";
            Cormel::Action regulate = Cormel::Action::Create(flow);
            regulate.name() = "regulate";
            Cormel::SubscribeAction onFlow = Cormel::SubscribeAction::Create(flow);
            onFlow.name() = "onFlow";
            onFlow.SubscribePort_src() = flowIn;
            onFlow.Action_dst() = regulate;

            Cormel::ComponentType d = derive(types, flow, true, "D");
            translator_test::child<Cormel::Action>(d, "regulate").eraseObject();
            if (GetParam() != BesideD::nothing) {
                const bool subtype = GetParam() == BesideD::aSubtype;
                derive(types, d, subtype, subtype ? "E" : "I");
            }
        }
        n.CloseWithUpdate();
        return path;
    }

    static Cormel::ComponentType derive(const Cormel::ComponentTypes& types, const Cormel::ComponentType& archetype,
                                        bool subtype, const std::string& name) {
        Cormel::ComponentType made(Ardo::createWithArchetype(Cormel::ComponentType::metaClass, types,
                                                             Ardo::noChildRole, archetype.implementation(), subtype));
        made.name() = name;
        return made;
    }
};

TEST_P(LinkEndDeletedInASubtype, IsCopiedOnlyIntoXml) {
    expectCopiedOnlyIntoXml(
        writeFlowTypes(),
        "ArdoCopy: ComponentType \"D\" in Types/ComponentTypes cannot be copied: it holds no inherited copy of "
        "Action \"regulate\" in Types/ComponentTypes/FlowController, which the destination cannot leave out (");
}

// Links set on FlowController, from the end D deleted and from a link object
// D deleted, pass D (and E or I with it) by: it keeps what it has.
TEST_P(LinkEndDeletedInASubtype, LinksSetOnTheArchetypePassItBy) {
    const std::string path = writeFlowTypes();
    Ardo::DispatchingDataNetwork n(Cormel::diagram);
    n.OpenExisting(path, "", Ardo::CHANGES_LOST_DEFAULT);
    const Ardo::ObjectHandle root = n.GetRootObject();
    {
        using translator_test::child;
        Cormel::ComponentTypes types = child<Cormel::ComponentTypes>(Cormel::RootFolder::Cast(root), "ComponentTypes");
        Cormel::ComponentType flow = child<Cormel::ComponentType>(types, "FlowController");
        Cormel::Action regulate = child<Cormel::Action>(flow, "regulate");
        Cormel::SubscribeAction onFlow = child<Cormel::SubscribeAction>(flow, "onFlow");
        auto linkRegulate = [&](std::vector<Ardo::ObjectImplementation*> links) {
            regulate.implementation()->setAssociation(Cormel::Action::metaRole_SubscribePort_src, links, Ardo::LINKS,
                                                      true);
        };
        const std::vector<std::string> before = describeModel(root);
        linkRegulate({});
        EXPECT_FALSE(Cormel::Action(onFlow.Action_dst()));
        linkRegulate({onFlow.implementation()});
        EXPECT_TRUE(sameModel(describeModel(root), before));

        child<Cormel::SubscribeAction>(child<Cormel::ComponentType>(types, "D"), "onFlow").eraseObject();
        const std::vector<std::string> withoutOnFlow = describeModel(root);
        onFlow.Action_dst() = Cormel::Action();
        EXPECT_TRUE(std::set<Cormel::SubscribeAction>(regulate.SubscribePort_src()).empty());
        onFlow.Action_dst() = regulate;
        EXPECT_TRUE(sameModel(describeModel(root), withoutOnFlow));
    }
    n.CloseNoUpdate();
}

INSTANTIATE_TEST_SUITE_P(Copies, LinkEndDeletedInASubtype,
                         ::testing::Values(BesideD::nothing, BesideD::aSubtype, BesideD::anInstance),
                         [](const ::testing::TestParamInfo<BesideD>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

}  // namespace
}  // namespace e2e
