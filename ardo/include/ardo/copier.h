// The model copier: copies object hierarchies with their attributes and
// links, within one data network or between two networks of one diagram.
#pragma once

#include "ardo/object_handle.h"

namespace Ardo {

class DataNetwork;

// Copies everything below source to below destination (same class). The map
// must be empty; it is left holding every pairing made. Returns 0.
int copyObjectHierarchy(ObjectImplementation* source, ObjectImplementation* destination,
                        DataNetwork* destinationNetwork, AssociationMap& copies);

// Copies the links of source's subtree onto the paired copies. With
// simpleOnly, associations without an association class; otherwise those
// with one. Returns -1 when the two objects are of different classes.
int copyLinks(ObjectImplementation* source, ObjectImplementation* destination, AssociationMap& copies,
              bool direct, bool simpleOnly);

}  // namespace Ardo
