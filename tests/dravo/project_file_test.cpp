// Project files: a hand-written file read and written back, a project built
// through the interfaces saved and opened again, saving and closing, and
// every way a file can be refused.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../support/temp_folder.h"
#include "../support/write_failures.h"
#include "env_fixture.h"
#include "platform/atomic_file.h"
#include "platform/nesting.h"

namespace dravotest {
namespace {

using ArdoTest::readFile;
using ArdoTest::TempFolder;
using ArdoTest::writeFile;

// The hand-written project file the tests read; DRAVO_TEST_DATA names the folder that holds it.
const std::string kHandWritten = std::string(DRAVO_TEST_DATA) + "/plant_project.qarn";

// A project object made through its ProgID, neither created nor opened. The EXPECTs let a test go
// on with a null pointer if COM refuses.
ComPtr<IQarnProject> newProject() {
    CLSID clsid;
    EXPECT_EQ(S_OK, CLSIDFromProgID("Qarn.QarnProject", &clsid));
    ComPtr<IQarnProject> p;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, &p));
    return p;
}

// Open, Create and Save all take the file as a connection string of the form "QARN=" followed by
// the path.
BStr conn(const std::string& path) { return BStr::fromUtf8("QARN=" + path); }

// Open takes the read-only flag by address; its value after the call is not looked at here.
HRESULT openFile(const ComPtr<IQarnProject>& p, const std::string& path) {
    VARIANT_BOOL readOnly = VARIANT_TRUE;
    return p->Open(conn(path), &readOnly);
}

// Looks an object up by its id text and records a failure, with the last error, when no object has
// that id.
ComPtr<IQarnObject> byId(const ComPtr<IQarnProject>& p, const char* id) {
    ComPtr<IQarnObject> o;
    EXPECT_EQ(S_OK, p->GetObjectByID(id, o.GetAddressOf())) << id << ": " << lastError();
    return o;
}

// Null when the id belongs to a folder, since a folder is no IQarnFCO.
ComPtr<IQarnFCO> fcoById(const ComPtr<IQarnProject>& p, const char* id) { return as<IQarnFCO>(byId(p, id)); }

// The text of a registry value as the tests compare it: "<null>" where neither the object nor its
// kind holds one.
std::string registryOf(const ComPtr<IQarnFCO>& o, const char* path) {
    BStr v;
    EXPECT_EQ(S_OK, o->get_RegistryValue(path, &v));
    return text(v);
}

// A kind defined in the root folder of the project's paradigm.
ComPtr<IQarnMetaFCO> kindIn(const ComPtr<IQarnProject>& p, const char* name) {
    // Walks from the project's root meta to its root meta folder and takes the kind defined there
    // under that name.
    ComPtr<IQarnMetaProject> meta;
    EXPECT_EQ(S_OK, p->get_RootMeta(meta.GetAddressOf()));
    ComPtr<IQarnMetaFolder> rootKind;
    EXPECT_EQ(S_OK, meta->get_RootFolder(rootKind.GetAddressOf()));
    ComPtr<IQarnMetaFCO> kind;
    EXPECT_EQ(S_OK, rootKind->get_DefinedFCOByName(name, VARIANT_FALSE, kind.GetAddressOf()));
    return kind;
}

// The meta role of a model kind in the project's paradigm.
ComPtr<IQarnMetaRole> roleIn(const ComPtr<IQarnProject>& p, const char* model, const char* role) {
    ComPtr<IQarnMetaRole> r;
    // Finds the model kind through kindIn, then its role by name.
    EXPECT_EQ(S_OK, as<IQarnMetaModel>(kindIn(p, model))->get_RoleByName(role, r.GetAddressOf()));
    return r;
}

// Fixture that works on projects of its own, opened or created from files in a temporary folder,
// instead of a project made ready beforehand.
class ProjectFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // registerPlant makes the Plant paradigm, which most files here name, known before each
        // test.
        Testing::reset();
        registerPlant();
    }
    void TearDown() override {
        // Undoes any file-step hook and paradigm provider a test set, so no injected failure or
        // provider answer reaches the next test.
        platform::setFileStepHook(nullptr);
        setParadigmProvider(nullptr);
        Testing::reset();
    }
    // A project opened from a file in the folder that holds the text.
    ComPtr<IQarnProject> openText(const std::string& name, const std::string& text) {
        // Writes the text under that name in the temporary folder and opens it in a new project.
        // The project comes back even when the open failed.
        writeFile(folder.file(name), text);
        ComPtr<IQarnProject> p = newProject();
        EXPECT_EQ(S_OK, openFile(p, folder.file(name))) << lastError();
        return p;
    }
    // The bytes of the project saved under another name.
    std::string savedText(const ComPtr<IQarnProject>& p) {
        std::string saved = folder.file("saved.qarn");
        // With VARIANT_TRUE, Save writes a copy and leaves the project's own file name alone.
        // Every call overwrites the same "saved.qarn".
        EXPECT_EQ(S_OK, p->Save(conn(saved), VARIANT_TRUE)) << lastError();
        return readFile(saved);
    }
    // A file read and saved again at once: the bytes it is written back as.
    std::string writtenBack(const std::string& name, const std::string& text) {
        ComPtr<IQarnProject> p = openText(name, text);
        std::string saved = savedText(p);
        // Close with VARIANT_TRUE closes without saving, so the file that was opened stays as
        // written.
        EXPECT_EQ(S_OK, p->Close(VARIANT_TRUE)) << lastError();
        return saved;
    }
    // Holds every file a test writes; its listing shows whether anything stray was left.
    TempFolder folder;
};

// The writer's output must match the hand-written file exactly, so any change in formatting,
// attribute order or escapes fails here.
TEST_F(ProjectFiles, AHandWrittenFileIsWrittenBackByteForByte) {
    std::string original = readFile(kHandWritten);
    ASSERT_FALSE(original.empty());
    ComPtr<IQarnProject> p = openText("plant.qarn", original);
    EXPECT_EQ(original, savedText(p));

    // Closing with saving writes nothing when nothing changed; the file
    // stays as it was, and so it does after a change that was aborted.
    ComPtr<IQarnTerritory> t;
    // Changes need a territory and an open transaction. The rename is aborted, so the close with
    // VARIANT_FALSE, which saves, finds nothing changed and the file keeps its bytes.
    HR_OK(p->CreateTerritory(nullptr, t.GetAddressOf(), nullptr));
    HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
    HR_OK(fcoById(p, "id-0065-00000007")->put_Name("changed"));
    HR_OK(p->AbortTransaction());
    HR_OK(p->Close(VARIANT_FALSE));
    EXPECT_EQ(original, readFile(folder.file("plant.qarn")));
}

// A paradigm whose model kind takes one kind in two roles, and boards in
// boards and references to boards.
void registerNotes() {
    // The static initializer registers Notes on the first call in the process only; later calls do
    // nothing.
    static const bool registered = [] {
        Paradigm p;
        p.name = "Notes";
        p.version = "1";
        p.root.name = "RootFolder";
        p.root.rootObjects = {"Board"};
        KindDef note, tag, board, boardRef;
        note.name = "Note";
        note.objType = tag.objType = OBJTYPE_ATOM;
        tag.name = "Tag";
        board.name = "Board";
        board.objType = OBJTYPE_MODEL;
        // Board takes Note in two roles, Pinned and Loose, and each other kind in one. That
        // decides whether a child's element must name its role.
        board.roles = {{"Pinned", "Note"}, {"Loose", "Note"}, {"Tag", "Tag"}, {"Inner", "Board"}, {"Ref", "BoardRef"}};
        boardRef.name = "BoardRef";
        boardRef.objType = OBJTYPE_REFERENCE;
        boardRef.referable = {"Board"};
        p.root.kinds = {note, tag, board, boardRef};
        registerParadigm(p);
        return true;
    }();
    (void)registered;
}

// A model kind that takes one kind in two roles: its objects of that kind
// say their role, the others need not.
TEST_F(ProjectFiles, RolesAreWrittenWhereTheModelTakesTheKindInSeveral) {
    // A Board whose Notes say their role while its Tag does not is written back unchanged.
    registerNotes();
    const std::string original =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<qarn paradigm=\"Notes\" version=\"1\">\n"
        "  <folder kind=\"RootFolder\">\n"
        "    <model kind=\"Board\">\n"
        "      <atom kind=\"Note\" role=\"Pinned\" name=\"a\"/>\n"
        "      <atom kind=\"Note\" role=\"Loose\" name=\"b\"/>\n"
        "      <atom kind=\"Tag\" name=\"c\"/>\n"
        "      <atom kind=\"Note\" role=\"Pinned\" name=\"d\"/>\n"
        "    </model>\n"
        "  </folder>\n"
        "</qarn>\n";
    EXPECT_EQ(original, writtenBack("notes.qarn", original));
}

// Checks what reading the data file yields: ids, names, attributes, registry values, derivations,
// positions, references, chains and set members.
TEST_F(ProjectFiles, WhatAHandWrittenFileHolds) {
    ComPtr<IQarnProject> p = newProject();
    HR_OK(openFile(p, kHandWritten));

    // Ids in document order, and the one the file gives.
    ComPtr<IQarnFolder> root;
    HR_OK(p->get_RootFolder(root.GetAddressOf()));
    // The root folder is the file's first object element, so it takes serial 1.
    EXPECT_EQ("id-006a-00000001", idOf(root));
    EXPECT_EQ("Parts & spares", nameOf(byId(p, "id-006a-00000002")));
    ComPtr<IQarnFCO> pump = fcoById(p, "id-0065-00000003");
    ComPtr<IQarnFCO> system = fcoById(p, "id-0065-00000007");
    ComPtr<IQarnFCO> p1 = fcoById(p, "id-0065-00000009");
    ComPtr<IQarnFCO> p2 = fcoById(p, "id-0065-0000000d");
    EXPECT_EQ("Pump Plant pump 1 Pump", names(std::vector<ComPtr<IQarnFCO>>{pump, system, p1, p2}));
    EXPECT_EQ("feed line", nameOf(byId(p, "id-0068-00000028")));
    EXPECT_EQ("long way", nameOf(byId(p, "id-0068-00000029")));
    ComPtr<IQarnObject> none;
    // Ids no object holds are not found. Serial 3 is pump, a model, so the atom prefix 0066 with
    // serial 3 finds nothing.
    EXPECT_EQ(DRAVO_E_NOTFOUND, p->GetObjectByID("id-0068-00000015", none.GetAddressOf()));
    EXPECT_EQ(DRAVO_E_NOTFOUND, p->GetObjectByID("id-0066-00000003", none.GetAddressOf()));

    // Attributes: own values, values through the archetype, defaults.
    auto integer = [](const ComPtr<IQarnFCO>& o, const char* name) {
        // Reads an integer attribute, recording a failure with the last error if the read fails.
        int32_t v = 0;
        EXPECT_EQ(S_OK, o->get_IntAttrByName(name, &v)) << lastError();
        return v;
    };
    auto string = [](const ComPtr<IQarnFCO>& o, const char* name) {
        BStr v;
        EXPECT_EQ(S_OK, o->get_StrAttrByName(name, &v)) << lastError();
        return text(v);
    };
    // pump holds 20 of its own and p1 holds 30; p2 holds none of its own and reads 20 through its
    // archetype.
    EXPECT_EQ(20, integer(pump, "period"));
    EXPECT_EQ(30, integer(p1, "period"));
    EXPECT_EQ(20, integer(p2, "period"));
    // The escaped characters of the file read back as the plain characters.
    EXPECT_EQ("a <b> & \"c\"", string(p2, "label"));
    double rate = 0;
    HR_OK(p1->get_FloatAttrByName("rate", &rate));
    EXPECT_EQ(0.25, rate);
    VARIANT_BOOL active = VARIANT_TRUE;
    HR_OK(p1->get_BoolAttrByName("active", &active));
    EXPECT_EQ(VARIANT_FALSE, active);
    HR_OK(pump->get_BoolAttrByName("active", &active));
    EXPECT_EQ(VARIANT_TRUE, active);

    // Registry: own values first, else the kind's.
    EXPECT_EQ("pump.png", registryOf(pump, "icon"));
    // p1 is derived from pump, yet its icon is the kind's comp.png, not pump's pump.png: registry
    // values fall back to the kind, not to the archetype.
    EXPECT_EQ("comp.png", registryOf(p1, "icon"));
    EXPECT_EQ("kind value", registryOf(p1, "a/b"));
    // A value written over two lines in the file reads back with its line break.
    EXPECT_EQ("line one\nline two", registryOf(system, "note"));
    EXPECT_EQ("own value", registryOf(system, "a/b"));
    // Neither the System nor its kind gives an icon.
    EXPECT_EQ("<null>", registryOf(system, "icon"));

    // Derived objects: instance and subtype, inherited names and copies.
    VARIANT_BOOL instance = VARIANT_FALSE;
    // p1 is an instance and p2 a subtype; get_DerivedObjects shows that both come from pump.
    HR_OK(p1->get_IsInstance(&instance));
    EXPECT_EQ(VARIANT_TRUE, instance);
    HR_OK(p2->get_IsInstance(&instance));
    EXPECT_EQ(VARIANT_FALSE, instance);
    ComPtr<IQarnFCOs> derived;
    HR_OK(pump->get_DerivedObjects(derived.GetAddressOf()));
    EXPECT_EQ("pump 1 Pump", names(items(derived)));
    std::vector<ComPtr<IQarnFCO>> p1Children = childFCOs(p1);
    // p1 holds three children, the first two named in and outlet; p2 holds four.
    ASSERT_EQ(3u, p1Children.size());
    EXPECT_EQ("in outlet", names(std::vector<ComPtr<IQarnFCO>>{p1Children[0], p1Children[1]}));
    EXPECT_EQ(4u, childFCOs(p2).size());

    // Positions of named parts.
    ComPtr<IQarnFCO> out = fcoById(p, "id-0066-00000005");
    ComPtr<IQarnParts> parts;
    HR_OK(out->get_Parts(parts.GetAddressOf()));
    std::vector<ComPtr<IQarnPart>> ps = items(parts);
    ASSERT_EQ(2u, ps.size());
    int32_t x = 0, y = 0;
    // The second of the port's two parts sits at (5,-3); the null name pointer skips the part's
    // name.
    HR_OK(ps[1]->GetDravoAttrs(nullptr, &x, &y));
    EXPECT_EQ(5, x);
    EXPECT_EQ(-3, y);

    // References, chains and members.
    ComPtr<IQarnReference> r2 = as<IQarnReference>(fcoById(p, "id-0067-00000013"));
    ComPtr<IQarnFCO> referred;
    // r2 refers to another reference, the one named "to pump 1".
    HR_OK(r2->get_Referred(referred.GetAddressOf()));
    EXPECT_EQ("to pump 1", nameOf(referred));
    ComPtr<IQarnSimpleConnection> longWay = as<IQarnSimpleConnection>(fcoById(p, "id-0068-00000029"));
    ComPtr<IQarnFCO> dst;
    HR_OK(longWay->get_Dst(dst.GetAddressOf()));
    EXPECT_EQ("outlet", nameOf(dst));
    ComPtr<IQarnConnPoints> points;
    HR_OK(dst->get_ConnPoints(points.GetAddressOf()));
    std::vector<ComPtr<IQarnConnPoint>> ps2 = items(points);
    ASSERT_EQ(2u, ps2.size());
    // The chain at the outlet's second connection point runs through two references, the first
    // named "to r1".
    ComPtr<IQarnFCOs> chain;
    HR_OK(ps2[1]->get_References(chain.GetAddressOf()));
    EXPECT_EQ("to r1 to pump 1", names(items(chain)));
    ComPtr<IQarnFCOs> members;
    HR_OK(as<IQarnSet>(fcoById(p, "id-0069-0000002a"))->get_Members(members.GetAddressOf()));
    EXPECT_EQ("pump 1 feed", names(items(members)));
    // Closing with VARIANT_TRUE leaves the data file as it is.
    HR_OK(p->Close(VARIANT_TRUE));
}

