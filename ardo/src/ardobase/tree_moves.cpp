// How moves treat inherited copies, and what a child list may not do (tree_moves.h).
#include "ardobase/tree_moves.h"

#include <map>
#include <string>
#include <utility>

#include "ardo/exception.h"
#include "ardobase/copy_places.h"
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

std::vector<ObjectHandle> copiesAMoveDeletes(const ObjectHandle& moved, const ObjectHandle& newParent,
                                             std::vector<ObjectHandle>* landings) {
    std::vector<ObjectHandle> deleted;
    struct Level {
        ObjectHandle original, from, to;
    };
    // Archetype chains may be long: the walk keeps its own stack.
    std::vector<Level> work{{moved, moved.parent(), newParent}};
    while (!work.empty()) {
        const Level level = std::move(work.back());
        work.pop_back();
        for (bool subtypes : {true, false})
            for (const ObjectHandle& copy : subtypes ? level.original.derived() : level.original.instances()) {
                ObjectHandle from = copy.parent();
                if (!from || copy.hasRealArchetype() || from.archetype() != level.from) continue;
                ObjectHandle to = landingOfCopy(copy, level.to, subtypes);
                if (to) {
                    if (landings) landings->push_back(to);
                    work.push_back(Level{copy, std::move(from), std::move(to)});
                } else
                    deleted.push_back(copy);
            }
    }
    return deleted;
}

namespace {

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
        for (const ObjectHandle& c : o.GetAllChildren()) work.emplace_back(c, cause);
        for (const ObjectHandle& d : o.derived()) work.emplace_back(d, cause);
        for (const ObjectHandle& i : o.instances()) work.emplace_back(i, cause);
    }
    return taken;
}

}  // namespace

namespace {

// Whether what deleting `gone` takes along (`taken`) holds one of `places` or
// an object above one.
bool takesAPlaceAlong(const std::map<ObjectHandle, ObjectHandle>& taken, const std::vector<ObjectHandle>& places) {
    for (const ObjectHandle& place : places)
        for (ObjectHandle p = place; p; p = p.parent())
            if (taken.count(p)) return true;
    return false;
}

}  // namespace

bool moveDeletesItsPlaces(const ObjectHandle& moved, const ObjectHandle& newParent) {
    std::vector<ObjectHandle> places{newParent};
    const std::vector<ObjectHandle> gone = copiesAMoveDeletes(moved, newParent, &places);
    return !gone.empty() && takesAPlaceAlong(takenAlong(gone), places);
}

std::set<ObjectHandle> goneWithTheMoves(const ObjectHandle& parent, const std::vector<ObjectHandle>& listed) {
    std::vector<ObjectHandle> gone;
    for (const ObjectHandle& c : listed)
        if (c.parent() != parent)
            for (ObjectHandle& copy : copiesAMoveDeletes(c, parent)) gone.push_back(std::move(copy));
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
        for (ObjectHandle& copy : copiesAMoveDeletes(c, parent, &places)) {
            movedBy.emplace(copy, c);
            gone.push_back(std::move(copy));
        }
    }
    if (gone.empty()) return;
    const std::map<ObjectHandle, ObjectHandle> taken = takenAlong(gone);
    if (takesAPlaceAlong(taken, places)) throw ardo_exception(movedBelowWhatTheMoveDeletes);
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
