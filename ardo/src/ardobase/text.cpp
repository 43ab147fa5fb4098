// Numbers as text. Everything here is independent of the process locale:
// the readers validate the accepted form themselves and the writers use
// std::to_chars, so a program that calls setlocale still reads and writes
// the stored forms byte for byte.
#include "ardo/text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <system_error>
#include <vector>

namespace Ardo {
namespace text {

namespace {

// The blanks strtoll and strtod skip (isspace in the "C" locale).
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t skipDigits(const std::string& s, size_t i) {
    while (i < s.size() && isDigit(s[i])) ++i;
    return i;
}

// Never destroyed: conversions may run from exit-time destructors.
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

size_t skipBlanks(const std::string& s, size_t i) {
    while (i < s.size() && isBlank(s[i])) ++i;
    return i;
}

std::string formatInt64(int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

bool scanInt64(const std::string& text, int64_t& out) {
    size_t i = skipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !isDigit(text[i])) return false;

    // Accumulate towards the negative side, which has room for the smallest
    // value; saturate instead of overflowing.
    const int64_t min = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        int digit = text[i] - '0';
        if (saturated) continue;
        if (value < (min + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        out = negative ? min : std::numeric_limits<int64_t>::max();
    else if (negative)
        out = value;
    else
        out = value == min ? std::numeric_limits<int64_t>::max() : -value;
    return true;
}

int64_t leadingInt64(const std::string& text) {
    int64_t value = 0;
    return scanInt64(text, value) ? value : 0;
}

bool scanReal(const std::string& text, double& out) {
    size_t end = 0;
    bool saturated = false;
    return scanReal(text, out, end, saturated);
}

bool scanReal(const std::string& text, double& out, size_t& end, bool& saturated) {
    size_t begin = skipBlanks(text, 0);
    size_t i = begin;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t intEnd = skipDigits(text, i);
    bool haveDigits = intEnd > i;
    i = intEnd;
    if (i < text.size() && text[i] == '.') {
        size_t fracEnd = skipDigits(text, i + 1);
        if (fracEnd > i + 1) {
            haveDigits = true;
            i = fracEnd;
        }
    }
    if (!haveDigits) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        size_t expEnd = skipDigits(text, j);
        if (expEnd > j) i = expEnd;
    }

    // The number is validated; strtod only converts exactly these characters.
    std::string number = text.substr(begin, i - begin);
    double value = strtod_l(number.c_str(), nullptr, cLocale());
    // Too large a number saturates at the largest finite value: no text we
    // read ever turns into an infinity.
    saturated = std::isinf(value);
    if (saturated) value = std::copysign(DBL_MAX, value);
    out = value;
    end = i;
    return true;
}

double leadingReal(const std::string& text) {
    double value = 0.0;
    return scanReal(text, value) ? value : 0.0;
}

std::string formatFixed(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    // Fixed notation of the largest double has 309 integral digits. Values
    // are written often (every Real attribute an XML document gets): the
    // usual few decimals fit in a buffer on the stack.
    const size_t size = static_cast<size_t>(decimals) + 330;
    char local[400];
    std::vector<char> heap;
    char* buf = local;
    if (size > sizeof local) {
        heap.resize(size);
        buf = heap.data();
    }
    auto res = std::to_chars(buf, buf + size, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return std::string();
    return std::string(buf, res.ptr);
}

bool equalsIgnoreAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace text
}  // namespace Ardo
