// CharString: a text with a fixed room that grows by doubling on append.
#include "ardo/char_string.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "ardo/exception.h"

namespace Ardo {

namespace {

// Sizes are int32 in this class; anything larger is refused rather than
// wrapped into a negative room.
int32_t checkedSize(size_t n) {
    // The same check guards append's doubled size, so a total above about one billion bytes throws
    // instead of wrapping to a negative room.
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw ardo_exception("CharString: text too long");
    return static_cast<int32_t>(n);
}

}  // namespace

// A request of zero or less still allocates a one-byte buffer holding only the terminator; a null
// text leaves the buffer empty instead.
CharString::CharString(int32_t n) : capacity_(n > 0 ? n : 0) {
    buffer_.assign(static_cast<size_t>(capacity_) + 1, '\0');
}

CharString::CharString(const char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    // Capacity equals the text length exactly, so the first non-empty append reallocates.
    capacity_ = checkedSize(n);
    buffer_.assign(text, text + n + 1);
}

CharString::CharString(const CharString& other) { *this = other; }

CharString& CharString::operator=(const CharString& other) {
    // Self-assignment keeps the text; only the flag is reset, as for any
    // assignment.
    if (this != &other) {
        if (other.buffer_.empty()) {
            buffer_.clear();
            capacity_ = 0;
        } else {
            const char* text = other.buffer_.data();
            size_t n = std::strlen(text);
            // The copy keeps the other's capacity, not its length; room past the text is
            // zero-filled.
            buffer_.assign(static_cast<size_t>(other.capacity_) + 1, '\0');
            std::memcpy(buffer_.data(), text, n);
            capacity_ = other.capacity_;
        }
    }
    // The flag is never carried over from the other string, even on self-assignment.
    truncated_ = false;
    return *this;
}

bool CharString::operator==(const CharString& other) const {
    // A capacity-0 string equals only another of capacity 0; otherwise the texts are compared.
    if (capacity_ == 0 || other.capacity_ == 0) return capacity_ == other.capacity_;
    return std::strcmp(buffer_.data(), other.buffer_.data()) == 0;
}

int CharString::compareWith(const char* s) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(s ? s : "");
    const unsigned char* b = reinterpret_cast<const unsigned char*>(buffer_.empty() ? "" : buffer_.data());
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // Unsigned byte comparison of s against this string, null or bufferless counting as empty: s
    // "ab" against "abc" stops at 0 versus 'c' and gives a negative result.
    return static_cast<int>(*a) - static_cast<int>(*b);
}

void CharString::append(const char* text, size_t lb) {
    // Appending nothing changes nothing, even on a string without a buffer.
    if (lb == 0) return;
    size_t la = static_cast<size_t>(length());
    size_t total = la + lb;
    if (total > static_cast<size_t>(capacity_)) {
        // Appending 3 bytes to 5 in a capacity-5 string allocates 16 bytes, giving capacity 15
        // plus the terminator.
        int32_t room = checkedSize(2 * total);
        std::vector<char> grown(static_cast<size_t>(room), '\0');
        if (la) std::memcpy(grown.data(), buffer_.data(), la);
        buffer_.swap(grown);
        capacity_ = room - 1;
    }
    // `text` must not point into buffer_, which the swap above can free.
    std::memcpy(buffer_.data() + la, text, lb);
    buffer_[total] = '\0';
}

CharString& CharString::operator+=(const CharString& other) {
    if (other.buffer_.empty()) return *this;
    // Copy first: the other string may be this one, whose buffer can move.
    std::string text(other.buffer_.data());
    append(text.data(), text.size());
    return *this;
}

CharString& CharString::operator+=(char c) {
    // A NUL character is ignored, as it would end the text at once.
    append(&c, c == '\0' ? 0 : 1);
    return *this;
}

CharString& CharString::operator+=(int32_t value) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
    append(digits, static_cast<size_t>(n));
    return *this;
}

int32_t CharString::length() const {
    if (buffer_.empty()) return 0;
    return static_cast<int32_t>(std::strlen(buffer_.data()));
}

char CharString::at(int32_t position) const {
    // Out-of-range positions give '\0' rather than throwing.
    if (position < 0 || position >= length()) return '\0';
    return buffer_[static_cast<size_t>(position)];
}

bool CharString::copyFrom(const char* s) {
    truncated_ = false;
    if (buffer_.empty() || !s) return false;
    size_t room = static_cast<size_t>(capacity_);
    // Capacity 3 with "hello": n is 4, "hel" is kept and zero-padded, and the call returns true;
    // it never grows the buffer.
    size_t n = strnlen(s, room + 1);
    size_t kept = n > room ? room : n;
    std::memcpy(buffer_.data(), s, kept);
    std::memset(buffer_.data() + kept, '\0', room + 1 - kept);
    truncated_ = n > room;
    return truncated_;
}

}  // namespace Ardo
