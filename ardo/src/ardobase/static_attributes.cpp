// In-memory objects: attribute values, their defaults, and values set on an
// archetype passed on to its derived objects and instances.
#include <algorithm>

#include "ardo/array_attributes.h"
#include "ardo/text.h"
#include "ardobase/static_object.h"

namespace Ardo {

namespace {

// Attribute values are kept in one vector sorted by (kind, attribute id),
// which iterates like the eight per-kind maps of the MEM file's sections.
bool attrBefore(const StaticObject::AttrValue& v, StaticObject::AttrKind kind, uint32_t attr) {
    auto k = static_cast<StaticObject::AttrKind>(v.value.index());
    return k < kind || (k == kind && v.attr < attr);
}

bool isDefvalueAttribute(const ::Uml::Attribute& attr) {
    const ::Uml::Attribute& defvalue = ::Uml::Attribute::metaAttr_defvalue;
    return &attr == &defvalue || (attr.uniqueId() != 0 && attr.uniqueId() == defvalue.uniqueId());
}

// The attribute's default list; the meta attribute `defvalue` has none, which
// ends the reading of defaults through this very getter.
std::vector<std::string> defaultsOf(const ::Uml::Attribute& attr) {
    if (isDefvalueAttribute(attr)) return {};
    return attr.implementation()->getStringArrayAttribute(::Uml::Attribute::metaAttr_defvalue);
}

template <class T>
std::vector<T> orderedIfNeeded(const ::Uml::Attribute& attr, std::vector<T> values) {
    if (attr.ordered()) return sortedArrayValues(values);
    return values;
}

uint32_t attributeId(const ::Uml::Attribute& attr) {
    uint32_t id = attr.uniqueId();
    if (id == 0) throw ardo_exception("Object handle is null");
    return id;
}

}  // namespace

const StaticObject::AttrValue* StaticObject::findAttr(AttrKind kind, uint32_t attr) const {
    auto it = std::lower_bound(attrs_.begin(), attrs_.end(), 0,
                               [&](const AttrValue& v, int) { return attrBefore(v, kind, attr); });
    if (it != attrs_.end() && it->value.index() == kind && it->attr == attr) return &*it;
    return nullptr;
}

void StaticObject::storeAttr(AttrKind kind, uint32_t attr, AttrVariant value) {
    auto it = std::lower_bound(attrs_.begin(), attrs_.end(), 0,
                               [&](const AttrValue& v, int) { return attrBefore(v, kind, attr); });
    if (it != attrs_.end() && it->value.index() == kind && it->attr == attr)
        it->value = std::move(value);
    else
        attrs_.insert(it, AttrValue{attr, std::move(value)});
}

bool StaticObject::isDesynched(uint32_t attr) const {
    return desynched_ && std::binary_search(desynched_->begin(), desynched_->end(), attr);
}

void StaticObject::markDesynched(uint32_t attr) {
    if (!desynched_) desynched_ = std::make_unique<std::vector<uint32_t>>();
    auto it = std::lower_bound(desynched_->begin(), desynched_->end(), attr);
    if (it == desynched_->end() || *it != attr) desynched_->insert(it, attr);
}

template <class V>
void StaticObject::setValue(AttrKind kind, const ::Uml::Attribute& attr, const V& value, bool direct) {
    checkModifiable();
    uint32_t id = attributeId(attr);
    if (!archetype_) {
        storeAttr(kind, id, value);
    } else if (direct) {
        storeAttr(kind, id, value);
        markDesynched(id);
    } else if (!isDesynched(id)) {
        storeAttr(kind, id, value);
    }
    // Passed on even when an object kept its own value: the archetype's value
    // still reaches the objects derived from that one. Depth first, each
    // object before its own derived objects, without recursion: archetype
    // chains may be long.
    std::vector<std::pair<DerivedSet::const_iterator, DerivedSet::const_iterator>> stack;
    stack.emplace_back(derived_.begin(), derived_.end());
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.first == top.second) {
            stack.pop_back();
            continue;
        }
        StaticObject* d = *(top.first++);
        if (!d->isDesynched(id)) d->storeAttr(kind, id, value);
        stack.emplace_back(d->derived_.begin(), d->derived_.end());
    }
}

