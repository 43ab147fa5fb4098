// The XML writer's exact bytes on hand-built documents.
#include <sys/stat.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/NullPointerException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include "ardodom/dom_writer.h"
#include "ardodom/schema_lookup.h"
#include "ardodom/xerces_support.h"
#include "dom_test_support.h"
#include "write_failures.h"

using namespace xercesc;
using namespace Ardo::ArdoDom;
using ArdoTest::messageOf;
using domtest::readFile;

namespace {

// Xerces is initialised before the registry is asked for the Core implementation. The document,
// with root R, is owned through ReleasePtr.
struct Document {
    Document() {
        ensureXercesInitialised();
        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
        doc.reset(impl->createDocument(nullptr, u"R", nullptr));
    }
    DOMElement* root() const { return doc->getDocumentElement(); }
    // The element is created by the document and appended under parent. It is returned so that
    // calls can nest into deeper levels.
    DOMElement* add(DOMElement* parent, const char16_t* tag) {
        DOMElement* e = doc->createElement(tag);
        parent->appendChild(e);
        return e;
    }
    // The in-memory form. As the tests below show, it uses bare LF line ends and two newlines
    // after the root, where the file form uses CRLF and three.
    std::string text() const {
        std::string out;
        writeDomToString(doc.get(), out);
        return out;
    }
    ReleasePtr<DOMDocument> doc;
};

class DomWriter : public domtest::DomTest {};

// Attributes come out sorted by name, not in the order they were set.
TEST_F(DomWriter, AttributesInNameOrderWithTheirEscapes) {
    Document d;
    d.root()->setAttribute(u"b", u"1");
    d.root()->setAttribute(u"a", u"x&y");
    EXPECT_EQ(d.text(), "<R a=\"x&amp;y\" b=\"1\"/>\n\n");

    Document e;
    e.root()->setAttribute(u"name", u"n");
    e.root()->setAttribute(u"_id", u"id2");
    e.root()->setAttribute(u"Name", u"N");
    e.root()->setAttribute(u"v", u"> ' \" <");
    // Sorting goes by code unit: 'N' (0x4E) comes before '_' (0x5F), which comes before 'n'
    // (0x6E). Inside double quotes only &, < and " are escaped; > and ' are written as they are.
    EXPECT_EQ(e.text(), "<R Name=\"N\" _id=\"id2\" name=\"n\" v=\"> ' &quot; &lt;\"/>\n\n");
}

TEST_F(DomWriter, WhiteSpaceInAttributesIsWrittenSoThatItReadsBack) {
    Document d;
    // A reader would normalise tab, LF and CR in an attribute to spaces. Writing them as character
    // references lets them read back unchanged.
    d.root()->setAttribute(u"v", u"a\tb\nc\rd");
    EXPECT_EQ(d.text(), "<R v=\"a&#x9;b&#xA;c&#xD;d\"/>\n\n");
}

TEST_F(DomWriter, ElementsLineByLineIndentedWithTabs) {
    Document d;
    DOMElement* a = d.add(d.root(), u"A");
    d.add(a, u"B");
    a->appendChild(d.doc->createTextNode(u"a<b>c&d'\"\r"));
    d.add(d.root(), u"C")->appendChild(d.doc->createTextNode(u"  "));
    d.add(d.root(), u"D")->appendChild(d.doc->createTextNode(u""));
    // Text goes on its own line at the child indent, with &, < and > escaped but not the quotes,
    // and CR written as &#xD;. Text that is only whitespace is kept. Empty text adds no line, yet
    // D still gets separate start and end tags.
    EXPECT_EQ(d.text(),
              "<R>\n"
              "\t<A>\n"
              "\t\t<B/>\n"
              "\t\ta&lt;b&gt;c&amp;d'\"&#xD;\n"
              "\t</A>\n"
              "\t<C>\n"
              "\t\t  \n"
              "\t</C>\n"
              "\t<D>\n"
              "\t</D>\n"
              "</R>\n"
              "\n");
}

TEST_F(DomWriter, MarkupWithoutLineBreaksOfItsOwn) {
    Document d;
    DOMElement* a = d.add(d.root(), u"A");
    a->appendChild(d.doc->createComment(u" c "));
    d.root()->appendChild(d.doc->createCDATASection(u"<x>"));
    d.root()->appendChild(d.doc->createProcessingInstruction(u"pi", u"data"));
    d.root()->appendChild(d.doc->createProcessingInstruction(u"empty", u""));
    d.doc->insertBefore(d.doc->createComment(u"top"), d.root());
    // Comments, CDATA and processing instructions inside the root get no line break or indent of
    // their own, so the next markup runs on. An instruction with empty data drops the space before
    // "?>".
    EXPECT_EQ(d.text(),
              "<!--top-->\n"
              "<R>\n"
              "\t<A>\n"
              "<!-- c -->\t</A>\n"
              "<![CDATA[<x>]]><?pi data?><?empty?></R>\n"
              "\n");
}

TEST_F(DomWriter, DocumentTypeOnTheFirstLine) {
    ensureXercesInitialised();
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    ReleasePtr<DOMDocumentType> type(impl->createDocumentType(u"R", nullptr, u"R.dtd"));
    ReleasePtr<DOMDocument> doc(impl->createDocument(nullptr, u"R", type.get()));
    // The document now owns the type. Releasing the ReleasePtr keeps the type from being released
    // twice.
    type.release();
    std::string out;
    writeDomToString(doc.get(), out);
    EXPECT_EQ(out, "<!DOCTYPE R SYSTEM \"R.dtd\">\n\n<R/>\n\n");
}

TEST_F(DomWriter, FilesHaveCarriageReturnsAndThreeLineEndsAfterTheRoot) {
    Document d;
    d.add(d.root(), u"A")->appendChild(d.doc->createTextNode(u"x\ny"));
    d.root()->setAttribute(u"é", u"ü€𝄞");
    writeDomToFile(d.doc.get(), "out.xml");
    // The file form uses CRLF even for a line break inside text, and ends with three CRLFs after
    // the root. Characters outside ASCII are written as UTF-8, not as references.
    EXPECT_EQ(
        readFile("out.xml"),
        "<R \xC3\xA9=\"\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E\">\r\n\t<A>\r\n\t\tx\r\ny\r\n\t</A>\r\n</R>\r\n\r\n\r\n");
}

TEST_F(DomWriter, FailuresAreExceptionsAndKeepTheOldFile) {
    Document d;
    // The error carries the operating system's own text, and the missing folder is not created.
    EXPECT_EQ(messageOf([&] { writeDomToFile(d.doc.get(), "missing/out.xml"); }),
              "Cannot write file 'missing/out.xml': No such file or directory");
    EXPECT_FALSE(domtest::fileExists("missing"));

    domtest::writeFile("out.xml", "old");
    // U+0001 is not allowed in XML 1.0, not even as a character reference.
    d.root()->setAttribute(u"bad", u"\x01");
    EXPECT_EQ(messageOf([&] { writeDomToFile(d.doc.get(), "out.xml"); }),
              "Cannot write file 'out.xml': the document holds a character that XML cannot represent (U+0001)");
    // The bad character is detected before the target is replaced, so the old content survives.
    EXPECT_EQ(readFile("out.xml"), "old");
    std::string text = "kept";
    EXPECT_EQ(messageOf([&] { writeDomToString(d.doc.get(), text); }),
              "Cannot write XML document: the document holds a character that XML cannot represent (U+0001)");
    // A failed write to a string leaves the caller's string as it was.
    EXPECT_EQ(text, "kept");
    // No temporary file is left behind.
    EXPECT_EQ(domtest::folderContents(), "out.xml");
}

// XML cannot carry U+FFFE, U+FFFF and surrogates that pair with nothing, not
// even as references; every character up to the last, U+10FFFF, it can.
TEST_F(DomWriter, CharactersAtTheEdgesOfWhatXmlHolds) {
    const std::pair<std::u16string, std::string> refused[] = {
        {u"a\uFFFF", "U+FFFF"}, {u"\uFFFE", "U+FFFE"}, {u"\xD800" u"a", "U+D800"}, {u"a\xDFFF", "U+DFFF"}};
    for (const auto& [value, code] : refused) {
        Document d;
        d.root()->setAttribute(u"v", value.c_str());
        EXPECT_EQ(messageOf([&] { d.text(); }),
                  "Cannot write XML document: the document holds a character that XML cannot represent (" + code + ")");
    }
    Document d;
    // U+10FFFF and U+10000 are given as surrogate pairs and are accepted, as is U+FFFD.
    d.root()->setAttribute(u"v", u"\uFFFD\U0010FFFF\U00010000");
    EXPECT_EQ(d.text(), "<R v=\"\xEF\xBF\xBD\xF4\x8F\xBF\xBF\xF0\x90\x80\x80\"/>\n\n");
}

// Every step of saving a document failing in turn keeps the old document
// byte for byte, leaves no temporary file and names the file.
TEST_F(DomWriter, EveryFailingStepOfASaveKeepsTheOldDocument) {
    auto n = created();
    const std::string target = path("saved.xml");
    n->SaveAs(target);
    const std::string old = readFile(target);
    // Fifty named items make the new save differ from the old one, so a half-written save would
    // show up in the file's bytes.
    for (int i = 0; i < 50; ++i) n->GetRootObject().CreateChildOfClass(d.Item, Ardo::null, false).SetStrValue("name", "item");
    const size_t steps = ArdoTest::failEveryStep({
        dir_,
        target,
        [&] { domtest::writeFile(target, old); },
        [&] { return messageOf([&] { n->SaveAs(target); }); },
    });
    // At least five failure points have to be exercised.
    EXPECT_GE(steps, 5u);
}

// A document is written only as deep as documents are read (the root is
// level 1), and its indent stops growing past a depth, so that a deep
// model's file stays in proportion to the model.
TEST_F(DomWriter, DocumentsAreWrittenOnlyAsDeepAsTheyAreRead) {
    auto n = created();
    Ardo::ObjectHandle deepest = n->GetRootObject();
    // The root is level 1, so the loop starts at 2 and stops with the deepest element exactly at
    // maxElementDepth.
    for (unsigned level = 2; level <= maxElementDepth; ++level)
        deepest = deepest.CreateChildOfClass(d.Item, Ardo::null, false);
    const std::string target = path("deep.xml");
    n->SaveAs(target);
    const std::string saved = readFile(target);
    // This bound of 200 bytes per level holds only because the indent stops growing. With one more
    // tab per level, the size would grow with the square of the depth.
    EXPECT_LT(saved.size(), 200u * maxElementDepth);
    auto reopened = network();
    // Reopening shows that the deepest file the writer allows also reads back.
    reopened->OpenExisting(target, "", Ardo::CHANGES_LOST_DEFAULT);
    reopened->CloseNoUpdate();

    deepest.CreateChildOfClass(d.Item, Ardo::null, false);
    // One child more makes level maxElementDepth + 1. The message's 10001 and 10000 tie the test
    // to a maxElementDepth of 10000.
    const std::string tooDeep =
        "element 'Item' lies 10001 levels deep, and documents are read at most 10000 levels deep";
    EXPECT_EQ(messageOf([&] { n->SaveAs(target); }), "Cannot write file '" + target + "': " + tooDeep);
    EXPECT_EQ(readFile(target), saved);
    // Only the schema and the old file are left, so the refused save left no temporary file
    // behind.
    EXPECT_EQ(domtest::folderContents(), "SealedTestDiagram.xsd deep.xml");

    Document raw;
    DOMElement* e = raw.root();
    // The same over-deep chain, built directly in the DOM, is refused by writeDomToString, and the
    // string keeps its old text.
    for (unsigned level = 2; level <= maxElementDepth + 1; ++level) e = raw.add(e, u"Item");
    std::string text = "kept";
    EXPECT_EQ(messageOf([&] { writeDomToString(raw.doc.get(), text); }), "Cannot write XML document: " + tooDeep);
    EXPECT_EQ(text, "kept");
}

TEST_F(DomWriter, ReplacesAnExistingFileKeepingItsPermissions) {
    Document d;
    domtest::writeFile("out.xml", "old");
    ASSERT_EQ(::chmod("out.xml", 0640), 0);
    writeDomToFile(d.doc.get(), "out.xml");
    EXPECT_EQ(readFile("out.xml"), "<R/>\r\n\r\n\r\n");
    struct stat st;
    ASSERT_EQ(::stat("out.xml", &st), 0);
    // Only the permission bits are compared: the replaced file keeps 0640 instead of getting the
    // mode a new file would have.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(DomWriter, LibraryExceptionsBecomeArdoExceptions) {
    ensureXercesInitialised();
    EXPECT_EQ(messageOf([] { guardXerces("Op()", [] { throw DOMException(DOMException::INVALID_CHARACTER_ERR); }); }),
              "Ardo: DOMException: invalid or illegal XML character, code: 5, in Op()");
    EXPECT_EQ(messageOf([] {
                  guardXerces("Op()",
                              [] { throw NullPointerException("lib.cpp", 12, XMLExcepts::CPtr_PointerIsZero); });
              }),
              "Ardo: XMLException: " +
                  fromX(NullPointerException("lib.cpp", 12, XMLExcepts::CPtr_PointerIsZero).getMessage()) +
                  ", of type:NullPointerException, in File: lib.cpp, in Line: 12Op()");
    EXPECT_EQ(messageOf([] { guardXerces("Op()", [] { throw OutOfMemoryException(); }); }),
              "Ardo: out of memory in the XML library, in Op()");
}

}  // namespace
