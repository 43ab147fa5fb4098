// DravoObject: construction, identity, attributes and archetype queries.
#include "ardodravo/dravo_object.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "ardobase/removed_object.h"

namespace Ardo {
namespace ArdoDravo {

using namespace Dravo;

namespace {

// A signed decimal integer as "%d" reads it: blanks, a sign, digits (at
// least one); values beyond int are clamped instead of being undefined.
bool readInt(const std::string& s, size_t& pos, int& value) {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    // Blanks are skipped first, then at most one sign; a sign with no digit after it still fails
    // at the digit check below, with pos left past the sign.
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
    size_t start = pos;
    long long v = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        // Digits stop adding once v passes INT_MAX, so v stays below ten times INT_MAX plus 9 and
        // the long long never overflows; the remaining digits are still consumed. Example:
        // "2147483648" ends at v = 2147483648, which a '-' sign turns into INT_MIN exactly.
        if (v <= INT_MAX) v = v * 10 + (s[pos] - '0');
        ++pos;
    }
    // No digit read: value is untouched and pos stays after any blanks and sign.
    if (pos == start) return false;
    if (negative) v = -v;
    // Clamped to int: "99999999999" gives INT_MAX and "-99999999999" gives INT_MIN.
    value = static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
    return true;
}

// "(%d,%d)" at the start of the text; what follows the second number is not
// looked at.
std::pair<int, int> readPosition(const std::string& s) {
    size_t pos = 0;
    int x = 0, y = 0;
    // Reads "(", x, ",", y in that order, and each `pos >= size` test guards the next s[pos].
    // Example: "(3, -4)z" gives {3, -4}, since readInt skips the blank and the "z" is never looked
    // at; "(3 4)" throws because the character after 3 is not a comma.
    if (s.empty() || s[pos++] != '(' || !readInt(s, pos, x) || pos >= s.size() || s[pos++] != ',' ||
        !readInt(s, pos, y))
        throw ardo_exception("Invalid location string");
    return {x, y};
}

// Up to `digits` hexadecimal digits, at least one. Read from the
// environment's own text as well: every handle asks for its object's id.
template <class Char>
bool readHex(std::basic_string_view<Char> s, size_t& pos, size_t digits, uint32_t& value) {
    size_t start = pos;
    value = 0;
    // Stops at the first non-hex character, at the end of s, or after `digits` characters; with at
    // most 8 digits the value fits in 32 bits.
    for (; pos < s.size() && pos - start < digits; ++pos) {
        // Each code unit goes through the unsigned form of Char, so a high byte of a char string
        // is compared as a non-negative value.
        const char32_t c = static_cast<std::make_unsigned_t<Char>>(s[pos]);
        uint32_t digit;
        if (c >= U'0' && c <= U'9') {
            digit = static_cast<uint32_t>(c - U'0');
        } else if (c >= U'a' && c <= U'f') {
            digit = static_cast<uint32_t>(c - U'a' + 10);
        } else if (c >= U'A' && c <= U'F') {
            digit = static_cast<uint32_t>(c - U'A' + 10);
        } else {
            break;
        }
        value = value * 16 + digit;
    }
    // True when at least one digit was read; pos then points past them.
    return pos > start;
}

template <class Char>
bool readIdText(std::basic_string_view<Char> text, uint32_t& type, uint32_t& serial) {
    // The literal prefix "id-" is required, and nothing after the serial's digits is examined.
    // Example: "id-0065-0000000a" gives type 0x65 = 101 and serial 10.
    if (text.size() < 3 || text[0] != Char('i') || text[1] != Char('d') || text[2] != Char('-')) return false;
    size_t pos = 3;
    if (!readHex(text, pos, 4, type)) return false;
    // The '-' must follow the type's digits directly; a type of five hex digits fails here,
    // because its fifth digit sits where the '-' is expected.
    if (pos >= text.size() || text[pos++] != Char('-')) return false;
    return readHex(text, pos, 8, serial);
}

// A model string as the environment takes it. Bytes that are not valid UTF-8
// would reach it changed (each one U+FFFD) and be saved so.
BStr storableText(const ::Uml::Attribute& attr, const std::string& value) {
    BStr text = wide(value);
    if (!text.validUtf8())
        throw ardo_exception("Cannot store the value of attribute " + std::string(attr.name()) +
                             ": it is not valid UTF-8");
    return text;
}

std::string position(int x, int y) {
    // 40 bytes hold two ints of at most 11 characters each plus the parentheses, the comma and the
    // terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "(%d,%d)", x, y);
    return buf;
}

}  // namespace

Locations parseLocations(const std::string& text) {
    Locations map;
    // An empty text gives an empty map.
    if (text.empty()) return map;
    // A text starting with "(" is the single-part form that positionText writes for one part; it
    // is keyed by the empty name.
    if (text[0] == '(') {
        map.emplace("", readPosition(text));
        return map;
    }
    size_t pos = 0;
    for (;;) {
        // Each entry must end with ';', and text after the last ';' is dropped without error.
        // Example: "A(1,2);B(3,4);" gives {A:(1,2), B:(3,4)}, while "A(1,2)" with no ';' gives an
        // empty map.
        size_t end = text.find(';', pos);
        if (end == std::string::npos) break;
        std::string entry = text.substr(pos, end - pos);
        pos = end + 1;
        size_t open = entry.find('(');
        if (open == std::string::npos) throw ardo_exception("Invalid location string");
        // The name is everything before the first '(' and may be empty; emplace keeps the first
        // entry of a repeated name.
        map.emplace(entry.substr(0, open), readPosition(entry.substr(open)));
    }
    return map;
}

bool parseIdText(std::string_view text, uint32_t& type, uint32_t& serial) { return readIdText(text, type, serial); }

bool parseIdText(std::u16string_view text, uint32_t& type, uint32_t& serial) {
    return readIdText(text, type, serial);
}

namespace {

[[noreturn]] void noNetwork() {
    throw ardo_exception("Data Network is NULL in constructor! DravoObject without a data network ?!");
}

// The link of an open network's objects.
const DravoDataNetwork::OpenLink& openLinkOf(DravoDataNetwork* network) {
    // Both a null pointer and a network whose open link is not set are refused with the
    // constructor message.
    if (!network || !network->openLink()) noNetwork();
    return network->openLink();
}

}  // namespace

DravoObject::DravoObject(IQarnFCO* fco, DravoDataNetwork* network)
    : self_(fco), network_(openLinkOf(network)), order_(network->modelOrder()) {
    ComPtr<IQarnMetaBase> kind;
    comCall(fco->get_MetaBase(kind.GetAddressOf()), fco);
    metaclass_ = network->classOfKind(kind.Get());
}

DravoObject::DravoObject(IQarnFolder* folder, DravoDataNetwork* network)
    : folderself_(folder), network_(openLinkOf(network)), order_(network->modelOrder()) {
    ComPtr<IQarnMetaBase> kind;
    comCall(folder->get_MetaBase(kind.GetAddressOf()), folder);
    metaclass_ = network->classOfKind(kind.Get());
}

// The copy starts its own count (references_ keeps its default of 1) and shares the interfaces,
// class, cached id and network link of other.
DravoObject::DravoObject(const DravoObject& other)
    : ObjectImplementation(),
      self_(other.self_),
      folderself_(other.folderself_),
      metaclass_(other.metaclass_),
      cachedId_(other.cachedId_),
      hasCachedId_(other.hasCachedId_),
      network_(other.network_),
      order_(other.order_) {}

ObjectImplementation* DravoObject::clone() {
    // No new wrapper is made: the count rises and the same object is returned, so each clone must
    // be paired with one release.
    ++references_;
    return this;
}

void DravoObject::release() {
    // The last release deletes the wrapper, and the private destructor leaves this as the only way
    // to destroy one.
    if (--references_ == 0) delete this;
}

DravoDataNetwork* DravoObject::network() const {
    // *network_ is the network while its project is open; once closed it reads null, and every
    // call that needs the environment is refused here.
    if (!*network_) noNetwork();
    return *network_;
}

DataNetwork* DravoObject::getDataNetwork() const { return network(); }

void DravoObject::checkLive() const {
    // Called only for its refusal: a closed project throws before the status is asked.
    network();
    IQarnObject* o = objself();
    int32_t status = OBJECT_EXISTS;
    comCall(o->get_Status(&status), o);
    // Any status other than OBJECT_EXISTS is refused with the removed_object.h message.
    if (status != OBJECT_EXISTS) throw ardo_exception(removedObject);
}

uint32_t DravoObject::uniqueId() const {
    // The cached id is returned without checking the network, so once read, the id outlives the
    // project.
    if (hasCachedId_) return static_cast<uint32_t>(cachedId_);
    BStr idText;
    IQarnObject* o = objself();
    comCall(o->GetID(&idText), o);
    uint32_t type = 0, serial = 0;
    // Only types 101 to 106 with serials up to 100000000 are accepted; anything else is passed to
    // checkHresult as S_FALSE.
    if (!parseIdText(idText.view(), type, serial) || type < 101 || type > 106 || serial > 100000000)
        checkHresult(S_FALSE);
    // Example: "id-0065-00000003" has type 101 and serial 3, giving (101-100)*100000000+3 =
    // 100000003; the largest case, type 106 with serial 100000000, gives 700000000, within int32.
    cachedId_ = static_cast<int32_t>((type - 100) * 100000000u + serial);
    hasCachedId_ = true;
    return static_cast<uint32_t>(cachedId_);
}

DravoObject* DravoObject::of(ObjectImplementation* impl, const char* what) {
    // A null handle is refused before the cast, and a handle of another backend fails the
    // dynamic_cast and is named by `what`; no count is taken on the result.
    if (isNullImpl(impl)) throw ardo_exception("Object handle is null");
    auto* o = dynamic_cast<DravoObject*>(impl);
    if (!o) throw ardo_exception(std::string(what) + " is not an object of the environment backend");
    // A wrapper of a deleted object or of a closed project is refused here, so callers get only
    // live objects.
    o->checkLive();
    return o;
}

bool DravoObject::holdsOwnValue(const ::Uml::Attribute& attr) const {
    checkLive();
    // Folders and objects without an archetype answer false.
    if (folderself_) return false;
    ComPtr<IQarnFCO> archetype;
    comCall(self_->get_ArcheType(archetype.GetAddressOf()), self_);
    if (!archetype) return false;
    const DravoAttrInfo& info = network()->attrInfo(attr);
    // A name follows the archetype's as the attributes do; places and
    // registry values follow none.
    VARIANT_BOOL own = VARIANT_FALSE;
    // The Registry and Position places match neither branch, so own stays false.
    if (info.place == DravoAttrInfo::Name)
        comCall(self_->get_NameIsOwn(&own), self_);
    else if (info.place == DravoAttrInfo::Plain)
        comCall(self_->get_AttrIsOwnByName(info.name, &own), self_);
    return own == VARIANT_TRUE;
}

void DravoObject::checkFolderAttribute() const {
    // Folders take only name and registry attributes; any other attribute access on a folder
    // throws dravo_exc(-1).
    if (folderself_) throw dravo_exc(-1);
}

std::string DravoObject::positionText() const {
    checkFolderAttribute();
    ComPtr<IQarnMetaRole> role;
    comCall(self_->get_MetaRole(role.GetAddressOf()), self_);
    // An FCO with no meta role, or no parts collection, reads as the empty text.
    if (!role) return "";
    ComPtr<IQarnParts> parts;
    comCall(self_->get_Parts(parts.GetAddressOf()), self_);
    if (!parts) return "";
    int32_t count = 0;
    checkHresult(parts->get_Count(&count));
    std::string out;
    // Parts are indexed from 1.
    for (int32_t i = 1; i <= count; ++i) {
        ComPtr<IQarnPart> part;
        comCall(parts->Item(i, part.GetAddressOf()), parts);
        int32_t x = 0, y = 0;
        checkHresult(part->GetDravoAttrs(nullptr, &x, &y));
        // With exactly one part the text is the bare "(x,y)", which parseLocations keys by the
        // empty name. With more parts each one gives "Name(x,y);", and the trailing ';' is what
        // lets parseLocations read the last entry. Example: parts A at (1,2) and B at (3,4) give
        // "A(1,2);B(3,4);".
        if (count == 1) return position(x, y);
        ComPtr<IQarnMetaPart> meta;
        comCall(part->get_MetaPart(meta.GetAddressOf()), part);
        BStr name;
        comCall(meta->get_Name(&name), meta);
        out += name.utf8() + position(x, y) + ";";
    }
    return out;
}

void DravoObject::setPosition(const std::string& value) {
    // An empty value returns before the folder check, so writing "" to a folder's position does
    // nothing instead of throwing.
    if (value.empty()) return;
    checkFolderAttribute();
    ComPtr<IQarnMetaRole> role;
    comCall(self_->get_MetaRole(role.GetAddressOf()), self_);
    if (!role) return;
    ComPtr<IQarnParts> parts;
    comCall(self_->get_Parts(parts.GetAddressOf()), self_);
    if (!parts) return;
    int32_t count = 0;
    checkHresult(parts->get_Count(&count));
    // With no parts the value is not parsed, so an invalid text goes unreported.
    if (count == 0) return;
    Locations locations = parseLocations(value);
    // A single location goes to the first part whatever its name, so "(5,6)" and "X(5,6);" both
    // move part 1.
    if (locations.size() == 1) {
        ComPtr<IQarnPart> first;
        comCall(parts->Item(1, first.GetAddressOf()), parts);
        const auto& xy = locations.begin()->second;
        checkHresult(first->SetDravoAttrs(NULLBSTR, xy.first, xy.second));
        return;
    }
    walkCollection(parts, [&](IQarnPart* part) {
        ComPtr<IQarnMetaPart> meta;
        comCall(part->get_MetaPart(meta.GetAddressOf()), part);
        BStr name;
        comCall(meta->get_Name(&name), meta);
        // Parts are matched by name: parts with no entry keep their place, and entries that name
        // no part are ignored.
        auto it = locations.find(name.utf8());
        if (it != locations.end()) checkHresult(part->SetDravoAttrs(NULLBSTR, it->second.first, it->second.second));
        // True continues the walk over every part.
        return true;
    });
}

std::string DravoObject::getStringAttribute(const ::Uml::Attribute& attr) const {
    checkLive();
    // The attribute's place decides where the value comes from: a registry node, the object's
    // name, its parts' positions, or a plain attribute.
    const DravoAttrInfo& info = network()->attrInfo(attr);
    IQarnObject* o = objself();
    switch (info.place) {
    // Registry and Name go through objself, so they work for folders as well as FCOs.
    case DravoAttrInfo::Registry: {
        ComPtr<IQarnRegNode> node;
        checkHresult(o->get_RegistryNode(info.name, node.GetAddressOf()));
        BStr value;
        comCall(node->get_Value(&value), node);
        return value.utf8();
    }
    case DravoAttrInfo::Name: {
        BStr name;
        comCall(o->get_Name(&name), o);
        return name.utf8();
    }
    case DravoAttrInfo::Position:
        return positionText();
    case DravoAttrInfo::Plain:
        break;
    }
    // Only Plain reaches here, and it needs an FCO.
    checkFolderAttribute();
    BStr value;
    comCall(self_->get_StrAttrByName(info.name, &value), self_);
    return value.utf8();
}

void DravoObject::setStringAttribute(const ::Uml::Attribute& attr, const std::string& value, bool) {
    checkLive();
    // periodicCommit runs before any write; the unnamed bool is not used.
    network()->periodicCommit();
    const DravoAttrInfo& info = network()->attrInfo(attr);
    IQarnObject* o = objself();
    switch (info.place) {
    case DravoAttrInfo::Registry: {
        ComPtr<IQarnRegNode> node;
        checkHresult(o->get_RegistryNode(info.name, node.GetAddressOf()));
        // storableText throws on invalid UTF-8 before the node is written.
        checkHresult(node->put_Value(storableText(attr, value)));
        return;
    }
    case DravoAttrInfo::Name:
        comCall(o->put_Name(storableText(attr, value)), o);
        return;
    case DravoAttrInfo::Position:
        // Position text is parsed into integers and never goes through storableText.
        setPosition(value);
        return;
    case DravoAttrInfo::Plain:
        break;
    }
    checkFolderAttribute();
    comCall(self_->put_StrAttrByName(info.name, storableText(attr, value)), self_);
}

bool DravoObject::getBooleanAttribute(const ::Uml::Attribute& attr) const {
    checkLive();
    const DravoAttrInfo& info = network()->attrInfo(attr);
    checkFolderAttribute();
    VARIANT_BOOL value = VARIANT_FALSE;
    comCall(self_->get_BoolAttrByName(info.name, &value), self_);
    return value == VARIANT_TRUE;
}

void DravoObject::setBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool) {
    checkLive();
    network()->periodicCommit();
    checkFolderAttribute();
    comCall(self_->put_BoolAttrByName(network()->attrInfo(attr).name, value ? VARIANT_TRUE : VARIANT_FALSE), self_);
}

