// Associations through the environment backend: connections, references,
// sets and registry links, read and written in every access mode, reference
// chains, and the association map's failures.
#include <gtest/gtest.h>

#include "ardo/object_handle.h"
#include "ardodravo/dravo_data_network.h"
#include "ardodravo/dravo_object.h"
#include "dravo/testing.h"
#include "message_of.h"
#include "temp_folder.h"
#include "works.h"

namespace {

using namespace Ardo;
using Ardo::ArdoDravo::DravoDataNetwork;
using ArdoTest::messageOf;
using workstest::works;

std::string names(const std::set<ObjectHandle>& objects) {
    std::string out;
    for (const ObjectHandle& o : objects) out += (out.empty() ? "" : " ") + o.getStringAttribute(works().name);
    return out;
}

class DravoLinks : public workstest::WorksProject {
protected:
    void SetUp() override {
        WorksProject::SetUp();
        a = make(system, works().systemPort, works().Port, "a");
        b = make(system, works().systemPort, works().Port, "b");
        c = make(system, works().systemPort, works().Port, "c");
    }

    // A connection the environment makes in the system, as a project file
    // would hold it, bypassing the backend.
    Dravo::ComPtr<Dravo::IQarnFCO> connectInSystem(const char* role, const ObjectHandle& src, const ObjectHandle& dst) {
        Dravo::ComPtr<Dravo::IQarnModel> model;
        fco(system)->QueryInterface(Dravo::iidOf<Dravo::IQarnModel>(), reinterpret_cast<void**>(model.GetAddressOf()));
        Dravo::ComPtr<Dravo::IQarnMetaFCO> kind;
        fco(system)->get_Meta(kind.GetAddressOf());
        Dravo::ComPtr<Dravo::IQarnMetaModel> meta;
        kind->QueryInterface(Dravo::iidOf<Dravo::IQarnMetaModel>(), reinterpret_cast<void**>(meta.GetAddressOf()));
        Dravo::ComPtr<Dravo::IQarnMetaRole> metaRole;
        EXPECT_EQ(Dravo::S_OK, meta->get_RoleByName(role, metaRole.GetAddressOf()));
        Dravo::ComPtr<Dravo::IQarnFCO> made;
        EXPECT_EQ(Dravo::S_OK, model->CreateSimpleConn(metaRole.Get(), fco(src), fco(dst), nullptr, nullptr,
                                                       made.GetAddressOf()));
        return made;
    }
    // The ends of the link objects, as "src>dst".
    static std::string ends(const std::set<ObjectHandle>& links) {
        std::string out;
        for (const ObjectHandle& l : links)
            out += (out.empty() ? "" : " ") + names(l.getAssociation(works().flowFrom, TARGETFROMCLASS)) + ">" +
                   names(l.getAssociation(works().flowTo, TARGETFROMCLASS));
        return out;
    }
    Dravo::IQarnFCO* fco(const ObjectHandle& o) { return ArdoDravo::DravoObject::of(o.implementation(), "")->self(); }

