// Archetypes: subtypes and instances copy their archetype's children, read
// unset attributes through it, and follow children added to it or taken
// from it later.
#include <functional>

#include "../support/temp_folder.h"
#include "env_fixture.h"

namespace dravotest {
namespace {

class Archetypes : public EnvTest {
protected:
    // A Component "type" with ports in and out, a Flow between them and a
    // subcomponent with a port of its own.
    void SetUp() override {
        EnvTest::SetUp();
        type = rootObject("Component", "type");
        in = child(type, "Port", "in");
        out = child(type, "Port", "out");
        sub = child(type, "Sub", "sub");
        subPort = child(sub, "Port", "subPort");
        flow = connect(type, in, out);
        HR_OK(type->put_IntAttrByName("period", 5));
    }
    ComPtr<IQarnFCO> derive(const ComPtr<IQarnFCO>& archetype, bool instance, const char* name) {
        ComPtr<IQarnFCO> d;
        EXPECT_EQ(S_OK, rootFolder()->DeriveRootObject(archetype.Get(), instance ? VARIANT_TRUE : VARIANT_FALSE,
                                                       d.GetAddressOf()))
            << lastError();
        if (d) {
            EXPECT_EQ(S_OK, d->put_Name(name));
        }
        return d;
    }
    static ComPtr<IQarnFCO> archetypeOf(const ComPtr<IQarnFCO>& o) {
        ComPtr<IQarnFCO> a;
        EXPECT_EQ(S_OK, o->get_ArcheType(a.GetAddressOf()));
        return a;
    }
    // The ids of objects, separated by blanks.
    static std::string ids(const std::vector<ComPtr<IQarnFCO>>& objects) {
        std::string out;
        for (const auto& o : objects) out += (out.empty() ? "" : " ") + idOf(o);
        return out;
    }
    // The project text, written to a file and opened, with a transaction
    // begun: the objects of its root folder.
    std::vector<ComPtr<IQarnFCO>> openProject(const std::string& text) {
        const std::string path = files.file("project.qarn");
        ArdoTest::writeFile(path, text);
        open(path);
        begin();
        ComPtr<IQarnFCOs> top;
        EXPECT_EQ(S_OK, rootFolder()->get_ChildFCOs(top.GetAddressOf())) << lastError();
        return top ? items(top.Get()) : std::vector<ComPtr<IQarnFCO>>();
    }
    static std::string flags(const ComPtr<IQarnFCO>& o) {
        VARIANT_BOOL instance = 0, primary = 0;
        o->get_IsInstance(&instance);
        o->get_IsPrimaryDerived(&primary);
        return std::string(instance ? "instance" : "-") + "/" + (primary ? "primary" : "-");
    }
    ComPtr<IQarnFCO> type, in, out, sub, subPort, flow;
    ArdoTest::TempFolder files;
};

TEST_F(Archetypes, AnInstanceCopiesTheArchetypesChildren) {
    ComPtr<IQarnFCO> inst = derive(type, true, "inst");
    std::vector<ComPtr<IQarnFCO>> children = childFCOs(inst);
    EXPECT_EQ("in out sub ", names(children));  // the flow keeps its (empty) name
    ASSERT_EQ(4u, children.size());
    EXPECT_EQ("instance/primary", flags(inst));
    EXPECT_EQ("instance/-", flags(children[0]));
    EXPECT_EQ("-/-", flags(type));
    EXPECT_EQ(type.Get(), archetypeOf(inst).Get());
    EXPECT_EQ(in.Get(), archetypeOf(children[0]).Get());
    EXPECT_EQ("subPort", names(childFCOs(children[2])));
    EXPECT_EQ(subPort.Get(), archetypeOf(childFCOs(children[2])[0]).Get());

    // The copy of the flow joins the copies of the ports.
    ComPtr<IQarnFCO> src, dst;
    HR_OK(as<IQarnSimpleConnection>(children[3])->get_Src(src.GetAddressOf()));
    HR_OK(as<IQarnSimpleConnection>(children[3])->get_Dst(dst.GetAddressOf()));
    EXPECT_EQ(children[0].Get(), src.Get());
    EXPECT_EQ(children[1].Get(), dst.Get());

    ComPtr<IQarnFCOs> derived;
    HR_OK(type->get_DerivedObjects(derived.GetAddressOf()));
    EXPECT_EQ("inst", names(items(derived)));

    // Serials of the copies follow the derived object's, in order.
    EXPECT_EQ("id-0065-00000008", idOf(inst));
    EXPECT_EQ("id-0066-00000009", idOf(children[0]));

    // An instance takes no children of its own, and inherited ones go only
    // with their archetype.
    ComPtr<IQarnFCO> made;
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(inst)->CreateChildObject(role("Component", "Port").Get(), made.GetAddressOf()));
    EXPECT_EQ(DRAVO_E_META, children[0]->DestroyObject());
    // A copy shows its archetype's name until it has one of its own.
    HR_OK(in->put_Name("input"));
    EXPECT_EQ("input", nameOf(children[0]));
    HR_OK(children[0]->put_Name("renamed"));
    HR_OK(in->put_Name("in"));
    EXPECT_EQ("renamed", nameOf(children[0]));
}

TEST_F(Archetypes, UnsetAttributesReadThroughTheArchetype) {
    ComPtr<IQarnFCO> subtype = derive(type, false, "subtype");
    ComPtr<IQarnFCO> subsub = derive(subtype, false, "subsub");
    int32_t period = 0;
    HR_OK(subsub->get_IntAttrByName("period", &period));
    EXPECT_EQ(5, period);
    HR_OK(subtype->put_IntAttrByName("period", 7));
    HR_OK(subsub->get_IntAttrByName("period", &period));
    EXPECT_EQ(7, period);
    HR_OK(subsub->put_IntAttrByName("period", 9));
    HR_OK(type->put_IntAttrByName("period", 1));
    HR_OK(subsub->get_IntAttrByName("period", &period));
    EXPECT_EQ(9, period);
    double rate = 0;
    HR_OK(subsub->get_FloatAttrByName("rate", &rate));  // set nowhere: the default
    EXPECT_EQ(0.5, rate);
    EXPECT_EQ("-/primary", flags(subtype));
}

TEST_F(Archetypes, ChildrenAddedOrTakenLaterFollow) {
    ComPtr<IQarnFCO> inst = derive(type, true, "inst");
    ComPtr<IQarnFCO> subtype = derive(type, false, "subtype");
    ComPtr<IQarnFCO> own = child(subtype, "Port", "own");  // a subtype may add children
    ComPtr<IQarnFCO> extra = child(type, "Port", "extra");
    ComPtr<IQarnFCO> extraFlow = connect(type, out, extra);
    ComPtr<IQarnFCO> deep = child(sub, "Port", "deep");
    EXPECT_EQ("in out sub  extra ", names(childFCOs(inst)));
    EXPECT_EQ("in out sub  own extra ", names(childFCOs(subtype)));
    EXPECT_EQ("subPort deep", names(childFCOs(childFCOs(inst)[2])));

    std::vector<ComPtr<IQarnFCO>> children = childFCOs(inst);
    ComPtr<IQarnFCO> src, dst;
    HR_OK(as<IQarnSimpleConnection>(children[5])->get_Src(src.GetAddressOf()));
    HR_OK(as<IQarnSimpleConnection>(children[5])->get_Dst(dst.GetAddressOf()));
    EXPECT_EQ(children[1].Get(), src.Get());
    EXPECT_EQ(children[4].Get(), dst.Get());

    HR_OK(out->DestroyObject());  // with its flows, and every copy of them
    EXPECT_EQ("in sub extra", names(childFCOs(inst)));
    EXPECT_EQ("in sub own extra", names(childFCOs(subtype)));

    HR_OK(type->DestroyObject());  // and everything derived from it
    EXPECT_EQ(OBJECT_DELETED, statusOf(inst.Get()));
    EXPECT_EQ(OBJECT_DELETED, statusOf(own.Get()));
}

TEST_F(Archetypes, DerivedChildrenInsideAnArchetypeAreCopiedToo) {
    ComPtr<IQarnFCO> system = rootObject("System", "sys");
    ComPtr<IQarnFCO> systemCopy;
    HR_OK(rootFolder()->DeriveRootObject(system.Get(), VARIANT_FALSE, systemCopy.GetAddressOf()));
    ComPtr<IQarnFCO> placed;
    HR_OK(as<IQarnModel>(system)->DeriveChildObject(type.Get(), role("System", "Component").Get(), VARIANT_TRUE,
                                                     placed.GetAddressOf()));
    std::vector<ComPtr<IQarnFCO>> copies = childFCOs(systemCopy);
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ(placed.Get(), archetypeOf(copies[0]).Get());
    EXPECT_EQ("instance/primary", flags(placed));
    EXPECT_EQ("-/-", flags(copies[0]));  // inherited into a subtype
    EXPECT_EQ(4u, childFCOs(copies[0]).size());

    ComPtr<IQarnFCO> made;
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(sub)->DeriveChildObject(type.Get(), role("Component", "Sub").Get(),
                                                                    VARIANT_FALSE, made.GetAddressOf()));
    EXPECT_EQ("IQarnModel::DeriveChildObject: Component 'type' (id-0065-00000002) can not be derived into its own "
              "subtree",
              lastError());
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(system)->DeriveChildObject(type.Get(), role("System", "Port").Get(),
                                                                       VARIANT_FALSE, made.GetAddressOf()));
}

