// The environment backend's network: connection strings, the version check,
// open, create, attach and close, the running transaction and its periodic
// commit, objects by id, and how environment failures are reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ardo/object_handle.h"
#include "ardodravo/dravo_data_network.h"
#include "ardodravo/dravo_support.h"
#include "dravo/testing.h"
#include "message_of.h"
#include "temp_folder.h"
#include "works.h"
#include "write_failures.h"

namespace {

using namespace Ardo;
using Ardo::ArdoDravo::DravoDataNetwork;
using ArdoTest::messageOf;
using workstest::works;

// Each test starts and ends with the environment's test state reset, so an injected failure, a
// changed version or a turned-off error description never reaches the next test.
class DravoNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        Dravo::Testing::reset();
        // Called after the reset so the shared works data exists before any test body uses it.
        works();
    }
    void TearDown() override { Dravo::Testing::reset(); }

    // Each call gives a new backend network over the works descriptor, with nothing open until
    // CreateNew, OpenExisting or attachProject is called on it.
    std::unique_ptr<DravoDataNetwork> fresh() { return std::make_unique<DravoDataNetwork>(*works().descriptor, nullptr); }

    // A project at path holding one System named name, closed with update.
    void makeProject(const std::string& path, const std::string& name) {
        auto n = fresh();
        // Semantics CHANGES_PERSIST_DEFAULT, so the CloseWithUpdate below writes the System into
        // the file at path.
        n->CreateNew(path, "Works", works().RootFolder, CHANGES_PERSIST_DEFAULT);
        // createChild with no archetype hands back an implementation that the handle takes over;
        // the name is set as a second step.
        ObjectHandle s(n->GetRootObject().implementation()->createChild(works().systemChild, works().System, nullptr,
                                                                        false, false, false));
        s.setStringAttribute(works().name, name);
        n->CloseWithUpdate();
    }

    // The names of the Systems in the root folder of the project at path.
    std::string systems(const std::string& path) {
        auto n = fresh();
        // Opened with CHANGES_LOST_DEFAULT and closed without update, so reading the names never
        // rewrites the file being checked.
        n->OpenExisting(path, "", CHANGES_LOST_DEFAULT);
        std::string out;
        for (const ObjectHandle& s : n->GetRootObject().GetChildrenOfKind(works().System))
            out += (out.empty() ? "" : " ") + s.getStringAttribute(works().name);
        n->CloseNoUpdate();
        return out;
    }

    // The same two steps as in makeProject, on a network already open;
    // EveryTwentySixthChangeCommits counts them as two changes.
    ObjectHandle addSystem(DataNetwork& n, const std::string& name) {
        ObjectHandle s(n.GetRootObject().implementation()->createChild(works().systemChild, works().System, nullptr,
                                                                       false, false, false));
        s.setStringAttribute(works().name, name);
        return s;
    }

    ArdoTest::TempFolder dir;
};

// Rows trace the rules: a leading "DRAVO:" is dropped in any case; a name ending in .qarn, in any
// case, gets "QARN=" in front; a name already starting "QARN=" is kept; any other name passes as
// it is, so "DRAVO:ab" becomes "ab".
TEST_F(DravoNetwork, ConnectionStringsNameTheProjectFile) {
    struct Row {
        const char* name;
        const char* conn;
    } rows[] = {{"C:\\m\\plant.qarn", "QARN=C:\\m\\plant.qarn"},
                {"DRAVO:plant.QARN", "QARN=plant.QARN"},
                {"dravo:x.qarn", "QARN=x.qarn"},
                {"QARN=plant.qarn", "QARN=plant.qarn"},
                {"plant.xml", "plant.xml"},
                {"DRAVO:ab", "ab"}};
    // The row's name is streamed into the failure so a wrong row can be told apart.
    for (const Row& r : rows) EXPECT_EQ(r.conn, DravoDataNetwork::createDravoconnstr(r.name).utf8()) << r.name;
}

