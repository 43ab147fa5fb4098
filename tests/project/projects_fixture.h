// The fixture of the project tests: a cross-link diagram over the test
// diagram and Works, projects of members in every backend, and lookups of
// the objects and links they hold.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ardo/data_network.h"
#include "ardo/meta_construction.h"
#include "ardo/project.h"
#include "ardo/umlext.h"
#include "archive_entries.h"
#include "message_of.h"
#include "temp_folder.h"
#include "test_diagram.h"
#include "works.h"

namespace projecttest {

using namespace Ardo;
using ArdoTest::messageOf;
using ArdoTest::readFile;
using ArdoTest::TempFolder;
using testsupport::TestDiagram;

// The cross-link diagram: a root "_gen_cont" holding placeholders of Item,
// Box and Link of the test diagram and of Port of Works; an item reaches
// boxes over "far", a box items over "near"; items and boxes reach ports over
// "itemPort" and "boxPort", ports them over "portItem" and "portBox"; a port
// reaches at most one box over "holder", a box ports over "held"; a link
// object joins an item ("src") and a box ("dst").
struct CrossDiagram {
    ::Uml::Diagram diagram;
    ::Uml::Class root, item, box, port, link;
    ::Uml::AssociationRole nearRole, farRole, holderRole, heldRole, srcRole, dstRole;
};

inline CrossDiagram cross;
inline void buildCross() {
    if (cross.diagram) return;
    ::Uml::buildMetaDiagram();
    cross.diagram = createMetaDiagram();
    defineMetaDiagram(cross.diagram, "Cross", "1.0");
    auto cls = [](const char* name) {
        ::Uml::Class c = createMetaClass();
        defineMetaClass(c, cross.diagram, name, false, nullptr, nullptr);
        return c;
    };
    cross.root = cls("_gen_cont");
    cross.item = cls("Item_cross_ph_TestDiagram");
    cross.box = cls("Box_cross_ph_TestDiagram");
    cross.port = cls("Port_cross_ph_Works");
    cross.link = cls("Link_cross_ph_TestDiagram");
    for (const ::Uml::Class* c : {&cross.item, &cross.box, &cross.port, &cross.link}) {
        ::Uml::Attribute id = createMetaAttribute();
        defineMetaAttribute(id, *c, "rem_id", "Integer", false, false, 1, 1, false, "public", {});
        ::Uml::Attribute sysname = createMetaAttribute();
        defineMetaAttribute(sysname, *c, "rem_sysname", "String", false, false, 1, 1, false, "public", {});
        ::Uml::Composition comp = createMetaComposition();
        defineMetaComposition(comp, cross.diagram, "");
        ::Uml::CompositionParentRole pr = createMetaParentRole();
        defineMetaParentRole(pr, comp, "", true, cross.root);
        ::Uml::CompositionChildRole cr = createMetaChildRole();
        defineMetaChildRole(cr, comp, "", true, 0, -1, *c);
    }
    auto association = [](::Uml::AssociationRole& r1, const char* name1, const ::Uml::Class& target1, int32_t max1,
                          ::Uml::AssociationRole& r2, const char* name2, const ::Uml::Class& target2, int32_t max2) {
        ::Uml::Association assoc = createMetaAssociation();
        defineMetaAssociation(assoc, cross.diagram, "");
        r1 = createMetaAssociationRole();
        defineMetaAssociationRole(r1, assoc, name1, true, false, 0, max1, target1);
        r2 = createMetaAssociationRole();
        defineMetaAssociationRole(r2, assoc, name2, true, false, 0, max2, target2);
        return assoc;
    };
    association(cross.nearRole, "near", cross.item, -1, cross.farRole, "far", cross.box, -1);
    for (const ::Uml::Class* c : {&cross.item, &cross.box}) {
        const bool item = c == &cross.item;
        ::Uml::AssociationRole toUser, toTarget;
        association(toUser, item ? "portItem" : "portBox", *c, -1, toTarget, item ? "itemPort" : "boxPort", cross.port,
                    -1);
    }
    association(cross.holderRole, "holder", cross.box, 1, cross.heldRole, "held", cross.port, -1);
    defineMetaAssociationClass(association(cross.srcRole, "src", cross.item, 1, cross.dstRole, "dst", cross.box, 1),
                               cross.link);
}
inline const DiagramDescriptor crossDescriptor{&cross.diagram, &buildCross};

// A filter by role names alone; the filter keeps a reference to its class.
inline AssociationFilter roles(const char* own, const char* peer) {
    static const ::Uml::Class anyClass;
    AssociationFilter f{anyClass};
    f.ownRoleName = own;
    f.peerRoleName = peer;
    return f;
}

inline AssociationFilter nearFar() { return roles("near", "far"); }

struct Projects : ::testing::Test {
    const TestDiagram& d = testsupport::testDiagram();
    const workstest::Works& w = workstest::works();
    TempFolder dir;
    std::string zip = dir.file("proj.zip");

