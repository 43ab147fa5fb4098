// The refusal every backend gives a handle to an object that is gone.
#pragma once

#include "ardo/object_handle.h"
#include "ardo/object_implementation.h"

namespace Ardo {

// A handle kept to an object that was deleted (through another handle, or
// with the whole model a network assignment replaced) still gives the
// object's class and unique id; every other use of it, as the object an
// operation is called on or as an argument (a peer, an archetype, a parent or
// child), is refused with this message before anything changes. A write that
// went through would reach no model, or leave the saved file naming an
// object it does not hold. The in-memory store also refuses so the objects
// its network left behind when it was destroyed.
constexpr char removedObject[] = "The object was deleted or its data network was closed";

// For code above the backends that reaches an object through no call of its
// own backend first (the network's store of non-persistent values, the model
// copier): every backend refuses a gone object's archetype queries, so asking
// one gives such an object the refusal above before anything is done with it.
inline void refuseIfGone(const ObjectImplementation* object) { (void)object->isSubtype(); }
// The same for a handle, where a null one is left to the caller's own check.
inline void refuseIfGone(const ObjectHandle& object) {
    if (object) refuseIfGone(object.implementation());
}

}  // namespace Ardo