int64_t DravoObject::getIntegerAttribute(const ::Uml::Attribute& attr) const {
    checkLive();
    const DravoAttrInfo& info = network()->attrInfo(attr);
    checkFolderAttribute();
    int32_t value = 0;
    comCall(self_->get_IntAttrByName(info.name, &value), self_);
    // The 32-bit value always fits when widened to int64_t.
    return value;
}

void DravoObject::setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool) {
    checkLive();
    DravoDataNetwork* n = network();
    // The environment keeps 32 bits: a wider value would come back as its
    // low bits, another number than the one set.
    if (value < INT32_MIN || value > INT32_MAX)
        throw ardo_exception("Cannot store the value " + std::to_string(value) + " of attribute " +
                             std::string(attr.name()) + " of class " + std::string(metaclass_.name()) +
                             ": a project holds Integers from -2147483648 to 2147483647");
    n->periodicCommit();
    checkFolderAttribute();
    comCall(self_->put_IntAttrByName(n->attrInfo(attr).name, static_cast<int32_t>(value)), self_);
}

double DravoObject::getRealAttribute(const ::Uml::Attribute& attr) const {
    checkLive();
    const DravoAttrInfo& info = network()->attrInfo(attr);
    checkFolderAttribute();
    double value = 0;
    comCall(self_->get_FloatAttrByName(info.name, &value), self_);
    return value;
}

