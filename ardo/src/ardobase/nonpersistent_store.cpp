// Values of non-persistent attributes, kept per data network beside the
// backend. A value set on an archetype flows down to its derived objects and
// instances unless one of them was given its own value directly.
#include "ardo/nonpersistent_store.h"

#include "ardo/accessors.h"
#include "ardo/data_network.h"
#include "ardo/uml.h"
#include "ardobase/removed_object.h"

namespace Ardo {

namespace {

// Read by getters of objects that have no entry yet; never written.
NonpersistentEntry& sharedEmptyEntry() {
    static auto* empty = new NonpersistentEntry();
    return *empty;
}

// One kind of value: its tag and the field of StoredAttributeValue that
// holds it.
template <class V>
struct Kind;
template <>
struct Kind<std::string> {
    static constexpr const char* tag = "@string";
    static constexpr std::string StoredAttributeValue::*field = &StoredAttributeValue::stringValue;
};
template <>
struct Kind<int64_t> {
    static constexpr const char* tag = "@long";
    static constexpr int64_t StoredAttributeValue::*field = &StoredAttributeValue::integerValue;
};
template <>
struct Kind<double> {
    static constexpr const char* tag = "@double";
    static constexpr double StoredAttributeValue::*field = &StoredAttributeValue::realValue;
};
template <>
struct Kind<bool> {
    static constexpr const char* tag = "@bool";
    static constexpr bool StoredAttributeValue::*field = &StoredAttributeValue::booleanValue;
};
template <>
struct Kind<std::vector<std::string>> {
    static constexpr const char* tag = "@string_array";
    static constexpr std::vector<std::string> StoredAttributeValue::*field = &StoredAttributeValue::stringArray;
};
template <>
struct Kind<std::vector<int64_t>> {
    static constexpr const char* tag = "@long_array";
    static constexpr std::vector<int64_t> StoredAttributeValue::*field = &StoredAttributeValue::integerArray;
};
template <>
struct Kind<std::vector<double>> {
    static constexpr const char* tag = "@double_array";
    static constexpr std::vector<double> StoredAttributeValue::*field = &StoredAttributeValue::realArray;
};
template <>
struct Kind<std::vector<bool>> {
    static constexpr const char* tag = "@bool_array";
    static constexpr std::vector<bool> StoredAttributeValue::*field = &StoredAttributeValue::booleanArray;
};

const char* const desyncSuffix = "_is_desycnhed";

// "<attribute>@<declaring class><tag>". The declaring class is the
// attribute's parent in the meta model, so an inherited attribute has one key
// whatever the class of the object that carries it.
template <class V>
std::string valueKey(const ::Uml::Attribute& attr) {
    ObjectHandle owner(attr.implementation()->getParent(noParentRole));
    return std::string(attr.name()) + "@" + owner.implementation()->getStringAttribute(::Uml::Class::metaAttr_name) +
           Kind<V>::tag;
}

template <class V>
void store(NonpersistentEntry& entry, const std::string& key, const V& value) {
    auto it = entry.find(key);
    if (it == entry.end())
        entry.emplace(key, StoredAttributeValue(value));
    else
        it->second.*Kind<V>::field = value;
}

template <class V>
V getValue(const ObjectImplementation* obj, const ::Uml::Attribute& attr) {
    NonpersistentEntry& entry = obj->nonpersistentEntry(false);
    if (entry.empty()) return V();
    auto it = entry.find(valueKey<V>(attr));
    return it == entry.end() ? V() : it->second.*Kind<V>::field;
}

template <class V>
void storeValue(ObjectImplementation* obj, const std::string& key, const V& value, bool direct) {
    NonpersistentEntry& entry = obj->nonpersistentEntry(true);
    ObjectHandle archetype(obj->getArchetype());
    if (archetype) {
        std::string marker = key + desyncSuffix;
        if (direct) {
            store(entry, key, value);
            store(entry, marker, true);
        } else {
            auto it = entry.find(marker);
            if (it == entry.end() || !it->second.booleanValue) store(entry, key, value);
        }
    } else {
        store(entry, key, value);
    }
}

// The objects derived from the object, then its instances.
std::vector<ObjectHandle> family(ObjectImplementation* obj) {
    std::vector<ObjectHandle> result;
    OwnedRefs derived(obj->getDerived());
    for (size_t i = 0; i < derived.size(); ++i) result.emplace_back(derived.take(i));
    OwnedRefs instances(obj->getInstances());
    for (size_t i = 0; i < instances.size(); ++i) result.emplace_back(instances.take(i));
    return result;
}

template <class V>
void setValue(ObjectImplementation* obj, const ::Uml::Attribute& attr, const V& value, bool direct) {
    std::string key = valueKey<V>(attr);
    storeValue(obj, key, value, direct);
    // Passed on whether or not an object kept the value: a derived object
    // with its own value still passes the archetype's on to its own family.
    // Depth first, each object before its own family; archetype chains may
    // be long, so the walk keeps its own stack.
    std::vector<std::pair<std::vector<ObjectHandle>, size_t>> stack;
    stack.emplace_back(family(obj), 0);
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second == top.first.size()) {
            stack.pop_back();
            continue;
        }
        ObjectHandle d = top.first[top.second++];
        storeValue(d.implementation(), key, value, false);
        stack.emplace_back(family(d.implementation()), 0);
    }
}

}  // namespace