// A project is created in a new file, changed and committed, saved as a copy, closed with and
// without saving, reopened and saved under a new name.
TEST_F(ProjectFiles, SavingClosingAndSavingUnderAnotherName) {
    std::string path = folder.file("new.qarn");
    ComPtr<IQarnProject> p = newProject();
    HR_OK(p->Create(conn(path), "Plant"));
    ComPtr<IQarnTerritory> t;
    HR_OK(p->CreateTerritory(nullptr, t.GetAddressOf(), nullptr));
    HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
    ComPtr<IQarnFolder> root;
    HR_OK(p->get_RootFolder(root.GetAddressOf()));
    auto kind = [&](const char* name) { return kindIn(p, name); };
    ComPtr<IQarnFCO> comp;
    HR_OK(root->CreateRootObject(kind("Component").Get(), comp.GetAddressOf()));
    HR_OK(comp->put_Name("c"));
    ComPtr<IQarnFCO> sys;
    HR_OK(root->CreateRootObject(kind("System").Get(), sys.GetAddressOf()));
    ComPtr<IQarnMetaRole> refRole;
    HR_OK(as<IQarnMetaModel>(kind("System"))->get_RoleByName("Ref", refRole.GetAddressOf()));
    ComPtr<IQarnFCO> ref;
    HR_OK(as<IQarnModel>(sys)->CreateChildObject(refRole.Get(), ref.GetAddressOf()));
    HR_OK(as<IQarnReference>(ref)->put_Referred(comp.Get()));
    // An object made and destroyed in the same transaction still uses up its serial. Root folder
    // 1, c 2, the System 3, the reference 4 and doomed 5, so next-serial is written as 6.
    ComPtr<IQarnFCO> doomed;
    HR_OK(root->CreateRootObject(kind("Component").Get(), doomed.GetAddressOf()));
    HR_OK(doomed->DestroyObject());
    HR_OK(p->CommitTransaction());

    // Saved under another name without taking it: the project keeps its own.
    std::string other = folder.file("other.qarn");
    HR_OK(p->Save(conn(other), VARIANT_TRUE));
    // No ids are written, since each object's serial is one above the one before it. The Component
    // is written with key k2, from its serial, because the reference names it.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<qarn paradigm=\"Plant\" version=\"1.0\" next-serial=\"6\">\n"
        "  <folder kind=\"RootFolder\">\n"
        "    <model kind=\"Component\" key=\"k2\" name=\"c\"/>\n"
        "    <model kind=\"System\">\n"
        "      <reference kind=\"ComponentRef\" referred=\"k2\"/>\n"
        "    </model>\n"
        "  </folder>\n"
        "</qarn>\n";
    EXPECT_EQ(expected, readFile(other));
    // Neither Create nor the copy wrote the project's own new.qarn.
    EXPECT_EQ(std::set<std::string>{"other.qarn"}, folder.listing());

    // Closing with saving writes the project's own file; closing without
    // saving writes nothing.
    HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
    HR_OK(comp->put_Name("renamed"));
    HR_OK(p->CommitTransaction());
    // With VARIANT_FALSE the close writes the project's own file, now holding the rename.
    HR_OK(p->Close(VARIANT_FALSE));
    std::string saved = readFile(path);
    EXPECT_NE(std::string::npos, saved.find("name=\"renamed\""));

    // A closed project object can open a file again.
    HR_OK(openFile(p, path));
    HR_OK(p->CreateTerritory(nullptr, t.ReleaseAndGetAddressOf(), nullptr));
    HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
    // Id 2 is c. Its rename is committed, but the close with VARIANT_TRUE drops it, so the file
    // stays as saved.
    HR_OK(fcoById(p, "id-0065-00000002")->put_Name("lost"));
    ComPtr<IQarnFCO> made;
    HR_OK(p->get_RootFolder(root.ReleaseAndGetAddressOf()));
    HR_OK(root->CreateRootObject(kind("Component").Get(), made.GetAddressOf()));
    // Serial 5 stays used after reopening, because the file carries next-serial 6.
    EXPECT_EQ("id-0065-00000006", idOf(made));  // the counter survives the file
    HR_OK(p->CommitTransaction());
    HR_OK(p->Close(VARIANT_TRUE));
    EXPECT_EQ(saved, readFile(path));

    // Saving under a new name takes it.
    HR_OK(openFile(p, path));
    std::string renamed = folder.file("renamed.qarn");
    // With VARIANT_FALSE the save takes renamed.qarn as the project's own file. The close that
    // follows writes there, and new.qarn keeps its bytes.
    HR_OK(p->Save(conn(renamed), VARIANT_FALSE));
    HR_OK(p->CreateTerritory(nullptr, t.ReleaseAndGetAddressOf(), nullptr));
    HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
    HR_OK(fcoById(p, "id-0065-00000002")->put_Name("third"));
    HR_OK(p->CommitTransaction());
    HR_OK(p->Close(VARIANT_FALSE));
    EXPECT_EQ(saved, readFile(path));
    EXPECT_NE(std::string::npos, readFile(renamed).find("name=\"third\""));
}

// Writing the project file may fail at any step; after each failure the old file must still be
// there with its old bytes.
TEST_F(ProjectFiles, AFailedSaveKeepsTheOldFile) {
    std::string path = folder.file("kept.qarn");
    ComPtr<IQarnProject> p;
    // Puts the data file at path, opens it in a new project and commits a rename, so each save or
    // close has a change to write.
    auto openChanged = [&] {
        writeFile(path, readFile(kHandWritten));
        p = newProject();
        HR_OK(openFile(p, path));
        ComPtr<IQarnTerritory> t;
        HR_OK(p->CreateTerritory(nullptr, t.GetAddressOf(), nullptr));
        HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
        HR_OK(fcoById(p, "id-0065-00000007")->put_Name("changed"));
        HR_OK(p->CommitTransaction());
    };
    // Saving and closing with a save, each failing at every step of writing.
    struct Row {
        const char* what;
        std::function<HRESULT()> save;
    };
    // The two ways the project's own file gets written: saving a copy onto its own path, and
    // closing with VARIANT_FALSE.
    const Row rows[] = {
        {"save", [&] { return p->Save(conn(path), VARIANT_TRUE); }},
        {"close", [&] { return p->Close(VARIANT_FALSE); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The helper gets the folder, the file that must stay intact, openChanged to set up each
        // try, and the try itself, which returns the message of the failure it met.
        ArdoTest::failEveryStep({
            folder.path(),
            path,
            openChanged,
            [&] {
                // Writes the project's own file in the row's way.
                HRESULT hr = row.save();
                // A write that succeeds is recorded as "<no exception>"; otherwise the try reports
                // the last error.
                std::string message = hr == S_OK ? "<no exception>" : lastError();
                if (hr != S_OK) {
                    // Whatever step failed, the failure must come back as DRAVO_E_FILE.
                    EXPECT_EQ(DRAVO_E_FILE, hr);
                }
                // The project stays open after a failed close.
                p->Close(VARIANT_TRUE);
                return message;
            },
        });
    }
    // The project stays open after a failed close, and the next one saves.
    openChanged();
    // A hook that fails only the rename step, with EACCES; returning 0 lets every other step go
    // on.
    platform::setFileStepHook([](platform::FileStep s, const std::string&) {
        return s == platform::FileStep::rename ? EACCES : 0;
    });
    // The refused close leaves the project open with its change, so once the hook is gone a second
    // close writes it.
    EXPECT_EQ(DRAVO_E_FILE, p->Close(VARIANT_FALSE));
    platform::setFileStepHook(nullptr);
    HR_OK(p->Close(VARIANT_FALSE));
    EXPECT_NE(std::string::npos, readFile(path).find("name=\"changed\""));

    // A folder that does not exist.
    HR_OK(openFile(p, path));
    // A save into a folder that does not exist fails as DRAVO_E_FILE.
    EXPECT_EQ(DRAVO_E_FILE, p->Save(conn(folder.file("missing/x.qarn")), VARIANT_TRUE));
    HR_OK(p->Close(VARIANT_TRUE));
}

// Objects added through the interfaces to the data file's project are saved, read back, and saved
// again to the same bytes.
TEST_F(ProjectFiles, AProjectMadeThroughTheInterfacesReadsBackToTheSameBytes) {
    std::string path = folder.file("made.qarn");
    ComPtr<IQarnProject> p = newProject();
    HR_OK(openFile(p, kHandWritten));
    ComPtr<IQarnTerritory> t;
    HR_OK(p->CreateTerritory(nullptr, t.GetAddressOf(), nullptr));
    HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
    // New objects other objects point at need keys; odd texts need escapes.
    ComPtr<IQarnFCO> system = fcoById(p, "id-0065-00000007");
    ComPtr<IQarnMetaFCO> systemKind;
    HR_OK(system->get_Meta(systemKind.GetAddressOf()));
    ComPtr<IQarnMetaRole> portRole, groupRole;
    HR_OK(as<IQarnMetaModel>(systemKind)->get_RoleByName("Port", portRole.GetAddressOf()));
    HR_OK(as<IQarnMetaModel>(systemKind)->get_RoleByName("Group", groupRole.GetAddressOf()));
    ComPtr<IQarnFCO> port, group;
    HR_OK(as<IQarnModel>(system)->CreateChildObject(portRole.Get(), port.GetAddressOf()));
    // A name with a tab, quotes, CR LF, the ampersand and angle brackets, characters beyond ASCII
    // and one outside the Basic Multilingual Plane.
    HR_OK(port->put_Name(BStr(u"tab\there \"quoted\"\r\nnext & <last> gr\u00fc\u00df \U0001F600")));
    HR_OK(port->put_RegistryValue("x", BStr(u" spaced \r\n")));
    HR_OK(as<IQarnModel>(system)->CreateChildObject(groupRole.Get(), group.GetAddressOf()));
    // The group names the port as a member, so the port needs a key in the file.
    HR_OK(as<IQarnSet>(group)->AddMember(port.Get()));
    HR_OK(p->CommitTransaction());
    // With VARIANT_FALSE, made.qarn becomes the project's own file; the close with VARIANT_TRUE
    // then writes nothing more.
    HR_OK(p->Save(conn(path), VARIANT_FALSE));
    HR_OK(p->Close(VARIANT_TRUE));
    std::string first = readFile(path);
    // In an attribute value, tab, CR and LF are written as character references, since an XML
    // reader would otherwise turn them into spaces. Quotes, ampersand and angle brackets become
    // entities; the other characters stay as UTF-8.
    EXPECT_NE(std::string::npos, first.find("name=\"tab&#9;here &quot;quoted&quot;&#13;&#10;next &amp; &lt;last&gt; "
                                            "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80\""))
        << first;
    // In element text only the CR is escaped, since XML readers turn a raw CR LF into LF; the LF
    // and the spaces at both ends stay as they are.
    EXPECT_NE(std::string::npos, first.find("<reg path=\"x\"> spaced &#13;\n</reg>")) << first;

    // The same project object reopens the saved file, which must give the texts back unchanged.
    HR_OK(openFile(p, path));
    BStr name;
    HR_OK(fcoById(p, idOf(port).c_str())->get_Name(&name));
    // str() gives the UTF-16 text, so the name is compared unit by unit.
    EXPECT_EQ(u"tab\there \"quoted\"\r\nnext & <last> gr\u00fc\u00df \U0001F600", name.str());
    EXPECT_EQ(" spaced \r\n", registryOf(fcoById(p, idOf(port).c_str()), "x"));
    std::string again = folder.file("again.qarn");
    HR_OK(p->Save(conn(again), VARIANT_TRUE));
    // A second save of what was read must give the first save's bytes.
    EXPECT_EQ(first, readFile(again));
    HR_OK(p->Close(VARIANT_TRUE));
}

// A subtype of a system ("d"), and a subtype of that ("d2", written first),
// whose inherited copies leave their links out: each copy links the copies of
// what its archetype links. Saved, the links are written out; a copy that no
// longer links what its archetype links says so, and reads back that way.
TEST_F(ProjectFiles, DerivedObjectsTakeTheLinksTheirElementsLeaveOut) {
    // Writes one System: key "s" for the archetype, "d" for its subtype, "d2" for the subtype of
    // d. Each part's key takes the System key as prefix and, in d and d2, names its archetype; for
    // d2 and r: key "d2.r", archetype "d.r", inherited. links says whether links are written; each
    // $ becomes the prefix.
    auto system = [](const std::string& key, const std::string& id, const std::string& archetype, bool links) {
        std::string x = "    <model kind=\"System\"" + id + " key=\"" + key + "\"" + archetype + ">\n";
        auto line = [&](const std::string& text) { x += "      " + text + "\n"; };
        auto copy = [&](const char* part) {
            std::string k = key == "s" ? part : key + "." + part;
            std::string archetype = key == "s" ? std::string() : key == "d" ? part : std::string("d.") + part;
            return " key=\"" + k + "\"" +
                   (archetype.empty() ? " name=\"" + std::string(part) + "\""
                                      : " archetype=\"" + archetype + "\" inherited=\"true\"");
        };
        std::string prefix = key == "s" ? "" : key + ".";
        auto link = [&](std::string text) {
            if (!links) return std::string();
            for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, prefix);
            return text;
        };
        line("<model kind=\"Component\"" + copy("c") + ">");
        line("  <atom kind=\"Port\"" + copy("p") + "/>");
        line("</model>");
        line("<atom kind=\"Port\"" + copy("sp") + "/>");
        line("<reference kind=\"ComponentRef\"" + copy("r") + link(" referred=\"$c\"") + "/>");
        line("<reference kind=\"ComponentRef\"" + copy("q") + link(" referred=\"$c\"") + "/>");
        line("<connection kind=\"Flow\"" + copy("f") + link(" src=\"$sp\" dst=\"$p\" dst-chain=\"$r\"") + "/>");
        line("<set kind=\"Group\"" + copy("g") + link(" members=\"$c $sp\"") + "/>");
        return x + "    </model>\n";
    };
    // d2 comes first with id 18 (hex 12) given; s follows with id 2 given, then d with none.
    auto file = [&](bool links) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qarn paradigm=\"Plant\" version=\"1.0\">\n"
               "  <folder kind=\"RootFolder\">\n" +
               system("d2", " id=\"id-0065-00000012\"", " archetype=\"d\"", links) +
               system("s", " id=\"id-0065-00000002\"", "", true) + system("d", "", " archetype=\"s\"", links) +
               "  </folder>\n</qarn>\n";
    };
    // The derived systems are read without their links and saved with them, each copy linking its
    // own System's copies.
    const std::string written = file(false);
    ComPtr<IQarnProject> p = openText("derived.qarn", written);
    EXPECT_EQ(file(true), savedText(p)) << written;

    // Through the interfaces: d's copy of the flow ends at d's copies, the
    // chain through d's copy of the reference.
    ComPtr<IQarnFCO> d = fcoById(p, "id-0065-0000000a");
    std::vector<ComPtr<IQarnFCO>> copies = childFCOs(d);
    ASSERT_EQ(6u, copies.size());  // c (holding p), sp, r, q, f, g
    ComPtr<IQarnFCO> dst;
    // copies[4] is d's copy of the flow, and the first child of copies[0] is d's copy of the port
    // the flow must end at.
    HR_OK(as<IQarnSimpleConnection>(copies[4])->get_Dst(dst.GetAddressOf()));
    ASSERT_EQ(childFCOs(copies[0])[0].Get(), dst.Get());
    ComPtr<IQarnConnPoints> points;
    HR_OK(dst->get_ConnPoints(points.GetAddressOf()));
    ASSERT_EQ(1u, items(points).size());
    ComPtr<IQarnFCOs> chain;
    HR_OK(items(points)[0]->get_References(chain.GetAddressOf()));
    ASSERT_EQ(1u, items(chain).size());
    // The chain holds d's own copy of r, not s's r.
    EXPECT_EQ(copies[2].Get(), items(chain)[0].Get());

    // A copy whose reference or set was emptied keeps it empty.
    ComPtr<IQarnTerritory> t;
    HR_OK(p->CreateTerritory(nullptr, t.GetAddressOf(), nullptr));
    HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
    // Emptying q's reference and removing both members of g leaves copies whose links differ from
    // their archetypes'.
    HR_OK(as<IQarnReference>(copies[3])->put_Referred(nullptr));
    HR_OK(as<IQarnSet>(copies[5])->RemoveMember(copies[0].Get()));
    HR_OK(as<IQarnSet>(copies[5])->RemoveMember(copies[1].Get()));
    HR_OK(p->CommitTransaction());
    // savedText writes a copy while the project stays open.
    std::string emptied = savedText(p);
    // Written as referred="" and members="", so reading does not give them the archetype's links
    // again.
    EXPECT_NE(std::string::npos, emptied.find("key=\"d.q\" archetype=\"q\" inherited=\"true\" referred=\"\"/>"));
    EXPECT_NE(std::string::npos, emptied.find("key=\"d.g\" archetype=\"g\" inherited=\"true\" members=\"\"/>"));
    HR_OK(p->Close(VARIANT_TRUE));
    p = openText("emptied.qarn", emptied);
    // Reading the emptied file and saving it again gives the same bytes.
    EXPECT_EQ(emptied, savedText(p));
    HR_OK(p->Close(VARIANT_TRUE));
}

