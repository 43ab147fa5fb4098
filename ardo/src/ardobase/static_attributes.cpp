// In-memory objects: attribute values, their defaults, and values set on an
// archetype passed on to its derived objects and instances.
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "ardo/array_attributes.h"
#include "ardo/text.h"
#include "ardobase/static_journal.h"
#include "ardobase/static_object.h"

namespace Ardo {

// ---- stored values ----

StaticObject::AttrValue::AttrValue(uint32_t attr, const std::string& value) : attr_(attr), kind_(StringKind) {
    // Text that fits in the union's inline buffer is copied there and its length kept in
    // inlineLength_; longer text goes to a heap string, and textView and destroy tell the two
    // apart by inlineLength_ being onHeap.
    if (value.size() <= sizeof u_.inlineText) {
        std::memcpy(u_.inlineText, value.data(), value.size());
        inlineLength_ = static_cast<uint8_t>(value.size());
    } else {
        u_.p = new std::string(value);
    }
}
// Scalar kinds live wholly in the union and own nothing, so destroy leaves them alone.
StaticObject::AttrValue::AttrValue(uint32_t attr, bool value) : attr_(attr), kind_(BooleanKind) { u_.b = value; }
StaticObject::AttrValue::AttrValue(uint32_t attr, int64_t value) : attr_(attr), kind_(IntegerKind) { u_.i = value; }
StaticObject::AttrValue::AttrValue(uint32_t attr, double value) : attr_(attr), kind_(RealKind) { u_.d = value; }
// Each array kind owns one heap vector through u_.p, and destroy frees it with the type that kind_
// names.
StaticObject::AttrValue::AttrValue(uint32_t attr, std::vector<std::string> value)
    : attr_(attr), kind_(StringArrayKind) {
    u_.p = new std::vector<std::string>(std::move(value));
}
StaticObject::AttrValue::AttrValue(uint32_t attr, std::vector<bool> value) : attr_(attr), kind_(BooleanArrayKind) {
    u_.p = new std::vector<bool>(std::move(value));
}
StaticObject::AttrValue::AttrValue(uint32_t attr, std::vector<int64_t> value)
    : attr_(attr), kind_(IntegerArrayKind) {
    u_.p = new std::vector<int64_t>(std::move(value));
}
StaticObject::AttrValue::AttrValue(uint32_t attr, std::vector<double> value) : attr_(attr), kind_(RealArrayKind) {
    u_.p = new std::vector<double>(std::move(value));
}

// The union is copied as raw bits, so any heap string or vector now belongs to this value and must
// be freed only here.
StaticObject::AttrValue::AttrValue(AttrValue&& other) noexcept
    : u_(other.u_), attr_(other.attr_), kind_(other.kind_), inlineLength_(other.inlineLength_) {
    // The other keeps a number, which owns nothing.
    other.kind_ = IntegerKind;
}

StaticObject::AttrValue& StaticObject::AttrValue::operator=(AttrValue&& other) noexcept {
    // The self check matters: destroy would otherwise free the pointer and then copy the dangling
    // one back.
    if (this != &other) {
        // Whatever this value owned before is freed before the other's contents are taken over.
        destroy();
        u_ = other.u_;
        attr_ = other.attr_;
        kind_ = other.kind_;
        inlineLength_ = other.inlineLength_;
        other.kind_ = IntegerKind;
    }
    return *this;
}

// kind_ alone decides what type u_.p points to, so it must always match what the union holds.
// Resetting it to IntegerKind makes any later destroy free nothing.
void StaticObject::AttrValue::destroy() {
    switch (kind_) {
        case StringKind:
            // Inline text lives in the union itself and needs no freeing.
            if (inlineLength_ == onHeap) delete static_cast<std::string*>(u_.p);
            break;
        case StringArrayKind: delete static_cast<std::vector<std::string>*>(u_.p); break;
        case BooleanArrayKind: delete static_cast<std::vector<bool>*>(u_.p); break;
        case IntegerArrayKind: delete static_cast<std::vector<int64_t>*>(u_.p); break;
        case RealArrayKind: delete static_cast<std::vector<double>*>(u_.p); break;
        default: break;
    }
    kind_ = IntegerKind;
}

std::string_view StaticObject::AttrValue::textView() const {
    if (inlineLength_ != onHeap) return std::string_view(u_.inlineText, inlineLength_);
    return *static_cast<const std::string*>(u_.p);
}

// The union, id, kind and inline length together must stay within 24 bytes; growing the inline
// buffer or adding fields stops the build here.
static_assert(sizeof(StaticObject::AttrValue) == 24, "stored values stay small");

// Each live value is destroyed before the raw block is freed, with the byte size computed as
// reserve computed it.
StaticObject::AttrList::~AttrList() {
    if (!block_) return;
    for (AttrValue* v = begin(); v != end(); ++v) v->~AttrValue();
    store::deallocate(block_, sizeof(Block) + block_->capacity * sizeof(AttrValue));
}

// The list only grows. Capacity is stored as uint32_t, hence the limit. The new block is allocated
// before the old one is touched, so a failed allocation leaves the list unchanged.
void StaticObject::AttrList::reserve(size_t n) {
    if (n <= (block_ ? block_->capacity : 0)) return;
    if (n > UINT32_MAX) throw std::length_error("too many attribute values");
    // The block header is followed by capacity raw AttrValue slots, of which only the first size
    // hold objects.
    auto* grown = static_cast<Block*>(store::allocate(sizeof(Block) + n * sizeof(AttrValue)));
    grown->size = 0;
    grown->capacity = static_cast<uint32_t>(n);
    if (block_) {
        for (AttrValue* v = begin(); v != end(); ++v) {
            // Values are moved into the new block one at a time, and each old value is destroyed
            // after its move.
            new (grown->items() + grown->size++) AttrValue(std::move(*v));
            v->~AttrValue();
        }
        store::deallocate(block_, sizeof(Block) + block_->capacity * sizeof(AttrValue));
    }
    block_ = grown;
}

void StaticObject::AttrList::insert(const AttrValue* at, AttrValue value) {
    // The position is taken before reserve, because growing moves every value into a new block and
    // leaves at pointing into freed memory.
    const size_t pos = static_cast<size_t>(at - begin());
    const size_t n = size();
    // Most objects hold a handful of values: grow one at a time up to four,
    // then by half.
    if (!block_ || n == block_->capacity) reserve(n < 4 ? n + 1 : n + n / 2);
    AttrValue* items = block_->items();
    if (pos == n) {
        new (items + n) AttrValue(std::move(value));
    } else {
        // The slot past the end holds no object, so the last value is move-constructed into it,
        // not assigned. The rest shift up by assignment. Inserting x at 1 in [a,b,c] gives slot 3
        // = c, slot 2 = b, slot 1 = x, so [a,x,b,c].
        new (items + n) AttrValue(std::move(items[n - 1]));
        for (size_t i = n - 1; i > pos; --i) items[i] = std::move(items[i - 1]);
        items[pos] = std::move(value);
    }
    ++block_->size;
}

// The list must be non-empty and at must point into it. Later values shift down one by assignment,
// then the moved-out last slot is destroyed.
void StaticObject::AttrList::erase(const AttrValue* at) {
    AttrValue* items = block_->items();
    for (size_t i = static_cast<size_t>(at - items); i + 1 < block_->size; ++i) items[i] = std::move(items[i + 1]);
    items[--block_->size].~AttrValue();
}

namespace {

// Attribute values are kept in one vector sorted by (kind, attribute id),
// which iterates like the eight per-kind maps of the MEM file's sections.
bool attrBefore(const StaticObject::AttrValue& v, StaticObject::AttrKind kind, uint32_t attr) {
    // Kind is compared first, so all values of one kind are adjacent and sorted by id. The same id
    // may still appear once under each kind.
    return v.kind() < kind || (v.kind() == kind && v.attr() < attr);
}

bool isDefvalueAttribute(const ::Uml::Attribute& attr) {
    const ::Uml::Attribute& defvalue = ::Uml::Attribute::metaAttr_defvalue;
    // Ids are compared only when non-zero, so two attributes that both lack an id are never taken
    // for each other.
    return &attr == &defvalue || (attr.uniqueId() != 0 && attr.uniqueId() == defvalue.uniqueId());
}

// The attribute's default list; the meta attribute `defvalue` has none, which
// ends the reading of defaults through this very getter.
std::vector<std::string> defaultsOf(const ::Uml::Attribute& attr) {
    if (isDefvalueAttribute(attr)) return {};
    // The defaults are read as the string array value of defvalue on the attribute's own object.
    return attr.implementation()->getStringArrayAttribute(::Uml::Attribute::metaAttr_defvalue);
}

template <class T>
std::vector<T> orderedIfNeeded(const ::Uml::Attribute& attr, std::vector<T> values) {
    // Ordered attributes get their values passed through sortedArrayValues. Unordered ones keep
    // the list's order.
    if (attr.ordered()) return sortedArrayValues(values);
    return values;
}

// The setters use this check, so id 0 fails with the null-handle error. The getters use uniqueId
// directly, so an id of 0 finds nothing stored and falls back to the defaults.
uint32_t attributeId(const ::Uml::Attribute& attr) {
    uint32_t id = attr.uniqueId();
    if (id == 0) throw ardo_exception("Object handle is null");
    return id;
}

}  // namespace

const StaticObject::AttrValue* StaticObject::findAttr(AttrKind kind, uint32_t attr) const {
    // The 0 is a dummy search value. The comparator looks only at the element and finds the first
    // value not before (kind, attr), which is then checked for an exact match.
    auto it = std::lower_bound(attrs_.begin(), attrs_.end(), 0,
                               [&](const AttrValue& v, int) { return attrBefore(v, kind, attr); });
    if (it != attrs_.end() && it->kind() == kind && it->attr() == attr) return &*it;
    return nullptr;
}

void StaticObject::storeAttr(AttrValue value) {
    const AttrKind kind = value.kind();
    const uint32_t attr = value.attr();
    // The journal is told before this object's values change.
    store::Journal::valuing(this);
    auto it = std::lower_bound(attrs_.begin(), attrs_.end(), 0,
                               [&](const AttrValue& v, int) { return attrBefore(v, kind, attr); });
    // An existing value of the same kind and id is replaced; otherwise the new one is inserted at
    // its sorted place, so each (kind, id) is held at most once.
    if (it != attrs_.end() && it->kind() == kind && it->attr() == attr)
        *it = std::move(value);
    else
        attrs_.insert(it, std::move(value));
}

// Values are appended without searching, so they must already be sorted by (kind, id) without
// duplicates, or findAttr's binary search goes wrong. The vector is left empty.
void StaticObject::adoptAttrs(std::vector<AttrValue>& values) {
    attrs_.reserve(values.size());
    for (AttrValue& v : values) attrs_.insert(attrs_.end(), std::move(v));
    values.clear();
}

bool StaticObject::isDesynched(uint32_t attr) const {
    // A null desynched_ means no attribute is marked. Otherwise it is a sorted vector of ids.
    return desynched_ && std::binary_search(desynched_->begin(), desynched_->end(), attr);
}

void StaticObject::markDesynched(uint32_t attr) {
    store::Journal::valuing(this);
    if (!desynched_) desynched_ = std::make_unique<std::vector<uint32_t>>();
    auto it = std::lower_bound(desynched_->begin(), desynched_->end(), attr);
    // The id is inserted at its sorted place only if absent, which keeps the binary search in
    // isDesynched valid.
    if (it == desynched_->end() || *it != attr) desynched_->insert(it, attr);
}

bool StaticObject::holdsOwnValue(const ::Uml::Attribute& attr) const {
    refuseIfRemoved();
    // An object without an archetype never counts as holding its own value, whatever is marked.
    return archetype_ && isDesynched(attributeId(attr));
}

template <class V>
void StaticObject::setValue(const ::Uml::Attribute& attr, const V& value, bool direct) {
    refuseIfRemoved();
    checkModifiable();
    uint32_t id = attributeId(attr);
    // Without an archetype the value is simply stored. A direct set stores it and marks the id, so
    // values later passed down from the archetype skip this object. A value passed down is stored
    // only when the id is unmarked. A marked object returns without touching its derived objects.
    if (!archetype_) {
        storeAttr(AttrValue(id, value));
    } else if (direct) {
        storeAttr(AttrValue(id, value));
        markDesynched(id);
    } else if (!isDesynched(id)) {
        storeAttr(AttrValue(id, value));
    } else {
        return;
    }
    if (derived_.empty()) return;
    // A copy that keeps a value of its own passes its own on to the objects
    // derived from it, not this one. Depth first, each object before its own
    // derived objects, without recursion: archetype chains may be long.
    std::vector<std::pair<DerivedSet::const_iterator, DerivedSet::const_iterator>> stack;
    stack.emplace_back(derived_.begin(), derived_.end());
    while (!stack.empty()) {
        auto& top = stack.back();
        // Each stack entry is the remaining range of one object's derived set, and an exhausted
        // range is popped.
        if (top.first == top.second) {
            stack.pop_back();
            continue;
        }
        // The range is advanced before the push below, because the push may reallocate the stack
        // and leave top dangling.
        StaticObject* d = *(top.first++);
        // A marked derived object keeps its value, and its own derived objects are not visited
        // either. For A→B(marked)→C, a set on A leaves both B and C alone.
        if (d->isDesynched(id)) continue;
        d->storeAttr(AttrValue(id, value));
        stack.emplace_back(d->derived_.begin(), d->derived_.end());
    }
}

// ---- getters ----

std::string StaticObject::getStringAttribute(const ::Uml::Attribute& attr) const {
    refuseIfRemoved();
    uint32_t id = attr.uniqueId();
    if (const AttrValue* v = findAttr(StringKind, id)) return v->text();
    // A stored string array is joined with ";" after each item, so ["a","b"] gives "a;b;". Failing
    // both, the first default is used, or an empty string.
    if (const AttrValue* v = findAttr(StringArrayKind, id)) {
        std::string joined;
        for (const std::string& item : v->texts()) joined += item + ";";
        return joined;
    }
    std::vector<std::string> defaults = defaultsOf(attr);
    return defaults.empty() ? std::string() : defaults.front();
}

bool StaticObject::getBooleanAttribute(const ::Uml::Attribute& attr) const {
    refuseIfRemoved();
    // Defaults are not consulted for Booleans.
    const AttrValue* v = findAttr(BooleanKind, attr.uniqueId());
    return v ? v->boolean() : false;
}

int64_t StaticObject::getIntegerAttribute(const ::Uml::Attribute& attr) const {
    refuseIfRemoved();
    if (const AttrValue* v = findAttr(IntegerKind, attr.uniqueId())) return v->integer();
    std::vector<std::string> defaults = defaultsOf(attr);
    // Only the first default counts, parsed by text::leadingInt64. With no defaults the result is
    // 0.
    return defaults.empty() ? 0 : text::leadingInt64(defaults.front());
}

double StaticObject::getRealAttribute(const ::Uml::Attribute& attr) const {
    refuseIfRemoved();
    if (const AttrValue* v = findAttr(RealKind, attr.uniqueId())) return v->real();
    std::vector<std::string> defaults = defaultsOf(attr);
    return defaults.empty() ? 0.0 : text::leadingReal(defaults.front());
}

std::vector<std::string> StaticObject::getStringArrayAttribute(const ::Uml::Attribute& attr) const {
    refuseIfRemoved();
    if (const AttrValue* v = findAttr(StringArrayKind, attr.uniqueId()))
        return v->texts();
    // The default list as it stands, not sorted even for ordered attributes.
    return defaultsOf(attr);
}

std::vector<bool> StaticObject::getBooleanArrayAttribute(const ::Uml::Attribute& attr) const {
    refuseIfRemoved();
    if (const AttrValue* v = findAttr(BooleanArrayKind, attr.uniqueId())) return v->booleans();
    std::vector<std::string> defaults = defaultsOf(attr);
    if (defaults.empty()) return {};
    // The whole default list is parsed and then sorted if the attribute is ordered. A stored array
    // is returned exactly as stored.
    return orderedIfNeeded(attr, parseBooleanArray(defaults));
}

std::vector<int64_t> StaticObject::getIntegerArrayAttribute(const ::Uml::Attribute& attr) const {
    refuseIfRemoved();
    if (const AttrValue* v = findAttr(IntegerArrayKind, attr.uniqueId()))
        return v->integers();
    std::vector<std::string> defaults = defaultsOf(attr);
    if (defaults.empty()) return {};
    // Same fallback as for Booleans: stored integers first, else the parsed and possibly sorted
    // defaults.
    return orderedIfNeeded(attr, parseIntegerArray(defaults));
}

std::vector<double> StaticObject::getRealArrayAttribute(const ::Uml::Attribute& attr) const {
    refuseIfRemoved();
    if (const AttrValue* v = findAttr(RealArrayKind, attr.uniqueId())) return v->reals();
    std::vector<std::string> defaults = defaultsOf(attr);
    if (defaults.empty()) return {};
    return orderedIfNeeded(attr, parseRealArray(defaults));
}

// ---- setters ----

void StaticObject::setStringAttribute(const ::Uml::Attribute& attr, const std::string& value, bool direct) {
    // Each setter forwards to setValue, where the AttrValue constructor chosen for the value's
    // type sets the kind.
    setValue(attr, value, direct);
}
void StaticObject::setBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool direct) {
    setValue(attr, value, direct);
}
void StaticObject::setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool direct) {
    setValue(attr, value, direct);
}
void StaticObject::setRealAttribute(const ::Uml::Attribute& attr, double value, bool direct) {
    setValue(attr, value, direct);
}
void StaticObject::setStringArrayAttribute(const ::Uml::Attribute& attr, const std::vector<std::string>& values,
                                           bool direct) {
    setValue(attr, values, direct);
}
void StaticObject::setBooleanArrayAttribute(const ::Uml::Attribute& attr, const std::vector<bool>& values,
                                            bool direct) {
    setValue(attr, values, direct);
}
void StaticObject::setIntegerArrayAttribute(const ::Uml::Attribute& attr, const std::vector<int64_t>& values,
                                            bool direct) {
    setValue(attr, values, direct);
}
void StaticObject::setRealArrayAttribute(const ::Uml::Attribute& attr, const std::vector<double>& values,
                                         bool direct) {
    setValue(attr, values, direct);
}

}  // namespace Ardo
