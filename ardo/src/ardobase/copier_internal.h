// The model copier's entry points for the framework's own callers, which
// know beforehand what the public ones check.
#pragma once

#include "ardo/copier.h"

namespace Ardo {

// copyObjectHierarchy without its look for roles of one peer that the source
// holds two peers on: for a network assignment's copy after its trial on a
// scratch model, which made that look and every write.
int copyObjectHierarchyTried(ObjectImplementation* source, ObjectImplementation* destination,
                             DataNetwork* destinationNetwork, AssociationMap& copies);

// copyLinks without its checks of the map: for a derive, which pairs every
// object below the archetype with its copy within one network.
int copyLinksOfDerived(ObjectImplementation* source, ObjectImplementation* destination, AssociationMap& copies,
                       bool direct, bool simpleOnly);

}  // namespace Ardo