// Links a derived board's copies leave to the archetype: one to the
// archetype itself leads to the derived board, one to a board inside it to
// the derived board's own copy of that board, not to a board derived from
// it that the derived board holds besides (placed last, so that it is met
// first when the derived board's copies are looked up).
TEST_F(ProjectFiles, LinksLeftToTheArchetypeLeadIntoTheDerivedObjectItself) {
    registerNotes();
    // Writes Board a, holding a.in and references to a and to a.in, and d derived from a. selfLink
    // and innerLink are the referred attributes of d's copies, empty where the link is left to the
    // archetype.
    auto file = [](const std::string& selfLink, const std::string& innerLink) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<qarn paradigm=\"Notes\" version=\"1\">\n"
               "  <folder kind=\"RootFolder\">\n"
               "    <model kind=\"Board\" key=\"a\">\n"
               "      <model kind=\"Board\" key=\"a.in\"/>\n"
               "      <reference kind=\"BoardRef\" key=\"a.self\" referred=\"a\"/>\n"
               "      <reference kind=\"BoardRef\" key=\"a.inner\" referred=\"a.in\"/>\n"
               "    </model>\n"
               "    <model kind=\"Board\" key=\"d\" archetype=\"a\">\n"
               "      <model kind=\"Board\" key=\"d.in\" archetype=\"a.in\" inherited=\"true\"/>\n"
               "      <reference kind=\"BoardRef\" archetype=\"a.self\" inherited=\"true\"" + selfLink + "/>\n"
               "      <reference kind=\"BoardRef\" archetype=\"a.inner\" inherited=\"true\"" + innerLink + "/>\n"
               "      <model kind=\"Board\" archetype=\"a.in\"/>\n"
               "    </model>\n"
               "  </folder>\n"
               "</qarn>\n";
    };
    // Read with both links left out, d's copies are written back pointing at d and d.in, not at
    // the later Board derived from a.in.
    EXPECT_EQ(file(" referred=\"d\"", " referred=\"d.in\""), writtenBack("boards.qarn", file("", "")));
}

// A connection lacks the ends its element leaves out or empty, and a copy of
// a connection those its element unsets, though its archetype has them;
// written back in the writer's shape.
TEST_F(ProjectFiles, ConnectionsLackTheEndsTheirElementsLeaveOutOrUnset) {
    // dst is the first connection's dst attribute text, and unset the value of the copy's unset.
    auto file = [](const std::string& dst, const std::string& unset) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<qarn paradigm=\"Plant\" version=\"1.0\">\n"
               "  <folder kind=\"RootFolder\">\n"
               "    <model kind=\"System\">\n"
               "      <atom kind=\"Port\" key=\"sp\"/>\n"
               "      <connection kind=\"Flow\"" + dst + "/>\n"
               "      <connection kind=\"Flow\" src=\"sp\"/>\n"
               "    </model>\n"
               "    <model kind=\"Component\" key=\"a\">\n"
               "      <atom kind=\"Port\" key=\"p\"/>\n"
               "      <connection kind=\"Flow\" key=\"both\" src=\"p\" dst=\"p\"/>\n"
               "    </model>\n"
               "    <model kind=\"Component\" archetype=\"a\">\n"
               "      <atom kind=\"Port\" archetype=\"p\" inherited=\"true\"/>\n"
               "      <connection kind=\"Flow\" archetype=\"both\" inherited=\"true\" unset=\"" + unset + "\"/>\n"
               "    </model>\n"
               "  </folder>\n"
               "</qarn>\n";
    };
    // dst="" reads as no destination and is written back as no attribute at all. " dst  src " is
    // written back as "src dst", single spaced and source first.
    EXPECT_EQ(file("", "src dst"), writtenBack("ends.qarn", file(" dst=\"\"", " dst  src ")));
}

// A component with a port and two flows, as the root folder of a file holds
// it: the archetype of the objects below that lack copies of the flows.
const std::string kTwoFlows = "    <model kind=\"Component\" key=\"a\">\n"
                              "      <atom kind=\"Port\" key=\"p\"/>\n"
                              "      <connection kind=\"Flow\" key=\"f\" src=\"p\" dst=\"p\"/>\n"
                              "      <connection kind=\"Flow\" key=\"g\" src=\"p\"/>\n"
                              "    </model>\n";

// A derived object names the children of its archetype it holds no copy of,
// in any order and with keys defined further down; written back in the
// archetype's order. A subtype of it copies what it holds and lacks nothing.
TEST_F(ProjectFiles, DerivedObjectsNameTheCopiesTheyLack) {
    // The first model, a subtype of d written before d, holds a copy of d.p. d lacks its copies of
    // a's flows f and g, whose keys come further down, in kTwoFlows.
    auto file = [](const std::string& lacks) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<qarn paradigm=\"Plant\" version=\"1.0\">\n"
               "  <folder kind=\"RootFolder\">\n"
               "    <model kind=\"Component\" archetype=\"d\">\n"
               "      <atom kind=\"Port\" archetype=\"d.p\" inherited=\"true\"/>\n"
               "    </model>\n"
               "    <model kind=\"Component\" key=\"d\" archetype=\"a\" lacks=\"" + lacks + "\">\n"
               "      <atom kind=\"Port\" key=\"d.p\" archetype=\"p\" inherited=\"true\"/>\n"
               "    </model>\n" +
               kTwoFlows +
               "  </folder>\n"
               "</qarn>\n";
    };
    // " g\n f " is written back as "f g", in a's order.
    EXPECT_EQ(file("f g"), writtenBack("lacks.qarn", file(" g\n f ")));
}

// Derived objects a subtype holds of its own are no copies of its
// archetype's children: a subtype that lacks as many copies as it holds such
// objects still names what it lacks, and its file opens again.
TEST_F(ProjectFiles, ASubtypeLacksCopiesBesideDerivedObjectsOfItsOwn) {
    // The subtype holds its port copy and two instances of c of its own, and lacks its copies of f
    // and g: two own objects beside two lacked copies.
    const std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<qarn paradigm=\"Plant\" version=\"1.0\">\n"
                             "  <folder kind=\"RootFolder\">\n"
                             "    <model kind=\"Component\" archetype=\"a\" lacks=\"f g\">\n"
                             "      <atom kind=\"Port\" archetype=\"p\" inherited=\"true\"/>\n"
                             "      <model kind=\"Component\" archetype=\"c\" instance=\"true\"/>\n"
                             "      <model kind=\"Component\" archetype=\"c\" instance=\"true\"/>\n"
                             "    </model>\n" +
                             kTwoFlows +
                             "    <model kind=\"Component\" key=\"c\"/>\n"
                             "  </folder>\n"
                             "</qarn>\n";
    const std::string written = writtenBack("own.qarn", file);
    EXPECT_EQ(file, written);
    // Closing with VARIANT_FALSE writes again.qarn, its own file, and must succeed too.
    ComPtr<IQarnProject> again = openText("again.qarn", written);
    EXPECT_EQ(S_OK, again->Close(VARIANT_FALSE)) << lastError();
}

// The last serial an id may have, and the next serial after it.
TEST_F(ProjectFiles, TheLargestSerialsAreRead) {
    // Builds a project with one System of the given id; qarn adds attributes to the qarn element.
    auto file = [](const char* qarn, const char* id) {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qarn paradigm=\"Plant\" version=\"1.0\"") + qarn +
               ">\n  <folder kind=\"RootFolder\">\n    <model kind=\"System\" id=\"" + id +
               "\"/>\n  </folder>\n</qarn>\n";
    };
    // First row: the System at 05f5e0ff, serial 99999999, the last, with no next-serial. Second
    // row: next-serial one past it and the id just below. Both come back unchanged, so next-serial
    // is left out where it would be one above the highest id and written where it is not.
    for (const std::string& text : {file("", "id-0065-05f5e0ff"), file(" next-serial=\"100000000\"", "id-0065-05f5e0fe")}) {
        SCOPED_TRACE(text);
        // writtenBack saves a copy right after reading, so the bytes show how the reader kept the
        // serials.
        EXPECT_EQ(text, writtenBack("last.qarn", text));
    }
}

