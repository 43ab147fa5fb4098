/*
 * Wraps one element of a DomDocument as a model object, reading and writing its attributes and its
 * archetype relations. Each constructor takes a reference on the document and the destructor gives
 * it back, so wrappers keep their document alive. Readers check for deletion, settle the document
 * so held values are in place, then parse the attribute's text. Setters check that the setter's
 * kind fits the attribute, turn the value into storable text, write it here, and pass it down to
 * derived objects and instances unless one keeps a desynched value of its own. Ids in list
 * attributes resolve through the document's id lookup.
 */
#include "ardodom/dom_object.h"

#include <unordered_set>
#include <vector>
#include <xercesc/dom/DOM.hpp>

#include "ardo/array_attributes.h"
#include "ardo/text.h"
#include "ardobase/removed_object.h"
#include "ardodom/dom_data_network.h"
#include "platform/text.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

namespace {

// A model string as the document holds it, refused where XML cannot hold it;
// a text that is not valid UTF-8 would lose characters on the way, and is
// refused before it is converted.
XString storableText(const std::string& attrName, const std::string& value) {
    // Maps the library's verdict to a reason; with no fault `why` stays null and the text is
    // converted. A value holding a control character, for example, throws "Cannot store the value
    // of attribute <name>: it holds a control character that XML does not allow".
    const char* why = nullptr;
    switch (platform::xmlTextFault(value)) {
    case platform::XmlTextFault::none: break;
    case platform::XmlTextFault::controlCharacter: why = "it holds a control character that XML does not allow"; break;
    case platform::XmlTextFault::notUtf8: why = "it is not valid UTF-8"; break;
    case platform::XmlTextFault::nonCharacter: why = "it holds a character that XML does not allow"; break;
    }
    if (why) throw ardo_exception("Cannot store the value of attribute " + attrName + ": " + why);
    return toX(value);
}

// The formatter applied to each item when setRealArrayAttribute joins a real array; single reals
// in setRealAttribute pass 6 to realText instead.
std::string realArrayItem(double value) { return realText(value, 15); }

}  // namespace

// The class comes from the element through classOf. addRef runs last, so a throwing network check
// or class lookup leaves no reference taken and nothing for the destructor to release.
DomObject::DomObject(DOMElement* element, DomDocument* document) : doc_(document), element_(element), class_(nullptr) {
    if (!document || !document->network()) throw ardo_exception("DomObject without a data network ?");
    class_ = &document->classOf(element);
    doc_->addRef();
}

// No class lookup: the passed class is kept by address.
DomObject::DomObject(const ::Uml::Class& cls, DOMElement* element, DomDocument* document)
    : doc_(document), element_(element), class_(&cls) {
    if (!document || !document->network()) throw ardo_exception("DomObject without a data network ?");
    doc_->addRef();
}

// The cached id is copied, so the copy needs no lookup; fresh_ is not copied and starts false
// through its default initializer.
DomObject::DomObject(const DomObject& other)
    : ObjectImplementation(), doc_(other.doc_), element_(other.element_), class_(other.class_), id_(other.id_) {
    doc_->addRef();
}

// Balances the addRef that every constructor makes.
DomObject::~DomObject() { doc_->release(); }

ObjectImplementation* DomObject::clone() {
    return guardXerces("DomObject::clone()", [&] { return new DomObject(*this); });
}

// Each wrapper belongs to one holder; release ends it outright.
void DomObject::release() { delete this; }

// The document outlives its network: once the network is closed this throws rather than returning
// null.
DataNetwork* DomObject::getDataNetwork() const {
    DomDataNetwork* network = doc_->network();
    if (!network) throw ardo_exception("The data network of this object is closed");
    return network;
}

// A cached id answers without touching the document. Otherwise the document may assign a new id;
// in a project the document is settled and "_id" written when empty, so the id is stored. The
// result is cached through the mutable id_.
uint32_t DomObject::uniqueId() const {
    if (id_) return id_;
    return guardXerces("DomObject::uniqueId()", [&] {
        bool assigned = false;
        uint32_t id = doc_->uniqueIdOf(element_, assigned);
        DomDataNetwork* network = doc_->network();
        // Objects of a project are linked across networks by their stored ids.
        if (assigned && network && network->GetProject()) {
            doc_->settle();
            if (attrValue(element_, names::id).empty()) doc_->setAttrValue(element_, names::id, idText(id));
        }
        return id_ = id;
    });
}

