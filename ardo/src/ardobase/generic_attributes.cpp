// Attributes by name, for code without generated classes.
//
// A name is looked up among the attributes of the object's class and its
// ancestors whose type text is exactly the one the operation works with
// ("Text" attributes are therefore never found). Not found is an answer
// (false), not a failure, but for a handle to a gone object, which every
// use but its class and id refuses: an answer would not tell it apart.
//
// Integers travel as decimal text. Texts are read as their leading number;
// one outside the 64-bit range saturates to the nearest limit, as every
// number read from text in the framework does.
#include "ardo/char_string.h"
#include "ardo/object_handle.h"
#include "ardo/text.h"
#include "ardo/uml.h"
#include "ardobase/meta_memo.h"
#include "ardobase/removed_object.h"

namespace Ardo {

namespace {

const char* const kInteger = "Integer";
const char* const kString = "String";
const char* const kReal = "Real";
const char* const kBoolean = "Boolean";

std::string textOf(const CharString& s) { return s.chars() ? std::string(s.chars()) : std::string(); }

bool notFound(const ObjectHandle& object) {
    refuseIfGone(object);
    return false;
}

}  // namespace

bool ObjectHandle::GetIntValue(std::string name, int64_t& out) const {
    ::Uml::Attribute attr = metamemo::findAttribute(type(), name, kInteger);
    if (!attr) return notFound(*this);
    out = getIntegerAttribute(attr);
    return true;
}

bool ObjectHandle::GetIntValue(std::string name, std::string& out) const {
    int64_t value;
    if (!GetIntValue(std::move(name), value)) return false;
    out = text::formatInt64(value);
    return true;
}

bool ObjectHandle::GetStrValue(std::string name, std::string& out) const {
    ::Uml::Attribute attr = metamemo::findAttribute(type(), name, kString);
    if (!attr) return notFound(*this);
    out = getStringAttribute(attr);
    return true;
}

bool ObjectHandle::GetStrValue(std::string name, int64_t& out) const {
    std::string value;
    if (!GetStrValue(std::move(name), value)) return false;
    return text::scanInt64(value, out);
}

bool ObjectHandle::GetRealValue(std::string name, double& out) const {
    ::Uml::Attribute attr = metamemo::findAttribute(type(), name, kReal);
    if (!attr) return notFound(*this);
    out = getRealAttribute(attr);
    return true;
}

bool ObjectHandle::GetBoolValue(std::string name, bool& out) const {
    ::Uml::Attribute attr = metamemo::findAttribute(type(), name, kBoolean);
    if (!attr) return notFound(*this);
    out = getBooleanAttribute(attr);
    return true;
}

bool ObjectHandle::SetIntValue(std::string name, const int64_t& value) {
    ::Uml::Attribute attr = metamemo::findAttribute(type(), name, kInteger);
    if (!attr) return notFound(*this);
    setIntegerAttribute(attr, value);
    return true;
}

bool ObjectHandle::SetIntValue(std::string name, const std::string& value) {
    // The text is checked before the name, so a bad number is reported
    // whether or not the attribute exists.
    int64_t number;
    if (!text::scanInt64(value, number))
        throw ardo_exception("SetIntValue(string): the input string could not be converted to an integer!");
    return SetIntValue(std::move(name), number);
}

bool ObjectHandle::SetStrValue(std::string name, const std::string& value) {
    ::Uml::Attribute attr = metamemo::findAttribute(type(), name, kString);
    if (!attr) return notFound(*this);
    setStringAttribute(attr, value);
    return true;
}

bool ObjectHandle::SetStrValue(std::string name, const int64_t& value) {
    return SetStrValue(std::move(name), text::formatInt64(value));
}

bool ObjectHandle::SetRealValue(std::string name, double value) {
    ::Uml::Attribute attr = metamemo::findAttribute(type(), name, kReal);
    if (!attr) return notFound(*this);
    setRealAttribute(attr, value);
    return true;
}

bool ObjectHandle::SetBoolValue(std::string name, bool value) {
    ::Uml::Attribute attr = metamemo::findAttribute(type(), name, kBoolean);
    if (!attr) return notFound(*this);
    setBooleanAttribute(attr, value);
    return true;
}

bool ObjectHandle::GetIntValue(const CharString& name, int32_t& out) const {
    int64_t value;
    if (!GetIntValue(textOf(name), value)) return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));  // the low 32 bits
    return true;
}

bool ObjectHandle::GetStrValue(const CharString& name, CharString& out) const {
    // The output always receives what was read, the empty text when nothing
    // was found, cut to its room (a gone object is refused before).
    std::string value;
    bool found = GetStrValue(textOf(name), value);
    out.copyFrom(value.c_str());
    return found;
}

bool ObjectHandle::GetRealValue(const CharString& name, double& out) const { return GetRealValue(textOf(name), out); }

bool ObjectHandle::GetBoolValue(const CharString& name, bool& out) const { return GetBoolValue(textOf(name), out); }

bool ObjectHandle::GetBoolValue(const CharString& name, int32_t& out) const {
    bool value;
    if (!GetBoolValue(textOf(name), value)) return false;
    out = value ? 1 : 0;
    return true;
}

bool ObjectHandle::SetIntValue(const CharString& name, int32_t value) {
    return SetIntValue(textOf(name), static_cast<int64_t>(value));
}

bool ObjectHandle::SetStrValue(const CharString& name, const CharString& value) {
    return SetStrValue(textOf(name), textOf(value));
}

bool ObjectHandle::SetStrValue(const CharString& name, const char* value) {
    return SetStrValue(textOf(name), std::string(value ? value : ""));
}

bool ObjectHandle::SetRealValue(const CharString& name, double value) { return SetRealValue(textOf(name), value); }

bool ObjectHandle::SetBoolValue(const CharString& name, bool value) { return SetBoolValue(textOf(name), value); }

}  // namespace Ardo
