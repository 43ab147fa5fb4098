// Data networks: the base's defaults and checks, process-wide ids, the
// backend registry and the dispatching network's life cycle.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ardo/data_network.h"
#include "ardo/project.h"
#include "message_of.h"
#include "text_object.h"

using Ardo::DataNetwork;
using Ardo::DispatchingDataNetwork;
using Ardo::ObjectHandle;
using ArdoTest::messageOf;
using ArdoTest::TextNetwork;
using ArdoTest::TextObject;

namespace {

// Which fake backend made the last network, and that network's id.
std::string lastBackend;
// Id of the network that a fake backend made most recently, so that tests can check whether it is
// still registered.
uint32_t lastBackendId = 0;

// Name must be an object with static storage, hence the constexpr arrays below. Each instantiation
// is a separate factory that records which backend made the network.
template <const char* Name>
DataNetwork* makeText(const Ardo::DiagramDescriptor& diagram, Ardo::ArdoProject* project) {
    auto* n = new TextNetwork(diagram, project);
    lastBackend = Name;
    lastBackendId = n->uniqueId();
    return n;
}

// Sets its root, then fails: a half-opened model whose destructor would
// object to the root it still holds.
class HalfOpenNetwork : public TextNetwork {
public:
    using TextNetwork::TextNetwork;
    // The root is set and kept before the throw, so destroying this network would raise "Dirty
    // abort!".
    void OpenExisting(const std::string& name, const std::string&, int) override {
        keepRootOnDestroy = true;
        setRoot(TextObject::make(nullptr, this));
        throw Ardo::ardo_exception("broken file " + name);
    }
};
// Unlike makeText, this factory leaves lastBackend unchanged.
DataNetwork* makeHalfOpen(const Ardo::DiagramDescriptor& diagram, Ardo::ArdoProject* project) {
    auto* n = new HalfOpenNetwork(diagram, project);
    lastBackendId = n->uniqueId();
    return n;
}

constexpr char MEM[] = "MEM";
constexpr char DRAVO[] = "DRAVO";
constexpr char DOM[] = "DOM";
constexpr char SECOND[] = "SECOND";

class Backends : public ::testing::Test {
protected:
    // The registry is cleared first, so every test starts with exactly these three backends, in
    // this order.
    void SetUp() override {
        Ardo::clearBackends();
        Ardo::addBackend("MEM", "mem", makeText<MEM>);
        Ardo::addBackend("DRAVO", "qarn", makeText<DRAVO>);
        Ardo::addBackend("DOM", "xml", makeText<DOM>);
    }
    // Clearing again keeps registrations from one test out of later tests.
    void TearDown() override { Ardo::clearBackends(); }

    std::string chosen(const std::string& systemName) {
        lastBackend = "<none>";
        std::unique_ptr<DataNetwork> n(Ardo::createBackendNetwork(systemName, ArdoTest::textDescriptor, nullptr));
        return n ? lastBackend : "<none>";
    }
};

// A project with inert members, so that networks can be attached to one.
class FakeProject : public Ardo::ArdoProject {
public:
    bool HasCrossMeta() const override { return false; }
    const Ardo::DiagramDescriptor& GetCrossMeta() const override { return ArdoTest::textDescriptor; }
    ObjectHandle GetPlaceHolder(const ObjectHandle&, bool) override { return Ardo::null; }
    ObjectHandle ResolvePlaceHolder(const ObjectHandle&) override { return Ardo::null; }
    void ValidateIDs(const std::string&, const std::map<uint32_t, uint32_t>&) override {}
};

}  // namespace

