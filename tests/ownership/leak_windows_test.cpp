// Every reference and every parser document has an owner from the moment it
// exists: a failed allocation or an exception on the way to its final owner
// releases it. The sanitized build's leak checker sees what a test leaks.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "ardobase/generic_api.h"
#include "ardo/owned_refs.h"
#include "ardodom/dom_document.h"
#include "dom_test_support.h"
#include "failing_allocation.h"
#include "test_diagram.h"

namespace {

using Ardo::ObjectHandle;
using Ardo::ObjectImplementation;
using Ardo::OwnedRefs;
using ArdoTest::allocationFailed;
using ArdoTest::failAllocation;

// Calls f with the k-th allocation failing, for k = 0, 1, ... until f gets
// through without a failure: each failed call must end in an exception
// (std::bad_alloc, or the XML library's out-of-memory error converted). A
// first call fills the caches the call uses.
template <class F>
void failEachAllocation(F f) {
    f();
    for (unsigned k = 0;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        failAllocation(0, k);
        bool threw = false;
        try {
            f();
        } catch (const std::bad_alloc&) {
            threw = true;
        } catch (const Ardo::ardo_exception&) {
            threw = true;
        }
        bool failed = allocationFailed();
        EXPECT_EQ(threw, failed);
        if (!failed) return;
    }
}

using domtest::make;

class LeakWindows : public domtest::DomTest {};

TEST_F(LeakWindows, AListThatCannotGrowReleasesTheReferenceItWasGiven) {
    auto net = created();
    ObjectHandle root = net->GetRootObject();
    OwnedRefs list;
    while (list.size() < 4) list.add(root.implementation()->clone());
    ObjectImplementation* extra = root.implementation()->clone();
    failAllocation();
    EXPECT_THROW(list.add(extra), std::bad_alloc);
    EXPECT_TRUE(allocationFailed());
    EXPECT_EQ(list.size(), 4u);
}

TEST_F(LeakWindows, ListsReadWhileAllocationsFail) {
    const testsupport::TestDiagram& sd = testsupport::testDiagram();
    auto mem = testsupport::openNetwork(sd);
    auto dom = created();
    struct Case {
        const char* backend;
        ObjectHandle root;
        const testsupport::TestDiagram& diagram;
    } cases[] = {{"MEM", mem->GetRootObject(), sd}, {"DOM", dom->GetRootObject(), d}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend);
        ObjectHandle a = make(c.root, c.diagram.Item, "a");
        ObjectHandle b = make(c.root, c.diagram.Item, "b");
        for (int i = 0; i < 5; ++i) make(c.root, c.diagram.Box, "box" + std::to_string(i));
        a.implementation()->setAssociation(c.diagram.next, {b.implementation()}, Ardo::PEERS, true);
        failEachAllocation([&] { OwnedRefs(c.root.implementation()->getChildren(Ardo::noChildRole, ::Uml::Class())); });
        failEachAllocation([&] { OwnedRefs(a.implementation()->getAssociation(c.diagram.next, Ardo::PEERS)); });
        failEachAllocation([&] { Ardo::handleList(c.root.implementation()->getChildren(Ardo::noChildRole, ::Uml::Class())); });
    }
}

// The default values of a new object wait in the document until something
// looks at it. When writing them fails there, the failure comes as one of
// ours, and the values wait on: the next look writes them all.
TEST_F(LeakWindows, HeldValuesSurviveAFailedWrite) {
    auto net = created();
    ObjectHandle root = net->GetRootObject();
    // A long value, so that writing it needs an allocation of its own.
    const std::string label(2000, 'x');
    struct Case {
        const char* what;
        std::function<void(const ObjectHandle&)> look;
    };
    const Case cases[] = {
        {"isSubtype", [](const ObjectHandle& o) { o.implementation()->isSubtype(); }},
        {"isInstance", [](const ObjectHandle& o) { o.implementation()->isInstance(); }},
        {"getParent", [](const ObjectHandle& o) { ObjectHandle(o.implementation()->getParent(Ardo::noParentRole)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectHandle box(Ardo::createWithArchetype(d.Box, root, Ardo::noChildRole, nullptr, false));
        box.setStringAttribute(d.label, label);
        failAllocation();
        bool converted = false;
        try {
            c.look(box);
        } catch (const std::bad_alloc&) {
            converted = true;
        } catch (const Ardo::ardo_exception&) {
            converted = true;
        } catch (...) {
        }
        ASSERT_TRUE(allocationFailed());
        EXPECT_TRUE(converted);
        EXPECT_EQ(box.getStringAttribute(d.label).size(), label.size());
    }
}

// The document state that takes over a parsed or created document is the
// last allocation before the hand-over: when it fails, the document goes.
TEST_F(LeakWindows, DocumentsWhoseStateCannotBeMade) {
    putSchema();
    {
        auto net = network();
        failAllocation(sizeof(Ardo::ArdoDom::DomDocument), 0, true);
        EXPECT_THROW(net->CreateNew("model.xml", "SealedTestDiagram.xsd", d.Root, Ardo::CHANGES_LOST_DEFAULT),
                     std::bad_alloc);
        EXPECT_TRUE(allocationFailed());
        EXPECT_FALSE(net->GetRootObject());
    }
    {
        auto net = network();
        net->CreateNewToString("SealedTestDiagram.xsd", d.Root, Ardo::CHANGES_PERSIST_ALWAYS);
        net->CloseWithUpdate();
        std::string text = net->GetResultString();
        auto reader = network();
        failAllocation(sizeof(Ardo::ArdoDom::DomDocument), 0, true);
        EXPECT_THROW(reader->OpenExistingFromString(text, "", Ardo::CHANGES_LOST_DEFAULT), std::bad_alloc);
        EXPECT_TRUE(allocationFailed());
        EXPECT_FALSE(reader->GetRootObject());
    }
}

}  // namespace
