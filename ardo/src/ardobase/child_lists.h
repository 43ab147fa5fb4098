// What a child list (setChildren) may not do, in every backend alike.
#pragma once

#include <vector>

#include "ardo/object_handle.h"

namespace Ardo {

// The inherited copies that a move of `moved` below `newParent` deletes: a
// copy of the moved object in an object derived from its old parent lands in
// the object derived from the new parent that holds the copy's primarily
// derived root, and the copies of a copy that lands follow it alike; one that
// finds no such object goes, with its own copies.
std::vector<ObjectHandle> copiesAMoveDeletes(const ObjectHandle& moved, const ObjectHandle& newParent);

// Refuses, before anything changes, a child list of `parent` that names an
// object the list itself deletes, or whose deletions take the parent along:
// an object derived from one the list leaves out (`leftOut`), or a copy that
// the move of a listed child from elsewhere deletes. The list could not be
// what it asks for.
void checkChildListKeepsItsChildren(const ObjectHandle& parent, const std::vector<ObjectHandle>& listed,
                                    const std::vector<ObjectHandle>& leftOut);

}  // namespace Ardo