// Never assigns: falls back to the id the document already knows, and reports false when that is
// 0.
bool DomObject::knownUniqueId(uint32_t& id) const {
    id = id_ ? id_ : doc_->knownIdOf(element_);
    return id != 0;
}

// Settles first so the attribute read is the written one. When the attribute is missing or empty,
// uniqueId() gives the id; the node found earlier goes to the setter along with the name.
XString DomObject::ensureElementId() const {
    doc_->settle();
    DOMAttr* present = element_->getAttributeNode(names::id.c_str());
    XString id(present ? viewX(present->getValue()) : XStringView());
    if (id.empty()) {
        id = idText(uniqueId());
        // (A project's uniqueId may have written the attribute meanwhile;
        // the library's setter finds it then.)
        doc_->setAttrValue(element_, present, names::id, id);
    }
    return id;
}

// Checks in order: null handle, then a DomObject of this very document, then deletion; only then
// is the cast pointer returned.
DomObject* DomObject::sameDocument(ObjectImplementation* impl, const DomDocument* document, const char* what) {
    if (isNullImpl(impl)) throw ardo_exception("Object handle is null");
    auto* object = dynamic_cast<DomObject*>(impl);
    if (!object || object->doc_ != document)
        throw ardo_exception(std::string(what) + " is not an object of this XML document");
    object->refuseIfDeleted();
    return object;
}

void DomObject::refuseIfDeleted() const {
    if (doc_->isDeleted(element_)) throw ardo_exception(removedObject);
}

// Appends the quoted "_id" only when the element has one; the class name comes from class_.
std::string DomObject::inAttribute(const XString& attr) const {
    XStringView ownId = attrValue(element_, names::id);
    return " in attribute " + fromX(attr) + " of " + std::string(class_->name()) +
           (ownId.empty() ? std::string() : " " + quoteX(ownId));
}

// Never returns null: a token naming no element throws. A token that does not parse as an id is
// "Invalid"; one that parses but names nothing is "Dangling".
DOMElement* DomObject::resolve(XStringView token, const XString& attr) const {
    DOMElement* e = doc_->elementById(token);
    if (e) return e;
    uint32_t id = 0;
    if (!parseIdText(token, id)) throw ardo_exception("Invalid id '" + quoteX(token) + "'" + inAttribute(attr));
    throw ardo_exception("Dangling id '" + quoteX(token) + "'" + inAttribute(attr));
}

// The early return compares addresses, so it applies only when the shared names::derived or
// names::instances constants are passed, and only while the document may hold no archetypes. Each
// token becomes a wrapper in OwnedRefs, handed over at the end.
std::vector<ObjectImplementation*> DomObject::wrapList(const XString& attr) const {
    if ((&attr == &names::derived || &attr == &names::instances) && !doc_->mayHoldArchetypes()) return {};
    OwnedRefs result;
    forEachToken(attrValue(element_, attr),
                 [&](XStringView token) { result.add(new DomObject(resolve(token, attr), doc_)); });
    return result.take();
}

// The element's own class is checked against `expected` through derives; a mismatch names the
// document as closed, as the document string or by its file name.
DomObject* DomObject::peerAt(XStringView token, const XString& attr, const ::Uml::Class& expected) const {
    DOMElement* e = resolve(token, attr);
    const ::Uml::Class& cls = doc_->classOf(e);
    if (!derives(cls, expected)) {
        const DomDataNetwork* network = doc_->network();
        std::string document = !network                ? std::string("a closed document")
                               : network->stringMode() ? std::string("the document string")
                                                       : "file '" + network->systemName() + "'";
        throw ardo_exception("Id '" + quoteX(token) + "'" + inAttribute(attr) + " in " + document +
                             " names an object of class " + std::string(cls.name()) + ", not of class " +
                             std::string(expected.name()) + " or a class derived from it");
    }
    return new DomObject(cls, e, doc_);
}

// Same as wrapList, but each token goes through peerAt's class check.
std::vector<ObjectImplementation*> DomObject::wrapPeers(const XString& attr, const ::Uml::Class& expected) const {
    OwnedRefs result;
    forEachToken(attrValue(element_, attr), [&](XStringView token) { result.add(peerAt(token, attr, expected)); });
    return result.take();
}

