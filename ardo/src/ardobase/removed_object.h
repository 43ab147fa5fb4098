// The refusal every backend gives a handle to an object that is gone.
#pragma once

namespace Ardo {

// A handle kept to an object that was deleted (through another handle, or
// with the whole model a network assignment replaced) still gives the
// object's class and unique id; every other use of it, as the object an
// operation is called on or as an argument (a peer, an archetype, a parent or
// child), is refused with this message before anything changes. A write that
// went through would reach no model, or leave the saved file naming an
// object it does not hold. The in-memory store also refuses so the objects
// its network's closing left behind.
constexpr char removedObject[] = "The object was deleted or its data network was closed";

}  // namespace Ardo