// A project has the serials from its next one to the last left: each new
// object takes one, an abort gives none back, and with none left nothing is
// made.
TEST_F(ProjectFiles, EachNewObjectTakesOneOfTheSerialsLeft) {
    struct Row {
        const char* qarn;
        int32_t left;
    };
    // left is 100000000 minus the next serial. A file without next-serial holds only the root
    // folder, serial 1, so 2 is next and 99999998 are left; next-serial 99999999 leaves 1, and
    // 100000000 leaves 0.
    const Row rows[] = {{"", 99999998}, {" next-serial=\"99999999\"", 1}, {" next-serial=\"100000000\"", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.qarn);
        // These files have no XML declaration, and they still open.
        ComPtr<IQarnProject> p = openText("left.qarn", std::string("<qarn paradigm=\"Plant\" version=\"1.0\"") +
                                                           row.qarn + ">\n  <folder kind=\"RootFolder\"/>\n</qarn>\n");
        auto left = [&] {
            int32_t count = -1;
            EXPECT_EQ(S_OK, p->get_SerialsLeft(&count)) << lastError();
            return count;
        };
        // Counted before any create.
        EXPECT_EQ(row.left, left());
        ComPtr<IQarnTerritory> t;
        HR_OK(p->CreateTerritory(nullptr, t.GetAddressOf(), nullptr));
        HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
        ComPtr<IQarnFolder> root;
        HR_OK(p->get_RootFolder(root.GetAddressOf()));
        ComPtr<IQarnFCO> made;
        // With no serial left, the create fails with DRAVO_E_IDSPACE.
        const HRESULT hr = root->CreateRootObject(kindIn(p, "System").Get(), made.GetAddressOf());
        if (row.left > 0) {
            EXPECT_EQ(S_OK, hr) << lastError();
        } else {
            EXPECT_EQ(DRAVO_E_IDSPACE, hr);
            EXPECT_EQ("IQarnFolder::CreateRootObject: every serial up to 99999999 has been used", lastError());
        }
        // A create that succeeded takes one serial, and the abort after it does not give the
        // serial back.
        const int32_t afterwards = row.left > 0 ? row.left - 1 : 0;
        EXPECT_EQ(afterwards, left());
        HR_OK(p->AbortTransaction());
        EXPECT_EQ(afterwards, left());
        // VARIANT_TRUE closes without writing, so left.qarn stays as written until the next row
        // writes it again.
        HR_OK(p->Close(VARIANT_TRUE));
    }
}

// Objects nest as deep as every file of the system takes them, the root
// folder being level 1: such a project is read, written in proportion to its
// model (the indent stops growing) and read back; one level more is refused
// when it is saved, before any file is replaced. (A file that nests deeper
// is a row of EveryRefusedFileSaysWhereAndWhy.)
TEST_F(ProjectFiles, ProjectsNestAsDeepAsEveryFileTakesThem) {
    // There are maxNestingDepth levels, from the root folder's level 1 down to the deepest model.
    // The indent stops growing at maxIndentLevel, which keeps lines short, so the file stays under
    // 200 bytes a level.
    const size_t levels = platform::maxNestingDepth;
    auto indent = [](size_t level) { return std::string(2 * std::min(level, platform::maxIndentLevel), ' '); };
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qarn paradigm=\"Plant\" version=\"1.0\">\n" +
                       indent(1) + "<folder kind=\"RootFolder\">\n";
    // Levels 2 up to one above the deepest open a model; the deepest is an empty element; then the
    // same levels close in reverse.
    for (size_t level = 2; level < levels; ++level) text += indent(level) + "<model kind=\"Component\">\n";
    text += indent(levels) + "<model kind=\"Component\"/>\n";
    for (size_t level = levels - 1; level >= 2; --level) text += indent(level) + "</model>\n";
    text += indent(1) + "</folder>\n</qarn>\n";
    EXPECT_LT(text.size(), 200 * levels);
    ComPtr<IQarnProject> p = openText("deep.qarn", text);
    // A file at the greatest depth reads and writes back unchanged.
    EXPECT_EQ(text, savedText(p));

    ComPtr<IQarnTerritory> t;
    HR_OK(p->CreateTerritory(nullptr, t.GetAddressOf(), nullptr));
    HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
    ComPtr<IQarnFCO> deeper;
    // Serials go up by one in document order, so the model at level n has serial n. The deepest,
    // at 10000, is id-0065-00002710, and its new Sub child lies at level 10001.
    HR_OK(as<IQarnModel>(fcoById(p, "id-0065-00002710"))
              ->CreateChildObject(roleIn(p, "Component", "Sub").Get(), deeper.GetAddressOf()));
    HR_OK(p->CommitTransaction());
    const std::string path = folder.file("deep.qarn");
    // The close with VARIANT_FALSE is refused before anything is written.
    EXPECT_EQ(DRAVO_E_FILE, p->Close(VARIANT_FALSE));
    EXPECT_EQ("IQarnProject::Close: Cannot write file '" + path +
                  "': Component '' (id-0065-00002711) lies 10001 levels deep, and a project file nests objects at "
                  "most 10000 levels deep",
              lastError());
    // deep.qarn keeps its bytes, and no other file besides saved.qarn was left behind.
    EXPECT_EQ(text, readFile(path));
    EXPECT_EQ((std::set<std::string>{"deep.qarn", "saved.qarn"}), folder.listing());
    // VARIANT_TRUE closes without saving, ending the project the refused close left open.
    HR_OK(p->Close(VARIANT_TRUE));
}

// A file of the Plant paradigm with the given content inside the root folder.
std::string plantFile(const std::string& inside) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qarn paradigm=\"Plant\" version=\"1.0\">\n"
           "<folder kind=\"RootFolder\">\n" +
           inside + "</folder>\n</qarn>\n";
}