// Only a subtype attribute starting with 'f' marks an instance; isSubtype looks for 't', and an
// empty attribute means neither.
bool DomObject::elementIsInstance(const DOMElement* e) const {
    XStringView s = archetypeAttr(e, names::subtype);
    return !s.empty() && s[0] == u'f';
}

// ---- attributes ----

std::string DomObject::getStringAttribute(const ::Uml::Attribute& attr) const {
    // The deletion check runs before guardXerces, so its exception is not wrapped.
    refuseIfDeleted();
    return guardXerces("DomObject::getStringAttribute()", [&] {
        doc_->settle();
        const AttributeInfo& info = attributeInfo(attr);
        // Text attributes live in a child element, read through getTextValue.
        if (info.kind == ValueKind::Text) return fromX(getTextValue(element_, info.xname));
        // A value that only the schema supplies reads as empty.
        const DOMAttr* a = element_->getAttributeNode(info.xname.c_str());
        if (!a || !a->getSpecified()) return std::string();
        return fromX(a->getValue());
    });
}

// Only a value starting with 't' reads true; empty or anything else is false.
bool DomObject::getBooleanAttribute(const ::Uml::Attribute& attr) const {
    refuseIfDeleted();
    return guardXerces("DomObject::getBooleanAttribute()", [&] {
        doc_->settle();
        XStringView v = attrValue(element_, attributeInfo(attr).xname);
        return !v.empty() && v[0] == u't';
    });
}

// An empty value reads 0; otherwise only the leading integer of the text is taken.
int64_t DomObject::getIntegerAttribute(const ::Uml::Attribute& attr) const {
    refuseIfDeleted();
    return guardXerces("DomObject::getIntegerAttribute()", [&] {
        doc_->settle();
        XStringView v = attrValue(element_, attributeInfo(attr).xname);
        return v.empty() ? int64_t(0) : text::leadingInt64(fromX(v));
    });
}

// An empty value reads 0.0; a text readRealText rejects throws.
double DomObject::getRealAttribute(const ::Uml::Attribute& attr) const {
    refuseIfDeleted();
    return guardXerces("DomObject::getRealAttribute()", [&] {
        doc_->settle();
        XStringView v = attrValue(element_, attributeInfo(attr).xname);
        if (v.empty()) return 0.0;
        double value = 0.0;
        if (!readRealText(fromX(v), value)) throw ardo_exception("Attr is of non-float format");
        return value;
    });
}

// Reads the whole array as one string and splits it with readRealText.
std::vector<double> DomObject::getRealArrayAttribute(const ::Uml::Attribute& attr) const {
    return splitRealArray(getStringAttribute(attr), readRealText);
}

// String setters also fit Text attributes. A single setter fits an array attribute (multi true,
// array false), but an array setter on a single attribute throws; e.g. setIntegerArrayAttribute on
// a single Integer attribute gives "... is <type>, not Integer array". The setters here never pass
// Other, so the empty last entry is not reached by them.
void DomObject::checkValueType(const AttributeInfo& info, ValueKind kind, bool array) const {
    const bool sameType = info.kind == kind || (kind == ValueKind::String && info.kind == ValueKind::Text);
    // (A single value is an array of one: its text reads back as one.)
    if (sameType && (info.multi || !array)) return;
    // The setters' types, in the order of ValueKind.
    static const char* const setterTypes[] = {"String", "Text", "Boolean", "Integer", "Real", ""};
    throw ardo_exception("attribute '" + info.name + "' of kind '" + classInfo(*class_).name + "' is " + info.type +
                         (info.multi ? " array" : "") + ", not " + setterTypes[static_cast<int>(kind)] +
                         (array ? " array" : ""));
}

// Four paths: Text values go to the child element; a fresh element whose values the document is
// holding, with a name fit for an XML attribute, has its value held; other fresh elements get a
// new attribute; everything else is set in place.
void DomObject::writeValue(const AttributeInfo& info, const XString& value) {
    if (info.kind == ValueKind::Text)
        doc_->setTextValue(element_, info.xname, value);
    else if (fresh_ && info.xmlName && doc_->holds(element_))
        doc_->holdValue(info.xname, value);
    else if (fresh_)
        doc_->setNewAttrValue(element_, info.xname, value);
    else
        doc_->setAttrValue(element_, info.xname, value);
}

