// What the XML backend needs around the parser library: its one-time
// initialisation, text conversion between UTF-8 and the library's UTF-16,
// owning pointers for library objects, and the conversion of the library's
// exceptions into ardo_exception at every public operation.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <xercesc/util/XercesDefs.hpp>

#include "ardo/exception.h"

static_assert(std::is_same<XMLCh, char16_t>::value, "the XML backend expects XMLCh to be char16_t");

namespace Ardo {
namespace ArdoDom {

// Initialises the parser platform on first call. The platform is never
// terminated: documents may live until the very end of the process.
void ensureXercesInitialised();

using XString = std::u16string;
using XStringView = std::u16string_view;

// UTF-8 to UTF-16. Bytes that are not valid UTF-8 become U+FFFD.
XString toX(std::string_view text);
// The same for texts that must not change on the way: false when the text is
// not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF
// included).
bool toXStrict(std::string_view text, XString& out);
// Appends one code point in UTF-8.
void appendUtf8(std::string& out, char32_t c);
// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string fromX(const XMLCh* text);
std::string fromX(XStringView text);
inline XStringView viewX(const XMLCh* text) { return text ? XStringView(text) : XStringView(); }
// Text from a document as a message quotes it: UTF-8 with control
// characters escaped as "\xHH" (platform::printable).
std::string quoteX(XStringView text);
inline std::string quoteX(const XMLCh* text) { return quoteX(viewX(text)); }

// A release()-ing owner for library objects that are freed that way
// (documents, parsers' documents, document types, DOM ranges). Every such
// object goes into one the moment it exists. The library refuses to release
// a node that another document took over; such a node is that document's.
struct ReleaseDeleter {
    template <class T>
    void operator()(T* p) const noexcept {
        if (!p) return;
        try {
            p->release();
        } catch (...) {
        }
    }
};
template <class T>
using ReleasePtr = std::unique_ptr<T, ReleaseDeleter>;

// Inside a catch (...) block: rethrows the exception in flight, turning the
// parser library's exceptions into ardo_exception with the operation's name
// as the message's last part. Everything else is rethrown unchanged.
[[noreturn]] void rethrowAsArdo(const char* operation);

// Runs f; every library exception that leaves it becomes ardo_exception.
template <class F>
auto guardXerces(const char* operation, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        rethrowAsArdo(operation);
    }
}

}  // namespace ArdoDom
}  // namespace Ardo