TEST_F(DravoNetwork, AnotherEnvironmentVersionIsRefusedBeforeTheFileIsRead) {
    std::string path = dir.file("plant.qarn");
    // The environment reports a version one below the one the backend expects; both are printed in
    // hex without a prefix.
    Dravo::Testing::setVersion(0x20058);
    EXPECT_EQ("Incompatible DRAVO version DRAVO:20058 ARDO:20059",
              messageOf([&] { fresh()->OpenExisting(path, "", CHANGES_PERSIST_DEFAULT); }));
    Dravo::Testing::reset();
    // An environment without the version interface reads as version 0 and is refused the same way.
    Dravo::Testing::setVersionInterface(false);
    EXPECT_EQ("Incompatible DRAVO version DRAVO:0 ARDO:20059",
              messageOf([&] { fresh()->CreateNew(path, "Works", works().RootFolder, CHANGES_PERSIST_DEFAULT); }));
    // Neither refusal leaves a file behind, for the open or for the create.
    EXPECT_TRUE(dir.listing().empty());
}

TEST_F(DravoNetwork, FailuresReadAsGuardedOrWrappedCalls) {
    std::string path = dir.file("plant.qarn");
    auto create = [&] { fresh()->CreateNew(path, "Works", works().RootFolder, CHANGES_LOST_DEFAULT); };
    // A positive status at a guarded call.
    Dravo::Testing::failOperation("IQarnProject::Create", Dravo::S_FALSE);
    // S_FALSE is a positive status, so the guarded call reports it as a plain error with code 1.
    EXPECT_EQ("DRAVO error: 1", messageOf(create));
    // A failing call in the wrapper form, with and without a description.
    Dravo::Testing::failOperation("IQarnProject::Create", Dravo::E_POINTER);
    // A failing status goes through the wrapper form, which prints the operation and the
    // description the environment sets.
    EXPECT_EQ("Com exception: IQarnProject::Create: failure injected by a test\n", messageOf(create));
    Dravo::Testing::setErrorInfo(false);
    // Without a description the wrapper prints the status in hex behind "#".
    EXPECT_EQ("Com exception: #80004003\n", messageOf(create));
    Dravo::Testing::reset();
    // After the reset the same create succeeds, so the failures above came only from the
    // injection.
    EXPECT_EQ("<no exception>", messageOf(create));

    // dravo_exc prints its status as eight lowercase hex digits.
    EXPECT_EQ("DRAVO error: 8007000e", std::string(ArdoDravo::dravo_exc(Dravo::E_OUTOFMEMORY).what()));
    // A copy keeps both the message and code(), which is the same hex text without the "DRAVO
    // error: " prefix; -1 reads as ffffffff.
    ArdoDravo::dravo_exc copy(ArdoDravo::dravo_exc(-1));
    EXPECT_EQ("DRAVO error: ffffffff", std::string(copy.what()));
    EXPECT_EQ("ffffffff", std::string(copy.code()));
}

TEST_F(DravoNetwork, AFailedOpenLeavesNoProjectOpen) {
    std::string path = dir.file("plant.qarn");
    // The territory fails after the project was created: it is closed again,
    // so the same network creates it afterwards.
    Dravo::Testing::failOperation("IQarnProject::CreateTerritory", Dravo::E_FAIL, 0, 1);
    auto n = fresh();
    EXPECT_EQ("Com exception: IQarnProject::CreateTerritory: failure injected by a test\n",
              messageOf([&] { n->CreateNew(path, "Works", works().RootFolder, CHANGES_LOST_DEFAULT); }));
    // After the failure the network holds no root, so nothing from the half-made project stays
    // reachable.
    EXPECT_FALSE(n->GetRootObject());
    // The same network object can create the project again at the same path.
    n->CreateNew(path, "Works", works().RootFolder, CHANGES_LOST_DEFAULT);
    EXPECT_TRUE(n->GetRootObject());
    n->CloseNoUpdate();
}

