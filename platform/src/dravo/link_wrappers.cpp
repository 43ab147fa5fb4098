// References, sets and connections.
#include "collection.h"
#include "object_wrappers.h"

namespace Dravo {

// The result slot is taken before the lookup. node().referred is a serial that st().fco turns into
// the object handed back through give.
HRESULT ReferenceObject::get_Referred(IQarnFCO** fco) {
    return guarded("IQarnReference::get_Referred", [&] {
        IQarnFCO*& slot = interfaceResult(fco);
        give(st().fco(node().referred), &slot);
    });
}

HRESULT ReferenceObject::put_Referred(IQarnFCO* fco) {
    return guarded("IQarnReference::put_Referred", [&] {
        // The target serial is resolved outside st().change, so when optionalSerialOf raises,
        // change is never called. The text names the argument in that error.
        uint32_t target = st().optionalSerialOf(fco, "the referred object");
        st().change([&] { st().setReferred(serial, target); });
    });
}

HRESULT SetObject::get_Members(IQarnFCOs** members) {
    // Maps the set's member serials from st().membersOf to objects and hands them all back as one
    // collection.
    return guarded("IQarnSet::get_Members",
                   [&] { giveCollection(fcosOf(st(), st().membersOf(serial)), &interfaceResult(members)); });
}

HRESULT SetObject::AddMember(IQarnFCO* fco) {
    return guarded("IQarnSet::AddMember", [&] {
        // As in RemoveMember, the member's serial is resolved before st().change is called, so a
        // bad argument stops before change runs.
        uint32_t member = st().serialOf(fco, "the member");
        st().change([&] { st().addMember(serial, member); });
    });
}

HRESULT SetObject::RemoveMember(IQarnFCO* fco) {
    return guarded("IQarnSet::RemoveMember", [&] {
        uint32_t member = st().serialOf(fco, "the member");
        st().change([&] { st().removeMember(serial, member); });
    });
}

HRESULT ConnectionObject::getEnd(const char* operation, int side, IQarnFCO** fco) {
    return guarded(operation, [&] {
        IQarnFCO*& slot = interfaceResult(fco);
        const End* e = node().end(side);
        give(st().fco(e ? e->target : 0), &slot);
    });
}

HRESULT ConnectionObject::setEnd(const char* operation, int side, IQarnFCOs* chain, IQarnFCO* fco) {
    return guarded(operation, [&] {
        // A braced initializer evaluates left to right, so the end object's serial is resolved
        // before the chain's serials. Both happen before change runs, and the End is then moved
        // into setEnd.
        End e{st().serialOf(fco, "the end"), st().serialsOf(chain, "a reference of the chain")};
        st().change([&] { st().setEnd(serial, side, std::move(e)); });
    });
}

// Each wrapper only picks SRC or DST and the operation name that is passed on to guarded.
HRESULT ConnectionObject::get_Src(IQarnFCO** fco) { return getEnd("IQarnSimpleConnection::get_Src", SRC, fco); }
HRESULT ConnectionObject::get_Dst(IQarnFCO** fco) { return getEnd("IQarnSimpleConnection::get_Dst", DST, fco); }
HRESULT ConnectionObject::SetSrc(IQarnFCOs* chain, IQarnFCO* fco) {
    return setEnd("IQarnSimpleConnection::SetSrc", SRC, chain, fco);
}
HRESULT ConnectionObject::SetDst(IQarnFCOs* chain, IQarnFCO* fco) {
    return setEnd("IQarnSimpleConnection::SetDst", DST, chain, fco);
}

}  // namespace Dravo
