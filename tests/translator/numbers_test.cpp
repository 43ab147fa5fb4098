// The translator's number texts: times with three decimals, deadlines and
// integers read from model texts.
#include <gtest/gtest.h>

#include "numbers.h"

namespace {

using namespace Cormel2Talvex;

TEST(Numbers, TimesHaveThreeDecimalsAndExecutionTimesAreScaled) {
    struct Case {
        const char* text;
        const char* plain;
        const char* scaled;
    };
    const Case cases[] = {
        {"", "", ""},
        {"10", "10.000", "10000.000"},
        {"2.5", "2.500", "2500.000"},
        {"abc", "0.000", "0.000"},
        {" -1.25ms", "-1.250", "-1250.000"},
        {"0.0004", "0.000", "0.400"},
        {"1e3", "1000.000", "1000000.000"},
        {"0x10", "0.000", "0.000"},
        {"nan", "0.000", "0.000"},
        // Far beyond any fixed buffer: the whole number is written.
        {"1e40", "10000000000000000303786028427003666890752.000",
         "10000000000000000139372116959414099130712064.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatDecimal3(c.text), c.plain) << c.text;
        EXPECT_EQ(formatScaledDecimal3(c.text), c.scaled) << c.text;
    }
}

TEST(Numbers, IntegersAreReadLikeTheModelMeansThem) {
    const std::pair<const char*, int32_t> cases[] = {
        {"12", 12}, {"", 0}, {"x", 0}, {" +7 bytes", 7}, {"-3", -3}, {"10.5", 10},
        {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(leadingInt32(text), value) << text;
}

// Deadlines at the ends of 64 bits. A rate of 2^-63 per microsecond gives a
// period of exactly 2^63 µs, the first that does not fit; its negative,
// -2^63, is the smallest that does. A period out of range converted anyway
// is undefined, and on x86 comes out as the most negative deadline.
TEST(Numbers, ThreadDeadlinesThatDoNotFitIn64BitsAreZero) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.0842021724855044e-13", "0"},                      // 2^63
        {"1.0842021724855043e-13", "0"},                      // beyond it
        {"1.0842021724855047e-13", "9223372036854773760"},    // the largest below 2^63
        {"-1.0842021724855044e-13", "-9223372036854775808"},  // -2^63
        {"-1.0842021724855043e-13", "0"},                     // beyond it
    };
    for (const auto& [rate, deadline] : cases) EXPECT_EQ(threadDeadline(rate), deadline) << rate;
}

}  // namespace
