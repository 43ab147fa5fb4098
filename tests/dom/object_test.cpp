// DomObject: attribute texts, children and their order, links on both ends,
// deletion, archetypes, and the model copier inside one document.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <xercesc/dom/DOM.hpp>

#include "ardo/copier.h"
#include "ardo/meta_construction.h"
#include "ardo/schema_generators.h"
#include "ardo/umlext.h"
#include "ardodom/dom_object.h"
#include "ardodom/dom_writer.h"
#include "ardodom/xerces_support.h"
#include "dom_test_support.h"

using namespace Ardo;
using namespace Ardo::ArdoDom;
using ArdoTest::messageOf;
using domtest::writeFile;

namespace {

xercesc::DOMElement* elementOf(const ObjectHandle& h) { return static_cast<DomObject*>(h.implementation())->element(); }

// The raw text of an XML attribute; "<none>" when absent.
std::string raw(const ObjectHandle& h, const std::string& name) {
    xercesc::DOMAttr* a = elementOf(h)->getAttributeNode(toX(name).c_str());
    return a ? fromX(a->getValue()) : "<none>";
}

// Writes behind the backend's back. A reserved attribute so written is
// announced as a document read in would announce it: the backend does not
// look for archetype relations in a document it has never seen one in.
void setRaw(const ObjectHandle& h, const std::string& name, const std::string& value) {
    if (name[0] == '_') static_cast<DomObject*>(h.implementation())->document()->noteArchetypes();
    elementOf(h)->setAttribute(toX(name).c_str(), toX(value).c_str());
}

std::string idOf(const ObjectHandle& h) { return raw(h, "_id"); }

// Tags of the element children in document order.
std::string childTags(const ObjectHandle& h) {
    std::string out;
    for (auto* e = elementOf(h)->getFirstElementChild(); e; e = e->getNextElementSibling())
        out += (out.empty() ? "" : " ") + fromX(e->getTagName());
    return out;
}

using testsupport::childNamed;
using testsupport::nameOf;

std::string names(const std::vector<ObjectImplementation*>& impls) {
    std::string out;
    for (ObjectImplementation* p : impls) {
        ObjectHandle h(p);
        out += (out.empty() ? "" : " ") + nameOf(h);
    }
    return out;
}

std::string names(const std::set<ObjectHandle>& s) {
    std::string out;
    for (const ObjectHandle& o : s) out += (out.empty() ? "" : " ") + nameOf(o);
    return out;
}

using domtest::derive;
using domtest::make;

std::vector<ObjectImplementation*> children(const ObjectHandle& h, const ::Uml::CompositionChildRole& role) {
    return h.implementation()->getChildren(role, ::Uml::Class());
}

class DomObjects : public domtest::DomTest {
protected:
    void SetUp() override {
        DomTest::SetUp();
        net = created();
        root = net->GetRootObject();
    }
    std::unique_ptr<DomDataNetwork> net;
    ObjectHandle root;
};

// ---- attributes ----

TEST_F(DomObjects, ValuesAreWrittenAsTexts) {
    ObjectHandle item = make(root, d.Item, "a&b\"c");
    item.setIntegerAttribute(d.size, -5);
    item.setRealAttribute(d.weight, 0.0000001);
    item.setBooleanAttribute(d.flag, true);
    item.implementation()->setStringArrayAttribute(d.tags, {"a;b", "c\\"}, true);
    EXPECT_EQ(raw(item, "size"), "-5");
    EXPECT_EQ(raw(item, "weight"), "0.000000");
    EXPECT_EQ(raw(item, "flag"), "true");
    EXPECT_EQ(raw(item, "tags"), "a\\;b;c\\\\;");
    EXPECT_EQ(item.getStringAttribute(d.name), "a&b\"c");
    EXPECT_EQ(item.implementation()->getStringArrayAttribute(d.tags), (std::vector<std::string>{"a;b", "c\\"}));
    EXPECT_EQ(raw(item, "_id"), "<none>") << "an id is written only where a link needs it";
    EXPECT_EQ(messageOf([&] { item.setStringAttribute(d.name, "bell\a"); }),
              "Cannot store the value of attribute name: it holds a control character that XML does not allow");
}

// An object's attributes as the document holds them, in the document's order.
std::string attributeList(const ObjectHandle& h) {
    std::string out;
    const xercesc::DOMNamedNodeMap* attrs = elementOf(h)->getAttributes();
    for (XMLSize_t i = 0; i < attrs->getLength(); ++i)
        out += (out.empty() ? "" : " ") + fromX(attrs->item(i)->getNodeName()) + "=" +
               fromX(attrs->item(i)->getNodeValue());
    return out;
}

// However the values of a new object and other work on the document follow
// each other, the element ends with its defaults and its last values.
TEST_F(DomObjects, ANewObjectEndsWithItsDefaultsAndItsLastValues) {
    struct Case {
        const char* what;
        std::function<void(ObjectHandle&, ObjectHandle&)> steps;
        std::string expected;
    };
    const Case cases[] = {
        {"defaults only", [](ObjectHandle&, ObjectHandle&) {}, "size=7"},
        {"values in another order",
         [&](ObjectHandle& x, ObjectHandle&) {
             x.setBooleanAttribute(d.flag, true);
             x.setStringAttribute(d.name, "x");
             x.setIntegerAttribute(d.size, 3);
             x.setStringAttribute(d.name, "x2");
         },
         "flag=true name=x2 size=3"},
        {"a value read between two writes",
         [&](ObjectHandle& x, ObjectHandle&) {
             x.setStringAttribute(d.name, "x");
             EXPECT_EQ(x.getIntegerAttribute(d.size), 7);
             EXPECT_EQ(x.getStringAttribute(d.name), "x");
             x.setRealAttribute(d.weight, 2.5);
         },
         "name=x size=7 weight=2.500000"},
        {"another object made and changed between two writes",
         [&](ObjectHandle& x, ObjectHandle& y) {
             x.setStringAttribute(d.name, "x");
             y = ObjectHandle(createWithArchetype(d.Item, root, noChildRole, nullptr, false));
             y.setStringAttribute(d.name, "y");
             x.setIntegerAttribute(d.size, 1);
         },
         "name=x size=1"},
        {"a link, a list and a text",
         [&](ObjectHandle& x, ObjectHandle& y) {
             x.setStringAttribute(d.name, "x");
             y = make(root, d.Item, "y");
             x.setAssociation(d.next, {y});
             x.implementation()->setStringArrayAttribute(d.tags, {"a", "b"}, true);
             x.setStringAttribute(d.note, "n");
         },
         "_id=@ name=x next=@y size=7 tags=a;b;"},
        {"a child made under it",
         [&](ObjectHandle& x, ObjectHandle& y) {
             y = make(x, d.Item, "y", d.subItems);
             x.setStringAttribute(d.name, "x");
         },
         "name=x size=7"},
    };
    for (const Case& c : cases) {
        ObjectHandle x(createWithArchetype(d.Item, root, noChildRole, nullptr, false));
        ObjectHandle y;
        c.steps(x, y);
        std::string expected = c.expected;
        for (size_t at; (at = expected.find("@y")) != std::string::npos;) expected.replace(at, 2, idOf(y));
        for (size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, idOf(x));
        EXPECT_EQ(attributeList(x), expected) << c.what;
    }
}

// Whatever looks at the document next sees the values of the newest object.
TEST_F(DomObjects, TheNewestObjectsValuesAreThereForWhateverComesNext) {
    ObjectHandle x = make(root, d.Item, "x");
    x.setIntegerAttribute(d.size, 3);
    // Found through its parent.
    std::vector<ObjectImplementation*> found = children(root, d.items);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(names(found), "x");
    // Copied at once into a derived object and an instance.
    ObjectHandle y = make(root, d.Item, "y");
    y.setIntegerAttribute(d.size, 4);
    ObjectHandle derived = derive(root, y, true, "derived");
    EXPECT_EQ(derived.getIntegerAttribute(d.size), 4);
    ObjectHandle z = make(root, d.Item, "z");
    z.setIntegerAttribute(d.size, 5);
    ObjectHandle instance(createWithArchetype(d.Item, root, noChildRole, z.implementation(), false));
    EXPECT_EQ(instance.getIntegerAttribute(d.size), 5);
    EXPECT_EQ(instance.getStringAttribute(d.name), "z");
    // Deleted before anything else happened, and a parent deleted with it.
    ObjectHandle gone = make(root, d.Item, "gone");
    gone.implementation()->detach();
    ObjectHandle box = make(root, d.Box, "box");
    ObjectHandle inner = make(box, d.Item, "inner");
    box.implementation()->detach();
    EXPECT_EQ(names(children(root, d.items)), "x y derived z z");
    // Written with the document.
    ObjectHandle last = make(root, d.Item, "last");
    last.setIntegerAttribute(d.size, 9);
    net->CloseWithUpdate();
    const std::string text = domtest::readFile("model.xml");
    EXPECT_NE(text.find("name=\"last\" size=\"9\""), std::string::npos) << text;
}

// A class may give an attribute the name of one it inherits, each with its
// default: the element holds one value under that name, and a value given
// through either attribute is the one it ends with.
struct RenamedDiagram {
    ::Uml::Diagram diagram;
    ::Uml::Class root, base, derived;
    ::Uml::Attribute baseMode, derivedMode;
};
RenamedDiagram renamed;
void buildRenamed() {
    if (renamed.diagram) return;
    ::Uml::buildMetaDiagram();
    renamed.diagram = createMetaDiagram();
    defineMetaDiagram(renamed.diagram, "Renamed", "1.0");
    auto cls = [](const char* name) {
        ::Uml::Class c = createMetaClass();
        defineMetaClass(c, renamed.diagram, name, false, nullptr, nullptr);
        return c;
    };
    renamed.root = cls("Root");
    renamed.base = cls("Base");
    renamed.derived = cls("Derived");
    auto attr = [](const ::Uml::Class& c, const char* def) {
        ::Uml::Attribute a = createMetaAttribute();
        defineMetaAttribute(a, c, "mode", "String", false, false, 0, 1, false, "public", {def});
        return a;
    };
    renamed.baseMode = attr(renamed.base, "base");
    renamed.derivedMode = attr(renamed.derived, "derived");
    linkMetaInheritance(renamed.base, renamed.derived);
    ::Uml::Composition comp = createMetaComposition();
    defineMetaComposition(comp, renamed.diagram, "");
    defineMetaParentRole(createMetaParentRole(), comp, "root", true, renamed.root);
    defineMetaChildRole(createMetaChildRole(), comp, "bases", true, 0, -1, renamed.base);
}
const DiagramDescriptor renamedDescriptor{&renamed.diagram, &buildRenamed};

TEST_F(DomObjects, AValueGivenUnderAnInheritedAttributesNameIsKept) {
    domtest::writeFile("Renamed.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>");
    DomDataNetwork other(renamedDescriptor, nullptr);
    other.CreateNewToString("Renamed.xsd", renamed.root, CHANGES_LOST_DEFAULT);
    ObjectHandle top = other.GetRootObject();
    for (const ::Uml::Attribute* attr : {&renamed.baseMode, &renamed.derivedMode}) {
        ObjectHandle o(createWithArchetype(renamed.derived, top, noChildRole, nullptr, false));
        o.setStringAttribute(*attr, "mine");
        EXPECT_EQ(attributeList(o), "mode=mine") << (attr == &renamed.baseMode ? "base" : "derived");
    }
    ObjectHandle untouched(createWithArchetype(renamed.derived, top, noChildRole, nullptr, false));
    EXPECT_EQ(attributeList(untouched), "mode=derived");
}

bool sameReal(double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; }

// The schema's double type spells the values that are no numbers "NaN",
// "INF" and "-INF": written so, a document holding them opens again and
// reads them back, whether they were set here or copied from an in-memory
// model, which keeps them as they are. Other values keep their text.
TEST_F(DomObjects, RealsThatAreNoNumbersAreWrittenAsTheSchemaSpellsThem) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, std::string> values[] = {
        {std::nan(""), "NaN"}, {-std::nan(""), "NaN"}, {inf, "INF"}, {-inf, "-INF"}, {-2.5, "-2.500000"}};
    auto mem = testsupport::openNetwork(d);
    for (const auto& [value, text] : values) {
        ObjectHandle item = make(root, d.Item, text);
        item.setRealAttribute(d.weight, value);
        EXPECT_EQ(raw(item, "weight"), text);
        make(mem->GetRootObject(), d.Item, text).setRealAttribute(d.weight, value);
    }
    net->CloseWithUpdate();
    auto copy = created("copy.xml");
    static_cast<DataNetwork&>(*copy) = *mem;
    copy->CloseWithUpdate();
    for (const char* file : {"model.xml", "copy.xml"}) {
        auto reopened = network();
        reopened->OpenExisting(file, "", CHANGES_LOST_DEFAULT);
        std::vector<ObjectHandle> items;
        for (const ObjectHandle& o : reopened->GetRootObject().GetChildrenOfKind(d.Item)) items.push_back(o);
        ASSERT_EQ(items.size(), std::size(values)) << file;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(nameOf(items[i]), values[i].second) << file;
            EXPECT_TRUE(sameReal(items[i].getRealAttribute(d.weight), values[i].first)) << file << " " << i;
        }
    }
}