void DravoObject::setRealAttribute(const ::Uml::Attribute& attr, double value, bool) {
    checkLive();
    network()->periodicCommit();
    checkFolderAttribute();
    comCall(self_->put_FloatAttrByName(network()->attrInfo(attr).name, value), self_);
}

ObjectImplementation* DravoObject::getArchetype() const {
    checkLive();
    // Folders and objects without an archetype return null.
    if (folderself_) return nullptr;
    ComPtr<IQarnFCO> archetype;
    comCall(self_->get_ArcheType(archetype.GetAddressOf()), self_);
    if (!archetype) return nullptr;
    // The new wrapper has a count of 1; the caller owns it and must release it.
    return new DravoObject(archetype.Get(), network());
}

bool DravoObject::derived(bool& instance) const {
    checkLive();
    if (folderself_) return false;
    ComPtr<IQarnFCO> archetype;
    comCall(self_->get_ArcheType(archetype.GetAddressOf()), self_);
    if (!archetype) return false;
    VARIANT_BOOL flag = VARIANT_FALSE;
    comCall(self_->get_IsInstance(&flag), self_);
    // instance is written only when true is returned; the callers start it at false.
    instance = flag == VARIANT_TRUE;
    return true;
}

bool DravoObject::isSubtype() const {
    bool instance = false;
    return derived(instance) && !instance;
}

