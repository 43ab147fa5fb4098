// Default values of new objects and copies of attribute values, shared by
// every backend.
//
// Both walk the attributes of the object's class and its ancestors in
// unique-id order. What each attribute needs (its kind, multiplicity, store
// and, for defaults, the converted default value) is worked out once per
// class of a sealed diagram; writing then costs one setter call per value.
#include <functional>
#include <vector>

#include "ardo/array_attributes.h"
#include "ardo/object_implementation.h"
#include "ardo/umlext.h"
#include "ardobase/meta_memo.h"

namespace Ardo {

namespace {

using metamemo::memo;
using metamemo::Slot;

// Reading and writing one kind of value, through the object itself or,
// for nonpersistent attributes, through the network's store. Every write
// is indirect.
template <class V>
struct Access;
#define ARDO_ATTRIBUTE_ACCESS(V, Kind)                                                                       \
    template <>                                                                                              \
    struct Access<V> {                                                                                       \
        static V get(const ObjectImplementation& o, const ::Uml::Attribute& a, bool np) {                    \
            return np ? o.getNonpersistent##Kind##Attribute(a) : o.get##Kind##Attribute(a);                  \
        }                                                                                                    \
        static void set(ObjectImplementation& o, const ::Uml::Attribute& a, const V& v, bool np) {           \
            np ? o.setNonpersistent##Kind##Attribute(a, v, false) : o.set##Kind##Attribute(a, v, false);     \
        }                                                                                                    \
        static void setDirect(ObjectImplementation& o, const ::Uml::Attribute& a, const V& v) {              \
            o.set##Kind##Attribute(a, v, true);                                                              \
        }                                                                                                    \
    };
ARDO_ATTRIBUTE_ACCESS(std::string, String)
ARDO_ATTRIBUTE_ACCESS(int64_t, Integer)
ARDO_ATTRIBUTE_ACCESS(double, Real)
ARDO_ATTRIBUTE_ACCESS(bool, Boolean)
ARDO_ATTRIBUTE_ACCESS(std::vector<std::string>, StringArray)
ARDO_ATTRIBUTE_ACCESS(std::vector<int64_t>, IntegerArray)
ARDO_ATTRIBUTE_ACCESS(std::vector<double>, RealArray)
ARDO_ATTRIBUTE_ACCESS(std::vector<bool>, BooleanArray)
#undef ARDO_ATTRIBUTE_ACCESS

using Copy = void (*)(ObjectImplementation&, const ObjectImplementation&, const ::Uml::Attribute&, bool);
// Copies the source's value where `than` holds another: as the object's own
// (a direct write) or as one that follows its archetype.
using CopyIfDiffers = void (*)(ObjectImplementation&, const ObjectImplementation&, const ObjectImplementation&,
                               const ::Uml::Attribute&, bool);

template <class V>
void copyValue(ObjectImplementation& o, const ObjectImplementation& src, const ::Uml::Attribute& a, bool np) {
    Access<V>::set(o, a, Access<V>::get(src, a, np), np);
}

template <class V>
void copyIfDiffers(ObjectImplementation& o, const ObjectImplementation& src, const ObjectImplementation& than,
                   const ::Uml::Attribute& a, bool direct) {
    V value = Access<V>::get(src, a, false);
    if (value == Access<V>::get(than, a, false)) return;
    if (direct)
        Access<V>::setDirect(o, a, value);
    else
        Access<V>::set(o, a, value, false);
}

// The source's value as the object's own (a direct write).
template <class V>
void copyOwnValue(ObjectImplementation& o, const ObjectImplementation& src, const ::Uml::Attribute& a, bool) {
    Access<V>::setDirect(o, a, Access<V>::get(src, a, false));
}

// One attribute of a class: how its value is copied (null for a type text
// that is none of the five) and, for defaults, how its default is written.
struct Step {
    ::Uml::Attribute attr;
    std::string type;  // for the unknown-type message
    bool nonpersistent;
    Copy copy;
    CopyIfDiffers copyIfDiffers;
    Copy copyOwn;
    std::function<void(ObjectImplementation&)> writeDefault;
};

// The copies of a value of kind T (an array of them when `multi`).
template <class T>
void setCopies(Step& step, bool multi) {
    step.copy = multi ? &copyValue<std::vector<T>> : &copyValue<T>;
    step.copyIfDiffers = multi ? &copyIfDiffers<std::vector<T>> : &copyIfDiffers<T>;
    step.copyOwn = multi ? &copyOwnValue<std::vector<T>> : &copyOwnValue<T>;
}

[[noreturn]] void unknownType(const std::string& type) { throw ardo_exception("Unknown attribute type: " + type); }

Step describe(const ::Uml::Attribute& attr) {
    std::string type = attr.type();
    int64_t max = attr.max();
    bool multi = max != 0 && max != 1;
    bool nonpersistent = attr.nonpersistent();
    Step step{attr, type, nonpersistent, nullptr, nullptr, nullptr, nullptr};
    if (type == "String" || type == "Text")
        setCopies<std::string>(step, multi);
    else if (type == "Integer")
        setCopies<int64_t>(step, multi);
    else if (type == "Real")
        setCopies<double>(step, multi);
    else if (type == "Boolean")
        setCopies<bool>(step, multi);
    return step;
}

// The default as it is written: the whole list (sorted when the attribute
// is ordered) or its first item, the zero value of the kind when empty.
template <class T>
std::function<void(ObjectImplementation&)> defaultWriter(const Step& step, std::vector<T> values, bool multi,
                                                         bool ordered) {
    ::Uml::Attribute a = step.attr;
    bool np = step.nonpersistent;
    if (!multi) {
        T first = values.empty() ? T() : T(values[0]);
        return [a, first, np](ObjectImplementation& o) { Access<T>::set(o, a, first, np); };
    }
    if (ordered) values = sortedArrayValues(values);
    return [a, values, np](ObjectImplementation& o) { Access<std::vector<T>>::set(o, a, values, np); };
}

// The attributes that receive a default: those with one and the required
// ones (which receive the zero value of their kind).
std::vector<Step> defaultsPlan(const ::Uml::Class& cls) {
    std::vector<Step> plan;
    for (const ::Uml::Attribute& attr : ::Uml::attributesInherited(cls)) {
        std::vector<std::string> texts = attr.defvalue();
        if (texts.empty() && static_cast<int64_t>(attr.min()) <= 0) continue;
        Step step = describe(attr);
        int64_t max = attr.max();
        bool multi = max != 0 && max != 1;
        bool ordered = attr.ordered();
        const std::string& t = step.type;
        if (t == "String" || t == "Text")
            step.writeDefault = defaultWriter(step, texts, multi, ordered);
        else if (t == "Integer")
            step.writeDefault = defaultWriter(step, parseIntegerArray(texts), multi, ordered);
        else if (t == "Real")
            step.writeDefault = defaultWriter(step, parseRealArray(texts), multi, ordered);
        else if (t == "Boolean")
            step.writeDefault = defaultWriter(step, parseBooleanArray(texts), multi, ordered);
        else
            step.writeDefault = [type = t](ObjectImplementation&) { unknownType(type); };
        plan.push_back(std::move(step));
    }
    return plan;
}

std::vector<Step> copyPlan(const ::Uml::Class& cls) {
    std::vector<Step> plan;
    for (const ::Uml::Attribute& attr : ::Uml::attributesInherited(cls)) plan.push_back(describe(attr));
    return plan;
}

void copyStep(ObjectImplementation& o, const ObjectImplementation& source, const Step& step) {
    if (!step.copy) unknownType(step.type);
    step.copy(o, source, step.attr, step.nonpersistent);
}

}  // namespace

void ObjectImplementation::setDefaultValues(bool allAttributes) {
    const ::Uml::Class& cls = type();
    auto plan = memo<std::vector<Step>>(cls, Slot::DefaultsPlan, [&] { return defaultsPlan(cls); });
    for (const Step& step : *plan) {
        // Persistent defaults are written only by backends that keep them;
        // the others answer them from the meta attribute.
        if (!step.nonpersistent && !allAttributes) continue;
        step.writeDefault(*this);
    }
}

void ObjectImplementation::copyAttribute(const ::Uml::Attribute& attr, const ObjectImplementation* source) {
    copyStep(*this, *source, describe(attr));
}

void ObjectImplementation::copyAttributesFrom(const ObjectImplementation* source) {
    const ::Uml::Class& cls = type();
    auto plan = memo<std::vector<Step>>(cls, Slot::CopyPlan, [&] { return copyPlan(cls); });
    for (const Step& step : *plan) copyStep(*this, *source, step);
}

void ObjectImplementation::copyDifferingAttributesFrom(const ObjectImplementation* source, bool own) {
    const ::Uml::Class& cls = type();
    auto plan = memo<std::vector<Step>>(cls, Slot::CopyPlan, [&] { return copyPlan(cls); });
    for (const Step& step : *plan) {
        // Non-persistent values do not follow archetypes.
        if (step.nonpersistent) {
            copyStep(*this, *source, step);
            continue;
        }
        if (!step.copyIfDiffers) unknownType(step.type);
        step.copyIfDiffers(*this, *source, *this, step.attr, own);
    }
}

void ObjectImplementation::copyLocalAttributesFrom(const ObjectImplementation* source) {
    ObjectHandle archetype(source->getArchetype());
    if (isNullImpl(archetype.implementation())) return;
    const ::Uml::Class& cls = type();
    auto plan = memo<std::vector<Step>>(cls, Slot::CopyPlan, [&] { return copyPlan(cls); });
    for (const Step& step : *plan) {
        // Non-persistent values do not follow archetypes.
        if (step.nonpersistent) continue;
        if (!step.copyIfDiffers) unknownType(step.type);
        // A value the source holds as its own stays the copy's own, also
        // where it equals the archetype's: a later change of the
        // archetype's passes both by.
        if (source->holdsOwnValue(step.attr))
            step.copyOwn(*this, *source, step.attr, false);
        else
            step.copyIfDiffers(*this, *source, *archetype.implementation(), step.attr, true);
    }
}

void ObjectImplementation::copyArchetypeAttributes() {
    ObjectHandle archetype(getArchetype());
    copyAttributesFrom(archetype.implementation());
}

void ObjectImplementation::copyArchetypeAttribute(const ::Uml::Attribute& attr) {
    ObjectHandle archetype(getArchetype());
    copyAttribute(attr, archetype.implementation());
}

}  // namespace Ardo
