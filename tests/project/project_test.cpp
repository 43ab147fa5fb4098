// Projects in archives: create, close and reopen with MEM and XML members,
// links between members through placeholders, and every failure the project
// reports.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include "ardo/static_store.h"
#include "ardobase/project_archive.h"
#include "ardobase/removed_object.h"
#include "ardodom/schema_cache.h"
#include "platform/atomic_file.h"
#include "projects_fixture.h"
#include "write_failures.h"

namespace {

using namespace projecttest;

TEST_F(Projects, CreatedProjectsCloseIntoOneArchiveAndOpenAgain) {
    std::string folder;
    {
        auto p = created();
        folder = p->temporaryFolder();
        EXPECT_EQ(std::string(p->projectObject().name()), "proj");
        make(*p, "model.xml", d.Item, "i");
        make(*p, "store.mem", d.Box, "b");
        EXPECT_EQ(p->GetDataNetworks().size(), 2u);
        EXPECT_EQ(p->GetDataNetwork("store.mem")->GetProject(), p.get());
    }
    EXPECT_NE(::access(folder.c_str(), F_OK), 0);  // the folder is gone
    std::vector<std::string> names;
    std::string unpacked = dir.file("unpacked");
    ::mkdir(unpacked.c_str(), 0700);
    archive::unpack(zip, unpacked);
    EXPECT_EQ(dir.listing("unpacked"), (std::set<std::string>{"ArdoProject.xsd", "Cross.xsd", "TestDiagram.xsd",
                                                             "_project_.xml", "model.xml", "proj.xml", "store.mem"}));
    EXPECT_NE(readFile(unpacked + "/ArdoProject.xsd").find("\r\n"), std::string::npos);

    auto p = opened();
    EXPECT_TRUE(named(*p, "model.xml", d.Item, "i"));
    EXPECT_TRUE(named(*p, "store.mem", d.Box, "b"));
    ::ArdoProject::Datanetwork links = p->projectObject().crosslinks();
    EXPECT_EQ(std::string(links.systemname()), "proj.xml");
    EXPECT_EQ(std::string(links.metaDgr()), "Cross");
    std::set<::ArdoProject::Datanetwork> members = p->projectObject().instances();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(std::string(members.begin()->metalocator()), "TestDiagram");
}

TEST_F(Projects, LinksBetweenAnXmlAndAMemMemberSurviveReopeningAndGoWithEitherEnd) {
    for (bool deleteXmlEnd : {false, true}) {
        SCOPED_TRACE(deleteXmlEnd ? "delete the XML end" : "delete the MEM end");
        {
            auto p = created();
            ObjectHandle item = make(*p, "model.xml", d.Item, "i");
            ObjectHandle box = make(*p, "store.mem", d.Box, "b");
            make(*p, "store.mem", d.Box, "other");  // shifts nothing, links nothing
            ASSERT_TRUE(item.linkTo(box, nearFar()));
            EXPECT_EQ(placeholders(*p), 2u);
        }
        for (int round = 0; round < 2; ++round) {  // MEM ids change at every load
            auto p = opened();
            ObjectHandle item = named(*p, "model.xml", d.Item, "i");
            ObjectHandle box = named(*p, "store.mem", d.Box, "b");
            EXPECT_EQ(item.adjacentObjects(), std::set<ObjectHandle>{box});
            EXPECT_EQ(box.adjacentObjects(), std::set<ObjectHandle>{item});
            EXPECT_EQ(p->getSimpleAssociation(item, cross.farRole), std::set<ObjectHandle>{box});
            EXPECT_EQ(placeholders(*p), 2u);
        }
        {
            auto p = opened();
            ObjectHandle item = named(*p, "model.xml", d.Item, "i");
            ObjectHandle box = named(*p, "store.mem", d.Box, "b");
            (deleteXmlEnd ? item : box).eraseObject();
            EXPECT_EQ(placeholders(*p), 1u);
            ObjectHandle survivor = deleteXmlEnd ? box : item;
            EXPECT_TRUE(survivor.adjacentObjects().empty());
        }
        auto p = opened();
        ObjectHandle survivor =
            deleteXmlEnd ? named(*p, "store.mem", d.Box, "b") : named(*p, "model.xml", d.Item, "i");
        ASSERT_TRUE(survivor);
        EXPECT_TRUE(survivor.adjacentObjects().empty());
        EXPECT_EQ(placeholders(*p), 1u);
    }
}

TEST_F(Projects, AnEnvironmentMemberKeepsItsModelUnderEachSemantics) {
    {
        auto p = created(threeBackends());
        ObjectHandle made = port(*p, true);
        made.setIntegerAttribute(w.size, 1);
        EXPECT_EQ(p->GetDataNetwork("works.qarn")->GetProject(), p.get());
    }
    std::string unpacked = dir.file("unpacked");
    ::mkdir(unpacked.c_str(), 0700);
    archive::unpack(zip, unpacked);
    EXPECT_EQ(dir.listing("unpacked"),
              (std::set<std::string>{"ArdoProject.xsd", "Cross.xsd", "TestDiagram.xsd", "Works.xsd", "_project_.xml",
                                     "model.xml", "proj.xml", "store.mem", "works.qarn"}));
    EXPECT_NE(readFile(unpacked + "/works.qarn").find("name=\"sys\""), std::string::npos);

    // Each semantics opens the member; the size set under it survives
    // closing unless changes are lost.
    struct Row {
        int semantics;
        int64_t size;
        int64_t afterwards;
    };
    for (const Row& row : {Row{CHANGES_LOST_DEFAULT, 2, 1}, Row{CHANGES_PERSIST_DEFAULT, 3, 3},
                           Row{CHANGES_PERSIST_ALWAYS, 4, 4}}) {
        SCOPED_TRACE(row.semantics);
        std::string before = readFile(zip);
        {
            auto p = opened(row.semantics);
            ObjectHandle found = port(*p);
            ASSERT_TRUE(found);
            found.setIntegerAttribute(w.size, row.size);
        }
        if (row.semantics == CHANGES_LOST_DEFAULT) {
            EXPECT_EQ(readFile(zip), before);
        }
        auto p = opened(CHANGES_LOST_DEFAULT);
        EXPECT_EQ(port(*p).getIntegerAttribute(w.size), row.afterwards);
    }
}

TEST_F(Projects, LinksWithOneEndInAnEnvironmentMemberSurviveReopeningAndGoWithEitherEnd) {
    const AssociationFilter itemToPort = roles("portItem", "itemPort"), boxToPort = roles("portBox", "boxPort");
    enum End { qarnEnd, xmlEnd, memEnd, qarnParent };
    for (End gone : {qarnParent, qarnEnd, xmlEnd, memEnd}) {
        const char* what[] = {"delete the environment end", "delete the XML end", "delete the MEM end",
                              "delete the model holding the environment end"};
        SCOPED_TRACE(what[gone]);
        int64_t portId = 0;
        {
            auto p = created(threeBackends());
            ObjectHandle item = make(*p, "model.xml", d.Item, "i");
            ObjectHandle box = make(*p, "store.mem", d.Box, "b");
            ObjectHandle made = port(*p, true);
            ASSERT_TRUE(item.linkTo(made, itemToPort));
            ASSERT_TRUE(box.linkTo(made, boxToPort));
            EXPECT_EQ(placeholders(*p), 3u);
            // The environment's objects stand in placeholders by the id their
            // id text gives.
            ObjectHandle ph = p->GetPlaceHolder(made, false);
            std::string sysname;
            ASSERT_TRUE(ph.GetIntValue("rem_id", portId));
            ASSERT_TRUE(ph.GetStrValue("rem_sysname", sysname));
            EXPECT_EQ(portId, int64_t(int32_t(made.uniqueId())));
            EXPECT_EQ(sysname, "works.qarn");
            EXPECT_EQ(p->GetDataNetwork("works.qarn")->ObjectById(uint32_t(portId)), made);
        }
        for (int round = 0; round < 2; ++round) {
            auto p = opened();
            ObjectHandle item = named(*p, "model.xml", d.Item, "i");
            ObjectHandle box = named(*p, "store.mem", d.Box, "b");
            ObjectHandle found = port(*p);
            EXPECT_EQ(int64_t(int32_t(found.uniqueId())), portId);  // ids of the environment stay
            EXPECT_EQ(found.adjacentObjects(), (std::set<ObjectHandle>{item, box}));
            EXPECT_EQ(item.adjacentObjects(), std::set<ObjectHandle>{found});
            EXPECT_EQ(box.adjacentObjects(found.type(), boxToPort), std::set<ObjectHandle>{found});
            EXPECT_EQ(placeholders(*p), 3u);
        }
        {
            auto p = opened();
            ObjectHandle ends[] = {port(*p), named(*p, "model.xml", d.Item, "i"), named(*p, "store.mem", d.Box, "b")};
            if (gone == qarnParent)
                ObjectHandle(ends[qarnEnd].implementation()->getParent(::Uml::CompositionParentRole())).eraseObject();
            else
                ends[gone].eraseObject();
            EXPECT_EQ(placeholders(*p), 2u);
        }
        auto p = opened();
        ObjectHandle ends[] = {port(*p), named(*p, "model.xml", d.Item, "i"), named(*p, "store.mem", d.Box, "b")};
        EXPECT_FALSE(ends[gone == qarnParent ? qarnEnd : gone]);
        EXPECT_EQ(placeholders(*p), 2u);
        if (gone == qarnEnd || gone == qarnParent) {
            EXPECT_TRUE(ends[xmlEnd].adjacentObjects().empty());
            EXPECT_TRUE(ends[memEnd].adjacentObjects().empty());
        } else {
            End other = gone == xmlEnd ? memEnd : xmlEnd;
            EXPECT_EQ(ends[qarnEnd].adjacentObjects(), std::set<ObjectHandle>{ends[other]});
            EXPECT_EQ(ends[other].adjacentObjects(), std::set<ObjectHandle>{ends[qarnEnd]});
        }
    }
}

// Two members may hold objects of one id: two XML documents, or two
// environment projects, of the same origin. Each link reaches the object of
// the member it was made with, also after reopening.
TEST_F(Projects, LinksReachTheRightMemberWhenMembersShareIds) {
    struct Row {
        const char* what;
        std::vector<ProjectMember> members;
        std::string original, copy;  // members: the copy is made from the original's file
        std::function<void(Ardo::ArdoProject&)> make;
        // Objects of one class and id in the original and the copy, each
        // with a peer of its own: original, its peer, copy, its peer.
        std::function<std::vector<ObjectHandle>(Ardo::ArdoProject&)> objects;
        AssociationFilter originalToPeer, copyToPeer;
    };
    const Row rows[] = {
        {"two XML members",
         {{"a.xml", "TestDiagram", &d.Root}, {"b.xml", "TestDiagram", &d.Root}},
         "a.xml",
         "b.xml",
         [&](Ardo::ArdoProject& p) {
             make(p, "a.xml", d.Item, "i");
             make(p, "a.xml", d.Box, "b");
         },
         [&](Ardo::ArdoProject& p) {
             return std::vector<ObjectHandle>{named(p, "a.xml", d.Item, "i"), named(p, "b.xml", d.Box, "b"),
                                              named(p, "b.xml", d.Item, "i"), named(p, "a.xml", d.Box, "b")};
         },
         nearFar(), nearFar()},
        {"two environment members",
         {{"a.qarn", "Works", &w.RootFolder},
          {"b.qarn", "Works", &w.RootFolder},
          {"model.xml", "TestDiagram", &d.Root}},
         "a.qarn",
         "b.qarn",
         [&](Ardo::ArdoProject& p) {
             port(p, true, "a.qarn");
             make(p, "model.xml", d.Item, "i");
             make(p, "model.xml", d.Box, "b");
         },
         [&](Ardo::ArdoProject& p) {
             return std::vector<ObjectHandle>{port(p, false, "a.qarn"), named(p, "model.xml", d.Item, "i"),
                                              port(p, false, "b.qarn"), named(p, "model.xml", d.Box, "b")};
         },
         roles("itemPort", "portItem"), roles("boxPort", "portBox")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.make(*created(row.members));
        rewriteArchive({{row.copy, projecttest::archiveEntries(readFile(zip)).at(row.original)}});
        for (bool link : {true, false}) {
            auto p = opened();
            std::vector<ObjectHandle> o = row.objects(*p);
            ASSERT_EQ(o[0].uniqueId(), o[2].uniqueId());
            ASSERT_EQ(o[0].type(), o[2].type());
            if (link) {
                ASSERT_TRUE(o[0].linkTo(o[1], row.originalToPeer));
                ASSERT_TRUE(o[2].linkTo(o[3], row.copyToPeer));
            }
            for (int i : {0, 2}) {
                EXPECT_EQ(where(*p, o[i].adjacentObjects()), where(*p, o[i + 1]));
                EXPECT_EQ(where(*p, o[i + 1].adjacentObjects()), where(*p, o[i]));
            }
        }
    }
}

// Peers of one id in two members are two peers, in every set that holds them.
TEST_F(Projects, PeersOfOneIdInTwoMembersAreBothKept) {
    {
        auto p = created({{"a.xml", "TestDiagram", &d.Root},
                          {"b.xml", "TestDiagram", &d.Root},
                          {"c.xml", "TestDiagram", &d.Root}});
        make(*p, "a.xml", d.Item, "i");
        make(*p, "a.xml", d.Box, "b");
    }
    const std::string a = projecttest::archiveEntries(readFile(zip)).at("a.xml");
    rewriteArchive({{"b.xml", a}, {"c.xml", a}});
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "linked" : "reopened");
        auto p = opened();
        ObjectHandle item = named(*p, "a.xml", d.Item, "i");
        ObjectHandle boxB = named(*p, "b.xml", d.Box, "b"), boxC = named(*p, "c.xml", d.Box, "b");
        ASSERT_EQ(boxB.uniqueId(), boxC.uniqueId());
        EXPECT_NE(boxB, boxC);
        EXPECT_EQ(std::set<ObjectHandle>({boxB, boxC}).size(), 2u);
        if (link) {
            ASSERT_TRUE(item.linkTo(boxB, nearFar()));
            ASSERT_TRUE(item.linkTo(boxC, nearFar()));
        }
        std::set<std::string> peers;
        for (const ObjectHandle& peer : item.adjacentObjects()) peers.insert(where(*p, peer));
        EXPECT_EQ(peers, (std::set<std::string>{"b.xml:b", "c.xml:b"}));
        EXPECT_EQ(p->getSimpleAssociation(item, cross.farRole).size(), 2u);
        EXPECT_EQ(where(*p, boxC.adjacentObjects()), "a.xml:i");
    }
}