    ObjectHandle a, b, c;
};

TEST_F(DravoLinks, ConnectionsReadAndWrittenInEveryMode) {
    const auto& w = works();
    // "from" is the source end: asked from a port it answers the sources.
    b.setAssociation(w.flowFrom, {a, c});
    a.setAssociation(w.flowFrom, {b});
    EXPECT_EQ("a c", names(b.getAssociation(w.flowFrom)));
    EXPECT_EQ("a", names(b.getAssociation(w.flowTo)));
    EXPECT_EQ("b", names(a.getAssociation(w.flowFrom)));
    EXPECT_EQ("a>b c>b", ends(b.getAssociation(w.flowFrom, LINKS)));
    EXPECT_EQ("b>a", ends(b.getAssociation(w.flowTo, LINKS)));
    EXPECT_EQ("Invalid access mode", messageOf([&] { b.getAssociation(w.flowTo, 3); }));
    b.setAssociation(w.flowFrom, {a, c});  // unchanged: nothing made or removed
    EXPECT_EQ(3u, system.GetChildrenOfKind(w.Flow).size());

    // Replacing peers destroys the unwanted connections.
    b.setAssociation(w.flowFrom, {c});
    EXPECT_EQ("c", names(b.getAssociation(w.flowFrom)));
    EXPECT_EQ(2u, system.GetChildrenOfKind(w.Flow).size());
    EXPECT_EQ("", names(c.getAssociation(w.flowFrom)));

    // Mode 1: a connection's ends.
    ObjectHandle flow = *b.getAssociation(w.flowFrom, LINKS).begin();
    flow.setAssociation(w.flowFrom, {a}, TARGETFROMCLASS);
    EXPECT_EQ("a>b", ends({flow}));
    flow.setAssociation(w.flowTo, {c}, TARGETFROMCLASS);
    EXPECT_EQ("a>c", ends({flow}));
    EXPECT_EQ("Role to of Flow \"\" in RootFolder/S holds at most one peer, and 2 were given",
              messageOf([&] { flow.setAssociation(w.flowTo, {a, b}, TARGETFROMCLASS); }));
    EXPECT_EQ("Connection must have exactly one src/dst",
              messageOf([&] { flow.setAssociation(w.flowTo, {}, TARGETFROMCLASS); }));

    // Mode 2: link objects re-attached to this port, unwanted ones destroyed.
    b.setAssociation(w.flowTo, {flow}, LINKS);
    EXPECT_EQ("b>c", ends({flow}));
    EXPECT_EQ("b", names(c.getAssociation(w.flowFrom)));
    c.setAssociation(w.flowFrom, std::set<ObjectHandle>{}, LINKS);
    EXPECT_EQ("", names(c.getAssociation(w.flowFrom)));
}

TEST_F(DravoLinks, ConnectionKindsOfASubclassAreReadTogether) {
    const auto& w = works();
    connectInSystem("Wire", a, b);
    connectInSystem("FastWire", c, b);
    EXPECT_EQ("a c", names(b.getAssociation(w.wireSrc)));
    EXPECT_EQ(2u, b.getAssociation(w.wireSrc, LINKS).size());
    // A kind list removes nothing.
    b.setAssociation(w.wireSrc, {a});
    EXPECT_EQ("a c", names(b.getAssociation(w.wireSrc)));
}

TEST_F(DravoLinks, ReferencesAndSets) {
    const auto& w = works();
    ObjectHandle box = make(system, w.systemBox, w.Box, "B");
    ObjectHandle box2 = make(system, w.systemBox, w.Box, "B2");
    ObjectHandle r1 = make(system, w.boxRef, w.BoxRef, "r1");
    ObjectHandle r2 = make(system, w.boxRef, w.BoxRef, "r2");
    ObjectHandle rr = make(system, w.refRef, w.RefRef, "rr");
    r1.setAssociation(w.ref, {box});
    EXPECT_EQ("B", names(r1.getAssociation(w.ref)));
    EXPECT_EQ("r1", names(box.getAssociation(w.referrers)));
    box.setAssociation(w.referrers, {r2});
    EXPECT_EQ("", names(r1.getAssociation(w.ref)));
    EXPECT_EQ("B", names(r2.getAssociation(w.ref)));
    // Referrers are filtered by the reference kind.
    rr.setAssociation(w.refRefRef, {r2});
    EXPECT_EQ("rr", names(r2.getAssociation(w.refRefReferrers)));
    EXPECT_EQ("r2", names(box.getAssociation(w.referrers)));
    EXPECT_EQ("Attempt to set multiple values for a reference",
              messageOf([&] { r1.setAssociation(w.ref, {box, box2}); }));
    r2.setAssociation(w.ref, {});
    EXPECT_EQ("", names(box.getAssociation(w.referrers)));

    ObjectHandle g = make(system, w.group, w.Group, "g");
    ObjectHandle h = make(system, w.group, w.Group, "h");
    g.setAssociation(w.members, {a, b});
    EXPECT_EQ("a b", names(g.getAssociation(w.members)));
    EXPECT_EQ("g", names(a.getAssociation(w.groups)));
    b.setAssociation(w.groups, {h});
    EXPECT_EQ("a", names(g.getAssociation(w.members)));
    EXPECT_EQ("b", names(h.getAssociation(w.members)));
    g.setAssociation(w.members, {c});
    EXPECT_EQ("", names(a.getAssociation(w.groups)));
    EXPECT_EQ("g", names(c.getAssociation(w.groups)));
}

TEST_F(DravoLinks, RegistryLinksHoldObjectIds) {
    const auto& w = works();
    ObjectHandle r1 = make(system, w.boxRef, w.BoxRef, "r1");
    ObjectHandle r2 = make(system, w.boxRef, w.BoxRef, "r2");
    ObjectHandle r3 = make(system, w.boxRef, w.BoxRef, "r3");
    // A kind list asks the environment for the roles of no kind: none.
    EXPECT_EQ("Cannot create conn association Wire", messageOf([&] { b.setAssociation(w.wireSrc, {a}); }));
    Dravo::ComPtr<Dravo::IQarnFCO> made = connectInSystem("Wire", a, b);
    ASSERT_TRUE(made);
    ObjectHandle wire = n->wrapDravoObject(made.Get());
    wire.setAssociation(w.srcRef, {r1});
    EXPECT_EQ("r1", names(wire.getAssociation(w.srcRef)));
    EXPECT_EQ(1u, r1.getAssociation(w.wires).size());
    // Replaced: the old peer no longer points back.
    wire.setAssociation(w.srcRef, {r2});
    EXPECT_EQ("r2", names(wire.getAssociation(w.srcRef)));
    EXPECT_TRUE(r1.getAssociation(w.wires).empty());
    EXPECT_EQ(1u, r2.getAssociation(w.wires).size());
    EXPECT_EQ("In case of np_helper connection there should be maximum one connectiong object!",
              messageOf([&] { wire.setAssociation(w.srcRef, {r1, r3}); }));
    // Deleting one end clears the other's value.
    r2.eraseObject();
    EXPECT_TRUE(wire.getAssociation(w.srcRef).empty());
    wire.setAssociation(w.srcRef, {r1});
    wire.setAssociation(w.srcRef, {});
    EXPECT_TRUE(r1.getAssociation(w.wires).empty());
}

TEST_F(DravoLinks, ConnectionsReachPortsOfOtherModelsThroughReferences) {
    const auto& w = works();
    ObjectHandle box = make(system, w.systemBox, w.Box, "B");
    ObjectHandle inner = make(box, w.boxPort, w.Port, "in");
    ObjectHandle r = make(system, w.boxRef, w.BoxRef, "r");
    r.setAssociation(w.ref, {box});
    // Made in the system, the port's grandparent, where a port of a model
    // needs no chain.
    a.setAssociation(w.flowTo, {inner});
    EXPECT_EQ("a", names(inner.getAssociation(w.flowFrom)));
    EXPECT_EQ("in", names(a.getAssociation(w.flowTo)));

    // A box in the root folder is not reached from the system's ports.
    ObjectHandle far = make(root, w.rootBox, w.Box, "F");
    ObjectHandle farPort = make(far, w.boxPort, w.Port, "fp");
    EXPECT_EQ("Cannot create conn association Flow", messageOf([&] { a.setAssociation(w.flowTo, {farPort}); }));

    // A chain of two references, outer first.
    ObjectHandle other = make(system, w.systemBox, w.Box, "O");
    ObjectHandle deep = make(other, w.boxPort, w.Port, "deep");
    ObjectHandle r2 = make(system, w.boxRef, w.BoxRef, "r2");
    ObjectHandle rr = make(system, w.refRef, w.RefRef, "rr");
    r2.setAssociation(w.ref, {other});
    rr.setAssociation(w.refRefRef, {r2});
    Dravo::ComPtr<Dravo::IQarnFCO> flow = connectInSystem("Flow", a, b);
    ASSERT_TRUE(flow);
    ObjectHandle connHandle = n->wrapDravoObject(flow.Get());
    auto* conn = ArdoDravo::DravoObject::of(connHandle.implementation(), "");
    // The first reference in the model's order that leads there: r2 itself.
    int32_t count = 0;
    conn->connectionReferenceChain(fco(deep), nullptr)->get_Count(&count);
    EXPECT_EQ(1, count);
    Dravo::ComPtr<Dravo::IQarnFCOs> chain = conn->connectionReferenceChain(fco(deep), fco(rr));
    chain->get_Count(&count);
    ASSERT_EQ(2, count);
    Dravo::ComPtr<Dravo::IQarnFCO> first;
    chain->Item(1, first.GetAddressOf());
    EXPECT_EQ(fco(rr), first.Get());
    // With a hint only the hinted reference is tried.
    EXPECT_EQ("Could not reach connecting port FCO through references to it's parent, starting from the connection "
              "object. Debug info: Parent model of the connection: S, name of peer: deep",
              messageOf([&] { conn->connectionReferenceChain(fco(deep), fco(r)); }));
    EXPECT_EQ("Method valid only for connections!",
              messageOf([&] { ArdoDravo::DravoObject::of(a.implementation(), "")->connectionReferenceChain(fco(deep), nullptr); }));
    // Without a hint an end is set without a chain: the environment takes a
    // port of a model inside the connection's model, and refuses one farther away.
    connHandle.setAssociation(w.flowTo, {deep}, TARGETFROMCLASS);
    EXPECT_EQ("deep", names(connHandle.getAssociation(w.flowTo, TARGETFROMCLASS)));
    EXPECT_EQ("DRAVO error: 80047007",
              messageOf([&] { connHandle.setAssociation(w.flowTo, {farPort}, TARGETFROMCLASS); }));
}

// Two set kinds that take the same member class (Groups and Bundles, both
// of Ports). The environment answers a member's sets of every kind at once:
// a port in a set of each kind lists, over one association, only the set of
// that association's kind, and a change over one association leaves the set
// of the other kind alone, as in the other backends.
class SetsOfOneKind : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { Dravo::Testing::reset(); }
    static ObjectHandle make(ObjectHandle parent, const ::Uml::Class& cls, const char* name) {
        ObjectHandle o = parent.CreateChildOfClass(cls, null, false);
        o.setStringAttribute(works().name, name);
        return o;
    }
    ArdoTest::TempFolder dir;
    ArdoTest::WorkingFolder working{dir.path()};
};