// Links inside an archetype lead inside the derived object: a reference
// and a set of the archetype's own objects give copies that refer to and
// hold the copies, and the archetype's objects keep their own referrers.
TEST_F(Archetypes, LinksInsideTheArchetypeLeadToTheCopies) {
    ComPtr<IQarnFCO> system = rootObject("System", "sys");
    ComPtr<IQarnFCO> c = child(system, "Component", "c");
    ComPtr<IQarnFCO> ref = child(system, "Ref", "r");
    ComPtr<IQarnFCO> group = child(system, "Group", "g");
    HR_OK(as<IQarnReference>(ref)->put_Referred(c.Get()));
    HR_OK(as<IQarnSet>(group)->AddMember(c.Get()));
    for (bool instance : {false, true}) {
        SCOPED_TRACE(instance ? "instance" : "subtype");
        std::vector<ComPtr<IQarnFCO>> copies = childFCOs(derive(system, instance, "copy"));
        ASSERT_EQ("c r g", names(copies));
        ComPtr<IQarnFCO> referred;
        HR_OK(as<IQarnReference>(copies[1])->get_Referred(referred.GetAddressOf()));
        EXPECT_EQ(idOf(copies[0]), idOf(referred));
        ComPtr<IQarnFCOs> referrers, members;
        HR_OK(copies[0]->get_Referrers(referrers.GetAddressOf()));
        EXPECT_EQ(idOf(copies[1]), ids(items(referrers)));
        HR_OK(as<IQarnSet>(copies[2])->get_Members(members.GetAddressOf()));
        EXPECT_EQ(idOf(copies[0]), ids(items(members)));
    }
    ComPtr<IQarnFCOs> referrers;
    HR_OK(c->get_Referrers(referrers.GetAddressOf()));
    EXPECT_EQ(idOf(ref), ids(items(referrers)));
}

