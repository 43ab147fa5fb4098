// The model copier as a network assignment runs it.
#pragma once

#include "ardo/copier.h"

namespace Ardo {

// copyObjectHierarchy without its look for roles of one peer that the source
// holds two peers on: for a copy onto a scratch model, which is discarded
// when the copy is refused, and for the copy after such a trial, whose every
// write the trial made.
int copyObjectHierarchyTried(ObjectImplementation* source, ObjectImplementation* destination,
                             DataNetwork* destinationNetwork, AssociationMap& copies);

}  // namespace Ardo