TEST_P(SetsOfOneKind, AMemberListsOnlyTheSetsOfTheAssociationsKind) {
    const auto& w = works();
    std::unique_ptr<DataNetwork> n = workstest::created(dir.file(GetParam()));
    ObjectHandle system = make(n->GetRootObject(), w.System, "S");
    ObjectHandle p = make(system, w.Port, "p"), q = make(system, w.Port, "q");
    ObjectHandle g = make(system, w.Group, "g"), b = make(system, w.Bundle, "b");
    g.setAssociation(w.members, {p});
    b.setAssociation(w.bundleMembers, {p, q});
    EXPECT_EQ("g", names(p.getAssociation(w.groups)));
    EXPECT_EQ("b", names(p.getAssociation(w.bundles)));
    EXPECT_EQ("", names(q.getAssociation(w.groups)));
    EXPECT_EQ("b", names(q.getAssociation(w.bundles)));

    q.setAssociation(w.groups, {g});
    p.setAssociation(w.bundles, {});
    EXPECT_EQ("p q", names(g.getAssociation(w.members)));
    EXPECT_EQ("q", names(b.getAssociation(w.bundleMembers)));
    EXPECT_EQ("g", names(p.getAssociation(w.groups)));
    EXPECT_EQ("", names(p.getAssociation(w.bundles)));
    EXPECT_EQ("g", names(q.getAssociation(w.groups)));
    EXPECT_EQ("b", names(q.getAssociation(w.bundles)));
    n->CloseNoUpdate();
}

