// Creating, opening, closing and saving XML documents.
#include <sys/stat.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLSchemaDescription.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include "ardo/project.h"
#include "ardodom/dom_object.h"
#include "ardodom/schema_cache.h"
#include "ardodom/schema_lookup.h"
#include "ardodom/xerces_support.h"
#include "dom_test_support.h"

using namespace Ardo;
using namespace Ardo::ArdoDom;
using ArdoTest::messageOf;
using domtest::fileExists;
using domtest::readFile;
using domtest::testSchema;
using domtest::writeFile;

// The parser library (3.2) loses a small block on every document that reads
// an external document type definition; it is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:xercesc_3_2::XMLScanner::scanProlog\n"; }

namespace {

// The root's start tag as the writer emits it for a document naming the sealed test diagram's
// schema. It is left unclosed, so each expectation adds either ">" and the children or "/>" for an
// empty root. Whole files are compared against it, so the writer's attribute order, quoting and
// spacing must stay exactly as here.
const char* const envelope =
    "<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:noNamespaceSchemaLocation=\"SealedTestDiagram.xsd\"";

using domtest::document;

// The "name" attribute through the string accessor. Its success flag is not checked, so an object
// without a name gives the empty string.
std::string nameOf(const ObjectHandle& o) {
    std::string n;
    o.GetStrValue("name", n);
    return n;
}

// Adds a way to check failed opens to the per-test folder, PATH and diagram set up by DomTest.
class DomNetwork : public domtest::DomTest {
protected:
    // The message of a failed open; the network must be left closed.
    std::string openMessage(const std::string& text, const std::string& file = "doc.xml") {
        // The text is written under the given name in the current folder, so relative schema and
        // document-type names resolve from that folder. A nested name such as "sub/doc.xml" also
        // brings in the document's own folder.
        writeFile(file, text);
        auto n = network();
        // Gives "<no exception>" when the open succeeds. The check below then fails, because a
        // successful open leaves a root, so this helper serves only opens that are meant to fail.
        std::string message = messageOf([&] { n->OpenExisting(file, "", CHANGES_LOST_DEFAULT); });
        EXPECT_FALSE(n->GetRootObject()) << "a failed open leaves the network closed";
        return message;
    }
};

TEST_F(DomNetwork, CreateAndCloseWritesTheEnvelope) {
    // The "DOM:" prefix picks the backend but is not part of the file name: the file written is
    // "model.xml".
    auto n = created("DOM:model.xml");
    n->GetRootObject().CreateChildOfClass(d.Item, null, false);
    // Writing happens here, on close with update; the created network loses its changes by
    // default, so without this call nothing would reach the file.
    n->CloseWithUpdate();
    EXPECT_FALSE(n->GetRootObject());
    // Files are written with CRLF line ends, a tab per level and three line ends after the root. A
    // new Item carries name "Item" and size "7" without the test setting either.
    EXPECT_EQ(readFile("model.xml"), std::string(envelope) +
                                         ">\r\n"
                                         "\t<Item name=\"Item\" size=\"7\"/>\r\n"
                                         "</Root>\r\n\r\n\r\n");
}

TEST_F(DomNetwork, ChosenByTheXmlExtension) {
    // The backend list ends with DOM, so it is the last backend registered.
    std::string names = backendNames();
    EXPECT_EQ(names.substr(names.size() - 4), " DOM");
    putSchema();
    // The dispatching network chooses a backend from the file name; ".XML" in capitals still
    // selects the DOM backend, so the extension is matched without regard to case.
    DispatchingDataNetwork n(*d.descriptor);
    n.CreateNew("m.XML", "SealedTestDiagram.xsd", d.Root, CHANGES_PERSIST_ALWAYS);
    EXPECT_NE(dynamic_cast<DomDataNetwork*>(n.backendNetwork()), nullptr);
    n.CloseWithUpdate();
    // A root with no children is written as an empty element tag.
    EXPECT_EQ(readFile("m.XML"), std::string(envelope) + "/>\r\n\r\n\r\n");
}

TEST_F(DomNetwork, WrittenDocumentsOpenAgain) {
    {
        auto n = created();
        ObjectHandle root = n->GetRootObject();
        ObjectHandle a = root.CreateChildOfClass(d.Item, null, false);
        ObjectHandle b = root.CreateChildOfClass(d.Item, null, false);
        // A tab and a newline in an attribute value must come back unchanged after the round trip.
        a.SetStrValue("name", "a\tb\nc");
        b.SetStrValue("name", "b");
        // A link is stored as an attribute on a; reading it back has to resolve the stored id of
        // b.
        a.setAssociation(d.next, {b});
        n->CloseWithUpdate();
    }
    putSchema();
    auto n = network();
    n->OpenExisting("DOM:model.xml", "ignored", CHANGES_LOST_DEFAULT);
    std::set<ObjectHandle> items = n->GetRootObject().GetChildrenOfKind(d.Item);
    ASSERT_EQ(items.size(), 2u);
    // The set orders handles by something other than the name, so the object named "a\tb\nc" is
    // picked by checking which of the two is named "b".
    ObjectHandle a = nameOf(*items.begin()) == "b" ? *items.rbegin() : *items.begin();
    EXPECT_EQ(nameOf(a), "a\tb\nc");
    std::set<ObjectHandle> next = a.getAssociation(d.next);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(nameOf(*next.begin()), "b");
}

TEST_F(DomNetwork, IdsAfterOpen) {
    putSchema();
    // Stored ids are hexadecimal after "id": the root's "id1f" is 31 and the Item's "id5" is 5.
    auto n = opened(document("<Item _id=\"id5\" name=\"five\"/>", " _id=\"id1f\""));
    // ObjectById resolves ids read from the file as well as ids handed out in memory.
    ObjectHandle byStored = n->ObjectById(31);
    ObjectHandle five = n->ObjectById(5);
    EXPECT_EQ(nameOf(five), "five");
    ObjectHandle root = n->GetRootObject();
    EXPECT_EQ(byStored, root);
    // The unique id the root gets in memory is above every stored id read so far (31), so new ids
    // cannot collide with stored ones.
    EXPECT_GT(root.uniqueId(), 31u);
    EXPECT_EQ(n->ObjectById(root.uniqueId()), root);
    // The Item gets its unique id only when asked, after the root, so its id is higher.
    EXPECT_GT(five.uniqueId(), root.uniqueId());
    // Id 6 was never stored or given, and 0 is never a valid id.
    EXPECT_FALSE(n->ObjectById(6));
    EXPECT_FALSE(n->ObjectById(0));
}

TEST_F(DomNetwork, IdsStayFoundThroughAdditionsAndDeletions) {
    // Stored ids far apart (as another program may write them) and in a run,
    // enough of them, and of new objects, for the id maps to grow many times.
    putSchema();
    std::string body;
    std::vector<uint32_t> stored;
    // Shifting by 16 gives 65536, 131072, up to 19660800 (300 << 16): ids far apart, none of them
    // adjacent.
    for (uint32_t i = 1; i <= 300; ++i) stored.push_back(i << 16);
    // A run from 256 to 555, below the smallest shifted id, so no stored id occurs twice.
    for (uint32_t i = 0; i < 300; ++i) stored.push_back(0x100 + i);
    for (uint32_t id : stored)
        body += "<Item _id=\"" + fromX(idText(id)) + "\" name=\"s" + std::to_string(id) + "\"/>";
    auto n = opened(document(body));
    ObjectHandle root = n->GetRootObject();
    struct Kept {
        ObjectHandle object;
        std::string name;
        uint32_t stored;  // 0 for a new object
        uint32_t unique;
    };
    std::vector<Kept> all;
    for (uint32_t id : stored) {
        ObjectHandle o = n->ObjectById(id);
        ASSERT_TRUE(o) << id;
        // Both the stored id and the unique id in memory are kept, so each can be looked up after
        // the deletions.
        all.push_back({o, nameOf(o), id, o.uniqueId()});
    }
    for (int i = 0; i < 600; ++i) {
        // 600 new objects take ids from the counter, which by now lies above every stored id.
        ObjectHandle o = root.CreateChildOfClass(d.Item, null, false);
        o.SetStrValue("name", "new" + std::to_string(i));
        all.push_back({o, nameOf(o), 0, o.uniqueId()});
    }
    // Deletes entries 0, 3, 6 and so on: 400 of the 1200, a mix of stored and new objects, leaving
    // gaps in both the stored run and the new ids.
    for (size_t i = 0; i < all.size(); i += 3) all[i].object.implementation()->detach();
    // Objects created after the deletions must neither reuse the deleted ids nor disturb the
    // lookup of the ones kept.
    for (int i = 0; i < 200; ++i) root.CreateChildOfClass(d.Item, null, false).SetStrValue("name", "later");

    std::set<uint32_t> uniques;
    for (size_t i = 0; i < all.size(); ++i) {
        const Kept& k = all[i];
        SCOPED_TRACE(k.name);
        // Each unique id is inserted into a set, so a repeated one makes insert return false.
        EXPECT_TRUE(uniques.insert(k.unique).second) << "unique ids are not given twice";
        EXPECT_EQ(k.object.uniqueId(), k.unique) << "a deleted object's handle keeps its id";
        bool deleted = i % 3 == 0;
        ObjectHandle byUnique = n->ObjectById(k.unique);
        EXPECT_EQ(bool(byUnique), !deleted);
        if (!deleted) {
            EXPECT_EQ(nameOf(byUnique), k.name);
            EXPECT_EQ(byUnique.uniqueId(), k.unique);
        }
        // A deleted object must also be gone under its stored id, not only under its unique id.
        if (k.stored) {
            EXPECT_EQ(bool(n->ObjectById(k.stored)), !deleted);
        }
    }
    // 0x10001 lies between the stored ids 0x10000 and 0x20000 and was never stored.
    EXPECT_FALSE(n->ObjectById(0x10001));
    // (n + 2) / 3 counts the indices 0, 3, 6 ... below n: with n = 1200 that is 400 deleted,
    // leaving 800, plus the 200 made later, 1000 in all.
    EXPECT_EQ(root.GetChildrenOfKind(d.Item).size(), all.size() - (all.size() + 2) / 3 + 200);
}

TEST_F(DomNetwork, IdsStayFoundInDocumentsBuiltSideBySide) {
    // Two documents take ids from one counter: each sees runs of ids with
    // gaps, short ones and (after the other made many objects) long ones.
    putSchema();
    // Both networks are open at once and draw ids from the same counter.
    auto a = created("a.xml");
    auto b = created("b.xml");
    std::vector<std::pair<ObjectHandle, uint32_t>> kept;
    // Only objects of document a are kept; their ids are later looked up in both documents.
    auto make = [&](DomDataNetwork& n, int count) {
        for (int i = 0; i < count; ++i) {
            ObjectHandle o = n.GetRootObject().CreateChildOfClass(d.Item, null, false);
            if (&n == a.get()) kept.push_back({o, o.uniqueId()});
        }
    };
    for (int round = 0; round < 40; ++round) {
        make(*a, 50);
        // b takes 7 ids between a's runs of 50, and 20000 in rounds 9, 19, 29 and 39, which makes
        // the gaps in a's ids short most of the time and sometimes long.
        make(*b, round % 10 == 9 ? 20000 : 7);
    }
    // At this point kept holds 40 × 50 = 2000 entries, and every third of them is deleted.
    for (size_t i = 0; i < kept.size(); i += 3) kept[i].first.implementation()->detach();
    // These 100 objects come after the deletions, so they are entries 2000 to 2099 and none of
    // them is deleted.
    make(*a, 100);
    for (size_t i = 0; i < kept.size(); ++i) {
        ObjectHandle found = a->ObjectById(kept[i].second);
        if (i < 2000 && i % 3 == 0)
            EXPECT_FALSE(found) << i;
        else
            EXPECT_EQ(found, kept[i].first) << i;
        // An id that a handed out must not resolve in b, though both drew it from the same
        // counter.
        EXPECT_FALSE(b->ObjectById(kept[i].second)) << i;
    }
}

TEST_F(DomNetwork, TheIdCounterStopsBelowTheInMemoryRange) {
    putSchema();
    // The root is stored as id3ffffffe, one below id3fffffff, the largest id the document form
    // takes.
    writeFile("doc.xml", document("", " _id=\"id3ffffffe\""));
    // The counter is process-wide: exhaust it in a child process only.
    EXPECT_EXIT(
        {
            auto n = network();
            n->OpenExisting("doc.xml", "", CHANGES_LOST_DEFAULT);
            ObjectHandle root = n->GetRootObject();
            std::string first = messageOf([&] { root.uniqueId(); });
            std::string second = messageOf([&] { root.CreateChildOfClass(d.Item, null, false).uniqueId(); });
            n->CloseNoUpdate();
            std::exit(first == "<no exception>" && second == "XML element ids exhausted" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DomNetwork, OpenFailures) {
    putSchema();
    // Parser errors name the file by its full path in the test folder.
    std::string here = dir_ + "/";
    struct Case {
        std::string text, message;
    };
    // Each row is a document and the exact message its open fails with. "id7" and "id07" both read
    // as 7, so the second one is reported as a duplicate under the text it was written with.
    const Case cases[] = {
        {document("<Item size=\"abc\"/>"),
         "Error during parsing: 'doc.xml'. Exception message is: Error at file '" + here +
             "doc.xml', line 1, column 133. Message: value 'abc' does not match regular expression facet "
             "'[+\\-]?[0-9]+'"},
        {document("<Item _id=\"idxyz\"/>"), "Invalid element id 'idxyz'"},
        {document("<Item _id=\"id7\"/><Item _id=\"id07\"/>"), "Duplicate element id 'id07'"},
        {document("<Item _id=\"id40000000\"/>"), "Element id 'id40000000' is out of range (the largest is id3fffffff)"},
        {document("", "", "http://example.invalid/S.xsd"),
         "Error during parsing: 'doc.xml'. Exception message is: Refusing to read 'http://example.invalid/S.xsd': "
         "only local files are read"},
        // Without its schema the document would fail on its first element.
        {document("<Item/>", "", "Missing.xsd"),
         "Error during parsing: 'doc.xml'. Exception message is: Schema 'Missing.xsd' named by the document was not "
         "found: it was looked for in the current directory '" +
             dir_ + "', along PATH and among the embedded schemas"},
    };
    // Each failing open uses a fresh network; openMessage also checks that none is left open.
    for (const Case& c : cases) EXPECT_EQ(openMessage(c.text), c.message) << c.text;
    ASSERT_EQ(::mkdir("sub", 0700), 0);
    // For a document in a subfolder the search also covers the document's own folder, and the
    // message says so.
    EXPECT_EQ(openMessage(document("", "", "Missing.xsd"), "sub/doc.xml"),
              "Error during parsing: 'sub/doc.xml'. Exception message is: Schema 'Missing.xsd' named by the document "
              "was not found: it was looked for in the current directory '" +
                  dir_ + "', along PATH, among the embedded schemas and in the document's folder 'sub'");
    auto fromString = network();
    // A document read from a string has no folder, and the message lists only the current
    // directory.
    EXPECT_EQ(messageOf([&] {
                  fromString->OpenExistingFromString(document("", "", "Missing.xsd"), "", CHANGES_LOST_DEFAULT);
              }),
              "Error during parsing input string. '. Exception message is: Schema 'Missing.xsd' named by the document "
              "was not found: it was looked for in the current directory '" +
                  dir_ + "'");

    auto n = network();
    // A file that is missing is reported with the name as given, "DOM:" prefix included.
    EXPECT_EQ(messageOf([&] { n->OpenExisting("DOM:nothing.xml", "", CHANGES_LOST_DEFAULT); }),
              "Error during parsing: 'DOM:nothing.xml'. Exception message is: No such file or directory");
    // A failed open leaves the network usable.
    writeFile("good.xml", document(""));
    // The same network, after a failed open, opens a good document.
    n->OpenExisting("good.xml", "", CHANGES_LOST_DEFAULT);
    EXPECT_TRUE(n->GetRootObject());
    // Opening a network that is already open is refused and keeps the current document.
    EXPECT_EQ(messageOf([&] { n->OpenExisting("good.xml", "", CHANGES_LOST_DEFAULT); }), "DataNetwork is already open");
}

// The parse stops at the first element nested deeper than the limit and
// names its place; a document at the limit opens, its empty elements
// counting as levels of their own only while they are open.
TEST_F(DomNetwork, DocumentsNestedTooDeepAreRefusedWhereTheyGoTooDeep) {
    // The schema is needed so that the nested Items validate; the refusal comes from the depth
    // limit, not from the schema.
    putSchema();
    // The root on line 1, an Item on each further line down to `depth`,
    // where two empty Items stand side by side.
    auto nested = [](unsigned depth) {
        std::string text = std::string(envelope) + ">\n";
        // Levels 2 to depth − 1, one Item per line.
        for (unsigned level = 2; level < depth; ++level) text += "<Item>\n";
        // The two empty Items on line `depth` are siblings: the first is closed before the second
        // opens, so together they reach only the level `depth`.
        text += "<Item/><Item/>\n";
        // The closing tags need no line ends: line numbers matter only up to the deepest line.
        for (unsigned level = 2; level < depth; ++level) text += "</Item>";
        return text + "</Root>";
    };
    // At the limit (10000) the empty Items sit at level 10000 and the document opens.
    EXPECT_TRUE(opened(nested(ArdoDom::maxElementDepth))->GetRootObject());
    EXPECT_EQ(openMessage(nested(ArdoDom::maxElementDepth + 1)),
              "Error during parsing: 'doc.xml'. Exception message is: Error at file '" + dir_ +
                  "/doc.xml', line 10001, column 8. Message: Refusing elements nested deeper than 10000 levels");
}

TEST_F(DomNetwork, ArchetypeRelationsAreCheckedAtOpen) {
    putSchema();
    // Common beginning of the messages about the archetype attributes found to disagree.
    const std::string bad = "Inconsistent archetype relation: ";
    struct Case {
        std::string body, message;
    };
    // Each row breaks one rule of the relation between _archetype and _derived or _instances. The
    // third row fails first on the dangling id, because its second Item has no _id to match.
    const Case cases[] = {
        {"<Item _id=\"id2\" _derived=\"id2\"/>",
         bad + "Item id2 lists id2 in _derived, whose _archetype does not name it"},
        {"<Item _id=\"id2\"/><Item _id=\"id3\" _archetype=\"id2\"/>",
         bad + "Item id3 names id2 as _archetype, which does not list it in _derived or _instances"},
        {"<Item _id=\"id2\" _instances=\"id3\"/><Item _archetype=\"id2\"/>",
         "Dangling id 'id3' in attribute _instances of Item id2"},
        {"<Item _id=\"id2\" _derived=\"id3\" _instances=\"id3\"/><Item _id=\"id3\" _archetype=\"id2\"/>",
         bad + "Item id2 lists id3 twice"},
        {"<Item _id=\"id2\" _archetype=\"id3\" _derived=\"id3\"/><Item _id=\"id3\" _archetype=\"id2\" "
         "_derived=\"id2\"/>",
         bad + "the _archetype chain of Item id2 runs in a cycle"},
        {"<Item _id=\"id2\"/><Item _archetype=\"id2\"/>",
         bad + "Item without _id names id2 as _archetype, which does not list it in _derived or _instances"},
        // The store's own rules: one class, neither inside the other.
        {"<Box _id=\"id2\" _derived=\"id3\"/><Item _id=\"id3\" _archetype=\"id2\"/>",
         bad + "Item id3 names id2 as _archetype, which is a Box"},
        {"<Item _id=\"id2\" _instances=\"id3\"><Item _id=\"id3\" _archetype=\"id2\"/></Item>",
         bad + "Item id3 names id2 as _archetype, which contains it"},
        {"<Item _id=\"id3\" _archetype=\"id2\"><Item _id=\"id2\" _derived=\"id3\"/></Item>",
         bad + "Item id3 names id2 as _archetype, which lies inside it"},
        // Names from the file are quoted with their control bytes escaped.
        {"<Item _id=\"id2\" _derived=\"id3&#9;x\"/>", "Dangling id 'id3\\x09x' in attribute _derived of Item id2"},
    };
    // Every one of these opens fails; the relation is checked while the document is opened, not
    // when it is first used.
    for (const Case& c : cases) EXPECT_EQ(openMessage(document(c.body)), c.message) << c.body;

    // A sound relation opens, and changes reach the copy.
    auto n = opened(document("<Item _id=\"id2\" _derived=\"id3\"/><Item _id=\"id3\" _archetype=\"id2\"/>"));
    // Renaming the archetype shows through the derived object, so the derived object does not keep
    // a name of its own.
    n->ObjectById(2).SetStrValue("name", "renamed");
    EXPECT_EQ(nameOf(n->ObjectById(3)), "renamed");
    // A reserved attribute read in counts even without a relation: this
    // element is an instance and takes no new children.
    n = opened(document("<Item _id=\"id2\" _subtype=\"false\"/>"));
    // _subtype="false" alone makes the element an instance, and instances refuse new children.
    EXPECT_EQ(messageOf([&] { n->ObjectById(2).CreateChildOfClass(d.Item, null, false); }),
              "createChild: Instantiated objects can not be modified!");
}

// A document written elsewhere may name an element of any class in a link
// list; a reader would take it for an object of the role's class. The object
// with the id id2 reads its links over the role in each row.
TEST_F(DomNetwork, LinksToObjectsOfAnotherClassAreRefusedWhenRead) {
    putSchema();
    // The message for an id that names an object of the wrong class: the attribute and its owner,
    // the id, the class found and the class the role expects.
    auto wrong = [](const std::string& where, const std::string& id, const std::string& found,
                    const std::string& expected) {
        return "Id '" + id + "' in attribute " + where + " in file 'doc.xml' names an object of class " + found +
               ", not of class " + expected + " or a class derived from it";
    };
    struct Case {
        std::string body;
        const ::Uml::AssociationRole& role;
        int mode;
        std::string message;
    };
    // Each row gives the body, the role read from the object id2, the mode of the read and the
    // message expected. In the sixth row the read passes through link id3 to its dst_end_, whose
    // Item is not a Box.
    const Case cases[] = {
        {"<Box _id=\"id3\"/><Item _id=\"id2\" next=\"id3\"/>", d.next, PEERS,
         wrong("next of Item id2", "id3", "Box", "Item")},
        {"<Box _id=\"id2\" referrers=\"id3 id4\"/><Item _id=\"id3\"/><Left _id=\"id4\"/>", d.referrers, PEERS,
         wrong("referrers of Box id2", "id4", "Left", "Item")},
        // The end of a link object, the link objects of an end, and an end
        // reached through its link objects.
        {"<Box _id=\"id3\"/><Link _id=\"id2\" src_end_=\"id3\"/>", d.src, TARGETFROMCLASS,
         wrong("src_end_ of Link id2", "id3", "Box", "Item")},
        {"<Box _id=\"id3\"/><Item _id=\"id2\" dst=\"id3\"/>", d.dst, LINKS,
         wrong("dst of Item id2", "id3", "Box", "Link")},
        {"<Box _id=\"id3\"/><Item _id=\"id2\" dst=\"id3\"/>", d.dst, PEERS,
         wrong("dst of Item id2", "id3", "Box", "Link")},
        {"<Item _id=\"id2\" dst=\"id3\"/><Item _id=\"id4\"/><Link _id=\"id3\" dst_end_=\"id4\"/>", d.dst, PEERS,
         wrong("dst_end_ of Link id3", "id4", "Item", "Box")},
        // Objects of the role's class and of classes derived from it are read.
        {"<Box _id=\"id3\"/><Item _id=\"id2\" ref=\"id3\"/>", d.ref, PEERS, "<no exception>"},
        {"<Diamond _id=\"id3\"/><Left _id=\"id2\" rights=\"id3\"/>", d.toRight, PEERS, "<no exception>"},
    };
    for (const Case& c : cases) {
        // The open itself succeeds: the class of a linked object is checked only when the link is
        // read.
        auto n = opened(document(c.body));
        EXPECT_EQ(messageOf([&] { n->ObjectById(2).getAssociation(c.role, c.mode); }), c.message) << c.body;
    }

    auto fromString = network();
    // The same document read from a string; only the place named in the message differs.
    fromString->OpenExistingFromString(document(cases[0].body), "", CHANGES_LOST_DEFAULT);
    EXPECT_EQ(messageOf([&] { fromString->ObjectById(2).getAssociation(d.next); }),
              "Id 'id3' in attribute next of Item id2 in the document string names an object of class Box, not of "
              "class Item or a class derived from it");
}

// A schema is built once for the documents that name it. A changed schema is
// read again and its grammar takes the old one's place, its name and version
// are checked each time, and a document that names no schema or another one
// fares as it would have anyway.
TEST_F(DomNetwork, AParsedSchemaServesTheNextDocumentsUntilItChanges) {
    // The number of grammars the process-wide cache holds, taken before and after opens to see
    // whether a grammar was added or replaced.
    auto kept = [] { return ArdoDom::SchemaCache::instance().grammarsKept(); };
    // A schema name of this test's own, and no grammar kept whose file is
    // gone: none kept for an earlier test gives way to this one's.
    const std::string valid = document("<Item size=\"7\"/>", "", "Kept.xsd");
    putSchema("Kept.xsd");
    // Drops grammars whose files are gone, so that earlier tests' leftovers do not affect the
    // count taken next.
    ArdoDom::SchemaCache::instance().dropVanished();
    const size_t before = kept();
    // Three opens against one schema file add one grammar, not three.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(opened(valid)->GetRootObject());
    EXPECT_EQ(kept(), before + 1);

    // Changing size from long to boolean makes the old document invalid. The count stays the same
    // because the new grammar takes the old one's place.
    putSchema("Kept.xsd", testSchema("<xsd:attribute name=\"size\" type=\"xsd:long\"/>",
                                     "<xsd:attribute name=\"size\" type=\"xsd:boolean\"/>"));
    EXPECT_NE(openMessage(valid).find("Message: value '7' is invalid boolean"), std::string::npos);
    EXPECT_EQ(kept(), before + 1);
    // The version in the schema's instruction is checked against the diagram even when the grammar
    // comes from the cache.
    putSchema("Kept.xsd", testSchema("version=\"1.0\"?>", "version=\"1.5\"?>"));
    EXPECT_EQ(openMessage(valid), "Meta version information mismatch! DTD/XSD: 1.5, meta: 1.0");
    putSchema("Kept.xsd");
    // Restoring the schema text makes the document open again.
    EXPECT_TRUE(opened(valid)->GetRootObject());
    EXPECT_EQ(kept(), before + 1);

    const std::string noSchema = "<Root><Item size=\"7\"/></Root>";
    const std::string otherSchema = document("<Item size=\"7\"/>", "", "Other.xsd");
    // These two fail without help from the cache: one names no schema, the other names a file that
    // is not present.
    const std::string withoutSchema = openMessage(noSchema);
    const std::string withOtherSchema = openMessage(otherSchema);
    EXPECT_NE(withoutSchema, "<no exception>");
    EXPECT_NE(withOtherSchema, "<no exception>");
    // The same after another document named the schema.
    EXPECT_TRUE(opened(valid)->GetRootObject());
    // The failures of documents naming no schema or another schema are the same before and after
    // the cached grammar was used.
    EXPECT_EQ(openMessage(noSchema), withoutSchema);
    EXPECT_EQ(openMessage(otherSchema), withOtherSchema);
}

// The pool keeps a few schemas: one whose file is gone makes room when the
// next is kept, and beyond the pool's capacity the schema used least
// recently goes.
TEST_F(DomNetwork, FewParsedSchemasAreKept) {
    // One cache serves the whole process.
    ArdoDom::SchemaCache& cache = ArdoDom::SchemaCache::instance();
    // Writes the schema only if missing, so a file once written stays as it was and a reuse finds
    // its grammar.
    auto use = [&](const std::string& schema) {
        if (!domtest::fileExists(schema)) putSchema(schema);
        EXPECT_TRUE(opened(document("<Item/>", "", schema))->GetRootObject()) << schema;
    };
    auto names = [](int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i <= to; ++i) out.push_back("S" + std::to_string(i) + ".xsd");
        return out;
    };
    const int capacity = static_cast<int>(ArdoDom::SchemaCache::capacity);
    // S1 to S(capacity), each used once in that order.
    for (const std::string& schema : names(1, capacity)) use(schema);
    // filesKept lists the files in the order they were last used, the oldest first.
    EXPECT_EQ(cache.filesKept(), names(1, capacity));

    // Using S1 again moves it to the end, so S2 becomes the oldest.
    use("S1.xsd");
    use("S" + std::to_string(capacity + 1) + ".xsd");
    // With capacity 8 this is S3 to S8, then S1, then S9: S2 left to make room for S9.
    std::vector<std::string> expected = names(3, capacity + 1);
    expected.insert(expected.end() - 1, "S1.xsd");
    EXPECT_EQ(cache.filesKept(), expected) << "S2.xsd was used least recently";

    // With the file of S5 gone, its grammar is the one dropped for the next schema, though S3 is
    // older.
    ASSERT_EQ(::unlink("S5.xsd"), 0);
    use("S" + std::to_string(capacity + 2) + ".xsd");
    expected.erase(std::find(expected.begin(), expected.end(), "S5.xsd"));
    expected.push_back("S" + std::to_string(capacity + 2) + ".xsd");
    EXPECT_EQ(cache.filesKept(), expected) << "S3.xsd stays: S5.xsd made room";
}

// A schema whose file changes or goes while a parse uses its grammar stays
// until that parse ends; the next change of the pool lets go of it.
TEST_F(DomNetwork, ASchemaInUseStaysUntilItsParseEnds) {
    // Counts how many grammars from the file "InUse.xsd" the cache holds; an old and a new grammar
    // from one file may both be present.
    SchemaCache& cache = SchemaCache::instance();
    auto entries = [&] {
        std::vector<std::string> files = cache.filesKept();
        return std::count(files.begin(), files.end(), "InUse.xsd");
    };
    putSchema("InUse.xsd");
    const std::string valid = document("<Item/>", "", "InUse.xsd");
    EXPECT_TRUE(opened(valid)->GetRootObject());
    ASSERT_EQ(entries(), 1);
    {
        // A parse under way, holding the grammar it was given.
        DomSchemaResolver resolver;
        // While this object lives, the grammars handed to it stay; the scope below sets how long.
        SchemaCache::Parse parse(resolver);
        // A description with an empty namespace, the form a schema without target namespace is
        // asked for.
        std::unique_ptr<xercesc::XMLSchemaDescription> wanted(cache.createSchemaDescription(u""));
        wanted->setLocationHints(u"InUse.xsd");
        // The cache finds the grammar by the location hint and hands it to the parse under way.
        xercesc::Grammar* grammar = cache.retrieveGrammar(wanted.get());
        ASSERT_NE(grammar, nullptr);

        // The file changes and another document is read against it, then the file goes.
        putSchema("InUse.xsd", testSchema("<xsd:attribute name=\"size\" type=\"xsd:long\"/>",
                                          "<xsd:attribute name=\"size\" type=\"xsd:int\"/>"));
        // The changed file forces a new grammar; the one held by the parse cannot be replaced, so
        // two are kept.
        EXPECT_TRUE(opened(valid)->GetRootObject());
        EXPECT_EQ(entries(), 2) << "the grammar in use stays beside the new one";
        ASSERT_EQ(::unlink("InUse.xsd"), 0);
        // Drops grammars whose file is gone except one in use, which is why a single entry
        // remains.
        cache.dropVanished();
        EXPECT_EQ(entries(), 1) << "the new one goes, the one in use stays";
        // The grammar held stays readable after its file is gone.
        EXPECT_EQ(grammar->getGrammarType(), xercesc::Grammar::SchemaGrammarType);
        EXPECT_EQ(viewX(grammar->getTargetNamespace()), u"");
    }
    // With the parse ended, the last grammar from the deleted file is dropped.
    cache.dropVanished();
    EXPECT_EQ(entries(), 0);
}

TEST_F(DomNetwork, SchemaInstructionIsComparedWithTheDiagram) {
    // "abc" fails the size attribute's check, so this document is invalid.
    const std::string valid = document("<Item/>");
    const std::string invalid = document("<Item size=\"abc\"/>");
    // The schema's "<?ardo interface=... version=...?>" instruction is compared with the diagram's
    // name and version on open.
    putSchema("SealedTestDiagram.xsd", testSchema("interface=\"SealedTestDiagram\"", "interface=\"Other\""));
    EXPECT_EQ(openMessage(valid), "Meta name information mismatch! DTD/XSD: Other, meta: SealedTestDiagram");
    // For a document that also fails to validate, the mismatch is reported, with "Parsing failed,
    // " in front, instead of the validation error.
    EXPECT_EQ(openMessage(invalid),
              "Parsing failed, meta name information mismatch! DTD/XSD: Other, meta: SealedTestDiagram");
    putSchema("SealedTestDiagram.xsd", testSchema("version=\"1.0\"?>", "version=\"1.5\"?>"));
    EXPECT_EQ(openMessage(valid), "Meta version information mismatch! DTD/XSD: 1.5, meta: 1.0");
    EXPECT_EQ(openMessage(invalid), "Parsing failed, meta version information mismatch! DTD/XSD: 1.5, meta: 1.0");
    // Only a version: the empty interface name differs.
    putSchema("SealedTestDiagram.xsd", testSchema("interface=\"SealedTestDiagram\" ", ""));
    EXPECT_EQ(openMessage(valid), "Meta name information mismatch! DTD/XSD: , meta: SealedTestDiagram");
    // No instruction: nothing is compared.
    putSchema("SealedTestDiagram.xsd", testSchema("<?ardo interface=\"SealedTestDiagram\" version=\"1.0\"?>", ""));
    EXPECT_TRUE(opened(valid)->GetRootObject());
}

TEST_F(DomNetwork, SchemasBesideTheDocumentAreReadButNotCompared) {
    ASSERT_EQ(::mkdir("sub", 0700), 0);
    // The schema has the wrong interface name but lies beside the document, not in the current
    // folder.
    writeFile("sub/Local.xsd", testSchema("interface=\"SealedTestDiagram\"", "interface=\"Other\""));
    // The document opens, so a schema found in the document's folder is used without comparing its
    // instruction.
    auto n = opened(document("<Item/>", "", "Local.xsd"), "sub/doc.xml");
    EXPECT_EQ(n->GetRootObject().GetChildrenOfKind(d.Item).size(), 1u);
}

TEST_F(DomNetwork, DocumentsDeclareNoEntities) {
    // Expansion could multiply a text exponentially (each entity ten of the
    // one before) or quadratically (one long text referred to many times).
    std::string laughs = "<!DOCTYPE Root [<!ENTITY a0 \"ha\">";
    // Entity a(i) holds ten references to a(i−1), so a12 would expand to 10^12 copies of "ha".
    for (int i = 1; i <= 12; ++i) {
        std::string prior = "&a" + std::to_string(i - 1) + ";";
        std::string body;
        for (int k = 0; k < 10; ++k) body += prior;
        laughs += "<!ENTITY a" + std::to_string(i) + " \"" + body + "\">";
    }
    laughs += "]>\n" + document("<Item name=\"&a12;\"/>");
    // Each reference to "big" would add 100000 characters: four of them give 400000 from a short
    // document.
    std::string longText = "<!DOCTYPE Root [<!ENTITY big \"" + std::string(100000, 'x') + "\">]>\n" +
                           document("<Item name=\"&big;&big;&big;&big;\"/>");
    putSchema();
    ASSERT_EQ(::mkdir("sub", 0700), 0);
    // A document type whose element declaration needs a parameter entity defined in the external
    // file.
    writeFile("sub/E.dtd", "<!ENTITY % kinds \"(Item)*\">\n<!ELEMENT Root %kinds;>\n<!ELEMENT Item EMPTY>\n");
    // The schema itself declares an entity, so the refusal has to reach into the parse of the
    // schema.
    writeFile("sub/E.xsd", "<!DOCTYPE schema [<!ENTITY x \"y\">]>\n" + testSchema());
    const std::string refused =
        "Error during parsing: 'doc.xml'. Exception message is: Refusing the entity declaration ";
    struct Case {
        std::string file, text, message;
    };
    // Every row fails at its first declaration, before any entity is used. A parameter entity is
    // named with its '%', and a refusal inside the schema parse is wrapped in the message of that
    // parse.
    const Case cases[] = {
        {"doc.xml", laughs, refused + "'a0': model documents declare no entities"},
        {"doc.xml", longText, refused + "'big': model documents declare no entities"},
        {"doc.xml", "<!DOCTYPE Root [<!ENTITY e SYSTEM \"/etc/hostname\">]>\n" + document("<Item name=\"&e;\"/>"),
         refused + "'e': model documents declare no entities"},
        {"doc.xml", "<!DOCTYPE Root [<!ENTITY % p SYSTEM \"p.dtd\"> %p;]>\n" + document(""),
         refused + "'%p': model documents declare no entities"},
        {"sub/doc.xml", "<!DOCTYPE Root SYSTEM \"E.dtd\">\n<Root/>",
         "Error during parsing: 'sub/doc.xml'. Exception message is: Refusing the entity declaration '%kinds': model "
         "documents declare no entities"},
        {"sub/doc.xml", document("", "", "E.xsd"),
         "Error during parsing: 'sub/doc.xml'. Exception message is: Error during parsing DTD/XSD: 'E.xsd'. Exception "
         "message is: Refusing the entity declaration 'x': model documents declare no entities"},
    };
    // Only the first 80 characters of the document go into a failure message, because the long
    // texts are long.
    for (const Case& c : cases) EXPECT_EQ(openMessage(c.text, c.file), c.message) << c.text.substr(0, 80);

    auto n = network();
    // The same refusal for a document read from a string.
    EXPECT_EQ(messageOf([&] { n->OpenExistingFromString(longText, "", CHANGES_LOST_DEFAULT); }),
              "Error during parsing input string. '. Exception message is: Refusing the entity declaration 'big': "
              "model documents declare no entities");
}

TEST_F(DomNetwork, DocumentsReadOnlyFilesInTheirFolder) {
    putSchema();
    ASSERT_EQ(::mkdir("sub", 0700), 0);
    ASSERT_EQ(::mkdir("sub/schemas", 0700), 0);
    // A schema one folder below the document's folder, which the document may name.
    writeFile("sub/schemas/S.xsd", testSchema());
    writeFile("sub/S.dtd", "<!ELEMENT Root ANY>\n");
    // Common end of the message for names that must stay inside the document's folder.
    const std::string outside = "': a document names its files relative to its folder, without \"..\"";
    struct Case {
        std::string text, message;
    };
    // The refusal goes by the name's text, not by where it leads: an absolute path to the test
    // folder is refused, and "../sub/S.dtd", which leads back into sub, is refused too. Names with
    // a scheme other than a plain path count as not local.
    const Case cases[] = {
        {document("", "", dir_ + "/SealedTestDiagram.xsd"),
         "Refusing to read '" + dir_ + "/SealedTestDiagram.xsd" + outside},
        {document("", "", "../SealedTestDiagram.xsd"), "Refusing to read '../SealedTestDiagram.xsd" + outside},
        {document("", "", "schemas/../../SealedTestDiagram.xsd"),
         "Refusing to read 'schemas/../../SealedTestDiagram.xsd" + outside},
        {document("", "", "file:///etc/hostname"),
         "Refusing to read 'file:///etc/hostname': only local files are read"},
        {"<!DOCTYPE Root SYSTEM \"" + dir_ + "/sub/S.dtd\">\n<Root/>",
         "Refusing to read '" + dir_ + "/sub/S.dtd" + outside},
        {"<!DOCTYPE Root SYSTEM \"../sub/S.dtd\">\n<Root/>", "Refusing to read '../sub/S.dtd" + outside},
        {"<!DOCTYPE Root SYSTEM \"http://127.0.0.1:1/S.dtd\">\n<Root/>",
         "Refusing to read 'http://127.0.0.1:1/S.dtd': only local files are read"},
    };
    // Each document lies in sub, so its names are checked against the folder sub.
    for (const Case& c : cases)
        EXPECT_EQ(openMessage(c.text, "sub/doc.xml"),
                  "Error during parsing: 'sub/doc.xml'. Exception message is: " + c.message)
            << c.text;
    // Names inside the folder are read.
    EXPECT_TRUE(opened(document("<Item/>", "", "schemas/S.xsd"), "sub/doc.xml")->GetRootObject());
    // "./S.dtd" stays inside the folder and is read.
    EXPECT_TRUE(opened("<!DOCTYPE Root SYSTEM \"./S.dtd\">\n<Root/>", "sub/doc.xml")->GetRootObject());
}

TEST_F(DomNetwork, CreateLooksTheSchemaUp) {
    putSchema();
    auto n = network();
    // A schema name without an extension is found as "SealedTestDiagram.xsd" in the current
    // folder.
    n->CreateNew("m.xml", "SealedTestDiagram", d.Root, CHANGES_LOST_DEFAULT);
    n->CloseWithUpdate();
    EXPECT_EQ(readFile("m.xml"), std::string(envelope) + "/>\r\n\r\n\r\n");

    ASSERT_EQ(::mkdir("schemas", 0700), 0);
    writeFile("schemas/Other.XSD", testSchema());
    ::setenv("PATH", (dir_ + "/nowhere::" + dir_ + "/schemas:").c_str(), 1);
    n->CreateNew("m.xml", "Other.XSD", d.Root, CHANGES_LOST_DEFAULT);
    n->CloseWithUpdate();
    // The schema was found along PATH, but the document names it by its file name alone.
    EXPECT_NE(readFile("m.xml").find("xsi:noNamespaceSchemaLocation=\"Other.XSD\""), std::string::npos);

    // An absolute path to the schema is also written as its file name.
    n->CreateNew("m.xml", dir_ + "/schemas/Other.XSD", d.Root, CHANGES_LOST_DEFAULT);
    n->CloseWithUpdate();
    EXPECT_NE(readFile("m.xml").find("xsi:noNamespaceSchemaLocation=\"Other.XSD\""), std::string::npos);

    // A name found nowhere fails the create, and the network stays closed.
    EXPECT_EQ(messageOf([&] { n->CreateNew("m.xml", "Missing", d.Root, CHANGES_LOST_DEFAULT); }),
              "Metalocator could not be resolved: Missing. Make sure that it's a valid FILE either in the current "
              "directory, or in PATH, or it's a valid URI, and it identifies a valid DTD.");
    EXPECT_FALSE(n->GetRootObject());
}

TEST_F(DomNetwork, DtdLocatorsFailInTheSchemaCheck) {
    // The document type text is not schema syntax: "<!ELEMENT" is not something the schema parse
    // takes.
    writeFile("S.dtd", "<!ELEMENT Root EMPTY>\n");
    auto n = network();
    std::string message = messageOf([&] { n->CreateNew("m.xml", "S.dtd", d.Root, CHANGES_LOST_DEFAULT); });
    // rfind with position 0 tests that the message begins with the text; what follows it is not
    // compared.
    EXPECT_EQ(message.rfind("Error during parsing DTD/XSD: 'S.dtd'. Exception message is: Error at file '" + dir_ +
                                "/S.dtd', line 1, column 2. Message: expected comment or CDATA section",
                            0),
              0u)
        << message;
}

TEST_F(DomNetwork, DtdModeWhenTheLookupFindsAnXsd) {
    // The lookup for "S.dtd" finds "S.dtd.xsd": the schema is read from that file.
    putSchema("S.dtd.xsd");
    auto n = network();
    n->CreateNew("m.xml", "S.dtd", d.Root, CHANGES_LOST_DEFAULT);
    n->CloseWithUpdate();
    // The document keeps the name it was given and is written with a DOCTYPE naming "S.dtd"
    // instead of the xsi location attribute.
    EXPECT_EQ(readFile("m.xml"), "<!DOCTYPE Root SYSTEM \"S.dtd\">\r\n\r\n<Root/>\r\n\r\n\r\n");
}

TEST_F(DomNetwork, ParsedDocumentTypesAreWrittenBackAsTheyWere) {
    ASSERT_EQ(::mkdir("sub", 0700), 0);
    // The document type the documents in sub rely on; the internal subset of the second case
    // repeats it.
    writeFile("sub/S.dtd", "<!ELEMENT Root (Item)*>\n<!ELEMENT Item EMPTY>\n<!ATTLIST Item name CDATA #IMPLIED>\n");
    const std::string body = "<Root>\r\n\t<Item name=\"a\"/>\r\n</Root>\r\n\r\n\r\n";
    // An external document type and an internal subset: each must be written back as it was read.
    for (const std::string doctype : {"<!DOCTYPE Root SYSTEM \"S.dtd\">",
                                      "<!DOCTYPE Root[<!ELEMENT Root (Item)*><!ELEMENT Item EMPTY>"
                                      "<!ATTLIST Item name CDATA #IMPLIED>]>"}) {
        writeFile("sub/doc.xml", doctype + "\n<Root><Item name=\"a\"/></Root>");
        auto n = network();
        // Changes always persist, so the close below writes the file again.
        n->OpenExisting("sub/doc.xml", "", CHANGES_PERSIST_ALWAYS);
        n->CloseWithUpdate();
        // The DOCTYPE comes back verbatim, then two CRLF; the body is written again with tabs and
        // CRLF.
        EXPECT_EQ(readFile("sub/doc.xml"), doctype + "\r\n\r\n" + body);
    }
}

TEST_F(DomNetwork, StringMode) {
    putSchema();
    auto n = network();
    // A document built in memory: nothing is written to the folder, the text goes to the result
    // string.
    n->CreateNewToString("SealedTestDiagram.xsd", d.Root, CHANGES_PERSIST_ALWAYS);
    n->GetRootObject().CreateChildOfClass(d.Box, null, false);
    n->CloseWithUpdate();
    // String results use LF line ends and one line end fewer at the end than the files written. A
    // new Box gets the label "box".
    EXPECT_EQ(n->GetResultString(), std::string(envelope) + ">\n\t<Box label=\"box\" name=\"Box\"/>\n</Root>\n\n");
    // Only the schema put there by the test is in the folder.
    EXPECT_EQ(domtest::folderContents(), "SealedTestDiagram.xsd");

    auto m = network();
    std::string text = document("<Box name=\"b\"/>");
    m->OpenExistingFromString(text, "", CHANGES_LOST_DEFAULT);
    // Before the close, the result string is the input text unchanged.
    EXPECT_EQ(m->GetResultString(), text);
    m->GetRootObject().CreateChildOfClass(d.Item, null, false);
    m->CloseWithUpdate();
    // The Box read back has the label "fromSchema", not the "box" a new Box gets.
    EXPECT_EQ(m->GetResultString(),
              std::string(envelope) +
                  ">\n\t<Box label=\"fromSchema\" name=\"b\"/>\n\t<Item name=\"Item\" size=\"7\"/>\n"
                  "</Root>\n\n");

    auto bad = network();
    // An unterminated root tag makes the parse of the string fail.
    std::string message = messageOf([&] { bad->OpenExistingFromString("<Root", "", CHANGES_LOST_DEFAULT); });
    EXPECT_EQ(
        message.rfind("Error during parsing input string. '. Exception message is: Error at file 'MBIS', line 1", 0),
        0u)
        << message;
}

TEST_F(DomNetwork, WhatDestructionWrites) {
    { created("lost.xml"); }
    EXPECT_FALSE(fileExists("lost.xml"));
    {
        auto n = network();
        // With changes persisting always, destruction writes the document.
        n->CreateNew("kept.xml", "SealedTestDiagram.xsd", d.Root, CHANGES_PERSIST_ALWAYS);
    }
    EXPECT_EQ(readFile("kept.xml"), std::string(envelope) + "/>\r\n\r\n\r\n");
    {
        auto n = network();
        n->CreateNew("missing/kept.xml", "SealedTestDiagram.xsd", d.Root, CHANGES_PERSIST_ALWAYS);
        // Capture starts inside the scope, so the message from the destruction below is caught.
        testing::internal::CaptureStderr();
    }
    // A failed write on destruction is reported on stderr and does not throw.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Cannot write file 'missing/kept.xml': No such file or directory\n");
}

TEST_F(DomNetwork, SaveAsKeepsTheNetworkOpen) {
    auto n = created("model.xml");
    // The copy is written under the new name; the network stays open on the old one.
    n->SaveAs("copy.xml");
    EXPECT_TRUE(n->GetRootObject());
    EXPECT_EQ(n->systemName(), "model.xml");
    EXPECT_EQ(readFile("copy.xml"), std::string(envelope) + "/>\r\n\r\n\r\n");
    // Closing without update after SaveAs writes nothing, so "model.xml" never appears.
    n->CloseNoUpdate();
    EXPECT_FALSE(fileExists("model.xml"));
    // Both calls need an open document and throw once the network is closed.
    EXPECT_EQ(messageOf([&] { n->SaveAs("again.xml"); }), "SaveAs: the data network has no open document");
    EXPECT_EQ(messageOf([&] { n->CloseWithUpdate(); }), "CloseWithUpdate: the data network has no open document");
}

// Records what the backend asks of the project it belongs to.
class FakeProject : public ArdoProject {
public:
    // The project has no cross diagram: asking for it throws.
    bool HasCrossMeta() const override { return false; }
    const DiagramDescriptor& GetCrossMeta() const override { throw ardo_exception("CrossMeta Network is NULL!"); }
    // Records each request as the object's unique id, followed by " create" when one is to be
    // made. It hands back an empty handle, so no place holder exists.
    ObjectHandle GetPlaceHolder(const ObjectHandle& object, bool create) override {
        asked.push_back(std::to_string(object.uniqueId()) + (create ? " create" : ""));
        return ObjectHandle();
    }
    // The remaining callbacks do nothing; this test looks only at which ids are asked for.
    ObjectHandle ResolvePlaceHolder(const ObjectHandle&) override { return ObjectHandle(); }
    void ValidateIDs(const std::string&, const std::map<uint32_t, uint32_t>&) override {}
    // The requests to GetPlaceHolder, in the order made.
    std::vector<std::string> asked;
};

TEST_F(DomNetwork, InAProjectEveryIdAskedForIsWritten) {
    putSchema();
    FakeProject project;
    {
        DomDataNetwork n(*d.descriptor, &project);
        n.CreateNew("p.xml", "SealedTestDiagram.xsd", d.Root, CHANGES_PERSIST_ALWAYS);
        ObjectHandle item = n.GetRootObject().CreateChildOfClass(d.Item, null, false);
        // Asking for the unique id also writes it into the element's _id attribute.
        uint32_t id = item.uniqueId();
        char text[16];
        // The same "id" and lowercase hexadecimal form idText uses.
        std::snprintf(text, sizeof text, "id%x", id);
        EXPECT_EQ(fromX(static_cast<DomObject*>(item.implementation())->element()->getAttribute(u"_id")), text);
        // Erasing the object asks the project for its place holder once, without creating one.
        item.eraseObject();
        EXPECT_EQ(project.asked, std::vector<std::string>{std::to_string(id)});
    }
    // The root gets its id before the document is written on destruction.
    EXPECT_NE(readFile("p.xml").find("<Root _id=\"id"), std::string::npos);
}

TEST_F(DomNetwork, XmiDocuments) {
    writeFile("a.xmi", "<!DOCTYPE XMI [<!ELEMENT XMI EMPTY>]><XMI/>");
    writeFile("b.xml", "<!DOCTYPE R [<!ELEMENT R EMPTY>]><R/>");
    // A document with root "XMI" in a ".xmi" file counts as XMI; one with another root in a ".xml"
    // file does not.
    EXPECT_TRUE(isXmi("a.xmi"));
    EXPECT_FALSE(isXmi("b.xml"));
    // A file that is missing makes the check throw the parser's message.
    std::string message = messageOf([] { isXmi("missing.xmi"); });
    EXPECT_EQ(message.rfind("Error at file '', line 0, column 0. Message: unable to open primary document entity", 0),
              0u)
        << message;
}

TEST_F(DomNetwork, ObjectsOutliveTheirNetwork) {
    ObjectHandle item;
    {
        auto n = created();
        // The handle outlives the network, which is destroyed at the end of this scope.
        item = n->GetRootObject().CreateChildOfClass(d.Item, null, false);
        item.SetStrValue("name", "x");
    }
    std::string name;
    // The object's own attributes still read after the network is gone.
    EXPECT_TRUE(item.GetStrValue("name", name));
    EXPECT_EQ(name, "x");
    // Moving through the tree needs the network, so asking for the parent throws.
    EXPECT_EQ(messageOf([&] { item.parent(); }), "DomObject without a data network ?");
}

}  // namespace
