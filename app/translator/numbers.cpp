#include "numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "ardo/text.h"
#include "platform/text.h"

namespace Cormel2Talvex {

namespace {

// Execution times are milliseconds in the model and microseconds in the
// output.
double scaled(double milliseconds) { return milliseconds * 1000.0; }

}  // namespace

int32_t leadingInt32(const std::string& text) {
    const int64_t v = Ardo::text::leadingInt64(text);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::string formatDecimal3(const std::string& text) {
    if (text.empty()) return text;
    return Ardo::text::formatFixed(Ardo::text::leadingReal(text), 3);
}

std::string formatScaledDecimal3(const std::string& text) {
    if (text.empty()) return text;
    return Ardo::text::formatFixed(scaled(Ardo::text::leadingReal(text)), 3);
}

std::string threadDeadline(const std::string& rate) {
    const double quotient = (1.0 / Ardo::text::leadingReal(rate)) * 1000000.0;
    // 2^63: the first value that no longer fits; the negative end fits exactly.
    const double limit = 9223372036854775808.0;
    if (!std::isfinite(quotient) || quotient >= limit || quotient < -limit) return "0";
    return Ardo::text::formatInt64(static_cast<int64_t>(quotient));
}

namespace {

std::string shortest(double value) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// Whether a digit other than 0 stands before the exponent of the number that
// ends at `end`: such a number read as 0 was too small to read as written.
bool nonZeroMantissa(const std::string& text, size_t end) {
    const size_t begin = Ardo::text::skipBlanks(text, 0);
    const size_t exponent = std::min(text.find_first_of("eE", begin), end);
    return text.find_first_of("123456789", begin) < exponent;
}

}  // namespace

std::optional<std::string> valueUsedUnlessPlain(const std::string& text, TextUse use) {
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    size_t end = 0;
    bool saturated = false;
    const bool number = Ardo::text::scanReal(text, value, end, saturated);
    const bool plain = number && Ardo::text::skipBlanks(text, end) == text.size();
    switch (use) {
    case TextUse::copied:
        // A copied number is never read here, so no size is too large.
        if (plain) return std::nullopt;
        return "\"" + platform::printable(text) + "\"";
    case TextUse::integer: {
        // "10.0" says 10 as well as "10" does; "2.5" or "1e3" do not.
        const int32_t used = leadingInt32(text);
        if (plain && !saturated && value == used) return std::nullopt;
        return Ardo::text::formatInt64(used);
    }
    case TextUse::real:
    case TextUse::scaled: {
        // The value the output holds, in the text's unit: a number too large
        // reads as the largest finite one, and a time scaled beyond it is
        // written as an infinity; a number too small reads as 0.
        double used = number ? value : 0.0;
        if (use == TextUse::scaled && std::isinf(scaled(used))) used = scaled(used);
        const bool lost = saturated || std::isinf(used) || (used == 0.0 && nonZeroMantissa(text, end));
        if (plain && !lost) return std::nullopt;
        return shortest(used);
    }
    }
    return std::nullopt;
}

}  // namespace Cormel2Talvex