TEST_F(DravoNetwork, EveryTwentySixthChangeCommits) {
    auto n = fresh();
    n->CreateNew(dir.file("p.qarn"), "Works", works().RootFolder, CHANGES_PERSIST_ALWAYS);
    // Making the System and naming it are two changes, so the loop brings the count to 25.
    ObjectHandle s = addSystem(*n, "n1");  // changes 1 and 2
    for (int i = 3; i <= 25; ++i) s.setStringAttribute(works().name, "n" + std::to_string(i));
    EXPECT_EQ(25, n->changeCount());
    // The 26th change commits what was there before it, then is made.
    s.setStringAttribute(works().name, "n26");
    // The 26th change first commits the 25 before it; the count then reads 0, so the 26th is not
    // counted.
    EXPECT_EQ(0, n->changeCount());
    n->AbortChanges();
    // The abort undoes only the 26th change, which fell after the commit, leaving the 25th name.
    EXPECT_EQ("n25", s.getStringAttribute(works().name));
    // An explicit commit does not restart the count.
    s.setStringAttribute(works().name, "m");
    n->CommitChanges();
    // "m" raises the count from 0 to 1, and the explicit commit leaves it at 1.
    EXPECT_EQ(1, n->changeCount());
    n->CloseNoUpdate();

    // Semantics 2 counts nothing and never commits: an abort loses everything.
    auto lost = fresh();
    lost->CreateNew(dir.file("q.qarn"), "Works", works().RootFolder, CHANGES_LOST_DEFAULT);
    ObjectHandle t = addSystem(*lost, "t");
    for (int i = 0; i < 100; ++i) t.setStringAttribute(works().name, "t" + std::to_string(i));
    // Under CHANGES_LOST_DEFAULT the 102 changes leave the count at 0.
    EXPECT_EQ(0, lost->changeCount());
    lost->AbortChanges();
    // The abort takes back even the System itself, since nothing was ever committed.
    EXPECT_TRUE(lost->GetRootObject().GetChildrenOfKind(works().System).empty());
    lost->CloseNoUpdate();
}

// A write of links that a copy refuses is taken back as a whole: the change
// that would commit, when it falls on the write passed down to the copy,
// commits nothing.
TEST_F(DravoNetwork, NoCommitFallsInsideAWriteTakenBackAsAWhole) {
    const auto& w = works();
    auto n = fresh();
    n->CreateNew(dir.file("p.qarn"), "Works", w.RootFolder, CHANGES_PERSIST_ALWAYS);
    ObjectHandle s = addSystem(*n, "S"), t = addSystem(*n, "T");
    ObjectHandle port(s.implementation()->createChild(w.systemPort, w.Port, nullptr, false, false, false));
    ObjectHandle group(s.implementation()->createChild(w.group, w.Group, nullptr, false, false, false));
    // An instance of the group in another system follows its members, and
    // cannot hold one that does not lie beside it.
    ObjectHandle copy(t.implementation()->createChild(w.group, w.Group, group.implementation(), false, false, false));
    // Each rename is one change; the loop stops once 24 are pending, so the group's write and the
    // write passed down to its instance fall where the periodic commit would come.
    for (int i = 0; n->changeCount() != 24; ++i) s.setStringAttribute(w.name, "S" + std::to_string(i));
    const std::string refusal = messageOf([&] { group.setAssociation(w.members, {port}); });
    // The instance refuses the port, and the message says it is not beside it.
    EXPECT_NE(refusal.find("is not beside"), std::string::npos) << refusal;
    // Neither the group nor its instance keeps the port, so no commit split the write and kept its
    // first half.
    EXPECT_TRUE(group.getAssociation(w.members).empty());
    EXPECT_TRUE(copy.getAssociation(w.members).empty());
    n->CloseNoUpdate();
}

TEST_F(DravoNetwork, CreateRefusesAnotherRootClass) {
    auto n = fresh();
    // A root class other than RootFolder fails with the generic status -1, shown as ffffffff.
    EXPECT_EQ("DRAVO error: ffffffff",
              messageOf([&] { n->CreateNew(dir.file("p.qarn"), "Works", works().System, CHANGES_PERSIST_DEFAULT); }));
    EXPECT_FALSE(n->GetRootObject());
    // The refused create writes no file.
    EXPECT_TRUE(dir.listing().empty());
}

