// How moves treat inherited copies, and what a child list may not do (tree_moves.h).
#include "ardobase/tree_moves.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "ardo/exception.h"
#include "ardobase/copy_places.h"
#include "ardobase/derived_links.h"
#include "ardobase/generic_api.h"

namespace Ardo {

namespace {

// The object derived from the new parent (a subtype or an instance) that
// stands for it in `root` (the root itself, or its own copy of it), else the
// one around `root`.
ObjectHandle placeIn(const ObjectHandle& newParent, bool subtype, const ObjectHandle& root) {
    for (const ObjectHandle& e : subtype ? newParent.derived() : newParent.instances())
        if (e.FindPrimarilyDerivedRoot() == root) return e;
    return subtype ? newParent.FindContainingSubtype(root, false) : newParent.FindContainingInstance(root, false);
}

// The objects derived from `o` (first) or instantiated of it, one level
// down, in unique-id order each; most objects have none, which one question
// to the backend tells.
std::vector<ObjectHandle> copiesOf(const ObjectHandle& o) { return handleList(o.implementation()->getCopies()); }

bool hasCopies(const ObjectHandle& o) { return !copiesOf(o).empty(); }

// The children of `o`, in their order.
std::vector<ObjectHandle> childrenOf(const ObjectHandle& o) {
    return handleList(o.implementation()->getChildren(noChildRole, ::Uml::Class()));
}

// Every object that deleting `gone` takes along, each with the deleted object
// it goes with: its subtree, and whatever is derived from an object taken.
std::map<ObjectHandle, ObjectHandle> takenAlong(const std::vector<ObjectHandle>& gone) {
    std::map<ObjectHandle, ObjectHandle> taken;
    std::vector<std::pair<ObjectHandle, ObjectHandle>> work;
    for (const ObjectHandle& g : gone) work.emplace_back(g, g);
    while (!work.empty()) {
        auto [o, cause] = std::move(work.back());
        work.pop_back();
        if (!taken.emplace(o, cause).second) continue;
        for (ObjectHandle& c : childrenOf(o)) work.emplace_back(std::move(c), cause);
        for (ObjectHandle& d : copiesOf(o)) work.emplace_back(std::move(d), cause);
    }
    return taken;
}

// Whether `o` or an object above it is among `objects`.
template <class Objects>
bool atOrBelowAny(ObjectHandle o, const Objects& objects) {
    for (; o; o = o.parent())
        if (objects.count(o)) return true;
    return false;
}

}  // namespace

ObjectHandle landingOfCopy(const ObjectHandle& copy, const ObjectHandle& newParent, bool subtype) {
    const ObjectHandle root = copy.FindPrimarilyDerivedRoot();
    const ObjectHandle place = placeIn(newParent, subtype, root);
    if (!place || place.FindPrimarilyDerivedRoot() == root) return place;
    // A place takes one copy of an object: one around the root takes this
    // copy only where no other object derived alike from the old parent
    // sends its copy there too (its root's own, or another around its root).
    const ObjectHandle from = copy.parent();
    const ObjectHandle oldParent = from.archetype();
    if (!oldParent) return place;
    for (const ObjectHandle& other : subtype ? oldParent.derived() : oldParent.instances())
        if (other != from && placeIn(newParent, subtype, other.FindPrimarilyDerivedRoot()) == place)
            return ObjectHandle();
    return place;
}

ObjectHandle MovePlan::parentAfter(const ObjectHandle& o) const {
    auto found = landed.find(o);
    return found != landed.end() ? found->second : o.parent();
}

MovePlan planMove(const ObjectHandle& moved, const ObjectHandle& newParent) {
    MovePlan plan;
    plan.moved = moved;
    plan.newParent = newParent;
    plan.landed.emplace(moved, newParent);
    struct Level {
        ObjectHandle original, from, to;
    };
    // Where each object comes to lie, and the objects derived from that
    // place: where no copy of it lands in one of those, it is copied there
    // anew.
    struct Place {
        ObjectHandle original, place;
        std::vector<ObjectHandle> copies;
    };
    std::vector<Place> places;
    // Archetype chains may be long: the walk keeps its own stack.
    std::vector<Level> work{{moved, moved.parent(), newParent}};
    std::vector<ObjectHandle> gone;
    while (!work.empty()) {
        const Level level = std::move(work.back());
        work.pop_back();
        std::vector<ObjectHandle> placeCopies = copiesOf(level.to);
        const std::vector<ObjectHandle> copies = copiesOf(level.original);
        plan.carried.reserve(plan.carried.size() + copies.size());
        for (const ObjectHandle& copy : copies) {
            if (copy.hasRealArchetype()) continue;
            ObjectHandle from = copy.parent();
            if (!from || from.archetype() != level.from) continue;
            const bool subtype = copy.isSubtype();
            // Where the new place has no copies, no copy finds a place.
            ObjectHandle to = placeCopies.empty() ? ObjectHandle() : landingOfCopy(copy, level.to, subtype);
            plan.carried.push_back({copy, level.original, from, to, subtype, !to});
            if (to)
                work.push_back(Level{copy, std::move(from), std::move(to)});
            else
                gone.push_back(copy);
        }
        if (!placeCopies.empty()) places.push_back(Place{level.original, level.to, std::move(placeCopies)});
    }
    // What those take along matters where a copy lands (it may lie in what
    // goes, or land there), where one is made anew (its place may go with
    // them) or where the new parent lies in a derived object (a copy that
    // goes may hold it); most moves have none of these.
    bool deletionMatters = !places.empty();
    for (const MovePlan::Carried& c : plan.carried) deletionMatters = deletionMatters || c.to;
    for (ObjectHandle x = newParent; x && !deletionMatters; x = x.parent()) deletionMatters = bool(x.archetype());
    if (!gone.empty() && deletionMatters) {
        plan.deleted = takenAlong(gone);
        // A copy that lies in what goes goes with it, whatever place it finds.
        for (MovePlan::Carried& c : plan.carried) c.goes = c.goes || plan.deleted.count(c.copy);
    }
    std::set<std::pair<ObjectHandle, ObjectHandle>> landsIn;  // (original, place)
    std::set<ObjectHandle> carried;
    for (const MovePlan::Carried& c : plan.carried) {
        if (!places.empty()) carried.insert(c.copy);
        if (c.goes) continue;
        plan.landed.emplace(c.copy, c.to);
        landsIn.emplace(c.original, c.to);
    }

    // Where no copy lands in an object derived from a place, the place's
    // object is copied there anew, unless a copy of it lies there already.
    // A place whose object goes takes none.
    for (const Place& p : places) {
        if (p.original != moved && plan.deleted.count(p.original)) continue;
        plan.made.reserve(plan.made.size() + p.copies.size());
        std::set<ObjectHandle> holding;
        for (const ObjectHandle& d : copiesOf(p.original))
            if (!d.hasRealArchetype() && !carried.count(d)) holding.insert(d.parent());
        for (const ObjectHandle& e : p.copies)
            if (!landsIn.count({p.original, e}) && !holding.count(e) && !plan.deleted.count(e))
                plan.made.push_back({p.original, e, e.isSubtype()});
    }
    return plan;
}

bool moveDeletesItsPlaces(const MovePlan& plan) {
    if (plan.deleted.empty()) return false;
    if (atOrBelowAny(plan.newParent, plan.deleted)) return true;
    for (const MovePlan::Carried& c : plan.carried)
        if (c.to && atOrBelowAny(c.to, plan.deleted)) return true;
    return false;
}

void checkMovePlan(const MovePlan& plan) {
    const ObjectHandle& moved = plan.moved;
    // No moved object may come to lie inside an object it derives from: the
    // copies the new parent's derived objects get would reach themselves
    // again, and a file could not hold the tree. Only an object above the
    // new parent that has copies can be one; most have none, and the moved
    // subtree, which may be large, is not walked.
    std::vector<ObjectHandle> above;
    above.reserve(16);
    bool copiesAbove = false;
    for (ObjectHandle x = plan.newParent; x; x = x.parent()) {
        copiesAbove = copiesAbove || hasCopies(x);
        above.push_back(x);
    }
    if (copiesAbove) {
        std::vector<ObjectHandle> aboveSorted = above;
        std::sort(aboveSorted.begin(), aboveSorted.end());
        std::vector<ObjectHandle> subtree{moved};
        while (!subtree.empty()) {
            const ObjectHandle y = std::move(subtree.back());
            subtree.pop_back();
            for (ObjectHandle a = y.archetype(); a; a = a.archetype())
                if (std::binary_search(aboveSorted.begin(), aboveSorted.end(), a))
                    throw ardo_exception(movedInsideItsOwnArchetype);
            for (ObjectHandle& c : childrenOf(y)) subtree.push_back(std::move(c));
        }
    }
    // Nor may the new parent lie inside an object derived from a moved one.
    for (const ObjectHandle& x : above)
        for (ObjectHandle a = x.archetype(); a; a = a.archetype())
            if (a == moved || isBelow(a, moved)) throw ardo_exception(movedInsideItsOwnCopy);
    // The copies the move deletes may take along neither the new parent nor a
    // place where another copy lands.
    if (moveDeletesItsPlaces(plan)) throw ardo_exception(movedBelowWhatTheMoveDeletes);
    // Nor may a copy land inside itself (its new parents would go round in a
    // circle) or inside an object it, or an object of its subtree, derives
    // from, as the moved object may not.
    for (const MovePlan::Carried& c : plan.carried) {
        if (c.goes) continue;
        std::set<ObjectHandle> around;
        bool copiesAround = false;
        for (ObjectHandle x = c.to; x; x = plan.parentAfter(x)) {
            if (x == c.copy || !around.insert(x).second) throw ardo_exception(movedInsideItsOwnCopy);
            copiesAround = copiesAround || hasCopies(x);
        }
        if (!copiesAround) continue;
        std::vector<ObjectHandle> subtree{c.copy};
        while (!subtree.empty()) {
            const ObjectHandle y = std::move(subtree.back());
            subtree.pop_back();
            for (ObjectHandle a = y.archetype(); a; a = a.archetype())
                if (around.count(a)) throw ardo_exception(derivedBelowACopyOfItsOwn);
            for (ObjectHandle& child : childrenOf(y)) subtree.push_back(std::move(child));
        }
    }
    // A copy made anew is copied on into every object derived from its place,
    // and theirs: where one of those lies inside the original once the move
    // is made, the copy would hold a copy of itself, without end. (Such an
    // object would derive from the new parent: inside what moves, the first
    // check above refuses it.)
    // The copies made anew of one original are listed together.
    const ObjectHandle* checked = nullptr;
    for (const MovePlan::Made& m : plan.made) {
        // Nor may a copy made anew give an object a second peer any more than
        // a new child's copy may.
        if (!checked || *checked != m.original) checkCopiesHoldOnePeer(m.original);
        checked = &m.original;
        if (m.original == moved) continue;
        std::vector<ObjectHandle> reach{m.place};
        std::set<ObjectHandle> reached{m.place};
        for (size_t i = 0; i < reach.size(); ++i) {
            for (ObjectHandle o = reach[i]; o; o = plan.parentAfter(o))
                if (o == m.original) throw ardo_exception(derivedBelowACopyOfItsOwn);
            for (ObjectHandle& d : copiesOf(reach[i]))
                if (reached.insert(d).second) reach.push_back(std::move(d));
        }
    }
}

std::set<ObjectHandle> goneWithTheMoves(const ObjectHandle& parent, const std::vector<ObjectHandle>& listed) {
    std::vector<ObjectHandle> gone;
    for (const ObjectHandle& c : listed)
        if (c.parent() != parent)
            for (MovePlan::Carried& carried : planMove(c, parent).carried)
                if (!carried.to) gone.push_back(std::move(carried.copy));
    std::set<ObjectHandle> taken;
    for (auto& [o, cause] : takenAlong(gone)) taken.insert(o);
    return taken;
}

void checkChildListKeepsItsChildren(const ObjectHandle& parent, const std::vector<ObjectHandle>& listed,
                                    const std::vector<ObjectHandle>& leftOut) {
    // What the list deletes: the children it leaves out, and the copies that
    // the moves of children from elsewhere leave without a place.
    // They may take along neither the parent nor a place where a copy of a
    // child lands.
    std::vector<ObjectHandle> gone = leftOut;
    std::vector<ObjectHandle> places{parent};
    std::map<ObjectHandle, ObjectHandle> movedBy;  // a copy a move deletes, and the child moved
    for (const ObjectHandle& c : listed) {
        if (c.parent() == parent) continue;
        const MovePlan plan = planMove(c, parent);
        for (const MovePlan::Carried& carried : plan.carried) {
            if (carried.to) {
                places.push_back(carried.to);
            } else {
                movedBy.emplace(carried.copy, c);
                gone.push_back(carried.copy);
            }
        }
    }
    if (gone.empty()) return;
    const std::map<ObjectHandle, ObjectHandle> taken = takenAlong(gone);
    for (const ObjectHandle& place : places)
        if (atOrBelowAny(place, taken)) throw ardo_exception(movedBelowWhatTheMoveDeletes);
    for (const ObjectHandle& c : listed) {
        auto found = taken.find(c);
        if (found == taken.end()) continue;
        const ObjectHandle& cause = found->second;
        auto moved = movedBy.find(cause);
        throw ardo_exception("A child list can not keep " + objectForMessage(c) + ", which " +
                             (moved == movedBy.end() ? "leaving out " + objectForMessage(cause)
                                                     : "moving " + objectForMessage(moved->second) + " here") +
                             " deletes");
    }
}

}  // namespace Ardo
