// References, set members and connection ends, with the reverse indices
// that let an object answer who refers to it, which sets hold it and which
// connections end at it.
#include <algorithm>

#include "platform/text.h"
#include "project_state.h"

namespace Dravo {

namespace {

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
    // A linear search, used for the kind lists and the member lists.
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

void ProjectState::setReferred(uint32_t reference, uint32_t target) {
    Node& r = node(reference);
    if (r.type != OBJTYPE_REFERENCE) raise(DRAVO_E_META, describe(reference) + " is not a reference");
    // A target of 0 clears the reference. It skips the kind and cycle checks but still updates the
    // indices below.
    if (target) {
        Node& t = node(target);
        if (t.isFolder() || !contains(r.kind->referable, t.kind))
            raise(DRAVO_E_META, "reference kind '" + r.kind->nameUtf8 + "' can not refer to " + describe(target));
        // A reference that reached itself through other references would
        // send every walk along the chain round for ever.
        for (uint32_t s = target; s;) {
            // The walk starts at the target and follows each reference's referred. For example, if
            // A refers to B and B is being set to A, the walk goes A then B, meets the reference
            // and fails.
            if (s == reference)
                raise(DRAVO_E_META, describe(reference) + " would refer to itself through " + describe(target));
            const Node& sn = node(s);
            s = sn.type == OBJTYPE_REFERENCE ? sn.referred : 0;
        }
    }
    // Setting the same target again returns after the checks without touching any index.
    if (r.referred == target) return;
    // chainUses lists the connections whose end chains pass through this reference. Those chains
    // would no longer lead to their targets, so they are destroyed.
    if (r.rel && !r.rel->chainUses.empty()) {
        // A copy is taken because destroying objects edits chainUses during the loop. find() skips
        // connections already removed by an earlier closure.
        std::vector<uint32_t> through = r.rel->chainUses;
        for (uint32_t c : through)
            if (find(c)) destroyObjects(destroyClosure(c));
    }
    // The old target's referrers entry is removed before the new one is added, keeping referrers
    // the exact reverse of referred.
    if (r.referred) eraseValue(node(r.referred).relations().referrers, reference);
    assign(r, &Node::referred, target);
    if (target) pushBack(node(target).relations().referrers, reference);
}

// Answers an empty string when the member fits. Otherwise it answers the reason: a folder, a kind
// the set does not list, or a different parent.
std::string ProjectState::memberProblem(uint32_t set, uint32_t member) {
    const Node& s = node(set);
    const Node& m = node(member);
    if (m.isFolder() || !contains(s.kind->memberKinds, m.kind))
        return "set kind '" + s.kind->nameUtf8 + "' does not take " + describe(member);
    if (m.parent != s.parent) return describe(member) + " is not beside " + describe(set) + " in one model";
    return "";
}

void ProjectState::addMember(uint32_t set, uint32_t member) {
    Node& s = node(set);
    if (s.type != OBJTYPE_SET) raise(DRAVO_E_META, describe(set) + " is not a set");
    Node& m = node(member);
    std::string problem = memberProblem(set, member);
    if (!problem.empty()) raise(DRAVO_E_META, problem);
    // Adding an existing member is a no-op, so neither list ever holds duplicates.
    if (s.rel && contains(s.rel->members, member)) return;
    // members and inSets are updated together so each mirrors the other.
    pushBack(s.relations().members, member);
    pushBack(m.relations().inSets, set);
}

void ProjectState::removeMember(uint32_t set, uint32_t member) {
    Node& s = node(set);
    if (s.type != OBJTYPE_SET) raise(DRAVO_E_META, describe(set) + " is not a set");
    // The member is looked up only so that node() checks it before anything changes.
    node(member);
    // Removing a non-member fails with DRAVO_E_NOTFOUND, and neither list changes.
    if (!s.rel || !eraseValue(s.rel->members, member))
        raise(DRAVO_E_NOTFOUND, describe(member) + " is not a member of " + describe(set));
    eraseValue(node(member).relations().inSets, set);
}

std::vector<uint32_t> ProjectState::membersOf(uint32_t set) {
    const Node& s = node(set);
    // Answers a copy, so callers may change membership while they iterate.
    return s.rel ? s.rel->members : std::vector<uint32_t>();
}

std::string ProjectState::linkProblem(uint32_t serial) {
    const Node& n = node(serial);
    // An object with no relations record has no ends or members to check.
    if (!n.rel) return "";
    std::string problem;
    if (n.type == OBJTYPE_CONNECTION)
        for (int side : {SRC, DST})
            if (problem.empty() && n.end(side)->target) problem = endProblem(serial, side, *n.end(side));
    if (n.type == OBJTYPE_SET)
        for (uint32_t m : std::vector<uint32_t>(n.rel->members))
            if (problem.empty()) problem = memberProblem(serial, m);
    return problem;
}

std::string ProjectState::endProblem(uint32_t connection, int side, const End& end) {
    Node& c = node(connection);
    const char* sideName = side == SRC ? "source" : "destination";
    Node* t = find(end.target);
    if (!t) return std::string("the ") + sideName + " end does not exist";
    const auto& kinds = side == SRC ? c.kind->srcKinds : c.kind->dstKinds;
    // The target must be a non-folder whose kind appears in the connection kind's list for that
    // side.
    if (t->isFolder() || !contains(kinds, t->kind))
        return "connection kind '" + c.kind->nameUtf8 + "' does not take " + describe(end.target) + " as its " +
               sideName;
    if (end.chain.empty()) {
        // With no chain, the target must be beside the connection in its model, or be a port.
        if (t->parent == c.parent) return "";
        // A port: an end inside a model that sits in the connection's model.
        const Node* holder = find(t->parent);
        // For example, if the connection sits in model M and the target sits in model P, which is
        // itself in M, the end is a port and is accepted.
        if (holder && holder->type == OBJTYPE_MODEL && holder->parent == c.parent) return "";
        return "the " + std::string(sideName) + " " + describe(end.target) + " is neither in " + describe(c.parent) +
               " nor in a model in it, and no chain of references leads to it";
    }
    // For example, the chain [R1, R2] is valid when R1 is beside the connection, R1 refers to R2,
    // and R2 refers to the model that holds the target.
    for (size_t i = 0; i < end.chain.size(); ++i) {
        uint32_t ref = end.chain[i];
        Node* r = find(ref);
        if (!r || r->type != OBJTYPE_REFERENCE)
            return std::string("the ") + sideName + " chain holds " + describe(ref) + ", which is not a reference";
        if (i == 0 && r->parent != c.parent)
            return std::string("the ") + sideName + " chain begins with " + describe(ref) + ", which is not in " +
                   describe(c.parent);
        if (i > 0 && node(end.chain[i - 1]).referred != ref)
            return std::string("in the ") + sideName + " chain, " + describe(end.chain[i - 1]) +
                   " does not refer to " + describe(ref);
    }
    uint32_t last = node(end.chain.back()).referred;
    // The last reference must refer to the target's parent. A last referred of 0 always fails,
    // even when the parent also reads 0.
    if (last != t->parent || !last)
        return std::string("the ") + sideName + " chain ends with " + describe(end.chain.back()) +
               ", which does not refer to " + describe(t->parent) + " that holds " + describe(end.target);
    return "";
}

// linkEnd does no validation, so callers check first as setEnd does. It keeps connPoints on the
// target and chainUses on every chain reference in step with the stored end.
void ProjectState::linkEnd(uint32_t connection, int side, End end) {
    Relations& r = node(connection).relations();
    const End& old = r.*endField(side);
    if (old == end) return;
    // The old entries are removed before the new ones are added, so an end that keeps its target
    // but changes its chain is re-indexed correctly.
    if (old.target) eraseValue(node(old.target).relations().connPoints, ConnPointRef{connection, side});
    for (uint32_t ref : old.chain) eraseValue(node(ref).relations().chainUses, connection);
    if (end.target) pushBack(node(end.target).relations().connPoints, ConnPointRef{connection, side});
    for (uint32_t ref : end.chain) pushBack(node(ref).relations().chainUses, connection);
    assign(r, endField(side), std::move(end));
}

void ProjectState::setEnd(uint32_t connection, int side, End end) {
    if (node(connection).type != OBJTYPE_CONNECTION) raise(DRAVO_E_META, describe(connection) + " is not a connection");
    // Validation happens before linkEnd, so a rejected end leaves the old end and its indices
    // untouched.
    std::string problem = endProblem(connection, side, end);
    if (!problem.empty()) raise(DRAVO_E_META, problem);
    linkEnd(connection, side, std::move(end));
}

uint32_t ProjectState::createConnection(uint32_t model, const MetaRole* role, End src, End dst) {
    // modelForNewChild checks the model and role before the role's kind is examined.
    modelForNewChild(model, role);
    if (role->kind->objType != OBJTYPE_CONNECTION)
        raise(DRAVO_E_META, "meta role '" + platform::utf16ToUtf8(role->name) + "' takes kind '" +
                                role->kind->nameUtf8 + "', which is not a connection kind");
    // The node exists before its ends are set, because endProblem compares each end with the
    // connection's parent.
    uint32_t c = addNode(newSerial(), OBJTYPE_CONNECTION, nullptr, role->kind, model, role).serial;
    setEnd(c, SRC, std::move(src));
    setEnd(c, DST, std::move(dst));
    // propagateNewChild runs only after both ends have passed their checks.
    propagateNewChild(model, c);
    return c;
}

}  // namespace Dravo