// An array of reals, which the test diagram has none of.
struct SeriesDiagram {
    ::Uml::Diagram diagram;
    ::Uml::Class root;
    ::Uml::Attribute readings;
};
SeriesDiagram series;
void buildSeries() {
    if (series.diagram) return;
    ::Uml::buildMetaDiagram();
    series.diagram = createMetaDiagram();
    defineMetaDiagram(series.diagram, "Series", "1.0");
    series.root = createMetaClass();
    defineMetaClass(series.root, series.diagram, "Root", false, nullptr, nullptr);
    series.readings = createMetaAttribute();
    defineMetaAttribute(series.readings, series.root, "readings", "Real", false, false, 0, -1, false, "public", {});
}
const DiagramDescriptor seriesDescriptor{&series.diagram, &buildSeries};

TEST_F(DomObjects, RealsThatAreNoNumbersAreReadBackFromArrays) {
    buildSeries();
    std::ostringstream schema;
    generateXsd(series.diagram, schema, false);
    writeFile("Series.xsd", schemaFileText(schema.str()));
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> values = {std::nan(""), inf, -inf, 0.25};
    DomDataNetwork out(seriesDescriptor, nullptr);
    out.CreateNewToString("Series.xsd", series.root, CHANGES_LOST_DEFAULT);
    out.GetRootObject().implementation()->setRealArrayAttribute(series.readings, values, true);
    EXPECT_EQ(raw(out.GetRootObject(), "readings"), "NaN;INF;-INF;0.250000000000000");
    out.CloseWithUpdate();
    DomDataNetwork in(seriesDescriptor, nullptr);
    in.OpenExistingFromString(out.GetResultString(), "", CHANGES_LOST_DEFAULT);
    std::vector<double> read = in.GetRootObject().implementation()->getRealArrayAttribute(series.readings);
    ASSERT_EQ(read.size(), values.size());
    for (size_t i = 0; i < read.size(); ++i) EXPECT_TRUE(sameReal(read[i], values[i])) << i;
}

// An object keeps a class handle of its own: the one a caller passes may be
// a temporary, gone before the object is.
TEST_F(DomObjects, ObjectsMadeWithATemporaryClassHandleKeepTheirClass) {
    ObjectHandle made = root.CreateChildOfClass(::Uml::classByName(d.diagram, "Item"), null, false);
    EXPECT_EQ(std::string(made.type().name()), "Item");
    ObjectHandle inner = made.CreateChildOfClass(::Uml::classByName(d.diagram, "Item"), null, false);
    EXPECT_EQ(std::string(inner.type().name()), "Item");
    EXPECT_EQ(childTags(made), "Item");
}

// A value of another type than the attribute's would give a document that
// its schema refuses: each setter takes only attributes of its own type (an
// array setter only arrays), and the value the object had stays.
TEST_F(DomObjects, ValuesOfAnotherTypeAreRefusedAtTheSet) {
    ObjectHandle item = make(root, d.Item, "kept");
    ObjectImplementation* o = item.implementation();
    const std::string before = attributeList(item);
    struct Case {
        std::function<void()> set;
        std::string message;
    };
    const Case cases[] = {
        {[&] { o->setRealAttribute(d.size, 2.5, true); }, "attribute 'size' of kind 'Item' is Integer, not Real"},
        {[&] { o->setIntegerAttribute(d.flag, 5, true); }, "attribute 'flag' of kind 'Item' is Boolean, not Integer"},
        {[&] { o->setBooleanAttribute(d.weight, true, true); }, "attribute 'weight' of kind 'Item' is Real, not Boolean"},
        {[&] { o->setStringAttribute(d.size, "5", true); }, "attribute 'size' of kind 'Item' is Integer, not String"},
        {[&] { o->setIntegerAttribute(d.name, 1, true); }, "attribute 'name' of kind 'Item' is String, not Integer"},
        {[&] { o->setRealAttribute(d.note, 1.0, true); }, "attribute 'note' of kind 'Item' is Text, not Real"},
        {[&] { o->setIntegerAttribute(d.tags, 1, true); }, "attribute 'tags' of kind 'Item' is String array, not Integer"},
        {[&] { o->setStringArrayAttribute(d.name, {"a", "b"}, true); },
         "attribute 'name' of kind 'Item' is String, not String array"},
        {[&] { o->setBooleanArrayAttribute(d.flag, {true}, true); },
         "attribute 'flag' of kind 'Item' is Boolean, not Boolean array"},
        {[&] { o->setIntegerArrayAttribute(d.size, {}, true); },
         "attribute 'size' of kind 'Item' is Integer, not Integer array"},
        {[&] { o->setRealArrayAttribute(d.weight, {1.0, 2.0}, true); },
         "attribute 'weight' of kind 'Item' is Real, not Real array"},
        {[&] { o->setRealArrayAttribute(d.tags, {1.0}, true); },
         "attribute 'tags' of kind 'Item' is String array, not Real array"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf(c.set), c.message);
        EXPECT_EQ(attributeList(item), before) << c.message;
    }
    // Text is a string; a string array takes its text whole or item by item.
    item.setStringAttribute(d.note, "a note");
    item.setStringAttribute(d.tags, "a;b;");
    o->setStringArrayAttribute(d.tags, {"c", "d"}, true);
    EXPECT_EQ(o->getStringArrayAttribute(d.tags), (std::vector<std::string>{"c", "d"}));
    net->CloseWithUpdate();
    auto reopened = network();
    reopened->OpenExisting("model.xml", "", CHANGES_LOST_DEFAULT);
    EXPECT_EQ(reopened->GetRootObject().GetChildrenOfKind(d.Item).size(), 1u);
}

