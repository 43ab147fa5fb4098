// The model copier between two in-memory networks and within one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ardo/copier.h"
#include "ardo/umlext.h"
#include "test_diagram.h"

using namespace Ardo;
using testsupport::messageOf;
using testsupport::nameOf;
using testsupport::TestDiagram;

namespace {

// Names in alphabetical order: copies are not made in their sources' id order.
std::string sortedNames(const std::set<ObjectHandle>& s) {
    std::vector<std::string> v;
    for (const ObjectHandle& o : s) v.push_back(nameOf(o));
    std::sort(v.begin(), v.end());
    std::string out;
    for (const std::string& n : v) out += (out.empty() ? "" : ",") + n;
    return out;
}

// A text that two equal hierarchies share whatever their objects' ids:
// children sorted by name, with their values, links and archetypes.
std::string describe(const TestDiagram& d, const ObjectHandle& o, const std::string& indent = "") {
    std::string text = indent + std::string(o.type().name()) + " " + nameOf(o);
    if (::Uml::derivesFrom(o.type(), d.Item)) {
        text += " size=" + std::to_string(o.getIntegerAttribute(d.size));
        text += " next=" + sortedNames(o.getAssociation(d.next)) + " ref=" + sortedNames(o.getAssociation(d.ref));
        text += " boxes=" + sortedNames(o.getAssociation(d.dst));
    }
    if (::Uml::derivesFrom(o.type(), d.Link))
        text += " ends=" + sortedNames(o.getAssociation(d.src, TARGETFROMCLASS)) + "/" +
                sortedNames(o.getAssociation(d.dst, TARGETFROMCLASS));
    if (ObjectHandle a = o.archetype())
        text += std::string(o.isSubtype() ? " derived" : " instance") + (o.hasRealArchetype() ? "" : " inherited") +
                " from " + nameOf(a);
    text += "\n";
    std::vector<std::pair<std::string, ObjectHandle>> children;
    for (const ObjectHandle& c : o.GetAllChildren()) children.emplace_back(nameOf(c), c);
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& c : children) text += describe(d, c.second, indent + "  ");
    return text;
}

ObjectHandle make(ObjectHandle parent, const ::Uml::Class& cls, const std::string& name,
                  const ObjectHandle& archetype = null, bool subtype = true) {
    ObjectHandle o = parent.CreateChildOfClass(cls, archetype, subtype);
    o.SetStrValue("name", name);
    return o;
}

void link(ObjectHandle from, const ::Uml::AssociationRole& role, const ObjectHandle& to) {
    std::set<ObjectHandle> peers = from.getAssociation(role);
    peers.insert(to);
    from.setAssociation(role, peers);
}

ObjectHandle linkObject(const TestDiagram& d, ObjectHandle root, const std::string& name, const ObjectHandle& item,
                        const ObjectHandle& box) {
    ObjectHandle l = make(root, d.Link, name);
    l.setAssociation(d.src, {item}, TARGETFROMCLASS);
    l.setAssociation(d.dst, {box}, TARGETFROMCLASS);
    return l;
}

struct Copier : ::testing::Test {
    const TestDiagram& d = testsupport::testDiagram();
    std::unique_ptr<StaticDataNetwork> source = testsupport::openNetwork(d, "source.mem");
    std::unique_ptr<StaticDataNetwork> target = testsupport::openNetwork(d, "target.mem");
    ObjectHandle sroot = source->GetRootObject();
    ObjectHandle troot = target->GetRootObject();
};

TEST_F(Copier, CopiesTreeValuesAndLinksIntoAnotherNetwork) {
    ObjectHandle box = make(sroot, d.Box, "box");
    ObjectHandle a = make(box, d.Item, "a");
    ObjectHandle b = make(sroot, d.Item, "b");
    ObjectHandle c = make(b, d.Item, "c");
    a.setIntegerAttribute(d.size, 1);
    c.setIntegerAttribute(d.size, 3);
    ObjectHandle box2 = make(sroot, d.Box, "box2");
    link(a, d.next, b);
    link(c, d.ref, box);
    // A box is the end of one link object (its role src holds one).
    linkObject(d, sroot, "ab", a, box);
    linkObject(d, sroot, "cb", c, box2);

    AssociationMap copies;
    EXPECT_EQ(copyObjectHierarchy(sroot.implementation(), troot.implementation(), target.get(), copies), 0);
    EXPECT_EQ(describe(d, troot), describe(d, sroot));
    EXPECT_EQ(copies.size(), 7u);  // every object below the root, paired with its copy
    for (const auto& pair : copies) EXPECT_EQ(pair.second.implementation()->getDataNetwork(), target.get());
}

