// How a move treats the inherited copies of what it moves, and what a child
// list (setChildren) may not do, in every backend alike.
#pragma once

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

// The inherited copies that a move of `moved` below `newParent` deletes: a
// copy whose original lands lands too (landingOfCopy), and the copies of a
// copy that lands follow it alike; one that finds no place goes, with its own
// copies.
std::vector<ObjectHandle> copiesAMoveDeletes(const ObjectHandle& moved, const ObjectHandle& newParent,
                                             std::vector<ObjectHandle>* landings = nullptr);

// Whether the deletions of a move of `moved` below `newParent`
// (copiesAMoveDeletes, with what goes along with them) take along the new
// parent or a place where a copy lands: the move would delete what it moves,
// and is refused before anything changes (movedBelowWhatTheMoveDeletes).
bool moveDeletesItsPlaces(const ObjectHandle& moved, const ObjectHandle& newParent);

// What the moves of the listed children that come from elsewhere delete: the
// copies that find no place, with their subtrees and what is derived from
// anything in them. An inherited child that a child list leaves out and that
// goes so is not one the list deletes itself.
std::set<ObjectHandle> goneWithTheMoves(const ObjectHandle& parent, const std::vector<ObjectHandle>& listed);

// Refuses, before anything changes, a child list of `parent` that names an
// object the list itself deletes, or whose deletions take along the parent or
// a place where a copy of a listed child lands:
// an object derived from one the list leaves out (`leftOut`), or a copy that
// the move of a listed child from elsewhere deletes. The list could not be
// what it asks for.
void checkChildListKeepsItsChildren(const ObjectHandle& parent, const std::vector<ObjectHandle>& listed,
                                    const std::vector<ObjectHandle>& leftOut);

}  // namespace Ardo