// A connection made in an archetype is copied into its derived objects with
// its chain mapped there. Where a derived object gave its copy of the chain's
// reference another target, that copy could not reach the end, and no saved
// project could hold it: the connection is refused, and nothing is made.
TEST_F(Archetypes, AConnectionWhoseCopyCouldNotReachItsEndIsRefused) {
    ComPtr<IQarnFCO> system = rootObject("System", "sys");
    ComPtr<IQarnFCO> c1 = child(system, "Component", "c1");
    ComPtr<IQarnFCO> c2 = child(system, "Component", "c2");
    ComPtr<IQarnFCO> p = child(c1, "Port", "p");
    ComPtr<IQarnFCO> q = child(system, "Port", "q");
    ComPtr<IQarnFCO> ref = child(system, "Ref", "r");
    HR_OK(as<IQarnReference>(ref)->put_Referred(c1.Get()));
    ComPtr<IQarnFCO> copy = derive(system, false, "copy");
    ASSERT_EQ("c1 c2 q r", names(childFCOs(copy)));
    HR_OK(as<IQarnReference>(childFCOs(copy)[3])->put_Referred(c2.Get()));

    EXPECT_EQ(DRAVO_E_META, tryConnect(system, q, p, {}, {ref}));
    EXPECT_NE(std::string::npos, lastError().find("can not be copied into")) << lastError();
    EXPECT_EQ("c1 c2 q r", names(childFCOs(system)));
    EXPECT_EQ("c1 c2 q r", names(childFCOs(copy)));
    // Through the reference the copy kept, it is copied.
    connect(system, q, p);
    EXPECT_EQ("c1 c2 q r ", names(childFCOs(copy)));
}