// A project whose serials are used up makes no object, however it is asked
// to, and says so naming its file.
TEST_F(DravoNetwork, AProjectOutOfSerialsMakesNothingAndNamesItsFile) {
    const std::string path = dir.file("full.qarn");
    {
        auto n = fresh();
        n->CreateNew(path, "Works", works().RootFolder, CHANGES_LOST_DEFAULT);
        ObjectHandle s = addSystem(*n, "S");
        // The returned implementation is released at once; the Box stays in the project.
        s.implementation()->createChild(works().systemBox, works().Box, nullptr, false, false, false)->release();
        // The project is saved to its own path and closed, giving a file to edit as text.
        n->SaveAsAndClose(path);
    }
    std::string text = ArdoTest::readFile(path);
    ASSERT_NE(text.find("<qarn "), std::string::npos);
    // The attribute is inserted just after "<qarn ", which is six characters, so the opened
    // project's next serial is 100000000, past the last one, 99999999.
    text.insert(text.find("<qarn ") + 6, "next-serial=\"100000000\" ");
    ArdoTest::writeFile(path, text);

    auto n = fresh();
    n->OpenExisting(path, "", CHANGES_LOST_DEFAULT);
    ObjectHandle root = n->GetRootObject();
    ObjectHandle s = *root.GetChildrenOfKind(works().System).begin();
    ObjectHandle box = *s.GetChildrenOfKind(works().Box).begin();
    // The archetype is passed only when the handle is non-null, so one helper makes both plain
    // objects and instances; the result is released.
    auto make = [](const ObjectHandle& parent, const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls,
                   const ObjectHandle& archetype) {
        parent.implementation()
            ->createChild(role, cls, archetype ? archetype.implementation() : nullptr, false, false, false)
            ->release();
    };
    struct Row {
        const char* what;
        std::function<void()> make;
    };
    // Five ways to make an object, as a folder, as a root object, as a child, or as an instance of
    // each object kind; every one must be refused with the same message naming the file.
    const Row rows[] = {
        {"a folder", [&] { make(root, works().libChild, works().Lib, ObjectHandle()); }},
        {"a root object", [&] { make(root, works().systemChild, works().System, ObjectHandle()); }},
        {"an instance of a root object", [&] { make(root, works().systemChild, works().System, s); }},
        {"a child", [&] { make(s, works().systemPort, works().Port, ObjectHandle()); }},
        {"an instance of a child", [&] { make(s, works().systemBox, works().Box, box); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ("Cannot make an object in project file '" + path +
                      "': the project's serials are used up (the last is 99999999)",
                  messageOf(row.make));
    }
    // Only the System and Box saved before are there, and no Port was made by any refused attempt.
    EXPECT_EQ(1u, root.GetChildrenOfKind(works().System).size());
    EXPECT_EQ(1u, s.GetChildrenOfKind(works().Box).size());
    EXPECT_TRUE(s.GetChildrenOfKind(works().Port).empty());
    n->CloseNoUpdate();
}

TEST_F(DravoNetwork, ObjectsByIdAndTheirIds) {
    auto n = fresh();
    n->CreateNew(dir.file("p.qarn"), "Works", works().RootFolder, CHANGES_LOST_DEFAULT);
    ObjectHandle s = addSystem(*n, "S");
    uint32_t id = s.uniqueId();
    // The leading digit of the id, id / 100000000, is 1 for a model.
    EXPECT_EQ(1u, id / 100000000);  // a model
    EXPECT_EQ(s, n->ObjectById(id));
    // The root folder is found again by its own id.
    EXPECT_EQ(n->GetRootObject(), n->ObjectById(n->GetRootObject().uniqueId()));
    // These ids give an empty handle and no exception.
    EXPECT_FALSE(n->ObjectById(5));
    EXPECT_FALSE(n->ObjectById(700000001));
    // An id the project does not know fails in the environment's lookup.
    EXPECT_EQ(0u, messageOf([&] { n->ObjectById(299999999); }).find("Com exception: "));
    n->CloseNoUpdate();
}

TEST_F(DravoNetwork, ClosingWithUpdateKeepsChangesAndWithoutDiscardsThem) {
    std::string path = dir.file("plant.qarn");
    makeProject(path, "S");
    EXPECT_EQ("S", systems(path));
    {
        auto n = fresh();
        n->OpenExisting(path, "", CHANGES_PERSIST_DEFAULT);
        addSystem(*n, "T");
        // Closed without update, so T is never written and the file still holds only S.
        n->CloseNoUpdate();
        // Closing twice, or a closed network, does nothing.
        n->CloseNoUpdate();
        // Both calls after the first close do nothing and throw nothing.
        n->CloseWithUpdate();
    }
    EXPECT_EQ("S", systems(path));
    {
        auto n = fresh();
        // The "DRAVO:" prefix is accepted on open as well, naming the same file.
        n->OpenExisting("DRAVO:" + path, "", CHANGES_PERSIST_DEFAULT);
        addSystem(*n, "U");
    }  // semantics 1: the destructor closes with update
    EXPECT_EQ("S U", systems(path));
    {
        auto n = fresh();
        // 7 is neither default semantics, so the destructor closes without update and V is lost.
        n->OpenExisting(path, "", 7);
        addSystem(*n, "V");
    }  // any other semantics: closed without update
    EXPECT_EQ("S U", systems(path));
    // A project created and closed without update is never written.
    auto n = fresh();
    n->CreateNew(dir.file("never.qarn"), "Works", works().RootFolder, CHANGES_LOST_DEFAULT);
    addSystem(*n, "W");
    // Destroying the network under CHANGES_LOST_DEFAULT writes nothing, so never.qarn does not
    // appear at all.
    n.reset();
    EXPECT_EQ(std::set<std::string>{"plant.qarn"}, dir.listing());
}


TEST_F(DravoNetwork, SaveAsWritesTheChangesAndKeepsWorking) {
    auto n = fresh();
    n->CreateNew(dir.file("p.qarn"), "Works", works().RootFolder, CHANGES_LOST_DEFAULT);
    addSystem(*n, "S");
    // SaveAs writes S to the copy and leaves the network open, so T can still be added.
    n->SaveAs(dir.file("copy.qarn"));
    addSystem(*n, "T");
    n->SaveAsAndClose(dir.file("second.qarn"));
    // SaveAsAndClose closes the network, which then holds no root.
    EXPECT_FALSE(n->GetRootObject());
    EXPECT_EQ("S", systems(dir.file("copy.qarn")));
    EXPECT_EQ("S T", systems(dir.file("second.qarn")));
    // The created project's own path is never written, since it was only saved under other names.
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.qarn")));
}


// A copy saved elsewhere takes nothing away from the project's own file.
TEST_F(DravoNetwork, ACopyLeavesTheChangesForTheProjectsOwnFile) {
    std::string path = dir.file("plant.qarn"), copy = dir.file("copy.qarn");
    makeProject(path, "S");
    auto n = fresh();
    n->OpenExisting(path, "", CHANGES_LOST_DEFAULT);
    addSystem(*n, "T");
    n->SaveAs(copy);
    // After the SaveAs, closing with update still writes T to the project's own file.
    n->CloseWithUpdate();
    EXPECT_EQ("S T", systems(copy));
    EXPECT_EQ("S T", systems(path));
}

TEST_F(DravoNetwork, EveryFailingStepOfASaveKeepsTheOldFile) {
    std::string path = dir.file("plant.qarn"), copy = dir.file("copy.qarn");
    makeProject(path, "S");
    makeProject(copy, "C");
    struct Row {
        const char* what;
        std::string target;
        std::function<void(DataNetwork&)> save;
    };
    // Two ways of saving: closing with update, which writes the opened file, and SaveAs to a copy.
    const Row rows[] = {
        {"closing with update writes the file the network was opened from", path,
         [](DataNetwork& n) { n.CloseWithUpdate(); }},
        {"saving under another name", copy, [&](DataNetwork& n) { n.SaveAs(copy); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The target's text is kept to restore it before each attempt; the opened file's text is
        // kept to check a save to the copy never touches it.
        const std::string old = ArdoTest::readFile(row.target), opened = ArdoTest::readFile(path);
        std::unique_ptr<DravoDataNetwork> n;
        ArdoTest::failEveryStep({
            dir.path(),
            row.target,
            [&] {
                // Each attempt starts from the target as it was, with a fresh network holding one
                // unsaved System T.
                ArdoTest::writeFile(row.target, old);
                n = fresh();
                n->OpenExisting(path, "", CHANGES_LOST_DEFAULT);
                addSystem(*n, "T");
            },
            [&] {
                std::string message = messageOf([&] { row.save(*n); });
                // A network that was not closed goes on working.
                if (n->GetRootObject()) {
                    EXPECT_EQ("<no exception>", messageOf([&] { addSystem(*n, "U"); }));
                    n->CloseNoUpdate();
                }
                n.reset();
                return message;
            },
        });
        // Only for the copy: whatever step failed, the opened file keeps its text.
        if (row.target != path) {
            EXPECT_EQ(opened, ArdoTest::readFile(path));
        }
    }
}

// A close whose save the environment refuses keeps the file as it was and
// the network open and working: the model can be mended and closed again.
TEST_F(DravoNetwork, ACloseWhoseSaveIsRefusedLeavesTheNetworkOpen) {
    std::string path = dir.file("plant.qarn");
    makeProject(path, "S");
    const std::string before = ArdoTest::readFile(path);
    auto n = fresh();
    n->OpenExisting(path, "", CHANGES_PERSIST_DEFAULT);
    // Boxes down to level 10 001 (the root folder is level 1).
    ObjectHandle box(n->GetRootObject().implementation()->createChild(works().rootBox, works().Box, nullptr, false,
                                                                      false, false));
    // The root box is level 2 and the loop makes levels 3 to 10001; box ends as the deepest, so
    // the refused close names 10001 levels.
    for (int level = 3; level <= 10001; ++level)
        box = ObjectHandle(box.implementation()->createChild(works().innerBox, works().Box, nullptr, false, false, false));
    const std::string refused = messageOf([&] { n->CloseWithUpdate(); });
    EXPECT_NE(refused.find("lies 10001 levels deep"), std::string::npos) << refused;
    // The refused save leaves the file byte for byte as it was.
    EXPECT_EQ(before, ArdoTest::readFile(path));
    ASSERT_TRUE(n->GetRootObject());
    // Erasing only the deepest box leaves 10000 levels, and the close below then succeeds and
    // writes T as well.
    box.eraseObject();
    addSystem(*n, "T");
    n->CloseWithUpdate();
    EXPECT_FALSE(n->GetRootObject());
    EXPECT_EQ("S T", systems(path));
}

TEST_F(DravoNetwork, AnAttachedProjectStaysOpenForItsOwner) {
    std::string path = dir.file("plant.qarn");
    makeProject(path, "S");
    Dravo::CLSID clsid{};
    ASSERT_EQ(Dravo::S_OK, Dravo::CLSIDFromProgID("Qarn.QarnProject", &clsid));
    Dravo::ComPtr<Dravo::IQarnProject> project;
    ASSERT_EQ(Dravo::S_OK, Dravo::CoCreateInstance(clsid, &project));
    // The project is made and opened through the environment directly, not through a network.
    ASSERT_EQ(Dravo::S_OK, project->Open(Dravo::BStr::fromUtf8("QARN=" + path), nullptr));
    {
        auto n = fresh();
        // The network works on the project it is handed, with the default persisting semantics.
        n->attachProject(project.Get(), CHANGES_PERSIST_DEFAULT);
        addSystem(*n, "T");
        n->CloseWithUpdate();
    }
    // Still open: the owner saves it.
    EXPECT_EQ(Dravo::S_OK, project->Close(Dravo::VARIANT_FALSE));
    EXPECT_EQ("S T", systems(path));
}


// A handle kept past its project: closed, then opened again by the same
// network. The dispatching network deletes the backend network on close; a
// backend network used directly outlives its close, with update or without,
// and its objects must learn of the close all the same. The kept handle keeps its class and id and refuses everything else; as an
// argument to an object of the open project it is refused as well.
TEST_F(DravoNetwork, AHandleKeptPastItsProjectRefusesEveryOperation) {
    const auto& w = works();
    const std::string path = dir.file("plant.qarn");
    {
        auto n = fresh();
        n->CreateNew(path, "Works", w.RootFolder, CHANGES_PERSIST_DEFAULT);
        ObjectHandle root = n->GetRootObject();
        ObjectHandle system = addSystem(*n, "S");
        ObjectHandle box(root.implementation()->createChild(w.rootBox, w.Box, nullptr, false, false, false));
        ObjectHandle(box.implementation()->createChild(w.boxPort, w.Port, nullptr, false, false, false));
        ObjectHandle(system.implementation()->createChild(w.systemBox, w.Box, box.implementation(), false, false,
                                                          false));
        n->CloseWithUpdate();
    }
    // Declared outside the rows so keep reads whichever network the current row has made.
    std::unique_ptr<DataNetwork> n;
    auto find = [&](const ObjectHandle& parent, const ::Uml::Class& cls) {
        return *parent.GetChildrenOfKind(cls).begin();
    };
    // The class and id are kept as they read while the project was open, to compare with after the
    // close.
    struct Kept {
        const char* what;
        ObjectHandle handle;
        ::Uml::Class cls;
        uint32_t id;
    };
    auto keep = [&] {
        ObjectHandle root = n->GetRootObject(), system = find(root, w.System);
        // The Box in the System was made with the root-folder box as archetype, and the port found
        // in it is that instance's own port.
        ObjectHandle instance = find(system, w.Box), port = find(instance, w.Port);
        std::vector<Kept> kept;
        for (const auto& [what, h] : std::vector<std::pair<const char*, ObjectHandle>>{
                 {"folder", root}, {"model", system}, {"instance", instance}, {"atom", port}})
            kept.push_back({what, h, h.type(), h.uniqueId()});
        return kept;
    };

    // List getters hand back implementations that must be released; dropOne releases a single one
    // by wrapping it in a handle that goes out of scope.
    auto drop = [](std::vector<ObjectImplementation*> impls) {
        for (ObjectImplementation* i : impls) i->release();
    };
    auto dropOne = [](ObjectImplementation* impl) { ObjectHandle h(impl); };
    using Op = std::function<void(ObjectImplementation*)>;
    // Every operation below, on a handle kept past its project, must fail with the same message,
    // whatever the object kind.
    const std::pair<const char*, Op> operations[] = {
        {"getDataNetwork", [](ObjectImplementation* o) { o->getDataNetwork(); }},
        {"name", [&](ObjectImplementation* o) { o->getStringAttribute(w.name); }},
        {"set name", [&](ObjectImplementation* o) { o->setStringAttribute(w.name, "x", true); }},
        {"string", [&](ObjectImplementation* o) { o->getStringAttribute(w.label); }},
        {"registry", [&](ObjectImplementation* o) { o->getStringAttribute(w.tag); }},
        {"set registry", [&](ObjectImplementation* o) { o->setStringAttribute(w.tag, "t", true); }},
        {"position", [&](ObjectImplementation* o) { o->getStringAttribute(w.position); }},
        {"set position", [&](ObjectImplementation* o) { o->setStringAttribute(w.position, "(1,2)", true); }},
        {"string array", [&](ObjectImplementation* o) { o->getStringArrayAttribute(w.label); }},
        {"boolean", [&](ObjectImplementation* o) { o->getBooleanAttribute(w.on); }},
        {"set boolean", [&](ObjectImplementation* o) { o->setBooleanAttribute(w.on, false, true); }},
        {"integer", [&](ObjectImplementation* o) { o->getIntegerAttribute(w.size); }},
        {"set integer", [&](ObjectImplementation* o) { o->setIntegerAttribute(w.size, 1, true); }},
        {"real", [&](ObjectImplementation* o) { o->getRealAttribute(w.rate); }},
        {"set real", [&](ObjectImplementation* o) { o->setRealAttribute(w.rate, 1, true); }},
        {"parent", [&](ObjectImplementation* o) { dropOne(o->getParent(noParentRole)); }},
        {"parent by role", [&](ObjectImplementation* o) { dropOne(o->getParent(w.systemBoxParent)); }},
        {"children", [&](ObjectImplementation* o) { drop(o->getChildren(noChildRole, ::Uml::Class())); }},
        {"children by role", [&](ObjectImplementation* o) { drop(o->getChildren(w.boxPort, w.Port)); }},
        {"set children", [&](ObjectImplementation* o) { o->setChildren(w.boxPort, {}, true); }},
        {"new child", [&](ObjectImplementation* o) {
             dropOne(o->createChild(w.boxPort, w.Port, nullptr, false, false, false));
         }},
        {"detach", [](ObjectImplementation* o) { o->detach(); }},
        {"real archetype", [](ObjectImplementation* o) { o->hasRealArchetype(); }},
        {"subtype", [](ObjectImplementation* o) { o->isSubtype(); }},
        {"instance", [](ObjectImplementation* o) { o->isInstance(); }},
        {"archetype", [&](ObjectImplementation* o) { dropOne(o->getArchetype()); }},
        {"derived", [&](ObjectImplementation* o) { drop(o->getDerived()); }},
        {"instances", [&](ObjectImplementation* o) { drop(o->getInstances()); }},
        {"peers", [&](ObjectImplementation* o) { drop(o->getAssociation(w.groups, 0)); }},
        {"set peers", [&](ObjectImplementation* o) { o->setAssociation(w.groups, {}, 0, true); }},
        {"by name", [](ObjectImplementation* o) {
             std::string s;
             // Reading by name goes through a clone of the implementation wrapped in a new handle.
             ObjectHandle(o->clone()).GetStrValue("name", s);
         }},
    };
    const std::string gone = "Data Network is NULL in constructor! DravoObject without a data network ?!";
    auto checkKept = [&](const std::vector<Kept>& kept) {
        for (const Kept& k : kept) {
            SCOPED_TRACE(k.what);
            EXPECT_EQ(k.cls, k.handle.type());
            EXPECT_EQ(k.id, k.handle.uniqueId());
            // A copy of a kept handle still reports the kept id.
            ObjectHandle copy = k.handle;
            EXPECT_EQ(k.id, copy.uniqueId());
            for (const auto& [what, op] : operations)
                EXPECT_EQ(gone, messageOf([&] { op(copy.implementation()); })) << what;
        }
    };

    struct Row {
        const char* what;
        std::function<std::unique_ptr<DataNetwork>()> make;
        // A pointer to member, so each row closes its network with update or without.
        void (DataNetwork::*close)();
    };
    auto backend = [&] { return std::unique_ptr<DataNetwork>(fresh()); };
    const Row rows[] = {
        {"dispatching network", [] { return workstest::network(); }, &DataNetwork::CloseNoUpdate},
        {"backend network closed without update", backend, &DataNetwork::CloseNoUpdate},
        {"backend network closed with update", backend, &DataNetwork::CloseWithUpdate},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        n = row.make();
        n->OpenExisting(path, "", CHANGES_LOST_DEFAULT);
        const std::vector<Kept> kept = keep();
        ((*n).*row.close)();
        checkKept(kept);

        // The same network object opens the project again; the kept handles still refuse, though
        // objects with their ids exist again.
        n->OpenExisting(path, "", CHANGES_LOST_DEFAULT);
        checkKept(kept);
        // Passed to an object of the open project.
        const std::vector<Kept> live = keep();
        // live and kept follow keep's order: folder, model, instance, atom.
        ObjectImplementation* system = live[1].handle.implementation();
        ObjectImplementation* oldPort = kept[3].handle.implementation();
        ObjectImplementation* oldInstance = kept[2].handle.implementation();
        // A kept handle passed as an argument is refused in each of these four calls, just as when
        // it is the object called.
        EXPECT_EQ(gone, messageOf([&] { system->setChildren(w.systemBox, {oldInstance}, true); }));
        EXPECT_EQ(gone,
                  messageOf([&] { live[3].handle.implementation()->setParent(oldInstance, noParentRole, true); }));
        EXPECT_EQ(gone, messageOf([&] {
                      dropOne(system->createChild(w.systemBox, w.Box, oldInstance, false, false, false));
                  }));
        EXPECT_EQ(gone, messageOf([&] {
                      live[3].handle.implementation()->setAssociation(w.wireSrc, {oldPort}, 0, true);
                  }));
        // Nothing was changed through the kept handles, and the new ones work.
        EXPECT_EQ(w.Port, live[3].handle.type());
        EXPECT_EQ(kept[3].id, live[3].handle.uniqueId());
        // The new handle to the same port reads its size, so the refusals touched only the kept
        // handles.
        EXPECT_EQ(7, live[3].handle.getIntegerAttribute(w.size));
        EXPECT_EQ("S", live[1].handle.getStringAttribute(w.name));
        // The System still has one Box: the create that named a kept handle as archetype made
        // nothing.
        EXPECT_EQ(1u, live[1].handle.GetChildrenOfKind(w.Box).size());
        n->CloseNoUpdate();
    }
}

}  // namespace