TEST_F(DomObjects, TextsThatXmlCannotHoldAreRefused) {
    ObjectHandle item = make(root, d.Item, "kept");
    item.setStringAttribute(d.note, "kept note");
    const std::string notUtf8 = "Cannot store the value of attribute name: it is not valid UTF-8";
    const std::string notXml = "Cannot store the value of attribute name: it holds a character that XML does not allow";
    const std::string control =
        "Cannot store the value of attribute name: it holds a control character that XML does not allow";
    struct Case {
        std::string value, message;
    };
    const Case cases[] = {
        {"a\xC3(b", notUtf8},           // a lead byte without its continuation
        {"\xC0\xAF", notUtf8},          // an overlong form of '/'
        {"\xED\xA0\x80", notUtf8},      // a surrogate
        {"\xF4\x90\x80\x80", notUtf8},  // past U+10FFFF
        {"ab\xE2\x82", notUtf8},        // cut off at the end
        {"\x80", notUtf8},              // a continuation byte alone
        {"\xEF\xBF\xBF", notXml},       // U+FFFF
        {"a\xEF\xBF\xBE", notXml},      // U+FFFE
        {"\x01", control},              // U+0001
        {"a\x1F", control},             // U+001F
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf([&] { item.setStringAttribute(d.name, c.value); }), c.message);
        EXPECT_EQ(nameOf(item), "kept");
    }
    EXPECT_EQ(messageOf([&] { item.setStringAttribute(d.note, "\xFF"); }),
              "Cannot store the value of attribute note: it is not valid UTF-8");
    EXPECT_EQ(item.getStringAttribute(d.note), "kept note");
    EXPECT_EQ(messageOf([&] {
                  item.implementation()->setStringArrayAttribute(d.tags, {"ok", "\xFE"}, true);
              }),
              "Cannot store the value of attribute tags: it is not valid UTF-8");

    // Whatever XML can hold is kept, and a saved document reads it back.
    const std::vector<std::string> held = {
        "\t\n\r",
        "a\r\nb ",
        "\x7F",
        "\xEF\xBF\xBD",                                // U+FFFD
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",  // e acute, euro sign, a face
        "\xF4\x8F\xBF\xBF",                          // U+10FFFF, the last character
    };
    for (const std::string& value : held) make(root, d.Item, value);
    net->CloseWithUpdate();
    auto reopened = network();
    reopened->OpenExisting("model.xml", "", CHANGES_LOST_DEFAULT);
    std::multiset<std::string> read;
    for (const ObjectHandle& o : reopened->GetRootObject().GetChildrenOfKind(d.Item)) read.insert(nameOf(o));
    std::multiset<std::string> expected(held.begin(), held.end());
    expected.insert("kept");
    EXPECT_EQ(read, expected);
}

TEST_F(DomObjects, ValuesAreReadFromTheLeadingCharactersOfTheirTexts) {
    ObjectHandle item = make(root, d.Item, "i");
    struct Case {
        const char* text;
        bool flag;
        int64_t size;
    };
    for (const Case& c : {Case{"t", true, 0}, Case{"True", false, 0}, Case{"1", false, 1}, Case{"yes", false, 0},
                          Case{"12abc", false, 12}, Case{" -3", false, -3}, Case{"", false, 0}}) {
        setRaw(item, "flag", c.text);
        setRaw(item, "size", c.text);
        EXPECT_EQ(item.getBooleanAttribute(d.flag), c.flag) << c.text;
        EXPECT_EQ(item.getIntegerAttribute(d.size), c.size) << c.text;
    }
    setRaw(item, "weight", "2.5abc");
    EXPECT_EQ(item.getRealAttribute(d.weight), 2.5);
    setRaw(item, "weight", "");
    EXPECT_EQ(item.getRealAttribute(d.weight), 0.0);
    setRaw(item, "weight", "abc");
    EXPECT_EQ(messageOf([&] { item.getRealAttribute(d.weight); }), "Attr is of non-float format");
}

TEST_F(DomObjects, TextAttributesAreChildElements) {
    ObjectHandle item = make(root, d.Item, "i");
    EXPECT_EQ(item.getStringAttribute(d.note), "");
    ObjectHandle sub = make(item, d.Item, "sub");
    item.setStringAttribute(d.note, "a<b\nc");
    EXPECT_EQ(childTags(item), "Item note");
    EXPECT_EQ(item.getStringAttribute(d.note), "a<b\nc");
    // The text element is no child object.
    EXPECT_EQ(item.GetAllChildren().size(), 1u);
    ObjectHandle later = make(item, d.Item, "later");
    EXPECT_EQ(childTags(item), "Item Item note");

    ObjectHandle other = make(root, d.Item, "other");
    auto* e = elementOf(other);
    xercesc::DOMElement* note = e->getOwnerDocument()->createElement(u"note");
    e->appendChild(note);
    EXPECT_EQ(other.getStringAttribute(d.note), "");
    other.setStringAttribute(d.note, "now");
    EXPECT_EQ(other.getStringAttribute(d.note), "now");
    note->insertBefore(e->getOwnerDocument()->createComment(u"c"), note->getFirstChild());
    EXPECT_EQ(messageOf([&] { other.getStringAttribute(d.note); }),
              "ArdoDom::setTextValue:Existing node is not a child node!");
    EXPECT_EQ(messageOf([&] { other.setStringAttribute(d.note, "x"); }),
              "ArdoDom::setTextValue:Existing node is not a child node!");
}

TEST_F(DomObjects, TextValuesReadBackAsWritten) {
    ObjectHandle item = make(root, d.Item, "i");
    ObjectHandle sub = make(item, d.Item, "sub");
    ObjectHandle empty = make(root, d.Item, "empty");
    item.setStringAttribute(d.note, "\tline 1\nline 2 ");
    sub.setStringAttribute(d.note, "\n");
    empty.setStringAttribute(d.note, "");
    net->CloseWithUpdate();
    EXPECT_NE(domtest::readFile("model.xml").find("\t\t<note>\r\n\t\t\t\tline 1\r\nline 2 \r\n\t\t</note>"),
              std::string::npos);
    auto n = network();
    n->OpenExisting("model.xml", "", CHANGES_LOST_DEFAULT);
    std::map<std::string, std::string> notes;
    std::function<void(const ObjectHandle&)> collect = [&](const ObjectHandle& o) {
        for (const ObjectHandle& c : o.GetAllChildren()) {
            notes[nameOf(c)] = c.getStringAttribute(d.note);
            collect(c);
        }
    };
    collect(n->GetRootObject());
    EXPECT_EQ(notes["i"], "\tline 1\nline 2 ");
    EXPECT_EQ(notes["sub"], "\n");
    EXPECT_EQ(notes["empty"], "");
}

TEST_F(DomObjects, SchemaDefaultsCountForAllButStrings) {
    auto n = opened(domtest::document("<Box/><Item/>"));
    ObjectHandle box = *n->GetRootObject().GetChildrenOfKind(d.Box).begin();
    ObjectHandle item = *n->GetRootObject().GetChildrenOfKind(d.Item).begin();
    EXPECT_EQ(raw(box, "label"), "fromSchema");
    EXPECT_EQ(box.getStringAttribute(d.label), "");
    EXPECT_TRUE(item.getBooleanAttribute(d.flag));
    // A value written over one the schema supplied is the document's own.
    box.setStringAttribute(d.label, "mine");
    EXPECT_EQ(box.getStringAttribute(d.label), "mine");
    EXPECT_EQ(raw(box, "label"), "mine");
}