// Each refused file is opened in a new project. The open must fail with the case's code and a
// message giving the line and the reason, and leave the project unopened.
TEST_F(ProjectFiles, EveryRefusedFileSaysWhereAndWhy) {
    struct Case {
        const char* what;
        std::string content;
        HRESULT hr;
        std::string message;  // after "IQarnProject::Open: F:"
    };
    const std::string sys = "<model kind=\"System\">\n";
    const std::string plant = "<qarn paradigm=\"Plant\" version=\"1.0\">\n";
    // A component with a flow, and a subtype whose copy of the flow has the
    // attributes given (on line 6).
    auto flowCopy = [](const std::string& attributes) {
        return "<model kind=\"Component\" key=\"a\"><connection kind=\"Flow\" key=\"f\"/></model>\n"
               "<model kind=\"Component\" archetype=\"a\">\n"
               "<connection kind=\"Flow\" archetype=\"f\" inherited=\"true\"" +
               attributes + "/>\n</model>\n";
    };
    // XML 1.1 takes a control character as a reference; a project file can
    // not hold one.
    auto xml11 = [](std::string text) {
        // Replaces only the first line. An XML 1.1 reader then accepts &#1;, so the refusal comes
        // from the project file's own check.
        return text.replace(0, text.find('\n'), "<?xml version=\"1.1\" encoding=\"UTF-8\"?>");
    };
    // Components inside components, each on a line of its own, one level
    // deeper than objects may nest; the root folder is on line 3.
    std::string tooDeep;
    for (unsigned level = 2; level <= platform::maxNestingDepth + 1; ++level) tooDeep += "<model kind=\"Component\">\n";
    for (unsigned level = 2; level <= platform::maxNestingDepth + 1; ++level) tooDeep += "</model>\n";
    registerNotes();
    // A provider that answers another paradigm than the one asked for.
    setParadigmProvider([](const std::string& name) -> std::optional<Paradigm> {
        if (name != "Misnamed") return std::nullopt;
        return plantParadigm();
    });
    // Messages count lines from 1: with plantFile the first inner line is 4, inside sys it is 5. A
    // 64 KiB value is shown as its first 256 bytes plus the rest's count, 65536 - 256 = 65280. Ids
    // follow document order: after sys at 2, a first child Component is 3.
    std::vector<Case> cases = {
        {"malformed XML", plantFile("<model kind=\"System\">\n</atom>\n"), DRAVO_E_FORMAT,
         "5:3: malformed XML (inside <model>): expected end of tag 'model'"},
        {"not a project file", "<project/>", DRAVO_E_FORMAT, "1: <project>: a project file's outermost element is <qarn>"},
        {"unknown paradigm", "<qarn paradigm=\"Nope\" version=\"1.0\"/>", DRAVO_E_PARADIGM,
         "1: <qarn>: no paradigm named 'Nope' is known"},
        {"other version", "<qarn paradigm=\"Plant\" version=\"2.0\"/>", DRAVO_E_PARADIGM,
         "1: <qarn>: the file is of version '2.0' of paradigm 'Plant', the known paradigm is version '1.0'"},
        {"next serial at the highest id",
         "<qarn paradigm=\"Plant\" version=\"1.0\" next-serial=\"9\">\n<folder kind=\"RootFolder\">\n"
         "<model kind=\"System\" id=\"id-0065-00000009\"/>\n</folder>\n</qarn>\n",
         DRAVO_E_FORMAT, "1: <qarn>: next-serial 9 is not above the highest id in the file (9)"},
        {"next serial below the highest id",
         "<qarn paradigm=\"Plant\" version=\"1.0\" next-serial=\"2\">\n<folder kind=\"RootFolder\">\n"
         "<model kind=\"System\"/>\n<model kind=\"System\"/>\n</folder>\n</qarn>\n",
         DRAVO_E_FORMAT, "1: <qarn>: next-serial 2 is not above the highest id in the file (3)"},
        {"next serial past the last", "<qarn paradigm=\"Plant\" version=\"1.0\" next-serial=\"100000001\"/>",
         DRAVO_E_FORMAT, "1: <qarn>: next-serial '100000001' is not a number from 1 to 100000000"},
        {"no root", "<qarn paradigm=\"Plant\" version=\"1.0\"/>", DRAVO_E_FORMAT, "1: the file holds no root folder"},
        {"unknown kind", plantFile(sys + "<atom kind=\"Valve\"/>\n</model>\n"), DRAVO_E_FORMAT,
         "5: <atom>: kind 'Valve' is not defined in paradigm 'Plant'"},
        {"unknown kind of 64 KiB", plantFile(sys + "<atom kind=\"" + std::string(1 << 16, 'V') + "\"/>\n</model>\n"),
         DRAVO_E_FORMAT,
         "5: <atom>: kind '" + std::string(256, 'V') + "... (65280 more bytes)' is not defined in paradigm 'Plant'"},
        {"kind in the wrong role", plantFile(sys + "<model kind=\"System\"/>\n</model>\n"), DRAVO_E_FORMAT,
         "5: <model>: model kind 'System' has no role for kind 'System'"},
        {"role of another kind", plantFile(sys + "<atom kind=\"Port\" role=\"Component\"/>\n</model>\n"),
         DRAVO_E_FORMAT, "5: <atom>: role 'Component' of model kind 'System' takes kind 'Component', not 'Port'"},
        {"kind in the wrong folder", plantFile("<atom kind=\"Port\"/>\n"), DRAVO_E_FORMAT,
         "4: <atom>: folder kind 'RootFolder' does not take objects of kind 'Port'"},
        {"wrong element for the kind", plantFile("<atom kind=\"System\"/>\n"), DRAVO_E_FORMAT,
         "4: <atom>: kind 'System' is a model kind; write it as <model>"},
        {"dangling key", plantFile(sys + "<reference kind=\"ComponentRef\" referred=\"nothing\"/>\n</model>\n"),
         DRAVO_E_FORMAT, "5: <reference>: referred 'nothing' is no key in the file"},
        {"connection end of the wrong kind",
         plantFile(sys + "<model kind=\"Component\" key=\"c\"/>\n<atom kind=\"Port\" key=\"p\"/>\n"
                         "<connection kind=\"Flow\" src=\"c\" dst=\"p\"/>\n</model>\n"),
         DRAVO_E_FORMAT,
         "7: <connection>: connection kind 'Flow' does not take Component '' (id-0065-00000003) as its source"},
        {"end out of reach",
         plantFile(sys + "<model kind=\"Component\"><model kind=\"Component\"><atom kind=\"Port\" key=\"p\"/>"
                         "</model></model>\n"
                         "<connection kind=\"Flow\" src=\"p\" dst=\"p\"/>\n</model>\n"),
         DRAVO_E_FORMAT,
         "6: <connection>: the source Port '' (id-0066-00000005) is neither in System '' (id-0065-00000002) nor in a "
         "model in it, and no chain of references leads to it"},
        {"duplicate id",
         plantFile("<model kind=\"System\" id=\"id-0065-00000009\"/>\n<model kind=\"System\" id=\"id-0065-00000009\"/>\n"),
         DRAVO_E_FORMAT, "5: <model>: id 'id-0065-00000009' is given twice (also to the element at line 4)"},
        {"id taken by document order",
         plantFile("<model kind=\"System\"/>\n<model kind=\"System\" id=\"id-0065-00000002\"/>\n"), DRAVO_E_FORMAT,
         "5: <model>: id 'id-0065-00000002' is given twice (also to the element at line 4)"},
        {"id of another type", plantFile("<model kind=\"System\" id=\"id-0066-00000009\"/>\n"), DRAVO_E_FORMAT,
         "4: <model>: id 'id-0066-00000009' is not the id of a model (those begin with \"id-0065-\")"},
        {"duplicate key", plantFile("<model kind=\"System\" key=\"a\"/>\n<model kind=\"System\" key=\"a\"/>\n"),
         DRAVO_E_FORMAT, "5: <model>: key 'a' is given twice (also at line 4)"},
        {"bad position text", plantFile(sys + "<atom kind=\"Port\" pos=\"Icon(1;2)\"/>\n</model>\n"), DRAVO_E_FORMAT,
         "5: <atom>: bad position text 'Icon(1;2)': write \"Part(x,y)\" with whole numbers, parts separated by ';'"},
        {"unknown part", plantFile(sys + "<atom kind=\"Port\" pos=\"Label(1,2)\"/>\n</model>\n"), DRAVO_E_FORMAT,
         "5: <atom>: bad position text 'Label(1,2)': kind 'Port' has no part 'Label'"},
        {"position of one part", plantFile("<model kind=\"System\" pos=\"(1,x)\"/>\n"), DRAVO_E_FORMAT,
         "4: <model>: bad position text '(1,x)': write \"(x,y)\" with whole numbers"},
        {"unknown attribute", plantFile("<model kind=\"Component\"><attr name=\"speed\">1</attr></model>\n"),
         DRAVO_E_FORMAT, "4: <attr>: kind 'Component' has no attribute 'speed'"},
        {"attribute value of another type",
         plantFile("<model kind=\"Component\"><attr name=\"period\">ten</attr></model>\n"), DRAVO_E_FORMAT,
         "4: <attr>: 'ten' is not a Integer (attribute 'period')"},
        {"misspelt attribute", plantFile("<model kind=\"System\" nmae=\"x\"/>\n"), DRAVO_E_FORMAT,
         "4: <model>: unknown attribute 'nmae'"},
        {"chain after an empty end",
         plantFile(sys + "<reference kind=\"ComponentRef\" key=\"r\"/>\n"
                         "<connection kind=\"Flow\" src=\"\" src-chain=\"r\"/>\n</model>\n"),
         DRAVO_E_FORMAT, "6: <connection>: a chain leads to an end; give the end too"},
        {"ends unset on another element", plantFile(sys + "<set kind=\"Group\" unset=\"src\"/>\n</model>\n"),
         DRAVO_E_FORMAT, "5: <set>: a set has no unset"},
        {"ends unset on a connection that is not derived",
         plantFile(sys + "<connection kind=\"Flow\" name=\"f\" unset=\"src\"/>\n</model>\n"), DRAVO_E_FORMAT,
         "5: <connection>: unset names ends a derived connection lacks although its archetype has them, and Flow "
         "'f' (id-0068-00000003) is not derived"},
        {"unset that names no end", plantFile(flowCopy(" unset=\"src source\"")), DRAVO_E_FORMAT,
         "6: <connection>: unset names the ends \"src\" and \"dst\", not 'source'"},
        {"end given and unset", plantFile(flowCopy(" dst=\"\" unset=\"dst\"")), DRAVO_E_FORMAT,
         "6: <connection>: the dst end is given and unset"},
        {"chain without its end",
         plantFile(sys + "<atom kind=\"Port\" key=\"p\"/>\n<reference kind=\"ComponentRef\" key=\"r\"/>\n"
                         "<connection kind=\"Flow\" src=\"p\" dst-chain=\"r\"/>\n</model>\n"),
         DRAVO_E_FORMAT, "7: <connection>: a chain leads to an end; give the end too"},
        {"chain whose first reference does not refer to the next",
         plantFile(sys + "<model kind=\"Component\" key=\"c\"><atom kind=\"Port\" key=\"p\"/></model>\n"
                         "<reference kind=\"ComponentRef\" key=\"toC\" referred=\"c\"/>\n"
                         "<reference kind=\"ComponentRef\" key=\"alsoToC\" referred=\"c\"/>\n"
                         "<connection kind=\"Flow\" src=\"p\" dst=\"p\" dst-chain=\"alsoToC toC\"/>\n</model>\n"),
         DRAVO_E_FORMAT,
         "8: <connection>: in the destination chain, ComponentRef '' (id-0067-00000006) does not refer to "
         "ComponentRef '' (id-0067-00000005)"},
        {"link on the wrong object", plantFile("<model kind=\"System\" referred=\"x\"/>\n"), DRAVO_E_FORMAT,
         "4: <model>: a model has no referred"},
        {"set member out of place",
         plantFile("<model kind=\"Component\" key=\"c\"/>\n" + sys + "<set kind=\"Group\" members=\"c\"/>\n</model>\n"),
         DRAVO_E_FORMAT,
         "6: <set>: Component '' (id-0065-00000002) is not beside Group '' (id-0069-00000004) in one model"},
        {"reference to the wrong kind",
         plantFile(sys + "<atom kind=\"Port\" key=\"p\"/>\n<reference kind=\"ComponentRef\" referred=\"p\"/>\n</model>\n"),
         DRAVO_E_FORMAT, "6: <reference>: reference kind 'ComponentRef' can not refer to Port '' (id-0066-00000003)"},
        {"missing inherited copy",
         plantFile("<model kind=\"Component\" key=\"a\"><atom kind=\"Port\" key=\"in\"/></model>\n"
                   "<model kind=\"Component\" archetype=\"a\"/>\n"),
         DRAVO_E_FORMAT,
         "5: <model>: the inherited copy of Port '' (id-0066-00000003) is missing; write it inside as "
         "<atom kind=\"Port\" archetype=\"in\" inherited=\"true\"/>"},
        {"missing inherited copy of an object with a key of 64 KiB",
         plantFile("<model kind=\"Component\" key=\"a\"><atom kind=\"Port\" key=\"" + std::string(1 << 16, 'k') +
                   "\"/></model>\n<model kind=\"Component\" archetype=\"a\"/>\n"),
         DRAVO_E_FORMAT,
         "5: <model>: the inherited copy of Port '' (id-0066-00000003) is missing; write it inside as "
         "<atom kind=\"Port\" archetype=\"" + std::string(256, 'k') + "... (65280 more bytes)\" inherited=\"true\"/>"},
        {"missing inherited copy of an object without a key",
         plantFile("<model kind=\"Component\" key=\"a\"><atom kind=\"Port\"/></model>\n"
                   "<model kind=\"Component\" archetype=\"a\"/>\n"),
         DRAVO_E_FORMAT,
         "5: <model>: the inherited copy of Port '' (id-0066-00000003) is missing; give that object a key and "
         "write the copy inside as <atom kind=\"Port\" archetype=\"KEY\" inherited=\"true\"/>"},
        // A derived object may lack a copy the environment took away, said
        // in lacks; every other child still needs its copy.
        {"missing inherited copy beside one the object lacks",
         plantFile("<model kind=\"Component\" key=\"a\">\n<atom kind=\"Port\" key=\"in\"/>\n"
                   "<atom kind=\"Port\" key=\"out\"/>\n</model>\n"
                   "<model kind=\"Component\" archetype=\"a\" lacks=\"in\"/>\n"),
         DRAVO_E_FORMAT,
         "8: <model>: the inherited copy of Port '' (id-0066-00000004) is missing; write it inside as "
         "<atom kind=\"Port\" archetype=\"out\" inherited=\"true\"/>"},
        {"copies lacked by an object that is not derived",
         plantFile("<model kind=\"Component\" key=\"a\"><atom kind=\"Port\" key=\"in\"/></model>\n"
                   "<model kind=\"Component\" lacks=\"in\"/>\n"),
         DRAVO_E_FORMAT,
         "5: <model>: lacks names children of the archetype that a derived object holds no copy of, and Component "
         "'' (id-0065-00000004) is not derived"},
        {"lacked copy of what is no child of the archetype",
         plantFile("<model kind=\"Component\" key=\"a\"><atom kind=\"Port\" key=\"in\"/></model>\n"
                   "<model kind=\"Component\" archetype=\"a\" lacks=\"other\">\n"
                   "<atom kind=\"Port\" archetype=\"in\" inherited=\"true\"/>\n</model>\n"
                   "<model kind=\"Component\"><atom kind=\"Port\" key=\"other\"/></model>\n"),
         DRAVO_E_FORMAT,
         "5: <model>: lacks names Port '' (id-0066-00000007), which is no child of its archetype Component '' "
         "(id-0065-00000002)"},
        {"lacked copy the object holds",
         plantFile("<model kind=\"Component\" key=\"a\"><atom kind=\"Port\" key=\"in\"/></model>\n"
                   "<model kind=\"Component\" archetype=\"a\" lacks=\"in\">\n"
                   "<atom kind=\"Port\" archetype=\"in\" inherited=\"true\"/>\n</model>\n"),
         DRAVO_E_FORMAT,
         "5: <model>: lacks names Port '' (id-0066-00000003), and the element holds its inherited copy at line 6"},
        {"lacked copy named twice",
         plantFile("<model kind=\"Component\" key=\"a\"><atom kind=\"Port\" key=\"in\"/></model>\n"
                   "<model kind=\"Component\" archetype=\"a\" lacks=\"in in\"/>\n"),
         DRAVO_E_FORMAT, "5: <model>: lacks names Port '' (id-0066-00000003) twice"},
        {"inherited copy of another model's child",
         plantFile("<model kind=\"Component\" key=\"a\"><atom kind=\"Port\"/></model>\n"
                   "<model kind=\"Component\"><atom kind=\"Port\" key=\"other\"/></model>\n"
                   "<model kind=\"Component\" archetype=\"a\"><atom kind=\"Port\" archetype=\"other\" "
                   "inherited=\"true\"/></model>\n"),
         DRAVO_E_FORMAT,
         "6: <atom>: an inherited object copies a child of its parent's archetype, and Port '' (id-0066-00000005) "
         "is none"},
        {"inherited copy in a model that is not derived",
         plantFile("<model kind=\"Component\"><atom kind=\"Port\" key=\"in\"/></model>\n"
                   "<model kind=\"Component\"><atom kind=\"Port\" archetype=\"in\" inherited=\"true\"/></model>\n"),
         DRAVO_E_FORMAT,
         "5: <atom>: an inherited object copies a child of its parent's archetype, and Port '' (id-0066-00000003) "
         "is none"},
        {"instance without archetype", plantFile("<model kind=\"Component\" instance=\"true\"/>\n"), DRAVO_E_FORMAT,
         "4: <model>: inherited and instance describe derived objects, which name their archetype"},
        {"own child in an instance",
         plantFile("<model kind=\"Component\" key=\"a\"/>\n"
                   "<model kind=\"Component\" archetype=\"a\" instance=\"true\"><atom kind=\"Port\"/></model>\n"),
         DRAVO_E_FORMAT,
         "5: <atom>: Component '' (id-0065-00000003) is an instance and holds only inherited copies of its "
         "archetype's children"},
        {"archetype of another kind", plantFile("<model kind=\"System\" key=\"s\"/>\n<model kind=\"Component\" "
                                                "archetype=\"s\"/>\n"),
         DRAVO_E_FORMAT, "5: <model>: the archetype System '' (id-0065-00000002) is not of kind 'Component'"},
        {"derived from itself",
         plantFile("<model kind=\"Component\" key=\"a\" archetype=\"b\"/>\n"
                   "<model kind=\"Component\" key=\"b\" archetype=\"a\"/>\n"),
         DRAVO_E_FORMAT, "4: <model>: the object (id-0065-00000002) is derived, through its archetypes, from itself"},
        {"entity declarations", "<?xml version=\"1.0\"?>\n<!DOCTYPE qarn [<!ENTITY a \"aaaa\">]>\n<qarn/>\n",
         DRAVO_E_FORMAT, "2: a document type declaration is not allowed in a project file"},
        {"external entity", "<!DOCTYPE qarn SYSTEM \"http://localhost/x.dtd\">\n<qarn/>\n", DRAVO_E_FORMAT,
         "1: a document type declaration is not allowed in a project file"},
        {"text out of place", plantFile("stray\n"), DRAVO_E_FORMAT, "5: <folder>: text is only inside <attr> and <reg>"},
        // A second root would be dropped, with all it holds, by the next save.
        {"second root folder", plant + "<folder kind=\"RootFolder\"/>\n<folder kind=\"RootFolder\"/>\n</qarn>\n",
         DRAVO_E_FORMAT, "3: <folder>: a project file holds one root folder"},
        {"root that is no folder", plant + "<model kind=\"System\"/>\n</qarn>\n", DRAVO_E_FORMAT,
         "2: <model>: the root of a project is a <folder>"},
        {"root folder of another kind", plant + "<folder kind=\"Library\"/>\n</qarn>\n", DRAVO_E_FORMAT,
         "2: <folder>: the root folder's kind in paradigm 'Plant' is 'RootFolder', not 'Library'"},
        {"kind in two roles without its role",
         "<qarn paradigm=\"Notes\" version=\"1\">\n<folder kind=\"RootFolder\">\n<model kind=\"Board\">\n"
         "<atom kind=\"Note\"/>\n</model>\n</folder>\n</qarn>\n",
         DRAVO_E_FORMAT,
         "4: <atom>: model kind 'Board' takes kind 'Note' in several roles ('Pinned', 'Loose'); name one with "
         "role=\"...\""},
        {"own child in a copy inside an instance",
         plantFile("<model kind=\"System\" key=\"s\"><model kind=\"Component\" key=\"c\"/></model>\n"
                   "<model kind=\"System\" archetype=\"s\" instance=\"true\">\n"
                   "<model kind=\"Component\" archetype=\"c\" inherited=\"true\"><atom kind=\"Port\"/></model>\n"
                   "</model>\n"),
         DRAVO_E_FORMAT,
         "6: <atom>: Component '' (id-0065-00000005) is an instance and holds only inherited copies of its "
         "archetype's children"},
        {"objects nested too deep", plantFile(tooDeep), DRAVO_E_FORMAT,
         std::to_string(platform::maxNestingDepth + 3) +
             ": <model>: objects are nested deeper than 10000 levels here (the root folder is level 1)"},
        {"element inside an attribute",
         plantFile("<model kind=\"Component\"><attr name=\"label\"><atom kind=\"Port\"/></attr></model>\n"),
         DRAVO_E_FORMAT, "4: <atom>: <attr> holds text only"},
        {"unknown element", plantFile(sys + "<note/>\n</model>\n"), DRAVO_E_FORMAT,
         "5: <note>: not an element of project files here (inside <model>)"},
        {"unknown attribute of the project", "<qarn paradigm=\"Plant\" version=\"1.0\" format=\"1\"/>", DRAVO_E_FORMAT,
         "1: <qarn>: unknown attribute 'format'"},
        {"no paradigm", "<qarn version=\"1.0\"/>", DRAVO_E_FORMAT, "1: <qarn>: the paradigm is missing (paradigm=\"...\")"},
        {"paradigm the provider gets wrong", "<qarn paradigm=\"Misnamed\" version=\"1.0\"/>", DRAVO_E_PARADIGM,
         "1: <qarn>: the paradigm provider answered paradigm 'Plant' for 'Misnamed'"},
        {"no id left in document order",
         plantFile("<model kind=\"System\" id=\"id-0065-05f5e0ff\"/>\n<model kind=\"System\"/>\n"), DRAVO_E_FORMAT,
         "5: <model>: no id is left to give in document order"},
        {"id in document order taken",
         plantFile("<model kind=\"System\" id=\"id-0065-00000003\"/>\n<model kind=\"System\" id=\"id-0065-00000002\"/>\n"
                   "<model kind=\"System\"/>\n"),
         DRAVO_E_FORMAT,
         "6: <model>: the id this element gets in document order (serial 3) belongs to the element at line 4; give "
         "this element an id"},
        {"no kind", plantFile("<model name=\"x\"/>\n"), DRAVO_E_FORMAT, "4: <model>: the kind is missing (kind=\"...\")"},
        {"folder in a model", plantFile(sys + "<folder kind=\"Library\"/>\n</model>\n"), DRAVO_E_FORMAT,
         "5: <folder>: folders are only in folders, not in models"},
        {"folder of a kind the folder does not take", plantFile("<folder kind=\"RootFolder\"/>\n"), DRAVO_E_FORMAT,
         "4: <folder>: folder kind 'RootFolder' does not take folders of kind 'RootFolder'"},
        {"model kind written as a folder", plantFile("<folder kind=\"System\"/>\n"), DRAVO_E_FORMAT,
         "4: <folder>: kind 'System' is a model kind; write it as <model>"},
        {"unknown folder kind", plantFile("<folder kind=\"Shelf\"/>\n"), DRAVO_E_FORMAT,
         "4: <folder>: kind 'Shelf' is not defined in paradigm 'Plant'"},
        {"folder kind written as an object", plantFile("<model kind=\"Library\"/>\n"), DRAVO_E_FORMAT,
         "4: <model>: kind 'Library' is a folder kind; write it as <folder>"},
        {"object of the wrong element in a model", plantFile(sys + "<model kind=\"Port\"/>\n</model>\n"),
         DRAVO_E_FORMAT, "5: <model>: kind 'Port' is a atom kind; write it as <atom>"},
        {"role in a folder", plantFile("<model kind=\"System\" role=\"System\"/>\n"), DRAVO_E_FORMAT,
         "4: <model>: objects in folders have no role"},
        {"unknown role", plantFile(sys + "<atom kind=\"Port\" role=\"Pin\"/>\n</model>\n"), DRAVO_E_FORMAT,
         "5: <atom>: model kind 'System' has no role 'Pin'"},
        {"empty key", plantFile("<model kind=\"System\" key=\"\"/>\n"), DRAVO_E_FORMAT, "4: <model>: an empty key"},
        {"key with a blank", plantFile("<model kind=\"System\" key=\"a b\"/>\n"), DRAVO_E_FORMAT,
         "4: <model>: key 'a b' holds a blank"},
        {"name a project file can not hold", xml11(plantFile("<model kind=\"System\" name=\"a&#1;b\"/>\n")),
         DRAVO_E_FORMAT, "4: <model>: the name holds U+0001, which a project file can not store"},
        {"value a project file can not hold",
         xml11(plantFile("<model kind=\"Component\"><reg path=\"note\">a&#1;b</reg></model>\n")), DRAVO_E_FORMAT,
         "4: <reg>: the value holds U+0001, which a project file can not store"},
        {"position of a folder", plantFile("<folder kind=\"Library\" pos=\"(1,2)\"/>\n"), DRAVO_E_FORMAT,
         "4: <folder>: folders have no positions"},
        {"flag that is neither true nor false",
         plantFile("<model kind=\"Component\" key=\"a\"/>\n<model kind=\"Component\" archetype=\"a\" instance=\"yes\"/>\n"),
         DRAVO_E_FORMAT, "5: <model>: instance is \"true\" or \"false\", not 'yes'"},
        {"inherited instance",
         plantFile("<model kind=\"Component\" key=\"a\"/>\n"
                   "<model kind=\"Component\" archetype=\"a\" inherited=\"true\" instance=\"true\"/>\n"),
         DRAVO_E_FORMAT,
         "5: <model>: an inherited object is an instance when its derived parent is one; it says no instance="},
        {"unknown attribute of an attribute",
         plantFile("<model kind=\"Component\"><attr name=\"period\" type=\"Integer\">1</attr></model>\n"),
         DRAVO_E_FORMAT, "4: <attr>: unknown attribute 'type'"},
        {"attribute without a name", plantFile("<model kind=\"Component\"><attr>1</attr></model>\n"), DRAVO_E_FORMAT,
         "4: <attr>: the attribute's name is missing (name=\"...\")"},
        {"attribute of a folder", plantFile("<folder kind=\"Library\"><attr name=\"period\">1</attr></folder>\n"),
         DRAVO_E_FORMAT, "4: <attr>: folders have no attributes"},
        {"attribute given twice",
         plantFile("<model kind=\"Component\">\n<attr name=\"period\">1</attr>\n<attr name=\"period\">2</attr>\n"
                   "</model>\n"),
         DRAVO_E_FORMAT, "6: <attr>: attribute 'period' is given twice"},
        {"unknown attribute of a registry value",
         plantFile("<model kind=\"Component\"><reg path=\"a\" name=\"b\">1</reg></model>\n"), DRAVO_E_FORMAT,
         "4: <reg>: unknown attribute 'name'"},
        {"registry value without a path", plantFile("<model kind=\"Component\"><reg path=\"\">1</reg></model>\n"),
         DRAVO_E_FORMAT, "4: <reg>: the registry path is missing (path=\"...\")"},
        {"registry path given twice",
         plantFile("<model kind=\"Component\">\n<reg path=\"a\">1</reg>\n<reg path=\"a\">2</reg>\n</model>\n"),
         DRAVO_E_FORMAT, "6: <reg>: registry path 'a' is given twice"},
        {"folder as archetype", plantFile("<folder kind=\"Library\" key=\"l\"/>\n<model kind=\"Component\" archetype=\"l\"/>\n"),
         DRAVO_E_FORMAT, "5: <model>: folders can not be archetypes"},
        {"derived from what holds it",
         plantFile("<model kind=\"Component\" key=\"a\">\n<model kind=\"Component\" archetype=\"a\"/>\n</model>\n"),
         DRAVO_E_FORMAT, "5: <model>: an object can not be derived from Component '' (id-0065-00000002), which holds it"},
        {"second copy of one child",
         plantFile("<model kind=\"Component\" key=\"a\"><atom kind=\"Port\" key=\"in\"/></model>\n"
                   "<model kind=\"Component\" archetype=\"a\">\n<atom kind=\"Port\" archetype=\"in\" inherited=\"true\"/>\n"
                   "<atom kind=\"Port\" archetype=\"in\" inherited=\"true\"/>\n</model>\n"),
         DRAVO_E_FORMAT,
         "7: <atom>: Component '' (id-0065-00000004) holds a second copy of Port '' (id-0066-00000003)"},
        {"member listed twice",
         plantFile(sys + "<atom kind=\"Port\" key=\"p\"/>\n<set kind=\"Group\" members=\"p p\"/>\n</model>\n"),
         DRAVO_E_FORMAT, "6: <set>: Port '' (id-0066-00000003) is listed twice"},
        {"member of a kind the set does not take",
         plantFile(sys + "<reference kind=\"ComponentRef\" key=\"r\"/>\n<set kind=\"Group\" members=\"r\"/>\n</model>\n"),
         DRAVO_E_FORMAT, "6: <set>: set kind 'Group' does not take ComponentRef '' (id-0067-00000003)"},
        {"references that refer to each other",
         plantFile(sys + "<reference kind=\"ComponentRef\" key=\"r\" referred=\"q\"/>\n"
                         "<reference kind=\"ComponentRef\" key=\"q\" referred=\"r\"/>\n</model>\n"),
         DRAVO_E_FORMAT, "6: <reference>: ComponentRef '' (id-0067-00000004) would refer to itself through "
                         "ComponentRef '' (id-0067-00000003)"},
        {"chain through an object that is no reference",
         plantFile(sys + "<model kind=\"Component\" key=\"c\"><atom kind=\"Port\" key=\"p\"/></model>\n"
                         "<connection kind=\"Flow\" src=\"p\" dst=\"p\" dst-chain=\"c\"/>\n</model>\n"),
         DRAVO_E_FORMAT,
         "6: <connection>: the destination chain holds Component '' (id-0065-00000003), which is not a reference"},
        {"chain that begins outside the connection's model",
         plantFile("<model kind=\"Component\" key=\"c\"><atom kind=\"Port\" key=\"p\"/></model>\n"
                   "<model kind=\"System\"><reference kind=\"ComponentRef\" key=\"r\" referred=\"c\"/></model>\n" +
                   sys + "<atom kind=\"Port\" key=\"own\"/>\n"
                   "<connection kind=\"Flow\" src=\"own\" dst=\"p\" dst-chain=\"r\"/>\n</model>\n"),
         DRAVO_E_FORMAT,
         "8: <connection>: the destination chain begins with ComponentRef '' (id-0067-00000005), which is not in "
         "System '' (id-0065-00000006)"},
    };
    // Ids of the wrong form: no "id-", a wrong separator or length, upper
    // case, serial 0 or past the last.
    for (const char* id : {"7", "ix-0065-00000001", "id-0065+00000001", "id-065-000000001", "id-0065-000000011",
                           "id-0065-0000000A", "id-0065-00000000", "id-0065-05f5e100"})
        cases.push_back({"bad id text", plantFile("<model kind=\"System\" id=\"" + std::string(id) + "\"/>\n"),
                         DRAVO_E_FORMAT,
                         "4: <model>: id '" + std::string(id) +
                             "' is not \"id-TTTT-SSSSSSSS\" (lower-case hexadecimal, serial from 1 to 99999999)"});
    // One path serves every case; each case overwrites it.
    std::string path = folder.file("bad.qarn");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.content);
        ComPtr<IQarnProject> p = newProject();
        // A new project per case, so no case meets a project a former one left.
        EXPECT_EQ(c.hr, openFile(p, path));
        EXPECT_EQ("IQarnProject::Open: " + path + ":" + c.message, lastError());
        ComPtr<IQarnFolder> root;
        // After a refused open the project is not open.
        EXPECT_EQ(DRAVO_E_NOTOPEN, p->get_RootFolder(root.GetAddressOf()));
    }

    ComPtr<IQarnProject> p = newProject();
    // A file that does not exist and a path that is a directory both fail as DRAVO_E_FILE, with
    // the system's error text after the path.
    EXPECT_EQ(DRAVO_E_FILE, openFile(p, folder.file("absent.qarn")));
    EXPECT_EQ("IQarnProject::Open: cannot read project file '" + folder.file("absent.qarn") +
                  "': No such file or directory",
              lastError());
    EXPECT_EQ(DRAVO_E_FILE, openFile(p, folder.path()));
    // A directory passes as a path but cannot be read as a file.
    EXPECT_EQ("IQarnProject::Open: cannot read project file '" + folder.path() + "': Is a directory", lastError());
}

