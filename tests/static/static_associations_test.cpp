// In-memory objects: links in the three access modes, link objects of an
// association class, and the rules for archetypes, instances and "ref".
#include <gtest/gtest.h>

#include <functional>

#include "ardo/copier.h"
#include "store_fixture.h"

using namespace ::Ardo;
using namespace storetest;

namespace {

struct Links : ::testing::Test {
    const Plant& p = plant();
    std::unique_ptr<StaticDataNetwork> network = newPlant();
    ObjectHandle site = network->GetRootObject();
    ObjectHandle u1 = named(site, p.Unit, "u1"), u2 = named(site, p.Unit, "u2");
    ObjectHandle u3 = named(site, p.Unit, "u3"), u4 = named(site, p.Unit, "u4");
    void TearDown() override { site = null; }

    std::string set(const ObjectHandle& o, const Uml::AssociationRole& role, const std::vector<ObjectHandle>& to,
                    int mode = PEERS) {
        return messageOf([&] { link(o, role, to, mode); });
    }
};

TEST_F(Links, PeersAreReplacedAtBothEnds) {
    link(u1, p.uses, {u2, u3});
    EXPECT_EQ(namesOf(peers(u1, p.uses)), "u2 u3");
    EXPECT_EQ(namesOf(peers(u2, p.usedBy)), "u1");
    int32_t refs[] = {refsOf(u1), refsOf(u2), refsOf(u3), refsOf(u4)};
    EXPECT_EQ(refs[1], 3);  // tree, parent entry, link entry

    link(u1, p.uses, {u3, u2});  // the same peers: nothing changes
    EXPECT_EQ(refsOf(u1), refs[0]);
    EXPECT_EQ(refsOf(u2), refs[1]);

    link(u1, p.uses, {u3, u4});
    EXPECT_EQ(namesOf(peers(u1, p.uses)), "u3 u4");
    EXPECT_TRUE(peers(u2, p.usedBy).empty());
    EXPECT_EQ(namesOf(peers(u4, p.usedBy)), "u1");
    EXPECT_EQ(refsOf(u2), refs[1] - 1);
    EXPECT_EQ(refsOf(u3), refs[2]);
    EXPECT_EQ(refsOf(u4), refs[3] + 1);
    EXPECT_EQ(refsOf(u1), refs[0]);
}

TEST_F(Links, RefusalsChangeNothing) {
    ObjectHandle unit = make(site, p.Unit);
    ObjectHandle port = make(unit, p.Port, p.ports), wire = make(site, p.Wire);
    link(u1, p.uses, {u2});
    struct Case {
        const ObjectHandle& object;
        const Uml::AssociationRole& role;
        std::vector<ObjectHandle> peers;
        int mode;
        std::string message;
    } cases[] = {
        {u1, p.uses, {u3, u3}, PEERS, "Fatal error in StaticObject::setAssociation(). Map insertion failed: 1"},
        {u1, p.uses, {u3}, 5, "Invalid mode in StaticObject::setAssociation()"},
        {port, p.uses, {u3}, PEERS, "Invalid meta specified in StaticObject::setAssociation!"},
        {u1, p.to, {port}, TARGETFROMCLASS, "TARGETFROMCLASS was requested and I'm not an association class!"},
        {wire, p.uses, {u3}, TARGETFROMCLASS, "Invalid role name  specified in StaticObject::setAssociation!"},
        {wire, p.to, {u3}, TARGETFROMCLASS, "invalid association!"},
    };
    for (const Case& c : cases) EXPECT_EQ(set(c.object, c.role, c.peers, c.mode), c.message) << c.message;
    EXPECT_EQ(namesOf(peers(u1, p.uses)), "u2");
}

TEST_F(Links, LinkObjectsOfAnAssociationClass) {
    ObjectHandle unit = make(site, p.Unit);
    ObjectHandle a = named(unit, p.Port, "a", p.ports), b = named(unit, p.Port, "b", p.ports);
    ObjectHandle wire = named(site, p.Wire, "w");
    link(wire, p.to, {b}, TARGETFROMCLASS);
    link(wire, p.from, {a}, TARGETFROMCLASS);
    EXPECT_EQ(namesOf(peers(a, p.to)), "b");  // through the link object
    EXPECT_EQ(namesOf(peers(a, p.to, LINKS)), "w");
    EXPECT_EQ(namesOf(peers(b, p.from)), "a");
    EXPECT_EQ(namesOf(peers(wire, p.to, TARGETFROMCLASS)), "b");
    wire.eraseObject();
    EXPECT_TRUE(peers(a, p.to).empty());
}

// A copy of a link that leads out of its archetype, or out of the hierarchy
// the copier copies, leads to the same object: where that object's role
// holds one peer, it holds the original's link already. A derive, a change
// passed down to the copies that follow it (made from either side) and the
// copier are refused before anything changes, naming the object and the
// role; no previous partner is dropped, so the original keeps its link.
TEST_F(Links, ACopyNeverGivesARoleOfOnePeerASecond) {
    ObjectHandle hub = named(site, p.Hub, "hub"), port = named(u1, p.Port, "port", p.ports);
    link(hub, p.members, {port});
    ObjectHandle hub2 = named(site, p.Hub, "hub2"), port2 = named(u1, p.Port, "port2", p.ports);
    make(site, p.Hub, p.units, hub2, true);
    ObjectHandle from = named(site, p.Unit, "from"), to = named(site, p.Unit, "to");
    ObjectHandle inner = named(from, p.Port, "inner", p.ports), elsewhere = named(site, p.Site, "elsewhere", p.sites);
    link(inner, p.siteRef, {elsewhere});
    const size_t units = children(site, p.units).size();

    const std::string one = " holds at most one peer, and a copy of ";
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string refusal;
    } cases[] = {
        {"a subtype of hub", [&] { make(site, p.Hub, p.units, hub, true); },
         "Role group of Port \"port\" in Site/u1" + one + "Hub \"hub\" in Site would give it a second"},
        {"an instance of hub", [&] { make(site, p.Hub, p.units, hub, false); },
         "Role group of Port \"port\" in Site/u1" + one + "Hub \"hub\" in Site would give it a second"},
        {"hub2's members, which its subtype follows", [&] { link(hub2, p.members, {port2}); },
         "Role group of Port \"port2\" in Site/u1" + one + "Hub \"hub2\" in Site would give it a second"},
        {"the same from the member's side", [&] { link(port2, p.group, {hub2}); },
         "Role group of Port \"port2\" in Site/u1" + one + "Hub \"hub2\" in Site would give it a second"},
        {"a copy of the unit whose port refers out of it",
         [&] {
             AssociationMap copies;
             copyObjectHierarchy(from.implementation(), to.implementation(), network.get(), copies);
         },
         "Role referrer of Site \"elsewhere\" in Site" + one + "Port \"inner\" in Site/from would give it a second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(messageOf(c.call), c.refusal);
        EXPECT_EQ(children(site, p.units).size(), units);
        EXPECT_EQ(peers(port, p.group), std::vector<ObjectHandle>{hub});
        EXPECT_EQ(peers(hub, p.members), std::vector<ObjectHandle>{port});
        EXPECT_TRUE(peers(port2, p.group).empty());
        EXPECT_EQ(peers(elsewhere, p.referrer), std::vector<ObjectHandle>{inner});
        EXPECT_TRUE(children(to).empty());
    }
}

// An archetype unit A with subunits s1, s2; d derived from it, i an instance.
struct ArchetypeLinks : Links {
    ObjectHandle A = named(site, p.Unit, "A");
    ObjectHandle s1 = named(A, p.Unit, "s1", p.subunits), s2 = named(A, p.Unit, "s2", p.subunits);
    ObjectHandle port = named(u1, p.Port, "port", p.ports);
    ObjectHandle d, i;
    void SetUp() override {
        link(s1, p.uses, {s2});
        d = make(site, p.Unit, p.units, A, true);
        i = make(site, p.Unit, p.units, A, false);
    }
    ObjectHandle copyIn(const ObjectHandle& o, size_t k) { return children(o, p.subunits).at(k); }
};

TEST_F(ArchetypeLinks, LinksInsideTheArchetypeAreMirrored) {
    link(s2, p.uses, {s1});
    EXPECT_EQ(peers(copyIn(d, 1), p.uses), std::vector<ObjectHandle>{copyIn(d, 0)});
    EXPECT_EQ(peers(copyIn(i, 1), p.uses), std::vector<ObjectHandle>{copyIn(i, 0)});
    link(s1, p.uses, {});
    EXPECT_TRUE(peers(copyIn(d, 0), p.uses).empty());
    EXPECT_TRUE(peers(copyIn(i, 0), p.uses).empty());
    // A link that leaves the archetype stays on its side alone.
    link(s1, p.uses, {u2});
    EXPECT_TRUE(peers(copyIn(d, 0), p.uses).empty());
}

TEST_F(ArchetypeLinks, InsideAnInstanceOnlyLinksOutOfTheBoxChange) {
    ObjectHandle c1 = copyIn(i, 0), c2 = copyIn(i, 1);
    EXPECT_EQ(set(c1, p.uses, {c2, u2}), "<no exception>");  // keeps the inherited link, adds one out
    EXPECT_EQ(namesOf(peers(c1, p.uses)), "s2 u2");
    EXPECT_EQ(set(c2, p.uses, {c1}), "Only links that point \"out of the box\" can be added to instance objects.");
    EXPECT_EQ(set(c1, p.uses, {u2}), " Inherited links can not be removed from instance objects.");
    EXPECT_EQ(set(c1, p.uses, {c2}), "<no exception>");
    // Inside a derived object the same changes are free.
    ObjectHandle e1 = copyIn(d, 0), e2 = copyIn(d, 1);
    EXPECT_EQ(set(e2, p.uses, {e1}), "<no exception>");
    EXPECT_EQ(set(e1, p.uses, {}), "<no exception>");
}

TEST_F(ArchetypeLinks, RefLinksAreShared) {
    ObjectHandle other = named(u1, p.Port, "other", p.ports);
    ObjectHandle own = named(u2, p.Port, "own", p.ports);
    link(d, p.ref, {own});  // d chooses its own
    link(A, p.ref, {port});
    EXPECT_EQ(namesOf(peers(i, p.ref)), "port");
    EXPECT_EQ(namesOf(peers(d, p.ref)), "own");
    link(A, p.ref, {other});
    EXPECT_EQ(namesOf(peers(i, p.ref)), "other");
    EXPECT_EQ(namesOf(peers(d, p.ref)), "own");
}

TEST_F(ArchetypeLinks, ALinkChangeReachesTheCopiesThereAre) {
    // The store's own (indirect) removal takes s1's copy out of d: the change
    // of s1's links reaches the instance's copy, and d has none to change.
    d.implementation()->setChildren(p.subunits, {copyIn(d, 1).implementation()}, false);
    size_t live = liveObjects();
    EXPECT_EQ(set(s1, p.uses, {}), "<no exception>");
    EXPECT_TRUE(peers(s1, p.uses).empty());
    EXPECT_TRUE(peers(copyIn(i, 0), p.uses).empty());
    EXPECT_TRUE(peers(copyIn(d, 0), p.usedBy).empty());
    EXPECT_EQ(liveObjects(), live);
}

}  // namespace