// ---- children ----

TEST_F(DomObjects, ChildrenAreGroupedByClassName) {
    make(root, d.Item, "i1");
    make(root, d.Box, "b1");
    make(root, d.Item, "i2");
    make(root, d.Box, "b2");
    make(root, d.Link, "l1");
    make(root, d.Diamond, "d1", d.rights);
    EXPECT_EQ(childTags(root), "Box Box Diamond Item Item Link");
    EXPECT_EQ(names(children(root, noChildRole)), "b1 b2 d1 i1 i2 l1");
    EXPECT_EQ(names(children(root, d.items)), "i1 i2");
}

TEST_F(DomObjects, ChildRolesWhereTheClassesDoNotTell) {
    ObjectHandle left = make(root, d.Diamond, "left", d.lefts);
    ObjectHandle item = make(root, d.Item, "item");
    EXPECT_EQ(raw(left, "__child_as"), "lefts");
    EXPECT_EQ(raw(item, "__child_as"), "<none>");
    EXPECT_EQ(names(children(root, d.lefts)), "left");
    EXPECT_EQ(names(children(root, d.rights)), "");
    EXPECT_EQ(ObjectHandle(left.implementation()->getParent(d.leftRoot)), root);
    EXPECT_FALSE(ObjectHandle(left.implementation()->getParent(d.rightRoot)));
    EXPECT_EQ(messageOf([&] { make(root, d.Diamond, "x"); }), "Role must be specified for Diamond-s in Root-s");
    EXPECT_EQ(messageOf([&] { make(root, d.Item, "x", d.contents); }),
              "Invalid childrole specified for creating Item-s in Root-s");
    EXPECT_EQ(messageOf([&] { make(root, d.Box, "x", d.items); }), "Invalid child specified: Box-s in Root-s");
    EXPECT_EQ(messageOf([&] { children(root, d.contents); }), "Invalid role specified");

    // Moving to the other role of the same parent rewrites the role only.
    make(root, d.Box, "box");
    left.implementation()->setParent(root.implementation(), d.rightRoot, true);
    EXPECT_EQ(raw(left, "__child_as"), "rights");
    EXPECT_EQ(childTags(root), "Box Diamond Item");
    EXPECT_EQ(messageOf([&] { left.implementation()->setParent(root.implementation(), noParentRole, true); }),
              "Childrole has to be specified");
    EXPECT_EQ(messageOf([&] { item.implementation()->setParent(root.implementation(), d.itemBox, true); }),
              "Invalid parent specified");
    EXPECT_EQ(messageOf([&] { item.implementation()->setParent(item.implementation(), d.parentItem, true); }),
              "setParent: an object can not be moved into its own subtree");

    // Under two roles, deleting through one keeps the object under the other.
    setRaw(left, "__child_as", "lefts rights");
    left.implementation()->setParent(nullptr, d.leftRoot, true);
    EXPECT_EQ(raw(left, "__child_as"), "rights");
    EXPECT_EQ(names(children(root, d.rights)), "left");
    left.implementation()->setParent(nullptr, d.rightRoot, true);
    EXPECT_EQ(childTags(root), "Box Item");
}

// The network holds its root until it closes: a deletion of it is refused,
// however it is asked for.
TEST_F(DomObjects, TheRootHasNoParentAndStays) {
    EXPECT_FALSE(root.parent());
    const std::string refusal = "The root object of a data network can not be deleted";
    EXPECT_EQ(messageOf([&] { root.implementation()->detach(); }), refusal);
    EXPECT_EQ(messageOf([&] { root.implementation()->setParent(nullptr, noParentRole, true); }), refusal);
    EXPECT_EQ(messageOf([&] { ObjectHandle(root).eraseObject(); }), refusal);
    EXPECT_TRUE(net->GetRootObject());
    EXPECT_EQ(ObjectHandle(root.implementation()->getParent(noParentRole)).uniqueId(), 0u);
}

TEST_F(DomObjects, SetChildrenKeepsWhatStays) {
    ObjectHandle a = make(root, d.Item, "a");
    ObjectHandle b = make(root, d.Item, "b");
    ObjectHandle c = make(root, d.Item, "c");
    ObjectHandle box = make(root, d.Box, "box");
    a.setAssociation(d.next, {b});
    uint32_t aId = a.uniqueId();
    root.implementation()->setChildren(d.items, {b.implementation(), a.implementation()}, true);
    EXPECT_EQ(names(children(root, noChildRole)), "box b a");
    EXPECT_EQ(a.uniqueId(), aId);
    EXPECT_EQ(names(a.getAssociation(d.next)), "b");
    EXPECT_EQ(messageOf([&] { c.parent(); }), "The object was deleted or its data network was closed")
        << "a child left out is deleted";

    // Every new child is checked before anything is removed.
    EXPECT_EQ(messageOf([&] {
                  root.implementation()->setChildren(d.items, {a.implementation(), box.implementation()}, true);
              }),
              "Invalid child specified");
    ObjectHandle diamond = make(root, d.Diamond, "diamond", d.lefts);
    EXPECT_EQ(messageOf([&] {
                  root.implementation()->setChildren(noChildRole, {a.implementation(), diamond.implementation()}, true);
              }),
              "Childrole has to be specified");
    EXPECT_EQ(names(children(root, noChildRole)), "box diamond b a");
    // Moving children from elsewhere sorts them in.
    ObjectHandle inBox = make(box, d.Item, "inBox");
    root.implementation()->setChildren(d.items, {a.implementation(), inBox.implementation(), b.implementation()}, true);
    EXPECT_EQ(names(children(root, d.items)), "a inBox b");
    EXPECT_EQ(childTags(box), "");
}

// ---- links ----

TEST_F(DomObjects, PeersOnBothEnds) {
    ObjectHandle box = make(root, d.Box, "box");
    ObjectHandle i1 = make(root, d.Item, "i1");
    ObjectHandle i2 = make(root, d.Item, "i2");
    box.setAssociation(d.referrers, {i1, i2});
    std::string ids = idOf(i1) + " " + idOf(i2);
    EXPECT_EQ(raw(box, "referrers"), ids);
    EXPECT_EQ(raw(i1, "ref"), idOf(box));
    // The same set changes nothing, not even the order.
    box.implementation()->setAssociation(d.referrers, {i2.implementation(), i1.implementation()}, PEERS, true);
    EXPECT_EQ(raw(box, "referrers"), ids);
    box.setAssociation(d.referrers, {i2});
    EXPECT_EQ(raw(box, "referrers"), idOf(i2));
    EXPECT_EQ(raw(i1, "ref"), "<none>");
    // An end of at most one peer is taken over by the new partner.
    ObjectHandle other = make(root, d.Box, "other");
    other.setAssociation(d.referrers, {i2});
    EXPECT_EQ(raw(i2, "ref"), idOf(other));
    EXPECT_EQ(raw(box, "referrers"), "<none>");
    EXPECT_EQ(names(i2.getAssociation(d.ref)), "other");
    other.setAssociation(d.referrers, {});
    EXPECT_EQ(raw(other, "referrers"), "<none>");
    EXPECT_EQ(raw(i2, "ref"), "<none>");

    // Unnamed roles are stored under their generated names.
    ObjectHandle left = make(root, d.Left, "left");
    ObjectHandle right = make(root, d.Right, "right");
    left.setAssociation(d.toRight, {right});
    EXPECT_EQ(raw(left, "rights"), idOf(right));
    EXPECT_EQ(raw(right, "lefts"), idOf(left));
}

TEST_F(DomObjects, LongBackListsStayExact) {
    // A hundred items refer to one box: the box's list is long enough to be
    // kept indexed, and must read as the plain text would.
    ObjectHandle box = make(root, d.Box, "box");
    std::vector<ObjectHandle> items;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        items.push_back(make(root, d.Item, "i" + std::to_string(i)));
        items.back().setAssociation(d.ref, {box});
        expected += (i ? " " : "") + idOf(items.back());
    }
    ASSERT_GT(expected.size(), 256u);
    EXPECT_EQ(raw(box, "referrers"), expected);
    items[50].setAssociation(d.ref, {box});
    EXPECT_EQ(raw(box, "referrers"), expected);

    items[0].setAssociation(d.ref, {});
    items[0].setAssociation(d.ref, {box});
    expected = expected.substr(idOf(items[0]).size() + 1) + " " + idOf(items[0]);
    EXPECT_EQ(raw(box, "referrers"), expected);

    // A list written by other means is read again.
    ObjectHandle extra = make(root, d.Item, "extra");
    expected += " " + fromX(static_cast<DomObject*>(extra.implementation())->ensureElementId());
    setRaw(box, "referrers", expected);
    extra.setAssociation(d.ref, {box});
    EXPECT_EQ(raw(box, "referrers"), expected);
    EXPECT_EQ(raw(extra, "ref"), idOf(box));
    EXPECT_EQ(box.getAssociation(d.referrers).size(), 101u);
}

