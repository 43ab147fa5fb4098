// Numbers as text, the same way everywhere: 64-bit integers in decimal,
// reals in the fixed forms the stored formats use, all independent of the
// process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ardo {
namespace text {

// Where the blanks that the readers below skip (isspace in the "C" locale)
// end, from `i` on.
size_t skipBlanks(const std::string& text, size_t i);

// Decimal form of a signed 64-bit integer ("-5", "0", "-9223372036854775808").
std::string formatInt64(int64_t value);

// Reads the leading decimal number of a text: blanks skipped, optional sign,
// digits up to the first non-digit. Values outside the 64-bit range saturate.
// Returns false, leaving `out` untouched, when no digit could be read.
bool scanInt64(const std::string& text, int64_t& out);

// The leading decimal number of a text, or 0 when there is none (saturating).
int64_t leadingInt64(const std::string& text);

// Reads the leading real number of a text in the form
// [blanks][sign]digits[.digits][(e|E)[sign]digits] or [blanks][sign].digits[...];
// no hexadecimal, inf or nan. Returns false, leaving `out` untouched, when no
// number can be read.
bool scanReal(const std::string& text, double& out);
// The same, also telling where the number ends (the blanks before it
// included) and whether it was too large to read as written.
bool scanReal(const std::string& text, double& out, size_t& end, bool& saturated);

// The leading real number of a text, or 0.0 when there is none.
double leadingReal(const std::string& text);

// printf-style fixed notation with the given number of decimals in the "C"
// locale ("%.15lf" is formatFixed(v, 15), "%lf" is formatFixed(v, 6)).
std::string formatFixed(double value, int decimals);

// ASCII-only case-insensitive equality.
bool equalsIgnoreAsciiCase(const std::string& a, const std::string& b);

}  // namespace text
}  // namespace Ardo