bool DravoObject::isInstance() const {
    bool instance = false;
    return derived(instance) && instance;
}

bool DravoObject::hasRealArchetype() const {
    // The archetype wrapper only tests for derivation and is released at once; the answer itself
    // comes from IsPrimaryDerived.
    ObjectImplementation* archetype = getArchetype();
    if (!archetype)
        throw ardo_exception(
            "hasRealArchetype() can be evaluated only on instantiated  or derived objects, or (inherited)children of "
            "derived objects.");
    archetype->release();
    VARIANT_BOOL primary = VARIANT_FALSE;
    comCall(self_->get_IsPrimaryDerived(&primary), self_);
    return primary == VARIANT_TRUE;
}

// A folder has no derived objects. The environment lists subtypes and
// instances together, in the order they were made; subtypes come first.
std::vector<ObjectImplementation*> DravoObject::derivedObjects(bool subtypes, bool instances) const {
    if (folderself_) {
        // A folder is still checked for life, so a deleted folder or a closed project throws
        // instead of answering empty.
        checkLive();
        return {};
    }
    // Only the network is checked up front; life is checked only if the environment refuses.
    network();
    // The environment refuses a deleted object here, before it answers
    // anything: the refusal is told in the words every use of a deleted
    // object is refused in, and a live object is not asked first whether it
    // lives (the links of derived objects ask on every write).
    ComPtr<IQarnFCOs> derived;
    try {
        comCall(self_->get_DerivedObjects(derived.GetAddressOf()), self_);
    } catch (const ardo_exception&) {
        // For a deleted object checkLive throws the removed-object message; for a live one it
        // returns, and the environment's own error is rethrown.
        checkLive();
        throw;
    }
    OwnedRefs kept, keptInstances;
    walkCollection(derived, [&](IQarnFCO* d) {
        VARIANT_BOOL instance = VARIANT_FALSE;
        comCall(d->get_IsInstance(&instance), d);
        // Each derived object goes to kept (subtypes) or keptInstances by its IsInstance flag, and
        // only when its group was asked for; the others are never wrapped.
        if (instance == VARIANT_FALSE ? subtypes : instances)
            (instance == VARIANT_FALSE ? kept : keptInstances).add(new DravoObject(d, network()));
        return true;
    });
    kept.reserve(kept.size() + keptInstances.size());
    // Instances are moved behind the subtypes in their listed order, and take(i) hands each
    // wrapper over so that it has only one owner.
    for (size_t i = 0; i < keptInstances.size(); ++i) kept.add(keptInstances.take(i));
    // The caller owns every returned wrapper.
    return kept.take();
}

// Subtypes only; getInstances gives instances only.
std::vector<ObjectImplementation*> DravoObject::getDerived() const { return derivedObjects(true, false); }
std::vector<ObjectImplementation*> DravoObject::getInstances() const { return derivedObjects(false, true); }
// One look at the environment for both: the links of derived objects ask on
// every write.
std::vector<ObjectImplementation*> DravoObject::getCopies() const { return derivedObjects(true, true); }

}  // namespace ArdoDravo
}  // namespace Ardo