// Fresh elements have no archetype, so the lookup is skipped. Returns false only when a non-direct
// write meets an attribute this copy keeps as its own; that stops propagation below it.
bool DomObject::writeOwnValue(const AttributeInfo& info, const XString& value, bool direct) {
    XStringView archetype = fresh_ ? XStringView() : archetypeAttr(element_, names::archetype);
    if (archetype.empty()) {
        writeValue(info, value);
        return true;
    }
    // Throws if the archetype id names no element, before anything is written.
    resolve(archetype, names::archetype);
    XString desynched(archetypeAttr(element_, names::desynchedAtts));
    if (direct) {
        writeValue(info, value);
        // This object's own value no longer follows the archetype.
        if (!listContains(desynched, info.xname)) {
            listAppend(desynched, info.xname);
            doc_->setAttrValue(element_, names::desynchedAtts, desynched);
        }
        return true;
    }
    if (listContains(desynched, info.xname)) return false;
    writeValue(info, value);
    return true;
}

// Entry point of every setter. Writes here, then walks the derived objects and instances depth
// first.
void DomObject::setTextForm(const AttributeInfo& info, const XString& value, bool direct) {
    // (While its defaults are written, the element's values are being held.)
    if (!fresh_) {
        // The held element has no archetype and no copies yet: its value
        // needs only to take the default's place.
        if (info.kind != ValueKind::Text && doc_->holds(element_) && doc_->replaceHeld(info.xname, value)) return;
        // Settled before writeOwnValue so the archetype attributes it reads are the written ones.
        doc_->settle();
    }
    // A copy that keeps a value of its own passes its own on, not this one.
    if (!writeOwnValue(info, value, direct) || fresh_) return;
    // Nothing derives from or instantiates this object: no walk needed.
    if (archetypeAttr(element_, names::derived).empty() && archetypeAttr(element_, names::instances).empty()) return;
    // The value goes on down the tree of derived objects and instances, each
    // in list order before the next. The walk keeps its own stack: the tree
    // may be deep.
    std::vector<DOMElement*> work;
    // Holds the start element so a list that names it, or an element reached twice, is written
    // once.
    std::unordered_set<const DOMElement*> seen{element_};
    std::vector<DOMElement*> copies;
    auto pushCopies = [&](const DomObject& object) {
        copies.clear();
        for (const XString* list : {&names::derived, &names::instances})
            forEachToken(attrValue(object.element_, *list),
                         [&](XStringView token) { copies.push_back(object.resolve(token, *list)); });
        // Pushed in reverse so popping yields list order. E.g. A derived [B, C], B instances [D]:
        // the stack pops B, then D pushed by B, then C.
        for (auto it = copies.rbegin(); it != copies.rend(); ++it)
            if (seen.insert(*it).second) work.push_back(*it);
    };
    pushCopies(*this);
    while (!work.empty()) {
        DomObject copy(work.back(), doc_);
        work.pop_back();
        // Only a copy that took the value passes it on to its own copies.
        if (copy.writeOwnValue(info, value, false)) pushCopies(copy);
    }
}

// A value of another type than the attribute's is refused: the document
// would hold a text that its schema refuses, and would not open again.
void DomObject::setStringAttribute(const ::Uml::Attribute& attr, const std::string& value, bool direct) {
    // Kind is checked before the text, so a wrong setter throws even for text that could be
    // stored.
    refuseIfDeleted();
    guardXerces("DomObject::setStringAttribute()", [&] {
        const AttributeInfo& info = attributeInfo(attr);
        checkValueType(info, ValueKind::String, false);
        setTextForm(info, storableText(info.name, value), direct);
    });
}

void DomObject::setBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool direct) {
    refuseIfDeleted();
    guardXerces("DomObject::setBooleanAttribute()", [&] {
        const AttributeInfo& info = attributeInfo(attr);
        checkValueType(info, ValueKind::Boolean, false);
        // Stored as "true" or "false"; getBooleanAttribute reads only the first character.
        setTextForm(info, value ? XString(u"true") : XString(u"false"), direct);
    });
}

void DomObject::setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool direct) {
    refuseIfDeleted();
    guardXerces("DomObject::setIntegerAttribute()", [&] {
        const AttributeInfo& info = attributeInfo(attr);
        checkValueType(info, ValueKind::Integer, false);
        setTextForm(info, toX(text::formatInt64(value)), direct);
    });
}

