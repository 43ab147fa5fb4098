// How a move treats the inherited copies of what it moves, and what a child
// list (setChildren) may not do, in every backend alike: one plan, worked out
// from handles and checked whole before anything changes, that each backend
// carries out.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "ardo/object_handle.h"

namespace Ardo {

// Where a move below `newParent` takes `copy`, an inherited copy of the moved
// object (or of a copy it takes along) in a derived object or instance of
// its old parent: the object derived from the new parent (a subtype or an
// instance, as `subtype` says) that stands for the new parent in the copy's
// primarily derived root R (R itself, or R's own copy of the new parent), or
// else the one around R where no other object derived alike from the old
// parent sends its copy (into its root's own copy of the new parent, or
// around its root): a place takes one copy of an object. Null where there is
// none: the copy goes.
//
// An object moved inside its archetype, also to the parent it has, keeps its
// copies so, with their own values, links and children.
ObjectHandle landingOfCopy(const ObjectHandle& copy, const ObjectHandle& newParent, bool subtype);

// What a move of `moved` below `newParent` does to the copies around it.
struct MovePlan {
    ObjectHandle moved;
    ObjectHandle newParent;
    // An inherited copy the move takes along: a copy of `original` (the moved
    // object, or a copy taken along before it) in `from`, which lands in `to`
    // (landingOfCopy), or goes: one that finds no place (`to` is null), and
    // one that lies in what those take along.
    struct Carried {
        ObjectHandle copy;
        ObjectHandle original;
        ObjectHandle from;
        ObjectHandle to;
        bool subtype;
        bool goes;
    };
    // Each after the copy it copies.
    std::vector<Carried> carried;
    // What the copies that go take along (their subtrees, and whatever is
    // derived from an object taken), each with the copy it goes with; left
    // empty where no copy lands or is made anew and the new parent lies in
    // no derived object, so that it can neither hold nor take a place.
    std::map<ObjectHandle, ObjectHandle> deleted;
    // A copy made anew of `original` (the moved object, or a copy that lands)
    // in `place`, an object derived from where the original comes to lie in
    // which no copy of it lands and none lies already. In the order the
    // backends make them, after every copy has landed or gone.
    struct Made {
        ObjectHandle original;
        ObjectHandle place;
        bool subtype;
    };
    std::vector<Made> made;

    // The parent an object has once the move is made.
    ObjectHandle parentAfter(const ObjectHandle& o) const;

    std::map<ObjectHandle, ObjectHandle> landed;  // the moved object and each copy that lands, to its new parent
};

// Works the move out, before anything changes. Refuses nothing.
MovePlan planMove(const ObjectHandle& moved, const ObjectHandle& newParent);

// Refuses, before anything changes, a direct move whose plan would meet a
// refusal on the way or leave a tree no backend can hold: a new parent inside
// an object derived from what moves (movedInsideItsOwnCopy), an object of the
// moved subtree derived from the new parent or an object above it
// (movedInsideItsOwnArchetype), deletions that take along the new parent or a
// place where a copy lands (movedBelowWhatTheMoveDeletes), a copy made anew
// that would lie below an archetype of an object of its own subtree and be
// copied on without end (derivedBelowACopyOfItsOwn), or one that would give
// an object a second peer (checkCopiesHoldOnePeer).
void checkMovePlan(const MovePlan& plan);

// Whether the deletions of a move of `moved` below `newParent` take along the
// new parent or a place where a copy lands (movedBelowWhatTheMoveDeletes).
bool moveDeletesItsPlaces(const MovePlan& plan);

// What the moves of the listed children that come from elsewhere delete: the
// copies that find no place, with their subtrees and what is derived from
// anything in them. An inherited child that a child list leaves out and that
// goes so is not one the list deletes itself.
std::set<ObjectHandle> goneWithTheMoves(const ObjectHandle& parent, const std::vector<ObjectHandle>& listed);

// Refuses, before anything changes, a child list of `parent` whose moves would
// be refused (checkMovePlan), that names an object the list itself deletes, or
// whose deletions take along the parent or a place where a copy of a listed
// child lands: an object derived from one the list leaves out (`leftOut`), or
// a copy that the move of a listed child from elsewhere deletes. The list
// could not be what it asks for.
void checkChildListKeepsItsChildren(const ObjectHandle& parent, const std::vector<ObjectHandle>& listed,
                                    const std::vector<ObjectHandle>& leftOut);

}  // namespace Ardo
