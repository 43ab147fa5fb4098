#include "ardodom/dom_document.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <xercesc/dom/DOM.hpp>

#include "ardo/exception.h"
#include "ardo/text.h"
#include "ardodom/dom_data_network.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

namespace names {
const XString id = u"_id";
const XString childAs = u"__child_as";
const XString archetype = u"_archetype";
const XString derived = u"_derived";
const XString instances = u"_instances";
const XString subtype = u"_subtype";
const XString realArchetype = u"_real_archetype";
const XString desynchedAtts = u"_desynched_atts";
}  // namespace names

namespace {

// Starts at 1 and is incremented before each use.
int32_t idCounter = 1;

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Code unit to a key that sorts UTF-16 text in code point order.
inline unsigned sortKey(char16_t c) {
    if (c >= 0xE000) return c - 0x800u;
    if (c >= 0xD800) return c + 0x2000u;
    return c;
}

int compareNames(const XMLCh* a, const XMLCh* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return sortKey(*a) < sortKey(*b) ? -1 : 1;
        if (!*a) return 0;
    }
}

}  // namespace

namespace {

uint32_t takeId(int32_t& counter) {
    if (static_cast<uint32_t>(counter) + 1 >= elementIdLimit) throw ardo_exception("XML element ids exhausted");
    return static_cast<uint32_t>(++counter);
}

uint32_t idsLeftAfter(int32_t counter) { return elementIdLimit - 1 - static_cast<uint32_t>(counter); }

}  // namespace

uint32_t nextElementId() { return takeId(idCounter); }

uint32_t elementIdsLeft() { return idsLeftAfter(idCounter); }

void raiseElementIdCounter(uint32_t storedId) {
    if (storedId<elementIdLimit&& static_cast<int32_t>(storedId)> idCounter) idCounter = static_cast<int32_t>(storedId);
}

XString idText(uint32_t id) {
    static const char16_t digits[] = u"0123456789abcdef";
    char16_t buf[8];
    int n = 0;
    do {
        buf[n++] = digits[id & 0xF];
        id >>= 4;
    } while (id);
    XString text = u"id";
    while (n) text += buf[--n];
    return text;
}

bool parseIdText(XStringView text, uint32_t& id) {
    if (text.size() < 3 || text.size() > 10) return false;
    uint32_t value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        int d = hexDigit(text[i]);
        if (d < 0) return false;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    id = value;
    return true;
}

std::string realText(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    return text::formatFixed(value, decimals);
}