NonpersistentEntry& NonpersistentAttributeStore::entry(uint32_t objectId, bool create) {
    if (!create) {
        auto it = entries_.find(objectId);
        return it == entries_.end() ? sharedEmptyEntry() : it->second;
    }
    return entries_[objectId];
}

NonpersistentEntry& ObjectImplementation::nonpersistentEntry(bool create) const {
    // The store outlives the objects it keeps values for: a deleted object
    // would still read its last values, and a write to it would go nowhere.
    refuseIfGone(this);
    DataNetwork* network = getDataNetwork();
    if (!network) {
        // An object outside any data network (a free-standing meta object)
        // has nowhere to keep such values: it reads them as absent and
        // refuses to store them.
        if (!create) return sharedEmptyEntry();
        throw ardo_exception("Non-persistent attribute values need a data network: the object belongs to none");
    }
    return network->nonpersistentStore().entry(uniqueId(), create);
}

std::string ObjectImplementation::getNonpersistentStringAttribute(const ::Uml::Attribute& attr) const {
    return getValue<std::string>(this, attr);
}
void ObjectImplementation::setNonpersistentStringAttribute(const ::Uml::Attribute& attr, const std::string& value,
                                                           bool direct) {
    setValue(this, attr, value, direct);
}
int64_t ObjectImplementation::getNonpersistentIntegerAttribute(const ::Uml::Attribute& attr) const {
    return getValue<int64_t>(this, attr);
}
void ObjectImplementation::setNonpersistentIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool direct) {
    setValue(this, attr, value, direct);
}
double ObjectImplementation::getNonpersistentRealAttribute(const ::Uml::Attribute& attr) const {
    return getValue<double>(this, attr);
}
void ObjectImplementation::setNonpersistentRealAttribute(const ::Uml::Attribute& attr, double value, bool direct) {
    setValue(this, attr, value, direct);
}
bool ObjectImplementation::getNonpersistentBooleanAttribute(const ::Uml::Attribute& attr) const {
    return getValue<bool>(this, attr);
}
void ObjectImplementation::setNonpersistentBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool direct) {
    setValue(this, attr, value, direct);
}
std::vector<std::string> ObjectImplementation::getNonpersistentStringArrayAttribute(
    const ::Uml::Attribute& attr) const {
    return getValue<std::vector<std::string>>(this, attr);
}
void ObjectImplementation::setNonpersistentStringArrayAttribute(const ::Uml::Attribute& attr,
                                                                const std::vector<std::string>& values, bool direct) {
    setValue(this, attr, values, direct);
}
std::vector<int64_t> ObjectImplementation::getNonpersistentIntegerArrayAttribute(const ::Uml::Attribute& attr) const {
    return getValue<std::vector<int64_t>>(this, attr);
}
void ObjectImplementation::setNonpersistentIntegerArrayAttribute(const ::Uml::Attribute& attr,
                                                                 const std::vector<int64_t>& values, bool direct) {
    setValue(this, attr, values, direct);
}
std::vector<double> ObjectImplementation::getNonpersistentRealArrayAttribute(const ::Uml::Attribute& attr) const {
    return getValue<std::vector<double>>(this, attr);
}
void ObjectImplementation::setNonpersistentRealArrayAttribute(const ::Uml::Attribute& attr,
                                                              const std::vector<double>& values, bool direct) {
    setValue(this, attr, values, direct);
}
std::vector<bool> ObjectImplementation::getNonpersistentBooleanArrayAttribute(const ::Uml::Attribute& attr) const {
    return getValue<std::vector<bool>>(this, attr);
}
void ObjectImplementation::setNonpersistentBooleanArrayAttribute(const ::Uml::Attribute& attr,
                                                                 const std::vector<bool>& values, bool direct) {
    setValue(this, attr, values, direct);
}

}  // namespace Ardo
