// Numbers as text: the one place where integers and reals are read and
// written, independent of the process locale.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "ardo/text.h"

using namespace Ardo::text;

// The minimum, whose magnitude is one more than the maximum's, must format and read back exactly.
TEST(TextNumbers, Int64RoundTripsAtTheLimits) {
    EXPECT_EQ(formatInt64(0), "0");
    EXPECT_EQ(formatInt64(-5), "-5");
    EXPECT_EQ(formatInt64(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(leadingInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(leadingInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
    // Near the limits a double holds only every 1024th integer, and a reader
    // that saturates a digit early still gets the limits themselves right.
    for (int64_t step = 0; step <= 8; ++step) {
        // For steps 0 to 8, each value near both limits must format as std::to_string does and
        // read back unchanged.
        for (int64_t value : {std::numeric_limits<int64_t>::max() - step, std::numeric_limits<int64_t>::min() + step}) {
            const std::string text = formatInt64(value);
            EXPECT_EQ(text, std::to_string(value));
            int64_t read = 0;
            EXPECT_TRUE(scanInt64(text, read));
            EXPECT_EQ(read, value) << text;
        }
    }
}

// Leading blanks and one sign are skipped and trailing text is ignored. With no digit the scan
// fails, and a magnitude beyond the range saturates: 9223372036854775808 reads as the maximum.
TEST(TextNumbers, ScanInt64TakesTheLeadingNumberAndSaturates) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"12abc", true, 12},
        {" \t-7", true, -7},
        {"+3", true, 3},
        {"", false, 0},
        {"abc", false, 0},
        {"-", false, 0},
        {"- 1", false, 0},
        {"99999999999999999999", true, std::numeric_limits<int64_t>::max()},
        {"-99999999999999999999", true, std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", true, std::numeric_limits<int64_t>::max()},
    };
    for (const Case& c : cases) {
        int64_t out = 42;
        EXPECT_EQ(scanInt64(c.text, out), c.ok) << c.text;
        // On failure the output keeps its 42.
        EXPECT_EQ(out, c.ok ? c.value : 42) << c.text;  // untouched on failure
    }
    // leadingInt64 gives 0 where no number leads.
    EXPECT_EQ(leadingInt64("x1"), 0);
}

// A number needs a digit before or after the point. An exponent with no digits is dropped, so "1e"
// and "1e+" read as 1. "0x10" reads its leading 0, and inf, nan and "e5" fail.
TEST(TextNumbers, ScanRealAcceptsOnlyThePlainDecimalForm) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},    {"  -2.25xyz", true, -2.25},
        {".5", true, 0.5},     {"1e3", true, 1000.0},
        {"1E-2;", true, 0.01}, {"1e", true, 1.0},
        {"1e+", true, 1.0},    {"3.", true, 3.0},
        {"+4", true, 4.0},     {"", false, 0},
        {".", false, 0},       {"-", false, 0},
        {"inf", false, 0},     {"nan", false, 0},
        {"0x10", true, 0.0},   {"e5", false, 0},
    };
    for (const Case& c : cases) {
        double out = 42.0;
        EXPECT_EQ(scanReal(c.text, out), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(out, c.ok ? c.value : 42.0) << c.text;
    }
    // Too large a number saturates at the largest finite value.
    EXPECT_EQ(leadingReal("1e999"), DBL_MAX);
    EXPECT_EQ(leadingReal("-1e999"), -DBL_MAX);
    // Text with no leading number reads as 0.
    EXPECT_EQ(leadingReal("junk"), 0.0);
}

TEST(TextNumbers, FixedFormatIgnoresTheProcessLocale) {
    // setlocale returns null when the German locale is not installed; the results below must match
    // either way.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(formatFixed(1.5, 15), "1.500000000000000");
    EXPECT_EQ(leadingReal("2.5"), 2.5);
    // A non-null result means the switch happened, so the numeric locale is set back to "C".
    if (previous) std::setlocale(LC_NUMERIC, "C");
    // 4e-16 rounds to zero at 15 decimals.
    EXPECT_EQ(formatFixed(4e-16, 15), "0.000000000000000");
    EXPECT_EQ(formatFixed(-2.0, 6), "-2.000000");
    EXPECT_EQ(formatFixed(0.125, 3), "0.125");
    // The widest texts: 309 integral digits, with few and with many decimals.
    EXPECT_EQ(formatFixed(DBL_MAX, 6).size(), 309u + 1 + 6);
    std::string wide = formatFixed(-DBL_MAX, 100);
    EXPECT_EQ(wide.size(), 1 + 309u + 1 + 100);
    EXPECT_EQ(wide.substr(0, 6), "-17976");
    EXPECT_EQ(wide.substr(wide.size() - 3), "000");
}

TEST(TextNumbers, AsciiCaseInsensitiveEquality) {
    EXPECT_TRUE(equalsIgnoreAsciiCase("MeM", "mem"));
    EXPECT_FALSE(equalsIgnoreAsciiCase("mem", "mems"));
    // Bytes above 127 are compared as they are.
    EXPECT_FALSE(equalsIgnoreAsciiCase("\xC4", "\xE4"));  // only ASCII letters fold
}
