// An XML model document as the backend holds it: the DOM document, the
// element ids, and the rules of the stored form (id texts, space-separated
// lists, child order, "Text" values as child elements).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>

#include "ardo/flat_table.h"
#include "ardo/uml.h"
#include "ardodom/dom_meta.h"
#include "ardodom/xerces_support.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMAttr;
class DOMDocument;
class DOMText;
XERCES_CPP_NAMESPACE_END

namespace Ardo {
namespace ArdoDom {

class DomDataNetwork;

// Names of the reserved attributes.
namespace names {
extern const XString id;             // "_id"
extern const XString childAs;        // "__child_as"
extern const XString archetype;      // "_archetype"
extern const XString derived;        // "_derived"
extern const XString instances;      // "_instances"
extern const XString subtype;        // "_subtype"
extern const XString realArchetype;  // "_real_archetype"
extern const XString desynchedAtts;  // "_desynched_atts"
}  // namespace names

// Ids of elements. Unique ids come from one process-wide counter shared by
// all XML documents; the first is 2. The counter stays below the in-memory
// store's range: it throws "XML element ids exhausted" before 0x40000000.
constexpr uint32_t elementIdLimit = 0x40000000;
uint32_t nextElementId();
// How many more ids the counter can hand out.
uint32_t elementIdsLeft();
// Opening a document raises the counter to its largest stored id.
void raiseElementIdCounter(uint32_t storedId);

// "id" followed by the id in lower-case hexadecimal.
XString idText(uint32_t id);
// Skips two characters and reads the rest as hexadecimal digits of either
// case. False for a text of fewer than three characters, a non-hex digit or
// a value beyond 32 bits.
bool parseIdText(XStringView text, uint32_t& id);

// Reals as a document holds them: finite values in fixed notation with the
// given number of decimals, the others as the schema's double type spells
// them ("NaN", "INF", "-INF"); a document holding "nan" or "inf" would not
// open again.
std::string realText(double value, int decimals);
// The leading decimal number of a text, or exactly one of those three
// spellings; false when there is neither.
bool readRealText(const std::string& text, double& value);

// Id -> element. The ids the counter hands out while a document is built
// follow one another, so ids from the first one entered on stand in an array
// by their distance from it, neighbours in neighbouring places. Others (ids
// stored in a file may lie anywhere below the limit, and other documents
// take ids from the same counter) go to a table once they lie too far off:
// the array stays within a small multiple of the ids held.
class ElementsById {
public:
    // The element of `id`, or null.
    xercesc::DOMElement* find(uint32_t id) const {
        if (id >= base_ && id - base_ < dense_.size() && dense_[id - base_]) return dense_[id - base_];
        xercesc::DOMElement* const* other = others_.find(id);
        return other ? *other : nullptr;
    }
    // False, and nothing changed, when the id is taken.
    bool insert(uint32_t id, xercesc::DOMElement* element);
    void erase(uint32_t id);
    // How far from the first id the array reaches while `held` ids are held:
    // ids at this distance or further go to the table.
    static uint64_t denseLimit(size_t held) { return 2 * uint64_t(held) + 4096; }

private:
    uint64_t denseLimit() const { return denseLimit(held_); }

    std::vector<xercesc::DOMElement*> dense_;  // null where no element has the id
    uint32_t base_ = 0;
    bool started_ = false;
    size_t held_ = 0;
    FlatTable<uint32_t, xercesc::DOMElement*> others_;
};

// The shared state of one open document: owned by its network and by every
// wrapper of one of its elements, so that a wrapper released after its
// network closed still finds its element. The DOM document is released with
// the last owner.
class DomDocument {
public:
    // Takes over the document.
    DomDocument(ReleasePtr<xercesc::DOMDocument>&& doc, DomDataNetwork* network, const DiagramClasses& classes);
    DomDocument(const DomDocument&) = delete;
    DomDocument& operator=(const DomDocument&) = delete;

    void addRef() { ++refs_; }
    void release();

    xercesc::DOMDocument* doc() const { return doc_.get(); }
    // The network, or null once the network let go of the document.
    DomDataNetwork* network() const { return network_; }
    void detachNetwork() { network_ = nullptr; }
    // The document's order among models, taken when it was read or made and
    // kept after its network let go of it.
    uint64_t modelOrder() const { return modelOrder_; }
    const DiagramClasses& classes() const { return classes_; }

