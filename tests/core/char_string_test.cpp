// CharString: room-based emptiness and equality, doubling appends, and the
// truncating copy.
#include <gtest/gtest.h>

#include <cstring>

#include "ardo/char_string.h"

using Ardo::CharString;

// Equality looks at the room as well as the text. A default string and one built from "" are
// equal, but a string with room 5 and empty text equals neither of them.
TEST(CharString, EqualityAndEmptinessFollowTheRoom) {
    CharString none;
    CharString empty("");
    CharString sized(5);
    EXPECT_TRUE(none == empty);
    EXPECT_FALSE(sized == none);
    EXPECT_FALSE(sized == empty);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(sized.notEmpty());
    // A default string holds no buffer at all, while one given room reads as "".
    EXPECT_EQ(none.chars(), nullptr);
    EXPECT_STREQ(sized.chars(), "");
    EXPECT_TRUE(CharString("ab") == CharString("ab"));
    EXPECT_FALSE(CharString("ab") == CharString("ac"));
    EXPECT_TRUE(CharString(static_cast<const char*>(nullptr)) == none);
    // A negative size gives no room.
    EXPECT_EQ(CharString(-4).capacity(), 0);
}

TEST(CharString, CompareWithOrdersTheArgumentAgainstTheText) {
    CharString s("b");
    // The sign follows the argument against the text: "a" before "b" gives a negative result, and
    // "ba" after "b" gives a positive one.
    EXPECT_LT(s.compareWith("a"), 0);
    EXPECT_EQ(s.compareWith("b"), 0);
    EXPECT_GT(s.compareWith("ba"), 0);
    EXPECT_GT(s.compareWith("\xE9"), 0);  // unsigned bytes
    EXPECT_EQ(CharString().compareWith(""), 0);
    // A string with no buffer compares as empty text.
    EXPECT_GT(CharString().compareWith("x"), 0);
}

TEST(CharString, AppendGrowsByDoubling) {
    CharString s("ab");
    s += CharString("cd");
    EXPECT_STREQ(s.chars(), "abcd");
    // After "ab" plus "cd" the room is 7, which is enough for "efg" to fit without a new buffer,
    // as the unchanged pointer shows.
    EXPECT_EQ(s.capacity(), 7);
    const char* buffer = s.chars();
    s += CharString("efg");
    EXPECT_EQ(s.chars(), buffer);  // fitted in the room
    EXPECT_STREQ(s.chars(), "abcdefg");

    CharString d;
    d += 'x';
    EXPECT_STREQ(d.chars(), "x");
    // Appending an int appends its decimal text, so -12 adds three characters.
    d += -12;
    EXPECT_STREQ(d.chars(), "x-12");
    EXPECT_EQ(d.length(), 4);
}

TEST(CharString, AppendingNothingAndSelfOperationsAreSafe) {
    // Appending empty strings or '\0' to a string with no buffer allocates nothing.
    CharString d;
    d += CharString();
    d += CharString("");
    d += '\0';
    EXPECT_EQ(d.chars(), nullptr);
    EXPECT_EQ(d.capacity(), 0);

    CharString s("abc");
    // Appending a string to itself doubles its text, and assigning it to itself keeps the text.
    s += s;
    EXPECT_STREQ(s.chars(), "abcabc");
    CharString& self = s;
    s = self;
    EXPECT_STREQ(s.chars(), "abcabc");
    EXPECT_EQ(s.length(), 6);
}

TEST(CharString, AssignmentCopiesRoomAndText) {
    CharString room(10);
    room.copyFrom("hi");
    // A copy takes the full room of 10, not just the two characters, in a buffer of its own.
    CharString copy(room);
    EXPECT_EQ(copy.capacity(), 10);
    EXPECT_STREQ(copy.chars(), "hi");
    EXPECT_NE(copy.chars(), room.chars());
    // Assigning a default string drops the buffer altogether.
    copy = CharString();
    EXPECT_EQ(copy.chars(), nullptr);
    EXPECT_TRUE(copy.isEmpty());
}

TEST(CharString, CopyFromTruncatesToTheRoom) {
    CharString s(3);
    // copyFrom returns true when it had to cut, so "abcde" into room 3 keeps "abc" and sets
    // truncated.
    EXPECT_TRUE(s.copyFrom("abcde"));
    EXPECT_STREQ(s.chars(), "abc");
    EXPECT_TRUE(s.truncated());
    // A copy that fits returns false and clears truncated. A null source also returns false.
    EXPECT_FALSE(s.copyFrom("xy"));
    EXPECT_STREQ(s.chars(), "xy");
    EXPECT_FALSE(s.truncated());
    EXPECT_FALSE(s.copyFrom(nullptr));

    CharString none;
    // A string with no room refuses the copy and keeps no buffer.
    EXPECT_FALSE(none.copyFrom("abc"));
    EXPECT_EQ(none.chars(), nullptr);

    CharString big(10);
    big.copyFrom("abc");
    // Copying short text keeps the larger room.
    EXPECT_EQ(big.length(), 3);
    EXPECT_EQ(big.capacity(), 10);
}

TEST(CharString, AtIsBoundsChecked) {
    CharString s("abc");
    EXPECT_EQ(s.at(0), 'a');
    EXPECT_EQ(s.at(2), 'c');
    // Any position past the text, below zero, in a string with no buffer, or inside unused room
    // reads '\0'.
    EXPECT_EQ(s.at(3), '\0');
    EXPECT_EQ(s.at(-1), '\0');
    EXPECT_EQ(CharString().at(0), '\0');
    EXPECT_EQ(CharString(5).at(4), '\0');
}
