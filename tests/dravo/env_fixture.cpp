/*
 * Builds a small test paradigm and a gtest fixture around a project of it. Before each test the
 * fixture resets the testing state, registers the paradigm once, creates a project, opens a
 * territory and begins a transaction. Fixture helpers find meta kinds and roles through the
 * project's root meta folder, then use them to create root objects, children and connections. A
 * call that does not return S_OK fails the test with the thread's last error description. Free
 * helpers turn objects and collections into names, ids, part positions and statuses, so tests can
 * compare strings.
 */
#include "env_fixture.h"

namespace dravotest {

Paradigm plantParadigm() {
    Paradigm p;
    p.name = "Plant";
    p.version = "1.0";
    p.root.name = "RootFolder";
    p.root.childFolders = {"Library"};
    p.root.rootObjects = {"System", "Component"};

    FolderDef library;
    library.name = "Library";
    // Library lists itself as a child folder, so Library folders can nest to any depth.
    library.childFolders = {"Library"};
    library.rootObjects = {"Component"};
    p.root.folders.push_back(library);

    KindDef port;
    port.name = "Port";
    port.objType = OBJTYPE_ATOM;
    port.parts = {"Icon", "Text"};
    port.attributes = {{"width", AttrType::Integer, ""}};

    KindDef flow;
    flow.name = "Flow";
    flow.objType = OBJTYPE_CONNECTION;
    flow.srcKinds = {"Port"};
    flow.dstKinds = {"Port"};
    flow.registry = {{"sName", "src"}, {"dName", "dst"}};

    KindDef component;
    component.name = "Component";
    component.objType = OBJTYPE_MODEL;
    component.attributes = {{"period", AttrType::Integer, "10"},
                            {"rate", AttrType::Real, "0.5"},
                            {"active", AttrType::Boolean, "true"},
                            {"label", AttrType::String, "none"}};
    component.registry = {{"icon", "comp.png"}, {"a/b", "kind value"}};
    // Each role pairs a role name with a kind; "Sub" of kind Component lets Components hold
    // further Components.
    component.roles = {{"Port", "Port"}, {"Flow", "Flow"}, {"Sub", "Component"}};

    KindDef ref;
    ref.name = "ComponentRef";
    ref.objType = OBJTYPE_REFERENCE;
    // A ComponentRef may refer to another ComponentRef as well as to a Component, so references
    // can form chains.
    ref.referable = {"Component", "ComponentRef"};

    KindDef group;
    group.name = "Group";
    group.objType = OBJTYPE_SET;
    group.memberKinds = {"Port", "Component"};

    KindDef system;
    system.name = "System";
    system.objType = OBJTYPE_MODEL;
    system.roles = {{"Component", "Component"}, {"Ref", "ComponentRef"}, {"Port", "Port"},
                    {"Flow", "Flow"},           {"Group", "Group"}};

    p.root.kinds = {port, flow, component, ref, group, system};
    return p;
}

void registerPlant() {
    // The static flag keeps later tests in the same process from registering the paradigm again.
    // It is set only after registerParadigm returns.
    static bool done = false;
    if (done) return;
    registerParadigm(plantParadigm());
    done = true;
}

std::string lastError() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.GetAddressOf()) != S_OK || !info) return "<none>";
    BStr d;
    info->GetDescription(&d);
    return d.utf8();
}

std::string text(const BStr& s) { return s.isNull() ? "<null>" : s.utf8(); }

// Order matters: create needs the paradigm registered, and begin needs the territory that start
// makes.
void EnvTest::SetUp() {
    Testing::reset();
    registerPlant();
    create();
    begin();
}

void EnvTest::TearDown() { Testing::reset(); }

void EnvTest::create(const std::string& path) { start(path, true); }
void EnvTest::open(const std::string& path) { start(path, false); }