INSTANTIATE_TEST_SUITE_P(Backends, SetsOfOneKind, ::testing::Values("p.qarn", "p.mem", "p.xml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(2);
                         });

// A connection end that the backend set through a reference, which alone
// reaches it, is kept when the project is saved and opened again.
TEST_F(DravoLinks, AnEndSetThroughAReferenceIsSavedAndOpenedAgain) {
    const auto& w = works();
    ObjectHandle far = make(root, w.rootBox, w.Box, "F");
    ObjectHandle farPort = make(far, w.boxPort, w.Port, "fp");
    ObjectHandle r = make(system, w.boxRef, w.BoxRef, "r");
    r.setAssociation(w.ref, {far});
    Dravo::ComPtr<Dravo::IQarnFCO> made = connectInSystem("Wire", a, b);
    ASSERT_TRUE(made);
    ObjectHandle wire = n->wrapDravoObject(made.Get());
    wire.setAssociation(w.srcRef, {r});  // the hint: the source is reached through r
    wire.setAssociation(w.wireSrc, {farPort}, TARGETFROMCLASS);
    const std::string path = dir.file("saved.qarn");
    n->SaveAs(path);

    DravoDataNetwork again(*w.descriptor, nullptr);
    again.OpenExisting(path, "", CHANGES_LOST_DEFAULT);
    ObjectHandle wireAgain = again.ObjectById(wire.uniqueId());
    EXPECT_EQ("fp", names(wireAgain.getAssociation(w.wireSrc, TARGETFROMCLASS)));
    EXPECT_EQ("b", names(wireAgain.getAssociation(w.wireDst, TARGETFROMCLASS)));
    // The chain is the environment's: the port's end lists r.
    Dravo::ComPtr<Dravo::IQarnConnPoints> points;
    ASSERT_EQ(Dravo::S_OK, fco(again.ObjectById(farPort.uniqueId()))->get_ConnPoints(points.GetAddressOf()));
    Dravo::ComPtr<Dravo::IQarnConnPoint> point;
    ASSERT_EQ(Dravo::S_OK, points->Item(1, point.GetAddressOf()));
    Dravo::ComPtr<Dravo::IQarnFCOs> chain;
    ASSERT_EQ(Dravo::S_OK, point->get_References(chain.GetAddressOf()));
    Dravo::ComPtr<Dravo::IQarnFCO> first;
    int32_t count = 0;
    chain->get_Count(&count);
    ASSERT_EQ(1, count);
    chain->Item(1, first.GetAddressOf());
    EXPECT_EQ(r.uniqueId(), again.wrapDravoObject(first.Get()).uniqueId());
    again.CloseNoUpdate();
}

