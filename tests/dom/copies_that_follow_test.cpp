// What the links of derived objects remember of the copies that follow their
// archetype's links, in memory and in XML documents, over "next" and "prev",
// whose two ends each own their list: a write passed down to a copy changes
// the lists of the objects it links and unlinks too, and the copies known to
// follow those lists follow them no longer unless the write reaches them
// alike. What is remembered answers as the links themselves would, as a
// saved file, which holds links and not their history, tells it.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dom_test_support.h"

using namespace Ardo;
using domtest::derive;
using domtest::make;

namespace {

struct Backend {
    const char* name;
    bool xml;
};

const Backend kBackends[] = {{"Mem", false}, {"Xml", true}};

class CopiesThatFollow : public domtest::DomTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        DomTest::SetUp();
        if (GetParam().xml)
            net = created();
        else
            net = testsupport::openNetwork(d);
        root = net->GetRootObject();
    }

    static void move(const ObjectHandle& o, const ObjectHandle& parent) {
        o.implementation()->setParent(parent.implementation(), noParentRole, true);
    }

    std::unique_ptr<DataNetwork> net;
    ObjectHandle root;
};

// Items' links over "next" or "prev", by paths below the row's item: the
// peers a write gives, or the names of those read, in the order of a set.
struct Write {
    const char* object;
    const char* role;
    std::vector<const char*> peers;
};
struct Held {
    const char* object;
    const char* role;
    const char* names;
};

// A holds items g, h, k, p, r, x and y, D is a subtype of A and D2 one of D.
// Each scenario's writes leave a copy in D2 that followed D's list over a
// role no longer following it: a write passed down from A changed D's list,
// and its copy in D2 did not reach the copy. A later write of D's list is
// then not passed down to it. The changes of the tree made before that write,
// and a failure, leave that as it is.
TEST_P(CopiesThatFollow, ACopyLeftBehindByAPassedDownWriteKeepsItsLinks) {
    struct Scenario {
        const char* what;
        std::vector<Write> writes;  // the last one after the change of the tree
        std::vector<Held> expected;
    };
    const Scenario scenarios[] = {
        // D/p follows A/p over "prev" and gains D/g, which D2/g followed;
        // D2/p, with links of its own, does not follow and gains nothing.
        {"a link written from the side of a copy that follows",
         {{"D2/p", "prev", {"D2/x"}},
          {"D2/r", "prev", {"D2/x"}},
          {"D/g", "next", {"D/x"}},
          {"A/g", "next", {"A/p"}},
          {"D/r", "prev", {"D/g"}}},
         {{"D/g", "next", "p r x"}, {"D2/g", "next", "x"}, {"D2/r", "prev", "x"}}},
        // D/h follows A/h over "next" and is given D/x, which D2/x followed
        // over "prev"; D2/h, with links of its own, keeps them.
        {"a list written to a copy that follows",
         {{"D2/h", "next", {"D2/y"}},
          {"D2/k", "next", {"D2/y"}},
          {"D/g", "next", {"D/x"}},
          {"A/h", "next", {"A/x"}},
          {"D/k", "next", {"D/x"}}},
         {{"D/x", "prev", "g h k"}, {"D2/x", "prev", "g"}, {"D2/k", "next", "y"}}},
        // D2/p follows D/p over "prev" and takes A/p's loss of D/p, which
        // leads out of D, as nothing; the same write passes "next" down to
        // D/p, whose "prev" gains D/p from the other side, and D2/p, which
        // does not gain D2/p, follows no longer whichever of the two comes
        // first. D2/x, with a link of its own, keeps it.
        {"a list changed from the other side beside a change that reaches the copy as nothing",
         {{"A/p", "prev", {"D2/x", "D2/p"}},
          {"A/p", "next", {"D/p"}},
          {"A/p", "next", {"A/p"}},
          {"D/x", "next", {"D/p"}}},
         {{"D/p", "prev", "p x"}, {"D2/p", "prev", ""}, {"D2/x", "next", "p"}}},
    };
    struct TreeEdit {
        const char* what;
        std::function<void()> run;
    };
    ObjectHandle box = make(root, d.Box, "box"), wanderer = make(root, d.Item, "w");
    const TreeEdit edits[] = {
        {"nothing", [] {}},
        {"an object made elsewhere", [&] { make(root, d.Item, "made"); }},
        {"an object moved elsewhere", [&] { move(wanderer, wanderer.parent() == root ? box : root); }},
        // Taken back in XML, which drops what is known of the document.
        {"a change that fails", [&] {
             EXPECT_EQ(ArdoTest::messageOf([&] {
                           net->allOrNothing([&] {
                               make(root, d.Item, "made");
                               throw ardo_exception("refused");
                           });
                       }),
                       "refused");
         }},
    };
    int row = 0;
    for (const Scenario& s : scenarios)
        for (const TreeEdit& edit : edits) {
            SCOPED_TRACE(std::string(s.what) + ", then " + edit.what);
            ObjectHandle top = make(root, d.Item, "row" + std::to_string(++row));
            ObjectHandle a = make(top, d.Item, "A");
            for (const char* n : {"g", "h", "k", "p", "r", "x", "y"}) make(a, d.Item, n);
            derive(top, derive(top, a, true, "D"), true, "D2");
            auto at = [&](const std::string& path) {
                const size_t slash = path.find('/');
                const ObjectHandle parent = testsupport::childNamed(top, path.substr(0, slash));
                return testsupport::childNamed(parent, path.substr(slash + 1));
            };
            auto role = [&](const std::string& name) { return name == "next" ? d.next : d.prev; };
            for (const Write& w : s.writes) {
                if (&w == &s.writes.back()) edit.run();
                std::set<ObjectHandle> peers;
                for (const char* p : w.peers) peers.insert(at(p));
                at(w.object).setAssociation(role(w.role), peers);
            }
            for (const Held& h : s.expected)
                EXPECT_EQ(testsupport::namesOf(at(h.object).getAssociation(role(h.role))), h.names) << h.object << " " << h.role;
        }
}

INSTANTIATE_TEST_SUITE_P(Backends, CopiesThatFollow, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

}  // namespace