    // Whether an object of the document may be derived from or instantiated
    // of another: false until such a relation is made or a document read in
    // brings one. Until then the reserved attributes that carry them
    // ("_archetype", "_derived", "_instances", "_subtype", ...) are known to
    // be absent, and building a document does not look for them on every
    // write.
    bool mayHoldArchetypes() const { return archetypes_; }
    void noteArchetypes() { archetypes_ = true; }

    // The class named by an element's tag; "Not found" when there is none.
    const ::Uml::Class& classOf(const xercesc::DOMElement* element);
    // The same, null when the tag names no class.
    const ::Uml::Class* findClassOf(const xercesc::DOMElement* element);

    // A document made for a trial, which is never written and whose objects
    // nobody keeps, numbers its elements on its own from the first id on: a
    // trial copy takes no id from the documents that stay, and a refused one
    // leaves them the room they had. Called before any element has an id.
    void numberApart();
    // How many more ids the document's elements can take.
    uint32_t idsLeft() const;
    // At most how many elements the document holds: every element read or
    // made is noted, and a deleted one is not taken off again. With the ids
    // taken (no stored id lies above them) it bounds what a process that
    // opens the document afresh needs, so that a save looks at every element
    // only where that comes near the end of the ids.
    uint64_t elementsAtMost() const { return elementsAtMost_; }
    void noteElements(uint64_t count) { elementsAtMost_ += count; }

    // The element's unique id; an element without one gets a new one, entered
    // in the id map, and `assigned` tells so.
    uint32_t uniqueIdOf(xercesc::DOMElement* element, bool& assigned);
    // The element's unique id, or 0 where it has none yet.
    uint32_t knownIdOf(const xercesc::DOMElement* element) const {
        if (element == lastAsked_) return lastId_;
        const uint32_t* known = nodeIds_.find(element);
        return known ? *known : 0;
    }
    // The element with this id (unique or stored), or null.
    xercesc::DOMElement* elementByNumber(uint32_t id) const;
    // The element named by an id text, or null (also for a malformed text).
    xercesc::DOMElement* elementById(XStringView idText) const;
    // Enters a stored "_id"; "Duplicate element id '<text>'" when taken.
    // With `asUniqueId` the stored id is also the element's unique id.
    void enterStoredId(uint32_t id, xercesc::DOMElement* element, XStringView text, bool asUniqueId);
    // Takes a deleted element's ids out of the id map, and notes it deleted.
    void forget(xercesc::DOMElement* element);
    // Whether the element left the document with a deleted object. Its
    // wrappers may still hold it: the library keeps a removed element, which
    // is never released, until the whole document is, and every wrapper
    // holds the document. Moved elements leave the tree only for a moment
    // and are not noted.
    bool isDeleted(const xercesc::DOMElement* element) const {
        return !deleted_.empty() && deleted_.count(element) != 0;
    }

    // Whether an element's list attribute holds a token (listContains), and
    // the token's addition at its end (listAppend). Long lists (the back
    // lists of many-to-one links, the copies of an archetype) get a token
    // set: a list that grows one token at a time is not searched through on
    // every addition. The set is known to be current without reading the
    // list, which may hold hundreds of thousands of tokens: every other
    // change of a long list's text goes through setAttrValue or
    // removeAttrValue, which drop the set; a change made
    // behind the backend's back is noticed where it leaves another text node
    // or another length. A list without a set is indexed when next asked.
    bool hasToken(const xercesc::DOMElement* element, const XString& attr, XStringView token);
    void appendToken(xercesc::DOMElement* element, const XString& attr, XStringView token);
    // Inserts a child in child order (childOrderPlace) with the child placed
    // last in the same parent as
    // the hint: the children of one class mostly come one after another (a
    // record per subscription under one component instance), and the search
    // from the end passes every child of the classes sorting after theirs.
    // The hint is kept per parent because a new child of an archetype is
    // placed in turn with its copies in the derived objects.
    void placeChild(xercesc::DOMElement* parent, xercesc::DOMElement* child, bool parentHasTextElements);

