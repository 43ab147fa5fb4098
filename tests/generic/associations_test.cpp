// Associations and links through the generic object API, in one network.
#include <gtest/gtest.h>

#include "test_diagram.h"

using namespace Ardo;
using testsupport::messageOf;
using testsupport::nameOf;
using testsupport::namesOf;
using testsupport::TestDiagram;

namespace {

// a -next-> b -next-> a, c -next-> a; a -ref-> box; link object "ab" joins
// a (src) and box2 (dst); left and right joined over the unnamed roles.
struct Associations : ::testing::Test {
    const TestDiagram& d = testsupport::testDiagram();
    std::unique_ptr<StaticDataNetwork> network = testsupport::openNetwork(d);
    ObjectHandle root = network->GetRootObject();
    ObjectHandle a = make(d.Item, "a"), b = make(d.Item, "b"), c = make(d.Item, "c");
    ObjectHandle box = make(d.Box, "box"), box2 = make(d.Box, "box2");
    ObjectHandle ab = make(d.Link, "ab");
    ObjectHandle left = make(d.Left, "left"), right = make(d.Right, "right");

    ObjectHandle make(const ::Uml::Class& cls, const std::string& name) {
        ObjectHandle o = root.CreateChildOfClass(cls, null, false);
        o.SetStrValue("name", name);
        return o;
    }

    void SetUp() override {
        a.setAssociation(d.next, {b});
        b.setAssociation(d.next, {a});
        c.setAssociation(d.next, {a});
        a.setAssociation(d.ref, {box});
        ab.setAssociation(d.src, {a}, TARGETFROMCLASS);
        ab.setAssociation(d.dst, {box2}, TARGETFROMCLASS);
        left.setAssociation(d.toRight, {right});
    }

