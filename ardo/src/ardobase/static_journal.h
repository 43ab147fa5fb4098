// The in-memory store's journal: what one all-or-nothing run on a network
// (DataNetwork::allOrNothing: a copy by the model copier, or any caller's
// work) does to the objects of that network's model that were there before
// it, so that a failure halfway can take it all back: values, links, objects
// made, derived, moved, detached and deleted, and the order of children and
// links.
//
// Each object the run changes is noted once, as it was before the first
// change of each of its parts: its values, its archetype and whether it was
// deleted, its place in its parent, the order of its children where one that
// was there leaves or comes, the order of a list of links where one that was
// there goes. A link entry that was there and goes is set aside whole, so
// that it comes back as it was, mirror and all. Entries and objects the run
// made are known as such and simply go again. So the journal costs what the
// run changed, not how often it changed it: a list written fifty times is
// noted once.
//
// Each network's run is its own: a change is noted by the innermost run of
// the network that holds the object, and a run inside another run of the same
// network takes back what it did alone; kept, its notes join the outer run's.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ardobase/static_object.h"

namespace Ardo {
namespace store {

class Journal {
public:
    using AssocList = StaticObject::AssocList;

    // Starts a run on the network whose model has `root`.
    Journal(const DataNetwork* network, StaticObject* root);
    // Ends the run, keeping what it did (unless it was taken back): a run
    // inside another of the same network hands its notes on to it.
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Deletes what the run made, puts back what it changed, and ends the
    // run. Whatever it meets, the failure that asked for it is the one to
    // report. A run whose network closed its model meanwhile has nothing
    // left to take back.
    void takeBack() noexcept;

    // The store's changes, each told as it is made; nothing to do while no
    // run goes on, or for an object made during every run that goes on.
    // Before `child` enters or leaves `parent`'s children.
    static void placing(StaticObject* parent, StaticObject* child) {
        if (mayNote(child)) notePlace(parent, child);
    }
    // Before the object loses its archetype or is marked deleted.
    static void relating(StaticObject* o) {
        if (mayNote(o)) noteRelations(o);
    }
    // Before a value of the object, or which values it holds as its own,
    // changes.
    static void valuing(StaticObject* o) {
        if (mayNote(o)) noteValues(o);
    }
    // After an entry was put into the owner's list for the role.
    static void linked(StaticObject* owner, uint32_t role, AssocList::iterator entry) {
        if (mayNote(owner)) noteLinked(owner, role, entry);
    }
    // Before an entry is taken out of the owner's list: true where a run sets
    // it aside (out of the list) to put back; the caller erases it otherwise.
    static bool setAside(StaticObject* owner, uint32_t role, AssocList& list, AssocList::iterator entry) {
        return mayNote(owner) && noteSetAside(owner, role, list, entry);
    }
    // After a new object entered its parent, and after an object was deleted.
    static void made(StaticObject* o) {
        if (!running_.empty()) noteMade(o);
    }
    static void deleted(StaticObject* o) {
        if (!running_.empty()) noteDeleted(o);
    }

private:
    // An object as it was before the run's first change of each part.
    struct Image {
        bool values = false;
        std::vector<StaticObject::AttrValue> attrs;
        std::unique_ptr<std::vector<uint32_t>> desynched;
        bool relations = false;
        StaticObject* archetype = nullptr;
        bool removed = false;
        // It left or entered a parent: it goes back to the one whose
        // children's order lists it.
        bool moved = false;
        bool children = false;
        std::vector<std::pair<uint32_t, StaticObject*>> childOrder;  // the objects that were there
        // Lists of links an entry that was there left, as they were.
        std::vector<std::pair<uint32_t, std::vector<AssocList::iterator>>> lists;
    };
    // An entry the run put into the list of an object that was there.
    struct NewEntry {
        StaticObject* owner;
        uint32_t role;
        AssocList::iterator entry;
    };

    // Whether some run may have to note a change of `o`: one goes on, and
    // the object was made before the newest run started.
    static bool mayNote(const StaticObject* o) {
        return !running_.empty() && o->uniqueId() < running_.back()->firstNew_;
    }
    // The innermost run of the network that holds the object, where it
    // was there before that run started; null otherwise.
    static Journal* runKeeping(const StaticObject* o);
    static uint32_t networkOf(const StaticObject* o);

    static void notePlace(StaticObject* parent, StaticObject* child);
    static void noteRelations(StaticObject* o);
    static void noteValues(StaticObject* o);
    static void noteLinked(StaticObject* owner, uint32_t role, AssocList::iterator entry);
    static bool noteSetAside(StaticObject* owner, uint32_t role, AssocList& list, AssocList::iterator entry);
    static void noteMade(StaticObject* o);
    static void noteDeleted(StaticObject* o);

    bool keeps(const StaticObject* o) const { return o->uniqueId() < firstNew_; }
    // The object's image, made (and the object held) on first use.
    Image& imageOf(StaticObject* o);
    void imageChildren(Image& image, const StaticObject* parent);
    // Hands this run's notes on to the enclosing run of the same network.
    void keepIn(Journal& outer);
    // Lets go of everything the journal holds.
    void release() noexcept;
    // Whether the network still holds the model the run started on.
    bool modelStillOpen() const;

    static std::vector<Journal*> running_;  // oldest first
    static constexpr uint32_t noNetwork = UINT32_MAX;

    const uint32_t network_;
    StaticRef root_;
    const uint64_t firstNew_;
    Journal* outer_ = nullptr;  // the enclosing run of the same network
    bool ended_ = false;
    std::unordered_map<StaticObject*, Image> images_;  // each object held
    std::unordered_map<const StaticObject::AssocEntry*, NewEntry> newEntries_;
    // The entries that were there and went, with their owners, out of every
    // list until they go back.
    AssocList setAside_;
    std::unordered_map<const StaticObject::AssocEntry*, StaticObject*> setAsideOwners_;
    std::vector<StaticObject*> made_;  // each held
    size_t madeGone_ = 0;              // of those, how many were deleted since they were last let go
};

}  // namespace store
}  // namespace Ardo
