// Transactions: changes only inside one, an abort restores everything
// changed since it began, serials are never handed out twice, and a call
// that fails changes nothing.
#include "env_fixture.h"

namespace dravotest {
namespace {

using Transactions = EnvTest;

// What a test compares before and after: every object reachable from the
// root, with its name, an attribute, a registry value, its links and parts.
std::string snapshot(const ComPtr<IQarnObject>& o, int depth = 0);

// Builds the link part of a snapshot line. It appends the reference target as ->name, set members
// in braces, connection ends as src=>dst, and then the part positions. Each interface the FCO
// supports adds its own piece. Getter results are not checked.
std::string linksOf(const ComPtr<IQarnFCO>& fco) {
    std::string out;
    if (auto ref = as<IQarnReference>(fco)) {
        ComPtr<IQarnFCO> target;
        ref->get_Referred(target.GetAddressOf());
        out += " ->" + nameOf(target);
    }
    if (auto set = as<IQarnSet>(fco)) {
        ComPtr<IQarnFCOs> members;
        set->get_Members(members.GetAddressOf());
        out += " {" + names(items(members)) + "}";
    }
    if (auto conn = as<IQarnSimpleConnection>(fco)) {
        ComPtr<IQarnFCO> src, dst;
        conn->get_Src(src.GetAddressOf());
        conn->get_Dst(dst.GetAddressOf());
        out += " " + nameOf(src) + "=>" + nameOf(dst);
    }
    return out + " " + positionsOf(fco);
}

// Writes one line per object, indented two spaces per depth, then recurses into the children: for
// a folder, its child folders and then its child FCOs; for a model, its child FCOs. Other FCOs
// have none. Because whole strings are compared, any change to a name, id, note, period, link or
// position makes two snapshots differ.
std::string snapshot(const ComPtr<IQarnObject>& o, int depth) {
    std::string out(depth * 2, ' ');
    BStr reg;
    o->get_RegistryValue("note", &reg);
    out += nameOf(o) + " " + idOf(o) + " note=" + text(reg);
    std::vector<ComPtr<IQarnObject>> children;
    if (auto folder = as<IQarnFolder>(o)) {
        ComPtr<IQarnFolders> folders;
        folder->get_ChildFolders(folders.GetAddressOf());
        for (const auto& f : items(folders)) children.push_back(as<IQarnObject>(f));
        ComPtr<IQarnFCOs> fcoList;
        folder->get_ChildFCOs(fcoList.GetAddressOf());
        for (const auto& f : items(fcoList)) children.push_back(as<IQarnObject>(f));
    } else {
        ComPtr<IQarnFCO> fco = as<IQarnFCO>(o);
        int32_t period = 0;
        // period is printed only when the lookup returns S_OK, so an FCO without the attribute
        // adds no field rather than period=0.
        if (fco->get_IntAttrByName("period", &period) == S_OK) out += " period=" + std::to_string(period);
        out += linksOf(fco);
        if (auto model = as<IQarnModel>(o))
            for (const auto& f : childFCOs(fco)) children.push_back(as<IQarnObject>(f));
    }
    out += "\n";
    for (const auto& c : children) out += snapshot(c, depth + 1);
    return out;
}

// Sets up references, a set, connections, a note and an attribute, and commits. It then changes
// every kind of thing the snapshot shows inside one transaction, including destroying `a`, which
// ref and through depend on, and aborts.
TEST_F(Transactions, AbortRestoresEveryChange) {
    ComPtr<IQarnFCO> system = rootObject("System", "sys");
    ComPtr<IQarnFCO> a = child(system, "Component", "a");
    ComPtr<IQarnFCO> b = child(system, "Component", "b");
    ComPtr<IQarnFCO> p = child(system, "Port", "p");
    ComPtr<IQarnFCO> q = child(system, "Port", "q");
    ComPtr<IQarnFCO> inA = child(a, "Port", "inA");
    ComPtr<IQarnFCO> ref = child(system, "Ref", "ref");
    ComPtr<IQarnFCO> group = child(system, "Group", "g");
    HR_OK(as<IQarnReference>(ref)->put_Referred(a.Get()));
    HR_OK(as<IQarnSet>(group)->AddMember(p.Get()));
    ComPtr<IQarnFCO> flow = connect(system, p, q);
    ComPtr<IQarnFCO> through = connect(system, inA, q, {ref});
    HR_OK(a->put_RegistryValue("note", "kept"));
    HR_OK(a->put_IntAttrByName("period", 5));
    commit();
    const std::string before = snapshot(as<IQarnObject>(rootFolder()));

    begin();
    HR_OK(a->put_Name("renamed"));
    HR_OK(a->put_IntAttrByName("period", 99));
    HR_OK(a->put_RegistryValue("note", NULLBSTR));
    HR_OK(b->put_RegistryValue("note", "new"));
    ComPtr<IQarnParts> parts;
    HR_OK(p->get_Parts(parts.GetAddressOf()));
    HR_OK(items(parts)[0]->SetDravoAttrs(NULLBSTR, 5, 6));
    HR_OK(as<IQarnSet>(group)->RemoveMember(p.Get()));
    HR_OK(as<IQarnSet>(group)->AddMember(q.Get()));
    HR_OK(as<IQarnSimpleConnection>(flow)->SetDst(nullptr, p.Get()));
    HR_OK(as<IQarnReference>(ref)->put_Referred(b.Get()));  // takes `through` with it
    ComPtr<IQarnFCO> extra = child(system, "Component", "extra");
    HR_OK(as<IQarnModel>(b)->MoveFCOs(fcos({q}).Get(), nullptr, nullptr));
    HR_OK(a->DestroyObject());
    // Checking that the snapshot differs before the abort makes the equality after it prove a
    // restore rather than a no-op.
    EXPECT_NE(before, snapshot(as<IQarnObject>(rootFolder())));
    abort();

    EXPECT_EQ(before, snapshot(as<IQarnObject>(rootFolder())));
    // The old pointers work again; the object made in the transaction is gone.
    EXPECT_EQ(OBJECT_EXISTS, statusOf(a.Get()));
    EXPECT_EQ(OBJECT_EXISTS, statusOf(through.Get()));
    EXPECT_EQ("a", nameOf(a));
    EXPECT_EQ(OBJECT_DELETED, statusOf(extra.Get()));
    std::vector<ComPtr<IQarnConnPoint>> atInA;
    {
        ComPtr<IQarnConnPoints> list;
        HR_OK(inA->get_ConnPoints(list.GetAddressOf()));
        atInA = items(list);
    }
    // inA has exactly one connection point again: the end of `through` is restored and not
    // duplicated.
    EXPECT_EQ(1u, atInA.size());

    // Serials are not reused: the next object comes after `extra`.
    begin();
    ComPtr<IQarnFCO> next = child(system, "Component", "next");
    // extra took serial 0x0c and next takes 0x0d, so the abort did not roll back the serial
    // counter.
    EXPECT_EQ("id-0065-0000000c", idOf(extra));
    EXPECT_EQ("id-0065-0000000d", idOf(next));
}

// An abort to a mark takes back what was changed since, and only that; the
// transaction goes on, and commits what came before the mark.
TEST_F(Transactions, AnAbortToAMarkRestoresTheChangesMadeSince) {
    ComPtr<IQarnFCO> system = rootObject("System", "sys");
    ComPtr<IQarnFCO> p = child(system, "Port", "p");
    ComPtr<IQarnFCO> group = child(system, "Group", "g");
    commit();
    begin();
    HR_OK(p->put_Name("before"));
    int32_t mark = -1;
    // A change mark exists only inside a running transaction; after the commit, get_ChangeMark
    // returns DRAVO_E_NOTRANSACTION.
    HR_OK(project->get_ChangeMark(&mark));
    const std::string atMark = snapshot(as<IQarnObject>(rootFolder()));
    HR_OK(as<IQarnSet>(group)->AddMember(p.Get()));
    ComPtr<IQarnFCO> extra = child(system, "Component", "extra");
    HR_OK(p->DestroyObject());
    // A mark that was never handed out gives DRAVO_E_NOTFOUND. The valid abort on the next line
    // still works afterwards.
    EXPECT_EQ(DRAVO_E_NOTFOUND, project->AbortToMark(mark + 1000));
    HR_OK(project->AbortToMark(mark));
    // The set membership, the new component and the destruction of p are undone, but the rename
    // made before the mark is kept.
    EXPECT_EQ(atMark, snapshot(as<IQarnObject>(rootFolder())));
    EXPECT_EQ(OBJECT_DELETED, statusOf(extra.Get()));
    // After the abort, mark + 1 gives DRAVO_E_NOTFOUND.
    EXPECT_EQ(DRAVO_E_NOTFOUND, project->AbortToMark(mark + 1));
    commit();
    // The commit after a partial abort keeps the rename made before the mark.
    EXPECT_EQ("before", nameOf(p));
    EXPECT_EQ(DRAVO_E_NOTRANSACTION, project->get_ChangeMark(&mark));
}

// Without a transaction, writes, CommitTransaction and AbortTransaction all fail with
// DRAVO_E_NOTRANSACTION, and the failing call records a lastError message. Reads still work.
TEST_F(Transactions, ChangesNeedARunningTransaction) {
    ComPtr<IQarnFCO> system = rootObject("System", "sys");
    commit();
    EXPECT_EQ(DRAVO_E_NOTRANSACTION, system->put_Name("x"));
    EXPECT_EQ("IQarnObject::put_Name: changes are made inside a transaction, and none is running", lastError());
    ComPtr<IQarnFCO> made;
    EXPECT_EQ(DRAVO_E_NOTRANSACTION,
              as<IQarnModel>(system)->CreateChildObject(role("System", "Port").Get(), made.GetAddressOf()));
    EXPECT_EQ("sys", nameOf(system));  // reading needs none
    EXPECT_EQ(DRAVO_E_NOTRANSACTION, project->CommitTransaction());
    EXPECT_EQ(DRAVO_E_NOTRANSACTION, project->AbortTransaction());

    begin();
    // Transactions do not nest, and the territory in use cannot be destroyed until the transaction
    // ends.
    EXPECT_EQ(DRAVO_E_INTRANSACTION, project->BeginTransaction(territory.Get(), TRANSACTION_GENERAL));
    EXPECT_EQ(DRAVO_E_INTRANSACTION, territory->Destroy());
    commit();
    // 7 is not accepted as a transaction mode; a destroyed territory gives E_INVALIDARG and a null
    // one gives E_POINTER.
    EXPECT_EQ(E_INVALIDARG, project->BeginTransaction(territory.Get(), 7));
    HR_OK(territory->Destroy());
    EXPECT_EQ(E_INVALIDARG, project->BeginTransaction(territory.Get(), TRANSACTION_GENERAL));
    EXPECT_EQ(E_POINTER, project->BeginTransaction(nullptr, TRANSACTION_GENERAL));
}

// DRAVO_E_META rolls back the whole call. Because the snapshot includes every object's parent and
// position, the equality shows that p is back in system.
TEST_F(Transactions, AFailingCallChangesNothing) {
    ComPtr<IQarnFCO> system = rootObject("System", "sys");
    ComPtr<IQarnFCO> p = child(system, "Port", "p");
    ComPtr<IQarnFCO> c = child(system, "Component", "c");
    const std::string before = snapshot(as<IQarnObject>(rootFolder()));
    // The first move succeeds before the second fails: neither stays.
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(c)->MoveFCOs(fcos({p, c}).Get(), nullptr, nullptr));
    EXPECT_EQ(before, snapshot(as<IQarnObject>(rootFolder())));
    // A connection whose second end is refused is not left half made.
    ComPtr<IQarnFCO> inC = child(child(c, "Sub", "sub"), "Port", "inC");
    EXPECT_EQ(DRAVO_E_META, tryConnect(system, p, inC));
    // system still holds only p and c, listed with p first, so the refused connection left no
    // half-made object behind.
    EXPECT_EQ("p", names(childFCOs(system)).substr(0, 1));
    EXPECT_EQ(2u, childFCOs(system).size());
}

// After Close, the old object pointers report DRAVO_E_NOTOPEN and OBJECT_DELETED. Project calls,
// including a second Close, also return DRAVO_E_NOTOPEN.
TEST_F(Transactions, ClosingAnOpenProject) {
    ComPtr<IQarnFCO> system = rootObject("System", "sys");
    HR_OK(project->Close(VARIANT_TRUE));
    BStr name;
    EXPECT_EQ(DRAVO_E_NOTOPEN, system->get_Name(&name));
    EXPECT_EQ(OBJECT_DELETED, statusOf(system.Get()));
    EXPECT_EQ(DRAVO_E_NOTOPEN, project->CommitTransaction());
    EXPECT_EQ(DRAVO_E_NOTOPEN, project->Close(VARIANT_TRUE));
    ComPtr<IQarnFolder> root;
    EXPECT_EQ(DRAVO_E_NOTOPEN, project->get_RootFolder(root.GetAddressOf()));

    // A project object can be used again.
    HR_OK(project->Create("QARN=again.qarn", "Plant"));
    EXPECT_EQ(DRAVO_E_ALREADYOPEN, project->Create("QARN=again.qarn", "Plant"));
    // A separate project is created here because this one is already open and would answer
    // DRAVO_E_ALREADYOPEN before checking the paradigm name.
    EXPECT_EQ(DRAVO_E_PARADIGM, [] {
        CLSID clsid;
        CLSIDFromProgID("Qarn.QarnProject", &clsid);
        ComPtr<IQarnProject> p;
        CoCreateInstance(clsid, &p);
        return p->Create("QARN=x.qarn", "NoSuchParadigm");
    }());
    EXPECT_EQ("IQarnProject::Create: no paradigm named 'NoSuchParadigm' is known", lastError());
}

// Testing::setVersion overrides the version reported through IQarnVersionInfo.
// Testing::setVersionInterface(false) hides that interface, so the as<> query then fails.
TEST_F(Transactions, VersionAndFlags) {
    ComPtr<IQarnVersionInfo> info = as<IQarnVersionInfo>(project);
    ASSERT_TRUE(info);
    int32_t version = 0;
    HR_OK(info->get_Version(&version));
    EXPECT_EQ(0x20059, version);
    Testing::setVersion(0x20058);
    HR_OK(info->get_Version(&version));
    EXPECT_EQ(0x20058, version);
    Testing::setVersionInterface(false);
    EXPECT_FALSE(as<IQarnVersionInfo>(project));

    int32_t flags = -1;
    HR_OK(project->get_Flags(&flags));
    EXPECT_EQ(0, flags);
    // Flags start at 0 and put_Flags stores the value as given: ORing in 4 reads back as 4.
    HR_OK(project->put_Flags(flags | 4));
    HR_OK(project->get_Flags(&flags));
    EXPECT_EQ(4, flags);
}

}  // namespace
}  // namespace dravotest
