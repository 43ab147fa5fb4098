// Links between two member networks of a project, followed through the
// placeholders of a stand-in project.
#include <gtest/gtest.h>

#include "ardo/meta_construction.h"
#include "ardo/project.h"
#include "ardo/umlext.h"
#include "test_diagram.h"

using namespace Ardo;
using testsupport::TestDiagram;

namespace {

// The cross diagram: a placeholder class for Item, Box and Link of the test
// diagram, "near" (Item_ph) / "far" (Box_ph) between the first two.
struct CrossDiagram {
    ::Uml::Diagram diagram;
    ::Uml::Class root, item, box, link;
    ::Uml::AssociationRole nearRole, farRole;
};

// Shared for the whole process: buildCross returns early once the diagram handle is set, so the
// descriptor's builder may be called any number of times.
CrossDiagram cross;
void buildCross() {
    if (cross.diagram) return;
    ::Uml::buildMetaDiagram();
    cross.diagram = createMetaDiagram();
    defineMetaDiagram(cross.diagram, "Cross", "1");
    // Creates a class and defines it in the cross diagram under the given name.
    auto cls = [](const char* name) {
        ::Uml::Class c = createMetaClass();
        defineMetaClass(c, cross.diagram, name, false, nullptr, nullptr);
        return c;
    };
    cross.root = cls("CrossRoot");
    // These names must equal the object's class name + ::Uml::crossPlaceholderInfix +
    // "TestDiagram", because GetPlaceHolder finds placeholder classes by that name.
    cross.item = cls("Item_cross_ph_TestDiagram");
    cross.box = cls("Box_cross_ph_TestDiagram");
    cross.link = cls("Link_cross_ph_TestDiagram");
    // Each placeholder class gets its own composition under CrossRoot. The child role is the class
    // name plus "s", with a minimum of 0 and a maximum of -1.
    for (const ::Uml::Class* c : {&cross.item, &cross.box, &cross.link}) {
        ::Uml::Composition comp = createMetaComposition();
        defineMetaComposition(comp, cross.diagram, "");
        ::Uml::CompositionParentRole pr = createMetaParentRole();
        defineMetaParentRole(pr, comp, "root", true, cross.root);
        ::Uml::CompositionChildRole cr = createMetaChildRole();
        defineMetaChildRole(cr, comp, (std::string(c->name()) + "s").c_str(), true, 0, -1, *c);
    }
    ::Uml::Association assoc = createMetaAssociation();
    defineMetaAssociation(assoc, cross.diagram, "");
    cross.nearRole = createMetaAssociationRole();
    defineMetaAssociationRole(cross.nearRole, assoc, "near", true, false, 0, -1, cross.item);
    cross.farRole = createMetaAssociationRole();
    defineMetaAssociationRole(cross.farRole, assoc, "far", true, false, 0, -1, cross.box);
}
// Pairs the diagram handle with its builder, so a network can build the diagram on first use.
const DiagramDescriptor crossDescriptor{&cross.diagram, &buildCross};

// Keeps placeholders in a cross-link network of its own, in plain maps.
class StandInProject : public ArdoProject {
public:
    // The placeholder network is created together with the project, rooted at CrossRoot.
    StandInProject() : ArdoProject(true), crossNetwork(std::make_unique<StaticDataNetwork>(crossDescriptor)) {
        crossNetwork->CreateNew("cross.mem", "", cross.root, CHANGES_LOST_DEFAULT);
    }
    // hasCrossMeta lets a test switch off the cross diagram; GetCrossMeta then throws.
    bool HasCrossMeta() const override { return hasCrossMeta; }
    const DiagramDescriptor& GetCrossMeta() const override {
        if (!hasCrossMeta) throw ardo_exception("CrossMeta Network is NULL!");
        return crossDescriptor;
    }
    // Returns the object's placeholder, creating one only when create is true; a null object or a
    // missing placeholder without create gives a null handle. Each object gets at most one
    // placeholder, recorded in both maps so ResolvePlaceHolder can map it back.
    ObjectHandle GetPlaceHolder(const ObjectHandle& object, bool create) override {
        if (!object) return ObjectHandle();
        auto it = placeholders.find(object);
        if (it != placeholders.end()) return it->second;
        if (!create) return ObjectHandle();
        ::Uml::Class cls = ::Uml::classByName(
            cross.diagram, std::string(object.type().name()) + ::Uml::crossPlaceholderInfix + "TestDiagram");
        ObjectHandle ph = crossNetwork->GetRootObject().CreateChildOfClass(cls, null, false);
        placeholders[object] = ph;
        objects[ph] = object;
        return ph;
    }
    // at() throws for a placeholder this project never registered.
    ObjectHandle ResolvePlaceHolder(const ObjectHandle& placeholder) override { return objects.at(placeholder); }
    void ValidateIDs(const std::string&, const std::map<uint32_t, uint32_t>&) override {}

