// References, sets and connections: their checks, reference chains,
// connection points, and what destroying or moving objects does to links.
#include "env_fixture.h"

namespace dravotest {
namespace {

class Links : public EnvTest {
protected:
    // A System holding two Components with Ports, a reference to each
    // Component, and a reference to the first reference.
    void SetUp() override {
        EnvTest::SetUp();
        system = rootObject("System", "sys");
        a = child(system, "Component", "a");
        b = child(system, "Component", "b");
        aOut = child(a, "Port", "out");
        bIn = child(b, "Port", "in");
        sysPort = child(system, "Port", "sp");
        refA = child(system, "Ref", "refA");
        refB = child(system, "Ref", "refB");
        refRef = child(system, "Ref", "refRef");
        HR_OK(as<IQarnReference>(refA)->put_Referred(a.Get()));
        HR_OK(as<IQarnReference>(refB)->put_Referred(b.Get()));
        HR_OK(as<IQarnReference>(refRef)->put_Referred(refA.Get()));
    }
    std::vector<ComPtr<IQarnConnPoint>> points(const ComPtr<IQarnFCO>& fco) {
        ComPtr<IQarnConnPoints> list;
        EXPECT_EQ(S_OK, fco->get_ConnPoints(list.GetAddressOf()));
        return items(list);
    }
    ComPtr<IQarnFCO> system, a, b, aOut, bIn, sysPort, refA, refB, refRef;
};

TEST_F(Links, ReferencesAndReferrers) {
    ComPtr<IQarnFCO> target;
    HR_OK(as<IQarnReference>(refA)->get_Referred(target.GetAddressOf()));
    EXPECT_EQ(a.Get(), target.Get());
    ComPtr<IQarnFCOs> referrers;
    HR_OK(a->get_Referrers(referrers.GetAddressOf()));
    EXPECT_EQ("refA", names(items(referrers)));

    EXPECT_EQ(DRAVO_E_META, as<IQarnReference>(refA)->put_Referred(aOut.Get()));
    EXPECT_EQ("IQarnReference::put_Referred: reference kind 'ComponentRef' can not refer to Port 'out' (id-0066-00000005)",
              lastError());
    EXPECT_EQ(DRAVO_E_META, as<IQarnReference>(refA)->put_Referred(refRef.Get()));  // round in a circle
    EXPECT_EQ(DRAVO_E_META, as<IQarnReference>(refA)->put_Referred(refA.Get()));

    HR_OK(as<IQarnReference>(refA)->put_Referred(nullptr));
    HR_OK(as<IQarnReference>(refA)->get_Referred(target.ReleaseAndGetAddressOf()));
    EXPECT_FALSE(target);
    HR_OK(a->get_Referrers(referrers.ReleaseAndGetAddressOf()));
    EXPECT_EQ("", names(items(referrers)));
}

TEST_F(Links, SetsTakeMembersOfTheirKindsBesideThem) {
    ComPtr<IQarnFCO> group = child(system, "Group", "g");
    ComPtr<IQarnSet> set = as<IQarnSet>(group);
    HR_OK(set->AddMember(a.Get()));
    HR_OK(set->AddMember(sysPort.Get()));
    HR_OK(set->AddMember(a.Get()));  // once is enough
    ComPtr<IQarnFCOs> members, sets;
    HR_OK(set->get_Members(members.GetAddressOf()));
    EXPECT_EQ("a sp", names(items(members)));
    HR_OK(a->get_ContainingSets(sets.GetAddressOf()));
    EXPECT_EQ("g", names(items(sets)));

    EXPECT_EQ(DRAVO_E_META, set->AddMember(refA.Get()));  // not a member kind
    EXPECT_EQ(DRAVO_E_META, set->AddMember(aOut.Get()));  // inside a, not beside the set
    HR_OK(set->RemoveMember(a.Get()));
    EXPECT_EQ(DRAVO_E_NOTFOUND, set->RemoveMember(a.Get()));
    HR_OK(set->get_Members(members.ReleaseAndGetAddressOf()));
    EXPECT_EQ("sp", names(items(members)));
    HR_OK(a->get_ContainingSets(sets.ReleaseAndGetAddressOf()));
    EXPECT_EQ("", names(items(sets)));
}

TEST_F(Links, ConnectionEndsAreInTheModelOrReachedThroughAChain) {
    // Inside the model: no chain.
    ComPtr<IQarnFCO> direct = connect(system, sysPort, sysPort);
    // Ports of the models inside it: no chain either.
    HR_OK(connect(system, aOut, bIn)->DestroyObject());
    // Deeper down, or elsewhere: only through references.
    ComPtr<IQarnFCO> sub = child(a, "Sub", "sub");
    ComPtr<IQarnFCO> deep = child(sub, "Port", "deep");
    EXPECT_EQ(DRAVO_E_META, tryConnect(system, deep, bIn));
    EXPECT_EQ("IQarnModel::CreateSimpleConn: the source Port 'deep' (id-0066-0000000e) is neither in System 'sys' "
              "(id-0065-00000002) nor in a model in it, and no chain of references leads to it",
              lastError());
    ComPtr<IQarnFCO> throughRefs = connect(system, aOut, bIn, {refA}, {refB});
    ComPtr<IQarnFCO> throughTwo = connect(system, aOut, sysPort, {refRef, refA});
    EXPECT_EQ(DRAVO_E_META, tryConnect(system, aOut, bIn, {refB}, {refB}));
    EXPECT_EQ("IQarnModel::CreateSimpleConn: the source chain ends with ComponentRef 'refB' (id-0067-00000009), "
              "which does not refer to Component 'a' (id-0065-00000003) that holds Port 'out' (id-0066-00000005)",
              lastError());
    EXPECT_EQ(DRAVO_E_META, tryConnect(system, aOut, bIn, {refA, refB}, {refB}));
    EXPECT_EQ(DRAVO_E_META, tryConnect(system, a, sysPort));  // a Component is no Port
    EXPECT_EQ("IQarnModel::CreateSimpleConn: connection kind 'Flow' does not take Component 'a' (id-0065-00000003) "
              "as its source",
              lastError());

    // Every connection at a port, also through references.
    std::vector<ComPtr<IQarnConnPoint>> at = points(aOut);
    ASSERT_EQ(2u, at.size());
    ComPtr<IQarnConnection> owner;
    HR_OK(at[0]->get_Owner(owner.GetAddressOf()));
    EXPECT_EQ(as<IQarnConnection>(throughRefs).Get(), owner.Get());
    BStr connRole;
    HR_OK(at[0]->get_ConnRole(&connRole));
    EXPECT_EQ("src", connRole.utf8());
    ComPtr<IQarnFCOs> chain;
    HR_OK(at[1]->get_References(chain.GetAddressOf()));
    EXPECT_EQ("refRef refA", names(items(chain)));
    ComPtr<IQarnFCO> target;
    HR_OK(at[1]->get_Target(target.GetAddressOf()));
    EXPECT_EQ(aOut.Get(), target.Get());
    EXPECT_EQ(3u, points(sysPort).size());  // both ends of direct, and throughTwo's destination

    ComPtr<IQarnSimpleConnection> conn = as<IQarnSimpleConnection>(throughRefs);
    ComPtr<IQarnFCO> src, dst;
    HR_OK(conn->get_Src(src.GetAddressOf()));
    HR_OK(conn->get_Dst(dst.GetAddressOf()));
    EXPECT_EQ(aOut.Get(), src.Get());
    EXPECT_EQ(bIn.Get(), dst.Get());
    // Each reference of a chain refers to the next one, even where the last
    // one alone would lead to the end.
    EXPECT_EQ(DRAVO_E_META, conn->SetSrc(fcos({refB, refA}).Get(), aOut.Get()));
    EXPECT_EQ("IQarnSimpleConnection::SetSrc: in the source chain, ComponentRef 'refB' (id-0067-00000009) does not "
              "refer to ComponentRef 'refA' (id-0067-00000008)",
              lastError());
    HR_OK(conn->SetDst(nullptr, sysPort.Get()));
    EXPECT_EQ(DRAVO_E_META, conn->SetSrc(nullptr, deep.Get()));
    EXPECT_EQ(0u, points(bIn).size());
}

TEST_F(Links, ConnectionsMadeAsChildrenHaveNoEndsUntilSet) {
    ComPtr<IQarnFCO> flow = child(system, "Flow", "f");
    ComPtr<IQarnSimpleConnection> conn = as<IQarnSimpleConnection>(flow);
    ComPtr<IQarnFCO> end;
    HR_OK(conn->get_Src(end.GetAddressOf()));
    EXPECT_FALSE(end);
    HR_OK(conn->SetSrc(fcos({refA}).Get(), aOut.Get()));
    HR_OK(conn->get_Src(end.GetAddressOf()));
    EXPECT_EQ(aOut.Get(), end.Get());
    EXPECT_EQ(E_POINTER, conn->SetDst(nullptr, nullptr));
}

TEST_F(Links, DestroyingAnObjectEndsItsLinks) {
    ComPtr<IQarnFCO> group = child(system, "Group", "g");
    HR_OK(as<IQarnSet>(group)->AddMember(b.Get()));
    ComPtr<IQarnFCO> throughRefs = connect(system, aOut, bIn, {refA}, {refB});
    ComPtr<IQarnFCO> local = connect(system, sysPort, sysPort);

    HR_OK(b->DestroyObject());  // with its port, and the connection to it
    EXPECT_EQ(OBJECT_DELETED, statusOf(bIn.Get()));
    EXPECT_EQ(OBJECT_DELETED, statusOf(throughRefs.Get()));
    EXPECT_EQ(OBJECT_EXISTS, statusOf(local.Get()));
    ComPtr<IQarnFCO> target;
    HR_OK(as<IQarnReference>(refB)->get_Referred(target.GetAddressOf()));
    EXPECT_FALSE(target);
    ComPtr<IQarnFCOs> members;
    HR_OK(as<IQarnSet>(group)->get_Members(members.GetAddressOf()));
    EXPECT_EQ("", names(items(members)));
    EXPECT_EQ(0u, points(aOut).size());

    // A reference that refers elsewhere takes its connections with it.
    ComPtr<IQarnFCO> viaRefA = connect(system, aOut, sysPort, {refA});
    HR_OK(as<IQarnReference>(refA)->put_Referred(a.Get()));  // unchanged: stays
    EXPECT_EQ(OBJECT_EXISTS, statusOf(viaRefA.Get()));
    HR_OK(as<IQarnReference>(refA)->put_Referred(refB.Get()));
    EXPECT_EQ(OBJECT_DELETED, statusOf(viaRefA.Get()));
}

// A reference destroyed takes the connections whose chain runs through it,
// at either end; the others stay.
TEST_F(Links, DestroyingAReferenceEndsTheConnectionsThroughIt) {
    ComPtr<IQarnFCO> fromA = connect(system, aOut, sysPort, {refA});
    ComPtr<IQarnFCO> toA = connect(system, sysPort, aOut, {}, {refA});
    ComPtr<IQarnFCO> fromB = connect(system, bIn, sysPort, {refB});
    ComPtr<IQarnFCO> direct = connect(system, aOut, bIn);
    HR_OK(refA->DestroyObject());
    EXPECT_EQ(OBJECT_DELETED, statusOf(fromA.Get()));
    EXPECT_EQ(OBJECT_DELETED, statusOf(toA.Get()));
    EXPECT_EQ(OBJECT_EXISTS, statusOf(fromB.Get()));
    EXPECT_EQ(OBJECT_EXISTS, statusOf(direct.Get()));
    EXPECT_EQ(1u, points(aOut).size());  // direct's source
    EXPECT_EQ(1u, points(sysPort).size());  // fromB's destination
}

TEST_F(Links, MovingObjects) {
    ComPtr<IQarnFCO> c = child(system, "Component", "c");
    ComPtr<IQarnFCO> group = child(system, "Group", "g");
    HR_OK(as<IQarnSet>(group)->AddMember(sysPort.Get()));
    ComPtr<IQarnFCO> local = connect(system, sysPort, sysPort);
    ComPtr<IQarnFCO> fromA = connect(system, aOut, sysPort, {refA});
    ComPtr<IQarnFCO> betweenPorts = connect(system, aOut, bIn);

    // A null role is the one role of c's kind that takes a Port.
    CLSID rolesClass;
    HR_OK(CLSIDFromProgID("Qarn.QarnMetaRoles", &rolesClass));
    ComPtr<IQarnMetaRoles> roles;
    HR_OK(CoCreateInstance(rolesClass, &roles));
    HR_OK(roles->Append(nullptr));
    HR_OK(roles->Append(role("Component", "Sub").Get()));
    ComPtr<IQarnFCOs> moved;
    HR_OK(as<IQarnModel>(c)->MoveFCOs(fcos({sysPort, b}).Get(), roles.Get(), moved.GetAddressOf()));
    EXPECT_EQ("sp b", names(items(moved)));
    EXPECT_EQ("sp b", names(childFCOs(c)));
    ComPtr<IQarnMetaRole> r;
    HR_OK(b->get_MetaRole(r.GetAddressOf()));
    EXPECT_EQ(role("Component", "Sub").Get(), r.Get());

    // What no longer holds in the new place goes.
    ComPtr<IQarnFCOs> members;
    HR_OK(as<IQarnSet>(group)->get_Members(members.GetAddressOf()));
    EXPECT_EQ("", names(items(members)));
    EXPECT_EQ(OBJECT_DELETED, statusOf(betweenPorts.Get()));  // b's port is now two models down
    // A port of a model inside the connection's model is still an end.
    EXPECT_EQ(0, statusOf(local.Get()));
    EXPECT_EQ(0, statusOf(fromA.Get()));

    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(c)->MoveFCOs(fcos({c}).Get(), nullptr, nullptr));  // into itself
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(b)->MoveFCOs(fcos({c}).Get(), nullptr, nullptr));   // into its child
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(c)->MoveFCOs(fcos({refA}).Get(), nullptr, nullptr));  // no role for it
    EXPECT_EQ("IQarnModel::MoveFCOs: model kind 'Component' has no role for kind 'ComponentRef'", lastError());
}

// A connection moved where it can not reach an end is refused, also where
// the move takes away the reference its archetype reaches an end through:
// the archetype would go, and take the moved connection along.
TEST_F(Links, AMovedConnectionOutOfReachIsRefusedWhereItsArchetypeWouldGo) {
    ComPtr<IQarnFCO> fromA = connect(system, aOut, sysPort, {refA});
    ComPtr<IQarnFCO> derived;
    HR_OK(as<IQarnModel>(system)->DeriveChildObject(fromA.Get(), role("System", "Flow").Get(), VARIANT_FALSE,
                                                     derived.GetAddressOf()));
    ComPtr<IQarnFCO> other = rootObject("System", "other");
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(other)->MoveFCOs(fcos({refA, derived}).Get(), nullptr, nullptr));
    EXPECT_EQ("IQarnModel::MoveFCOs: the destination Port 'sp' (id-0066-00000007) is neither in System 'other' "
              "(id-0065-0000000d) nor in a model in it, and no chain of references leads to it",
              lastError());
    EXPECT_EQ("", names(childFCOs(other)));
    EXPECT_EQ(0, statusOf(fromA.Get()));
    EXPECT_EQ(0, statusOf(derived.Get()));
}

}  // namespace
}  // namespace dravotest