// A move whose deletions take its new parent along is refused, and leaves
// the project as it was: d's copy of b finds no place in d's copy of f and
// goes, with its subtype e, e's own c, c's subtype f in a, and f's copies.
TEST_F(Archetypes, AMoveBelowWhatItsDeletionsTakeAlongIsRefused) {
    ComPtr<IQarnFCO> a = rootObject("Component", "a");
    ComPtr<IQarnFCO> b = child(a, "Sub", "b");
    ComPtr<IQarnFCO> d = derive(a, false, "d");
    ComPtr<IQarnFCO> e = derive(childFCOs(d)[0], false, "e");
    ComPtr<IQarnFCO> c = child(e, "Sub", "c");
    ComPtr<IQarnFCO> f;
    HR_OK(as<IQarnModel>(a)->DeriveChildObject(c.Get(), role("Component", "Sub").Get(), VARIANT_FALSE,
                                                f.GetAddressOf()));
    HR_OK(f->put_Name("f"));
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(childFCOs(d)[1])->MoveFCOs(fcos({b}).Get(), nullptr, nullptr));
    EXPECT_EQ("IQarnModel::MoveFCOs: Component 'b' (id-0065-00000009) can not be moved below an object the move "
              "deletes",
              lastError());
    EXPECT_EQ("b f", names(childFCOs(a)));
    EXPECT_EQ("b f", names(childFCOs(d)));
    EXPECT_EQ("c", names(childFCOs(e)));
}

TEST_F(Archetypes, AbortTakesDerivedObjectsBack) {
    commit();
    begin();
    ComPtr<IQarnFCO> inst = derive(type, true, "inst");
    ComPtr<IQarnFCO> extra = child(type, "Port", "extra");
    abort();
    EXPECT_EQ(OBJECT_DELETED, statusOf(inst.Get()));
    EXPECT_EQ(OBJECT_DELETED, statusOf(extra.Get()));
    ComPtr<IQarnFCOs> derived;
    HR_OK(in->get_DerivedObjects(derived.GetAddressOf()));
    EXPECT_EQ(0u, items(derived).size());
}

// An archetype that holds an object derived from the new parent can not be
// derived into it: each copy would hold another object derived from where it
// goes, and the copying would never end. The project's serials run out a few
// hundred objects on, so a copy that does not end fails instead of hanging.
TEST_F(Archetypes, AnArchetypeHoldingAnObjectDerivedFromTheParentIsNotDerivedIntoIt) {
    std::vector<ComPtr<IQarnFCO>> objects = openProject(R"(<?xml version="1.0" encoding="UTF-8"?>
<qarn paradigm="Plant" version="1.0" next-serial="99999700">
  <folder kind="RootFolder">
    <model kind="Component" key="p" name="p"/>
    <model kind="Component" name="a">
      <model kind="Component" name="d" archetype="p" instance="true"/>
    </model>
  </folder>
</qarn>
)");
    ASSERT_EQ("p a", names(objects));
    ComPtr<IQarnFCO> parent = objects[0], archetype = objects[1];
    ComPtr<IQarnFCO> made;
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(parent)->DeriveChildObject(archetype.Get(), role("Component", "Sub").Get(),
                                                                       VARIANT_FALSE, made.GetAddressOf()));
    EXPECT_EQ("IQarnModel::DeriveChildObject: Component 'a' (id-0065-00000003) holds an object derived from "
              "Component 'p' (id-0065-00000002)",
              lastError());
    EXPECT_TRUE(childFCOs(parent).empty());
}

