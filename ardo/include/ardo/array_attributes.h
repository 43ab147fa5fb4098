// Multi-valued attributes: their text forms, conversions of default lists,
// ordering, and the accessor and element iterators of String arrays.
//
// Text forms (a textual backend keeps a whole array in one string attribute):
//   strings  every item followed by ";", with ";" and "\" escaped by "\"
//   booleans "true"/"false" joined by ";"
//   integers decimal, joined by ";"
//   reals    fixed with 15 decimals, joined by ";"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ardo/object_implementation.h"

namespace Ardo {

// Text forms. The readers accept a text with or without a final ";".
std::string joinStringArray(const std::vector<std::string>& items);
std::vector<std::string> splitStringArray(const std::string& text);  // "Unknown escape sequence in: "
std::string joinBooleanArray(const std::vector<bool>& items);
std::vector<bool> splitBooleanArray(const std::string& text);  // "Parsing of bool-array..."
std::string joinIntegerArray(const std::vector<int64_t>& items);
std::vector<int64_t> splitIntegerArray(const std::string& text);  // never fails
std::string joinRealArray(const std::vector<double>& items);
std::vector<double> splitRealArray(const std::string& text);  // "Attr is of non-float format"
// The same with the items written and read by the backend's own rules.
std::string joinRealArray(const std::vector<double>& items, std::string (*format)(double));
std::vector<double> splitRealArray(const std::string& text, bool (*read)(const std::string& piece, double& value));

// Conversions of default lists (never fail).
std::vector<int64_t> parseIntegerArray(const std::vector<std::string>& texts);
std::vector<double> parseRealArray(const std::vector<std::string>& texts);
std::vector<bool> parseBooleanArray(const std::vector<std::string>& texts);  // exactly "true" is true

// Ascending order, duplicates kept (strings by unsigned bytes, false < true).
std::vector<std::string> sortedArrayValues(const std::vector<std::string>& items);
std::vector<int64_t> sortedArrayValues(const std::vector<int64_t>& items);
std::vector<double> sortedArrayValues(const std::vector<double>& items);
std::vector<bool> sortedArrayValues(const std::vector<bool>& items);

bool isOrderedAttribute(const ::Uml::Attribute& attr);

// One item of a String array at a position. The iterator keeps its own copy
// of the items; writing changes the copy and writes the whole array back.
class ArrayElementIteratorBase {
public:
    ArrayElementIteratorBase(std::vector<std::string> items, size_t position, ObjectImplementation* obj,
                             const ::Uml::Attribute& attr);
    ArrayElementIteratorBase(const ArrayElementIteratorBase&) = default;
    virtual ~ArrayElementIteratorBase() = default;

    virtual void writeBack() = 0;
    // Replaces the item at the position (growing the array with empty items).
    virtual ArrayElementIteratorBase& operator=(const std::string& text);
    // "Comparision of two unrelated iterators!" when the items differ.
    virtual bool operator==(const ArrayElementIteratorBase& other) const;
    virtual bool operator!=(const ArrayElementIteratorBase& other) const;
    // Postfix step; returns the iterator itself, already advanced.
    virtual ArrayElementIteratorBase& operator++(int);

    operator std::string() const;  // "" at or beyond the end

protected:
    // Takes the object's current items before a write, so that a write through
    // an older iterator never undoes a newer one.
    void reloadItems();
    void growTo(size_t position);

    const ::Uml::Attribute& attr_;
    std::vector<std::string> items_;
    ObjectImplementation* obj_;
    size_t position_;
};

class AppendableArrayElementIterator : public ArrayElementIteratorBase {
public:
    using ArrayElementIteratorBase::ArrayElementIteratorBase;
    using ArrayElementIteratorBase::operator=;
    // Appends the text to the item at the position.
    virtual AppendableArrayElementIterator& operator+=(const std::string& text);
};

class ArrayElementIterator : public AppendableArrayElementIterator {
public:
    using AppendableArrayElementIterator::AppendableArrayElementIterator;
    using AppendableArrayElementIterator::operator=;
    // "Items at a specified position in ordered attributes can not be set
    // directly!" for an ordered attribute.
    void writeBack() override;
};

class StringArrayAttributeAccessor {
public:
    StringArrayAttributeAccessor(ObjectImplementation* obj, const ::Uml::Attribute& attr) : obj_(obj), attr_(attr) {}
    operator std::vector<std::string>() const&&;
    // True when the array has at least one item.
    explicit operator bool() const&&;
    ArrayElementIterator operator[](size_t index) const&&;
    // Sorted first when the attribute is ordered; direct change.
    std::vector<std::string> operator=(const std::vector<std::string>& values) &&;

private:
    ObjectImplementation* obj_;
    const ::Uml::Attribute& attr_;
};

}  // namespace Ardo