TEST_F(DomObjects, LongListsRewrittenByTheBackendAreReadAgain) {
    // A right linked from a hundred lefts keeps their ids in a list long
    // enough to be indexed. The list is then written whole, with one left
    // swapped for another of an id as long, so that the text keeps its
    // length: in place, or after the list was removed. The next link from
    // the left that was dropped must find itself missing and be added.
    struct Case {
        const char* how;
        bool removeFirst;
    };
    for (const Case& c : {Case{"written over in place", false}, Case{"removed, then written anew", true}}) {
        SCOPED_TRACE(c.how);
        ObjectHandle right = make(root, d.Right, "right");
        std::vector<ObjectHandle> lefts;
        for (int i = 0; i <= 100; ++i) {
            lefts.push_back(make(root, d.Left, "l" + std::to_string(i)));
            static_cast<DomObject*>(lefts.back().implementation())->ensureElementId();
        }
        // Two neighbours with ids of one length (ids grow one digit at most
        // once among these).
        size_t k = 0;
        while (idOf(lefts[k]).size() != idOf(lefts[k + 1]).size()) ++k;
        ObjectHandle outside = lefts[k], dropped = lefts[k + 1];
        std::set<ObjectHandle> linked(lefts.begin(), lefts.end()), swapped = linked;
        linked.erase(outside);
        swapped.erase(dropped);
        for (ObjectHandle l : linked) l.setAssociation(d.toRight, {right});
        const std::string before = raw(right, "lefts");
        ASSERT_GT(before.size(), 256u);

        if (c.removeFirst) right.setAssociation(d.toLeft, {});
        right.setAssociation(d.toLeft, swapped);
        ASSERT_EQ(raw(right, "lefts").size(), before.size());
        ASSERT_EQ(raw(dropped, "rights"), "<none>");

        dropped.setAssociation(d.toRight, {right});
        EXPECT_EQ(raw(right, "lefts").size(), before.size() + 1 + idOf(dropped).size());
        EXPECT_EQ(raw(dropped, "rights"), idOf(right));
        EXPECT_EQ(right.getAssociation(d.toLeft).size(), 101u);
    }
}

TEST_F(DomObjects, LinkObjects) {
    ObjectHandle item = make(root, d.Item, "item");
    ObjectHandle item2 = make(root, d.Item, "item2");
    ObjectHandle box = make(root, d.Box, "box");
    ObjectHandle link = make(root, d.Link, "link");
    link.setAssociation(d.src, {item}, TARGETFROMCLASS);
    link.setAssociation(d.dst, {box}, TARGETFROMCLASS);
    EXPECT_EQ(raw(link, "src_end_"), idOf(item));
    EXPECT_EQ(raw(link, "dst_end_"), idOf(box));
    EXPECT_EQ(raw(item, "dst"), idOf(link));
    EXPECT_EQ(raw(box, "src"), idOf(link));
    EXPECT_EQ(names(item.getAssociation(d.dst)), "box");
    EXPECT_EQ(names(box.getAssociation(d.src)), "item");
    EXPECT_EQ(names(item.getAssociation(d.dst, LINKS)), "link");
    EXPECT_EQ(names(link.getAssociation(d.src, TARGETFROMCLASS)), "item");

    link.setAssociation(d.src, {item2}, TARGETFROMCLASS);
    EXPECT_EQ(raw(link, "src_end_"), idOf(item2));
    EXPECT_EQ(raw(item, "dst"), "<none>");
    EXPECT_EQ(raw(item2, "dst"), idOf(link));

    EXPECT_EQ(messageOf([&] { item.setAssociation(d.dst, {box}); }), "Invalid access for class association role dst");
    EXPECT_EQ(messageOf([&] { item.setAssociation(d.next, {item2}, LINKS); }),
              "Invalid access for non-class association role next");
    EXPECT_EQ(messageOf([&] { item.getAssociation(d.next, TARGETFROMCLASS); }),
              "Invalid access for non-class association role next");
    EXPECT_EQ(messageOf([&] {
                  link.setAssociation(d.src, {item, item2}, TARGETFROMCLASS);
              }),
              "Role src of Link \"link\" in Root holds at most one peer, and 2 were given");
    link.setAssociation(d.dst, {}, TARGETFROMCLASS);
    EXPECT_EQ(messageOf([&] {
                  box.setAssociation(d.src, {}, LINKS);
                  box.getAssociation(d.src);
              }),
              "<no exception>");
    setRaw(item, "dst", idOf(link));
    EXPECT_EQ(messageOf([&] { item.getAssociation(d.dst); }), "Invalid assocClass, (missing _end_ attribute)");
}

// A link is written only where reading it back would find an object of the
// role's class, as the in-memory store refuses it.
TEST_F(DomObjects, LinksToObjectsOfAnotherClassAreRefused) {
    ObjectHandle item = make(root, d.Item, "item");
    ObjectHandle box = make(root, d.Box, "box");
    ObjectHandle link = make(root, d.Link, "link");
    ObjectHandle left = make(root, d.Left, "left");
    ObjectHandle diamond = make(root, d.Diamond, "diamond", d.rights);
    item.setAssociation(d.ref, {box});
    struct Case {
        const ObjectHandle& object;
        const ::Uml::AssociationRole& role;
        std::vector<ObjectHandle> peers;
        int mode;
        std::string message;
    } cases[] = {
        {item, d.next, {box}, PEERS, "invalid association!"},
        {box, d.referrers, {item, left}, PEERS, "invalid association!"},
        {link, d.src, {box}, TARGETFROMCLASS, "invalid association!"},
        {item, d.dst, {box}, LINKS, "invalid association!"},
        {left, d.toRight, {diamond}, PEERS, "<no exception>"},  // a class derived from the role's
    };
    for (const Case& c : cases) {
        std::vector<ObjectImplementation*> peers;
        for (const ObjectHandle& p : c.peers) peers.push_back(p.implementation());
        EXPECT_EQ(messageOf([&] { c.object.implementation()->setAssociation(c.role, peers, c.mode, true); }),
                  c.message)
            << nameOf(c.object) << " " << std::string(c.role.name());
    }
    EXPECT_EQ(raw(item, "next"), "<none>");
    EXPECT_EQ(raw(box, "referrers"), idOf(item));
    EXPECT_EQ(raw(link, "src_end_"), "<none>");
    EXPECT_EQ(raw(item, "dst"), "<none>");
    EXPECT_EQ(raw(left, "rights"), idOf(diamond));
}

TEST_F(DomObjects, BrokenIdsFailWithAMessage) {
    ObjectHandle item = make(root, d.Item, "item");
    setRaw(item, "_id", "id3");
    setRaw(item, "next", "id999");
    EXPECT_EQ(messageOf([&] { item.getAssociation(d.next); }), "Dangling id 'id999' in attribute next of Item id3");
    setRaw(item, "next", "idzz");
    EXPECT_EQ(messageOf([&] { item.getAssociation(d.next); }), "Invalid id 'idzz' in attribute next of Item id3");
    // Deleting checks first and changes nothing.
    EXPECT_EQ(messageOf([&] { item.implementation()->detach(); }), "Invalid id 'idzz' in attribute next of Item id3");
    EXPECT_TRUE(item.parent());
    setRaw(item, "_archetype", "id998");
    EXPECT_EQ(messageOf([&] { item.archetype(); }), "Dangling id 'id998' in attribute _archetype of Item id3");
}

TEST_F(DomObjects, DeletionRemovesEveryReference) {
    ObjectHandle a = make(root, d.Item, "a");
    ObjectHandle sub = make(a, d.Item, "sub");
    ObjectHandle b = make(root, d.Item, "b");
    ObjectHandle box = make(root, d.Box, "box");
    ObjectHandle link = make(root, d.Link, "link");
    a.setAssociation(d.next, {b});
    box.setAssociation(d.referrers, {sub, b});
    link.setAssociation(d.src, {sub}, TARGETFROMCLASS);
    link.setAssociation(d.dst, {box}, TARGETFROMCLASS);
    uint32_t subId = sub.uniqueId();
    std::string subStored = idOf(sub);

    a.implementation()->detach();
    EXPECT_EQ(raw(b, "prev"), "<none>");
    EXPECT_EQ(raw(box, "referrers"), idOf(b));
    EXPECT_EQ(raw(link, "src_end_"), "<none>");
    EXPECT_EQ(raw(link, "dst_end_"), idOf(box)) << "a link object is not deleted with an end";
    EXPECT_FALSE(net->ObjectById(subId));
    EXPECT_EQ(childTags(root), "Box Item Link");
    (void)subStored;

    // Deleting a link object takes it off its ends.
    link.implementation()->detach();
    EXPECT_EQ(raw(box, "src"), "<none>");
}

