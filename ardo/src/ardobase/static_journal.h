// The in-memory store's journal: what one change of many calls (a copy by the
// model copier) does to the objects that were there before it, kept while it
// runs, so that a failure halfway can take it all back. Without one, a copy
// refused after it made objects would leave them in the model, and a close
// would write them.
//
// Each change records, once, what it overwrites: a stored value and which
// values an object holds as its own, a link entry taken out of an object's
// list (the entry itself, and where it stood) or put in. The objects the
// change makes are deleted again, with the objects made from them, and the
// links they took. The cost follows the change, not the model.
//
// A copy neither moves nor deletes an object that was there: the only
// objects the copier deletes are inherited children, which the store refuses
// to delete. Such a change is not the journal's to take back.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ardobase/static_object.h"

namespace Ardo {
namespace store {

class Journal {
public:
    // Starts the journal. One runs at a time, and takes every change of an
    // in-memory object while it runs: an object finds its model only by
    // walking up to the root, and the work changes one model alone.
    Journal();
    // Ends it, keeping what was done (unless it was taken back).
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // The journal that runs, or null.
    static Journal* running() { return current; }

    // Deletes what the change made, puts back what it overwrote, and ends the
    // journal. Whatever it meets, the failure that asked for it is the one
    // to report.
    void takeBack() noexcept;

    // Whether the object was there before the journal started: ids are
    // handed out in order, and the change made every object whose id is as
    // high or higher. Nothing needs putting back in those.
    bool keeps(const StaticObject* o) const { return o->uniqueId() < firstNew_; }

    // The store's changes, each told as it is made.
    void made(StaticObject* o);
    void linked(StaticObject* owner, uint32_t role, StaticObject::AssocList::iterator entry, bool references);
    // Takes the entry out of the owner's list, keeping it to put back.
    void unlink(StaticObject* owner, uint32_t role, StaticObject::AssocList& list,
                StaticObject::AssocList::iterator entry);
    void storing(StaticObject* o, StaticObject::AttrKind kind, uint32_t attr);
    void desynching(StaticObject* o);

private:
    // An entry of a kept object's list for a role, put in or taken out.
    struct LinkStep {
        StaticObject* owner;
        uint32_t role;
        StaticObject::AssocList::iterator entry;
        bool added;
        bool references;  // put in: the entry took a reference on its peer
        bool atEnd;       // taken out: it stood last
        StaticObject::AssocList::iterator next;  // taken out: the entry it stood before
    };
    // A stored value as it was; none where the object held none.
    struct Value {
        StaticObject* object;
        StaticObject::AttrKind kind;
        uint32_t attr;
        std::unique_ptr<StaticObject::AttrValue> was;
    };
    struct ValueKey {
        const StaticObject* object;
        uint64_t kindAndAttr;
        bool operator==(const ValueKey& o) const { return object == o.object && kindAndAttr == o.kindAndAttr; }
    };
    struct ValueKeyHash {
        size_t operator()(const ValueKey& k) const {
            return k.object->uniqueId() ^ (k.kindAndAttr * 0x9E3779B97F4A7C15ull);
        }
    };

    // Holds a reference on a kept object the journal will come back to, so
    // that no object it names goes while it runs.
    void hold(StaticObject* o);
    void release() noexcept;

    static Journal* current;
    const uint64_t firstNew_;
    std::vector<StaticObject*> made_;  // in the order they were made, each held
    std::vector<StaticObject*> held_;
    std::unordered_set<const StaticObject*> holding_;
    std::vector<LinkStep> links_;
    std::vector<Value> values_;
    std::unordered_set<ValueKey, ValueKeyHash> valueNoted_;
    // Which values each object held as its own; null where it held none.
    std::vector<std::pair<StaticObject*, std::unique_ptr<std::vector<uint32_t>>>> ownValues_;
    std::unordered_set<const StaticObject*> desynchedNoted_;
    // The entries taken out of kept objects' lists, whole: each goes back
    // before the entry it stood before, which must still be there, in its
    // list or here, whatever the change did after.
    StaticObject::AssocList removed_;
};

}  // namespace store
}  // namespace Ardo
