// The translator's numbers as text: times with three decimals, thread
// deadlines in microseconds, integers read the way the model's texts mean
// them. Everything is independent of the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Cormel2Talvex {

// The leading decimal integer of a text (blanks, sign, digits), 0 when there
// is none, clamped to the 32-bit range.
int32_t leadingInt32(const std::string& text);

// "" stays ""; otherwise the leading real number (0 when there is none) with
// three decimals.
std::string formatDecimal3(const std::string& text);
// The same with the number multiplied by 1000 first (milliseconds in,
// microseconds out).
std::string formatScaledDecimal3(const std::string& text);

// The deadline of a thread running at the given rate (per second), in whole
// microseconds: 1/rate * 1e6 truncated toward zero. A rate of zero or no
// number at all, and quotients that are not finite or do not fit in 64 bits,
// give "0".
std::string threadDeadline(const std::string& rate);

// How the translation uses a timing text of the model.
enum class TextUse {
    real,     // read as a real number, as above (a QoS Period, ThreadRate)
    scaled,   // read as a real number and scaled, as formatScaledDecimal3 does (WCET, AggregateWCET)
    integer,  // read as leadingInt32 reads it (a Timer's Period)
    copied,   // copied to the output unchanged (Priority, Deadline, ThreadPriority)
};

// The value the translation uses for a text that does not plainly say it, in
// the form a warning shows it: the number read (a real in its shortest exact
// form, "inf" for a time that the scaling makes infinite), or, for a copied
// text, the text itself in quotes. Nothing for an empty text and for a number
// that is used as written, blanks around it allowed; a number too large or
// too small to read, or to scale, is not used as written.
std::optional<std::string> valueUsedUnlessPlain(const std::string& text, TextUse use);

}  // namespace Cormel2Talvex
