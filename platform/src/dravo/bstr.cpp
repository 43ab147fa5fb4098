/*
 * Builds BStr values from UTF-8 through the platform converter, keeps the converter's success flag
 * in validUtf8_, and reads the UTF-16 text back as UTF-16 or UTF-8.
 */
#include "dravo/bstr.h"

#include "platform/text.h"

namespace Dravo {

const BStr NULLBSTR;

BStr::BStr(const char* utf8) {
    if (utf8) *this = fromUtf8(utf8);
}

BStr BStr::fromUtf8(std::string_view utf8) {
    std::u16string text;
    bool valid = platform::utf8ToUtf16(utf8, text);
    BStr out(std::move(text));
    out.validUtf8_ = valid;
    return out;
}

const std::u16string& BStr::str() const noexcept {
    static const std::u16string empty;
    // A BStr with no text answers one shared empty string.
    return text_ ? *text_ : empty;
}

std::string BStr::utf8() const { return platform::utf16ToUtf8(str()); }

}  // namespace Dravo
