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

TEST(DomDocumentForm, Lists) {
    EXPECT_FALSE(listContains(u"id20 id21", u"id2"));
    EXPECT_TRUE(listContains(u"  id20   id2 ", u"id2"));
    EXPECT_EQ(messageOf([] { listContains(u"a", u""); }), "Search for null string");

    struct Removal {
        const char16_t *list, *token, *links, *childAs;
    };
    for (const Removal& r :
         {Removal{u"id20 id2", u"id2", u"id20 ", u"id20"}, Removal{u"id3 id4", u"id3", u"id4", u"id4"},
          Removal{u"a b c", u"b", u"a c", u"a c"}, Removal{u"a", u"a", u"", u""}}) {
        XString links = r.list, childAs = r.list;
        EXPECT_TRUE(listRemove(links, r.token));
        EXPECT_TRUE(childAsRemove(childAs, r.token));
        EXPECT_EQ(links, r.links) << fromX(r.list);
        EXPECT_EQ(childAs, r.childAs) << fromX(r.list);
    }
    XString list;
    listAppend(list, u"id2");
    listAppend(list, u"id3");
    EXPECT_EQ(list, u"id2 id3");
    EXPECT_FALSE(listRemove(list, u"id4"));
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
            insertInChildOrder(root, e, textElements);
        }
        std::string order;
        for (auto* e = root->getFirstElementChild(); e; e = e->getNextElementSibling())
            order += fromX(e->getTagName()) + fromX(e->getAttribute(u"n")) + " ";
        EXPECT_EQ(order, "Action4 Port1 Port3 Thread0 Zone5 port2 ") << textElements;
    }
}

}  // namespace