bool readRealText(const std::string& text, double& value) {
    if (text == "NaN") {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (text == "INF" || text == "-INF") {
        value = text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    } else {
        return text::scanReal(text, value);
    }
    return true;
}

bool ElementsById::insert(uint32_t id, DOMElement* element) {
    if (find(id)) return false;
    if (!started_) {
        base_ = id;
        started_ = true;
    }
    ++held_;
    uint64_t offset = uint64_t(id) - base_;
    if (id < base_ || offset >= denseLimit()) return others_.insert(id, element);
    if (offset >= dense_.size())
        dense_.resize(static_cast<size_t>(std::min(std::max(offset + 1, 2 * uint64_t(dense_.size())), denseLimit())));
    dense_[offset] = element;
    return true;
}

void ElementsById::erase(uint32_t id) {
    if (id >= base_ && id - base_ < dense_.size() && dense_[id - base_]) {
        dense_[id - base_] = nullptr;
        --held_;
    } else if (others_.erase(id)) {
        --held_;
    }
}

struct DomDocument::Journal {
    // An attribute's value before its first change.
    struct Attribute {
        DOMElement* element;
        XString name;
        bool present;
        bool specified;  // false: the schema supplied it
        XString value;
    };
    // Where a node was before it was inserted, moved or taken out: in
    // `parent` before `next`, or (parent null) in no element the journal
    // restores.
    struct Place {
        DOMNode* node;
        DOMNode* parent;
        DOMNode* next;
    };
    struct Text {
        DOMNode* node;
        XString value;
    };
    // The ids forget() took out of the id map (0: none), and whether it
    // noted the element deleted.
    struct Forgotten {
        DOMElement* element;
        uint32_t unique;
        uint32_t stored;
        bool noted;
    };

    std::unique_ptr<Journal> outer;  // the journal that ran when this one started
    bool archetypes;  // the document's mayHoldArchetypes() before
    std::vector<Attribute> attributes;
    std::vector<Place> places;
    std::vector<Text> texts;
    std::vector<Forgotten> forgotten;
    std::vector<DOMElement*> made;
    std::unordered_set<const DOMNode*> madeSet;
    // The attributes recorded, by their place in `attributes`, per element:
    // an element has a few.
    std::unordered_map<const DOMElement*, std::vector<size_t>> attributesSeen;
    std::unordered_set<const DOMNode*> textsSeen;
    // The node asked about last, and whether it was made: an element is
    // mostly given several values in a row.
    const DOMNode* lastAsked = nullptr;
    bool lastMade = false;

    bool isMade(const DOMNode* node) {
        if (node != lastAsked) {
            lastAsked = node;
            lastMade = madeSet.count(node) != 0;
        }
        return lastMade;
    }

    // Hands the records on to the outer journal: what this one saw first,
    // the outer one may have seen before; places and forgotten ids replay
    // in the order they were made.
    void keepIn(Journal& to) {
        for (Attribute& a : attributes) {
            if (to.isMade(a.element)) continue;
            std::vector<size_t>& seen = to.attributesSeen[a.element];
            if (std::any_of(seen.begin(), seen.end(), [&](size_t i) { return to.attributes[i].name == a.name; }))
                continue;
            to.attributes.push_back(std::move(a));
            seen.push_back(to.attributes.size() - 1);
        }
        to.places.insert(to.places.end(), places.begin(), places.end());
        for (Text& t : texts)
            if (to.textsSeen.insert(t.node).second) to.texts.push_back(std::move(t));
        to.forgotten.insert(to.forgotten.end(), forgotten.begin(), forgotten.end());
        to.made.insert(to.made.end(), made.begin(), made.end());
        to.madeSet.insert(madeSet.begin(), madeSet.end());
        to.lastAsked = nullptr;
    }
};

DomDocument::DomDocument(ReleasePtr<DOMDocument>&& doc, DomDataNetwork* network, const DiagramClasses& classes)
    : doc_(std::move(doc)), network_(network), modelOrder_(takeModelOrder()), classes_(classes) {}

void DomDocument::numberApart() { ownCounter_ = 1; }

uint32_t DomDocument::idsLeft() const { return ownCounter_ ? idsLeftAfter(*ownCounter_) : elementIdsLeft(); }

DomDocument::~DomDocument() = default;

void DomDocument::release() {
    if (--refs_ == 0) delete this;
}

void DomDocument::holdValue(const XString& name, const XString& value) {
    if (heldCount_ == heldValues_.size())
        heldValues_.push_back({&name, value});
    else {
        // (Assigned in place, the text keeps the room it had.)
        heldValues_[heldCount_].name = &name;
        heldValues_[heldCount_].value = value;
    }
    ++heldCount_;
}

bool DomDocument::replaceHeld(const XString& name, const XString& value) {
    // A class may name an attribute as one it inherits: both defaults are
    // held under the one XML attribute, and the value replaces each of them.
    bool found = false;
    for (size_t i = 0; i < heldCount_; ++i) {
        if (heldValues_[i].name != &name && *heldValues_[i].name != name) continue;
        heldValues_[i].value = value;
        found = true;
    }
    return found;
}

void DomDocument::writeHeld() {
    // Let go only once all are written: when the library fails a write, the
    // values stay held and the next access writes them again. (A new element
    // holds no list yet, so no token set can go stale here.)
    for (size_t i = 0; i < heldCount_; ++i) setNewAttrValue(held_, *heldValues_[i].name, heldValues_[i].value);
    held_ = nullptr;
    heldCount_ = 0;
}

const ::Uml::Class* DomDocument::findClassOf(const DOMElement* element) {
    const XMLCh* tag = element->getTagName();
    auto it = classByTag_.find(tag);
    if (it != classByTag_.end()) return it->second;
    const ::Uml::Class* cls = classes_.byTag(viewX(tag));
    classByTag_.emplace(tag, cls);
    return cls;
}

const ::Uml::Class& DomDocument::classOf(const DOMElement* element) {
    const ::Uml::Class* cls = findClassOf(element);
    if (!cls) throw ardo_exception("Not found");
    return *cls;
}

uint32_t DomDocument::uniqueIdOf(DOMElement* element, bool& assigned) {
    assigned = false;
    if (element == lastAsked_) return lastId_;
    const uint32_t* known = nodeIds_.find(element);
    uint32_t id = 0;
    if (known) {
        id = *known;
    } else {
        // The element is entered only once its id is: a failure leaves no trace.
        id = ownCounter_ ? takeId(*ownCounter_) : nextElementId();
        ARDO_CHECK(idMap_.insert(id, element));
        nodeIds_.insert(element, id);
        assigned = true;
    }
    lastAsked_ = element;
    lastId_ = id;
    return id;
}

DOMElement* DomDocument::elementByNumber(uint32_t id) const { return idMap_.find(id); }

DOMElement* DomDocument::elementById(XStringView text) const {
    uint32_t id = 0;
    if (!parseIdText(text, id) || id == 0) return nullptr;
    return elementByNumber(id);
}

void DomDocument::enterStoredId(uint32_t id, DOMElement* element, XStringView text, bool asUniqueId) {
    if (!idMap_.insert(id, element)) throw ardo_exception("Duplicate element id '" + quoteX(text) + "'");
    if (!asUniqueId) return;
    nodeIds_[element] = id;
    if (element == lastAsked_) lastId_ = id;
}

void DomDocument::forget(DOMElement* element) {
    std::pair<uint32_t, uint32_t> erased{0, 0};
    auto eraseIfNaming = [&](uint32_t id, uint32_t& noted) {
        if (elementByNumber(id) != element) return;
        idMap_.erase(id);
        noted = id;
    };
    if (const uint32_t* unique = nodeIds_.find(element)) eraseIfNaming(*unique, erased.first);
    uint32_t stored = 0;
    if (parseIdText(attrValue(element, names::id), stored)) eraseIfNaming(stored, erased.second);
    const bool noted = deleted_.insert(element).second;
    if (journals(element)) journal_->forgotten.push_back({element, erased.first, erased.second, noted});
}

bool DomDocument::journals(const DOMNode* node) { return journal_ && !journal_->isMade(node); }

void DomDocument::journalAttr(DOMElement* e, const XString& name, const DOMAttr* present) {
    if (journal_->isMade(e)) return;
    std::vector<size_t>& seen = journal_->attributesSeen[e];
    for (size_t i : seen)
        if (journal_->attributes[i].name == name) return;
    if (!present) present = e->getAttributeNode(name.c_str());
    journal_->attributes.push_back({e, name, present != nullptr, present && present->getSpecified(),
                                    present ? XString(viewX(present->getValue())) : XString()});
    seen.push_back(journal_->attributes.size() - 1);
}

DOMElement* DomDocument::createElement(const XString& tag) {
    DOMElement* e = doc_->createElement(tag.c_str());
    noteElements(1);
    if (journal_) {
        journal_->madeSet.insert(e);
        journal_->made.push_back(e);
        journal_->lastAsked = e;
        journal_->lastMade = true;
    }
    return e;
}

void DomDocument::insertChild(DOMElement* parent, DOMNode* child, DOMNode* before) {
    if (journal_) {
        // A place in an element made meanwhile goes with it.
        DOMNode* from = child->getParentNode();
        if (from && journal_->isMade(from)) from = nullptr;
        if (from || !journal_->isMade(parent))
            journal_->places.push_back({child, from, from ? child->getNextSibling() : nullptr});
    }
    parent->insertBefore(child, before);
}

void DomDocument::removeChild(DOMElement* parent, DOMElement* child) {
    if (journals(parent)) journal_->places.push_back({child, parent, child->getNextSibling()});
    parent->removeChild(child);
}

void DomDocument::startJournal() {
    settle();
    auto journal = std::make_unique<Journal>();
    journal->archetypes = archetypes_;
    journal->outer = std::move(journal_);
    journal_ = std::move(journal);
}

void DomDocument::dropJournal() {
    std::unique_ptr<Journal> journal = std::move(journal_);
    journal_ = std::move(journal->outer);
    if (journal_) journal->keepIn(*journal_);
}

void DomDocument::takeBack() {
    // (A held element was made meanwhile: its values go with it.)
    settle();
    std::unique_ptr<Journal> journal = std::move(journal_);
    // The outer journal records nothing of the taking back, which leaves
    // the document as it was when this journal started.
    struct Resume {
        std::unique_ptr<Journal>& to;
        std::unique_ptr<Journal> outer;
        ~Resume() { to = std::move(outer); }
    } resume{journal_, std::move(journal->outer)};
    listIndexes_.clear();
    lastPlaced_.clear();
    for (auto it = journal->places.rbegin(); it != journal->places.rend(); ++it) {
        if (it->parent)
            it->parent->insertBefore(it->node, it->next);
        else if (DOMNode* parent = it->node->getParentNode())
            parent->removeChild(it->node);
    }
    for (const Journal::Attribute& a : journal->attributes) {
        DOMAttr* now = a.element->getAttributeNode(a.name.c_str());
        if (!a.present) {
            if (now) a.element->removeAttribute(a.name.c_str());
            continue;
        }
        if (!a.specified) {
            if (now && !now->getSpecified()) continue;
            // Taken out, an attribute the schema supplies comes back with its default.
            if (now) a.element->removeAttribute(a.name.c_str());
            now = a.element->getAttributeNode(a.name.c_str());
            if (now && !now->getSpecified() && viewX(now->getValue()) == a.value) continue;
        }
        a.element->setAttribute(a.name.c_str(), a.value.c_str());
    }
    for (const Journal::Text& t : journal->texts) t.node->setNodeValue(t.value.c_str());
    for (const Journal::Forgotten& f : journal->forgotten) {
        for (uint32_t id : {f.unique, f.stored})
            if (id) ARDO_CHECK(idMap_.insert(id, f.element) || idMap_.find(id) == f.element);
        if (f.noted) deleted_.erase(f.element);
    }
    for (DOMElement* e : journal->made) forget(e);
    archetypes_ = journal->archetypes;
}

namespace {

// The position of the token as a whole in the list, or npos.
size_t findToken(XStringView list, XStringView token) {
    if (token.empty()) throw ardo_exception("Search for null string");
    size_t at = 0;
    while ((at = list.find(token, at)) != XStringView::npos) {
        bool startOk = at == 0 || list[at - 1] == u' ';
        size_t end = at + token.size();
        bool endOk = end == list.size() || list[end] == u' ';
        if (startOk && endOk) return at;
        at += 1;
    }
    return XStringView::npos;
}

// Lists shorter than this are searched as they are.
constexpr size_t indexedListLength = 256;

// The text node that holds an attribute's value, when one alone holds it (as
// for every value the library or this backend writes in a document).
DOMText* valueNode(const DOMAttr* a) {
    if (!a || !a->getSpecified()) return nullptr;
    DOMNode* child = a->getFirstChild();
    if (!child || child->getNodeType() != DOMNode::TEXT_NODE || child->getNextSibling()) return nullptr;
    return static_cast<DOMText*>(child);
}

XStringView textOf(const DOMText* node) { return XStringView(node->getData(), node->getLength()); }

}  // namespace

// A long value may be a list with a token set: the set goes before the value
// changes.
void DomDocument::beforeValueChange(const DOMAttr* a) {
    if (listIndexes_.empty()) return;
    const DOMText* node = valueNode(a);
    if (node && node->getLength() >= indexedListLength) listIndexes_.erase(a);
}

void DomDocument::setAttrValue(DOMElement* e, const XString& name, const XString& value) {
    setAttrValue(e, e->getAttributeNode(name.c_str()), name, value);
}

void DomDocument::setNewAttrValue(DOMElement* e, const XString& name, const XString& value) {
    if (journal_) journalAttr(e, name, nullptr);
    e->setAttribute(name.c_str(), value.c_str());
}

void DomDocument::removeAttrValue(DOMElement* e, const XString& name) {
    DOMAttr* a = e->getAttributeNode(name.c_str());
    if (journal_) journalAttr(e, name, a);
    beforeValueChange(a);
    e->removeAttribute(name.c_str());
}

void DomDocument::setAttrValue(DOMElement* e, DOMAttr* a, const XString& name, const XString& value) {
    if (journal_) journalAttr(e, name, a);
    beforeValueChange(a);
    // The library keeps an attribute's value as a text node under it, and
    // setAttribute on a present attribute drops that node and makes a new
    // one, so the value of a plain attribute that holds one text is changed
    // in place. Ids, values the schema supplied (not specified) and values
    // of another shape go through the library's own setter.
    if (a && a->getSpecified() && !a->isId()) {
        DOMNode* text = a->getFirstChild();
        if (text && !text->getNextSibling() && text->getNodeType() == DOMNode::TEXT_NODE) {
            static_cast<DOMText*>(text)->setData(value.c_str());
            return;
        }
    }
    e->setAttribute(name.c_str(), value.c_str());
}

bool listContains(XStringView list, XStringView token) { return findToken(list, token) != XStringView::npos; }

DomDocument::ListIndex* DomDocument::listIndex(const DOMAttr* attr, const DOMText* node) {
    if (!node || node->getLength() < indexedListLength) {
        if (!listIndexes_.empty()) listIndexes_.erase(attr);
        return nullptr;
    }
    ListIndex& index = listIndexes_[attr];
    if (index.node != node || index.length != node->getLength()) {
        index.node = node;
        index.length = node->getLength();
        index.tokens.clear();
        forEachToken(textOf(node), [&](XStringView t) { index.tokens.emplace(t); });
    }
    return &index;
}

bool DomDocument::hasToken(const DOMElement* element, const XString& attr, XStringView token) {
    const DOMAttr* a = element->getAttributeNode(attr.c_str());
    const DOMText* node = valueNode(a);
    ListIndex* index = listIndex(a, node);
    if (!index) return listContains(node ? textOf(node) : attrValue(element, attr), token);
    if (token.empty()) throw ardo_exception("Search for null string");
    return index->tokens.count(XString(token)) != 0;
}

void DomDocument::appendToken(DOMElement* element, const XString& attr, XStringView token) {
    DOMAttr* a = element->getAttributeNode(attr.c_str());
    DOMText* node = valueNode(a);
    if (!node || node->getLength() == 0) {
        XString list(attrValue(element, attr));
        listAppend(list, token);
        setAttrValue(element, a, attr, list);
        return;
    }
    if (journal_) journalAttr(element, attr, a);
    ListIndex* index = listIndex(a, node);
    // Extending the value where it is held spares copying the whole list.
    XString tail = u" ";
    tail += token;
    node->appendData(tail.c_str());
    if (index) {
        index->length = node->getLength();
        index->tokens.emplace(token);
    }
}

void listAppend(XString& list, XStringView token) {
    if (!list.empty()) list += u' ';
    list += token;
}

bool listRemove(XString& list, XStringView token) {
    size_t at = findToken(list, token);
    if (at == XStringView::npos) return false;
    // The token goes with the blanks on both sides, and one blank stays where
    // tokens remain on both: a blank left at an end doubles at the next
    // append, and a list of blanks alone is kept as a value the schema
    // refuses when the document is read again.
    size_t from = at, to = at + token.size();
    while (from > 0 && list[from - 1] == u' ') --from;
    while (to < list.size() && list[to] == u' ') ++to;
    const bool between = from > 0 && to < list.size();
    list.replace(from, to - from, between ? u" " : u"");
    return true;
}

bool childAsRemove(XString& list, XStringView token) {
    size_t at = findToken(list, token);
    if (at == XStringView::npos) return false;
    size_t len = token.size();
    if (at > 0) {
        --at;
        ++len;
    } else if (len < list.size()) {
        ++len;
    }
    list.erase(at, len);
    return true;
}

bool DomDocument::removeFromAttr(DOMElement* e, const XString& name, XStringView token) {
    XString list(attrValue(e, name));
    if (!listRemove(list, token)) return false;
    if (list.empty())
        removeAttrValue(e, name);
    else
        setAttrValue(e, name, list);
    return true;
}

std::string describeElement(const DOMElement* e) {
    XStringView id = attrValue(e, names::id);
    return quoteX(e->getTagName()) + (id.empty() ? std::string(" without _id") : " " + quoteX(id));
}

void checkArchetypeRelations(DomDocument& document, const std::vector<DOMElement*>& related) {
    const std::string inconsistent = "Inconsistent archetype relation: ";
    auto target = [&](DOMElement* e, const XString& attr, XStringView token) {
        DOMElement* t = document.elementById(token);
        if (!t)
            throw ardo_exception("Dangling id '" + quoteX(token) + "' in attribute " + fromX(attr) + " of " +
                                 describeElement(e));
        return t;
    };
    // Every listed copy names its archetype; each is listed once.
    std::unordered_map<const DOMElement*, const DOMElement*> listedUnder;
    for (DOMElement* e : related) {
        for (const XString* list : {&names::derived, &names::instances}) {
            forEachToken(attrValue(e, *list), [&](XStringView token) {
                DOMElement* copy = target(e, *list, token);
                XStringView archetype = attrValue(copy, names::archetype);
                if (archetype.empty() || document.elementById(archetype) != e)
                    throw ardo_exception(inconsistent + describeElement(e) + " lists " + quoteX(token) + " in " +
                                         fromX(*list) + ", whose _archetype does not name it");
                if (!listedUnder.emplace(copy, e).second)
                    throw ardo_exception(inconsistent + describeElement(e) + " lists " + quoteX(token) + " twice");
            });
        }
    }
    // Every copy is listed by its archetype, and no chain of archetypes
    // returns to where it started.
    enum State : char { onChain, done };
    std::unordered_map<const DOMElement*, State> state;
    for (DOMElement* e : related) {
        XStringView archetype = attrValue(e, names::archetype);
        if (archetype.empty()) continue;
        DOMElement* a = target(e, names::archetype, archetype);
        if (listedUnder.find(e) == listedUnder.end() || listedUnder[e] != a)
            throw ardo_exception(inconsistent + describeElement(e) + " names " + quoteX(archetype) +
                                 " as _archetype, which does not list it in _derived or _instances");
        std::vector<const DOMElement*> chain;
        for (const DOMElement* c = e; c;) {
            auto it = state.find(c);
            if (it != state.end()) {
                if (it->second == onChain)
                    throw ardo_exception(inconsistent + "the _archetype chain of " + describeElement(e) +
                                         " runs in a cycle");
                break;
            }
            state[c] = onChain;
            chain.push_back(c);
            auto up = listedUnder.find(c);
            c = up == listedUnder.end() ? nullptr : up->second;
        }
        for (const DOMElement* c : chain) state[c] = done;
        // The rules the store keeps for every archetype: neither inside the
        // other (copies would then contain themselves), and one class.
        if (within(e, a))
            throw ardo_exception(inconsistent + describeElement(e) + " names " + quoteX(archetype) +
                                 " as _archetype, which contains it");
        if (within(a, e))
            throw ardo_exception(inconsistent + describeElement(e) + " names " + quoteX(archetype) +
                                 " as _archetype, which lies inside it");
        if (viewX(a->getTagName()) != viewX(e->getTagName()))
            throw ardo_exception(inconsistent + describeElement(e) + " names " + quoteX(archetype) +
                                 " as _archetype, which is a " + quoteX(a->getTagName()));
    }
}

bool within(const DOMNode* node, const DOMNode* ancestor) {
    // Each step up costs the library a type check; a new object has no
    // subtree to look through.
    if (!ancestor->hasChildNodes()) return node == ancestor;
    for (; node; node = node->getParentNode())
        if (node == ancestor) return true;
    return false;
}

DOMElement* childOrderPlace(const DOMElement* parent, const DOMElement* child, bool parentHasTextElements,
                            const DOMElement* hint) {
    const XMLCh* name = child->getTagName();
    DOMElement* before = nullptr;
    if (parentHasTextElements) {
        // "Text" elements are appended where they fall, so the children need
        // not be sorted: the place is before the first tag that sorts after.
        for (DOMElement* e = parent->getFirstElementChild(); e; e = e->getNextElementSibling()) {
            if (compareNames(e->getTagName(), name) > 0) {
                before = e;
                break;
            }
        }
    } else {
        // Children are kept sorted by tag, so the place is found from the end:
        // new children mostly belong to the last group. Else the place after
        // the hint is right when the hint is a child of the parent, of the
        // same class, and the last of its class.
        for (DOMElement* e = parent->getLastElementChild(); e; e = e->getPreviousElementSibling()) {
            const XMLCh* tag = e->getTagName();
            if (tag == name || compareNames(tag, name) <= 0) break;
            before = e;
            if (hint && hint != child && hint->getParentNode() == parent &&
                (hint->getTagName() == name || compareNames(hint->getTagName(), name) == 0)) {
                DOMElement* next = hint->getNextElementSibling();
                if (next && compareNames(next->getTagName(), name) > 0) {
                    before = next;
                    break;
                }
            }
            hint = nullptr;
        }
    }
    return before;
}

void DomDocument::placeChild(DOMElement* parent, DOMElement* child, bool parentHasTextElements) {
    DOMElement*& slot = lastPlaced_[parent];
    DOMElement* last = slot;
    slot = child;
    insertChild(parent, child, childOrderPlace(parent, child, parentHasTextElements, last));
}

DOMElement* findChildElement(const DOMElement* parent, const XString& name) {
    for (DOMElement* e = parent->getFirstElementChild(); e; e = e->getNextElementSibling())
        if (viewX(e->getTagName()) == name) return e;
    return nullptr;
}

void DomDocument::setTextValue(DOMElement* element, const XString& name, const XString& value) {
    DOMElement* holder = findChildElement(element, name);
    DOMNode* first = holder ? holder->getFirstChild() : nullptr;
    if (first && first->getNodeType() != DOMNode::TEXT_NODE)
        throw ardo_exception("ArdoDom::setTextValue:Existing node is not a child node!");
    if (!holder) {
        holder = createElement(name);
        insertChild(element, holder, nullptr);
    }
    if (first) {
        if (journals(holder) && journal_->textsSeen.insert(first).second)
            journal_->texts.push_back({first, XString(viewX(first->getNodeValue()))});
        first->setNodeValue(value.c_str());
    } else {
        insertChild(holder, doc_->createTextNode(value.c_str()), nullptr);
    }
}

XString getTextValue(const DOMElement* element, const XString& name) {
    DOMElement* holder = findChildElement(element, name);
    const DOMNode* first = holder ? holder->getFirstChild() : nullptr;
    if (!first) return XString();
    if (first->getNodeType() != DOMNode::TEXT_NODE)
        throw ardo_exception("ArdoDom::setTextValue:Existing node is not a child node!");
    return XString(viewX(first->getNodeValue()));
}

}  // namespace ArdoDom
}  // namespace Ardo

namespace Ardo {
namespace ArdoDom {

void stripWriterLayout(DOMElement* holder) {
    DOMNode* text = holder->getFirstChild();
    if (!text || text->getNodeType() != DOMNode::TEXT_NODE || text->getNextSibling()) return;
    size_t depth = 0;
    for (DOMNode* p = holder->getParentNode(); p && p->getNodeType() == DOMNode::ELEMENT_NODE; p = p->getParentNode())
        ++depth;
    XString before = u"\n" + XString(depth + 1, u'\t');
    XString after = u"\n" + XString(depth, u'\t');
    XStringView value = viewX(text->getNodeValue());
    if (value == after) {
        text->setNodeValue(u"");
    } else if (value.size() >= before.size() + after.size() && value.substr(0, before.size()) == before &&
               value.substr(value.size() - after.size()) == after) {
        XString inner(value.substr(before.size(), value.size() - before.size() - after.size()));
        text->setNodeValue(inner.c_str());
    }
}

}  // namespace ArdoDom
}  // namespace Ardo
