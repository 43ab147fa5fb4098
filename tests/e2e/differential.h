// The differential check: one model held in the three backends (a MEM file,
// an XML document and a ".qarn" project, the first two made from the third by
// network assignment) takes the same calls of the generic object API, and
// the three descriptions (describeModel) must stay alike after every call and
// after each model is saved and opened again.
//
// A call names its objects by their paths in the description, never by
// unique id: a sequence of calls means the same in every backend, and one
// that a failing run prints can be run again as it is (replay).
//
// Where the backends differ by design, a call is classified before it is
// made: a backend that refuses such a call by design must refuse it and stay
// as it was, and the call is not made where it would be taken, so that the
// three models stay comparable. Connections that the environment deletes by
// design along with an object, with a reference's target, or with a move that
// takes an end or a reference of its chain away, are deleted in the other two
// backends as part of the same call, and so are the set members it lets go of
// along with a move.
//
// Calls may run inside DataNetwork::allOrNothing, nested around the three
// networks, and fail there: every model must then be as it was before the
// run, in memory and in its file, and a run that does not fail must leave
// what the calls alone leave.
//
// Each run of calls goes on in a child process of its own, so that a backend
// that never returns from a call, or overflows its stack, fails that run
// alone, with the calls made until then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {
namespace differential {

enum class Op {
    SetAttribute,  // object, attribute, value as text
    CreateChild,   // parent, class, name of the new object
    Derive,        // parent, "subtype" or "instance", name ("" keeps the archetype's), {archetype}
    Connect,       // parent, connection class, name, {one end per role of its association, roles by name}
    SetEnd,        // connection, end role, "", {the new end}
    SetLinks,      // object, role, "", the peers over the role (over an association class too)
    SetLinkObjects,  // object, role with an association class, "", the link objects over the role
    Delete,        // object, "" (eraseObject) or the child role it holds (setParent(null) under that role)
    Copy,          // source, "onto" or "new", "", {the destination, or the parent of a new one of the source's class}
    Move,          // object, "" or the child role it takes, "", {the new parent}: setParent(new parent, role, true)
    SetChildren,   // parent, child role ("" for the null role), "", {the children in order, one maybe twice}
    Reopen,        // every model saved and opened again
    AllOrNothing,  // "", "fails" or "succeeds", "", {}, {the calls}: the calls in one all-or-nothing run of each
                   // network, whose work fails after them or not
};

struct Call {
    Op op;
    std::string object;
    std::string what;
    std::string value;
    std::vector<std::string> peers;
    std::vector<Call> inner = {};  // the calls an all-or-nothing run makes
};

// The call as a C++ initializer of Call, as replay takes it.
std::string printCall(const Call& call);

// The call printCall printed, read back; throws std::runtime_error naming
// where the text parts from that form.
Call parseCall(const std::string& text);

// Makes `calls` calls chosen by the seed on a copy of the example project in
// `folder` (where "Cormel.xsd" must be in reach), saving every model and
// opening it again after every `reopenEvery` calls and after the last. ""
// when the three models stayed alike; otherwise what differed, at which
// call, and the calls up to there as a reproduction. `made`, when given,
// receives the calls made. A call that has not returned after
// ARDO_DIFFERENTIAL_TIMEOUT seconds (30 by default) fails the run.
std::string runSeed(const std::string& folder, uint32_t seed, int calls, int reopenEvery,
                    std::vector<Call>* made = nullptr);

// The same for the given calls, followed by one save and reopen (a run
// records its saves and reopens among its calls, as Op::Reopen).
std::string replay(const std::string& folder, const std::vector<Call>& calls);

// The calls left when every call that the failure does not need is left out
// (one at a time, as long as replay still fails at the same call, with the
// same backends taking and refusing it), the calls inside an all-or-nothing
// run too: a reproduction to turn into a unit test. Calls that do not fail
// come back as they are.
std::vector<Call> shorten(const std::string& folder, std::vector<Call> calls);

}  // namespace differential
}  // namespace e2e
