// Arrays kept as text: the four forms, their readers' errors, the default
// array operations of the object interface, default-list conversions and
// ordering.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ardo/array_attributes.h"
#include "ardo/uml.h"
#include "message_of.h"
#include "text_object.h"

using namespace Ardo;
using ArdoTest::messageOf;
using ArdoTest::TextObject;
using Strings = std::vector<std::string>;

// Each item is followed by ';', and any ';' or '\' inside an item gets a backslash. So the empty
// list ("") and a list with one empty item (";") have different texts, and "x;y" is written as
// x\;y.
TEST(StringArrayText, WritesAndReadsBack) {
    struct Case {
        Strings items;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{""}, ";"},
        {{"", ""}, ";;"},
        {{"a", "b"}, "a;b;"},
        {{"x;y", "back\\slash"}, "x\\;y;back\\\\slash;"},
        {{"ends\\"}, "ends\\\\;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joinStringArray(c.items), c.text);
        // Every case must read back to exactly the items it was written from.
        EXPECT_EQ(splitStringArray(c.text), c.items) << c.text;
    }
}

// The reader also accepts texts the writer never produces.
TEST(StringArrayText, ReadsForeignForms) {
    struct Case {
        const char* text;
        Strings items;
    } cases[] = {
        {"a;b", {"a", "b"}},  // no final ";"
        {"a\\", {"a"}},       // a lone backslash at the end is dropped
        {"\\", {}},          {"a;\\", {"a"}}, {"\\;", {";"}},
    };
    // Neither "\" alone nor a trailing "\" after "a;" adds an item, while "\;" yields a single ';'
    // item.
    for (const Case& c : cases) EXPECT_EQ(splitStringArray(c.text), c.items) << c.text;
    // A backslash before n is rejected, and the message quotes the whole input.
    EXPECT_EQ(messageOf([] { splitStringArray("a\\nb;c;"); }), "Unknown escape sequence in: a\\nb;c;");
}

TEST(PlainArrayText, BooleanForms) {
    // Booleans are joined with ';' only between values, with no final ';', unlike string arrays.
    EXPECT_EQ(joinBooleanArray({true, false}), "true;false");
    EXPECT_EQ(joinBooleanArray({}), "");
    struct Case {
        const char* text;
        std::vector<bool> values;
    } cases[] = {
        {"", {}},
        {"TRUE;false", {true, false}},
        {"true;FALSE;", {true, false}},
        {"truex;falsely", {true, false}},
    };
    // Reading ignores case, allows a final ';', and ignores letters after a recognised word, so
    // truex and falsely read as true and false.
    for (const Case& c : cases) EXPECT_EQ(splitBooleanArray(c.text), c.values) << c.text;

    // The message depends on where the bad item sits. An empty or bad item followed by ';' gives
    // the plain message. A bad final item, including one with a leading space, gives the "(last
    // value)" message.
    struct Failure {
        const char* text;
        const char* message;
    } failures[] = {
        {"true;;false", "Parsing of bool-array failed: true;;false"},
        {"true;maybe", "Parsing of bool-array(last value) failed: true;maybe"},
        {" true", "Parsing of bool-array(last value) failed:  true"},
        {"yes;", "Parsing of bool-array failed: yes;"},
    };
    for (const Failure& f : failures) EXPECT_EQ(messageOf([&] { splitBooleanArray(f.text); }), f.message);
}

TEST(PlainArrayText, IntegerForms) {
    const int64_t min = std::numeric_limits<int64_t>::min();
    // The smallest int64_t is written in full and, below, read back unchanged.
    EXPECT_EQ(joinIntegerArray({1, -2, min}), "1;-2;-9223372036854775808");
    // An empty item reads as 0, and characters after the digits are ignored, so 12abc gives 12.
    EXPECT_EQ(splitIntegerArray("1;;2"), (std::vector<int64_t>{1, 0, 2}));
    EXPECT_EQ(splitIntegerArray("12abc;"), (std::vector<int64_t>{12}));
    EXPECT_EQ(splitIntegerArray("-9223372036854775808"), (std::vector<int64_t>{min}));
    // A number above the int64_t range saturates at its maximum and does not fail.
    EXPECT_EQ(splitIntegerArray("99999999999999999999"), (std::vector<int64_t>{std::numeric_limits<int64_t>::max()}));
    EXPECT_EQ(splitIntegerArray(""), (std::vector<int64_t>{}));
}