TEST_F(Copier, AnArchetypeMetLaterIsCopiedFirstAndItsDerivedObjectInTheNextPass) {
    // The walk meets root.items before root.boxes, so "derived" comes before
    // its archetype, which lives in a box.
    ObjectHandle box = make(sroot, d.Box, "box");
    ObjectHandle archetype = make(box, d.Item, "archetype");
    ObjectHandle part = make(archetype, d.Item, "part");
    part.setIntegerAttribute(d.size, 5);
    ObjectHandle derived = make(sroot, d.Item, "derived", archetype, true);
    ObjectHandle inheritedPart = *derived.GetAllChildren().begin();
    inheritedPart.setIntegerAttribute(d.size, 6);  // its own value

    AssociationMap copies;
    copyObjectHierarchy(sroot.implementation(), troot.implementation(), target.get(), copies);
    EXPECT_EQ(describe(d, troot), describe(d, sroot));
    ObjectHandle derivedCopy = copies.at(derived);
    EXPECT_EQ(derivedCopy.archetype(), copies.at(archetype));
    EXPECT_TRUE(derivedCopy.isSubtype());
    EXPECT_EQ(copies.at(inheritedPart).archetype(), copies.at(part));
    EXPECT_EQ(copies.at(inheritedPart).getIntegerAttribute(d.size), 6);
}

TEST_F(Copier, WithinOneNetworkOutsideArchetypesAndRefLinksStay) {
    ObjectHandle outsideArchetype = make(sroot, d.Item, "archetype");
    ObjectHandle outsideItem = make(sroot, d.Item, "outsider");
    ObjectHandle outsideBox = make(sroot, d.Box, "elsewhere");
    ObjectHandle from = make(sroot, d.Box, "from");
    ObjectHandle to = make(sroot, d.Box, "to");
    ObjectHandle inner = make(from, d.Item, "inner");
    ObjectHandle instance = make(from, d.Item, "instance", outsideArchetype, false);
    link(inner, d.ref, outsideBox);      // kept: a reference out of the hierarchy
    link(inner, d.next, outsideItem);    // dropped: any other link out of it
    link(instance, d.next, inner);       // kept, pointing at the copy

    AssociationMap copies;
    copyObjectHierarchy(from.implementation(), to.implementation(), source.get(), copies);
    ObjectHandle innerCopy = copies.at(inner), instanceCopy = copies.at(instance);
    EXPECT_EQ(innerCopy.getAssociation(d.ref), std::set<ObjectHandle>{outsideBox});
    EXPECT_TRUE(innerCopy.getAssociation(d.next).empty());
    EXPECT_EQ(instanceCopy.getAssociation(d.next), std::set<ObjectHandle>{innerCopy});
    EXPECT_EQ(instanceCopy.archetype(), outsideArchetype);
    EXPECT_TRUE(instanceCopy.isInstance());
    EXPECT_EQ(copies.at(outsideArchetype), outsideArchetype);
    EXPECT_EQ(copies.at(outsideBox), outsideBox);
    EXPECT_EQ(sortedNames(to.GetAllChildren()), "inner,instance");
}

TEST_F(Copier, RefusalsComeBeforeAnythingIsCreated) {
    ObjectHandle box = make(sroot, d.Box, "box");
    ObjectHandle parent = make(box, d.Item, "parent");
    ObjectHandle child = make(parent, d.Item, "child");
    ObjectHandle other = make(sroot, d.Item, "other");
    AssociationMap copies;
    auto copy = [&](const ObjectHandle& from, const ObjectHandle& to) {
        copyObjectHierarchy(from.implementation(), to.implementation(), to.implementation()->getDataNetwork(),
                            copies);
    };
    const std::string ownSubtree = "ArdoCopy: cannot copy an object into itself or into its own subtree";
    EXPECT_EQ(messageOf([&] { copy(parent, parent); }), ownSubtree);
    EXPECT_EQ(messageOf([&] { copy(parent, child); }), ownSubtree);
    EXPECT_EQ(messageOf([&] { copy(box, other); }), "Objects are of incompatible types: Box <-> Item");

    // An archetype that the walk meets after what derives from it: the copy
    // of the derived object is derived from the archetype's copy all the same.
    ObjectHandle archetype = make(other, d.Item, "archetype");
    ObjectHandle derived = make(parent, d.Item, "derived", archetype, true);
    archetype.implementation()->setParent(parent.implementation(), d.parentItem, true);  // now after "derived"
    ObjectHandle empty = make(sroot, d.Item, "empty");
    EXPECT_EQ(messageOf([&] { copy(parent, empty); }), "<no exception>");
    EXPECT_EQ(copies.at(derived).archetype(), copies.at(archetype));
    EXPECT_EQ(empty.GetAllChildren().size(), 3u);
    copies.clear();

    AssociationMap used{{other, other}};
    EXPECT_EQ(messageOf([&] { copyObjectHierarchy(box.implementation(), troot.implementation(), target.get(), used); }),
                  "Association map copied objects should be empty!");
    EXPECT_TRUE(troot.GetAllChildren().empty());
}