// Nothing may come to lie inside an object it derives from: each copy the
// environment passes on to the objects derived from it would hold another
// copy, without end. A move refuses it for the copies that land with it, at
// any level, and for those it makes anew; a derive for the copies it makes.
// Moved into f, b's copy in d would take s, a subtype of d's copy of f,
// into that copy; b2's copy in e lands in e's f, and e2's copy of that copy
// takes s2 into e2's f, from which s2 derives. o3 and o lack a copy, as a
// project may hold them, so that no object derived from the new place lies
// inside what moves: d3's copy of b3 would take o3 into d3's g, from which
// o3 derives; p, derived from t, lies inside q, from which o derives, and a
// copy of x made in p would put a copy of o inside q. The project's serials
// run out a few hundred objects on, so a copy that does not end fails
// instead of hanging.
TEST_F(Archetypes, NothingComesToLieInsideAnObjectItDerivesFrom) {
    std::vector<ComPtr<IQarnFCO>> objects = openProject(R"(<?xml version="1.0" encoding="UTF-8"?>
<qarn paradigm="Plant" version="1.0" next-serial="99999700">
  <folder kind="RootFolder">
    <model kind="Component" key="a" name="a">
      <model kind="Component" key="b" name="b"/>
      <model kind="Component" key="f" name="f"/>
    </model>
    <model kind="Component" name="d" archetype="a">
      <model kind="Component" archetype="b" inherited="true">
        <model kind="Component" name="s" archetype="d.f"/>
      </model>
      <model kind="Component" key="d.f" archetype="f" inherited="true"/>
    </model>
    <model kind="Component" key="a2" name="a2">
      <model kind="Component" key="b2" name="b2"/>
      <model kind="Component" key="f2" name="f2"/>
    </model>
    <model kind="Component" key="e" name="e" archetype="a2">
      <model kind="Component" key="e.b" archetype="b2" inherited="true"/>
      <model kind="Component" key="e.f" archetype="f2" inherited="true"/>
    </model>
    <model kind="Component" name="e2" archetype="e">
      <model kind="Component" archetype="e.b" inherited="true">
        <model kind="Component" name="s2" archetype="e2.f"/>
      </model>
      <model kind="Component" key="e2.f" archetype="e.f" inherited="true"/>
    </model>
    <model kind="Component" key="a3" name="a3">
      <model kind="Component" key="b3" name="b3"/>
      <model kind="Component" key="g" name="g">
        <model kind="Component" key="f3" name="f3"/>
      </model>
    </model>
    <model kind="Component" name="d3" archetype="a3">
      <model kind="Component" archetype="b3" inherited="true">
        <model kind="Component" name="o3" archetype="d3.g" lacks="d3.f"/>
      </model>
      <model kind="Component" key="d3.g" archetype="g" inherited="true">
        <model kind="Component" key="d3.f" archetype="f3" inherited="true"/>
      </model>
    </model>
    <model kind="Component" key="q" name="q">
      <model kind="Component" key="p" name="p" archetype="t"/>
    </model>
    <model kind="Component" key="t" name="t"/>
    <model kind="Component" name="x">
      <model kind="Component" name="o" archetype="q" lacks="p"/>
    </model>
  </folder>
</qarn>
)");
    ASSERT_EQ("a d a2 e e2 a3 d3 q t x", names(objects));
    const ComPtr<IQarnFCO> a = objects[0], a2 = objects[2], a3 = objects[5], t = objects[8], x = objects[9];
    auto move = [](const ComPtr<IQarnFCO>& what, const ComPtr<IQarnFCO>& into) {
        return as<IQarnModel>(into)->MoveFCOs(fcos({what}).Get(), nullptr, nullptr);
    };
    const struct {
        const char* what;
        std::function<HRESULT()> call;
        std::string refusal;
    } cases[] = {
        {"b into f", [&] { return move(childFCOs(a)[0], childFCOs(a)[1]); },
         "IQarnModel::MoveFCOs: Component 'b' (id-0065-00000003) can not be moved into Component 'f' "
         "(id-0065-00000004): Component 's' (id-0065-00000007) would come to lie inside Component 'f' "
         "(id-0065-00000008), which it derives from"},
        {"b2 into f2", [&] { return move(childFCOs(a2)[0], childFCOs(a2)[1]); },
         "IQarnModel::MoveFCOs: Component 'b2' (id-0065-0000000a) can not be moved into Component 'f2' "
         "(id-0065-0000000b): Component 's2' (id-0065-00000011) would come to lie inside Component 'f2' "
         "(id-0065-00000012), which it derives from"},
        {"b3 into f3", [&] { return move(childFCOs(a3)[0], childFCOs(childFCOs(a3)[1])[0]); },
         "IQarnModel::MoveFCOs: Component 'b3' (id-0065-00000014) can not be moved into Component 'f3' "
         "(id-0065-00000016): Component 'o3' (id-0065-00000019) would come to lie inside Component 'g' "
         "(id-0065-0000001a), which it derives from"},
        {"x into t", [&] { return move(x, t); },
         "IQarnModel::MoveFCOs: Component 'x' (id-0065-0000001f) can not be moved into Component 't' "
         "(id-0065-0000001e): a copy of Component 'o' (id-0065-00000020) would come to lie inside Component 'q' "
         "(id-0065-0000001c), which it derives from"},
        {"x derived into t", [&] {
             ComPtr<IQarnFCO> made;
             return as<IQarnModel>(t)->DeriveChildObject(x.Get(), role("Component", "Sub").Get(), VARIANT_FALSE,
                                                         made.GetAddressOf());
         },
         "IQarnModel::DeriveChildObject: Component 'x' (id-0065-0000001f) can not be derived into Component 't' "
         "(id-0065-0000001e): a copy of Component 'o' (id-0065-00000020) would come to lie inside Component 'q' "
         "(id-0065-0000001c), which it derives from"},
    };
    // Saved between transactions. The file names the next serial too: a
    // refusal that made objects before it took them back shows there.
    auto saved = [&] {
        const std::string path = files.file("saved.qarn");
        commit();
        EXPECT_EQ(S_OK, project->Save(BStr::fromUtf8("QARN=" + path), VARIANT_TRUE)) << lastError();
        begin();
        return ArdoTest::readFile(path);
    };
    const std::string before = saved();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(DRAVO_E_META, row.call());
        EXPECT_EQ(row.refusal, lastError());
        EXPECT_EQ(before, saved());
    }
    EXPECT_EQ("a d a2 e e2 a3 d3 q t x", names(openProject(saved())));
}