// Closing with saving writes what was committed since the project's own
// file was last written, also when a copy went elsewhere in between.
TEST_F(ProjectFiles, ACopyUnderAnotherNameLeavesTheChangesForTheProjectsOwnFile) {
    // own is the project's own file in both rows, and copy is the file saved beside it.
    const std::string own = folder.file("own.qarn"), copy = folder.file("copy.qarn");
    struct Row {
        const char* what;
        std::function<ComPtr<IQarnProject>()> start;
    };
    // One project is opened from own.qarn; the other is created for own.qarn and never written
    // before its close.
    const Row rows[] = {
        {"opened from its file", [&] { return openText("own.qarn", plantFile("<model kind=\"System\"/>\n")); }},
        {"created, never written",
         [&] {
             ComPtr<IQarnProject> p = newProject();
             EXPECT_EQ(S_OK, p->Create(conn(own), "Plant")) << lastError();
             return p;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Removing own first means the created row starts without a file, while openText writes it
        // anew for the opened row.
        std::filesystem::remove(own);
        ComPtr<IQarnProject> p = row.start();
        ComPtr<IQarnTerritory> t;
        HR_OK(p->CreateTerritory(nullptr, t.GetAddressOf(), nullptr));
        HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
        ComPtr<IQarnFolder> root;
        HR_OK(p->get_RootFolder(root.GetAddressOf()));
        HR_OK(root->put_Name("changed"));
        HR_OK(p->CommitTransaction());
        // The copy is saved after the commit, yet the close must still write own.qarn, whose bytes
        // then match the copy's.
        HR_OK(p->Save(conn(copy), VARIANT_TRUE));
        HR_OK(p->Close(VARIANT_FALSE));
        // The copy holds the rename too.
        EXPECT_NE(std::string::npos, readFile(copy).find("name=\"changed\""));
        EXPECT_EQ(readFile(copy), readFile(own));
    }
}

// Projects built through the interfaces, saved and opened again as another
// project: what the file must carry that a hand-written one seldom shows.
class Reopened : public EnvTest {
protected:
    // Commits, saves the project under a name of its own and opens that.
    HRESULT saveAndReopen(ComPtr<IQarnProject>& reopened) {
        // commit ends the fixture's transaction, so the save holds every change; VARIANT_TRUE
        // keeps the fixture project's own file name.
        commit();
        const std::string path = folder.file("saved.qarn");
        HRESULT hr = project->Save(conn(path), VARIANT_TRUE);
        if (hr != S_OK) return hr;
        reopened = newProject();
        hr = openFile(reopened, path);
        // When the open fails, the saved text is added to the failure to show what was written.
        if (hr != S_OK) ADD_FAILURE() << readFile(path);
        return hr;
    }
    // The object of the reopened project that has o's id.
    ComPtr<IQarnFCO> in(const ComPtr<IQarnProject>& p, const ComPtr<IQarnFCO>& o) {
        // Ids survive the save and the open, so an object's id finds its counterpart in the
        // reopened project.
        return fcoById(p, idOf(o).c_str());
    }
    // A subtype or an instance of the archetype in the root folder.
    ComPtr<IQarnFCO> derive(const ComPtr<IQarnFCO>& archetype, VARIANT_BOOL instance = VARIANT_FALSE) {
        ComPtr<IQarnFCO> d;
        // DeriveRootObject places a subtype (VARIANT_FALSE) or an instance (VARIANT_TRUE) of the
        // archetype in the root folder.
        EXPECT_EQ(S_OK, rootFolder()->DeriveRootObject(archetype.Get(), instance, d.GetAddressOf())) << lastError();
        return d;
    }
    // A system "s" whose flow runs from its port to the port of component
    // "c" through its reference to c, and a subtype of s, returned, whose
    // copy of the reference was pointed at component "other": the copy of the
    // flow went with it, and none is made anew. `beforeLoss` gets the subtype
    // before that.
    ComPtr<IQarnFCO> subtypeLosingItsFlow(const std::function<void(const ComPtr<IQarnFCO>&)>& beforeLoss = nullptr) {
        // The root folder gets c, other and s. s's children in creation order are r, from and the
        // flow, so d's first child is its copy of r. The flow ends at c's port, reached only
        // through r.
        ComPtr<IQarnFCO> c = rootObject("Component", "c"), other = rootObject("Component", "other");
        ComPtr<IQarnFCO> s = rootObject("System", "s");
        ComPtr<IQarnFCO> r = child(s, "Ref"), from = child(s, "Port"), to = child(c, "Port");
        EXPECT_EQ(S_OK, as<IQarnReference>(r)->put_Referred(c.Get())) << lastError();
        connect(s, from, to, {}, {r});
        ComPtr<IQarnFCO> d = derive(s);
        if (beforeLoss) beforeLoss(d);
        // Pointing d's copy of r at other leaves d's copy of the flow without a chain to c's port,
        // so that copy goes.
        EXPECT_EQ(S_OK, as<IQarnReference>(childFCOs(d).at(0))->put_Referred(other.Get())) << lastError();
        return d;
    }
    TempFolder folder;
};

// The copies inside an instance are instances too when the project is read
// again: they say so and take no children of their own.
TEST_F(Reopened, TheCopiesInsideAnInstanceStayInstances) {
    // The instance holds a copy of sub. Read again, that copy reports itself an instance and
    // refuses a child of its own.
    ComPtr<IQarnFCO> type = rootObject("Component", "type");
    child(type, "Sub", "sub");
    ComPtr<IQarnFCO> instance;
    HR_OK(rootFolder()->DeriveRootObject(type.Get(), VARIANT_TRUE, instance.GetAddressOf()));
    ComPtr<IQarnProject> p;
    HR_OK(saveAndReopen(p));
    // The reopened instance's first child is its copy of sub.
    ComPtr<IQarnFCO> copy = childFCOs(in(p, instance)).at(0);
    VARIANT_BOOL isInstance = VARIANT_FALSE;
    HR_OK(copy->get_IsInstance(&isInstance));
    EXPECT_EQ(VARIANT_TRUE, isInstance);
    ComPtr<IQarnTerritory> t;
    HR_OK(p->CreateTerritory(nullptr, t.GetAddressOf(), nullptr));
    HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
    ComPtr<IQarnFCO> made;
    EXPECT_EQ(DRAVO_E_META,
              as<IQarnModel>(copy)->CreateChildObject(roleIn(p, "Component", "Port").Get(), made.GetAddressOf()));
    // The refused create made nothing; the abort ends the transaction before the close.
    HR_OK(p->AbortTransaction());
    HR_OK(p->Close(VARIANT_TRUE));
}

// A derived object or an inherited copy renamed to "" keeps that name; one
// never named shows its archetype's again.
TEST_F(Reopened, DerivedObjectsRenamedToNothingStaySo) {
    ComPtr<IQarnFCO> type = rootObject("Component", "type");
    child(type, "Port", "in");
    ComPtr<IQarnFCO> renamed, unnamed;
    HR_OK(rootFolder()->DeriveRootObject(type.Get(), VARIANT_FALSE, renamed.GetAddressOf()));
    HR_OK(rootFolder()->DeriveRootObject(type.Get(), VARIANT_TRUE, unnamed.GetAddressOf()));
    // Both the subtype and its copy of the port are renamed to "".
    HR_OK(renamed->put_Name(""));
    HR_OK(childFCOs(renamed).at(0)->put_Name(""));
    ComPtr<IQarnProject> p;
    HR_OK(saveAndReopen(p));
    EXPECT_EQ("", nameOf(in(p, renamed)));
    EXPECT_EQ("", nameOf(childFCOs(in(p, renamed)).at(0)));
    // The instance, never renamed, shows its archetype's names, type and in.
    EXPECT_EQ("type", nameOf(in(p, unnamed)));
    EXPECT_EQ("in", nameOf(childFCOs(in(p, unnamed)).at(0)));
}

// Only a position of (0,0) goes unwritten.
TEST_F(Reopened, PositionsWithAZeroCoordinateAreKept) {
    // Positions with one or both coordinates 0, with negative ones, and a plain one.
    const std::pair<int32_t, int32_t> rows[] = {{0, 40}, {40, 0}, {0, -3}, {-3, 0}, {0, 0}, {7, 9}};
    auto place = [](const ComPtr<IQarnFCO>& o, size_t part, int32_t x, int32_t y) {
        ComPtr<IQarnParts> parts;
        EXPECT_EQ(S_OK, o->get_Parts(parts.GetAddressOf()));
        EXPECT_EQ(S_OK, items(parts).at(part)->SetDravoAttrs(NULLBSTR, x, y)) << lastError();
    };
    ComPtr<IQarnFCO> system = rootObject("System");
    struct Placed {
        ComPtr<IQarnFCO> object;
        std::string positions;
    };
    std::vector<Placed> placed;
    // Each row places a Component, which has one unnamed part, at (x,y), and a Port, which has two
    // parts, at (x,y) and (y,x). The expected text is what positionsOf gives for the parts.
    for (auto [x, y] : rows) {
        const std::string xy = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
        const std::string yx = "(" + std::to_string(y) + "," + std::to_string(x) + ")";
        // A kind with one unnamed part, and one with two named parts.
        ComPtr<IQarnFCO> one = child(system, "Component");
        place(one, 0, x, y);
        placed.push_back({one, xy});
        ComPtr<IQarnFCO> two = child(system, "Port");
        place(two, 0, x, y);
        place(two, 1, y, x);
        placed.push_back({two, xy + " " + yx});
    }
    ComPtr<IQarnProject> p;
    HR_OK(saveAndReopen(p));
    // Even the (0,0) row reads back as "(0,0)".
    for (const Placed& o : placed) EXPECT_EQ(o.positions, positionsOf(in(p, o.object))) << idOf(o.object);
}

// Connections made through the interfaces name ends and references that
// have no key until the project is saved.
TEST_F(Reopened, ConnectionsKeepTheirReferenceChains) {
    // Components in the root folder: their ports are reached only through
    // references in the system.
    ComPtr<IQarnFCO> a = rootObject("Component", "a"), b = rootObject("Component", "b");
    // The components sit in the root folder, so their ports are reached from the System only
    // through refA and refB, or through refRef to refA.
    ComPtr<IQarnFCO> aOut = child(a, "Port", "out"), bIn = child(b, "Port", "in");
    ComPtr<IQarnFCO> system = rootObject("System", "sys");
    ComPtr<IQarnFCO> sysPort = child(system, "Port", "sp");
    ComPtr<IQarnFCO> refA = child(system, "Ref", "refA"), refB = child(system, "Ref", "refB");
    ComPtr<IQarnFCO> refRef = child(system, "Ref", "refRef");
    HR_OK(as<IQarnReference>(refA)->put_Referred(a.Get()));
    HR_OK(as<IQarnReference>(refB)->put_Referred(b.Get()));
    HR_OK(as<IQarnReference>(refRef)->put_Referred(refA.Get()));
    // "both" runs from a's port through refRef then refA, to b's port through refB. "dst only"
    // runs from the system's own port to a's port through refA.
    HR_OK(connect(system, aOut, bIn, {refRef, refA}, {refB})->put_Name("both"));
    HR_OK(connect(system, sysPort, aOut, {}, {refA})->put_Name("dst only"));

    // Each connection at an end: its name, the end's role, the chain.
    auto endsAt = [](const ComPtr<IQarnFCO>& end) {
        // For one end, lists each connection point as owner name, role and chain, joined by "; ".
        ComPtr<IQarnConnPoints> list;
        EXPECT_EQ(S_OK, end->get_ConnPoints(list.GetAddressOf()));
        std::string out;
        // items gives the points in get_ConnPoints order, which the expected strings follow.
        for (const auto& point : items(list)) {
            ComPtr<IQarnConnection> owner;
            BStr role;
            ComPtr<IQarnFCOs> chain;
            EXPECT_EQ(S_OK, point->get_Owner(owner.GetAddressOf()));
            EXPECT_EQ(S_OK, point->get_ConnRole(&role));
            EXPECT_EQ(S_OK, point->get_References(chain.GetAddressOf()));
            out += (out.empty() ? "" : "; ") + nameOf(owner) + " " + role.utf8() + " [" + names(items(chain)) + "]";
        }
        return out;
    };
    ComPtr<IQarnProject> p;
    HR_OK(saveAndReopen(p));
    // a's port is the source of "both", through two references, and the destination of "dst only",
    // through one.
    EXPECT_EQ("both src [refRef refA]; dst only dst [refA]", endsAt(in(p, aOut)));
    EXPECT_EQ("both dst [refB]", endsAt(in(p, bIn)));
    EXPECT_EQ("dst only src []", endsAt(in(p, sysPort)));
}

// What the interfaces, as the framework's backend calls them, can leave
// behind: each state is saved and reads back as it was (saved again, it
// gives the same bytes), or its save is refused before the file is touched,
// naming the object and what the file could not hold.
TEST_F(Reopened, EveryStateTheInterfacesReachReadsBackOrIsRefusedWhenSaved) {
    // Side picks which end setEnd sets; every call passes a null chain.
    enum Side { SRC, DST };
    auto setEnd = [](const ComPtr<IQarnFCO>& connection, Side side, const ComPtr<IQarnFCO>& end) {
        ComPtr<IQarnSimpleConnection> c = as<IQarnSimpleConnection>(connection);
        HR_OK(side == SRC ? c->SetSrc(nullptr, end.Get()) : c->SetDst(nullptr, end.Get()));
    };
    // A system whose flow runs between two of its ports, and a subtype of it
    // whose copy of the flow was made to end at a port of the subtype's own,
    // returned.
    auto flowCopyEndingAtItsOwn = [&](Side side) {
        // s's children are from, to and the flow, so d's third child is its copy of the flow. That
        // copy is then made to end at own, a port d holds besides its copies.
        ComPtr<IQarnFCO> s = rootObject("System", "s");
        ComPtr<IQarnFCO> from = child(s, "Port"), to = child(s, "Port");
        connect(s, from, to);
        ComPtr<IQarnFCO> d = derive(s);
        ComPtr<IQarnFCO> own = child(d, "Port");
        // at(2) is d's copy of the flow; own was created after the copies, so it comes later.
        setEnd(childFCOs(d).at(2), side, own);
        return own;
    };
    // Refused, naming what the copy could not reach: nothing is made.
    auto deriveInto = [&](const ComPtr<IQarnFCO>& model, const char* roleName, const ComPtr<IQarnFCO>& archetype,
                          const std::string& refusal) {
        // Expects the derive refused with DRAVO_E_META and the given message, and the model still
        // empty.
        ComPtr<IQarnFCO> d;
        EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(model)->DeriveChildObject(archetype.Get(), role("System", roleName).Get(),
                                                                         VARIANT_FALSE, d.GetAddressOf()));
        EXPECT_EQ("IQarnModel::DeriveChildObject: " + refusal, lastError());
        EXPECT_TRUE(childFCOs(model).empty());
    };
    struct Row {
        const char* what;
        std::function<void()> build;
        std::string refusal;  // after "Cannot write file '...': "; empty: the file reads back
    };
    // Each row builds one state in a new project, and every row here expects the file to read
    // back.
    const Row rows[] = {
        // Connections are made without ends, as the framework makes a child.
        {"connection without ends", [&] { child(rootObject("System"), "Flow"); }, ""},
        {"connection with its source alone",
         [&] {
             ComPtr<IQarnFCO> s = rootObject("System");
             setEnd(child(s, "Flow"), SRC, child(s, "Port"));
         },
         ""},
        {"connection with its destination alone",
         [&] {
             ComPtr<IQarnFCO> s = rootObject("System");
             setEnd(child(s, "Flow"), DST, child(s, "Port"));
         },
         ""},
        // An end set on an archetype is not set on the copies made before;
        // a subtype of such a copy copies it as it is.
        {"copies lacking ends their archetype got later",
         [&] {
             // neither is derived before the flow has ends, the second subtype after the source is
             // set. A subtype of neither, made once both ends are set, copies neither's endless
             // flow. The last subtype gets both ends.
             ComPtr<IQarnFCO> a = rootObject("Component", "a");
             ComPtr<IQarnFCO> in = child(a, "Port"), out = child(a, "Port"), f = child(a, "Flow");
             ComPtr<IQarnFCO> neither = derive(a);
             setEnd(f, SRC, in);
             derive(a);  // its copy has the source
             setEnd(f, DST, out);
             derive(neither);
             derive(a);  // its copy has both
         },
         ""},
        {"copy with an end its archetype lacks",
         [&] {
             ComPtr<IQarnFCO> a = rootObject("Component", "a");
             child(a, "Port");
             child(a, "Flow");
             // The subtype's children are its copy of the port, [0], and of the flow, [1]. Only
             // the copy of the flow gets a destination.
             std::vector<ComPtr<IQarnFCO>> copies = childFCOs(derive(a));
             setEnd(copies[1], DST, copies[0]);
         },
         ""},
        // A copy goes with an end or a reference of its chain, and no copy
        // is made anew: the file says which copies are gone.
        {"copy of a connection gone with a reference of its chain", [&] { subtypeLosingItsFlow(); }, ""},
        {"copy of a connection gone with an end of its own",
         [&] { HR_OK(flowCopyEndingAtItsOwn(SRC)->DestroyObject()); }, ""},
        {"copy of a connection gone with an end moved out of reach",
         [&] {
             // Moving own into System t takes it out of d, so d's copy of the flow loses its end.
             ComPtr<IQarnFCO> own = flowCopyEndingAtItsOwn(DST);
             HR_OK(as<IQarnModel>(rootObject("System", "t"))->MoveFCOs(fcos({own}).Get(), nullptr, nullptr));
         },
         ""},
        // Derived from a subtype that lost a copy, before and after: each
        // copies what the subtype holds, and one derived before loses its
        // copy with the subtype's.
        {"subtypes and an instance of a subtype that lost a copy",
         [&] {
             // early is derived from d before d's copy of r changes, and loses its copy of the
             // flow along with d's. derive(derive(d)) and the instance come after.
             ComPtr<IQarnFCO> d = subtypeLosingItsFlow([&](const ComPtr<IQarnFCO>& early) { derive(early); });
             derive(derive(d));
             derive(d, VARIANT_TRUE);
         },
         ""},
        // An object derived from a connection or a set takes its links as
        // they are: where they would be out of its reach, the derive is
        // refused and leaves nothing behind.
        {"connection derived into another model",
         [&] {
             ComPtr<IQarnFCO> s = rootObject("System", "s");
             ComPtr<IQarnFCO> p = child(s, "Port", "p"), q = child(s, "Port", "q");
             ComPtr<IQarnFCO> f = connect(s, p, q);
             // Each row starts a new project, so ids run from 1: root 1, s 2, p 3, q 4, f 5, t 6.
             deriveInto(rootObject("System", "t"), "Flow", f,
                        "Flow '' (id-0068-00000005) can not be derived into System 't' (id-0065-00000006), where "
                        "its copy would keep a link out of its reach: the source Port 'p' (id-0066-00000003) is neither in System 't' (id-0065-00000006) nor in a "
                        "model in it, and no chain of references leads to it");
         },
         ""},
        {"set derived into another model",
         [&] {
             ComPtr<IQarnFCO> s = rootObject("System", "s");
             ComPtr<IQarnFCO> g = child(s, "Group", "g");
             HR_OK(as<IQarnSet>(g)->AddMember(child(s, "Port", "p").Get()));
             // Here s is 2, g 3, p 4 and t 5; the refused copy is named as Group 'g' with serial
             // 6.
             deriveInto(rootObject("System", "t"), "Group", g,
                        "Group 'g' (id-0069-00000003) can not be derived into System 't' (id-0065-00000005), "
                        "where its copy would keep a link out of its reach: Port 'p' (id-0066-00000004) is not "
                        "beside Group 'g' (id-0069-00000006) in one model");
         },
         ""},
    };
    // saved holds before ahead of each save, so a refused save can be shown to have left it. again
    // takes the second save of the file read back.
    const std::string saved = folder.file("saved.qarn"), again = folder.file("again.qarn");
    const std::string before = plantFile("<model kind=\"System\" name=\"before\"/>\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row works in a new project with an open transaction, and its build is committed
        // before the save.
        create();
        begin();
        // build may make objects only, or also check refusals.
        row.build();
        commit();
        writeFile(saved, before);
        // VARIANT_TRUE writes a copy; the project keeps its own file.
        HRESULT hr = project->Save(conn(saved), VARIANT_TRUE);
        if (!row.refusal.empty()) {
            EXPECT_EQ(DRAVO_E_FILE, hr);
            EXPECT_EQ("IQarnProject::Save: Cannot write file '" + saved + "': " + row.refusal, lastError());
            EXPECT_EQ(before, readFile(saved));
            // A refused save leaves no temporary file beside saved.qarn.
            EXPECT_EQ(std::set<std::string>{"saved.qarn"}, folder.listing());
            continue;
        }
        HR_OK(hr);
        ComPtr<IQarnProject> p = newProject();
        // Reading the saved file and saving it again must give the same bytes.
        HR_OK(openFile(p, saved));
        HR_OK(p->Save(conn(again), VARIANT_TRUE));
        EXPECT_EQ(readFile(saved), readFile(again));
        HR_OK(p->Close(VARIANT_TRUE));
        // again is removed so that the next row's listing check finds only saved.qarn.
        std::filesystem::remove(again);
    }
}

// A subtype whose copy of a flow the environment took away names it in
// lacks, and what is derived from it lacks nothing; opened again, it derives
// as it did before: the same file.
TEST_F(Reopened, ASubtypeLackingACopyDerivesAfterReopeningAsBefore) {
    // Keys come from serials: root 1, c 2, other 3, s 4, r 5, from 6, c's port 7, the flow 8, d 9.
    // So d is written with key k9, archetype k4, and lacks k8.
    ComPtr<IQarnFCO> d = subtypeLosingItsFlow();
    ComPtr<IQarnProject> p;
    HR_OK(saveAndReopen(p));
    // Counts how often " lacks=" occurs in the text.
    auto lacks = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find(" lacks="); at != std::string::npos; at = text.find(" lacks=", at + 1)) ++count;
        return count;
    };
    const std::string before = folder.file("before.qarn"), after = folder.file("after.qarn");
    // The same objects are derived in the fixture project and in the reopened one, and both saves
    // must match.
    begin();
    derive(derive(d));
    derive(d, VARIANT_TRUE);
    commit();
    HR_OK(project->Save(conn(before), VARIANT_TRUE));

    ComPtr<IQarnTerritory> t;
    HR_OK(p->CreateTerritory(nullptr, t.GetAddressOf(), nullptr));
    HR_OK(p->BeginTransaction(t.Get(), TRANSACTION_GENERAL));
    ComPtr<IQarnFolder> root;
    HR_OK(p->get_RootFolder(root.GetAddressOf()));
    ComPtr<IQarnFCO> e, subtypeOfE, instance;
    // Derives from the reopened d as the fixture did: e, a subtype of e, and an instance of d.
    HR_OK(root->DeriveRootObject(in(p, d).Get(), VARIANT_FALSE, e.GetAddressOf()));
    HR_OK(root->DeriveRootObject(e.Get(), VARIANT_FALSE, subtypeOfE.GetAddressOf()));
    HR_OK(root->DeriveRootObject(in(p, d).Get(), VARIANT_TRUE, instance.GetAddressOf()));
    HR_OK(p->CommitTransaction());
    HR_OK(p->Save(conn(after), VARIANT_TRUE));
    HR_OK(p->Close(VARIANT_TRUE));
    // after is the reopened project's save.
    const std::string text = readFile(after);
    EXPECT_EQ(readFile(before), text);
    // d's element holds the lacks attribute, with the keys traced above.
    EXPECT_NE(std::string::npos, text.find("\n    <model kind=\"System\" key=\"k9\" archetype=\"k4\" lacks=\"k8\">\n")) << text;
    // d is the only object that lacks a copy; what is derived from it lacks none.
    EXPECT_EQ(1u, lacks(text)) << text;
}

