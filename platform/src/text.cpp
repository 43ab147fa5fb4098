/*
 * Converts text between UTF-8, UTF-16 and code points, checks text for control characters, bad
 * UTF-8 and U+FFFE/U+FFFF, quotes raw bytes in printable form, and compares names ignoring ASCII
 * case. utf8SequenceLength is the shared validator: xmlTextFault and printable step through text
 * by the length it returns, and treat 0 as one bad byte. utf8ToUtf16 decodes by the same rules on
 * its own, and utf16ToUtf8 encodes each code point through appendUtf8.
 */
#include "platform/text.h"

namespace platform {

// The range of c picks 1 to 4 bytes, and the lead byte marks the count; e.g. U+00E9 gives
// 0xC0|0x03 = C3 and then 0x80|0x29 = A9. Callers pass a scalar value; utf16ToUtf8 replaces lone
// surrogates before calling.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// The length of the valid UTF-8 sequence at p (1 to 4), or 0: no overlong
// forms, no surrogates, nothing past U+10FFFF.
size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char b = *p;
    if (b < 0x80) return 1;
    size_t length;
    char32_t min, c;
    if ((b & 0xE0) == 0xC0) {
        length = 2, min = 0x80, c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, min = 0x800, c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, c = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid, so no byte past end is read.
    if (static_cast<size_t>(end - p) < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (p[i] & 0x3F);
    }
    // The c < min test catches overlong forms; e.g. C0 80 decodes to 0, which is below 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

// Control bytes are checked over the whole text first, so controlCharacter wins even when the
// control byte comes after invalid UTF-8.
XmlTextFault xmlTextFault(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return XmlTextFault::controlCharacter;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    // A non-character is remembered, not returned, so a later invalid sequence still yields
    // notUtf8.
    bool nonCharacter = false;
    while (p < end) {
        const size_t length = utf8SequenceLength(p, end);
        if (length == 0) return XmlTextFault::notUtf8;
        // EF BF BE and EF BF BF are U+FFFE and U+FFFF.
        if (length == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) nonCharacter = true;
        p += length;
    }
    return nonCharacter ? XmlTextFault::nonCharacter : XmlTextFault::none;
}

// Valid UTF-8 is copied through; each control byte, DEL, C1 pair or invalid byte is written as
// \xHH, and whatever is left after quoteLimit is reported as a byte count.
std::string printable(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    // limit bounds the input bytes used, not the output length: one escaped byte takes four output
    // characters.
    const unsigned char* limit = text.size() > quoteLimit ? p + quoteLimit : end;
    out.reserve(static_cast<size_t>(limit - p));
    while (p < end) {
        size_t length = utf8SequenceLength(p, end);
        // C1 controls (U+0080..U+009F) steer terminals as much as C0 ones.
        const bool c1 = length == 2 && p[0] == 0xC2 && p[1] < 0xA0;
        const bool escaped = length == 0 || c1 || *p < 0x20 || *p == 0x7F;
        // Each item is taken whole or not at all. An invalid byte is escaped on its own, but a C1
        // pair needs both bytes within limit, so the quote never ends inside a sequence.
        if (p + (escaped && !c1 ? 1 : length) > limit) break;
        if (escaped) {
            for (const unsigned char* stop = p + (c1 ? 2 : 1); p < stop; ++p) {
                out += "\\x";
                out += hex[*p >> 4];
                out += hex[*p & 0xF];
            }
        } else {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
        }
    }
    // E.g. 10 input bytes with 6 quoted leave four, which appends "... (4 more bytes)".
    if (p < end) out += "... (" + std::to_string(end - p) + (end - p == 1 ? " more byte)" : " more bytes)");
    return out;
}

// With strict set, it returns false at the first bad sequence and leaves out partly filled.
// Otherwise each bad lead byte becomes U+FFFD, decoding goes on at the next byte, and the result
// says whether all the input was valid.
bool utf8ToUtf16(std::string_view text, std::u16string& out, bool strict) {
    out.clear();
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    bool valid = true;
    while (p < end) {
        unsigned char b = *p;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++p;
            continue;
        }
        int extra = 0;
        char32_t c = 0;
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
            min = 0x10000;
        }
        // extra stays 0 for a stray continuation byte or F8..FF, which fail here. end - p > extra
        // needs the lead byte and every extra byte to be present.
        bool ok = extra > 0 && end - p > extra;
        for (int i = 1; ok && i <= extra; ++i) {
            ok = (p[i] & 0xC0) == 0x80;
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            if (strict) return false;
            valid = false;
            out += u'\xFFFD';
            ++p;
            continue;
        }
        p += extra + 1;
        // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
        // gives D800+0x3D = D83D and DC00+0x200 = DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return valid;
}

// A high surrogate followed by a low one is joined into one code point; any other surrogate unit
// becomes U+FFFD, so no surrogate reaches appendUtf8.
std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Only A-Z are folded, byte by byte, so non-ASCII bytes must match exactly.
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace platform