// Only the text after the last dot counts, compared without case. A name with no dot is matched
// whole, so "mem" picks MEM. "dir.v1/model" fails because its text after the last dot is
// "v1/model", and "xmlxx" fails because a prefix match is not enough.
TEST_F(Backends, ChosenByTheExtensionAfterTheLastDot) {
    struct Case {
        const char* name;
        const char* backend;
    } cases[] = {
        {"model.mem", "MEM"},       {"model.MEM", "MEM"},    {"Model.XML", "DOM"}, {"model.qarn", "DRAVO"},
        {"archive.tar.xml", "DOM"}, {"mem", "MEM"},          {"XmL", "DOM"},       {"model.xmlxx", "<none>"},
        {"model.qarnx", "<none>"},  {"model.txt", "<none>"}, {"model.", "<none>"}, {"model", "<none>"},
        {"dir.v1/model", "<none>"}, {"memx", "<none>"},      {"", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(chosen(c.name), c.backend) << c.name;
}

TEST_F(Backends, FirstRegisteredMatchWins) {
    // SECOND's extension "MEM" also matches .mem, but MEM was registered first and wins.
    Ardo::addBackend("SECOND", "MEM", makeText<SECOND>);
    EXPECT_EQ(chosen("a.mem"), "MEM");
    // The names are listed in registration order, each preceded by a space.
    EXPECT_EQ(Ardo::backendNames(), " MEM DRAVO DOM SECOND");
}

TEST_F(Backends, UnknownExtensionNamesTheAvailableBackends) {
    DispatchingDataNetwork n(ArdoTest::textDescriptor);
    EXPECT_EQ(messageOf([&] { n.CreateNew("model.txt", "", Uml::Class(), 0); }),
              "Cannot deduce Ardo backend type from model.txt\nAvailable backends:  MEM DRAVO DOM");
    Ardo::clearBackends();
    EXPECT_EQ(Ardo::backendNames(), "<none>");
    EXPECT_EQ(messageOf([&] { n.OpenExisting("model.mem", "", 2); }),
              "Cannot deduce Ardo backend type from model.mem\nAvailable backends: <none>");
}

TEST_F(Backends, DispatchingNetworkOpensClosesAndReopens) {
    DispatchingDataNetwork n(ArdoTest::textDescriptor);
    // Before any open, asking for the backend throws.
    EXPECT_EQ(messageOf([&] { n.backendNetwork(); }), "Missing data network");

    n.CreateNew("first.xml", "", Uml::Class(), 0);
    EXPECT_EQ(lastBackend, "DOM");
    auto* backend = static_cast<TextNetwork*>(n.backendNetwork());
    EXPECT_EQ(backend->systemName, "first.xml");
    // The dispatcher returns its backend's root but keeps its own id, and the backend is
    // registered under its own id.
    EXPECT_EQ(n.GetRootObject(), backend->GetRootObject());
    EXPECT_TRUE(n.GetRootObject());
    EXPECT_NE(n.uniqueId(), backend->uniqueId());
    EXPECT_EQ(DataNetwork::NetworkById(backend->uniqueId()), backend);

    // A second create or open while one is active throws, whatever the extension.
    EXPECT_EQ(messageOf([&] { n.CreateNew("other.mem", "", Uml::Class(), 0); }), "DataNetwork is already open");
    EXPECT_EQ(messageOf([&] { n.OpenExisting("other.mem", "", 0); }), "DataNetwork is already open");

    uint32_t backendId = backend->uniqueId();
    // A close deletes the backend, and the dispatcher reports a missing network until the next
    // open.
    n.CloseWithUpdate();
    EXPECT_EQ(DataNetwork::NetworkById(backendId), nullptr);  // deleted on close
    EXPECT_EQ(messageOf([&] { n.GetRootObject(); }), "Missing data network");

    n.OpenExisting("second.mem", "", 2);
    EXPECT_EQ(lastBackend, "MEM");
    n.CloseNoUpdate();
    // The dispatcher can be reopened with a different backend after each close.
    n.OpenExisting("third.qarn", "", 2);
    // A close that fails leaves the network open.
    EXPECT_EQ(messageOf([&] { n.SaveAsAndClose("x.qarn"); }), "Unsupported method");
    // The failed SaveAsAndClose left the backend in place, so the root is still there.
    EXPECT_TRUE(n.GetRootObject());
}

TEST_F(Backends, EveryForwardingOperationNeedsAnOpenNetwork) {
    DispatchingDataNetwork n(ArdoTest::textDescriptor);
    Uml::Class none;
    const std::function<void()> ops[] = {
        [&] { n.CloseWithUpdate(); },
        [&] { n.CloseNoUpdate(); },
        [&] { n.SaveAs("x.mem"); },
        [&] { n.SaveAsAndClose("x.mem"); },
        [&] { n.CommitChanges(); },
        [&] { n.AbortChanges(); },
        [&] { n.GetRootObject(); },
        [&] { n.GetProject(); },
        [&] { n.AttachStaticProject(nullptr); },
        [&] { n.DetachStaticProject(); },
        [&] { n.ObjectById(1); },
        [&] { n.IsTypeSafe(); },
        [&] { n.CreateNewToString("", none, 0); },
        [&] { n.OpenExistingFromString("", "", 0); },
        [&] { n.GetResultString(); },
    };
    // The index goes into the failure output to show which operation did not throw.
    for (size_t i = 0; i < std::size(ops); ++i) EXPECT_EQ(messageOf(ops[i]), "Missing data network") << i;
}

TEST_F(Backends, FailedOpenLeavesTheNetworkUnopened) {
    DispatchingDataNetwork n(ArdoTest::textDescriptor);
    // The failed open leaves no registered backend, and the dispatcher stays unopened.
    EXPECT_EQ(messageOf([&] { n.OpenExisting("fail.mem", "", 2); }), "cannot open fail.mem");
    EXPECT_EQ(DataNetwork::NetworkById(lastBackendId), nullptr);  // not kept, not leaked
    EXPECT_EQ(messageOf([&] { n.GetRootObject(); }), "Missing data network");

    // A backend that failed half-way keeps its own message, not "Dirty abort!".
    Ardo::addBackend("HALF", "half", makeHalfOpen);
    // Cleaning up a backend that failed while holding its root does not replace the backend's
    // message.
    EXPECT_EQ(messageOf([&] { n.OpenExisting("model.half", "", 2); }), "broken file model.half");
    EXPECT_EQ(DataNetwork::NetworkById(lastBackendId), nullptr);

    // Earlier failures do not stop a later open.
    n.OpenExisting("good.mem", "", 2);
    EXPECT_TRUE(n.GetRootObject());
}

TEST_F(Backends, DestroyingAnOpenDispatchingNetworkDeletesItsBackend) {
    uint32_t backendId;
    {
        DispatchingDataNetwork n(ArdoTest::textDescriptor);
        n.CreateNew("m.mem", "", Uml::Class(), 0);
        backendId = n.backendNetwork()->uniqueId();
    }
    // Destroying an open dispatcher deletes its backend, which is unregistered.
    EXPECT_EQ(DataNetwork::NetworkById(backendId), nullptr);
}

TEST(DataNetworkBase, IdsFollowConstructionOrderAndAreUnregistered) {
    auto a = std::make_unique<TextNetwork>();
    TextNetwork b;
    // Ids are handed out consecutively in construction order.
    EXPECT_EQ(b.uniqueId(), a->uniqueId() + 1);
    EXPECT_EQ(DataNetwork::NetworkById(a->uniqueId()), a.get());
    uint32_t id = a->uniqueId();
    // Destruction removes the id from the registry.
    a.reset();
    EXPECT_EQ(DataNetwork::NetworkById(id), nullptr);
}

namespace {
int initialiserCalls = 0;
uint32_t innerId = 0;
void countingInitialiser() {
    // The first call makes a network of its own, as a bootstrap that builds
    // its diagram in a network does.
    if (initialiserCalls++ == 0) {
        // inner is built with the default descriptor, so it takes an id without calling this
        // initialiser again.
        TextNetwork inner;
        innerId = inner.uniqueId();
    }
}
Uml::Diagram countingDiagram;
const Ardo::DiagramDescriptor countingDescriptor{&countingDiagram, countingInitialiser};
}  // namespace

TEST(DataNetworkBase, ConstructorRunsTheInitialiserBeforeTakingItsId) {
    TextNetwork first(countingDescriptor);
    // first's id is one past inner's, so the initialiser ran before first took its id.
    EXPECT_EQ(first.uniqueId(), innerId + 1);
    TextNetwork second(countingDescriptor);
    // The initialiser runs on every construction, not just the first.
    EXPECT_EQ(initialiserCalls, 2);
    // GetDiagram returns the descriptor object itself.
    EXPECT_EQ(&second.GetDiagram(), &countingDescriptor);
}

TEST(DataNetworkBase, DirtyAbortOnlyOutsideUnwinding) {
    auto* n = new TextNetwork();
    uint32_t id = n->uniqueId();
    n->keepRootOnDestroy = true;
    n->setRoot(TextObject::make());
    // Deleting a network that still holds its root throws, and the id is unregistered even so.
    EXPECT_EQ(messageOf([&] { delete n; }), "Dirty abort!");
    EXPECT_EQ(DataNetwork::NetworkById(id), nullptr);

    // While another exception is on its way out, the destructor keeps quiet.
    EXPECT_EQ(messageOf([] {
                  // Throwing from a destructor while another exception unwinds would end the
                  // program, so only the first failure reaches the caller.
                  TextNetwork dirty;
                  dirty.keepRootOnDestroy = true;
                  dirty.setRoot(TextObject::make());
                  throw Ardo::ardo_exception("first failure");
              }),
              "first failure");
}

TEST(DataNetworkBase, DefaultsOfTheBase) {
    TextNetwork n;
    // The base counts as type safe, has no project and no root, and throws for each of the
    // optional operations.
    EXPECT_TRUE(n.IsTypeSafe());
    EXPECT_EQ(n.GetProject(), nullptr);
    EXPECT_FALSE(n.GetRootObject());
    EXPECT_EQ(messageOf([&] { n.ObjectById(1); }), "This backend does not support ObjectByID!!");
    EXPECT_EQ(messageOf([&] { n.SaveAs("x"); }), "Unsupported method");
    EXPECT_EQ(messageOf([&] { n.SaveAsAndClose("x"); }), "Unsupported method");
    EXPECT_EQ(messageOf([&] { n.CreateNewToString("", Uml::Class(), 0); }), "Unsupported method");
    EXPECT_EQ(messageOf([&] { n.OpenExistingFromString("", "", 0); }), "Unsupported method");
    EXPECT_EQ(messageOf([&] { n.GetResultString(); }), "Unsupported method");
}

TEST(DataNetworkBase, StaticProjectsAttachAndDetach) {
    const char* refusal = "Datanetwork is either not part of a project or is part of a non-static project!";
    FakeProject project;
    TextNetwork plain;
    // The refusal is thrown as a const char*, so it is caught as a C string.
    try {
        plain.DetachStaticProject();
        FAIL();
    } catch (const char* text) {  // a plain text, not an ardo_exception
        EXPECT_STREQ(text, refusal);
    }
    // A project attached afterwards can be detached again.
    plain.AttachStaticProject(&project);
    EXPECT_EQ(plain.GetProject(), &project);
    plain.DetachStaticProject();
    EXPECT_EQ(plain.GetProject(), nullptr);

    // A project given at construction cannot be detached, and it stays attached after the refusal.
    TextNetwork member(ArdoTest::textDescriptor, &project);
    EXPECT_THROW(member.DetachStaticProject(), const char*);
    EXPECT_EQ(member.GetProject(), &project);
}

TEST(DataNetworkAssignment, SelfAssignmentAndIncompatibleRootsChangeNothing) {
    Uml::Class a(TextObject::create());
    Uml::Class b(TextObject::create());
    TextObject::of(a)->setText(Uml::Class::metaAttr_name, "A");
    TextObject::of(b)->setText(Uml::Class::metaAttr_name, "B");

    TextNetwork target;
    target.CreateNew("t", "", a, 0);
    ObjectHandle child(
        target.GetRootObject().implementation()->createChild(Ardo::noChildRole, a, nullptr, false, true, false));
    TextNetwork source;
    source.CreateNew("s", "", b, 0);

    // Through the base, as the framework's users assign networks.
    auto assign = [](DataNetwork& to, const DataNetwork& from) { to = from; };
    // Self-assignment leaves the existing child under the same root.
    assign(target, target);
    EXPECT_EQ(child.parent(), target.GetRootObject());

    // Roots of different classes throw, naming the source's class first, and the target keeps its
    // child.
    EXPECT_EQ(messageOf([&] { assign(target, source); }), "Objects are of incompatible types: B <-> A");
    EXPECT_EQ(child.parent(), target.GetRootObject());  // nothing deleted

    TextNetwork closed;
    // A network never opened has a null root, so the assignment fails on it.
    EXPECT_EQ(messageOf([&] { assign(closed, source); }), "Object handle is null");
}

namespace {

// Records how it ends; its close can be made to fail, and it can keep its
// root so that its destructor objects.
std::string endings;
// The root kept from construction makes its destructor throw "Dirty abort!" unless a close
// releases it first.
class RecordingNetwork : public TextNetwork {
public:
    explicit RecordingNetwork(bool failingClose) : failingClose_(failingClose) {
        keepRootOnDestroy = true;
        setRoot(TextObject::make(nullptr, this));
    }
    void CloseWithUpdate() override {
        endings += "written ";
        TextNetwork::CloseWithUpdate();
    }
    void CloseNoUpdate() override {
        // A failing close throws before it records anything, so "closed" is missing from endings.
        if (failingClose_) throw Ardo::ardo_exception("cannot close");
        endings += "closed ";
        TextNetwork::CloseNoUpdate();
    }
    // The destructor is declared noexcept(false) like the throwing destructor it derives from.
    // endings is updated before the base destructor runs.
    ~RecordingNetwork() noexcept(false) override { endings += "deleted "; }

private:
    bool failingClose_;
};

}  // namespace

TEST(DiscardNetwork, ClosesWithoutWritingDeletesAndKeepsQuiet) {
    struct Case {
        bool failingClose;
        const char* endings;
    } cases[] = {
        {false, "closed deleted "},
        // The destructor objects to the root the failed close left: dropped.
        {true, "deleted "},
    };
    for (const Case& c : cases) {
        endings.clear();
        auto* n = new RecordingNetwork(c.failingClose);
        uint32_t id = n->uniqueId();
        // The temporary pointer is destroyed within the expression, so the close, the delete and
        // any exception all happen inside EXPECT_NO_THROW.
        EXPECT_NO_THROW(Ardo::DiscardingNetworkPtr<>{n});
        // The close always takes the path without writing, and the network is deleted even after a
        // failed close.
        EXPECT_EQ(endings, c.endings);
        EXPECT_EQ(DataNetwork::NetworkById(id), nullptr);
    }
}

TEST_F(Backends, DiscardingADispatchingNetworkClosesItsBackendUnwritten) {
    Ardo::addBackend("REC", "rec", [](const Ardo::DiagramDescriptor&, Ardo::ArdoProject*) -> DataNetwork* {
        return new RecordingNetwork(false);
    });
    endings.clear();
    // The "rec" extension picks the recording backend registered just above.
    Ardo::DiscardingNetworkPtr<DispatchingDataNetwork> n(new DispatchingDataNetwork(ArdoTest::textDescriptor));
    n->OpenExisting("model.rec", "", Ardo::CHANGES_PERSIST_ALWAYS);
    // Discarding the dispatcher closes its backend without writing and deletes it.
    n.reset();
    EXPECT_EQ(endings, "closed deleted ");

    // Never opened: nothing to close, deleted all the same.
    EXPECT_NO_THROW(Ardo::DiscardingNetworkPtr<DispatchingDataNetwork>(
        new DispatchingDataNetwork(ArdoTest::textDescriptor)));
}