void EnvTest::start(const std::string& path, bool create) {
    // Releases any territory from an earlier start before a new project takes its place, for
    // example when open follows the create done in SetUp.
    territory.Reset();
    CLSID clsid;
    HR_OK(CLSIDFromProgID("Qarn.QarnProject", &clsid));
    HR_OK(CoCreateInstance(clsid, &project));
    // With the default path this gives "QARN=unused.qarn".
    const BStr conn = BStr::fromUtf8("QARN=" + path);
    // Create names the paradigm "Plant". Open passes null, leaving the paradigm to what the file
    // holds.
    HR_OK(create ? project->Create(conn, "Plant") : project->Open(conn, nullptr));
    // HR_OK is an ASSERT, so a failure returns only from this function; the caller still goes on.
    HR_OK(project->CreateTerritory(nullptr, territory.ReleaseAndGetAddressOf(), nullptr));
}

void EnvTest::begin() { HR_OK(project->BeginTransaction(territory.Get(), TRANSACTION_GENERAL)); }
void EnvTest::commit() { HR_OK(project->CommitTransaction()); }
void EnvTest::abort() { HR_OK(project->AbortTransaction()); }

ComPtr<IQarnMetaFolder> EnvTest::rootKind() {
    ComPtr<IQarnMetaProject> meta;
    EXPECT_EQ(S_OK, project->get_RootMeta(meta.GetAddressOf()));
    ComPtr<IQarnMetaFolder> root;
    EXPECT_EQ(S_OK, meta->get_RootFolder(root.GetAddressOf()));
    return root;
}

ComPtr<IQarnMetaFCO> EnvTest::kind(const char* name) {
    ComPtr<IQarnMetaFCO> k;
    EXPECT_EQ(S_OK, rootKind()->get_DefinedFCOByName(name, VARIANT_FALSE, k.GetAddressOf())) << lastError();
    return k;
}

ComPtr<IQarnMetaRole> EnvTest::role(const char* model, const char* roleName) {
    // The model's kind name selects the meta model whose roles are searched.
    ComPtr<IQarnMetaModel> m = as<IQarnMetaModel>(kind(model));
    ComPtr<IQarnMetaRole> r;
    EXPECT_EQ(S_OK, m->get_RoleByName(roleName, r.GetAddressOf()));
    EXPECT_TRUE(r) << "no role " << roleName << " in " << model;
    return r;
}

ComPtr<IQarnFolder> EnvTest::rootFolder() {
    ComPtr<IQarnFolder> root;
    EXPECT_EQ(S_OK, project->get_RootFolder(root.GetAddressOf())) << lastError();
    return root;
}

ComPtr<IQarnFCO> EnvTest::rootObject(const char* kindName, const char* name) {
    ComPtr<IQarnFCO> o;
    EXPECT_EQ(S_OK, rootFolder()->CreateRootObject(kind(kindName).Get(), o.GetAddressOf())) << lastError();
    // The name is set only when creation gave an object, so a failed creation returns null without
    // a second failure.
    if (o) {
        EXPECT_EQ(S_OK, o->put_Name(name));
    }
    return o;
}

ComPtr<IQarnFCO> EnvTest::child(const ComPtr<IQarnFCO>& model, const char* roleName, const char* name) {
    ComPtr<IQarnModel> m = as<IQarnModel>(model);
    EXPECT_TRUE(m);
    ComPtr<IQarnFCO> o;
    // The role is looked up on the parent's own kind. For example, child(system, "Port") uses the
    // "Port" role of System.
    EXPECT_EQ(S_OK, m->CreateChildObject(role(kindNameOf(model).c_str(), roleName).Get(), o.GetAddressOf()))
        << lastError();
    if (o) {
        EXPECT_EQ(S_OK, o->put_Name(name));
    }
    return o;
}

std::string kindNameOf(const ComPtr<IQarnFCO>& fco) {
    ComPtr<IQarnMetaFCO> k;
    fco->get_Meta(k.GetAddressOf());
    BStr name;
    k->get_Name(&name);
    return name.utf8();
}

