// A small owned character string with a fixed room, used by the by-name
// attribute API. Emptiness and equality follow the room (`capacity`), not
// the text: a string made with a size is never equal to an empty one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ardo {

class CharString {
public:
    CharString() = default;
    // Room for n characters (negative sizes count as 0), holding the empty text.
    explicit CharString(int32_t n);
    // A copy of the text; a null pointer gives the default string.
    explicit CharString(const char* text);
    CharString(const CharString& other);
    CharString& operator=(const CharString& other);
    ~CharString() = default;

    bool operator==(const CharString& other) const;
    // Negative, 0 or positive as s orders before, equal to or after the text.
    int compareWith(const char* s) const;

    CharString& operator+=(const CharString& other);
    CharString& operator+=(char c);
    CharString& operator+=(int32_t value);

    bool isEmpty() const { return capacity_ == 0; }
    bool notEmpty() const { return capacity_ != 0; }
    // Borrowed; null when the string has no buffer.
    const char* chars() const { return buffer_.empty() ? nullptr : buffer_.data(); }
    int32_t length() const;
    char at(int32_t position) const;
    int32_t capacity() const { return capacity_; }
    bool truncated() const { return truncated_; }

    // Copies at most `capacity` characters of s; returns whether it had to cut.
    bool copyFrom(const char* s);

private:
    void append(const char* text, size_t n);

    std::vector<char> buffer_;  // empty: no buffer; else capacity_ + 1 bytes
    int32_t capacity_ = 0;
    bool truncated_ = false;
};

}  // namespace Ardo
