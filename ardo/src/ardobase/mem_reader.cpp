// Reading MEM files. Records become new in-memory objects while the ids they
// name stay in side tables; only a file whose records form one tree, whose
// links pair up at both ends and whose archetypes lie inside it is linked up.
// A failed reading leaves nothing behind.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <sys/stat.h>

#include "ardo/umlext.h"
#include "platform/text.h"
#include "ardobase/static_object.h"

namespace Ardo {
namespace mem {

// ---- names of meta objects, as a MEM file uses them ----

::Uml::Class MetaNames::classNamed(const std::string& name) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return it->second;
    ::Uml::Class cls = ::Uml::classByName(diagram_, name);
    classes_.emplace(name, cls);
    return cls;
}

uint32_t MetaNames::childRoleNamed(const ::Uml::Class& cls, const std::string& name) {
    auto key = std::make_pair(cls.uniqueId(), name);
    auto it = childRoles_.find(key);
    if (it != childRoles_.end()) return it->second;
    uint32_t found = 0;
    for (const ::Uml::Class& c : ::Uml::classWithAncestors(cls)) {
        std::set<::Uml::CompositionParentRole> parentRoles = c.parentRoles();
        for (const ::Uml::CompositionParentRole& pr : parentRoles) {
            ::Uml::CompositionChildRole cr = ::Uml::peerChildRole(pr);
            if (::Uml::effectiveShortRoleName(cr) == name) {
                found = cr.uniqueId();
                break;
            }
        }
        if (found) break;
    }
    childRoles_.emplace(key, found);
    return found;
}

uint32_t MetaNames::associationRoleNamed(const ::Uml::Class& cls, const std::string& name) {
    auto key = std::make_pair(cls.uniqueId(), name);
    auto it = associationRoles_.find(key);
    if (it != associationRoles_.end()) return it->second;
    uint32_t found = 0;
    auto consider = [&](const ::Uml::AssociationRole& own) {
        if (found) return;
        ::Uml::AssociationRole peer = ::Uml::peerRole(own);
        if (std::string(peer.name()) == name) found = peer.uniqueId();
    };
    for (const ::Uml::Class& c : ::Uml::classWithAncestors(cls)) {
        std::set<::Uml::AssociationRole> roles = c.associationRoles();
        for (const ::Uml::AssociationRole& r : roles) consider(r);
        ::Uml::Association assoc = c.association();
        if (assoc) {
            std::set<::Uml::AssociationRole> assocRoles = assoc.roles();
            for (const ::Uml::AssociationRole& r : assocRoles) consider(r);
        }
        if (found) break;
    }
    associationRoles_.emplace(key, found);
    return found;
}

const std::map<std::string, uint32_t>& MetaNames::attributes(const ::Uml::Class& cls) {
    auto it = attributes_.find(cls.uniqueId());
    if (it != attributes_.end()) return it->second;
    std::map<std::string, uint32_t> table;
    for (const ::Uml::Class& c : ::Uml::classWithAncestors(cls)) {
        std::set<::Uml::Attribute> attrs = c.attributes();
        for (const ::Uml::Attribute& a : attrs) {
            std::string name = a.name();
            if (!table.emplace(name, a.uniqueId()).second)
                throw ardo_exception("Non-unique attribute name: " + name + "found for class: " +
                                     std::string(cls.name()));
        }
    }
    return attributes_.emplace(cls.uniqueId(), std::move(table)).first->second;
}

uint32_t MetaNames::peerRoleOf(uint32_t roleId) {
    auto it = peerRoles_.find(roleId);
    if (it != peerRoles_.end()) return it->second;
    StaticObject* o = store::objectById(roleId);
    if (!o) throw ardo_exception("Corrupt StaticObject set. Object by pointer is not in set!");
    uint32_t peer = ::Uml::peerRole(::Uml::AssociationRole(o->clone())).uniqueId();
    peerRoles_.emplace(roleId, peer);
    return peer;
}

namespace {

// The reader's lists, as long as the records of a large file.
template <class T>
using Scratch = std::vector<T, store::ScratchAllocator<T>>;

const char* const shortRead = "can't read from file, probably MEM file is corrupted";
const char* const corrupt = "MEM file corrupt!";
const char* const unmapped = " failed to map back id's in file to already created objects!";

// Buffered little-endian reading that knows how many bytes the file has
// left, so that no count read from the file makes it allocate beyond them.
class ByteReader {
public:
    explicit ByteReader(std::FILE* f) : file_(f), buf_(1 << 16) {
        struct stat st;
        long pos = std::ftell(f);
        known_ = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && pos >= 0 && st.st_size >= pos;
        if (known_) left_ = static_cast<uint64_t>(st.st_size - pos);
    }