TEST_F(Copier, AcrossNetworksWhatCannotBeMappedEndsTheCopy) {
    ObjectHandle archetype = make(sroot, d.Item, "archetype");
    ObjectHandle outsider = make(sroot, d.Item, "outsider");
    ObjectHandle box = make(sroot, d.Box, "box");
    make(box, d.Item, "plain");
    ObjectHandle derived = make(box, d.Item, "derived", archetype, true);
    ObjectHandle targetBox = make(troot, d.Box, "targetBox");
    AssociationMap copies;
    // The archetype is outside the copied box and would never be copied; a
    // link that leads out of the box would have nothing to lead to. Either
    // is refused before anything of the destination changes.
    EXPECT_EQ(messageOf([&] { copyObjectHierarchy(box.implementation(), targetBox.implementation(), target.get(), copies); }),
                  "Internal ArdoCopy error: Item \"derived\" in Root/box cannot be copied: its archetype Item "
                  "\"archetype\" in Root is outside the copied hierarchy");
    EXPECT_TRUE(targetBox.GetAllChildren().empty());

    derived.eraseObject();
    ObjectHandle linked = *box.GetAllChildren().begin();
    link(linked, d.next, outsider);
    ObjectHandle otherBox = make(troot, d.Box, "otherBox");
    AssociationMap fresh;
    EXPECT_EQ(messageOf([&] { copyObjectHierarchy(box.implementation(), otherBox.implementation(), target.get(), fresh); }),
                  "Internal ArdoCopy error: Item \"plain\" in Root/box links to Item \"outsider\" in Root, which is "
                  "outside the copied hierarchy");
    EXPECT_TRUE(otherBox.GetAllChildren().empty());
}

// A role over which the source has no links leaves the destination's links
// over it as they are, for plain links and for links with a class alike,
// unless the destination is a derived copy, which takes its archetype's
// links (and drops those its source lacks).
TEST_F(Copier, LinksOfTheDestinationOverARoleTheSourceLeavesEmptyStay) {
    ObjectHandle from = make(sroot, d.Item, "from");
    ObjectHandle to = make(troot, d.Item, "to");
    ObjectHandle peer = make(troot, d.Item, "peer");
    ObjectHandle box = make(troot, d.Box, "box");
    link(to, d.next, peer);
    linkObject(d, troot, "link", to, box);
    for (bool simpleOnly : {true, false}) {
        AssociationMap copies;
        EXPECT_EQ(copyLinks(from.implementation(), to.implementation(), copies, false, simpleOnly), 0);
        EXPECT_EQ(to.getAssociation(d.next), std::set<ObjectHandle>{peer}) << simpleOnly;
        EXPECT_EQ(to.getAssociation(d.dst), std::set<ObjectHandle>{box}) << simpleOnly;
    }
}

TEST_F(Copier, CopyLinksOfDifferentClassesDoesNothing) {
    ObjectHandle box = make(sroot, d.Box, "box");
    AssociationMap copies;
    EXPECT_EQ(copyLinks(sroot.implementation(), box.implementation(), copies, false, true), -1);
}

}  // namespace

TEST_F(Copier, LocalValuesOfDerivedObjectsAndInstancesStayLocalInTheCopy) {
    ObjectHandle box = make(sroot, d.Box, "box");
    ObjectHandle archetype = make(box, d.Item, "archetype");
    make(archetype, d.Item, "part");
    archetype.setIntegerAttribute(d.size, 1);
    ObjectHandle derived = make(sroot, d.Item, "derived", archetype, true);
    derived.setIntegerAttribute(d.size, 5);  // its own value
    ObjectHandle(*derived.GetAllChildren().begin()).setIntegerAttribute(d.size, 6);
    make(sroot, d.Item, "instance", archetype, false);  // follows its archetype

    AssociationMap copies;
    copyObjectHierarchy(sroot.implementation(), troot.implementation(), target.get(), copies);
    ASSERT_EQ(describe(d, troot), describe(d, sroot));

    // The archetype changes in both models: the copies keep what the
    // originals keep.
    for (ObjectHandle a : {archetype, copies.at(archetype)}) {
        a.setIntegerAttribute(d.size, 9);
        ObjectHandle(*a.GetAllChildren().begin()).setIntegerAttribute(d.size, 8);
    }
    EXPECT_EQ(derived.getIntegerAttribute(d.size), 5);
    EXPECT_EQ(describe(d, troot), describe(d, sroot));
}
