// The refusals of the backends that pass a new object on to the copies of its
// parent themselves, where that would reach a copy again without end.
#pragma once

namespace Ardo {

// A new object is copied on into every object derived from its parent or
// instantiated of it, and into theirs; where one of those lies inside the
// archetype of the new object, the copy of the archetype's subtree holds a new
// object derived from it, which gets a copy in turn, and the copying never
// ends. Refused before anything is made.
constexpr char derivedBelowACopyOfItsOwn[] =
    "An archetype can not be derived or instantiated below an archetype of an object in its own subtree";

// No object moved, or set as a child, may come to lie inside an object it
// derives from. Where a copy of its new parent lies inside what moves, the copy
// of the moved object passed on to it would hold another, without end.
// Refused before anything moves.
constexpr char movedInsideItsOwnArchetype[] = "An object can not be moved inside its own archetype";

// Nor may the new parent lie inside an object derived from what moves (a copy
// of the moved object, or one derived from an object inside it): the move
// deletes the copies its objects leave behind, and would take the new parent
// along. Refused before anything moves.
constexpr char movedInsideItsOwnCopy[] = "An archetype can not be moved inside an object derived from it";

// Nor below an object that the deletion of the copies the move leaves
// without a place takes along (an object derived from one of them, or from an
// object inside one): the move would delete what it moves.
constexpr char movedBelowWhatTheMoveDeletes[] = "An object can not be moved below an object the move deletes";

}  // namespace Ardo
