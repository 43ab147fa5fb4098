// Arrays as text, for backends that keep every attribute as one string, and
// the conversions and ordering the attribute defaults use.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ardo/array_attributes.h"
#include "ardo/text.h"
#include "ardo/uml.h"
#include "platform/text.h"

namespace Ardo {

namespace {

// The pieces of a boolean, integer or real array text. Every piece ended by
// ";" counts, the empty one included; the piece after the last ";" counts
// only when it is not empty. `last` tells the converter which one it has.
template <class T, class Convert>
std::vector<T> splitPlain(const std::string& text, Convert convert) {
    std::vector<T> values;
    size_t start = 0;
    while (start < text.size()) {
        size_t semicolon = text.find(';', start);
        if (semicolon == std::string::npos) {
            values.push_back(convert(text.substr(start), true));
            break;
        }
        values.push_back(convert(text.substr(start, semicolon - start), false));
        start = semicolon + 1;
    }
    return values;
}

template <class T, class Format>
std::string joinPlain(const std::vector<T>& items, Format format) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += ';';
        text += format(items[i]);
    }
    return text;
}

// Case-insensitive test of the piece's first characters.
bool startsWithIgnoringCase(const std::string& piece, const char* word) {
    size_t n = std::strlen(word);
    return piece.size() >= n && text::equalsIgnoreAsciiCase(piece.substr(0, n), word);
}

// Strings by their characters as unsigned bytes; std::string's own compare
// may order bytes above 127 as negative chars.
struct ByteOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        size_t n = std::min(a.size(), b.size());
        int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
        return c < 0 || (c == 0 && a.size() < b.size());
    }
};

}  // namespace

std::string joinStringArray(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        for (char c : item) {
            if (c == ';' || c == '\\') text += '\\';
            text += c;
        }
        text += ';';
    }
    return text;
}

std::vector<std::string> splitStringArray(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    bool escaped = false;
    bool pending = false;  // characters seen since the last item ended
    for (char c : text) {
        if (escaped) {
            if (c != ';' && c != '\\') throw ardo_exception("Unknown escape sequence in: " + platform::printable(text));
            item += c;
            escaped = false;
            pending = true;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == ';') {
            items.push_back(std::move(item));
            item.clear();
            pending = false;
        } else {
            item += c;
            pending = true;
        }
    }
    // A lone backslash at the very end is dropped; what follows the last ";"
    // is the last item.
    if (pending) items.push_back(std::move(item));
    return items;
}

std::string joinBooleanArray(const std::vector<bool>& items) {
    return joinPlain(items, [](bool v) { return std::string(v ? "true" : "false"); });
}

std::vector<bool> splitBooleanArray(const std::string& text) {
    return splitPlain<bool>(text, [&text](const std::string& piece, bool last) {
        if (startsWithIgnoringCase(piece, "true")) return true;
        if (startsWithIgnoringCase(piece, "false")) return false;
        throw ardo_exception((last ? "Parsing of bool-array(last value) failed: " : "Parsing of bool-array failed: ") +
                             platform::printable(text));
    });
}

std::string joinIntegerArray(const std::vector<int64_t>& items) { return joinPlain(items, text::formatInt64); }

std::vector<int64_t> splitIntegerArray(const std::string& text) {
    return splitPlain<int64_t>(text, [](const std::string& piece, bool) { return text::leadingInt64(piece); });
}

std::string joinRealArray(const std::vector<double>& items) {
    return joinRealArray(items, [](double v) { return text::formatFixed(v, 15); });
}

std::string joinRealArray(const std::vector<double>& items, std::string (*format)(double)) {
    return joinPlain(items, format);
}

std::vector<double> splitRealArray(const std::string& text) {
    return splitRealArray(text, [](const std::string& piece, double& value) { return text::scanReal(piece, value); });
}

