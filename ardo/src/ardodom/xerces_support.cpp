/*
 * Connects the backend to the parser library. A process-wide initialisation runs once and is never
 * undone. The UTF-8/UTF-16 conversions forward to the platform text helpers. The library's
 * exception types are turned into ardo_exception. rethrowAsArdo must run inside a catch block,
 * because it rethrows the exception in flight to sort it by type; guardXerces in the header wraps
 * calls that way.
 */
#include "ardodom/xerces_support.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "platform/text.h"

namespace Ardo {
namespace ArdoDom {

namespace {

struct XercesPlatform {
    XercesPlatform() { xercesc::XMLPlatformUtils::Initialize(); }
};

}  // namespace

// The function-local static runs Initialize once, on the first call. The object is reached only
// through a pointer that is never deleted.
void ensureXercesInitialised() {
    // Never destroyed, never terminated.
    static XercesPlatform* platform = new XercesPlatform();
    (void)platform;
}

XString toX(std::string_view text) {
    XString out;
    platform::utf8ToUtf16(text, out);
    return out;
}

// Passing true as the strict flag makes invalid input answer false instead of being patched with
// U+FFFD.
bool toXStrict(std::string_view text, XString& out) { return platform::utf8ToUtf16(text, out, true); }

void appendUtf8(std::string& out, char32_t c) { platform::appendUtf8(out, c); }

std::string fromX(XStringView text) { return platform::utf16ToUtf8(text); }

std::string fromX(const XMLCh* text) { return fromX(viewX(text)); }

std::string quoteX(XStringView text) { return platform::printable(fromX(text)); }

void rethrowAsArdo(const char* operation) {
    try {
        // A bare throw needs an exception in flight, so this function is only valid inside a
        // handler.
        throw;
    } catch (const ardo_exception&) {
        // ardo_exception is caught first, so an exception that is already the backend's own passes
        // through without being wrapped again.
        throw;
    } catch (const xercesc::XMLException& e) {
        // The type and the source file are optional in the library exception: a null type is left
        // out of the message and a null file prints as empty.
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
