#include "ardodom/xerces_support.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

namespace Ardo {
namespace ArdoDom {

namespace {

struct XercesPlatform {
    XercesPlatform() { xercesc::XMLPlatformUtils::Initialize(); }
};

}  // namespace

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

void ensureXercesInitialised() {
    // Never destroyed, never terminated.
    static XercesPlatform* platform = new XercesPlatform();
    (void)platform;
}

namespace {

// UTF-8 to UTF-16. A byte that does not begin a valid sequence becomes
// U+FFFD, or ends the conversion with false when strict.
bool decodeUtf8(std::string_view text, XString& out, bool strict) {
    out.clear();
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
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
        bool ok = extra > 0 && end - p > extra;
        for (int i = 1; ok && i <= extra; ++i) {
            ok = (p[i] & 0xC0) == 0x80;
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            if (strict) return false;
            out += u'\xFFFD';
            ++p;
            continue;
        }
        p += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return true;
}

}  // namespace

XString toX(std::string_view text) {
    XString out;
    decodeUtf8(text, out, false);
    return out;
}

bool toXStrict(std::string_view text, XString& out) { return decodeUtf8(text, out, true); }

std::string fromX(XStringView text) {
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

std::string fromX(const XMLCh* text) { return fromX(viewX(text)); }

void rethrowAsArdo(const char* operation) {
    try {
        throw;
    } catch (const ardo_exception&) {
        throw;
    } catch (const xercesc::XMLException& e) {
        std::string msg = "Ardo: XMLException: " + fromX(e.getMessage());
        if (e.getType()) msg += ", of type:" + fromX(e.getType());
        msg += ", in File: ";
        msg += e.getSrcFile() ? e.getSrcFile() : "";
        msg += ", in Line: " + std::to_string(static_cast<unsigned long long>(e.getSrcLine()));
        msg += operation;
        throw ardo_exception(msg);
    } catch (const xercesc::DOMException& e) {
        throw ardo_exception("Ardo: DOMException: " + fromX(e.getMessage()) + ", code: " + std::to_string(e.code) +
                             ", in " + operation);
    } catch (const xercesc::OutOfMemoryException&) {
        throw ardo_exception(std::string("Ardo: out of memory in the XML library, in ") + operation);
    } catch (const xercesc::SAXException& e) {
        throw ardo_exception("Ardo: SAXException: " + fromX(e.getMessage()) + ", in " + operation);
    }
}

}  // namespace ArdoDom
}  // namespace Ardo