    std::unique_ptr<Ardo::ArdoProject> project() {
        auto p = std::make_unique<Ardo::ArdoProject>();
        p->AddMetaDescriptor({"TestDiagram", d.descriptor});
        p->AddMetaDescriptor({"Cross", &crossDescriptor});
        return p;
    }
    std::unique_ptr<Ardo::ArdoProject> created(std::vector<ProjectMember> members = {}) {
        if (members.empty()) members = {{"model.xml", "TestDiagram", &d.Root}, {"store.mem", "TestDiagram", &d.Root}};
        auto p = project();
        p->Create(zip, members, crossDescriptor, CHANGES_PERSIST_ALWAYS);
        return p;
    }
    std::unique_ptr<Ardo::ArdoProject> opened(int semantics = CHANGES_PERSIST_ALWAYS) {
        auto p = project();
        p->Open(zip, semantics);
        return p;
    }
    // Closes the project, which must succeed, and opens its archive again
    // to read, writing nothing back.
    std::unique_ptr<Ardo::ArdoProject> closedAndOpened(std::unique_ptr<Ardo::ArdoProject> p) {
        EXPECT_EQ(messageOf([&] { p->Close(); }), "<no exception>");
        p.reset();
        return opened(CHANGES_LOST_DEFAULT);
    }
    static ObjectHandle named(Ardo::ArdoProject& p, const std::string& member, const ::Uml::Class& cls,
                              const std::string& name) {
        for (const ObjectHandle& o : p.GetDataNetwork(member)->GetRootObject().GetChildrenOfKind(cls))
            if (testsupport::nameOf(o) == name) return o;
        return ObjectHandle();
    }
    static ObjectHandle make(Ardo::ArdoProject& p, const std::string& member, const ::Uml::Class& cls,
                             const std::string& name) {
        ObjectHandle o = p.GetDataNetwork(member)->GetRootObject().CreateChildOfClass(cls, ObjectHandle(), false);
        o.SetStrValue("name", name);
        return o;
    }
    // Members of every backend: an XML document, a MEM file and a project of
    // the modeling environment.
    std::vector<ProjectMember> threeBackends() const {
        return {{"model.xml", "TestDiagram", &d.Root},
                {"store.mem", "TestDiagram", &d.Root},
                {"works.qarn", "Works", &w.RootFolder}};
    }
    // The port of the System "sys" in an environment member, made when asked.
    ObjectHandle port(Ardo::ArdoProject& p, bool make = false, const std::string& member = "works.qarn") const {
        ObjectHandle root = p.GetDataNetwork(member)->GetRootObject();
        if (make) {
            ObjectHandle sys(root.implementation()->createChild(w.systemChild, w.System, nullptr, false, false, false));
            sys.setStringAttribute(w.name, "sys");
            ObjectHandle port(sys.implementation()->createChild(w.systemPort, w.Port, nullptr, false, false, false));
            port.setStringAttribute(w.name, "p");
            return port;
        }
        for (const ObjectHandle& sys : root.GetChildrenOfKind(w.System))
            for (const ObjectHandle& port : sys.GetChildrenOfKind(w.Port))
                if (port.getStringAttribute(w.name) == "p") return port;
        return ObjectHandle();
    }
    // Rewrites the archive with the content of some entries replaced (an
    // empty content leaves the entry out), and more entries at the end.
    void rewriteArchive(const std::map<std::string, std::string>& changed,
                        const std::vector<projecttest::Entry>& more = {}) const {
        std::vector<projecttest::Entry> all;
        for (auto entry : projecttest::archiveEntries(readFile(zip))) {
            auto change = changed.find(entry.first);
            if (change != changed.end()) entry.second = change->second;
            if (!entry.second.empty() || change == changed.end()) all.push_back({entry.first, entry.second});
        }
        all.insert(all.end(), more.begin(), more.end());
        projecttest::writeZip(zip, all);
    }
    // An object as "<member>:<name>": objects of different members may share
    // an id and a name.
    static std::string where(Ardo::ArdoProject& p, const ObjectHandle& o) {
        std::set<::ArdoProject::Datanetwork> members = p.projectObject().instances();
        for (const ::ArdoProject::Datanetwork& member : members) {
            std::string name = member.systemname();
            if (p.GetDataNetwork(name) == o.implementation()->getDataNetwork())
                return name + ":" + testsupport::nameOf(o);
        }
        return "?:" + testsupport::nameOf(o);
    }
    static std::string where(Ardo::ArdoProject& p, const std::set<ObjectHandle>& objects) {
        std::string all;
        for (const ObjectHandle& o : objects) all += (all.empty() ? "" : " ") + where(p, o);
        return all;
    }
    // "<object> -> <peer>" for every link over every placeholder; each
    // placeholder must stand for an object its member holds.
    static std::set<std::string> linksAcross(Ardo::ArdoProject& p) {
        std::set<std::string> linked;
        for (const ObjectHandle& placeholder : p.crossLinkNetwork()->GetRootObject().GetAllChildren()) {
            ObjectHandle object;
            const std::string resolving = messageOf([&] { object = p.ResolvePlaceHolder(placeholder); });
            EXPECT_EQ(resolving, "<no exception>");
            EXPECT_TRUE(object || resolving != "<no exception>") << "a placeholder of an object its member lacks";
            if (!object) continue;
            for (const ObjectHandle& peer : object.adjacentObjects())
                linked.insert(where(p, object) + " -> " + (peer ? where(p, peer) : "<null>"));
        }
        return linked;
    }
    static size_t placeholders(Ardo::ArdoProject& p) { return p.crossLinkNetwork()->GetRootObject().GetAllChildren().size(); }
};

}  // namespace projecttest
