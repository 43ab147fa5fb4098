// The model copier's entry points for the framework's own callers, which
// know beforehand what the public ones check.
#pragma once

#include "ardo/copier.h"

namespace Ardo {

// copyObjectHierarchy without its look for roles of one peer that the source
// holds two peers on: for a network assignment, which makes that look itself
// (checkSourceHoldsOnePeer) before its trial and before it deletes anything.
int copyObjectHierarchyTried(ObjectImplementation* source, ObjectImplementation* destination,
                             DataNetwork* destinationNetwork, AssociationMap& copies);
// That look on its own, over the source's subtree: refuses a source holding
// two peers on a role of one, or a link object with two ends over one role,
// naming the object and the role.
void checkSourceHoldsOnePeer(ObjectImplementation* source);

// copyLinks without its checks of the map: for a derive, which pairs every
// object below the archetype with its copy within one network.
int copyLinksOfDerived(ObjectImplementation* source, ObjectImplementation* destination, AssociationMap& copies,
                       bool direct, bool simpleOnly);

}  // namespace Ardo
