// Deep trees and long archetype chains: deletion, values passed on, copies
// made for derived objects, the model copier and subtree searches walk them
// with their own stacks, far deeper than recursion would survive; copying an
// archetype subtree is bounded and fails cleanly.
#include <gtest/gtest.h>

#include "ardo/copier.h"
#include "ardobase/static_object.h"
#include "store_fixture.h"

using namespace ::Ardo;
using namespace storetest;

namespace {

// Deep enough that recursion over it would overflow the stack; smaller where
// the sanitizers slow every step down.
#if defined(__SANITIZE_ADDRESS__)
constexpr int depth = 2000;
#else
constexpr int depth = 100000;
#endif

struct Deep : ::testing::Test {
    const Plant& p = plant();
    std::unique_ptr<StaticDataNetwork> network = newPlant();
    ObjectHandle site = network->GetRootObject();
    void TearDown() override { site = null; }

    // A unit with `levels` subunits below it, each inside the one before.
    ObjectHandle column(const ObjectHandle& parent, int levels, ObjectHandle* bottom = nullptr) {
        ObjectHandle top = make(parent, p.Unit, parent == site ? p.units : p.subunits);
        ObjectHandle cur = top;
        for (int i = 0; i < levels; ++i) cur = make(cur, p.Unit, p.subunits);
        if (bottom) *bottom = cur;
        return top;
    }
    static int levelsBelow(ObjectHandle o) {
        int n = 0;
        for (std::vector<ObjectHandle> kids = children(o); !kids.empty(); kids = children(kids[0])) ++n;
        return n;
    }
};

TEST_F(Deep, ADeepTreeIsDeleted) {
    size_t before = liveObjects();
    ObjectHandle top = column(site, depth);
    top.eraseObject();
    EXPECT_EQ(liveObjects(), before);
}

TEST_F(Deep, ADeepTreeIsCopied) {
    ObjectHandle top = column(site, depth);
    ObjectHandle copy = make(site, p.Unit);
    AssociationMap copies;
    copyObjectHierarchy(top.implementation(), copy.implementation(), network.get(), copies);
    EXPECT_EQ(levelsBelow(copy), depth);
}

struct Chain : Deep {
    // Units on the site, each derived from the one before.
    ObjectHandle first = make(site, p.Unit);
    ObjectHandle last = first;
    void SetUp() override {
        for (int i = 0; i < depth; ++i) last = make(site, p.Unit, p.units, last, true);
    }
};

TEST_F(Chain, ValuesAndDeletionPassOn) {
    first.setIntegerAttribute(p.count, 7);
    first.implementation()->setNonpersistentStringAttribute(p.scratch, "passed on", true);
    EXPECT_EQ(last.getIntegerAttribute(p.count), 7);
    EXPECT_EQ(last.implementation()->getNonpersistentStringAttribute(p.scratch), "passed on");
    first.eraseObject();  // takes the whole chain along
    EXPECT_TRUE(StaticObject::of(last)->isRemoved());
    EXPECT_TRUE(children(site).empty());
}

TEST_F(Chain, ChildrenPassOn) {
    // A new child reaches every derived object, and so does a new child list.
    named(first, p.Port, "port", p.ports);
    EXPECT_EQ(namesOf(children(last, p.ports)), "port");
    first.implementation()->setChildren(p.ports, {}, true);
    EXPECT_TRUE(children(last, p.ports).empty());
}

TEST_F(Deep, SubtreeSearchesReachTheBottom) {
    ObjectHandle archetype = make(site, p.Unit);
    ObjectHandle bottom;
    ObjectHandle top = column(site, depth, &bottom);
    ObjectHandle derived = make(bottom, p.Unit, p.subunits, archetype, true);
    EXPECT_EQ(archetype.FindSubtypeInSubtree(top), derived);
    EXPECT_EQ(archetype.FindCorrespondingSubtype(derived), derived);
}

TEST_F(Deep, CopyingAnArchetypeTooDeepFailsAndLeavesNothing) {
    ObjectHandle shallow = column(site, 200);
    ObjectHandle deep = column(site, 1200);
    ObjectHandle holder = make(site, p.Unit);
    EXPECT_EQ(levelsBelow(make(holder, p.Unit, p.subunits, shallow, true)), 200);
    size_t before = liveObjects();
    EXPECT_EQ(messageOf([&] { make(holder, p.Unit, p.subunits, deep, true); }),
              "Copying an archetype nests deeper than 1000 levels");
    EXPECT_EQ(liveObjects(), before);
    EXPECT_EQ(children(holder).size(), 1u);
    EXPECT_TRUE(deep.derived().empty());
}

}  // namespace
