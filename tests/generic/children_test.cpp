// Children, creation, deletion and the objects derived from archetypes.
#include <gtest/gtest.h>

#include <functional>

#include "test_diagram.h"

using namespace Ardo;
using testsupport::messageOf;
using testsupport::nameOf;
using testsupport::namesOf;
using testsupport::TestDiagram;

namespace {

// Each test gets a new network; root stays valid for the whole test because the fixture owns the
// network.
struct Children : ::testing::Test {
    const TestDiagram& d = testsupport::testDiagram();
    std::unique_ptr<StaticDataNetwork> network = testsupport::openNetwork(d);
    ObjectHandle root = network->GetRootObject();

    // Creates a child and sets its "name" so namesOf can list it. With no archetype the object is
    // plain. With an archetype, subtype true makes a derived subtype and false an instance, as
    // DerivedObjectsAndInstances uses it.
    ObjectHandle make(ObjectHandle parent, const ::Uml::Class& cls, const std::string& name,
                      const ObjectHandle& archetype = null, bool subtype = true) {
        ObjectHandle o = parent.CreateChildOfClass(cls, archetype, subtype);
        o.SetStrValue("name", name);
        return o;
    }
    // Picks the composition by role names instead of by class pair; objects made this way are
    // never derived.
    ObjectHandle make(ObjectHandle parent, const ::Uml::Class& cls, const std::string& name,
                      const CompositionFilter& filter) {
        ObjectHandle o = parent.CreateChildOfClass(cls, filter, null, false);
        o.SetStrValue("name", name);
        return o;
    }
};

// GetChildrenOfKind matches a class and its descendants: Named covers all five children, Right
// covers both Diamonds. GetChildrenByRoleNames filters by the composition's role names.
TEST_F(Children, ByKindAndByRoleNames) {
    ObjectHandle box = make(root, d.Box, "box");
    make(root, d.Item, "item");
    make(root, d.Left, "left", CompositionFilter{"", "lefts"});
    // Diamond can sit under root through "lefts" and through "rights", so the filter chooses
    // which; an empty parent role name accepts any parent role.
    make(root, d.Diamond, "leftDiamond", CompositionFilter{"", "lefts"});
    make(root, d.Diamond, "rightDiamond", CompositionFilter{"root", "rights"});

    EXPECT_EQ(namesOf(box.GetAllChildren()), "");
    EXPECT_EQ(namesOf(root.GetAllChildren()), "box item left leftDiamond rightDiamond");
    EXPECT_EQ(namesOf(root.GetChildrenOfKind(d.Named)), "box item left leftDiamond rightDiamond");
    EXPECT_EQ(namesOf(root.GetChildrenOfKind(d.Right)), "leftDiamond rightDiamond");

    // A default-constructed class means no kind filter, so children of any class pass.
    const ::Uml::Class any{};
    // An empty parent role name matches any parent role. A wrong parent role ("box"), a child role
    // name differing only in case, or two empty names give nothing, and a kind narrows the result
    // within a role.
    struct Case {
        CompositionFilter filter;
        const ::Uml::Class& kind;
        std::string expected;
    } cases[] = {
        {{"", "lefts"}, any, "left leftDiamond"},
        {{"root", "lefts"}, d.Diamond, "leftDiamond"},
        {{"", "rights"}, any, "rightDiamond"},
        {{"box", "lefts"}, any, ""},
        {{"", ""}, any, ""},  // only unnamed child roles, and there are none
        {{"", "Lefts"}, any, ""},
    };
    // Printing the filter's two names labels the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(namesOf(root.GetChildrenByRoleNames(c.filter, c.kind)), c.expected)
            << c.filter.parentRoleName << "/" << c.filter.childRoleName;
}

// A new object's "name" attribute is set to its class name, whether it was created with or without
// a role filter.
TEST_F(Children, CreationNamesTheObjectAfterItsClass) {
    ObjectHandle item = root.CreateChildOfClass(d.Item, null, false);
    EXPECT_EQ(nameOf(item), "Item");
    ObjectHandle byNames = root.CreateChildOfClass(d.Item, CompositionFilter{"", ""}, null, false);
    EXPECT_EQ(nameOf(byNames), "Item");  // both names empty: as without a filter
    ObjectHandle diamond = root.CreateChildOfClass(d.Diamond, CompositionFilter{"", "rights"}, null, false);
    EXPECT_EQ(namesOf(root.GetChildrenByRoleNames({"", "rights"}, ::Uml::Class())), "Diamond");
    EXPECT_EQ(nameOf(diamond), "Diamond");

    // Counting the children before the failing calls shows that neither a failed creation by names
    // (a null handle) nor a throwing one leaves a partial child behind.
    size_t before = root.GetAllChildren().size();
    EXPECT_FALSE(root.CreateChildOfClass(d.Item, CompositionFilter{"", "nothing"}, null, false));
    EXPECT_EQ(root.GetAllChildren().size(), before);
    // Without names the backend needs the one composition between the classes.
    EXPECT_EQ(messageOf([&] { root.CreateChildOfClass(d.Diamond, null, false); }),
                  "Role must be specified for Diamond-s in Root-s");
    EXPECT_EQ(root.GetAllChildren().size(), before);
}

// eraseObject nulls the handle it was called through, while copies made earlier still refer to the
// deleted object.
TEST_F(Children, EraseMakesTheHandleNull) {
    ObjectHandle item = make(root, d.Item, "item");
    ObjectHandle keep = item;
    // The value is set before the erase so the reads afterwards can show it was lost along with
    // the stored data.
    keep.implementation()->setNonpersistentStringAttribute(d.scratch, "kept beside the store", true);
    item.eraseObject();
    EXPECT_FALSE(item);
    EXPECT_TRUE(root.GetAllChildren().empty());
    // Another handle to the object serves its class and id alone, its
    // non-persistent values included, which live outside the store.
    EXPECT_EQ(keep.type(), d.Item);
    const std::string gone = "The object was deleted or its data network was closed";
    EXPECT_EQ(messageOf([&] { keep.parent(); }), gone);
    EXPECT_EQ(messageOf([&] { keep.implementation()->getNonpersistentStringAttribute(d.scratch); }), gone);
    EXPECT_EQ(messageOf([&] { keep.implementation()->setNonpersistentStringAttribute(d.scratch, "lost", true); }),
              gone);
    // Erasing again through the nulled handle fails like any call on a null handle.
    EXPECT_EQ(messageOf([&] { item.eraseObject(); }), "Object handle is null");
}

// archetype has one child, part. derived, in box, is a subtype of archetype and instance, under
// root, is an instance; each receives a copy of part as its only child.
TEST_F(Children, DerivedObjectsAndInstances) {
    ObjectHandle box = make(root, d.Box, "box");
    ObjectHandle archetype = make(root, d.Item, "archetype");
    ObjectHandle part = make(archetype, d.Item, "part");
    ObjectHandle derived = make(box, d.Item, "derived", archetype, true);
    ObjectHandle instance = make(root, d.Item, "instance", archetype, false);
    ObjectHandle plain = make(root, d.Item, "plain");
    // begin() takes that single child, the copy of part made along with its parent.
    ObjectHandle derivedPart = *derived.GetAllChildren().begin();
    ObjectHandle instancePart = *instance.GetAllChildren().begin();
    ASSERT_EQ(derivedPart.archetype(), part);

    // These look among the archetype's derived objects for the one under the given parent; root
    // holds only the instance, so the subtype search throws.
    EXPECT_EQ(archetype.FindSubtypeWithParent(box, false), derived);
    EXPECT_EQ(archetype.FindInstanceWithParent(root, true), instance);
    EXPECT_EQ(messageOf([&] { archetype.FindSubtypeWithParent(root, false); }),
                  "Could not find the corresponding subtype or instance in one of the parent's subtype/instance "
                  "object.");

    // FindContainingSubtype walks up from the given object to a derived object of this archetype.
    // Judging by these cases, a true flag only accepts derived objects made from the archetype
    // directly, not copies that came along with a parent.
    EXPECT_EQ(archetype.FindContainingSubtype(derived, false), derived);
    EXPECT_EQ(archetype.FindContainingSubtype(derivedPart, true), derived);
    EXPECT_FALSE(archetype.FindContainingSubtype(plain, false));
    EXPECT_EQ(part.FindContainingSubtype(derivedPart, false), derivedPart);
    EXPECT_FALSE(part.FindContainingSubtype(derivedPart, true));  // an inherited copy only
    EXPECT_EQ(part.FindContainingInstance(instancePart, false), instancePart);

    // The results are the derived objects of part's parent archetype: derived as subtype and
    // instance as instance; root has no parent, so it yields none.
    EXPECT_EQ(part.GetParentSubtypes(false), std::set<ObjectHandle>{derived});
    EXPECT_EQ(part.GetParentInstances(true), std::set<ObjectHandle>{instance});
    EXPECT_TRUE(root.GetParentSubtypes(false).empty());
    EXPECT_TRUE(archetype.HasSubtypes(true));
    EXPECT_TRUE(archetype.HasInstances(true));
    EXPECT_TRUE(part.HasSubtypes(false));
    EXPECT_FALSE(part.HasSubtypes(true));  // its derived objects came with their parents
    EXPECT_FALSE(plain.HasInstances(false));

    // FindPrimarilyDerivedRoot climbs from the object, itself included, to the first object
    // derived directly from an archetype; derivedPart reaches derived.
    EXPECT_EQ(derivedPart.FindPrimarilyDerivedRoot(), derived);
    EXPECT_EQ(derived.FindPrimarilyDerivedRoot(), derived);
    EXPECT_FALSE(plain.FindPrimarilyDerivedRoot());  // no archetype anywhere above it

    // FindSubtypeInSubtree searches below the given object for a derived copy of this one;
    // archetype's own subtree holds none.
    EXPECT_EQ(part.FindSubtypeInSubtree(root), derivedPart);
    EXPECT_EQ(part.FindInstanceInSubtree(root), instancePart);
    EXPECT_FALSE(part.FindSubtypeInSubtree(archetype));
    // FindCorrespondingSubtype starts at the given object's primarily derived root: if that root
    // derives from this object it is the answer, otherwise the search goes below it. plain has no
    // such root, so the search runs on a null handle and throws.
    EXPECT_EQ(archetype.FindCorrespondingSubtype(derivedPart), derived);  // its root is one of them
    EXPECT_EQ(part.FindCorrespondingSubtype(derivedPart), derivedPart);   // searched below the root
    EXPECT_EQ(part.FindCorrespondingInstance(instancePart), instancePart);
    EXPECT_EQ(messageOf([&] { part.FindCorrespondingSubtype(plain); }), "Object handle is null");
}

// nested is a subtype of inner placed inside outer. Copying outer into outerCopy therefore makes
// copiedNested, derived from nested, and its child copiedPart, derived from nested's own part
// rather than from innerPart.
TEST_F(Children, FindCorrespondingSearchesBelowARootOfAnotherArchetype) {
    ObjectHandle inner = make(root, d.Item, "inner");
    ObjectHandle innerPart = make(inner, d.Item, "innerPart");
    ObjectHandle outer = make(root, d.Item, "outer");
    ObjectHandle nested = make(outer, d.Item, "nested", inner, true);  // inherited by outer's copies
    ObjectHandle outerCopy = make(root, d.Item, "outerCopy", outer, true);
    // Each of these objects has exactly one child, so begin() takes the copies in turn.
    ObjectHandle copiedNested = *outerCopy.GetAllChildren().begin();
    ObjectHandle copiedPart = *copiedNested.GetAllChildren().begin();
    ASSERT_EQ(copiedNested.archetype(), nested);

    // copiedPart's primarily derived root is outerCopy (of archetype outer);
    // below it, the derived object of `nested` is copiedNested.
    EXPECT_EQ(copiedPart.FindPrimarilyDerivedRoot(), outerCopy);
    EXPECT_EQ(nested.FindCorrespondingSubtype(copiedPart), copiedNested);
    ObjectHandle nestedPart = *nested.GetAllChildren().begin();
    EXPECT_EQ(nestedPart.FindCorrespondingSubtype(copiedPart), copiedPart);  // one level further down
    // The subtree search only matches direct derivation: below root, nestedPart derives from
    // innerPart, but copiedPart below outerCopy derives from nestedPart.
    EXPECT_EQ(innerPart.FindSubtypeInSubtree(root), nestedPart);
    EXPECT_FALSE(innerPart.FindSubtypeInSubtree(outerCopy));  // copiedPart derives from nestedPart
}

}  // namespace