// A text the file can not carry is refused when it is set, so that no save
// writes a file that does not open again.
TEST_F(Reopened, TextsAProjectFileCanNotCarryAreRefusedWhenSet) {
    // A text as a caller hands it over: UTF-16 units, or bytes meant as UTF-8
    // (which a conversion would otherwise change into U+FFFD).
    struct Given {
        // Only one is used: bytes when it is not empty, units otherwise.
        std::u16string units;
        std::string bytes;
        BStr text(std::u16string_view prefix = u"") const {
            // Bytes go through fromUtf8 with the prefix's UTF-8 in front, so invalid bytes reach
            // the setter as they are. The prefix puts the text under a registry path such as
            // "at/".
            return bytes.empty() ? BStr(std::u16string(prefix) + units) : BStr::fromUtf8(BStr(prefix).utf8() + bytes);
        }
    };
    // A setter stores a Given in one place, and get reads that place. get takes the Given too, so
    // the path setters can name the path.
    struct Setter {
        const char* what;
        std::function<HRESULT(const ComPtr<IQarnFCO>&, const Given&)> set;
        // What reads where the text would be stored.
        std::function<std::string(const ComPtr<IQarnFCO>&, const Given&)> get;
    };
    // Gives the stored text, or the last error in brackets when the read fails, so a failed read
    // shows in the comparison.
    auto stored = [](HRESULT hr, const BStr& value) {
        return hr == S_OK ? text(value) : "<failed: " + lastError() + ">";
    };
    // Six places a caller's text can be stored: name, string attribute, registry value, node
    // value, registry path, node path.
    const Setter setters[] = {
        {"name", [](const ComPtr<IQarnFCO>& o, const Given& g) { return o->put_Name(g.text()); },
         [&](const ComPtr<IQarnFCO>& o, const Given&) {
             BStr v;
             return stored(o->get_Name(&v), v);
         }},
        {"string attribute",
         [](const ComPtr<IQarnFCO>& o, const Given& g) { return o->put_StrAttrByName("label", g.text()); },
         [&](const ComPtr<IQarnFCO>& o, const Given&) {
             BStr v;
             return stored(o->get_StrAttrByName("label", &v), v);
         }},
        {"registry value",
         [](const ComPtr<IQarnFCO>& o, const Given& g) { return o->put_RegistryValue("note", g.text()); },
         [&](const ComPtr<IQarnFCO>& o, const Given&) {
             BStr v;
             return stored(o->get_RegistryValue("note", &v), v);
         }},
        {"registry node value",
         [](const ComPtr<IQarnFCO>& o, const Given& g) {
             ComPtr<IQarnRegNode> node;
             HRESULT hr = o->get_RegistryNode("node", node.GetAddressOf());
             return hr == S_OK ? node->put_Value(g.text()) : hr;
         },
         [&](const ComPtr<IQarnFCO>& o, const Given&) {
             BStr v;
             return stored(o->get_RegistryValue("node", &v), v);
         }},
        {"registry path",
         [](const ComPtr<IQarnFCO>& o, const Given& g) { return o->put_RegistryValue(g.text(u"at/"), "v"); },
         [&](const ComPtr<IQarnFCO>& o, const Given& g) {
             BStr v;
             std::string value = stored(o->get_RegistryValue(g.text(u"at/"), &v), v);
             // Once "v" is found under the path, get gives the path itself back, so paths compare
             // like values.
             return value == "v" ? g.text().utf8() : value;  // the path, when its value is there
         }},
        {"registry node path",
         [](const ComPtr<IQarnFCO>& o, const Given& g) {
             ComPtr<IQarnRegNode> node;
             HRESULT hr = o->get_RegistryNode(g.text(u"in/"), node.GetAddressOf());
             return hr == S_OK ? node->put_Value("v") : hr;
         },
         [&](const ComPtr<IQarnFCO>& o, const Given& g) {
             BStr v;
             std::string value = stored(o->get_RegistryValue(g.text(u"in/"), &v), v);
             return value == "v" ? g.text().utf8() : value;
         }},
    };
    // The characters XML 1.0 has no place for, each between others.
    auto between = [](std::initializer_list<char16_t> units) { return Given{u"a" + std::u16string(units) + u"b", ""}; };
    const std::string notUtf8 = "bytes that are not valid UTF-8";
    // code is the character the message must name. For a low surrogate ahead of a high one it is
    // the first met, U+DC00.
    const struct {
        Given given;
        std::string code;
    } refused[] = {
        {between({0xFFFF}), "U+FFFF"},
        {between({0xFFFE}), "U+FFFE"},
        {between({0x0001}), "U+0001"},
        {between({0x001F}), "U+001F"},
        {between({0x0000}), "U+0000"},
        {between({0xD800}), "U+D800"},  // a high surrogate alone
        {between({0xDC00}), "U+DC00"},  // a low one alone
        {between({0xDC00, 0xD800}), "U+DC00"},  // the two the wrong way round
        {{u"a" + std::u16string(1, char16_t(0xD800)), ""}, "U+D800"},  // a pair cut short at the end
        // Bytes that do not read as UTF-8.
        {{u"", "x\xff\xfey"}, notUtf8},
        {{u"", "a\x80" "b"}, notUtf8},             // a continuation byte alone
        {{u"", "a\xc0\xaf" "b"}, notUtf8},         // '/' in two bytes
        {{u"", "a\xe0\x80\xaf" "b"}, notUtf8},     // and in three
        {{u"", "a\xed\xa0\x80" "b"}, notUtf8},     // U+D800 encoded
        {{u"", "a\xe2\x82" "b"}, notUtf8},         // a sequence cut short
        {{u"", "a\xe2\x82"}, notUtf8},             // and at the end
        {{u"", "a\xf4\x90\x80\x80" "b"}, notUtf8}, // past U+10FFFF
    };
    // The blanks XML keeps, and characters at the edges of the ranges it takes.
    const std::u16string accepted = u"\t\n\r \uD7FF\uE000\uFFFD\U0001F600 \U0010FFFF.";
    // The same accepted text, handed over once as UTF-16 units and once as UTF-8 bytes.
    const Given acceptedTexts[] = {{accepted, ""}, {u"", BStr(accepted).utf8()}};

    ComPtr<IQarnFCO> c = rootObject("Component", "c");
    // Every setter meets every accepted and every refused text on the same object.
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.what);
        for (const Given& a : acceptedTexts) {
            HR_OK(s.set(c, a));
            // Both forms store the same text, read back as UTF-8.
            EXPECT_EQ(BStr(accepted).utf8(), s.get(c, a));
        }
        // Each refused text follows the accepted ones, so a refusal must leave the accepted text
        // in place.
        for (const auto& r : refused) {
            SCOPED_TRACE(r.code);
            // Read before the refused set, so the set can be shown to have left the stored text as
            // it was.
            const std::string before = s.get(c, r.given);
            EXPECT_EQ(E_INVALIDARG, s.set(c, r.given));
            const std::string message = lastError();
            const std::string tail = " holds " + r.code + ", which a project file can not store";
            // Only the end of the message is compared, since its start names the call. min keeps
            // substr in range for a short message.
            EXPECT_EQ(tail, message.substr(message.size() - std::min(message.size(), tail.size()))) << message;
            EXPECT_EQ(before, s.get(c, r.given));
        }
    }
    ComPtr<IQarnProject> p;
    // After all the refusals, the accepted texts survive a save and a reopen.
    HR_OK(saveAndReopen(p));
    for (const Setter& s : setters) EXPECT_EQ(BStr(accepted).utf8(), s.get(in(p, c), acceptedTexts[0])) << s.what;
}

}  // namespace
}  // namespace dravotest