HRESULT EnvTest::tryConnect(const ComPtr<IQarnFCO>& model, const ComPtr<IQarnFCO>& src, const ComPtr<IQarnFCO>& dst,
                            std::vector<ComPtr<IQarnFCO>> srcChain, std::vector<ComPtr<IQarnFCO>> dstChain,
                            ComPtr<IQarnFCO>* made) {
    ComPtr<IQarnFCO> c;
    // Always uses the "Flow" role of the model's kind. An empty chain is passed as null rather
    // than as an empty collection.
    HRESULT hr = as<IQarnModel>(model)->CreateSimpleConn(
        role(kindNameOf(model).c_str(), "Flow").Get(), src.Get(), dst.Get(),
        srcChain.empty() ? nullptr : fcos(srcChain).Get(), dstChain.empty() ? nullptr : fcos(dstChain).Get(),
        c.GetAddressOf());
    // made receives the connection pointer even when hr is not S_OK.
    if (made) *made = c;
    return hr;
}

ComPtr<IQarnFCO> EnvTest::connect(const ComPtr<IQarnFCO>& model, const ComPtr<IQarnFCO>& src, const ComPtr<IQarnFCO>& dst,
                                  std::vector<ComPtr<IQarnFCO>> srcChain, std::vector<ComPtr<IQarnFCO>> dstChain) {
    ComPtr<IQarnFCO> c;
    EXPECT_EQ(S_OK, tryConnect(model, src, dst, std::move(srcChain), std::move(dstChain), &c)) << lastError();
    return c;
}

ComPtr<IQarnFCOs> fcos(const std::vector<ComPtr<IQarnFCO>>& items) {
    CLSID clsid;
    EXPECT_EQ(S_OK, CLSIDFromProgID("Qarn.QarnFCOs", &clsid));
    ComPtr<IQarnFCOs> c;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, &c));
    // Items are appended in vector order, so the collection keeps the caller's chain order.
    for (const auto& i : items) EXPECT_EQ(S_OK, c->Append(i.Get()));
    return c;
}

std::string nameOf(IQarnObject* o) {
    if (!o) return "<null>";
    BStr n;
    if (o->get_Name(&n) != S_OK) return "<failed>";
    return n.utf8();
}

std::string idOf(IQarnObject* o) {
    if (!o) return "<null>";
    BStr id;
    // The result of GetID is not checked; a failed call leaves whatever the BStr holds.
    o->GetID(&id);
    return id.utf8();
}

std::vector<ComPtr<IQarnFCO>> childFCOs(const ComPtr<IQarnFCO>& model) {
    ComPtr<IQarnFCOs> c;
    EXPECT_EQ(S_OK, as<IQarnModel>(model)->get_ChildFCOs(c.GetAddressOf()));
    return items(c);
}

std::string positionsOf(const ComPtr<IQarnFCO>& fco) {
    ComPtr<IQarnParts> parts;
    EXPECT_EQ(S_OK, fco->get_Parts(parts.GetAddressOf()));
    std::string out;
    // items walks the collection with 1-based indices, from 1 through Count.
    for (const auto& p : items(parts)) {
        int32_t x = 0, y = 0;
        EXPECT_EQ(S_OK, p->GetDravoAttrs(nullptr, &x, &y));
        // Two parts at (0,0) and (10,20) give "(0,0) (10,20)"; an object with no parts gives an
        // empty string.
        out += (out.empty() ? "(" : " (") + std::to_string(x) + "," + std::to_string(y) + ")";
    }
    return out;
}

int32_t statusOf(IQarnObject* o) {
    // -1 stays as the result when get_Status does not write a status.
    int32_t s = -1;
    EXPECT_EQ(S_OK, o->get_Status(&s));
    return s;
}

}  // namespace dravotest