TEST(PlainArrayText, RealForms) {
    // Reals are written with 15 fractional digits, so 4e-16 becomes 0.000000000000000 and reads
    // back as 0.0: values that small do not survive the text.
    EXPECT_EQ(joinRealArray({1.5, 4e-16, -2}), "1.500000000000000;0.000000000000000;-2.000000000000000");
    EXPECT_EQ(splitRealArray("1.5;2.5;"), (std::vector<double>{1.5, 2.5}));
    // Leading spaces and trailing characters after a number are accepted, so " 3e2xyz" gives 300.
    EXPECT_EQ(splitRealArray(" 3e2xyz"), (std::vector<double>{300.0}));
    EXPECT_EQ(splitRealArray("0.000000000000000"), (std::vector<double>{0.0}));
    // An empty item, a lone ';', a word, nan and inf all fail with the same message.
    for (const char* bad : {"1.5;;2.5", ";", "abc", "1;nan", "inf"})
        EXPECT_EQ(messageOf([&] { splitRealArray(bad); }), "Attr is of non-float format") << bad;
}

TEST(DefaultListConversions, NeverFail) {
    // These conversions never throw. Only the exact "true" is true, an empty or unreadable entry
    // becomes 0 or 0.0, " 42x" gives 42, and ".5e1" gives 5.
    EXPECT_EQ(parseBooleanArray({"true", "True", "", "TRUE"}), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(parseIntegerArray({"", " 42x", "-7"}), (std::vector<int64_t>{0, 42, -7}));
    EXPECT_EQ(parseRealArray({"", "2.5", "x", ".5e1"}), (std::vector<double>{0.0, 2.5, 0.0, 5.0}));
}

TEST(SortedArrayValues, AscendingWithDuplicates) {
    // Sorting is ascending and keeps duplicates. Strings compare by byte, so the empty string
    // comes first and the item that starts with a high byte comes after "za".
    EXPECT_EQ(sortedArrayValues(Strings{"b", "a", "b"}), (Strings{"a", "b", "b"}));
    EXPECT_EQ(sortedArrayValues(Strings{"\xC3\xA9", "z", "za", ""}), (Strings{"", "z", "za", "\xC3\xA9"}));
    EXPECT_EQ(sortedArrayValues(std::vector<bool>{true, false, true}), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(sortedArrayValues(std::vector<int64_t>{3, -1, 2}), (std::vector<int64_t>{-1, 2, 3}));
    EXPECT_EQ(sortedArrayValues(Strings{}), Strings{});
    // The test expects NaN to end up after every number.
    std::vector<double> reals = sortedArrayValues(std::vector<double>{2.0, NAN, -1.0});
    EXPECT_EQ(reals[0], -1.0);
    EXPECT_EQ(reals[1], 2.0);
    EXPECT_TRUE(std::isnan(reals[2]));
}

TEST(DefaultArrayOperations, GoThroughTheStringAttribute) {
    ObjectHandle h = TextObject::make();
    TextObject* obj = TextObject::of(h);
    const Uml::Attribute& attr = Uml::Attribute::metaAttr_defvalue;

    // Each default setter writes the string attribute exactly once, which stringWrites counts, and
    // passes its last argument through to lastDirect.
    obj->setStringArrayAttribute(attr, {"a;b", ""}, false);
    // String arrays use the escaped form, so "a;b" and "" become a\;b;;.
    EXPECT_EQ(obj->text(attr), "a\\;b;;");
    EXPECT_EQ(obj->stringWrites, 1);
    EXPECT_FALSE(obj->lastDirect);
    EXPECT_EQ(obj->getStringArrayAttribute(attr), (Strings{"a;b", ""}));

    obj->setBooleanArrayAttribute(attr, {false, true}, true);
    // Booleans, integers and reals use the unterminated ';' form.
    EXPECT_EQ(obj->text(attr), "false;true");
    EXPECT_TRUE(obj->lastDirect);
    EXPECT_EQ(obj->getBooleanArrayAttribute(attr), (std::vector<bool>{false, true}));

    obj->setIntegerArrayAttribute(attr, {7, -8}, true);
    EXPECT_EQ(obj->text(attr), "7;-8");
    EXPECT_EQ(obj->getIntegerArrayAttribute(attr), (std::vector<int64_t>{7, -8}));

    obj->setRealArrayAttribute(attr, {0.25}, true);
    EXPECT_EQ(obj->text(attr), "0.250000000000000");
    EXPECT_EQ(obj->getRealArrayAttribute(attr), (std::vector<double>{0.25}));
    EXPECT_EQ(obj->stringWrites, 4);

    obj->setText(attr, "x;bad");
    // The boolean getter throws the reader's own error. Here x is not the last item, so the plain
    // message is used.
    EXPECT_EQ(messageOf([&] { obj->getBooleanArrayAttribute(attr); }), "Parsing of bool-array failed: x;bad");
}

TEST(IsOrderedAttribute, ReadsTheMetaAttributesFlag) {
    Uml::Attribute attr(TextObject::create());
    // With no ordered text set, the attribute counts as unordered.
    EXPECT_FALSE(isOrderedAttribute(attr));
    TextObject::of(attr)->setText(Uml::Attribute::metaAttr_ordered, "true");
    EXPECT_TRUE(isOrderedAttribute(attr));
    // A default-constructed attribute makes the check throw an ardo_exception.
    EXPECT_THROW(isOrderedAttribute(Uml::Attribute()), ardo_exception);
}
