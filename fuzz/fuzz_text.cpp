// The text forms of values: arrays as one text, 64-bit integers and reals,
// and the translator's numbers. Each parser either answers or throws
// ardo_exception; an integer it reads survives a round trip.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ardo/array_attributes.h"
#include "ardo/text.h"
#include "numbers.h"
#include "walk.h"

namespace {

// Abort ends the run so that libFuzzer records the input as a finding.
void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// The length is given explicitly, so NUL bytes inside the input stay part of the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using ardofuzz::tolerate;

    tolerate([&] { (void)Ardo::joinStringArray(Ardo::splitStringArray(text)); });
    tolerate([&] { (void)Ardo::joinBooleanArray(Ardo::splitBooleanArray(text)); });
    tolerate([&] { (void)Ardo::joinIntegerArray(Ardo::splitIntegerArray(text)); });
    tolerate([&] { (void)Ardo::joinRealArray(Ardo::splitRealArray(text)); });
    tolerate([&] {
        std::vector<std::string> pieces;
        // This splits on newlines. Because of the `<=`, a trailing newline yields a final empty
        // piece: "a\n" gives "a" and "". Empty input gives one empty piece.
        for (size_t at = 0; at <= text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            pieces.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        (void)Ardo::parseIntegerArray(pieces);
        (void)Ardo::parseRealArray(pieces);
        (void)Ardo::parseBooleanArray(pieces);
        (void)Ardo::sortedArrayValues(pieces);
    });

    int64_t integer = 0;
    // For the round trip, any integer that scanInt64 accepts is formatted and read back with
    // leadingInt64. If the two differ, the run aborts.
    if (Ardo::text::scanInt64(text, integer)) check(Ardo::text::leadingInt64(Ardo::text::formatInt64(integer)) == integer);
    (void)Ardo::text::leadingInt64(text);
    double real = 0;
    // Only finite reals reach formatFixed, so NaN and infinities are skipped.
    if (Ardo::text::scanReal(text, real) && std::isfinite(real)) (void)Ardo::text::formatFixed(real, 3);
    (void)Ardo::text::leadingReal(text);

    (void)Cormel2Talvex::leadingInt32(text);
    (void)Cormel2Talvex::formatDecimal3(text);
    (void)Cormel2Talvex::formatScaledDecimal3(text);
    (void)Cormel2Talvex::threadDeadline(text);
    // The same text is tried with each of the three TextUse values.
    for (Cormel2Talvex::TextUse use :
         {Cormel2Talvex::TextUse::real, Cormel2Talvex::TextUse::integer, Cormel2Talvex::TextUse::copied})
        (void)Cormel2Talvex::valueUsedUnlessPlain(text, use);
    return 0;
}