// Objects of one id in two members keep their places in a set and a map once
// the project is gone: a lookup still finds each one's own entry. The
// environment and the XML backend count their ids apart, yet a document's
// stored ids may take any number, an environment object's among them: a
// member of each, opened one right after the other, must be told apart as two
// members of one backend are.
TEST_F(Projects, ObjectsOfOneIdInTwoMembersKeepTheirPlacesWhenTheProjectCloses) {
    struct Row {
        const char* what;
        std::vector<ProjectMember> members;
        std::function<void(Ardo::ArdoProject&)> make;
        // The entries rewritten, from the archive's entries as created, so
        // that the first object of each member has one id.
        std::function<std::map<std::string, std::string>(const std::map<std::string, std::string>&)> rewrite;
        const char* opensFirst;
    };
    const Row rows[] = {
        {"two XML members",
         {{"a.xml", "TestDiagram", &d.Root}, {"b.xml", "TestDiagram", &d.Root}},
         [&](Ardo::ArdoProject& p) {
             make(p, "a.xml", d.Item, "i");
             make(p, "a.xml", d.Box, "b");
         },
         [](const std::map<std::string, std::string>& entries) {
             return std::map<std::string, std::string>{{"b.xml", entries.at("a.xml")}};
         },
         "b.xml"},
        {"an environment member, then an XML member",
         {{"model.xml", "TestDiagram", &d.Root}, {"works.qarn", "Works", &w.RootFolder}},
         [&](Ardo::ArdoProject& p) {
             port(p, true);  // the System, 100000002, first of the environment's objects
             make(p, "model.xml", d.Item, "i");
         },
         [](const std::map<std::string, std::string>& entries) {
             std::string xml = entries.at("model.xml");
             const size_t value = xml.find("_id=\"", xml.find("<Item ")) + 5;
             return std::map<std::string, std::string>{
                 {"model.xml", xml.replace(value, xml.find('"', value) - value, "id5f5e102")}};
         },
         "works.qarn"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.make(*created(row.members));
        rewriteArchive(row.rewrite(projecttest::archiveEntries(readFile(zip))));
        auto p = opened();
        std::vector<std::string> opening;
        for (const ProjectMember& member : row.members) opening.push_back(member.systemName);
        std::sort(opening.begin(), opening.end(), [&](const std::string& a, const std::string& b) {
            return p->GetDataNetwork(a)->uniqueId() < p->GetDataNetwork(b)->uniqueId();
        });
        ASSERT_EQ(opening.front(), row.opensFirst);
        // The objects of the member opened first, then the other's.
        std::vector<ObjectHandle> objects;
        size_t firstMember = 0;
        for (const std::string& member : opening) {
            if (member == opening.back()) firstMember = objects.size();
            for (const ObjectHandle& o : p->GetDataNetwork(member)->GetRootObject().GetAllChildren())
                objects.push_back(o);
        }
        ASSERT_LT(firstMember, objects.size());
        ASSERT_EQ(objects[0].uniqueId(), objects[firstMember].uniqueId());
        EXPECT_NE(objects[0], objects[firstMember]);
        std::set<ObjectHandle> set(objects.begin(), objects.end());
        std::map<ObjectHandle, size_t> places;
        for (size_t i = 0; i < objects.size(); ++i) places[objects[i]] = i;
        for (bool open : {true, false}) {
            SCOPED_TRACE(open ? "open" : "closed");
            if (!open) p.reset();
            EXPECT_EQ(set.size(), objects.size());
            for (size_t i = 0; i < objects.size(); ++i) {
                EXPECT_EQ(set.count(objects[i]), 1u) << i;
                EXPECT_FALSE(std::set<ObjectHandle>(set).insert(objects[i]).second) << i;
                ASSERT_EQ(places.count(objects[i]), 1u) << i;
                EXPECT_EQ(places.at(objects[i]), i);
            }
        }
        std::set<ObjectHandle> rest = set;
        for (size_t i = 0; i < firstMember; ++i) EXPECT_EQ(rest.erase(objects[i]), 1u) << i;
        EXPECT_EQ(rest, std::set<ObjectHandle>(objects.begin() + firstMember, objects.end()));
    }
}

TEST_F(Projects, ObjectsDeletedWithTheirParentTakeTheirLinksAlong) {
    for (const char* member : {"store.mem", "model.xml"}) {
        SCOPED_TRACE(member);
        {
            auto p = created(threeBackends());
            ObjectHandle box = make(*p, member, d.Box, "b");
            ObjectHandle inner(box.implementation()->createChild(d.contents, d.Item, nullptr, false, false, false));
            ObjectHandle made = port(*p, true);
            ASSERT_TRUE(inner.linkTo(made, roles("portItem", "itemPort")));
            EXPECT_EQ(placeholders(*p), 2u);
            box.eraseObject();
            EXPECT_EQ(placeholders(*p), 1u);
            EXPECT_TRUE(made.adjacentObjects().empty());
        }
        auto p = opened();
        EXPECT_EQ(placeholders(*p), 1u);
        EXPECT_TRUE(port(*p).adjacentObjects().empty());
        p.reset();
        std::filesystem::remove(zip);
    }
}

// A handle kept to an object of a member that was deleted (through another
// handle, or with its parent) links to nothing across members: every call is
// refused before a placeholder is made, in every backend, and the archive
// opens again without a link to nothing.
TEST_F(Projects, ADeletedObjectIsRefusedAsAnEndOfALinkAcrossMembers) {
    const std::string gone = "The object was deleted or its data network was closed";
    const AssociationFilter boxToItem = roles("far", "near"), itemToPort = roles("portItem", "itemPort"),
                            portToItem = roles("itemPort", "portItem");
    struct Row {
        const char* what;
        std::function<ObjectHandle(Ardo::ArdoProject&)> kept;  // the object deleted afterwards
        std::function<ObjectHandle(Ardo::ArdoProject&)> live;
        const AssociationFilter& fromLive;
        const AssociationFilter& fromKept;
        const ::Uml::AssociationRole* toKept;  // the live placeholder's role to the deleted one's
    } rows[] = {
        {"XML object deleted through another handle", [&](Ardo::ArdoProject& p) { return make(p, "model.xml", d.Item, "x"); },
         [&](Ardo::ArdoProject& p) { return make(p, "store.mem", d.Box, "live"); }, boxToItem, nearFar(),
         &cross.nearRole},
        {"MEM object deleted through another handle", [&](Ardo::ArdoProject& p) { return make(p, "store.mem", d.Item, "x"); },
         [&](Ardo::ArdoProject& p) { return make(p, "model.xml", d.Box, "live"); }, boxToItem, nearFar(),
         &cross.nearRole},
        {"environment object deleted with its parent", [&](Ardo::ArdoProject& p) { return port(p, true); },
         [&](Ardo::ArdoProject& p) { return make(p, "model.xml", d.Item, "live"); }, itemToPort, portToItem, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(zip);
        {
            auto p = created(threeBackends());
            ObjectHandle live = row.live(*p);
            const ObjectHandle kept = row.kept(*p);
            ObjectHandle other = row.toKept ? kept : kept.parent();
            other.eraseObject();
            struct Use {
                const char* what;
                std::function<void()> use;
            };
            std::vector<Use> uses = {
                {"linked from the live end", [&] { live.linkTo(kept, row.fromLive); }},
                {"linked to the live end", [&] { ObjectHandle(kept).linkTo(live, row.fromKept); }},
                {"unlinked from the live end", [&] { live.unlinkFrom(kept, row.fromLive); }},
                {"given a placeholder", [&] { p->GetPlaceHolder(kept, true); }},
            };
            if (row.toKept)
                uses.push_back({"a peer of the project's association",
                                [&] { p->setSimpleAssociation(live, {kept}, *row.toKept); }});
            for (const Use& use : uses) {
                SCOPED_TRACE(use.what);
                EXPECT_EQ(messageOf(use.use), gone);
                EXPECT_EQ(placeholders(*p), 0u);
            }
        }
        auto p = opened();
        EXPECT_EQ(placeholders(*p), 0u);
    }
}

TEST_F(Projects, TheProjectsOwnAssociationOperationsGoThroughPlaceholders) {
    auto p = created();
    ObjectHandle item = make(*p, "model.xml", d.Item, "i");
    ObjectHandle box1 = make(*p, "store.mem", d.Box, "b1");
    ObjectHandle box2 = make(*p, "store.mem", d.Box, "b2");
    EXPECT_FALSE(p->GetPlaceHolder(item, false));
    EXPECT_EQ(placeholders(*p), 0u);  // looking creates nothing
    EXPECT_TRUE(p->getSimpleAssociation(item, cross.farRole).empty());

    p->setSimpleAssociation(item, {box1, box2, ObjectHandle()}, cross.farRole);
    EXPECT_EQ(p->getSimpleAssociation(item, cross.farRole), (std::set<ObjectHandle>{box1, box2}));
    EXPECT_EQ(p->getSimpleAssociation(box1, cross.nearRole), std::set<ObjectHandle>{item});
    ObjectHandle ph = p->GetPlaceHolder(item, false);
    EXPECT_EQ(p->ResolvePlaceHolder(ph), item);
    int64_t id = 0;
    ASSERT_TRUE(ph.GetIntValue("rem_id", id));
    EXPECT_EQ(id, int64_t(int32_t(item.uniqueId())));
    std::string sysname;
    ASSERT_TRUE(ph.GetStrValue("rem_sysname", sysname));
    EXPECT_EQ(sysname, "model.xml");
    EXPECT_EQ(p->GetPlaceHolder(item, true), ph);  // one placeholder per object
    EXPECT_EQ(messageOf([&] { p->getEnd(box1, cross.nearRole, true); }), "<no exception>");
    EXPECT_EQ(p->getEnd(box1, cross.nearRole, true), item);
    EXPECT_EQ(messageOf([&] { p->getEnd(item, cross.farRole, true); }), "ArdoProject::getEnd(): expected <= 1 peer!");
    EXPECT_FALSE(p->GetPlaceHolder(ObjectHandle(), true));
}

TEST_F(Projects, PlaceholderFailuresNameTheirCause) {
    auto p = created();
    ObjectHandle item = make(*p, "model.xml", d.Item, "i");
    ObjectHandle ph = p->GetPlaceHolder(item, true);
    ph.SetStrValue("rem_sysname", "zzz.xml");
    EXPECT_EQ(messageOf([&] { p->GetPlaceHolder(item, false); }),
              "Datanetwork with systemname zzz.xml was not found in the reverse map!");
    EXPECT_EQ(messageOf([&] { p->ResolvePlaceHolder(ph); }), "Lookup of systemname failed in datanetwork map: zzz.xml");
    EXPECT_EQ(messageOf([&] { p->ResolvePlaceHolder(ObjectHandle()); }), "Object handle is null");
    ph.eraseObject();

    auto outsider = testsupport::openNetwork(d, "outside.mem");
    ObjectHandle stranger = outsider->GetRootObject().CreateChildOfClass(d.Item, ObjectHandle(), false);
    EXPECT_EQ(messageOf([&] { p->GetPlaceHolder(stranger, true); }),
              "ArdoProject::GetPlaceHolder(): the object's data network is not part of the project!");
    EXPECT_FALSE(p->GetPlaceHolder(stranger, false));
    EXPECT_EQ(placeholders(*p), 0u);  // nothing half-made stays behind

    Ardo::ArdoProject closed(true);
    EXPECT_EQ(messageOf([&] { closed.GetPlaceHolder(item, false); }), "Project:Object handle is null!");
    EXPECT_EQ(messageOf([&] { closed.ValidateIDs("x", {}); }),
              "ArdoProject::ValidateIDs(): Project does not contain a  cross-link datanetwork to validate!");
}

// A project archive that cannot be opened is named in the error, and so is
// the entry at fault where there is one: the folder it was unpacked into is
// gone by the time anyone reads the message. The archive stays as it was.
TEST_F(Projects, BrokenProjectArchivesAreRefusedNamingTheArchiveAndTheEntry) {
    created(threeBackends()).reset();
    const std::string good = readFile(zip);
    const std::map<std::string, std::string> entries = projecttest::archiveEntries(good);
    auto in = [&](const std::string& entry) { return " (entry " + entry + " of archive " + zip + ")"; };
    // The project document with one member's system name changed.
    auto renamed = [&](const std::string& from, const std::string& to) {
        std::string document = entries.at("_project_.xml");
        std::string::size_type at = document.find("\"" + from + "\"");
        EXPECT_NE(at, std::string::npos);
        return rewriteArchive({{"_project_.xml", document.replace(at + 1, from.size(), to)}});
    };
    struct Row {
        const char* what;
        std::function<void()> write;
        std::string message;
    };
    const Row rows[] = {
        {"a second project document",
         [&] { rewriteArchive({}, {{"_project_.xml", entries.at("_project_.xml")}}); },
         "Archive " + zip + ": entry _project_.xml refused, a second entry of that name"},
        {"the last central-directory record damaged",
         [&] {
             std::string bytes = good;
             bytes[bytes.rfind(projecttest::centralRecordSignature)] = 'X';
             ArdoTest::writeFile(zip, bytes);
         },
         "Archive " + zip + " is damaged: its end record states 9 entries, 8 can be read"},
        {"no project document", [&] { rewriteArchive({{"_project_.xml", ""}}); },
         "Error during parsing: '%F/_project_.xml'. Exception message is: No such file or directory" +
             in("_project_.xml")},
        {"a member missing", [&] { rewriteArchive({{"store.mem", ""}}); },
         "OpenExisting() could not open file for reading! '%F/store.mem': No such file or directory" +
             in("store.mem")},
        {"an XML member that is no XML", [&] { rewriteArchive({{"model.xml", "<Root"}}); },
         "Error during parsing: '%F/model.xml'. Exception message is: Error at file '%F/model.xml', line 1, column 6. "
         "Message: unexpected end of input" +
             in("model.xml")},
        {"an XML member whose schema is missing", [&] { rewriteArchive({{"TestDiagram.xsd", ""}}); },
         "Error during parsing: '%F/model.xml'. Exception message is: Schema 'TestDiagram.xsd' named by the "
         "document was not found: it was looked for in the project folder '%F'" +
             in("model.xml")},
        {"a MEM member cut short", [&] { rewriteArchive({{"store.mem", entries.at("store.mem").substr(0, 20)}}); },
         "can't read from file, probably MEM file is corrupted" + in("store.mem")},
        // A message that ends its line keeps its line end last.
        {"an environment member that is no project", [&] { rewriteArchive({{"works.qarn", "<qarn/>"}}); },
         "Com exception: IQarnProject::Open: %F/works.qarn:1: <qarn>: the paradigm is missing (paradigm=\"...\")" +
             in("works.qarn") + "\n"},
        {"a member named like the project document", [&] { renamed("store.mem", "_project_.xml"); },
         "ArdoProject error: system name _project_.xml refused: the project writes an entry of that name" +
             in("_project_.xml")},
        {"a member named like the cross-link network", [&] { renamed("store.mem", "proj.xml"); },
         "ArdoProject error: two networks of the project are named proj.xml" + in("_project_.xml")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ArdoTest::writeFile(zip, good);
        row.write();
        const std::string broken = readFile(zip);
        auto p = project();
        std::string expected = row.message;  // %F: the temporary folder
        for (size_t at = expected.find("%F"); at != std::string::npos; at = expected.find("%F"))
            expected.replace(at, 2, p->temporaryFolder());
        EXPECT_EQ(messageOf([&] { p->Open(zip, CHANGES_PERSIST_ALWAYS); }), expected);
        EXPECT_TRUE(ArdoTest::folderListing(p->temporaryFolder()).empty());
        p.reset();
        EXPECT_TRUE(readFile(zip) == broken) << "the archive was rewritten";
    }
}

TEST_F(Projects, APlaceholderWithoutItsOldIdStopsTheMemMemberFromOpening) {
    {
        auto p = created();
        ObjectHandle box = make(*p, "store.mem", d.Box, "b");
        p->GetPlaceHolder(box, true).SetIntValue("rem_id", int64_t(12345));
    }
    auto p = project();
    EXPECT_EQ(messageOf([&] { p->Open(zip, CHANGES_PERSIST_ALWAYS); }),
              "ArdoProject::ValidateIDs(): No record in tr_map was found for a placeholder object! (entry store.mem of "
              "archive " +
                  zip + ")");
    EXPECT_FALSE(p->projectObject());
    EXPECT_TRUE(ArdoTest::folderListing(p->temporaryFolder()).empty());
}

TEST_F(Projects, SemanticsTwoLeavesTheArchiveUntouched) {
    created().reset();
    std::string before = readFile(zip);
    struct stat st1, st2;
    ASSERT_EQ(::stat(zip.c_str(), &st1), 0);
    ::usleep(20000);
    {
        auto p = opened(CHANGES_LOST_DEFAULT);
        make(*p, "model.xml", d.Item, "new");
        make(*p, "store.mem", d.Box, "new");
    }
    ASSERT_EQ(::stat(zip.c_str(), &st2), 0);
    EXPECT_EQ(readFile(zip), before);
    EXPECT_EQ(st1.st_mtim.tv_nsec, st2.st_mtim.tv_nsec);
    auto p = opened(CHANGES_PERSIST_DEFAULT);
    EXPECT_FALSE(named(*p, "model.xml", d.Item, "new"));
    EXPECT_FALSE(named(*p, "store.mem", d.Box, "new"));
}

// Each project unpacks into a folder of its own, so the schemas parsed for
// its documents are named by no document after it closed: they go as it
// closes. Opening one archive over and over keeps no more parsed schemas,
// and (where the allocator tells: not under the address sanitizer, whose
// allocator reports nothing) no more memory, than opening it a few times.
TEST_F(Projects, OpeningOneArchiveAgainAndAgainKeepsMemoryFlat) {
    created().reset();
    auto openAndClose = [&](int times) {
        for (int i = 0; i < times; ++i) opened(CHANGES_LOST_DEFAULT).reset();
    };
    auto heapInUse = [] {
        struct mallinfo2 m = ::mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    ArdoDom::SchemaCache& cache = ArdoDom::SchemaCache::instance();
    const std::vector<std::string> schemas = cache.filesKept();
    openAndClose(20);
    const size_t heap = heapInUse();
    openAndClose(480);
    EXPECT_EQ(cache.filesKept(), schemas);
    EXPECT_LT(heapInUse(), heap + 256 * 1024);
}

// A member its user closed through the network the project hands out does
// not stop the project's close: the archive gets every other member's edit,
// and the closed member's file as its own close left it, in every backend
// (the in-memory store's close without update keeps the model, which the
// project must not write).
TEST_F(Projects, AMemberClosedByItsUserIsPassedOverWhenTheProjectCloses) {
    struct Row {
        const char* member;
        bool update;
        bool xmlKept, memKept, qarnKept;
        // Opened again after its close, and edited again: a member like any
        // other, in every backend (the in-memory network gives up the model
        // it kept through its close for the one it opens).
        bool reopened = false;
    };
    const Row rows[] = {
        {"model.xml", true, true, true, true},   {"model.xml", false, false, true, true},
        {"works.qarn", true, true, true, true},  {"works.qarn", false, true, true, false},
        {"store.mem", true, true, true, true},   {"store.mem", false, true, false, true},
        {"model.xml", false, true, true, true, true}, {"works.qarn", false, true, true, true, true},
        {"store.mem", false, true, true, true, true}, {"store.mem", true, true, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.member) + (row.update ? " closed with update" : " closed without update") +
                     (row.reopened ? ", opened again" : ""));
        created(threeBackends()).reset();
        const std::map<std::string, std::string> before = projecttest::archiveEntries(readFile(zip));
        auto p = opened(CHANGES_PERSIST_ALWAYS);
        const std::string folder = p->temporaryFolder();
        make(*p, "model.xml", d.Item, "edited");
        make(*p, "store.mem", d.Box, "edited");
        port(*p, true);
        DataNetwork* closed = p->GetDataNetwork(row.member);
        if (row.update)
            closed->CloseWithUpdate();
        else
            closed->CloseNoUpdate();
        if (row.reopened) {
            closed->OpenExisting(folder + "/" + row.member, "", CHANGES_PERSIST_ALWAYS);
            if (std::string(row.member) == "model.xml")
                make(*p, "model.xml", d.Item, "edited");
            else if (std::string(row.member) == "store.mem")
                make(*p, "store.mem", d.Box, "edited");
            else
                port(*p, true);
        }
        EXPECT_EQ(messageOf([&] { p->Close(); }), "<no exception>");
        EXPECT_TRUE(ArdoTest::folderListing(folder).empty());
        p.reset();
        // The project remembers its user's close, whatever the backend keeps
        // of the model afterwards: a member closed without update keeps its
        // file byte for byte.
        if (!row.update && !row.reopened) {
            EXPECT_TRUE(projecttest::archiveEntries(readFile(zip)).at(row.member) == before.at(row.member));
        }

        auto q = opened(CHANGES_LOST_DEFAULT);
        EXPECT_EQ(bool(named(*q, "model.xml", d.Item, "edited")), row.xmlKept);
        EXPECT_EQ(bool(named(*q, "store.mem", d.Box, "edited")), row.memKept);
        EXPECT_EQ(bool(port(*q)), row.qarnKept);
    }
}

// The links across members agree with the file a member its user closed
// keeps: the archive opens again, every placeholder stands for an object its
// member holds (a MEM member's under the id its file stores), and links to
// objects made after that file was written are gone with them. A member the
// project created and its user closed unwritten is the empty model it was
// created as.
TEST_F(Projects, LinksAcrossAMemberClosedByItsUserAgreeWithItsFile) {
    const AssociationFilter itemToPort = roles("portItem", "itemPort");
    // What the member's network does after the close, or before it: saved
    // to its own file under another spelling of its path.
    enum Then { nothing, openedAgain, madeAnew, savedFirst };
    struct Row {
        const char* member;
        bool update;
        bool newLink;       // to an object made in the closed member after it was opened
        bool newProject;    // closed in the session that created the project
        Then then = nothing;
    };
    const Row rows[] = {
        {"store.mem", false, false, false}, {"store.mem", false, true, false}, {"store.mem", true, true, false},
        {"model.xml", false, false, false}, {"model.xml", false, true, false}, {"model.xml", true, true, false},
        {"works.qarn", false, false, false}, {"works.qarn", false, true, false}, {"works.qarn", true, true, false},
        {"store.mem", false, false, true},  {"model.xml", false, false, true},  {"works.qarn", false, false, true},
        // Opened again, or made anew.
        {"model.xml", false, true, false, openedAgain}, {"works.qarn", false, true, false, openedAgain},
        {"store.mem", false, true, false, openedAgain}, {"store.mem", true, true, false, openedAgain},
        {"model.xml", false, true, false, madeAnew},    {"works.qarn", false, true, false, madeAnew},
        {"store.mem", false, true, false, madeAnew},
        {"store.mem", false, true, false, savedFirst},  {"model.xml", false, true, false, savedFirst},
        {"works.qarn", false, true, false, savedFirst},
    };
    for (const Row& row : rows) {
        const std::string member = row.member;
        SCOPED_TRACE(member + (row.update ? " closed with update" : " closed without update") +
                     (row.newLink ? ", linked to a new object" : "") + (row.newProject ? ", in a new project" : "") +
                     (row.then == openedAgain ? ", opened again"
                      : row.then == madeAnew  ? ", made anew"
                      : row.then == savedFirst ? ", saved first"
                                               : ""));
        std::filesystem::remove(zip);
        auto p = created(threeBackends());
        {
            ObjectHandle item = make(*p, "model.xml", d.Item, "i");
            ASSERT_TRUE(item.linkTo(make(*p, "store.mem", d.Box, "b"), nearFar()));
            ASSERT_TRUE(item.linkTo(port(*p, true), itemToPort));
        }
        if (!row.newProject) {
            p.reset();
            p = opened();
        }
        if (row.newLink) {
            ObjectHandle item = named(*p, "model.xml", d.Item, "i");
            if (member == "store.mem") {
                ASSERT_TRUE(item.linkTo(make(*p, "store.mem", d.Box, "b2"), nearFar()));
            } else if (member == "model.xml") {
                ASSERT_TRUE(make(*p, "model.xml", d.Item, "i2").linkTo(named(*p, "store.mem", d.Box, "b"), nearFar()));
            } else {
                ObjectHandle p2(port(*p).parent().implementation()->createChild(w.systemPort, w.Port, nullptr, false,
                                                                                false, false));
                p2.setStringAttribute(w.name, "p2");
                ASSERT_TRUE(item.linkTo(p2, itemToPort));
            }
        }
        DataNetwork* closed = p->GetDataNetwork(member);
        const std::string path = p->temporaryFolder() + "/" + member;
        if (row.then == savedFirst) closed->SaveAs(p->temporaryFolder() + "/./" + member);
        if (row.update)
            closed->CloseWithUpdate();
        else
            closed->CloseNoUpdate();
        if (row.then == openedAgain) closed->OpenExisting(path, "", CHANGES_PERSIST_ALWAYS);
        if (row.then == madeAnew)
            closed->CreateNew(path, member == "model.xml" ? p->temporaryFolder() + "/TestDiagram.xsd" : "Works",
                              member == "works.qarn" ? w.RootFolder : d.Root, CHANGES_PERSIST_ALWAYS);
        EXPECT_EQ(messageOf([&] { p->Close(); }), "<no exception>");
        p.reset();

        auto q = project();
        const std::string opening = messageOf([&] { q->Open(zip, CHANGES_LOST_DEFAULT); });
        EXPECT_EQ(opening, "<no exception>");
        if (opening != "<no exception>") continue;
        const std::set<std::string> linked = linksAcross(*q);
        std::set<std::string> expected;
        if (row.newProject && member != "model.xml") {
            // The member is empty, and only the links of the others stay.
            EXPECT_TRUE(q->GetDataNetwork(member)->GetRootObject().GetAllChildren().empty());
            expected = member == "store.mem"
                           ? std::set<std::string>{"model.xml:i -> works.qarn:p", "works.qarn:p -> model.xml:i"}
                           : std::set<std::string>{"model.xml:i -> store.mem:b", "store.mem:b -> model.xml:i"};
        } else if (row.then == madeAnew) {
            if (member == "works.qarn")
                expected = {"model.xml:i -> store.mem:b", "store.mem:b -> model.xml:i"};
            if (member == "store.mem")
                expected = {"model.xml:i -> works.qarn:p", "works.qarn:p -> model.xml:i"};
        } else if (!row.newProject) {
            expected = {"model.xml:i -> store.mem:b", "store.mem:b -> model.xml:i", "model.xml:i -> works.qarn:p",
                        "works.qarn:p -> model.xml:i"};
            if (row.newLink && (row.update || row.then == savedFirst)) {
                if (member == "store.mem") expected.insert({"model.xml:i -> store.mem:b2", "store.mem:b2 -> model.xml:i"});
                if (member == "model.xml") expected.insert({"model.xml:i2 -> store.mem:b", "store.mem:b -> model.xml:i2"});
                if (member == "works.qarn") expected.insert({"model.xml:i -> works.qarn:p2", "works.qarn:p2 -> model.xml:i"});
            }
        }
        EXPECT_EQ(linked, expected);
    }
}

// A MEM member opens a model only once its user closed the one it holds; an
// opening that fails leaves the model that close kept, passed over still.
TEST_F(Projects, AMemMemberOpensAgainOnlyOnceClosed) {
    {
        auto p = created();
        make(*p, "store.mem", d.Box, "b");
    }
    auto p = opened();
    const std::string path = p->temporaryFolder() + "/store.mem", missing = p->temporaryFolder() + "/missing.mem";
    DataNetwork* store = p->GetDataNetwork("store.mem");
    EXPECT_EQ(messageOf([&] { store->OpenExisting(path, "", CHANGES_PERSIST_ALWAYS); }), "DataNetwork is already open");
    EXPECT_EQ(messageOf([&] { store->CreateNew(path, "", d.Root, CHANGES_PERSIST_ALWAYS); }),
              "DataNetwork is already open");
    make(*p, "store.mem", d.Box, "discarded");
    store->CloseNoUpdate();
    EXPECT_EQ(messageOf([&] { store->OpenExisting(missing, "", CHANGES_PERSIST_ALWAYS); }),
              "OpenExisting() could not open file for reading! '" + missing + "': No such file or directory");
    EXPECT_TRUE(named(*p, "store.mem", d.Box, "discarded"));
    auto q = closedAndOpened(std::move(p));
    EXPECT_TRUE(named(*q, "store.mem", d.Box, "b"));
    EXPECT_FALSE(named(*q, "store.mem", d.Box, "discarded"));
}

// The model a MEM member's close kept is let go once the member opens or
// makes another: kept alive, it would hold on to every object of every model
// closed before. A handle kept into it reads until then, and afterwards is
// refused as a handle to a deleted object; the network no longer finds it.
TEST_F(Projects, AMemMemberLetsGoOfTheModelItsCloseKeptForTheNextOne) {
    const struct Row {
        const char* name;
        std::function<void(DataNetwork&, const std::string&)> next;
    } rows[] = {
        {"opened again",
         [](DataNetwork& n, const std::string& path) { n.OpenExisting(path, "", CHANGES_PERSIST_ALWAYS); }},
        {"made anew",
         [&](DataNetwork& n, const std::string& path) { n.CreateNew(path, "", d.Root, CHANGES_PERSIST_ALWAYS); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            auto p = created();
            make(*p, "store.mem", d.Box, "b");
        }
        auto p = opened();
        DataNetwork* store = p->GetDataNetwork("store.mem");
        ObjectHandle box = named(*p, "store.mem", d.Box, "b");
        const ObjectHandle item = box.CreateChildOfClass(d.Item, ObjectHandle(), false);
        store->CloseNoUpdate();
        EXPECT_EQ(testsupport::nameOf(box), "b");
        EXPECT_EQ(store->ObjectById(item.uniqueId()), item);

        row.next(*store, p->temporaryFolder() + "/store.mem");
        for (const ObjectHandle& gone : {box, item}) {
            EXPECT_EQ(messageOf([&] { testsupport::nameOf(gone); }), removedObject);
            EXPECT_FALSE(store->ObjectById(gone.uniqueId()));
        }
    }
}

// A file the project refuses for a closed MEM member (one put in the place of
// the member's own, whose ids the links across members never named) leaves
// the member closed with the model it kept: the project passes over it, and
// the archive opens again.
TEST_F(Projects, AMemMemberTheProjectRefusesToOpenStaysClosed) {
    {
        auto p = created();
        ASSERT_TRUE(make(*p, "model.xml", d.Item, "i").linkTo(make(*p, "store.mem", d.Box, "b"), nearFar()));
    }
    auto p = opened();
    const std::string path = p->temporaryFolder() + "/store.mem";
    DataNetwork* store = p->GetDataNetwork("store.mem");
    store->CloseNoUpdate();
    {
        auto other = testsupport::openNetwork(d, path);
        other->GetRootObject().CreateChildOfClass(d.Box, ObjectHandle(), false).SetStrValue("name", "other");
        other->SaveAs(path);
    }
    EXPECT_EQ(messageOf([&] { store->OpenExisting(path, "", CHANGES_PERSIST_ALWAYS); }),
              "ArdoProject::ValidateIDs(): No record in tr_map was found for a placeholder object!");
    EXPECT_TRUE(named(*p, "store.mem", d.Box, "b"));
    EXPECT_EQ(messageOf([&] { p->Close(); }), "<no exception>");
    p.reset();
    auto q = project();
    ASSERT_EQ(messageOf([&] { q->Open(zip, CHANGES_LOST_DEFAULT); }), "<no exception>");
    EXPECT_TRUE(named(*q, "store.mem", d.Box, "other"));
    EXPECT_TRUE(linksAcross(*q).empty());
}

TEST_F(Projects, AFailedSaveKeepsTheOldArchive) {
    created(threeBackends()).reset();
    std::string before = readFile(zip);
    {
        // Every step of every file closing writes (the cross-link network,
        // each member, the project document, the archive) fails once.
        std::unique_ptr<Ardo::ArdoProject> changed;
        std::string folder;
        const size_t steps = ArdoTest::failEveryStep({
            dir.path(),
            zip,
            [&] {
                ArdoTest::writeFile(zip, before);
                changed = opened();
                folder = changed->temporaryFolder();
                ObjectHandle item = make(*changed, "model.xml", d.Item, "i");
                ObjectHandle box = make(*changed, "store.mem", d.Box, "b");
                ObjectHandle made = port(*changed, true);
                ASSERT_TRUE(item.linkTo(made, roles("portItem", "itemPort")));
                ASSERT_TRUE(box.linkTo(made, roles("portBox", "boxPort")));
            },
            [&] {
                std::string message = messageOf([&] { changed->Close(); });
                if (message != "<no exception>") {
                    // The folder keeps its files for whoever wants them back,
                    // and the message says where it is and which archive
                    // kept its old content.
                    EXPECT_TRUE(std::filesystem::exists(folder + "/works.qarn"));
                    EXPECT_NE(message.find("the members' files are kept in " + folder), std::string::npos) << message;
                    EXPECT_NE(message.find(zip), std::string::npos) << message;
                }
                changed.reset();
                std::filesystem::remove_all(folder);
                return message;
            },
            "could not be opened for writing.",
            // What the archive holds: ids and times differ from one save to
            // the next, the entries do not.
            [](const std::string& bytes) {
                std::string names;
                for (const auto& entry : projecttest::archiveEntries(bytes)) names += entry.first + " ";
                return names;
            },
            // The in-memory store writes its file once more when the closed
            // network is deleted, with the content it wrote a moment before.
            [](const std::vector<ArdoTest::FileStepRecord>& steps, size_t index) {
                for (size_t j = 0; j < index; ++j)
                    if (steps[j].step == platform::FileStep::rename && steps[j].target == steps[index].target)
                        return true;
                return false;
            },
            {"CloseWithUpdate() could not open file for writing!"},
        });
        EXPECT_GE(steps, 20u);
    }
    before = readFile(zip);
    auto p = opened();
    make(*p, "model.xml", d.Item, "lost");
    std::string folder = p->temporaryFolder();
    platform::setFileStepHook([&](platform::FileStep step, const std::string& target) {
        return step == platform::FileStep::rename && target == zip ? EIO : 0;
    });
    std::string message = messageOf([&] { p->Close(); });
    platform::setFileStepHook(nullptr);
    EXPECT_EQ(message.rfind("Could not close zip file " + zip + " (", 0), 0u) << message;
    EXPECT_EQ(message.find(zip, message.find(zip) + 1), std::string::npos) << "the file is named once: " << message;
    EXPECT_EQ(message.substr(message.size() - folder.size() - 1), folder + ")") << message;
    EXPECT_EQ(readFile(zip), before);
    // The folder keeps the written members for whoever wants them back.
    EXPECT_NE(readFile(folder + "/model.xml").find("lost"), std::string::npos);
    p.reset();
    std::filesystem::remove_all(folder);
}

TEST_F(Projects, EveryProjectMessage) {
    auto p = created();
    EXPECT_EQ(messageOf([&] { p->Open(zip, 0); }), "Project already opened!");
    EXPECT_EQ(messageOf([&] { p->Create(zip, {}, crossDescriptor, 0); }),
              "ArdoProject error: Project already opened:" + zip);
    EXPECT_EQ(messageOf([&] { p->GetDataNetwork("x.xml"); }), "Project x.xml is not part of the project!");
    EXPECT_EQ(messageOf([&] { p->GetCrossMetaNetwork(); }), "CrossMeta Network is NULL!");
    EXPECT_FALSE(p->HasCrossMetaNetwork());
    EXPECT_TRUE(p->HasCrossMeta());
    p.reset();

    Ardo::ArdoProject noFolder(true);
    EXPECT_EQ(messageOf([&] { noFolder.Create(zip, {}, crossDescriptor, 0); }),
              "ArdoProject error: Temporary folder is not set!");
    EXPECT_EQ(messageOf([&] { noFolder.Open(zip, 0); }),
              "Internal ARDO error: DeCompress() invoked but no temporary directory is set!");
    EXPECT_EQ(messageOf([&] { noFolder.GetCrossMeta(); }), "CrossMeta Network is NULL!");
    EXPECT_EQ(messageOf([&] { project()->Open("", 0); }),
              "Internal ARDO error: DeCompress() invoked but no project file is found!");

    struct Row {
        std::vector<ProjectMember> members;
        std::string message;
    };
    const Row rows[] = {
        {{{"a.xml", "TestDiagram", &d.Root}, {"a.xml", "TestDiagram", &d.Root}},
         "ArdoProject error: two networks of the project are named a.xml"},
        {{{"other.xml", "TestDiagram", &d.Root}}, "ArdoProject error: two networks of the project are named other.xml"},
        {{{"../a.xml", "TestDiagram", &d.Root}}, "ArdoProject error: system name ../a.xml refused: it has a folder part"},
        // Entries the project writes itself: its document and the schemas.
        {{{"_project_.xml", "TestDiagram", &d.Root}},
         "ArdoProject error: system name _project_.xml refused: the project writes an entry of that name"},
        {{{"ArdoProject.xsd", "TestDiagram", &d.Root}},
         "ArdoProject error: system name ArdoProject.xsd refused: the project writes an entry of that name"},
        {{{"TestDiagram.xsd", "TestDiagram", &d.Root}},
         "ArdoProject error: system name TestDiagram.xsd refused: the project writes an entry of that name"},
        {{{"Cross.xsd", "TestDiagram", &d.Root}},
         "ArdoProject error: system name Cross.xsd refused: the project writes an entry of that name"},
        {{{"a.xml", "NoSuchDiagram", &d.Root}}, "Meta diagram NoSuchDiagram was not found in metadepository!"},
    };
    std::string other = dir.file("other.zip");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        auto q = project();
        EXPECT_EQ(messageOf([&] { q->Create(other, row.members, crossDescriptor, 0); }), row.message);
        EXPECT_FALSE(q->projectObject());
        EXPECT_TRUE(ArdoTest::folderListing(q->temporaryFolder()).empty());
        q.reset();
        EXPECT_NE(::access(other.c_str(), F_OK), 0);  // a project that was never made is never packed
    }
}

TEST_F(Projects, AStaticProjectGroupsOpenNetworksAndOwnsNone) {
    auto a = testsupport::openNetwork(d, "a.mem");
    auto b = testsupport::openNetwork(d, "b.mem");
    ObjectHandle item = a->GetRootObject().CreateChildOfClass(d.Item, ObjectHandle(), false);
    ObjectHandle box = b->GetRootObject().CreateChildOfClass(d.Box, ObjectHandle(), false);
    {
        StaticArdoProject p({{"a.mem", nullptr, a.get()}, {"b.mem", nullptr, b.get()}}, crossDescriptor);
        EXPECT_EQ(a->GetProject(), &p);
        EXPECT_TRUE(item.linkTo(box, nearFar()));
        EXPECT_EQ(item.adjacentObjects(), std::set<ObjectHandle>{box});
        const std::string notDefined = "Method not defined for StaticArdoProject!";
        EXPECT_EQ(messageOf([&] { p.Open(zip, 0); }), notDefined);
        EXPECT_EQ(messageOf([&] { p.ValidateIDs("a.mem", {}); }), notDefined);
        EXPECT_EQ(messageOf([&] { p.AddMetaDescriptor({"x", nullptr}); }), notDefined);
        EXPECT_EQ(messageOf([&] { p.ClearMetaDescriptors(); }), notDefined);
        EXPECT_EQ(messageOf([&] { p.Create(zip, {}, crossDescriptor, 0); }),
                  "ArdoProject error: Project already opened. Project object exists");
    }
    EXPECT_EQ(a->GetProject(), nullptr);
    EXPECT_TRUE(item.adjacentObjects().empty());  // the links went with the project
    EXPECT_TRUE(a->GetRootObject());
}

}  // namespace