void DomObject::setRealAttribute(const ::Uml::Attribute& attr, double value, bool direct) {
    refuseIfDeleted();
    guardXerces("DomObject::setRealAttribute()", [&] {
        const AttributeInfo& info = attributeInfo(attr);
        checkValueType(info, ValueKind::Real, false);
        // realText gets 6 here; arrays pass 15 through realArrayItem.
        setTextForm(info, toX(realText(value, 6)), direct);
    });
}

// Array values are stored as one joined text and pass the same storability check as strings;
// errors are labelled "setArrayAttribute()".
void DomObject::setArrayText(const ::Uml::Attribute& attr, ValueKind kind, const std::string& text, bool direct) {
    refuseIfDeleted();
    guardXerces("DomObject::setArrayAttribute()", [&] {
        const AttributeInfo& info = attributeInfo(attr);
        checkValueType(info, kind, true);
        setTextForm(info, storableText(info.name, text), direct);
    });
}

void DomObject::setStringArrayAttribute(const ::Uml::Attribute& attr, const std::vector<std::string>& values,
                                        bool direct) {
    setArrayText(attr, ValueKind::String, joinStringArray(values), direct);
}

void DomObject::setBooleanArrayAttribute(const ::Uml::Attribute& attr, const std::vector<bool>& values, bool direct) {
    setArrayText(attr, ValueKind::Boolean, joinBooleanArray(values), direct);
}

void DomObject::setIntegerArrayAttribute(const ::Uml::Attribute& attr, const std::vector<int64_t>& values,
                                         bool direct) {
    setArrayText(attr, ValueKind::Integer, joinIntegerArray(values), direct);
}

void DomObject::setRealArrayAttribute(const ::Uml::Attribute& attr, const std::vector<double>& values, bool direct) {
    setArrayText(attr, ValueKind::Real, joinRealArray(values, realArrayItem), direct);
}

// ---- archetype queries ----

ObjectImplementation* DomObject::getArchetype() const {
    // Without an archetype the shared null object is returned, not a new wrapper; a dangling
    // archetype id throws from resolve.
    refuseIfDeleted();
    return guardXerces("DomObject::getArchetype()", [&]() -> ObjectImplementation* {
        doc_->settle();
        XStringView archetype = archetypeAttr(element_, names::archetype);
        if (archetype.empty()) return &_null;
        return new DomObject(resolve(archetype, names::archetype), doc_);
    });
}

std::vector<ObjectImplementation*> DomObject::getDerived() const {
    refuseIfDeleted();
    return guardXerces("DomObject::getDerived()", [&] {
        doc_->settle();
        return wrapList(names::derived);
    });
}

std::vector<ObjectImplementation*> DomObject::getInstances() const {
    refuseIfDeleted();
    return guardXerces("DomObject::getInstances()", [&] {
        doc_->settle();
        return wrapList(names::instances);
    });
}

// Only a subtype attribute starting with 't' counts.
bool DomObject::isSubtype() const {
    refuseIfDeleted();
    return guardXerces("DomObject::isSubtype()", [&] {
        doc_->settle();
        XStringView s = archetypeAttr(element_, names::subtype);
        return !s.empty() && s[0] == u't';
    });
}

// The desynched list counts only while the object has an archetype.
bool DomObject::holdsOwnValue(const ::Uml::Attribute& attr) const {
    refuseIfDeleted();
    return guardXerces("DomObject::holdsOwnValue()", [&] {
        doc_->settle();
        if (archetypeAttr(element_, names::archetype).empty()) return false;
        return listContains(archetypeAttr(element_, names::desynchedAtts), attributeInfo(attr).xname);
    });
}

bool DomObject::isInstance() const {
    refuseIfDeleted();
    return guardXerces("DomObject::isInstance()", [&] {
        doc_->settle();
        return elementIsInstance(element_);
    });
}

// Throws on an object without an archetype; an empty realArchetype attribute counts as real, as
// does one starting with 't'.
bool DomObject::hasRealArchetype() const {
    refuseIfDeleted();
    return guardXerces("DomObject::hasRealArchetype()", [&] {
        doc_->settle();
        if (archetypeAttr(element_, names::archetype).empty())
            throw ardo_exception(
                "hasRealArchetype() can be evaluated only on instantiated  or derived objects, or (inherited)children "
                "of derived objects.");
        XStringView real = archetypeAttr(element_, names::realArchetype);
        return real.empty() || real[0] == u't';
    });
}

}  // namespace ArdoDom
}  // namespace Ardo
