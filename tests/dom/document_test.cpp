// The stored form's small rules: id texts, lists and the child order.
#include <xercesc/dom/DOM.hpp>

#include "ardodom/dom_document.h"
#include "dom_test_support.h"

using namespace Ardo::ArdoDom;
using ArdoTest::messageOf;

namespace {

TEST(DomDocumentForm, IdTexts) {
    EXPECT_EQ(fromX(idText(26)), "id1a");
    EXPECT_EQ(fromX(idText(2)), "id2");
    EXPECT_EQ(fromX(idText(0x3fffffff)), "id3fffffff");
    struct Case {
        const char16_t* text;
        bool ok;
        uint32_t id;
    };
    for (const Case& c : {Case{u"id1a", true, 26}, Case{u"ID1A", true, 26}, Case{u"xx1a", true, 26},
                          Case{u"id", false, 0}, Case{u"id1g", false, 0}, Case{u"id 1", false, 0},
                          Case{u"idffffffff", true, 0xffffffff}, Case{u"id100000000", false, 0}}) {
        uint32_t id = 0;
        EXPECT_EQ(parseIdText(c.text, id), c.ok) << fromX(c.text);
        if (c.ok) {
            EXPECT_EQ(id, c.id) << fromX(c.text);
        }
    }
}

// The id map never looks at its elements: each id gets an address of its own.
xercesc::DOMElement* elementNo(uint32_t id) { return reinterpret_cast<xercesc::DOMElement*>(uintptr_t(id) * 16 + 16); }

TEST(DomDocumentForm, IdsInAndBeyondTheArray) {
    // Ids in sequence, as a document being built takes them: the array grows
    // under them many times over.
    ElementsById ids;
    const uint32_t first = 2, count = 20000;
    for (uint32_t id = first; id < first + count; ++id) {
        ASSERT_TRUE(ids.insert(id, elementNo(id))) << id;
        ASSERT_EQ(ids.find(id), elementNo(id)) << id;
        ASSERT_EQ(ids.find(id + 1), nullptr) << id;
    }
    EXPECT_FALSE(ids.insert(first + count - 1, elementNo(0)));
    for (uint32_t id = first; id < first + count; id += 3) ids.erase(id);
    for (uint32_t id = first; id < first + count; ++id)
        ASSERT_EQ(ids.find(id), (id - first) % 3 ? elementNo(id) : nullptr) << id;

    // After some ids in sequence, one id at the array's last place or just
    // beyond it, then the ids that follow it.
    for (uint32_t held : {1u, 100u, 5000u}) {
        for (uint32_t beyond : {0u, 1u}) {
            SCOPED_TRACE("held " + std::to_string(held) + (beyond ? ", one beyond" : ", at the edge"));
            ElementsById edgeIds;
            const uint32_t base = 1000;
            for (uint32_t id = base; id < base + held; ++id) edgeIds.insert(id, elementNo(id));
            const uint32_t edge = base + static_cast<uint32_t>(ElementsById::denseLimit(held + 1)) - 1 + beyond;
            ASSERT_TRUE(edgeIds.insert(edge, elementNo(edge)));
            EXPECT_EQ(edgeIds.find(edge), elementNo(edge));
            EXPECT_EQ(edgeIds.find(edge - 1), nullptr);
            EXPECT_EQ(edgeIds.find(edge + 1), nullptr);
            for (uint32_t id = edge + 1; id < edge + 10; ++id) edgeIds.insert(id, elementNo(id));
            for (uint32_t id = base; id < base + held; ++id) ASSERT_EQ(edgeIds.find(id), elementNo(id)) << id;
            for (uint32_t id = edge; id < edge + 10; ++id) ASSERT_EQ(edgeIds.find(id), elementNo(id)) << id;
            edgeIds.erase(edge);
            EXPECT_EQ(edgeIds.find(edge), nullptr);
            EXPECT_EQ(edgeIds.find(edge + 1), elementNo(edge + 1));
        }
    }
}

TEST(DomDocumentForm, Lists) {
    EXPECT_FALSE(listContains(u"id20 id21", u"id2"));
    EXPECT_TRUE(listContains(u"  id20   id2 ", u"id2"));
    EXPECT_EQ(messageOf([] { listContains(u"a", u""); }), "Search for null string");

    struct Removal {
        const char16_t *list, *token, *links, *childAs;
    };
    for (const Removal& r :
         {Removal{u"id20 id2", u"id2", u"id20", u"id20"}, Removal{u"id3 id4", u"id3", u"id4", u"id4"},
          Removal{u"a b c", u"b", u"a c", u"a c"}, Removal{u"a", u"a", u"", u""}}) {
        XString links = r.list, childAs = r.list;
        EXPECT_TRUE(listRemove(links, r.token));
        EXPECT_TRUE(childAsRemove(childAs, r.token));
        EXPECT_EQ(links, r.links) << fromX(r.list);
        EXPECT_EQ(childAs, r.childAs) << fromX(r.list);
    }
    // Blanks a document brought along go with the token beside them.
    for (const Removal& r : {Removal{u"a  b ", u"b", u"a", nullptr}, Removal{u" a  b", u"a", u"b", nullptr},
                             Removal{u"a  b  c", u"b", u"a c", nullptr}, Removal{u"  a ", u"a", u"", nullptr}}) {
        XString links = r.list;
        EXPECT_TRUE(listRemove(links, r.token));
        EXPECT_EQ(links, r.links) << fromX(r.list);
    }
    XString list;
    listAppend(list, u"id2");
    listAppend(list, u"id3");
    EXPECT_EQ(list, u"id2 id3");
    EXPECT_FALSE(listRemove(list, u"id4"));
}

// A list attribute edited as links and copies edit it: tokens appended at its
// end ("+a", in place where the value is held) and removed anywhere ("-a").
// Each row starts from the value a document gave (null: no attribute) and
// ends with the value left, or none when the list was emptied: a value of
// blanks alone is one the schema refuses when the document is read again.
TEST(DomDocumentForm, EditedListsKeepOneBlankBetweenTokensAndGoWhenEmptied) {
    struct Case {
        const char16_t* before;
        std::vector<std::string> steps;
        const char16_t* after;
    };
    const Case cases[] = {
        {nullptr, {"+a", "+b", "-b"}, u"a"},
        {nullptr, {"+a", "+b", "-b", "+c"}, u"a c"},
        {nullptr, {"+a", "+b", "-b", "+c", "-a", "-c"}, nullptr},
        {nullptr, {"+a", "+b", "+c", "-b", "-c", "+d"}, u"a d"},
        {nullptr, {"+a", "+b", "-a", "-b", "+c"}, u"c"},
        {u"a  b ", {"-b", "+c"}, u"a c"},
        {u" a", {"-a"}, nullptr},
    };
    ensureXercesInitialised();
    xercesc::DOMImplementation* impl = xercesc::DOMImplementationRegistry::getDOMImplementation(u"Core");
    auto* document = new DomDocument(ReleasePtr<xercesc::DOMDocument>(impl->createDocument(nullptr, u"R", nullptr)),
                                     nullptr, diagramClasses(testsupport::testDiagram(true).diagram));
    document->addRef();
    const XString name = u"refs";
    for (const Case& c : cases) {
        std::string trace = c.before ? "\"" + fromX(c.before) + "\"" : "none";
        for (const std::string& step : c.steps) trace += " " + step;
        SCOPED_TRACE(trace);
        xercesc::DOMElement* e = document->doc()->createElement(u"E");
        document->doc()->getDocumentElement()->appendChild(e);
        if (c.before) e->setAttribute(name.c_str(), c.before);
        for (const std::string& step : c.steps) {
            const XString token = toX(step.substr(1));
            if (step[0] == '+')
                document->appendToken(e, name, token);
            else
                EXPECT_TRUE(document->removeFromAttr(e, name, token));
        }
        EXPECT_EQ(e->hasAttribute(name.c_str()), c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(fromX(e->getAttribute(name.c_str())), fromX(c.after));
        }
    }
    document->release();
}

TEST(DomDocumentForm, ChildOrder) {
    ensureXercesInitialised();
    xercesc::DOMImplementation* impl = xercesc::DOMImplementationRegistry::getDOMImplementation(u"Core");
    for (bool textElements : {false, true}) {
        ReleasePtr<xercesc::DOMDocument> doc(impl->createDocument(nullptr, u"R", nullptr));
        xercesc::DOMElement* root = doc->getDocumentElement();
        for (const char16_t* tag : {u"Thread", u"Port", u"port", u"Port", u"Action", u"Zone"}) {
            xercesc::DOMElement* e = doc->createElement(tag);
            // n: the order of creation.
            XString n(1, static_cast<char16_t>(u'0' + root->getChildElementCount()));
            e->setAttribute(u"n", n.c_str());
            root->insertBefore(e, childOrderPlace(root, e, textElements));
        }
        std::string order;
        for (auto* e = root->getFirstElementChild(); e; e = e->getNextElementSibling())
            order += fromX(e->getTagName()) + fromX(e->getAttribute(u"n")) + " ";
        EXPECT_EQ(order, "Action4 Port1 Port3 Thread0 Zone5 port2 ") << textElements;
    }
}

// Children of one class placed one after another go right after the one
// placed last, which must be where the search from the end would put them:
// each step places a child in both documents, one through the search alone,
// and the two must agree. A step "<parent><tag>" places a new child, "-"
// takes the child placed last out of its parent, and a step ending in '!'
// places its child through the search alone in both documents, as other
// ways in would.
TEST(DomDocumentForm, ChildrenPlacedOneAfterAnotherFindTheirPlace) {
    ensureXercesInitialised();
    xercesc::DOMImplementation* impl = xercesc::DOMImplementationRegistry::getDOMImplementation(u"Core");
    ReleasePtr<xercesc::DOMDocument> plain(impl->createDocument(nullptr, u"R", nullptr));
    auto* ours = new DomDocument(ReleasePtr<xercesc::DOMDocument>(impl->createDocument(nullptr, u"R", nullptr)),
                                 nullptr, diagramClasses(testsupport::testDiagram(true).diagram));
    ours->addRef();
    auto parents = [](xercesc::DOMDocument* doc) {
        xercesc::DOMElement* root = doc->getDocumentElement();
        for (int i = 0; i < 2; ++i) root->appendChild(doc->createElement(u"P"));
        return std::vector<xercesc::DOMElement*>{root->getFirstElementChild(), root->getLastElementChild()};
    };
    std::vector<xercesc::DOMElement*> plainParents = parents(plain.get()), ourParents = parents(ours->doc());
    auto order = [](xercesc::DOMElement* parent) {
        std::string out;
        for (auto* e = parent->getFirstElementChild(); e; e = e->getNextElementSibling())
            out += fromX(e->getTagName()) + fromX(e->getAttribute(u"n")) + " ";
        return out;
    };
    xercesc::DOMElement *lastPlain = nullptr, *lastOurs = nullptr;
    int n = 0;
    for (const std::string step : {"0S", "0S", "0A", "0A", "0S", "0A", "0B", "0A", "1S", "1A", "0A", "0A!", "0A", "-",
                                   "0A", "0T", "0T", "-", "0T", "0S", "0A", "1B", "1A", "1A", "0C", "0A"}) {
        SCOPED_TRACE(step);
        if (step == "-") {
            lastPlain->getParentNode()->removeChild(lastPlain);
            lastOurs->getParentNode()->removeChild(lastOurs);
        } else {
            const size_t p = step[0] - '0';
            const XString tag = toX(step.substr(1, 1)), label = toX(std::to_string(n++));
            lastPlain = plain->createElement(tag.c_str());
            lastOurs = ours->doc()->createElement(tag.c_str());
            lastPlain->setAttribute(u"n", label.c_str());
            lastOurs->setAttribute(u"n", label.c_str());
            plainParents[p]->insertBefore(lastPlain, childOrderPlace(plainParents[p], lastPlain, false));
            if (step.back() == '!')
                ourParents[p]->insertBefore(lastOurs, childOrderPlace(ourParents[p], lastOurs, false));
            else
                ours->placeChild(ourParents[p], lastOurs, false);
        }
        for (size_t p = 0; p < 2; ++p) ASSERT_EQ(order(ourParents[p]), order(plainParents[p]));
    }
    EXPECT_EQ(order(ourParents[0]), "A2 A3 A5 A7 A10 A11 A13 A18 A23 B6 C22 S0 S1 S4 S17 T14 T16 ");
    ours->release();
}

}  // namespace