// A derived system that lacks its copy of a port, as a project may hold
// it: a set that holds the port and another, copied into it from its
// archetype, would keep the port out of its reach, whatever members after
// it the copy can reach; it is refused, and nothing is made.
TEST_F(Archetypes, ASetCopiedWhereOneOfItsMembersIsOutOfReachIsRefused) {
    std::vector<ComPtr<IQarnFCO>> objects = openProject(R"(<?xml version="1.0" encoding="UTF-8"?>
<qarn paradigm="Plant" version="1.0">
  <folder kind="RootFolder">
    <model kind="System" key="sys" name="sys">
      <atom kind="Port" key="a" name="a"/>
      <atom kind="Port" key="b" name="b"/>
      <set kind="Group" key="g" name="g" members="a b"/>
    </model>
    <model kind="System" name="d" archetype="sys" lacks="a g">
      <atom kind="Port" archetype="b" inherited="true"/>
    </model>
  </folder>
</qarn>
)");
    ASSERT_EQ("sys d", names(objects));
    ComPtr<IQarnFCO> sys = objects[0], d = objects[1];
    ASSERT_EQ("a b g", names(childFCOs(sys)));
    ComPtr<IQarnFCO> made;
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(sys)->DeriveChildObject(childFCOs(sys)[2].Get(), role("System", "Group").Get(),
                                                                    VARIANT_TRUE, made.GetAddressOf()));
    EXPECT_EQ("IQarnModel::DeriveChildObject: Group 'g' (id-0069-00000008) can not be copied into System 'd' "
              "(id-0065-00000006), derived from its parent, where the copy would keep a link out of its reach: Port "
              "'a' (id-0066-00000003) is not beside Group 'g' (id-0069-00000009) in one model",
              lastError());
    EXPECT_EQ("a b g", names(childFCOs(sys)));
    EXPECT_EQ("b", names(childFCOs(d)));
}