    bool atEnd() { return !fill(); }
    // Fails unless at least `n` more bytes are there.
    void need(uint64_t n) const {
        if (known_ && n > left_ - consumed_) throw ardo_exception(shortRead);
    }
    // The bytes the file has left; 0 when not known.
    uint64_t bytesLeft() const { return known_ ? left_ - consumed_ : 0; }

    uint8_t u8() {
        if (!fill()) throw ardo_exception(shortRead);
        ++consumed_;
        return static_cast<uint8_t>(buf_[pos_++]);
    }
    uint32_t u32() { return static_cast<uint32_t>(little(4)); }
    uint64_t u64() { return little(8); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    double f64() {
        uint64_t bits = u64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A zero-terminated text with at most `limit` bytes before its zero byte.
    std::string text(size_t limit) {
        std::string s;
        text(limit, s);
        return s;
    }
    // The same into `s`, which keeps its storage from text to text.
    void text(size_t limit, std::string& s) {
        s.clear();
        for (;;) {
            if (!fill()) throw ardo_exception(shortRead);
            const char* from = buf_.data() + pos_;
            const size_t avail = end_ - pos_;
            const void* zero = std::memchr(from, 0, avail);
            const size_t len = zero ? static_cast<size_t>(static_cast<const char*>(zero) - from) : avail;
            if (s.size() + len > limit) throw ardo_exception(corrupt);
            s.append(from, len);
            const size_t used = zero ? len + 1 : len;
            pos_ += used;
            consumed_ += used;
            if (zero) return;
        }
    }

private:
    // An unsigned little-endian integer of `n` bytes.
    uint64_t little(int n) {
        uint64_t v = 0;
        if (end_ - pos_ >= static_cast<size_t>(n)) {
            for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(buf_[pos_ + i])) << (8 * i);
            pos_ += static_cast<size_t>(n);
            consumed_ += static_cast<uint64_t>(n);
            return v;
        }
        for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(u8()) << (8 * i);
        return v;
    }

    bool fill() {
        if (pos_ < end_) return true;
        end_ = std::fread(buf_.data(), 1, buf_.size(), file_);
        pos_ = 0;
        return end_ > 0;
    }

    std::FILE* file_;
    std::vector<char> buf_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool known_ = false;
    uint64_t left_ = 0;
    uint64_t consumed_ = 0;
};

// File id -> record. A saved file names its objects by ids the store handed
// out one after another, so most ids lie in one dense stretch from the first
// record's: those are found in an array indexed by their distance from it,
// neighbouring records in neighbouring slots. Other ids go to an open
// addressing table over one array. The array stays within a small multiple
// of the records read, whatever ids a file holds; a file of millions of
// records costs no allocation per record.
class FileIdIndex {
public:
    // Room for about `records` ids in the dense stretch.
    void reserve(size_t records) { dense_.reserve(records); }
    // False when the file id is there already.
    bool insert(uint32_t fileId, uint32_t record) {
        if (at(fileId) != UINT32_MAX) return false;
        ++count_;
        if (dense_.empty() && count_ == 1) base_ = fileId;
        uint64_t offset = uint64_t(fileId) - base_;
        if (fileId >= base_ && offset < denseLimit()) {
            if (offset >= dense_.size()) dense_.resize(std::min(std::max(offset + 1, 2 * uint64_t(dense_.size())), denseLimit()), 0);
            dense_[offset] = record + 1;
            return true;
        }
        if ((hashed_ + 1) * 2 > slots_.size()) grow();
        find(fileId) = Slot{fileId, record + 1};
        ++hashed_;
        return true;
    }
    // The record of the file id, or UINT32_MAX.
    uint32_t at(uint32_t fileId) const {
        uint64_t offset = uint64_t(fileId) - base_;
        if (fileId >= base_ && offset < dense_.size() && dense_[offset]) return dense_[offset] - 1;
        if (slots_.empty()) return UINT32_MAX;
        const Slot& slot = const_cast<FileIdIndex*>(this)->find(fileId);
        return slot.recordPlusOne ? slot.recordPlusOne - 1 : UINT32_MAX;
    }

private:
    struct Slot {
        uint32_t fileId;
        uint32_t recordPlusOne;  // 0 for a free slot
    };
    uint64_t denseLimit() const { return 2 * uint64_t(count_) + 4096; }
    Slot& find(uint32_t fileId) {
        // The high bits of the product depend on every bit of the id; the
        // low bits would put ids that differ only above the mask in one slot.
        const size_t mask = slots_.size() - 1;
        size_t i = size_t((uint64_t(fileId) * 0x9E3779B97F4A7C15ull) >> (64 - __builtin_ctzll(slots_.size())));
        while (slots_[i].recordPlusOne && slots_[i].fileId != fileId) i = (i + 1) & mask;
        return slots_[i];
    }
    void grow() {
        Scratch<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.recordPlusOne) find(slot.fileId) = slot;
    }
    Scratch<uint32_t> dense_;  // record + 1 by fileId - base_; 0 for none
    uint32_t base_ = 0;
    Scratch<Slot> slots_;
    size_t count_ = 0;
    size_t hashed_ = 0;
};

// One record as read: its object, and the file ids it names, which become
// links only once the whole file has been read and checked. The entries of
// all records stand in two shared lists, each record's in one stretch.
struct Record {
    StaticObject* object;
    uint32_t fileId;
    uint32_t archetypeId;
    uint32_t firstChild, endChild;  // in Made::children
    uint32_t firstLink, endLink;    // in Made::links
};

// (role id, file id), and the record that file id names once known.
struct Entry {
    uint32_t role;
    uint32_t fileId;
    uint32_t record = 0;
};

// The objects made so far; released unless the reading succeeds.
struct Made {
    Scratch<Record> records;
    Scratch<Entry> children;
    Scratch<Entry> links;
    bool kept = false;
    ~Made() {
        if (kept) return;
        for (Record& r : records) r.object->release();
    }
};

// The values of one record, gathered before the object takes them all in
// one block; `section` holds the attribute ids of the current section,
// sorted, to find a value given twice.
struct RecordValues {
    std::vector<StaticObject::AttrValue> values;
    std::vector<uint32_t> section;
};

template <class T>
void addValue(RecordValues& r, uint32_t attr, T value, const char* duplicate) {
    auto at = std::lower_bound(r.section.begin(), r.section.end(), attr);
    if (at != r.section.end() && *at == attr) throw ardo_exception(duplicate);
    r.section.insert(at, attr);
    r.values.emplace_back(attr, std::move(value));
}

const char* const duplicateMessages[StaticObject::KindCount] = {
    " String Attribute could not be added to StaticObject!",
    " Boolean Attribute could not be added to StaticObject!",
    " Integer Attribute could not be added to StaticObject!",
    " Real Attribute could not be added to StaticObject!",
    " String Attribute Array could not be added to StaticObject!",
    " Bool Attribute Array could not be added to StaticObject!",
    " Integer Attribute Array could not be added to StaticObject!",
    " Real Attribute Array could not be added to StaticObject!",
};

// Least bytes one entry of a section takes before its items: the name's zero
// byte, the value (or item count) and the flag.
constexpr uint64_t minEntryBytes[StaticObject::KindCount] = {3, 3, 10, 10, 6, 6, 6, 6};
constexpr uint64_t itemBytes[StaticObject::KindCount] = {0, 0, 0, 0, 1, 1, 8, 8};

void readAttributes(ByteReader& in, StaticObject* o, const std::map<std::string, uint32_t>& table,
                    const std::string& className, RecordValues& r) {
    r.values.clear();
    for (size_t k = 0; k < StaticObject::KindCount; ++k) {
        auto kind = static_cast<StaticObject::AttrKind>(k);
        uint32_t count = in.u32();
        in.need(static_cast<uint64_t>(count) * minEntryBytes[k]);
        r.section.clear();
        for (uint32_t i = 0; i < count; ++i) {
            std::string name = in.text(maxNameLength);
            auto found = table.find(name);
            if (found == table.end())
                throw ardo_exception("Attribute: " + platform::printable(name) + " was not found for class " + className);
            uint32_t attr = found->second;
            const char* dup = duplicateMessages[k];
            if (kind >= StaticObject::StringArrayKind) {
                uint32_t n = in.u32();
                in.need(static_cast<uint64_t>(n) * itemBytes[k] + 1);
                switch (kind) {
                    case StaticObject::StringArrayKind: {
                        std::vector<std::string> items;
                        for (uint32_t j = 0; j < n; ++j) items.push_back(in.text(maxValueLength));
                        addValue(r, attr, std::move(items), dup);
                        break;
                    }
                    case StaticObject::BooleanArrayKind: {
                        std::vector<bool> items(n);
                        for (uint32_t j = 0; j < n; ++j) items[j] = in.u8() != 0;
                        addValue(r, attr, std::move(items), dup);
                        break;
                    }
                    case StaticObject::IntegerArrayKind: {
                        std::vector<int64_t> items(n);
                        for (uint32_t j = 0; j < n; ++j) items[j] = in.i64();
                        addValue(r, attr, std::move(items), dup);
                        break;
                    }
                    default: {
                        std::vector<double> items(n);
                        for (uint32_t j = 0; j < n; ++j) items[j] = in.f64();
                        addValue(r, attr, std::move(items), dup);
                        break;
                    }
                }
            } else {
                switch (kind) {
                    case StaticObject::StringKind: addValue(r, attr, in.text(maxValueLength), dup); break;
                    case StaticObject::BooleanKind: addValue(r, attr, in.u8() != 0, dup); break;
                    case StaticObject::IntegerKind: addValue(r, attr, in.i64(), dup); break;
                    default: addValue(r, attr, in.f64(), dup); break;
                }
            }
            if (in.u8() != 0) o->markDesynched(attr);
        }
    }
    // Sections come in kind order, each in the file's order of attributes.
    std::sort(r.values.begin(), r.values.end(), [](const StaticObject::AttrValue& a, const StaticObject::AttrValue& b) {
        return a.kind() < b.kind() || (a.kind() == b.kind() && a.attr() < b.attr());
    });
    o->adoptAttrs(r.values);
}

// A link entry as (holder record, role, peer record), ordered.
struct LinkKey {
    uint32_t holder;
    uint32_t role;
    uint32_t peer;
    bool operator==(const LinkKey& o) const { return holder == o.holder && role == o.role && peer == o.peer; }
    bool operator<(const LinkKey& o) const {
        if (holder != o.holder) return holder < o.holder;
        if (role != o.role) return role < o.role;
        return peer < o.peer;
    }
};

// The class a child role holds, as read from the role.
class ChildRoleTargets {
public:
    const ::Uml::Class& of(uint32_t roleId) {
        auto it = targets_.find(roleId);
        if (it != targets_.end()) return it->second;
        StaticObject* role = store::objectById(roleId);
        if (!role) throw ardo_exception("Corrupt StaticObject set. Object by pointer is not in set!");
        ::Uml::Class target = ::Uml::CompositionChildRole(role->clone()).target();
        return targets_.emplace(roleId, std::move(target)).first->second;
    }

private:
    std::unordered_map<uint32_t, ::Uml::Class> targets_;
};

// Checks that the records name only each other, form one tree under the
// first record whose children are of their roles' classes, have archetypes
// inside the file without cycles and as the store makes them, and that every
// link stands at both of its ends. Resolves every entry's record on the way.
void checkStructure(Made& made, const FileIdIndex& index, MetaNames& names,
                    Scratch<uint32_t>& archetypeOf, Scratch<uint32_t>& mirrorOf) {
    const uint32_t none = UINT32_MAX;
    Scratch<Record>& records = made.records;
    auto lookup = [&](uint32_t fileId) {
        uint32_t record = index.at(fileId);
        if (record == UINT32_MAX) throw ardo_exception(unmapped);
        return record;
    };
    Scratch<uint32_t> parentOf(records.size(), none);
    archetypeOf.assign(records.size(), none);
    bool anyArchetype = false;
    for (uint32_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        for (uint32_t c = r.firstChild; c < r.endChild; ++c) {
            uint32_t j = lookup(made.children[c].fileId);
            if (j == 0 || parentOf[j] != none) throw ardo_exception(corrupt);  // a second parent
            parentOf[j] = i;
            made.children[c].record = j;
        }
        for (uint32_t l = r.firstLink; l < r.endLink; ++l) made.links[l].record = lookup(made.links[l].fileId);
        if (r.archetypeId != 0) {
            uint32_t j = lookup(r.archetypeId);
            if (j == i) throw ardo_exception(corrupt);
            archetypeOf[i] = j;
            anyArchetype = true;
        }
    }
    // One tree: every record reached from the first through child entries.
    std::vector<uint32_t> pending{0};
    Scratch<bool> reached(records.size(), false);
    reached[0] = true;
    size_t count = 1;
    while (!pending.empty()) {
        uint32_t i = pending.back();
        pending.pop_back();
        for (uint32_t c = records[i].firstChild; c < records[i].endChild; ++c) {
            uint32_t j = made.children[c].record;
            if (reached[j]) throw ardo_exception(corrupt);
            reached[j] = true;
            ++count;
            pending.push_back(j);
        }
    }
    if (count != records.size()) throw ardo_exception(corrupt);
    // Children of their roles' classes; one answer per class and role.
    ChildRoleTargets targets;
    std::unordered_map<uint64_t, bool> fits;
    for (const Entry& child : made.children) {
        const ::Uml::Class& type = records[child.record].object->type();
        uint64_t key = static_cast<uint64_t>(type.uniqueId()) << 32 | child.role;
        auto known = fits.find(key);
        if (known == fits.end()) known = fits.emplace(key, ::Uml::derivesFrom(type, targets.of(child.role))).first;
        if (!known->second) throw ardo_exception(corrupt);
    }
    if (anyArchetype) {
        // Archetype chains end.
        Scratch<uint8_t> state(records.size(), 0);  // 0 new, 1 on the current chain, 2 done
        for (uint32_t i = 0; i < records.size(); ++i) {
            uint32_t j = i;
            while (j != none && state[j] == 0) {
                state[j] = 1;
                j = archetypeOf[j];
            }
            if (j != none && state[j] == 1) throw ardo_exception(corrupt);
            for (j = i; j != none && state[j] == 1; j = archetypeOf[j]) state[j] = 2;
        }
        TreeShape shape;
        shape.resize(records.size());
        for (uint32_t i = 0; i < records.size(); ++i) {
            shape.parent[i] = parentOf[i];
            shape.archetype[i] = archetypeOf[i];
            shape.classId[i] = records[i].object->type().uniqueId();
            shape.realArchetype[i] = records[i].object->isRealArchetype();
            for (uint32_t c = records[i].firstChild; c < records[i].endChild; ++c)
                shape.children[i].emplace_back(made.children[c].role, made.children[c].record);
        }
        if (archetypeFault(shape)) throw ardo_exception(corrupt);
    }
    // Links: each entry has its mirror at the peer, under the other role,
    // and no object holds one peer twice over one role. The entries sorted
    // find each mirror without a table per entry; mirrorOf pairs them.
    if (made.links.empty()) return;
    Scratch<std::pair<LinkKey, uint32_t>> sorted;  // (entry, link index)
    sorted.reserve(made.links.size());
    for (uint32_t i = 0; i < records.size(); ++i)
        for (uint32_t l = records[i].firstLink; l < records[i].endLink; ++l)
            sorted.emplace_back(LinkKey{i, made.links[l].role, made.links[l].record}, l);
    std::sort(sorted.begin(), sorted.end(),
              [](const std::pair<LinkKey, uint32_t>& a, const std::pair<LinkKey, uint32_t>& b) { return a.first < b.first; });
    for (size_t k = 1; k < sorted.size(); ++k)
        if (sorted[k].first == sorted[k - 1].first) throw ardo_exception(corrupt);
    mirrorOf.assign(made.links.size(), none);
    for (const auto& entry : sorted) {
        const LinkKey mirror{entry.first.peer, names.peerRoleOf(entry.first.role), entry.first.holder};
        auto found = std::lower_bound(
            sorted.begin(), sorted.end(), mirror,
            [](const std::pair<LinkKey, uint32_t>& a, const LinkKey& key) { return a.first < key; });
        if (found == sorted.end() || !(found->first == mirror)) throw ardo_exception(corrupt);
        mirrorOf[entry.second] = found->second;
    }
    // Mirrors pair the entries off: each entry is the mirror of its mirror,
    // and never its own, which no link made in memory gives.
    for (uint32_t l = 0; l < mirrorOf.size(); ++l)
        if (mirrorOf[l] == l || mirrorOf[mirrorOf[l]] != l) throw ardo_exception(corrupt);
}

}  // namespace

// The reader enters links one end at a time, pairing the ends as the file
// names them; a friend of StaticObject.
class FileReader {
public:
    // An entry for a link from `o` to `peer` under `role`, holding a
    // reference on the peer, its mirror not set yet.
    static StaticObject::AssocList::iterator appendLink(StaticObject* o, uint32_t role, StaticObject* peer,
                                                        uint32_t mirrorRole) {
        peer->clone();
        StaticObject::AssocList& list = o->associations_[role];
        list.push_back(StaticObject::AssocEntry{peer, mirrorRole, StaticObject::AssocList::iterator()});
        return std::prev(list.end());
    }
};

StaticObject* readFile(std::FILE* file, const ::Uml::Diagram& diagram,
                       std::vector<std::pair<uint32_t, uint32_t>>* fileIds) {
    if (!file) throw ardo_exception("Invalid file handler in StaticDataNetwork::Deserialize()!");
    ByteReader in(file);
    MetaNames names(diagram);
    Made made;
    FileIdIndex index;
    std::string className, roleName;
    RecordValues values;
    // The lists of records are made once, as long as the file could fill
    // them: grown record by record, a large file's lists were copied over
    // and over, each time into memory fresh from the system. A record takes
    // at least 52 bytes (its id, class name, archetype, flags, two counts,
    // eight section counts and its end mark), and every record but the first
    // is one child entry. The room taken before any record is checked stays
    // bounded, so that a large or wrong file fails as corrupt rather than for
    // want of memory; a larger file's lists grow beyond it.
    {
        constexpr uint64_t mostReserved = uint64_t(1) << 20;
        const uint64_t mostRecords = std::min(in.bytesLeft() / 52 + 1, mostReserved);
        made.records.reserve(mostRecords);
        made.children.reserve(mostRecords);
        index.reserve(mostRecords);
    }

    while (!in.atEnd()) {
        uint32_t fileId = in.u32();
        in.text(maxNameLength, className);
        ::Uml::Class cls = names.classNamed(className);
        if (!cls) throw ardo_exception("No meta information could be located for " + platform::printable(className));
        uint32_t archetypeId = in.u32();
        bool subtype = in.u8() != 0;
        bool realArchetype = in.u8() != 0;

        StaticObject* o = StaticObject::make(cls, subtype, realArchetype);
        made.records.push_back(Record{o, fileId, archetypeId, 0, 0, 0, 0});
        Record& rec = made.records.back();
        if (!index.insert(fileId, static_cast<uint32_t>(made.records.size() - 1)))
            throw ardo_exception("Insert failed in transition map in StaticDataNetwork::Deserialize()!");

        uint32_t children = in.u32();
        in.need(static_cast<uint64_t>(children) * 5);
        rec.firstChild = static_cast<uint32_t>(made.children.size());
        for (uint32_t i = 0; i < children; ++i) {
            in.text(maxNameLength, roleName);
            uint32_t role = names.childRoleNamed(cls, roleName);
            if (!role)
                throw ardo_exception(" Composition child role " + platform::printable(roleName) + " was not found in meta information");
            made.children.push_back(Entry{role, in.u32()});
        }
        rec.endChild = static_cast<uint32_t>(made.children.size());

        uint32_t links = in.u32();
        in.need(static_cast<uint64_t>(links) * 5);
        rec.firstLink = static_cast<uint32_t>(made.links.size());
        for (uint32_t i = 0; i < links; ++i) {
            in.text(maxNameLength, roleName);
            uint32_t role = names.associationRoleNamed(cls, roleName);
            if (!role)
                throw ardo_exception(" Association role " + platform::printable(roleName) + " was not found in meta information");
            made.links.push_back(Entry{role, in.u32()});
        }
        rec.endLink = static_cast<uint32_t>(made.links.size());

        readAttributes(in, o, names.attributes(cls), className, values);
        if (in.u8() != 0xFF) throw ardo_exception(corrupt);
    }
    if (made.records.empty()) return nullptr;

    Scratch<uint32_t> archetypeOf, mirrorOf;
    checkStructure(made, index, names, archetypeOf, mirrorOf);

    // Link everything up. Each child entry and each link entry holds a
    // reference on the object it names, as entries made in memory do.
    Scratch<Record>& records = made.records;
    for (Record& r : records)
        for (uint32_t c = r.firstChild; c < r.endChild; ++c)
            r.object->enterChild(made.children[c].role, records[made.children[c].record].object);
    Scratch<StaticObject::AssocList::iterator> placed(made.links.size());
    for (uint32_t i = 0; i < records.size(); ++i) {
        StaticObject* o = records[i].object;
        for (uint32_t l = records[i].firstLink; l < records[i].endLink; ++l) {
            const Entry& link = made.links[l];
            placed[l] = FileReader::appendLink(o, link.role, records[link.record].object, made.links[mirrorOf[l]].role);
        }
    }
    for (uint32_t l = 0; l < placed.size(); ++l) placed[l]->mirror = placed[mirrorOf[l]];
    for (uint32_t i = 0; i < records.size(); ++i)
        if (archetypeOf[i] != UINT32_MAX) records[archetypeOf[i]].object->mirrorArchetypeRelation(records[i].object);
    if (fileIds) {
        fileIds->reserve(records.size());
        for (const Record& r : records) fileIds->emplace_back(r.fileId, r.object->uniqueId());
    }
    made.kept = true;
    return records.front().object;
}

}  // namespace mem
}  // namespace Ardo
