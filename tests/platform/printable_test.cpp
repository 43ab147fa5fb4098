// Text from files quoted in messages: what is escaped and what stays.
#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

TEST(Printable, EscapesControlBytesAndBrokenUtf8Only) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Plain text, 'quotes' and \\backslashes\\ stay", "Plain text, 'quotes' and \\backslashes\\ stay"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"tab\there\nCR\r", "tab\\x09here\\x0aCR\\x0d"},
        {std::string("nul\0!", 5), "nul\\x00!"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"cut \xc3", "cut \\xc3"},                    // a sequence cut short
        {"\xc3(", "\\xc3("},                          // a lead byte without its continuation
        {"\xc0\xaf", "\\xc0\\xaf"},                   // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\xc2\x9b" "1m \xc2\xa0", "\\xc2\\x9b" "1m \xc2\xa0"},  // a C1 control; no-break space stays
        {"\xc2\x9f|\xc2\xa1", "\\xc2\\x9f|\xc2\xa1"},              // the last C1 control; the next character stays
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(platform::printable(text), expected) << text;
}

TEST(Printable, CutsALongTextAfterTheLastWholeCharacterWithinTheLimit) {
    const std::string a255(255, 'a'), a254(254, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {std::string(256, 'a'), std::string(256, 'a')},  // at the limit: whole
        {std::string(257, 'a'), std::string(256, 'a') + "... (1 more byte)"},
        {a255 + "\xc3\xa9", a255 + "... (2 more bytes)"},  // never inside a character
        {a254 + "\xc3\xa9" + "b", a254 + "\xc3\xa9... (1 more byte)"},
        {a255 + "\xf0\x9f\x98\x80" + "x", a255 + "... (5 more bytes)"},
        {a255 + "\xc2\x9b" + "x", a255 + "... (3 more bytes)"},  // a C1 control is one character
        {a255 + "\x1b" + std::string(10, 'x'), a255 + "\\x1b... (10 more bytes)"},  // bytes of the text count
        {std::string(300, '\xff'), [] {
             std::string escaped;
             for (int i = 0; i < 256; ++i) escaped += "\\xff";
             return escaped + "... (44 more bytes)";
         }()},
        {std::string(50 << 20, 'k'), std::string(256, 'k') + "... (52428544 more bytes)"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(platform::printable(text), expected) << text.substr(0, 300);
}

}  // namespace
