// The project meta-model: its diagram, its typed classes over a document, and
// the binder against the built diagram.
#include <gtest/gtest.h>

#include "ardo/project_meta.h"
#include "ardo/static_store.h"
#include "ardo/umlext.h"
#include "message_of.h"

namespace {

using namespace ::ArdoProject;

// One in-memory project document: the first network of the diagram builds it.
struct ProjectMeta : ::testing::Test {
    // The network is built over the project diagram itself, so the typed classes tested below read
    // and write a document of that very meta-model.
    std::unique_ptr<Ardo::StaticDataNetwork> network = std::make_unique<Ardo::StaticDataNetwork>(::ArdoProject::diagram);
    Project project;
    ProjectMeta() {
        // The root object is made of the Project class, so the Cast on the next line succeeds; the
        // lost-changes semantics is passed as the network's semantics for this document.
        network->CreateNew("project.mem", "", Project::metaClass, Ardo::CHANGES_LOST_DEFAULT);
        project = Project::Cast(network->GetRootObject());
    }
    // Releases the handle into the document in the destructor body, while the network that owns
    // the document is still alive.
    ~ProjectMeta() override { project = Project(); }
};

TEST_F(ProjectMeta, DiagramHasTwoClassesFourAttributesAndThreeCompositions) {
    EXPECT_EQ(&Ardo::MetaDepository::findDiagram("ArdoProject"), &::ArdoProject::diagram);
    EXPECT_EQ(std::string(umldiagram.name()), "ArdoProject");
    EXPECT_EQ(std::string(umldiagram.version()), "1.00");
    std::set<::Uml::Class> classes = umldiagram.classes();
    // Comparing whole sets pins the diagram to exactly these two classes, not merely to containing
    // them.
    EXPECT_EQ(classes, (std::set<::Uml::Class>{Project::metaClass, Datanetwork::metaClass}));
    EXPECT_EQ(std::set<::Uml::Composition>(umldiagram.compositions()).size(), 3u);
    EXPECT_TRUE(std::set<::Uml::Association>(umldiagram.associations()).empty());

    struct Row {
        const ::Uml::Attribute& attr;
        const char* name;
        int min;
    };
    // Each row gives an attribute, its expected name and its lower bound; only metalocator is
    // optional, with a minimum of 0.
    for (const Row& r : {Row{Project::metaAttr_name, "name", 1}, Row{Datanetwork::metaAttr_metaDgr, "metaDgr", 1},
                         Row{Datanetwork::metaAttr_systemname, "systemname", 1},
                         Row{Datanetwork::metaAttr_metalocator, "metalocator", 0}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(std::string(r.attr.name()), r.name);
        EXPECT_EQ(std::string(r.attr.type()), "String");
        EXPECT_EQ(int64_t(r.attr.min()), r.min);
        EXPECT_EQ(int64_t(r.attr.max()), 1);
        EXPECT_FALSE(bool(r.attr.nonpersistent()));
        EXPECT_EQ(std::string(r.attr.visibility()), "public");
    }
    struct RoleRow {
        const ::Uml::CompositionChildRole& child;
        const ::Uml::CompositionParentRole& parent;
        const char* childName;
        const char* parentName;
        int max;
    };
    // The instances role is unbounded (max -1), while crosslinks and cross_associations each hold
    // at most one network.
    for (const RoleRow& r :
         {RoleRow{Project::metaChildRole_instances, Datanetwork::metaParentRole_instances_Project_parent, "instances",
                  "instances_Project_parent", -1},
          RoleRow{Project::metaChildRole_crosslinks, Datanetwork::metaParentRole_crosslinks_Project_parent,
                  "crosslinks", "crosslinks_Project_parent", 1},
          RoleRow{Project::metaChildRole_cross_associations,
                  Datanetwork::metaParentRole_cross_associations_Project_parent, "cross_associations",
                  "cross_associations_Project_parent", 1}}) {
        SCOPED_TRACE(r.childName);
        EXPECT_EQ(std::string(r.child.name()), r.childName);
        EXPECT_EQ(std::string(r.parent.name()), r.parentName);
        EXPECT_EQ(int64_t(r.child.min()), 0);
        EXPECT_EQ(int64_t(r.child.max()), r.max);
        // Every composition runs from Project as parent to Datanetwork as child, so the child role
        // targets Datanetwork and the parent role targets Project.
        EXPECT_TRUE(::Uml::Class(r.child.target()) == Datanetwork::metaClass);
        EXPECT_TRUE(::Uml::Class(r.parent.target()) == Project::metaClass);
    }
}

TEST_F(ProjectMeta, TypedClassesReadAndWriteAProjectDocument) {
    project.name() = "proj";
    // A fresh Project has no crosslinks child, and the empty handle converts to false.
    EXPECT_FALSE(Datanetwork(project.crosslinks()));
    for (const char* n : {"a.xml", "b.mem", "c.xml"}) {
        Datanetwork member = Datanetwork::Create(project, Project::metaChildRole_instances);
        member.systemname() = n;
        member.metaDgr() = "Cormel";
    }
    Datanetwork links = Datanetwork::Create(project, Project::metaChildRole_crosslinks);
    links.systemname() = "proj.xml";
    // Reading the role back yields all three members made in the loop; the check on begin() relies
    // on the set's order putting a.xml first.
    std::set<Datanetwork> members = project.instances();
    EXPECT_EQ(members.size(), 3u);
    EXPECT_EQ(std::string(members.begin()->systemname()), "a.xml");
    EXPECT_EQ(std::string(members.begin()->metalocator()), "");  // optional
    EXPECT_TRUE(Datanetwork(project.crosslinks()) == links);
    EXPECT_FALSE(Datanetwork(project.cross_associations()));
    // Casting a Datanetwork object to Project throws, and messageOf captures the exception's text.
    EXPECT_EQ(ArdoTest::messageOf([&] { Project::Cast(links); }), "Invalid cast");
}

TEST_F(ProjectMeta, BinderFindsTheHandlesTheBuilderMade) {
    ::Uml::Class project = Project::metaClass;
    ::Uml::CompositionChildRole crosslinks = Project::metaChildRole_crosslinks;
    ::Uml::CompositionParentRole parent = Datanetwork::metaParentRole_cross_associations_Project_parent;
    ::Uml::Attribute locator = Datanetwork::metaAttr_metalocator;
    // Rebinds the static class, role and attribute handles from the built diagram.
    bindMetaDiagram(umldiagram);
    EXPECT_TRUE(Project::metaClass == project);
    EXPECT_TRUE(Project::metaChildRole_crosslinks == crosslinks);
    EXPECT_TRUE(Datanetwork::metaParentRole_cross_associations_Project_parent == parent);
    EXPECT_TRUE(Datanetwork::metaAttr_metalocator == locator);
}

}  // namespace