    // Every change the backend makes to the document's tree goes through
    // these (or appendToken, placeChild, forget and the held values), so that
    // a long list's token set never outlives its text and a journal sees
    // every change. (Reading a document and making a new one change it
    // before anything else can, and do so directly.)
    void setAttrValue(xercesc::DOMElement* e, const XString& name, const XString& value);
    // The same with the attribute as the caller just looked it up (null when
    // it was absent), which spares the search.
    void setAttrValue(xercesc::DOMElement* e, xercesc::DOMAttr* present, const XString& name, const XString& value);
    // A value of an element made a moment ago that has none of that name:
    // written as it is, without looking for the one present.
    void setNewAttrValue(xercesc::DOMElement* e, const XString& name, const XString& value);
    void removeAttrValue(xercesc::DOMElement* e, const XString& name);
    // Edits an element's list attribute; an empty result removes the
    // attribute. False when the token is not there.
    bool removeFromAttr(xercesc::DOMElement* e, const XString& name, XStringView token);
    // A new element of the tag, in no tree yet.
    xercesc::DOMElement* createElement(const XString& tag);
    void removeChild(xercesc::DOMElement* parent, xercesc::DOMElement* child);
    // "Text" values: the text node of a child element named after the
    // attribute, made where missing.
    void setTextValue(xercesc::DOMElement* element, const XString& name, const XString& value);

    // A journal of the changes made while it runs, so that a failed operation
    // of many changes can take them all back (takeBack): each change records
    // what it overwrote, once, and only where it matters afterwards. That is
    // the first value of each attribute of an element that existed before,
    // the first text of its "Text" values, the place a node left in or took
    // in an element that existed before, the ids forget() took out of the id
    // map, and the elements made. Taking back replays it backwards, so it
    // costs what the changes cost, whatever the document's size: the tree,
    // its values and the id map are as they were, and every element made
    // meanwhile is out of the tree and deleted, so that a handle to one is
    // refused as a handle to any deleted object is. An element that existed
    // before keeps a unique id it was given meanwhile, as its handles do.
    //
    // A journal started while another runs records what changes from its
    // own start, so that it can take back what was done since; kept, its
    // records join the other's.
    bool journaling() const { return journal_ != nullptr; }
    // Writes the held values first: they belong to what was there before.
    void startJournal();
    // Keeps the changes.
    void dropJournal();
    // Restores what the journal recorded and ends it, also when a step fails
    // (the failure is the caller's to report: the document is then not as it
    // was). The caches built meanwhile go: token sets and placement hints may
    // name text nodes and children that are gone.
    void takeBack();

    // The default values of the newest plain object are held back until
    // anything else is done with the document: objects are mostly given
    // their real values right after they are made, and the parser library
    // makes changing a value nearly as costly as writing a new one. The held
    // values are then written with the values given meanwhile, so the element
    // ends as if the defaults had been written first and then changed.
    //
    // holdValues() writes the values held before and starts holding for a
    // new element; holdValue() adds a default. replaceHeld() puts a new
    // value in the place of the held ones of that name (false when none is
    // held). settle() writes the held values; every access to the document
    // other than giving the held element a value settles first.
    void holdValues(xercesc::DOMElement* element) {
        settle();
        held_ = element;
    }
    bool holds(const xercesc::DOMElement* element) const { return held_ == element; }
    void holdValue(const XString& name, const XString& value);
    bool replaceHeld(const XString& name, const XString& value);
    void settle() {
        if (held_) writeHeld();
    }

private:
    ~DomDocument();
    void writeHeld();

    struct Journal;
    // Whether a change of the node is for the journal: one runs, and did not
    // see the node made (nothing of an element made meanwhile needs taking
    // back but its place in an element that existed before).
    bool journals(const xercesc::DOMNode* node);
    // Records the value of the attribute before its first change.
    void journalAttr(xercesc::DOMElement* e, const XString& name, const xercesc::DOMAttr* present);
    // Inserts or moves a child, recording where it was.
    void insertChild(xercesc::DOMElement* parent, xercesc::DOMNode* child, xercesc::DOMNode* before);
    // Drops the token set of a list whose text is about to change.
    void beforeValueChange(const xercesc::DOMAttr* attr);