// ---- getters ----

std::string StaticObject::getStringAttribute(const ::Uml::Attribute& attr) const {
    uint32_t id = attr.uniqueId();
    if (const AttrValue* v = findAttr(StringKind, id)) return std::get<std::string>(v->value);
    if (const AttrValue* v = findAttr(StringArrayKind, id)) {
        std::string joined;
        for (const std::string& item : std::get<std::vector<std::string>>(v->value)) joined += item + ";";
        return joined;
    }
    std::vector<std::string> defaults = defaultsOf(attr);
    return defaults.empty() ? std::string() : defaults.front();
}

bool StaticObject::getBooleanAttribute(const ::Uml::Attribute& attr) const {
    // Defaults are not consulted for Booleans.
    const AttrValue* v = findAttr(BooleanKind, attr.uniqueId());
    return v ? std::get<bool>(v->value) : false;
}

int64_t StaticObject::getIntegerAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(IntegerKind, attr.uniqueId())) return std::get<int64_t>(v->value);
    std::vector<std::string> defaults = defaultsOf(attr);
    return defaults.empty() ? 0 : text::leadingInt64(defaults.front());
}

double StaticObject::getRealAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(RealKind, attr.uniqueId())) return std::get<double>(v->value);
    std::vector<std::string> defaults = defaultsOf(attr);
    return defaults.empty() ? 0.0 : text::leadingReal(defaults.front());
}

std::vector<std::string> StaticObject::getStringArrayAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(StringArrayKind, attr.uniqueId()))
        return std::get<std::vector<std::string>>(v->value);
    // The default list as it stands, not sorted even for ordered attributes.
    return defaultsOf(attr);
}

std::vector<bool> StaticObject::getBooleanArrayAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(BooleanArrayKind, attr.uniqueId())) return std::get<std::vector<bool>>(v->value);
    std::vector<std::string> defaults = defaultsOf(attr);
    if (defaults.empty()) return {};
    return orderedIfNeeded(attr, parseBooleanArray(defaults));
}

std::vector<int64_t> StaticObject::getIntegerArrayAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(IntegerArrayKind, attr.uniqueId()))
        return std::get<std::vector<int64_t>>(v->value);
    std::vector<std::string> defaults = defaultsOf(attr);
    if (defaults.empty()) return {};
    return orderedIfNeeded(attr, parseIntegerArray(defaults));
}

std::vector<double> StaticObject::getRealArrayAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(RealArrayKind, attr.uniqueId())) return std::get<std::vector<double>>(v->value);
    std::vector<std::string> defaults = defaultsOf(attr);
    if (defaults.empty()) return {};
    return orderedIfNeeded(attr, parseRealArray(defaults));
}

// ---- setters ----

void StaticObject::setStringAttribute(const ::Uml::Attribute& attr, const std::string& value, bool direct) {
    setValue(StringKind, attr, value, direct);
}
void StaticObject::setBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool direct) {
    setValue(BooleanKind, attr, value, direct);
}
void StaticObject::setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool direct) {
    setValue(IntegerKind, attr, value, direct);
}
void StaticObject::setRealAttribute(const ::Uml::Attribute& attr, double value, bool direct) {
    setValue(RealKind, attr, value, direct);
}
void StaticObject::setStringArrayAttribute(const ::Uml::Attribute& attr, const std::vector<std::string>& values,
                                           bool direct) {
    setValue(StringArrayKind, attr, values, direct);
}
void StaticObject::setBooleanArrayAttribute(const ::Uml::Attribute& attr, const std::vector<bool>& values,
                                            bool direct) {
    setValue(BooleanArrayKind, attr, values, direct);
}
void StaticObject::setIntegerArrayAttribute(const ::Uml::Attribute& attr, const std::vector<int64_t>& values,
                                            bool direct) {
    setValue(IntegerArrayKind, attr, values, direct);
}
void StaticObject::setRealArrayAttribute(const ::Uml::Attribute& attr, const std::vector<double>& values,
                                         bool direct) {
    setValue(RealArrayKind, attr, values, direct);
}

}  // namespace Ardo
