// Text helpers every layer shares: conversion between UTF-8 (the narrow
// strings of this system) and UTF-16 (the strings of the XML library and of
// the modeling environment), and ASCII case-insensitive comparison.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to UTF-16 into out; false when the text is not valid UTF-8. A byte
// that does not begin a valid sequence (overlong forms, surrogates and values
// past U+10FFFF included) becomes U+FFFD; when strict, it ends the conversion
// instead.
bool utf8ToUtf16(std::string_view text, std::u16string& out, bool strict = false);
// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
// Appends one code point (at most U+10FFFF) in UTF-8.
void appendUtf8(std::string& out, char32_t c);

// Text from a file as a message may quote it on a terminal: control bytes
// (below 0x20, 0x7F, and the C1 controls U+0080..U+009F) and bytes that are not part of valid UTF-8 become
// "\xHH"; everything else, backslashes and valid multi-byte characters
// included, stays as it is. A text longer than quoteLimit bytes is cut after
// the last whole character within them and followed by "... (N more bytes)":
// a name of megabytes from a broken file would bury the message that quotes
// it, and a few hundred bytes are enough to recognise what was meant.
constexpr size_t quoteLimit = 256;
std::string printable(std::string_view text);

// What keeps an XML 1.0 document from carrying a text, looked for in this
// order: a C0 control character other than TAB, LF and CR; bytes that are not
// valid UTF-8 (as utf8ToUtf16 takes them when strict); U+FFFE or U+FFFF.
enum class XmlTextFault { none, controlCharacter, notUtf8, nonCharacter };
XmlTextFault xmlTextFault(std::string_view text);

// Equal when they differ at most in the case of 'A'..'Z'.
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace platform