    ReleasePtr<xercesc::DOMDocument> doc_;
    DomDataNetwork* network_;
    const uint64_t modelOrder_;
    std::optional<int32_t> ownCounter_;  // none: the process-wide counter
    uint64_t elementsAtMost_ = 0;
    const DiagramClasses& classes_;
    unsigned refs_ = 0;
    bool archetypes_ = false;
    struct HeldValue {
        const XString* name;
        XString value;
    };
    xercesc::DOMElement* held_ = nullptr;
    // The first heldCount_ entries are held; the others keep their room for
    // the next element.
    std::vector<HeldValue> heldValues_;
    size_t heldCount_ = 0;
    // Id (unique or stored) -> element, and element -> unique id. An element
    // keeps its unique id after it left the id map, as its wrappers do.
    ElementsById idMap_;
    FlatTable<const xercesc::DOMElement*, uint32_t> nodeIds_;
    std::unordered_set<const xercesc::DOMElement*> deleted_;
    // The element whose unique id was asked for last: a new object's element
    // is mostly asked for again, by another wrapper of it, before any other,
    // and the table is too large to stay in the cache.
    const xercesc::DOMElement* lastAsked_ = nullptr;
    uint32_t lastId_ = 0;
    // Parent -> the child placed in it last. Removed elements stay in the
    // document until it is released, so a hint is never a dangling pointer,
    // and childOrderPlace checks a hint before it uses it.
    std::unordered_map<const xercesc::DOMElement*, xercesc::DOMElement*> lastPlaced_;
    // Tag names are pooled per document, so a tag's address names its class.
    std::unordered_map<const XMLCh*, const ::Uml::Class*> classByTag_;

    struct ListIndex {
        // The text node the tokens were read from or written to, and its
        // length then.
        const xercesc::DOMText* node = nullptr;
        XMLSize_t length = 0;
        std::unordered_set<XString> tokens;
    };
    // The index of a long list held by `node`, the one text node of the
    // attribute `attr`; null for a short list.
    ListIndex* listIndex(const xercesc::DOMAttr* attr, const xercesc::DOMText* node);
    // By attribute node: the attribute keeps its node while its value
    // changes, and is removed only through removeAttrValue.
    std::unordered_map<const xercesc::DOMAttr*, ListIndex> listIndexes_;
    std::unique_ptr<Journal> journal_;
};

// Attribute access with backend texts.
inline XStringView attrValue(const xercesc::DOMElement* e, const XString& name) {
    return viewX(e->getAttribute(name.c_str()));
}

// Lists: tokens separated by spaces. A member test or removal of an empty
// token fails with "Search for null string".
bool listContains(XStringView list, XStringView token);
void listAppend(XString& list, XStringView token);
// Link and archetype lists: the token goes with the blanks around it, and
// the tokens left keep one blank between them and none at either end. False
// when the token is not there.
bool listRemove(XString& list, XStringView token);
// "__child_as": the token goes with the space before it (a first token with
// the space after it).
bool childAsRemove(XString& list, XStringView token);
template <class F>
void forEachToken(XStringView list, F&& f) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && list[i] == u' ') ++i;
        size_t start = i;
        while (i < list.size() && list[i] != u' ') ++i;
        if (i > start) f(list.substr(start, i - start));
    }
}

// Checks the archetype relations of the elements that carry "_archetype",
// "_derived" or "_instances" (all stored ids entered): every id in an
// object's "_derived" and "_instances" names an object whose "_archetype"
// names it, once; every object with an "_archetype" is listed there; no chain
// of archetypes runs in a cycle. Throws "Inconsistent archetype relation: ..."
// or "Dangling id ..." otherwise.
void checkArchetypeRelations(DomDocument& document, const std::vector<xercesc::DOMElement*>& related);

// An element in a message: its tag and its "_id" ("Item id3"), or its tag
// and " without _id".
std::string describeElement(const xercesc::DOMElement* e);

// Whether node lies inside ancestor's subtree (ancestor itself included).
bool within(const xercesc::DOMNode* node, const xercesc::DOMNode* ancestor);

// The place of a new child element in child order: before the first
// element child whose tag sorts after its own (code point order), else at
// the end (null). A hint, a child placed earlier, spares the search when the
// new child's place is right after it.
xercesc::DOMElement* childOrderPlace(const xercesc::DOMElement* parent, const xercesc::DOMElement* child,
                                     bool parentHasTextElements, const xercesc::DOMElement* hint = nullptr);

// The child element that holds a "Text" value, or null.
xercesc::DOMElement* findChildElement(const xercesc::DOMElement* parent, const XString& name);
XString getTextValue(const xercesc::DOMElement* element, const XString& name);
// The writer puts a text on a line of its own between the tags of its
// element; a document read back would hold that line break and indent in
// the value. Takes them off again where they stand exactly as written.
void stripWriterLayout(xercesc::DOMElement* holder);

}  // namespace ArdoDom
}  // namespace Ardo