std::vector<double> splitRealArray(const std::string& text, bool (*read)(const std::string& piece, double& value)) {
    return splitPlain<double>(text, [read](const std::string& piece, bool) {
        double value = 0.0;
        if (!read(piece, value)) throw ardo_exception("Attr is of non-float format");
        return value;
    });
}

namespace {
template <class T, class Convert>
std::vector<T> convertEach(const std::vector<std::string>& texts, Convert convert) {
    std::vector<T> values;
    values.reserve(texts.size());
    for (const std::string& t : texts) values.push_back(convert(t));
    return values;
}
}  // namespace

std::vector<int64_t> parseIntegerArray(const std::vector<std::string>& texts) {
    return convertEach<int64_t>(texts, text::leadingInt64);
}

std::vector<double> parseRealArray(const std::vector<std::string>& texts) {
    return convertEach<double>(texts, text::leadingReal);
}

// Exactly "true" is true here, unlike the lenient reader of stored arrays.
std::vector<bool> parseBooleanArray(const std::vector<std::string>& texts) {
    return convertEach<bool>(texts, [](const std::string& t) { return t == "true"; });
}

// Stable ascending order, duplicates kept.
std::vector<std::string> sortedArrayValues(const std::vector<std::string>& items) {
    std::vector<std::string> sorted(items);
    std::stable_sort(sorted.begin(), sorted.end(), ByteOrder());
    return sorted;
}

std::vector<int64_t> sortedArrayValues(const std::vector<int64_t>& items) {
    std::vector<int64_t> sorted(items);
    std::stable_sort(sorted.begin(), sorted.end());
    return sorted;
}

std::vector<double> sortedArrayValues(const std::vector<double>& items) {
    std::vector<double> sorted(items);
    // Not-a-number values go last, so the order stays a strict weak one.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    return sorted;
}

std::vector<bool> sortedArrayValues(const std::vector<bool>& items) {
    size_t falses = static_cast<size_t>(std::count(items.begin(), items.end(), false));
    std::vector<bool> sorted(items.size(), true);
    std::fill(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(falses), false);
    return sorted;
}

bool isOrderedAttribute(const ::Uml::Attribute& attr) { return attr.ordered(); }

// The default array operations keep the array in the object's own string
// attribute of the same meta attribute: one read per get, one write per set.
std::vector<std::string> ObjectImplementation::getStringArrayAttribute(const ::Uml::Attribute& attr) const {
    return splitStringArray(getStringAttribute(attr));
}
void ObjectImplementation::setStringArrayAttribute(const ::Uml::Attribute& attr, const std::vector<std::string>& values,
                                                   bool direct) {
    setStringAttribute(attr, joinStringArray(values), direct);
}
std::vector<bool> ObjectImplementation::getBooleanArrayAttribute(const ::Uml::Attribute& attr) const {
    return splitBooleanArray(getStringAttribute(attr));
}
void ObjectImplementation::setBooleanArrayAttribute(const ::Uml::Attribute& attr, const std::vector<bool>& values,
                                                    bool direct) {
    setStringAttribute(attr, joinBooleanArray(values), direct);
}
std::vector<int64_t> ObjectImplementation::getIntegerArrayAttribute(const ::Uml::Attribute& attr) const {
    return splitIntegerArray(getStringAttribute(attr));
}
void ObjectImplementation::setIntegerArrayAttribute(const ::Uml::Attribute& attr, const std::vector<int64_t>& values,
                                                    bool direct) {
    setStringAttribute(attr, joinIntegerArray(values), direct);
}
std::vector<double> ObjectImplementation::getRealArrayAttribute(const ::Uml::Attribute& attr) const {
    return splitRealArray(getStringAttribute(attr));
}
void ObjectImplementation::setRealArrayAttribute(const ::Uml::Attribute& attr, const std::vector<double>& values,
                                                 bool direct) {
    setStringAttribute(attr, joinRealArray(values), direct);
}

}  // namespace Ardo