// ---- archetypes ----

TEST_F(DomObjects, InstancesCopyTheSubtreeAndItsInnerLinks) {
    ObjectHandle arch = make(root, d.Item, "arch");
    ObjectHandle s1 = make(arch, d.Item, "s1");
    ObjectHandle s2 = make(arch, d.Item, "s2");
    ObjectHandle s11 = make(s1, d.Item, "s11");
    s1.setAssociation(d.next, {s2});
    arch.setIntegerAttribute(d.size, 42);

    ObjectHandle inst = derive(root, arch, false, "inst");
    EXPECT_EQ(raw(inst, "_archetype"), idOf(arch));
    EXPECT_EQ(raw(inst, "_subtype"), "false");
    EXPECT_EQ(raw(inst, "_real_archetype"), "<none>");
    EXPECT_EQ(raw(arch, "_instances"), idOf(inst));
    EXPECT_EQ(inst.getIntegerAttribute(d.size), 42);
    EXPECT_TRUE(inst.isInstance());
    EXPECT_FALSE(inst.isSubtype());
    EXPECT_TRUE(inst.hasRealArchetype());

    std::set<ObjectHandle> copies = inst.GetAllChildren();
    ASSERT_EQ(copies.size(), 2u);
    ObjectHandle c1, c2;
    for (const ObjectHandle& c : copies) (nameOf(c) == "s1" ? c1 : c2) = c;
    EXPECT_EQ(nameOf(c2), "s2");
    EXPECT_EQ(raw(c1, "_archetype"), idOf(s1));
    EXPECT_EQ(raw(c1, "_real_archetype"), "false");
    EXPECT_EQ(raw(c1, "_subtype"), "false");
    EXPECT_FALSE(c1.hasRealArchetype());
    EXPECT_EQ(names(c1.GetAllChildren()), "s11");
    EXPECT_EQ(names(c1.getAssociation(d.next)), "s2");
    EXPECT_EQ(*c1.getAssociation(d.next).begin(), c2);

    EXPECT_EQ(messageOf([&] { make(inst, d.Item, "x"); }), "createChild: Instantiated objects can not be modified!");
    // Nor does a derived object or instance of another archetype go in:
    // only the backend's own copies of the archetype's children do.
    ObjectHandle other = make(root, d.Item, "other");
    for (bool subtype : {true, false})
        EXPECT_EQ(messageOf([&] { derive(inst, other, subtype, "x"); }),
                  "createChild: Instantiated objects can not be modified!")
            << subtype;
    EXPECT_EQ(names(children(inst, d.subItems)), "s1 s2");
    EXPECT_EQ(raw(other, "_derived") + raw(other, "_instances"), "<none><none>");
    EXPECT_EQ(messageOf([&] { arch.hasRealArchetype(); }),
              "hasRealArchetype() can be evaluated only on instantiated  or derived objects, or (inherited)children "
              "of derived objects.");
    (void)s11;
}

TEST_F(DomObjects, ValuesAndNewChildrenReachTheCopies) {
    ObjectHandle arch = make(root, d.Item, "arch");
    ObjectHandle derived = derive(root, arch, true, "derived");
    ObjectHandle inst = derive(root, arch, false, "inst");
    EXPECT_EQ(raw(derived, "_desynched_atts"), "name");
    EXPECT_TRUE(derived.isSubtype());

    arch.setIntegerAttribute(d.size, 3);
    EXPECT_EQ(derived.getIntegerAttribute(d.size), 3);
    derived.setIntegerAttribute(d.size, 4);
    derived.setIntegerAttribute(d.size, 5);
    EXPECT_EQ(raw(derived, "_desynched_atts"), "name size");
    arch.setIntegerAttribute(d.size, 6);
    EXPECT_EQ(derived.getIntegerAttribute(d.size), 5);
    EXPECT_EQ(inst.getIntegerAttribute(d.size), 6);
    arch.setStringAttribute(d.name, "renamed");
    EXPECT_EQ(nameOf(derived), "derived");

    make(arch, d.Item, "child");
    EXPECT_EQ(names(derived.GetAllChildren()), "child");
    EXPECT_EQ(names(inst.GetAllChildren()), "child");
    ObjectHandle copy = *inst.GetAllChildren().begin();
    EXPECT_EQ(raw(copy, "_real_archetype"), "false");

    // Deleting the archetype deletes its copies. Their non-persistent values,
    // kept beside the document, go with them.
    arch.implementation()->setNonpersistentStringAttribute(d.scratch, "passed down", true);
    ASSERT_EQ(inst.implementation()->getNonpersistentStringAttribute(d.scratch), "passed down");
    arch.implementation()->detach();
    const std::string gone = "The object was deleted or its data network was closed";
    for (const ObjectHandle& copy : {derived, inst}) {
        EXPECT_EQ(messageOf([&] { copy.parent(); }), gone);
        EXPECT_EQ(messageOf([&] { copy.implementation()->getNonpersistentStringAttribute(d.scratch); }), gone);
        EXPECT_EQ(messageOf([&] { copy.implementation()->setNonpersistentStringAttribute(d.scratch, "lost", true); }),
                  gone);
    }
    EXPECT_EQ(childTags(root), "");
}

TEST_F(DomObjects, LinksMadeInsideAnArchetypeReachItsCopies) {
    ObjectHandle arch = make(root, d.Item, "arch");
    ObjectHandle s1 = make(arch, d.Item, "s1");
    ObjectHandle s2 = make(arch, d.Item, "s2");
    ObjectHandle inst = derive(root, arch, false, "inst");
    ObjectHandle c1, c2;
    for (const ObjectHandle& c : inst.GetAllChildren()) (nameOf(c) == "s1" ? c1 : c2) = c;

    s1.setAssociation(d.next, {s2});
    EXPECT_EQ(names(c1.getAssociation(d.next)), "s2");
    EXPECT_EQ(*c1.getAssociation(d.next).begin(), c2);
    EXPECT_EQ(messageOf([&] { c1.setAssociation(d.next, {}); }),
              "Links can not be added/removed to/from children of instance objects!");
    ObjectHandle s3 = make(arch, d.Item, "s3");
    s1.setAssociation(d.next, {s3});
    EXPECT_EQ(names(c1.getAssociation(d.next)), "s3");
    s1.setAssociation(d.next, {});
    EXPECT_TRUE(c1.getAssociation(d.next).empty());

    // A reference keeps its target in every copy.
    ObjectHandle box = make(root, d.Box, "box");
    ObjectHandle derived = derive(root, arch, true, "derived");
    arch.setAssociation(d.ref, {box});
    EXPECT_EQ(names(inst.getAssociation(d.ref)), "box");
    EXPECT_EQ(names(derived.getAssociation(d.ref)), "box");
    EXPECT_EQ(names(box.getAssociation(d.referrers)), "arch inst derived");
}

// A subtype may delete an inherited child. A link set on the archetype from
// or to that child passes the subtype by, and the objects derived from it or
// instantiated of it, which lack the child with it: they keep what they have.
TEST_F(DomObjects, LinksSetOnAnArchetypePassByTheCopiesThatDeletedTheirEnd) {
    ObjectHandle arch = make(root, d.Item, "arch");
    ObjectHandle x = make(arch, d.Item, "x");
    ObjectHandle y = make(arch, d.Item, "y");
    ObjectHandle derived = derive(root, arch, true, "derived");
    for (const ObjectHandle& c : derived.GetAllChildren())
        if (nameOf(c) == "x") c.implementation()->detach();
    const std::vector<ObjectHandle> copies{derived, derive(root, derived, true, "further"),
                                           derive(root, derived, false, "inst")};

    x.setAssociation(d.next, {y});
    EXPECT_EQ(names(y.getAssociation(d.prev)), "x");
    for (const ObjectHandle& copy : copies) {
        SCOPED_TRACE(nameOf(copy));
        ASSERT_EQ(names(copy.GetAllChildren()), "y");
        EXPECT_TRUE(copy.GetAllChildren().begin()->getAssociation(d.prev).empty());
    }
    y.setAssociation(d.prev, {});
    EXPECT_TRUE(x.getAssociation(d.next).empty());
}

TEST_F(DomObjects, ChildrenSetOnAnArchetypeReachItsCopies) {
    ObjectHandle arch = make(root, d.Item, "arch");
    ObjectHandle c1 = make(arch, d.Item, "c1");
    ObjectHandle loose = make(root, d.Item, "loose");
    ObjectHandle inst = derive(root, arch, false, "inst");
    ObjectHandle derived = derive(root, arch, true, "derived");
    ObjectHandle own = make(derived, d.Item, "own");

    arch.implementation()->setChildren(d.subItems, {c1.implementation(), loose.implementation()}, true);
    EXPECT_EQ(names(inst.GetAllChildren()), "c1 loose");
    EXPECT_EQ(names(children(derived, d.subItems)), "c1 loose own");

    EXPECT_EQ(messageOf([&] { inst.implementation()->setChildren(d.subItems, {}, true); }),
              "Instance objects can not be modified!");
    EXPECT_EQ(messageOf([&] { derived.implementation()->setChildren(d.subItems, {own.implementation()}, true); }),
              "Inherited children objects can not be deleted!");
    EXPECT_EQ(names(children(derived, d.subItems)), "c1 loose own");
}