// A child added to an archetype is copied into its derived objects with
// its whole subtree, and a link anywhere in the copy that would be out of
// its reach refuses the copy: here a connection inside a new component
// whose chain leads through a reference of the archetype that the derived
// object gave a target of its own. Components take references in this
// paradigm, so that a chain can begin inside the new child.
TEST_F(Archetypes, AChildWhoseCopiedSubtreeHoldsALinkOutOfReachIsRefused) {
    static const bool registered = [] {
        Paradigm p = plantParadigm();
        p.name = "NestedPlant";
        for (KindDef& k : p.root.kinds)
            if (k.name == "Component") k.roles.push_back({"Ref", "ComponentRef"});
        registerParadigm(p);
        return true;
    }();
    ASSERT_TRUE(registered);
    std::vector<ComPtr<IQarnFCO>> objects = openProject(R"(<?xml version="1.0" encoding="UTF-8"?>
<qarn paradigm="NestedPlant" version="1.0">
  <folder kind="RootFolder">
    <model kind="Component" name="top">
      <model kind="Component" key="x" name="x">
        <atom kind="Port" key="e" name="e"/>
      </model>
      <reference kind="ComponentRef" key="r2" name="r2" referred="x"/>
    </model>
    <model kind="Component" name="y"/>
    <model kind="Component" name="t">
      <atom kind="Port" key="q" name="q"/>
      <reference kind="ComponentRef" key="r1" name="r1" referred="r2"/>
      <connection kind="Flow" src="q" dst="e" dst-chain="r1 r2"/>
    </model>
  </folder>
</qarn>
)");
    ASSERT_EQ("top y t", names(objects));
    ComPtr<IQarnFCO> top = objects[0], y = objects[1], t = objects[2];
    ComPtr<IQarnFCO> d = derive(top, false, "d");
    ASSERT_EQ("x r2", names(childFCOs(d)));
    HR_OK(as<IQarnReference>(childFCOs(d)[1])->put_Referred(y.Get()));

    ComPtr<IQarnFCO> made;
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(top)->DeriveChildObject(t.Get(), role("Component", "Sub").Get(),
                                                                    VARIANT_TRUE, made.GetAddressOf()));
    EXPECT_EQ("IQarnModel::DeriveChildObject: Component 't' (id-0065-0000000f) can not be copied into Component 'd' "
              "(id-0065-0000000b), derived from its parent, where the copy would keep a link out of its reach: the "
              "destination chain ends with ComponentRef 'r2' (id-0067-0000000e), which does not refer to Component "
              "'x' (id-0065-0000000c) that holds Port 'e' (id-0066-0000000d)",
              lastError());
    EXPECT_EQ("x r2", names(childFCOs(top)));
    EXPECT_EQ("x r2", names(childFCOs(d)));
}

}  // namespace
}  // namespace dravotest
