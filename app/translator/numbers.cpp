#include "numbers.h"

#include <cmath>
#include <limits>

#include "ardo/text.h"

namespace Cormel2Talvex {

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
    return Ardo::text::formatFixed(Ardo::text::leadingReal(text) * 1000.0, 3);
}

std::string threadDeadline(const std::string& rate) {
    const double quotient = (1.0 / Ardo::text::leadingReal(rate)) * 1000000.0;
    // 2^63: the first value that no longer fits; the negative end fits exactly.
    const double limit = 9223372036854775808.0;
    if (!std::isfinite(quotient) || quotient >= limit || quotient < -limit) return "0";
    return Ardo::text::formatInt64(static_cast<int64_t>(quotient));
}

}  // namespace Cormel2Talvex
