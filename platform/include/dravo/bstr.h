// BStr: the environment's string value, UTF-16 and nullable. A null string
// is not an empty one: the environment passes null where no string is meant
// (a registry value that is absent, a part name not given).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Dravo {

class BStr {
public:
    // Null.
    constexpr BStr() noexcept = default;
    // A null pointer gives the null string; text is UTF-8 (see fromUtf8).
    BStr(const char* utf8);
    explicit BStr(std::u16string text) : text_(std::move(text)) {}
    explicit BStr(std::u16string_view text) : text_(std::u16string(text)) {}
    // A null pointer gives the null string.
    explicit BStr(const char16_t* text) {
        if (text) text_ = std::u16string(text);
    }

    // Bytes that are not valid UTF-8 each become U+FFFD, and the string
    // remembers that it was changed: the environment refuses to store it.
    static BStr fromUtf8(std::string_view utf8);
    // False for a string made from bytes that are not valid UTF-8.
    bool validUtf8() const noexcept { return validUtf8_; }

    bool isNull() const noexcept { return !text_.has_value(); }
    // True for null and for "".
    bool empty() const noexcept { return !text_ || text_->empty(); }
    size_t size() const noexcept { return text_ ? text_->size() : 0; }
    // The text; "" for null.
    const std::u16string& str() const noexcept;
    std::u16string_view view() const noexcept { return str(); }
    // UTF-8; "" for null. A lone surrogate becomes U+FFFD.
    std::string utf8() const;

    // Null equals only null.
    friend bool operator==(const BStr& a, const BStr& b) { return a.text_ == b.text_; }
    friend bool operator!=(const BStr& a, const BStr& b) { return !(a == b); }

private:
    std::optional<std::u16string> text_;
    bool validUtf8_ = true;
};

// The process-wide null string (constant-initialised, usable before main).
extern const BStr NULLBSTR;

}  // namespace Dravo