    AssociationFilter filter(const ::Uml::Class& cls, const std::string& own, const std::string& peer) {
        AssociationFilter f(cls);
        f.ownRoleName = own;
        f.peerRoleName = peer;
        return f;
    }
    const ::Uml::Class any{};
};

TEST_F(Associations, AdjacentObjects) {
    EXPECT_EQ(namesOf(a.adjacentObjects()), "b c box box2");  // b over both next and prev, once
    EXPECT_EQ(namesOf(box.adjacentObjects()), "a");
    EXPECT_EQ(namesOf(root.adjacentObjects()), "");
    EXPECT_EQ(namesOf(a.adjacentObjects(d.Box)), "box box2");
    EXPECT_EQ(namesOf(a.adjacentObjects(d.Named)), "b c box box2");
    EXPECT_EQ(namesOf(a.adjacentObjects(any)), "");  // a null class alone matches nothing

    struct Case {
        const ::Uml::Class& peerClass;
        const ::Uml::Class& assocClass;
        const char* own;
        const char* peer;
        const char* expected;
    } cases[] = {
        {any, any, "next", "prev", "b c"},      // a is the "next" of b and of c
        {any, any, "prev", "next", "b"},
        {d.Item, any, "referrers", "ref", ""},  // the peer is a Box
        {any, any, "referrers", "ref", "box"},
        {any, d.Link, "src", "dst", "box2"},
        {any, d.DerivedLink, "src", "dst", ""},  // association classes match by identity
        {any, d.Named, "src", "dst", ""},
        {any, any, "", "", ""},  // only associations with two unnamed roles
    };
    for (const Case& k : cases)
        EXPECT_EQ(namesOf(a.adjacentObjects(k.peerClass, filter(k.assocClass, k.own, k.peer))), k.expected)
            << k.own << "/" << k.peer;
    EXPECT_EQ(namesOf(left.adjacentObjects(any, filter(any, "", ""))), "right");
}

TEST_F(Associations, LinkObjectsAndTheirEnds) {
    EXPECT_EQ(namesOf(a.associationClassObjects(null, filter(any, "", ""))), "ab");
    EXPECT_EQ(namesOf(a.associationClassObjects(box2, filter(any, "", ""))), "ab");
    EXPECT_EQ(namesOf(a.associationClassObjects(box, filter(any, "", ""))), "");  // not at either end
    EXPECT_EQ(namesOf(box2.associationClassObjects(null, filter(d.Link, "dst", "ignored"))), "ab");
    EXPECT_EQ(namesOf(a.associationClassObjects(null, filter(d.DerivedLink, "src", ""))), "ab");  // derives from Link
    EXPECT_EQ(namesOf(a.associationClassObjects(null, filter(d.Named, "src", ""))), "");
    EXPECT_EQ(namesOf(a.associationClassObjects(null, filter(d.Link, "dst", ""))), "");  // a plays src

    std::pair<ObjectHandle, ObjectHandle> ends = ab.associationClassEnds();
    EXPECT_EQ(ends.first, a);  // over src, the role with the smaller id
    EXPECT_EQ(ends.second, box2);
    ends = a.associationClassEnds();
    EXPECT_FALSE(ends.first);
    EXPECT_FALSE(ends.second);

    EXPECT_EQ(ab.associationClassEndByRole("dst"), box2);
    EXPECT_EQ(ab.associationClassEndByRole("src"), a);
    EXPECT_FALSE(ab.associationClassEndByRole("next"));
    EXPECT_FALSE(a.associationClassEndByRole("src"));

    // A link object must have one object at each end.
    ObjectHandle loose = make(d.Link, "loose");
    EXPECT_EQ(messageOf([&] { loose.associationClassEnds(); }), "firstPeers.size()==1");
    EXPECT_EQ(messageOf([&] { loose.associationClassEndByRole("dst"); }), "assoPeers.size()==1");
    loose.setAssociation(d.src, {c}, TARGETFROMCLASS);  // a holds one link object, ab, over dst
    EXPECT_EQ(messageOf([&] { loose.associationClassEnds(); }), "secondPeers.size()==1");

    ObjectHandle derivedLink = make(d.DerivedLink, "derivedLink");
    derivedLink.setAssociation(d.src, {b}, TARGETFROMCLASS);
    derivedLink.setAssociation(d.dst, {box}, TARGETFROMCLASS);
    EXPECT_EQ(derivedLink.associationClassEndByRole("src"), b);  // its base's association
    EXPECT_FALSE(derivedLink.associationClassEnds().first);      // exactly its own class only
}

TEST_F(Associations, LinkAndUnlink) {
    ObjectHandle x = make(d.Item, "x");
    AssociationFilter toNext = filter(any, "prev", "next");  // x becomes one of a's "next" items
    EXPECT_TRUE(a.linkTo(x, toNext));
    EXPECT_EQ(namesOf(a.getAssociation(d.next)), "b x");
    EXPECT_EQ(namesOf(x.getAssociation(d.prev)), "a");
    EXPECT_TRUE(a.linkTo(x, toNext));  // linked already: nothing changes
    EXPECT_EQ(namesOf(a.getAssociation(d.next)), "b x");

    EXPECT_TRUE(a.unlinkFrom(x, toNext));
    EXPECT_EQ(namesOf(a.getAssociation(d.next)), "b");
    EXPECT_TRUE(a.unlinkFrom(x, toNext));  // not linked: still true
    EXPECT_EQ(namesOf(a.getAssociation(d.next)), "b");

    EXPECT_FALSE(a.linkTo(x, filter(any, "next", "nothing")));
    EXPECT_FALSE(a.unlinkFrom(x, filter(any, "", "")));
    EXPECT_TRUE(right.linkTo(left, filter(any, "", "")) && left.unlinkFrom(right, filter(any, "", "")));
    EXPECT_EQ(namesOf(left.adjacentObjects()), "");
}

TEST_F(Associations, FindPeerByRoleName) {
    EXPECT_EQ(a.FindPeerByRoleName("ref"), box);
    EXPECT_EQ(a.FindPeerByRoleName("next"), b);
    EXPECT_EQ(box.FindPeerByRoleName("referrers"), a);
    EXPECT_FALSE(b.FindPeerByRoleName("ref"));  // no peer over it
    EXPECT_FALSE(a.FindPeerByRoleName("nothing"));
    try {
        ObjectHandle().FindPeerByRoleName("ref");
        ADD_FAILURE() << "no exception";
    } catch (const ardo_exception& e) {
        EXPECT_STREQ(e.what(), "Object handle is null");
    }
}

}  // namespace
