// Deletions in a member of a project and the links across members: a link
// whose two ends are in the files that stay outlives a deletion its user
// discarded, whatever way the member is closed, saved or opened again, and
// goes with a deletion that was saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "projects_fixture.h"

namespace {

using namespace projecttest;

// The ends of one link across members: Item "i" inside Box "ib" in member a,
// and in member b either Box "b" (an XML or MEM member) or Port "p" of System
// "sys" (an environment member).
struct Pairing {
    const char* what;
    std::string a, b;
    bool portEnd;
};

const Pairing xmlMem{"XML item, MEM box", "model.xml", "store.mem", false};
const Pairing memXml{"MEM item, XML box", "store.mem", "model.xml", false};
const Pairing xmlQarn{"XML item, environment port", "model.xml", "works.qarn", true};
const Pairing memQarn{"MEM item, environment port", "store.mem", "works.qarn", true};

enum Act { Delete, DeleteParent, Unlink, Discard, Close, SaveOwn, SaveElsewhere, Commit, Abort, Reopen };

struct Step {
    Act act;
    char end;  // 'a' or 'b'
};

struct DiscardedDeletions : Projects {
    ObjectHandle itemIn(Ardo::ArdoProject& p, const std::string& member, bool create = false) {
        if (create) {
            ObjectHandle box = make(p, member, d.Box, "ib");
            ObjectHandle item(box.implementation()->createChild(d.contents, d.Item, nullptr, false, false, false));
            item.SetStrValue("name", "i");
            return item;
        }
        ObjectHandle box = named(p, member, d.Box, "ib");
        if (box)
            for (const ObjectHandle& item : box.GetChildrenOfKind(d.Item))
                if (testsupport::nameOf(item) == "i") return item;
        return ObjectHandle();
    }
    ObjectHandle end(Ardo::ArdoProject& p, const Pairing& pairing, char which, bool create = false) {
        if (which == 'a') return itemIn(p, pairing.a, create);
        if (pairing.portEnd) return port(p, create, pairing.b);
        return create ? make(p, pairing.b, d.Box, "b") : named(p, pairing.b, d.Box, "b");
    }
    // A port of the System that holds "p", made now.
    ObjectHandle newPort(Ardo::ArdoProject& p, const std::string& name) {
        ObjectHandle made(port(p).parent().implementation()->createChild(w.systemPort, w.Port, nullptr, false, false,
                                                                         false));
        made.setStringAttribute(w.name, name);
        return made;
    }
    static AssociationFilter filter(const Pairing& pairing) {
        return pairing.portEnd ? roles("portItem", "itemPort") : nearFar();
    }
    static std::set<std::string> linkBetween(const Pairing& pairing) {
        const std::string a = pairing.a + ":i", b = pairing.b + (pairing.portEnd ? ":p" : ":b");
        return {a + " -> " + b, b + " -> " + a};
    }
    static std::string describe(const std::vector<Step>& steps) {
        static const char* const names[] = {"delete",  "delete the parent of", "unlink", "discard", "close",
                                            "save",    "save elsewhere",       "commit", "abort",   "reopen"};
        std::string text;
        for (const Step& s : steps) text += (text.empty() ? "" : ", ") + std::string(names[s.act]) + " " + s.end;
        return text;
    }
};

// Each row starts from an archive whose members hold both ends, linked, and
// runs its steps in a project opened on it; the project then closes and the
// archive is opened again. A member "discarded" is closed without update,
// "closed" with update; "save" writes its own file under another spelling of
// its path, "save elsewhere" another file.
TEST_F(DiscardedDeletions, LinksAcrossMembersFollowTheFilesThatStay) {
    struct Row {
        const Pairing& pairing;
        std::vector<Step> steps;
        bool aKept, bKept, linked;
    };
    const Row rows[] = {
        // A deletion discarded, at either end, in every pairing of backends.
        {xmlMem, {{Delete, 'a'}, {Discard, 'a'}}, true, true, true},
        {xmlMem, {{Delete, 'b'}, {Discard, 'b'}}, true, true, true},
        {memXml, {{Delete, 'a'}, {Discard, 'a'}}, true, true, true},
        {memXml, {{Delete, 'b'}, {Discard, 'b'}}, true, true, true},
        {xmlQarn, {{Delete, 'a'}, {Discard, 'a'}}, true, true, true},
        {xmlQarn, {{Delete, 'b'}, {Discard, 'b'}}, true, true, true},
        {memQarn, {{Delete, 'a'}, {Discard, 'a'}}, true, true, true},
        {memQarn, {{Delete, 'b'}, {Discard, 'b'}}, true, true, true},
        // The end deleted with its parent: each backend's deletion of a subtree.
        {xmlMem, {{DeleteParent, 'a'}, {Discard, 'a'}}, true, true, true},
        {memXml, {{DeleteParent, 'a'}, {Discard, 'a'}}, true, true, true},
        {xmlQarn, {{DeleteParent, 'b'}, {Discard, 'b'}}, true, true, true},
        // A deletion saved: by the member's close, its save, the project's close.
        {xmlMem, {{Delete, 'a'}, {Close, 'a'}}, false, true, false},
        {xmlMem, {{Delete, 'b'}, {Close, 'b'}}, true, false, false},
        {xmlQarn, {{Delete, 'b'}, {Close, 'b'}}, true, false, false},
        {xmlMem, {{Delete, 'a'}, {SaveOwn, 'a'}, {Discard, 'a'}}, false, true, false},
        {xmlMem, {{Delete, 'b'}, {SaveOwn, 'b'}, {Discard, 'b'}}, true, false, false},
        {xmlQarn, {{Delete, 'b'}, {SaveOwn, 'b'}, {Discard, 'b'}}, true, false, false},
        {xmlMem, {{Delete, 'b'}}, true, false, false},
        {xmlQarn, {{Delete, 'b'}}, true, false, false},
        // A save into another file leaves the member's own as it was.
        {xmlMem, {{Delete, 'a'}, {SaveElsewhere, 'a'}, {Discard, 'a'}}, true, true, true},
        {xmlMem, {{Delete, 'b'}, {SaveElsewhere, 'b'}, {Discard, 'b'}}, true, true, true},
        {xmlQarn, {{Delete, 'b'}, {SaveElsewhere, 'b'}, {Discard, 'b'}}, true, true, true},
        // A commit writes the in-memory store's file, not the environment's.
        {xmlMem, {{Delete, 'b'}, {Commit, 'b'}, {Discard, 'b'}}, true, false, false},
        {xmlQarn, {{Delete, 'b'}, {Commit, 'b'}, {Discard, 'b'}}, true, true, true},
        // Both ends deleted, in either order, and both discarded in either order.
        {xmlMem, {{Delete, 'a'}, {Delete, 'b'}, {Discard, 'a'}, {Discard, 'b'}}, true, true, true},
        {xmlMem, {{Delete, 'a'}, {Delete, 'b'}, {Discard, 'b'}, {Discard, 'a'}}, true, true, true},
        {xmlMem, {{Delete, 'b'}, {Delete, 'a'}, {Discard, 'a'}, {Discard, 'b'}}, true, true, true},
        {memQarn, {{Delete, 'b'}, {Delete, 'a'}, {Discard, 'b'}, {Discard, 'a'}}, true, true, true},
        // Both deleted, one deletion saved and the other discarded.
        {xmlMem, {{Delete, 'a'}, {Delete, 'b'}, {Close, 'a'}, {Discard, 'b'}}, false, true, false},
        {xmlMem, {{Delete, 'b'}, {Delete, 'a'}, {Discard, 'b'}, {Close, 'a'}}, false, true, false},
        {xmlMem, {{Delete, 'a'}, {Delete, 'b'}, {Discard, 'a'}, {Close, 'b'}}, true, false, false},
        {xmlQarn, {{Delete, 'b'}, {Delete, 'a'}, {Close, 'b'}, {Discard, 'a'}}, true, false, false},
        // The link removed before the deletion stays removed.
        {xmlMem, {{Unlink, 'a'}, {Delete, 'b'}, {Discard, 'b'}}, true, true, false},
        {xmlQarn, {{Unlink, 'a'}, {Delete, 'a'}, {Discard, 'a'}}, true, true, false},
        // The member opened again after it was discarded.
        {xmlMem, {{Delete, 'b'}, {Discard, 'b'}, {Reopen, 'b'}}, true, true, true},
        {memXml, {{Delete, 'a'}, {Discard, 'a'}, {Reopen, 'a'}}, true, true, true},
        {memXml, {{Delete, 'b'}, {Discard, 'b'}, {Reopen, 'b'}}, true, true, true},
        {xmlQarn, {{Delete, 'b'}, {Discard, 'b'}, {Reopen, 'b'}}, true, true, true},
        {memXml, {{Delete, 'a'}, {Discard, 'a'}, {Reopen, 'a'}, {Delete, 'a'}, {Discard, 'a'}}, true, true, true},
        {memQarn, {{Delete, 'a'}, {Delete, 'b'}, {Discard, 'a'}, {Reopen, 'a'}, {Discard, 'b'}}, true, true, true},
        {xmlMem, {{Discard, 'b'}, {Reopen, 'b'}, {Delete, 'b'}}, true, false, false},
        // The in-memory store keeps its model through a close without
        // update; a deletion there afterwards is discarded too.
        {xmlMem, {{Discard, 'b'}, {Delete, 'b'}}, true, true, true},
        // The environment takes back what was not committed.
        {xmlQarn, {{Delete, 'b'}, {Abort, 'b'}}, true, true, true},
        {xmlQarn, {{DeleteParent, 'b'}, {Abort, 'b'}}, true, true, true},
        {xmlQarn, {{Delete, 'b'}, {Commit, 'b'}, {Abort, 'b'}}, true, false, false},
    };
    for (const Row& row : rows) {
        const Pairing& pairing = row.pairing;
        SCOPED_TRACE(std::string(pairing.what) + ": " + describe(row.steps));
        std::filesystem::remove(zip);
        {
            auto p = created(threeBackends());
            ASSERT_TRUE(end(*p, pairing, 'a', true).linkTo(end(*p, pairing, 'b', true), filter(pairing)));
        }
        auto p = opened();
        const std::string folder = p->temporaryFolder();
        ObjectHandle ends[] = {end(*p, pairing, 'a'), end(*p, pairing, 'b')};
        bool open[] = {true, true};
        for (const Step& step : row.steps) {
            const int e = step.end == 'a' ? 0 : 1;
            const std::string member = e == 0 ? pairing.a : pairing.b;
            DataNetwork* network = p->GetDataNetwork(member);
            switch (step.act) {
                case Delete:
                    ends[e].eraseObject();
                    break;
                case DeleteParent: {
                    ObjectHandle parent = ends[e].parent();
                    parent.eraseObject();
                    break;
                }
                case Unlink:
                    ASSERT_TRUE(ends[0].unlinkFrom(ends[1], filter(pairing)));
                    break;
                case Discard:
                    network->CloseNoUpdate();
                    open[e] = false;
                    break;
                case Close:
                    network->CloseWithUpdate();
                    open[e] = false;
                    break;
                case SaveOwn:
                    network->SaveAs(folder + "/./" + member);
                    break;
                case SaveElsewhere:
                    network->SaveAs(dir.file("elsewhere" + member.substr(member.find('.'))));
                    break;
                case Commit:
                    network->CommitChanges();
                    break;
                case Abort:
                    network->AbortChanges();
                    ends[e] = end(*p, pairing, step.end);
                    break;
                case Reopen:
                    network->OpenExisting(folder + "/" + member, "", CHANGES_PERSIST_ALWAYS);
                    open[e] = true;
                    ends[e] = end(*p, pairing, step.end);
                    break;
            }
        }
        const std::set<std::string> expected = row.linked ? linkBetween(pairing) : std::set<std::string>{};
        if (open[0] && open[1]) {
            // The links are back as soon as their ends are.
            EXPECT_EQ(bool(end(*p, pairing, 'a')), row.aKept);
            EXPECT_EQ(bool(end(*p, pairing, 'b')), row.bKept);
            EXPECT_EQ(linksAcross(*p), expected);
        }
        auto q = closedAndOpened(std::move(p));
        EXPECT_EQ(bool(end(*q, pairing, 'a')), row.aKept);
        EXPECT_EQ(bool(end(*q, pairing, 'b')), row.bKept);
        EXPECT_EQ(linksAcross(*q), expected);
    }
}

// A link object in one member with its end in another: the end deleted and
// discarded comes back, unless the link object was given an end since that
// the files keep; the link object deleted and discarded comes back with its
// end.
TEST_F(DiscardedDeletions, ALinkObjectGetsItsEndBackUnlessGivenAnother) {
    struct Row {
        const char* what;
        const char* deleted;  // the member whose object is deleted and discarded
        const char* another;  // the member of the end given since, if any
        const char* end;
    };
    const Row rows[] = {
        {"left without an end", "store.mem", nullptr, "store.mem:i"},
        {"given an end in another member", "store.mem", "model.xml", "model.xml:i2"},
        {"given an end its member discards too", "store.mem", "store.mem", "store.mem:i"},
        {"the link object deleted", "model.xml", nullptr, "store.mem:i"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(zip);
        {
            auto p = created();
            p->setEnd(make(*p, "model.xml", d.Link, "l"), make(*p, "store.mem", d.Item, "i"), cross.srcRole);
        }
        auto p = opened();
        ObjectHandle link = named(*p, "model.xml", d.Link, "l");
        if (row.deleted == std::string("model.xml")) {
            link.eraseObject();
        } else {
            named(*p, "store.mem", d.Item, "i").eraseObject();
            EXPECT_FALSE(p->getEnd(link, cross.srcRole));
        }
        if (row.another) p->setEnd(link, make(*p, row.another, d.Item, "i2"), cross.srcRole);
        p->GetDataNetwork(row.deleted)->CloseNoUpdate();
        auto q = closedAndOpened(std::move(p));
        EXPECT_EQ(where(*q, q->getEnd(named(*q, "model.xml", d.Link, "l"), cross.srcRole)), row.end);
    }
}

// A port reaches at most one holder box: a holder deleted and discarded does
// not come back over the one the port was given since.
TEST_F(DiscardedDeletions, ARoleOfOnePeerKeepsThePeerGivenSince) {
    const AssociationFilter portToBox = roles("held", "holder");
    {
        auto p = created(threeBackends());
        ASSERT_TRUE(port(*p, true).linkTo(make(*p, "store.mem", d.Box, "b"), portToBox));
    }
    auto p = opened();
    named(*p, "store.mem", d.Box, "b").eraseObject();
    ASSERT_TRUE(port(*p).linkTo(make(*p, "model.xml", d.Box, "b2"), portToBox));
    p->GetDataNetwork("store.mem")->CloseNoUpdate();
    auto q = closedAndOpened(std::move(p));
    EXPECT_TRUE(named(*q, "store.mem", d.Box, "b"));
    EXPECT_EQ(linksAcross(*q), (std::set<std::string>{"model.xml:b2 -> works.qarn:p", "works.qarn:p -> model.xml:b2"}));
}

// The environment's abort takes back a deletion and a creation alike: the
// deleted port's links come back, and the placeholder of a port made since
// goes, in the session and in the archive.
TEST_F(DiscardedDeletions, AnAbortTakesBackTheLinksOfWhatItTakesBack) {
    const AssociationFilter itemToPort = roles("portItem", "itemPort");
    {
        auto p = created(threeBackends());
        ASSERT_TRUE(make(*p, "model.xml", d.Item, "i").linkTo(port(*p, true), itemToPort));
    }
    auto p = opened();
    ObjectHandle item = named(*p, "model.xml", d.Item, "i");
    ObjectHandle gone = port(*p);
    ASSERT_TRUE(item.linkTo(newPort(*p, "p2"), itemToPort));
    gone.eraseObject();
    p->GetDataNetwork("works.qarn")->AbortChanges();
    const std::set<std::string> expected{"model.xml:i -> works.qarn:p", "works.qarn:p -> model.xml:i"};
    EXPECT_EQ(linksAcross(*p), expected);
    EXPECT_EQ(placeholders(*p), 2u);
    auto q = closedAndOpened(std::move(p));
    EXPECT_EQ(linksAcross(*q), expected);
    EXPECT_EQ(placeholders(*q), 2u);
}

// An environment project opened again numbers on from the serial its file
// stores: a port made then takes the serial of one made before and discarded,
// but none of the links set aside for that one.
TEST_F(DiscardedDeletions, AnIdGivenAgainAfterReopeningTakesNoLinkSetAside) {
    {
        auto p = created(threeBackends());
        make(*p, "model.xml", d.Item, "i");
        make(*p, "store.mem", d.Box, "b");
        port(*p, true);
    }
    auto p = opened();
    DataNetwork* works = p->GetDataNetwork("works.qarn");
    ObjectHandle first = newPort(*p, "p2");
    ObjectHandle box = named(*p, "store.mem", d.Box, "b");
    ASSERT_TRUE(box.linkTo(first, roles("portBox", "boxPort")));
    const uint32_t serial = first.uniqueId();
    box.eraseObject();  // its link to p2 waits for the MEM member's discard
    works->CloseNoUpdate();
    works->OpenExisting(p->temporaryFolder() + "/works.qarn", "", CHANGES_PERSIST_ALWAYS);
    ObjectHandle second = newPort(*p, "p3");
    ASSERT_EQ(second.uniqueId(), serial);
    ASSERT_TRUE(named(*p, "model.xml", d.Item, "i").linkTo(second, roles("portItem", "itemPort")));
    p->GetDataNetwork("store.mem")->CloseNoUpdate();
    auto q = closedAndOpened(std::move(p));
    EXPECT_TRUE(named(*q, "store.mem", d.Box, "b"));
    EXPECT_EQ(linksAcross(*q), (std::set<std::string>{"model.xml:i -> works.qarn:p3", "works.qarn:p3 -> model.xml:i"}));
}

}  // namespace
