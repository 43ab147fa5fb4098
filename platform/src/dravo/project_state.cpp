/*
 * Holds one open project's nodes, transaction and undo list, and turns what callers pass in back
 * into its own terms. Changes made inside a transaction push undo closures onto undo_; abort and
 * abortToMark run them newest first, while commit drops them and marks the project dirty. Objects
 * removed in a transaction keep their slot through a DetachedNode until their undo entry runs or
 * is dropped. Interface pointers from callers become serials or meta objects only after a check
 * that they belong to this project or paradigm, and id texts become serials through
 * serialOfIdText.
 */
#include "project_state.h"

#include <cstdio>

#include "collection.h"
#include "platform/text.h"

namespace Dravo {

ProjectState::ProjectState(ComPtr<ResolvedParadigm> paradigm, std::string path)
    : paradigm(std::move(paradigm)), path(std::move(path)) {}

void ProjectState::close() {
    open_ = false;
    tx_ = false;
    // undo_ goes first: its entries' DetachedNode destructors release slots into nodes_, which
    // must not yet be cleared.
    undo_.clear();
    nodes_.clear();
}

void ProjectState::requireOpen() const {
    if (!open_) raise(DRAVO_E_NOTOPEN, "the project of this object is closed");
}

// No open check; after close the table is empty, so any serial gives null.
Node* ProjectState::find(uint32_t serial) { return nodes_.find(serial); }

Node& ProjectState::node(uint32_t serial) {
    requireOpen();
    Node* n = nodes_.find(serial);
    if (!n) {
        char text[32];
        // Eight hex digits, as in the object's id text.
        std::snprintf(text, sizeof text, "%08x", serial);
        raise(DRAVO_E_DELETED, std::string("the object of serial ") + text + " does not exist (any more)");
    }
    return *n;
}

std::u16string ProjectState::idText(int32_t type, uint32_t serial) {
    // Written digit by digit: a handle of the backend asks for its object's
    // id the first time it is compared, and formatting through the C
    // library cost more than the rest of most link reads.
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string text(u"id-0000-00000000");
    // Example: type 6 and serial 31 give kind 106 = 0x6a and "id-006a-0000001f".
    uint32_t kind = static_cast<uint32_t>(100 + type) & 0xffffu;  // kinds 101 to 106
    for (size_t i = 6; i >= 3; --i, kind >>= 4) text[i] = digits[kind & 15];
    for (size_t i = 15; i >= 8; --i, serial >>= 4) text[i] = digits[serial & 15];
    return text;
}

std::string ProjectState::describe(uint32_t serial) {
    Node* n = find(serial);
    if (!n) return "a destroyed object";
    std::string kind = n->isFolder() ? n->folderKind->nameUtf8 : n->kind->nameUtf8;
    std::u16string id = idText(n->type, serial);
    return kind + " '" + platform::printable(platform::utf16ToUtf8(nameOf(*n))) + "' (" +
           std::string(id.begin(), id.end()) + ")";
}

uint32_t ProjectState::serialOfIdText(std::u16string_view id) {
    // Exactly "id-", four and eight lower- or upper-case hexadecimal digits.
    if (id.size() != 16 || id.substr(0, 3) != u"id-" || id[7] != u'-') return 0;
    // Example: "id-006A-0000001F" parses to type 106 and serial 31, accepted only if serial 31
    // exists with type 6.
    auto hex = [&](size_t from, size_t count, uint32_t& value) {
        value = 0;
        for (size_t i = from; i < from + count; ++i) {
            char16_t c = id[i];
            int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                                                   : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    };
    uint32_t type = 0, serial = 0;
    if (!hex(3, 4, type) || !hex(8, 8, serial)) return 0;
    Node* n = find(serial);
    // A live object whose type disagrees with the id's kind also gives 0.
    return n && static_cast<uint32_t>(100 + n->type) == type ? serial : 0;
}

void ProjectState::begin() {
    requireOpen();
    if (tx_) raise(DRAVO_E_INTRANSACTION, "a transaction is running already");
    tx_ = true;
}

void ProjectState::commit() {
    requireOpen();
    if (!tx_) raise(DRAVO_E_NOTRANSACTION, "no transaction is running");
    // A transaction that recorded nothing leaves dirty as it was.
    if (!undo_.empty()) dirty = true;
    // Dropping the entries releases the slots of nodes removed in the transaction.
    undo_.clear();
    tx_ = false;
}

void ProjectState::abort() {
    requireOpen();
    if (!tx_) raise(DRAVO_E_NOTRANSACTION, "no transaction is running");
    rollback(0);
    tx_ = false;
}

int32_t ProjectState::changeMark() {
    requireOpen();
    if (!tx_) raise(DRAVO_E_NOTRANSACTION, "no transaction is running");
    if (undo_.size() > static_cast<size_t>(INT32_MAX)) raise(DRAVO_E_META, "the transaction holds too many changes to mark");
    // Example: after three changes the mark is 3; after two more, abortToMark(3) undoes those two
    // and the transaction runs on.
    return static_cast<int32_t>(undo_.size());
}

void ProjectState::abortToMark(int32_t mark) {
    requireOpen();
    if (!tx_) raise(DRAVO_E_NOTRANSACTION, "no transaction is running");
    // A mark equal to the current count undoes nothing.
    if (mark < 0 || static_cast<size_t>(mark) > undo_.size())
        raise(DRAVO_E_NOTFOUND, "no change mark " + std::to_string(mark) + " in the running transaction");
    rollback(static_cast<size_t>(mark));
}

void ProjectState::rollback(size_t mark) {
    while (undo_.size() > mark) {
        // Each entry is moved out and popped before it runs, and entries are undone newest first,
        // so later changes are reverted before the ones they built on.
        std::function<void()> undo = std::move(undo_.back());
        undo_.pop_back();
        undo();
    }
}

void ProjectState::setRegistryEntry(Registry& registry, const std::u16string& path, std::optional<std::u16string> value) {
    std::optional<std::u16string> old;
    auto it = registry.find(path);
    if (it != registry.end()) old = it->second;
    // Setting the value it already has records no undo entry, so a commit does not mark the
    // project dirty for it.
    if (old == value) return;
    if (value) {
        registry[path] = *value;
    } else {
        registry.erase(path);
    }
    // Outside a transaction the change is final.
    if (tx_)
        undo_.push_back([&registry, path, old] {
            if (old) {
                registry[path] = *old;
            } else {
                registry.erase(path);
            }
        });
}

namespace {

// The slot of an object taken out inside a transaction: an abort puts the
// object back; once the undo entry is gone without that (commit, close),
// the slot is freed.
class DetachedNode {
public:
    DetachedNode(NodeTable<Node>& table, uint32_t slot) : table_(table), slot_(slot) {}
    DetachedNode(const DetachedNode&) = delete;
    DetachedNode& operator=(const DetachedNode&) = delete;
    // Runs when the last undo closure holding it is destroyed; a slot whose object was restored
    // belongs to the table again and is kept.
    ~DetachedNode() {
        if (!restored_) table_.release(slot_);
    }
    void restore(uint32_t serial) {
        table_.attach(serial, slot_);
        restored_ = true;
    }

private:
    NodeTable<Node>& table_;
    uint32_t slot_;
    bool restored_ = false;
};

}  // namespace

void ProjectState::removeNode(uint32_t serial) {
    uint32_t slot = nodes_.detach(serial);
    if (!tx_) {
        // Outside a transaction the slot is freed at once and may hold the next inserted node.
        nodes_.release(slot);
        return;
    }
    // Inside, the slot is held, so an abort re-attaches the same slot and references to the node
    // stay valid.
    auto held = std::make_shared<DetachedNode>(nodes_, slot);
    undo_.push_back([serial, held] { held->restore(serial); });
}

// Frees at once even inside a transaction; no undo entry is recorded.
void ProjectState::dropNode(uint32_t serial) { nodes_.release(nodes_.detach(serial)); }

void ProjectState::forget(uint32_t serial, ObjectWrapperCore* wrapper) {
    auto it = wrappers_.find(serial);
    // The pointer must match, so a newer wrapper registered for the serial stays.
    if (it != wrappers_.end() && it->second == wrapper) wrappers_.erase(it);
}

uint32_t ProjectState::optionalSerialOf(IQarnObject* object, const char* what) {
    if (!object) return 0;
    auto* w = dynamic_cast<ObjectWrapperCore*>(object);
    if (!w) raise(E_INVALIDARG, std::string(what) + " is not an object of this environment");
    if (w->state.get() != this) raise(E_INVALIDARG, std::string(what) + " belongs to another project");
    // Raises if the object is destroyed or the project closed.
    node(w->serial);
    return w->serial;
}

uint32_t ProjectState::serialOf(IQarnObject* object, const char* what) {
    if (!object) raise(E_POINTER, std::string(what) + " is null");
    return optionalSerialOf(object, what);
}

std::vector<uint32_t> ProjectState::serialsOf(IQarnFCOs* fcos, const char* what) {
    std::vector<uint32_t> out;
    // Every item must be non-null; the first bad one raises.
    for (const ComPtr<IQarnFCO>& p : itemsOf(fcos)) out.push_back(serialOf(p.Get(), what));
    return out;
}

namespace {

template <class Impl, class I>
Impl* metaOf(I* p, const ResolvedParadigm* paradigm, const char* what) {
    // Null gives null; a meta object of another paradigm raises E_INVALIDARG.
    if (!p) return nullptr;
    auto* m = dynamic_cast<Impl*>(p);
    if (!m) raise(E_INVALIDARG, std::string(what) + " is not a meta object of this environment");
    if (m->owner() != paradigm) raise(E_INVALIDARG, std::string(what) + " belongs to another paradigm");
    return m;
}

}  // namespace

const MetaRole* ProjectState::roleOf(IQarnMetaRole* role, const char* what) {
    return metaOf<MetaRole>(role, paradigm.Get(), what);
}

const MetaKind* ProjectState::kindOf(IQarnMetaFCO* kind, const char* what) {
    return metaOf<MetaKind>(kind, paradigm.Get(), what);
}

const MetaFolder* ProjectState::folderKindOf(IQarnMetaFolder* kind, const char* what) {
    return metaOf<MetaFolder>(kind, paradigm.Get(), what);
}

}  // namespace Dravo