    bool hasCrossMeta = true;
    std::unique_ptr<StaticDataNetwork> crossNetwork;
    std::map<ObjectHandle, ObjectHandle> placeholders, objects;
};

// Two member networks of one project: item lives in the first network, box in the second.
struct CrossLinks : ::testing::Test {
    const TestDiagram& d = testsupport::testDiagram();
    StandInProject project;
    // project is declared before the networks, so it exists when open() hands it to them.
    std::unique_ptr<StaticDataNetwork> first = open("first.mem");
    std::unique_ptr<StaticDataNetwork> second = open("second.mem");
    ObjectHandle item = first->GetRootObject().CreateChildOfClass(d.Item, null, false);
    ObjectHandle box = second->GetRootObject().CreateChildOfClass(d.Box, null, false);
    const ::Uml::Class any{};

    std::unique_ptr<StaticDataNetwork> open(const std::string& name) {
        auto n = std::make_unique<StaticDataNetwork>(*d.descriptor, &project);
        n->CreateNew(name, "", d.Root, CHANGES_LOST_DEFAULT);
        return n;
    }
    // Builds a filter on a class with own and peer role names; a default-constructed class leaves
    // the class unfiltered.
    AssociationFilter filter(const ::Uml::Class& cls, const std::string& own, const std::string& peer) {
        AssociationFilter f(cls);
        f.ownRoleName = own;
        f.peerRoleName = peer;
        return f;
    }
    // Clearing the handles and the project's maps in the body means no handle is still held when
    // the networks are reset.
    ~CrossLinks() override {
        // Objects first, then the networks, then the project's own network.
        item = ObjectHandle();
        box = ObjectHandle();
        project.placeholders.clear();
        project.objects.clear();
        first.reset();
        second.reset();
    }
};

// The first link creates one placeholder per object, so CrossRoot gets two children; linking again
// reuses them and the count stays at two.
TEST_F(CrossLinks, LinksWithRoleNamesOfTheCrossDiagramGoThroughPlaceholders) {
    AssociationFilter nearFar = filter(any, "near", "far");
    EXPECT_TRUE(item.linkTo(box, nearFar));
    EXPECT_EQ(project.crossNetwork->GetRootObject().GetAllChildren().size(), 2u);
    EXPECT_TRUE(item.linkTo(box, nearFar));  // the same placeholders again
    EXPECT_EQ(project.crossNetwork->GetRootObject().GetAllChildren().size(), 2u);

    // The link is seen from both ends, and it can be filtered by the peer's class and by role
    // names; swapping the two role names finds nothing.
    EXPECT_EQ(item.adjacentObjects(), std::set<ObjectHandle>{box});
    EXPECT_EQ(box.adjacentObjects(), std::set<ObjectHandle>{item});
    EXPECT_EQ(item.adjacentObjects(d.Box), std::set<ObjectHandle>{box});
    EXPECT_TRUE(item.adjacentObjects(d.Item).empty());
    EXPECT_EQ(item.adjacentObjects(any, nearFar), std::set<ObjectHandle>{box});  // no class: any peer
    EXPECT_TRUE(item.adjacentObjects(any, filter(any, "far", "near")).empty());

    // unlinkFrom returns true once it removes the link; with role names no association has, it
    // finds nothing to remove on either side and returns false.
    EXPECT_TRUE(item.unlinkFrom(box, nearFar));
    EXPECT_TRUE(item.adjacentObjects().empty());
    EXPECT_FALSE(item.unlinkFrom(box, filter(any, "x", "y")));  // no pair here, none there
}

// After a cross link, asking for association-class ends or objects gives null handles and empty
// sets rather than an error.
TEST_F(CrossLinks, NotFoundThroughAPlaceholderIsAResult) {
    item.linkTo(box, filter(any, "near", "far"));
    EXPECT_FALSE(item.associationClassEndByRole("far"));
    std::pair<ObjectHandle, ObjectHandle> ends = item.associationClassEnds();
    EXPECT_FALSE(ends.first);
    EXPECT_FALSE(ends.second);
    EXPECT_TRUE(item.associationClassObjects(null, filter(d.Link, "src", "dst")).empty());
    EXPECT_TRUE(item.associationClassObjects(box, filter(any, "", "")).empty());

    // With the cross diagram off, queries with a class filter find nothing, while the unfiltered
    // adjacentObjects still returns box.
    project.hasCrossMeta = false;  // the cross part needs the cross diagram
    EXPECT_TRUE(item.associationClassObjects(null, filter(d.Link, "src", "dst")).empty());
    EXPECT_TRUE(item.adjacentObjects(d.Box).empty());
    EXPECT_EQ(item.adjacentObjects(), std::set<ObjectHandle>{box});
}

// crossPeerRoles gives the far-end roles reached from the placeholder class of a class;
// crossAssociationRoles gives the roles on that placeholder class itself.
TEST_F(CrossLinks, CrossRolesComeFromThePlaceholderClassesOfTheClassAndItsAncestors) {
    EXPECT_EQ(::Uml::crossPeerRoles(d.Item, cross.diagram), std::set<::Uml::AssociationRole>{cross.farRole});
    EXPECT_EQ(::Uml::crossAssociationRoles(d.Item, cross.diagram), std::set<::Uml::AssociationRole>{cross.nearRole});
    EXPECT_EQ(::Uml::crossPeerRoles(d.Box, cross.diagram), std::set<::Uml::AssociationRole>{cross.nearRole});
    EXPECT_TRUE(::Uml::crossPeerRoles(d.Link, cross.diagram).empty());  // a placeholder class without roles
    EXPECT_TRUE(::Uml::crossPeerRoles(d.Diamond, cross.diagram).empty());  // no placeholder class at all
}

// Before any link, the queries and a failed unlink create no placeholders. An object in a network
// outside the project cannot be linked, and a null peer throws.
TEST_F(CrossLinks, ObjectsWithoutPlaceholdersOrProjectStayLocal) {
    EXPECT_TRUE(item.adjacentObjects().empty());
    EXPECT_TRUE(project.placeholders.empty());  // queries never create placeholders
    EXPECT_FALSE(item.unlinkFrom(box, filter(any, "near", "far")));
    EXPECT_TRUE(project.placeholders.empty());

    // This network is opened without the project, so its objects are outside it.
    auto alone = testsupport::openNetwork(d, "alone.mem");
    ObjectHandle stranger = alone->GetRootObject().CreateChildOfClass(d.Box, null, false);
    EXPECT_FALSE(item.linkTo(stranger, filter(any, "near", "far")));  // not in the same project
    try {
        item.linkTo(ObjectHandle(), filter(any, "near", "far"));
        ADD_FAILURE() << "no exception";
    } catch (const ardo_exception& e) {
        EXPECT_STREQ(e.what(), "Object handle is null");
    }
}

}  // namespace
