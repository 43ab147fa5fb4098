// The accessor of multi-valued String attributes and its element iterators.
#include "ardo/array_attributes.h"

#include "ardo/uml.h"

namespace Ardo {

// The iterator keeps its own copy of the array values, taken when it was made; a null object
// throws before any read.
ArrayElementIteratorBase::ArrayElementIteratorBase(std::vector<std::string> items, size_t position,
                                                   ObjectImplementation* obj, const ::Uml::Attribute& attr)
    : attr_(attr), items_(std::move(items)), obj_(obj), position_(position) {
    if (!obj_) throw ardo_exception("Object pointer is NULL");
}

// Refreshes the copy, so each write starts from the stored array rather than a stale copy.
void ArrayElementIteratorBase::reloadItems() { items_ = obj_->getStringArrayAttribute(attr_); }

// Pads with empty strings: position 5 in a 2-element array gives 6 elements, 2 to 4 empty.
// Positions at max_size or above throw, so position + 1 cannot overflow.
void ArrayElementIteratorBase::growTo(size_t position) {
    if (position >= items_.max_size()) throw ardo_exception("Array position out of range");
    if (items_.size() <= position) items_.resize(position + 1);
}

// Reload, grow, set one element, then write the whole array back.
ArrayElementIteratorBase& ArrayElementIteratorBase::operator=(const std::string& text) {
    reloadItems();
    growTo(position_);
    items_[position_] = text;
    writeBack();
    return *this;
}

// Iterators count as related only when their copied arrays are equal, so two iterators over one
// attribute count as unrelated once a write changes one copy.
bool ArrayElementIteratorBase::operator==(const ArrayElementIteratorBase& other) const {
    if (items_ != other.items_) throw ardo_exception("Comparision of two unrelated iterators!");
    return position_ == other.position_;
}

bool ArrayElementIteratorBase::operator!=(const ArrayElementIteratorBase& other) const { return !(*this == other); }

// Advances and returns the iterator itself, not its old value.
ArrayElementIteratorBase& ArrayElementIteratorBase::operator++(int) {
    ++position_;
    return *this;
}

// Past the end reads as an empty string rather than throwing.
ArrayElementIteratorBase::operator std::string() const {
    return position_ < items_.size() ? items_[position_] : std::string();
}

AppendableArrayElementIterator& AppendableArrayElementIterator::operator+=(const std::string& text) {
    reloadItems();
    growTo(position_);
    items_[position_] += text;
    writeBack();
    return *this;
}

// Writes the whole copy with direct set to true; a write at one position of an ordered attribute
// is refused.
void ArrayElementIterator::writeBack() {
    if (isOrderedAttribute(attr_))
        throw ardo_exception("Items at a specified position in ordered attributes can not be set directly!");
    obj_->setStringArrayAttribute(attr_, items_, true);
}

StringArrayAttributeAccessor::operator std::vector<std::string>() const&& {
    return obj_->getStringArrayAttribute(attr_);
}

StringArrayAttributeAccessor::operator bool() const&& { return !obj_->getStringArrayAttribute(attr_).empty(); }

// The index may lie past the end: reading gives an empty string, and assigning grows the array.
ArrayElementIterator StringArrayAttributeAccessor::operator[](size_t index) const&& {
    if (!obj_) throw ardo_exception("Object pointer is NULL");
    return ArrayElementIterator(obj_->getStringArrayAttribute(attr_), index, obj_, attr_);
}

// Ordered attributes are stored sorted (a stable byte order for strings), so a later read can
// differ in order from the input; the return value is the unsorted input.
std::vector<std::string> StringArrayAttributeAccessor::operator=(const std::vector<std::string>& values) && {
    obj_->setStringArrayAttribute(attr_, isOrderedAttribute(attr_) ? sortedArrayValues(values) : values, true);
    return values;
}

}  // namespace Ardo