// The objects below, in the document's order, each with its children in
// brackets: "A(c x) D(c x)".
std::string layout(const ObjectHandle& o) {
    std::string out;
    for (ObjectImplementation* impl : children(o, noChildRole)) {
        ObjectHandle c(impl);
        std::string inner = layout(c);
        out += (out.empty() ? "" : " ") + nameOf(c) + (inner.empty() ? "" : "(" + inner + ")");
    }
    return out;
}

// Children set on an archetype take, in each object derived from it, the
// inherited copy of each that the copy's derived root holds, passing over
// what an object derived on its own below the root holds, as the in-memory
// store does: an object derived from a child on its own is no copy of it,
// although FindCorrespondingSubtype (or -Instance) may find it first. Where
// there is none, a copy is made. Each row builds a model, sets A's children
// and gives the model that follows.
TEST_F(DomObjects, ChildrenSetOnAnArchetypeTakeTheInheritedCopiesOfEachDerivedRoot) {
    struct Case {
        const char* what;
        std::function<void(const ObjectHandle& top)> run;
        std::string after;
    };
    auto setChildren = [&](const ObjectHandle& a, const std::vector<ObjectHandle>& list, bool direct = true) {
        std::vector<ObjectImplementation*> impls;
        for (const ObjectHandle& h : list) impls.push_back(h.implementation());
        a.implementation()->setChildren(d.subItems, impls, direct);
    };
    // A holding c and x, with a subtype D and an instance I; c and x given
    // back to A, each twice.
    auto listedTwice = [&](const ObjectHandle& top, bool direct) {
        ObjectHandle a = make(top, d.Item, "A"), c = make(a, d.Item, "c"), x = make(top, d.Item, "x");
        derive(top, a, true, "D");
        derive(top, a, false, "I");
        setChildren(a, {c, x, c, x}, direct);
    };
    // A holding c (and another child where named), and D, a subtype of A
    // that deleted its copy of c.
    struct Model {
        ObjectHandle a, c, sub;
    };
    auto withoutCopy = [&](const ObjectHandle& top, const char* other = nullptr) {
        ObjectHandle a = make(top, d.Item, "A"), c = make(a, d.Item, "c");
        if (other) make(a, d.Item, other);
        ObjectHandle sub = derive(top, a, true, "D");
        childNamed(sub, "c").implementation()->detach();
        return Model{a, c, sub};
    };
    // P holding A holding c; R a subtype of P, and D a subtype of A moved
    // into R.
    auto nested = [&](const ObjectHandle& top) {
        ObjectHandle p = make(top, d.Item, "P"), a = make(p, d.Item, "A"), c = make(a, d.Item, "c");
        ObjectHandle sub = derive(top, a, true, "D");
        sub.implementation()->setParent(derive(top, p, true, "R").implementation(), d.parentItem, true);
        return Model{a, c, sub};
    };
    const Case cases[] = {
        {"a child listed twice, set directly", [&](const ObjectHandle& top) { listedTwice(top, true); },
         "A(c x) D(c x) I(c x)"},
        {"a child listed twice, set by a copy walk", [&](const ObjectHandle& top) { listedTwice(top, false); },
         "A(c x) D(c x) I(c x)"},
        {"a copy the subtype deleted is made again",
         [&](const ObjectHandle& top) {
             Model m = withoutCopy(top);
             setChildren(m.a, {m.c});
         },
         "A(c) D(c)"},
        {"two subtypes of the child in the subtype are no copies of it: one is made beside them",
         [&](const ObjectHandle& top) {
             Model m = withoutCopy(top);
             ObjectHandle y1 = make(m.sub, d.Item, "y1"), y2 = make(m.sub, d.Item, "y2");
             // Made in the other order than the walk meets them.
             derive(y2, m.c, true, "s2");
             ObjectHandle first = derive(y1, m.c, true, "s1");
             ASSERT_EQ(m.c.FindCorrespondingSubtype(m.sub), first);
             setChildren(m.a, {m.c});
         },
         "A(c) D(c y1(s1) y2(s2))"},
        {"nor is one alone",
         [&](const ObjectHandle& top) {
             Model m = withoutCopy(top);
             derive(make(m.sub, d.Item, "y"), m.c, true, "s");
             setChildren(m.a, {m.c});
         },
         "A(c) D(c y(s))"},
        {"a copy that left the subtype with a child moved to the archetype",
         [&](const ObjectHandle& top) {
             Model m = withoutCopy(top);
             ObjectHandle w = make(m.sub, d.Item, "w");
             derive(w, m.c, true, "s");
             setChildren(m.a, {m.c, w});
         },
         "A(c w(s)) D(c w(s))"},
        {"a copy deleted with a child the list leaves out",
         [&](const ObjectHandle& top) {
             Model m = withoutCopy(top, "x");
             derive(childNamed(m.sub, "x"), m.c, true, "s");
             setChildren(m.a, {m.c});
         },
         "A(c) D(c)"},
        {"copies of the archetype inherited with its parent, a subtype and an instance; the list set again",
         [&](const ObjectHandle& top) {
             ObjectHandle p = make(top, d.Item, "P"), a = make(p, d.Item, "A"), c = make(a, d.Item, "c");
             derive(top, p, true, "R");
             derive(top, p, false, "Q");
             ObjectHandle x = make(top, d.Item, "x");
             setChildren(a, {c, x});
             setChildren(a, {c, x});
         },
         "P(A(c x)) R(A(c x)) Q(A(c x))"},
        {"a subtype of a subtype, and an instance of it, beside its own child",
         [&](const ObjectHandle& top) {
             ObjectHandle a = make(top, d.Item, "A"), c = make(a, d.Item, "c");
             ObjectHandle sub = derive(top, a, true, "D");
             derive(top, sub, true, "E");
             derive(top, sub, false, "F");
             make(sub, d.Item, "own");
             setChildren(a, {make(top, d.Item, "x"), c});
         },
         "A(x c) D(c x own) E(c own x) F(c own x)"},
        // D, a subtype of A, moved into R, a subtype of A's parent P, lies
        // below the derived root of R's copy of A and comes first in R: its
        // copies stand for A in D, not in R's copy of A, and stay there.
        {"a subtype inside the derived root of another copy",
         [&](const ObjectHandle& top) {
             Model n = nested(top);
             setChildren(n.a, {n.c, make(top, d.Item, "x")});
         },
         "P(A(c x)) R(A(c x) D(c x))"},
        {"a subtype inside the derived root of another copy, the list unchanged",
         [&](const ObjectHandle& top) {
             Model n = nested(top);
             setChildren(n.a, {n.c});
         },
         "P(A(c)) R(A(c) D(c))"},
        {"a subtype inside the derived root of another copy, without its copy, the list unchanged",
         [&](const ObjectHandle& top) {
             Model n = nested(top);
             childNamed(n.sub, "c").implementation()->detach();
             setChildren(n.a, {n.c});
         },
         "P(A(c)) R(A(c) D(c))"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ObjectHandle top = make(root, d.Item, "top");
        row.run(top);
        EXPECT_EQ(layout(top), row.after);
        top.implementation()->detach();
    }
}

TEST_F(DomObjects, MovingInsideAnArchetypeMovesTheCopies) {
    ObjectHandle arch = make(root, d.Item, "arch");
    ObjectHandle s = make(arch, d.Item, "s");
    ObjectHandle inner = make(arch, d.Item, "inner");
    ObjectHandle inst = derive(root, arch, false, "inst");
    ObjectHandle innerCopy;
    for (const ObjectHandle& c : inst.GetAllChildren())
        if (nameOf(c) == "inner") innerCopy = c;

    s.implementation()->setParent(inner.implementation(), d.parentItem, true);
    EXPECT_EQ(names(inst.GetAllChildren()), "inner");
    EXPECT_EQ(names(innerCopy.GetAllChildren()), "s");
    ObjectHandle sCopy = *innerCopy.GetAllChildren().begin();
    EXPECT_EQ(sCopy.archetype(), s);
}

TEST_F(DomObjects, ChangesWalkLongChainsOfCopies) {
    // Each object derived from the one before it.
    ObjectHandle first = make(root, d.Item, "first");
    ObjectHandle inner = make(first, d.Item, "inner");
    ObjectHandle box = make(root, d.Box, "box");
    ObjectHandle extra = make(root, d.Item, "extra");
    ObjectHandle last = first;
    for (int i = 0; i < 3000; ++i) last = derive(root, last, true, "copy");
    auto lastChild = [&](const std::string& name) {
        for (const ObjectHandle& c : last.GetAllChildren())
            if (nameOf(c) == name) return c;
        return ObjectHandle();
    };
    ObjectHandle late;
    domtest::onSmallStack([&] {
        first.setIntegerAttribute(d.size, 9);
        late = make(first, d.Item, "late");
        late.implementation()->setParent(inner.implementation(), d.parentItem, true);
        first.setAssociation(d.ref, {box});
        inner.setAssociation(d.next, {late});
        first.implementation()->setChildren(d.subItems, {inner.implementation(), extra.implementation()}, true);
    });
    EXPECT_EQ(last.getIntegerAttribute(d.size), 9);
    EXPECT_EQ(names(last.getAssociation(d.ref)), "box");
    EXPECT_EQ(names(last.GetAllChildren()), "inner extra");
    ObjectHandle lastInner = lastChild("inner");
    EXPECT_EQ(names(lastInner.GetAllChildren()), "late");
    EXPECT_EQ(lastInner.getAssociation(d.next), lastInner.GetAllChildren());

    domtest::onSmallStack([&] { first.implementation()->detach(); });
    EXPECT_EQ(childTags(root), "Box");
}

TEST_F(DomObjects, DeepTreesAreWrittenAndDeleted) {
    ObjectHandle top = make(root, d.Item, "top");
    ObjectHandle bottom = top;
    for (int i = 0; i < 3000; ++i)
        bottom = ObjectHandle(createWithArchetype(d.Item, bottom, noChildRole, nullptr, false));
    bottom.setAssociation(d.next, {top});
    std::string text;
    domtest::onSmallStack([&] { writeDomToString(elementOf(root)->getOwnerDocument(), text); });
    const std::string end = "\t</Item>\n</Root>\n\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * 3001 + 2);

    // An instance copies the whole depth.
    ObjectHandle instance;
    domtest::onSmallStack([&] { instance = derive(root, top, false, "instance"); });
    int depth = 0;
    for (ObjectHandle o = instance; o; ++depth) {
        std::set<ObjectHandle> below = o.GetAllChildren();
        o = below.empty() ? ObjectHandle() : *below.begin();
    }
    EXPECT_EQ(depth, 3001);

    domtest::onSmallStack([&] { top.implementation()->detach(); });
    EXPECT_EQ(childTags(root), "");
}

TEST_F(DomObjects, AnArchetypeIsNotCopiedIntoItself) {
    ObjectHandle arch = make(root, d.Item, "arch");
    ObjectHandle inner = make(arch, d.Item, "inner");
    const std::string refused = "createChild: the archetype can not be the new object's parent or one of its ancestors";
    EXPECT_EQ(messageOf([&] { derive(arch, arch, true, "x"); }), refused);
    EXPECT_EQ(messageOf([&] { derive(inner, arch, false, "x"); }), refused);
    EXPECT_EQ(names(arch.GetAllChildren()), "inner");
    EXPECT_EQ(raw(arch, "_derived"), "<none>");
    // Into a sibling's subtree is fine.
    ObjectHandle copy = derive(inner, make(root, d.Item, "other"), true, "copy");
    EXPECT_EQ(names(inner.GetAllChildren()), "copy");
}

// ---- the copier inside one document ----

// An object's element with everything below it, as the document writes them.
std::string textOf(const ObjectHandle& h) {
    std::string text;
    writeDomToString(elementOf(h), text);
    return text;
}

// The same without the lists of derived objects, which a copy made from an
// archetype lengthens.
std::string textWithoutDerivedLists(const ObjectHandle& h) {
    return std::regex_replace(textOf(h), std::regex(" _derived=\"[^\"]*\""), "");
}

// Copies made within one document keep an archetype outside the copied
// hierarchy as their archetype. A subtype in the hierarchy deleted one of
// that archetype's inherited children: its copy loses the child the backend
// derived for it, and the archetype, itself derived, keeps its own.
TEST_F(DomObjects, TheCopierLeavesAnArchetypeOutsideTheCopiedHierarchyAsItWas) {
    ObjectHandle base = make(root, d.Item, "base");
    make(base, d.Item, "keep").setAssociation(d.next, {make(base, d.Item, "gone")});
    ObjectHandle arch = derive(root, base, true, "arch");
    arch.setIntegerAttribute(d.size, 4);
    arch.setAssociation(d.ref, {make(root, d.Box, "elsewhere")});
    ObjectHandle archKeep = childNamed(arch, "keep"), archGone = childNamed(arch, "gone");
    ObjectHandle from = make(root, d.Box, "from"), to = make(root, d.Box, "to");
    ObjectHandle sub = derive(from, arch, true, "sub");
    childNamed(sub, "gone").implementation()->detach();
    ObjectHandle subKeep = childNamed(sub, "keep");
    const std::string before = textWithoutDerivedLists(arch), goneDerived = raw(archGone, "_derived");

    AssociationMap copies;
    copyObjectHierarchy(from.implementation(), to.implementation(), net.get(), copies);
    ObjectHandle subCopy = copies.at(sub);
    EXPECT_EQ(subCopy.archetype(), arch);
    EXPECT_EQ(names(subCopy.GetAllChildren()), "keep");

    EXPECT_EQ(textWithoutDerivedLists(arch), before);
    // Its lists of derived objects gained the copies and nothing else.
    EXPECT_EQ(raw(arch, "_derived"), idOf(sub) + " " + idOf(subCopy));
    EXPECT_EQ(raw(archKeep, "_derived"), idOf(subKeep) + " " + idOf(copies.at(subKeep)));
    EXPECT_EQ(raw(archGone, "_derived"), goneDerived);
}

// A subtype copied into a plain object of its class that holds its own
// instance of the archetype's child: the instance is no inherited copy, and
// the copy is refused before anything is paired with it or changed.
TEST_F(DomObjects, TheCopierPairsNoInstanceWithAnInheritedChild) {
    ObjectHandle arch = make(root, d.Item, "arch");
    ObjectHandle part = make(arch, d.Item, "part");
    ObjectHandle sub = derive(root, arch, true, "sub");
    ObjectHandle inherited = childNamed(sub, "part");
    inherited.setIntegerAttribute(d.size, 6);
    ObjectHandle plain = make(root, d.Item, "plain");
    ObjectHandle own = derive(plain, part, false, "part");
    const std::string before = textOf(plain), archBefore = textOf(arch);

    AssociationMap copies;
    EXPECT_EQ(messageOf([&] { copyObjectHierarchy(sub.implementation(), plain.implementation(), net.get(), copies); }),
              "ArdoCopy: Item \"part\" in Root/sub cannot be copied: the destination derived no copy of Item "
              "\"part\" in Root/arch in the copy of its parent");
    EXPECT_EQ(copies.count(inherited), 0u);
    EXPECT_TRUE(std::none_of(copies.begin(), copies.end(), [&](const auto& pair) { return pair.second == own; }));
    EXPECT_EQ(textOf(plain), before);
    EXPECT_EQ(textOf(arch), archBefore);
}

// Refused for several inherited children, the copy names the first of them
// in the document, whatever order its objects took their unique ids in.
TEST_F(DomObjects, TheCopierNamesTheFirstChildItCannotPairInEveryIdOrder) {
    ObjectHandle arch = make(root, d.Item, "arch");
    make(arch, d.Item, "first");
    make(arch, d.Item, "second");
    derive(root, arch, true, "sub");
    make(root, d.Item, "plain");
    net->SaveAs(path("parts.xml"));
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "ids asked in reverse order" : "ids asked in order");
        auto n = network();
        n->OpenExisting(path("parts.xml"), "", CHANGES_LOST_DEFAULT);
        std::vector<ObjectHandle> objects, stack{n->GetRootObject()};
        while (!stack.empty()) {
            objects.push_back(stack.back());
            stack.pop_back();
            std::vector<ObjectImplementation*> children =
                objects.back().implementation()->getChildren(noChildRole, ::Uml::Class());
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it);
        }
        if (reversed) std::reverse(objects.begin(), objects.end());
        for (const ObjectHandle& o : objects) (void)o.uniqueId();
        ObjectHandle top = n->GetRootObject();
        AssociationMap copies;
        EXPECT_EQ(messageOf([&] {
                      copyObjectHierarchy(childNamed(top, "sub").implementation(),
                                          childNamed(top, "plain").implementation(), n.get(), copies);
                  }),
                  "ArdoCopy: Item \"first\" in Root/sub cannot be copied: the destination derived no copy of Item "
                  "\"first\" in Root/arch in the copy of its parent");
    }
}

}  // namespace
