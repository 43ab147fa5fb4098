// Attributes by name, with their integer/text conversions and the
// CharString forms.
#include <gtest/gtest.h>

#include <functional>

#include "ardo/char_string.h"
#include "test_diagram.h"

using namespace Ardo;
using testsupport::messageOf;
using testsupport::nameOf;
using testsupport::namesOf;

namespace {

// Each test gets a new network from the shared test diagram and one Item under its root, created
// with no archetype. The members start in declaration order, so the diagram and the network exist
// before the item is made.
struct ByName : ::testing::Test {
    const testsupport::TestDiagram& d = testsupport::testDiagram();
    std::unique_ptr<StaticDataNetwork> network = testsupport::openNetwork(d);
    ObjectHandle item = network->GetRootObject().CreateChildOfClass(d.Item, null, false);
};

// A by-name getter or setter only matches an attribute of its own value type. When it does not
// match, it returns false and leaves the output as it was, which is why the outputs start at
// sentinel values.
TEST_F(ByName, FindsAttributesOfTheTypeAskedForOnly) {
    std::string s = "untouched";
    int64_t i = -1;
    double r = -1;
    bool b = false;
    EXPECT_TRUE(item.GetStrValue("name", s));  // inherited from Named, set at creation
    EXPECT_EQ(s, "Item");
    EXPECT_FALSE(item.GetIntValue("name", i));  // a String, not an Integer
    EXPECT_EQ(i, -1);
    EXPECT_FALSE(item.GetStrValue("note", s));  // "Text" attributes are never found
    EXPECT_FALSE(item.SetStrValue("note", std::string("x")));
    EXPECT_FALSE(item.GetStrValue("Name", s));  // names are case-sensitive
    EXPECT_EQ(s, "Item");

    // Each numeric and boolean type must survive a set followed by a get; the negative value also
    // checks that the sign is kept.
    EXPECT_TRUE(item.SetIntValue("size", int64_t(-42)));
    EXPECT_TRUE(item.GetIntValue("size", i));
    EXPECT_EQ(i, -42);
    EXPECT_TRUE(item.SetRealValue("weight", 2.5));
    EXPECT_TRUE(item.GetRealValue("weight", r));
    EXPECT_EQ(r, 2.5);
    // The lookup also checks the type from the other side: a Real getter on the Integer "size"
    // fails, and so does a Boolean setter.
    EXPECT_FALSE(item.GetRealValue("size", r));
    EXPECT_TRUE(item.SetBoolValue("flag", true));
    EXPECT_TRUE(item.GetBoolValue("flag", b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(item.SetBoolValue("size", true));
}

// Checks conversions between integers and text both ways: the string overload of GetIntValue
// writes decimal text, SetStrValue with an integer stores its decimal form, GetStrValue into an
// int64 parses, and SetIntValue from a string parses before storing.
TEST_F(ByName, IntegersAndTexts) {
    std::string text;
    // INT64_MIN has no positive counterpart in int64, so its decimal text tests the edge of the
    // conversion.
    EXPECT_TRUE(item.SetIntValue("size", INT64_MIN));
    EXPECT_TRUE(item.GetIntValue("size", text));
    EXPECT_EQ(text, "-9223372036854775808");

    EXPECT_TRUE(item.SetStrValue("name", int64_t(123)));
    EXPECT_EQ(item.getStringAttribute(d.name), "123");

    // Parsing rules as the table shows: leading spaces and one sign are accepted, and digits stop
    // at the first non-digit (" 7 words" gives 7). Empty text or a leading letter fails. Values
    // out of range clamp to INT64_MAX or INT64_MIN and still count as success.
    struct Case {
        const char* stored;
        bool ok;
        int64_t value;
    } cases[] = {
        {"42", true, 42},
        {" 7 words", true, 7},
        {"-5", true, -5},
        {"+8", true, 8},
        {"", false, 0},
        {"x1", false, 0},
        {"99999999999999999999", true, INT64_MAX},  // saturates
        {"-99999999999999999999", true, INT64_MIN},
    };
    for (const Case& c : cases) {
        item.setStringAttribute(d.name, c.stored);
        // 11 is a sentinel: when a parse fails the output must still hold it, as the next
        // expectation checks.
        int64_t out = 11;
        EXPECT_EQ(item.GetStrValue("name", out), c.ok) << c.stored;
        EXPECT_EQ(out, c.ok ? c.value : 11) << c.stored;
    }

    // The setter parses text the same way: trailing junk is dropped ("12x" stores 12), and values
    // wider than 32 bits are kept whole (5000000000).
    struct SetCase {
        const char* text;
        int64_t value;
    } sets[] = {{"12x", 12}, {"  -3", -3}, {"5000000000", 5000000000}};
    for (const SetCase& c : sets) {
        EXPECT_TRUE(item.SetIntValue("size", std::string(c.text)));
        EXPECT_EQ(item.getIntegerAttribute(d.size), c.value) << c.text;
    }
    // Valid text with an unknown attribute name just returns false, whereas invalid text throws,
    // as the loop below shows.
    EXPECT_FALSE(item.SetIntValue("nothing", std::string("1")));
    // Each of these texts throws even though "nothing" names no attribute; a lone "-" with no
    // digits counts as invalid.
    for (const char* bad : {"letters", "", "-"}) {
        try {
            // The text is judged before the name is looked up.
            item.SetIntValue("nothing", std::string(bad));
            ADD_FAILURE() << "no exception for '" << bad << "'";
        } catch (const ardo_exception& e) {
            EXPECT_STREQ(e.what(), "SetIntValue(string): the input string could not be converted to an integer!");
        }
    }
    // None of the throwing calls changed "size", so it still holds the last value set from text.
    EXPECT_EQ(item.getIntegerAttribute(d.size), 5000000000);
}

// Checks the CharString overloads, which take the attribute name, and sometimes the value, as
// CharString.
TEST_F(ByName, CharStringForms) {
    EXPECT_TRUE(item.SetIntValue(CharString("size"), int32_t(-3)));
    EXPECT_EQ(item.getIntegerAttribute(d.size), -3);
    // The stored value is 2^32 + 1 = 4294967297; the int32 getter yields 1, the low 32 bits.
    item.setIntegerAttribute(d.size, (int64_t(1) << 32) + 1);
    int32_t low = 0;
    EXPECT_TRUE(item.GetIntValue(CharString("size"), low));
    EXPECT_EQ(low, 1);

    EXPECT_TRUE(item.SetStrValue(CharString("name"), CharString("abcdef")));
    // A buffer with room for 3 characters receives "abcdef" cut to "abc", and truncated() reports
    // that it was cut.
    CharString small(3);
    EXPECT_TRUE(item.GetStrValue(CharString("name"), small));
    EXPECT_STREQ(small.chars(), "abc");
    EXPECT_TRUE(small.truncated());
    // A failed lookup still leaves a readable empty string in the buffer; the ASSERT_NE stops the
    // test before EXPECT_STREQ could read a null pointer.
    CharString missing(3);
    EXPECT_FALSE(item.GetStrValue(CharString("missing"), missing));
    ASSERT_NE(missing.chars(), nullptr);
    EXPECT_STREQ(missing.chars(), "");

    EXPECT_TRUE(item.SetStrValue(CharString("name"), "plain"));
    EXPECT_EQ(item.getStringAttribute(d.name), "plain");
    EXPECT_FALSE(item.SetStrValue(CharString(), "x"));  // no text: the empty name

    EXPECT_TRUE(item.SetBoolValue(CharString("flag"), true));
    // -1 makes it visible that the int32 form of GetBoolValue wrote 1 for true.
    int32_t flag = -1;
    EXPECT_TRUE(item.GetBoolValue(CharString("flag"), flag));
    EXPECT_EQ(flag, 1);
    bool b = false;
    EXPECT_TRUE(item.GetBoolValue(CharString("flag"), b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(item.SetRealValue(CharString("weight"), -0.5));
    double r = 0;
    EXPECT_TRUE(item.GetRealValue(CharString("weight"), r));
    EXPECT_EQ(r, -0.5);
}

// Every by-name call on a default-constructed handle throws the null-handle error before any name
// is looked up. Each call runs in its own try block, so one throw does not skip the rest.
TEST(ByNameOnNull, FailsBeforeTheLookup) {
    ObjectHandle none;
    int64_t i = 0;
    std::string s;
    std::vector<std::function<void()>> calls = {
        [&] { none.GetIntValue("size", i); },
        [&] { none.GetStrValue("name", s); },
        [&] { none.SetBoolValue("flag", true); },
    };
    for (auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const ardo_exception& e) {
            EXPECT_STREQ(e.what(), "Object handle is null");
        }
    }
}

}  // namespace