// A connection made as a child of its model, as CreateChildOfClass makes one,
// has no ends until they are set: closed with update before both are, the
// project opens again with the connection as it was.
TEST_F(DravoLinks, AConnectionLackingItsEndsIsSavedAndOpenedAgain) {
    const auto& w = works();
    ObjectHandle none = make(system, w.systemFlow, w.Flow, "none");
    ObjectHandle from = make(system, w.systemFlow, w.Flow, "from");
    from.setAssociation(w.flowFrom, {a}, TARGETFROMCLASS);
    ObjectHandle to = make(system, w.systemFlow, w.Flow, "to");
    to.setAssociation(w.flowTo, {b}, TARGETFROMCLASS);
    n->CloseWithUpdate();

    DravoDataNetwork again(*w.descriptor, nullptr);
    again.OpenExisting(dir.file("p.qarn"), "", CHANGES_LOST_DEFAULT);
    EXPECT_EQ(">", ends({again.ObjectById(none.uniqueId())}));
    EXPECT_EQ("a>", ends({again.ObjectById(from.uniqueId())}));
    EXPECT_EQ(">b", ends({again.ObjectById(to.uniqueId())}));
    again.CloseNoUpdate();
}

// Projects of paradigms that do not fit the diagram.
class DravoAssocMap : public ::testing::Test {
protected:
    void SetUp() override { Dravo::Testing::reset(); }
    std::string openWith(Dravo::Paradigm p, const std::string& name) {
        p.name = name;
        Dravo::registerParadigm(p);
        DravoDataNetwork net(*works().descriptor, nullptr);
        return messageOf([&] { net.CreateNew(dir.file(name + ".qarn"), name, works().RootFolder, CHANGES_LOST_DEFAULT); });
    }
    static Dravo::KindDef& kind(Dravo::Paradigm& p, const std::string& name) {
        for (Dravo::KindDef& k : p.root.kinds)
            if (k.name == name) return k;
        throw std::runtime_error("no kind " + name);
    }
    static void dropKind(Dravo::Paradigm& p, const std::string& name) {
        auto& kinds = p.root.kinds;
        kinds.erase(std::remove_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.name == name; }), kinds.end());
        for (auto& k : kinds)
            k.roles.erase(std::remove_if(k.roles.begin(), k.roles.end(), [&](const auto& r) { return r.kind == name; }),
                          k.roles.end());
    }
    ArdoTest::TempFolder dir;
};

TEST_F(DravoAssocMap, EveryFailureNamesTheAssociationOrKind) {
    Dravo::Paradigm p = workstest::worksParadigm();
    dropKind(p, "Flow");
    EXPECT_EQ("Cannot resolve association Flow\n", openWith(p, "NoFlow"));

    p = workstest::worksParadigm();
    kind(p, "Flow").objType = Dravo::OBJTYPE_ATOM;
    kind(p, "Flow").srcKinds.clear();
    kind(p, "Flow").dstKinds.clear();
    EXPECT_EQ("Association resolves to invalid object type: Flow", openWith(p, "AtomFlow"));

    p = workstest::worksParadigm();
    kind(p, "Flow").registry["sName"] = "upstream";
    EXPECT_EQ("Association resolves to invalid object type: Flow", openWith(p, "UnnamedFlow"));

    p = workstest::worksParadigm();
    kind(p, "FastWire").registry["sName"] = "dst";
    kind(p, "FastWire").registry["dName"] = "src";
    EXPECT_EQ("amapInitialize: Different primary rolenames found in descendant connection meta objects of the same "
              "connection supertype!",
              openWith(p, "CrossedWire"));

    // A reference kind is found by the referring class's name, wherever the
    // paradigm defines it.
    p = workstest::worksParadigm();
    EXPECT_EQ("<no exception>", openWith(p, "Plain"));
}

}  // namespace
