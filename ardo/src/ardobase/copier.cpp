// The model copier (ArdoCopy): copies an object hierarchy with its attributes
// and links, within one data network or between two networks of one diagram,
// through the object interface alone.
//
// The association map pairs every source object with its copy. A copy of an
// object derived from (or instantiated from) an archetype is derived in the
// same way from the archetype's copy; the children the backend then derives
// by itself are paired with their sources instead of being copied again.
// Across two networks an archetype has to be copied before the objects
// derived from it, so object passes repeat until one leaves nothing behind.
#include "ardo/copier.h"

#include "ardo/data_network.h"
#include "ardo/uml.h"
#include "ardo/umlext.h"
#include "ardobase/generic_api.h"
#include "ardobase/meta_memo.h"

namespace Ardo {

namespace {

const ::Uml::Class anyClass;

[[noreturn]] void internalError() { throw ardo_exception("Internal ArdoCopy error"); }

// A copy's values: the source's, with the values a derived object or instance
// holds apart from its archetype's kept as the copy's own, so that a later
// change of the copy's archetype leaves them as it leaves the source's.
void copyValues(const ObjectHandle& copy, const ObjectHandle& source) {
    copy.implementation()->copyAttributesFrom(source.implementation());
    copy.implementation()->copyLocalAttributesFrom(source.implementation());
}

bool sameNetwork(const ObjectImplementation* a, const ObjectImplementation* b) {
    return a->getDataNetwork() == b->getDataNetwork();
}

bool hasInheritedArchetype(const ObjectHandle& h, ObjectHandle& archetype) {
    archetype = h.archetype();
    return archetype && !h.hasRealArchetype();
}

// The name of an object in a message: its String attribute "name".
std::string nameForMessage(const ObjectHandle& o) {
    std::string name;
    if (!o.GetStrValue("name", name)) return "<no name specified>";
    return name.empty() ? "<empty string>" : name;
}

// Whether `object` lies strictly below `top` (same network).
bool isBelow(const ObjectHandle& object, const ObjectHandle& top) {
    for (ObjectHandle o = object.parent(); o; o = o.parent())
        if (o == top) return true;
    return false;
}

struct Pass {
    DataNetwork* network;
    AssociationMap& copies;
    bool complete = true;
    int created = 0;
};

// Pairs the children the backend derived under `copy` with the inherited
// children of `source` they stand for, depth first. Hierarchies may be deep,
// so the walks below keep their own stacks.
void reqCreateMappingforDerivedObject(const ObjectHandle& source, const ObjectHandle& copy, AssociationMap& copies,
                                      bool same) {
    struct Frame {
        std::vector<ObjectHandle> children;  // of the source object
        size_t next;
        ObjectHandle copy;
    };
    auto childrenOf = [](const ObjectHandle& o) {
        std::set<ObjectHandle> set = o.GetAllChildren();
        return std::vector<ObjectHandle>(set.begin(), set.end());
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{childrenOf(source), 0, copy});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.children.size()) {
            stack.pop_back();
            continue;
        }
        ObjectHandle b = f.children[f.next++];
        ObjectHandle archetype;
        if (!hasInheritedArchetype(b, archetype)) continue;
        ObjectHandle counterpart;
        auto it = copies.find(archetype);
        if (it != copies.end()) {
            counterpart = it->second;
        } else if (same) {
            counterpart = archetype;
            copies[archetype] = archetype;
        } else {
            throw ardo_exception("Internal ARDOCOPY error: reqCreateMappingforDerivedObject");
        }
        for (const ObjectHandle& e : f.copy.GetAllChildren()) {
            if (e.archetype() != counterpart || e.hasRealArchetype()) continue;
            copies.emplace(b, e);  // an existing pairing stays
            stack.push_back(Frame{childrenOf(b), 0, e});
            break;
        }
    }
}

// Whether the archetypes of the object's inherited children (recursively)
// have their copies already.
bool derivedChildrenMapped(const ObjectHandle& object, const AssociationMap& copies) {
    std::vector<ObjectHandle> pending{object};
    while (!pending.empty()) {
        ObjectHandle o = std::move(pending.back());
        pending.pop_back();
        for (const ObjectHandle& b : o.GetAllChildren()) {
            ObjectHandle archetype;
            if (!hasInheritedArchetype(b, archetype)) continue;
            if (!copies.count(archetype)) return false;
            pending.push_back(b);
        }
    }
    return true;
}

// The children of a source object in the order of the object pass: by the
// class's compositions, each list read when its composition's turn comes.
struct ChildWalk {
    ObjectHandle source;
    ObjectHandle destination;
    std::shared_ptr<const std::vector<metamemo::CompositionStep>> walk;
    size_t step = 0;  // the next composition to read
    std::vector<ObjectHandle> children;
    size_t next = 0;

    ChildWalk(ObjectHandle s, ObjectHandle d)
        : source(std::move(s)), destination(std::move(d)), walk(metamemo::compositionWalk(source.type())) {}

    const metamemo::CompositionStep* current = nullptr;  // the composition of the last child

    // The next child, or null once every composition is through.
    ObjectHandle nextChild() {
        while (next == children.size()) {
            if (step == walk->size()) return ObjectHandle();
            current = &(*walk)[step++];
            children = handleList(source.implementation()->getChildren(current->childRole, current->childClass));
            next = 0;
        }
        return children[next++];
    }
};

void checkSameClass(const ObjectImplementation* source, const ObjectImplementation* destination) {
    const ::Uml::Class& s = source->type();
    const ::Uml::Class& d = destination->type();
    if (s.uniqueId() != d.uniqueId())
        throw ardo_exception("Objects are of incompatible types: " + nameForMessage(s) + " <-> " + nameForMessage(d));
}

ObjectHandle createCopy(const ObjectHandle& parent, DataNetwork* network, const ::Uml::CompositionChildRole& role,
                        const ObjectHandle& child, const ObjectHandle& archetypeCopy) {
    const ::Uml::Class& cls = child.type();
    CreationClass creation(cls, network);
    ObjectImplementation* archetype = archetypeCopy ? archetypeCopy.implementation() : nullptr;
    bool subtype = archetypeCopy ? child.isSubtype() : false;
    bool safeType = archetypeCopy && creation.shared();
    return ObjectHandle(
        parent.implementation()->createChild(role, creation.get(), archetype, subtype, true, safeType));
}

// One object pass down the hierarchy below `source`, depth first.
void copyChildObjects(const ObjectHandle& source, const ObjectHandle& destination, Pass& pass) {
    AssociationMap& copies = pass.copies;
    struct Frame {
        ChildWalk children;
        bool same;
    };
    std::vector<Frame> stack;
    auto enter = [&](const ObjectHandle& s, const ObjectHandle& d) {
        checkSameClass(s.implementation(), d.implementation());
        bool same = sameNetwork(s.implementation(), d.implementation());
        stack.push_back(Frame{ChildWalk(s, d), same});
    };
    enter(source, destination);
    while (!stack.empty()) {
        Frame& f = stack.back();
        ObjectHandle c = f.children.nextChild();
        const metamemo::CompositionStep* step = f.children.current;
        if (!c) {
            stack.pop_back();
            continue;
        }
        const bool same = f.same;
        const ObjectHandle dest = f.children.destination;
        ObjectHandle archetype = c.archetype();
        bool real = archetype && c.hasRealArchetype();
        ObjectHandle copy;
        auto known = copies.find(c);
        if (known != copies.end()) {
            copy = known->second;
            // An object mapped to itself would have its children copied
            // under itself.
            if (same && copy == c) internalError();
            if (archetype && !real) copyValues(copy, c);
        } else if (archetype && !real) {
            continue;  // its copy comes with its parent's derived copy
        } else {
            if (real) {
                ObjectHandle archetypeCopy;
                auto a = copies.find(archetype);
                if (a != copies.end()) {
                    archetypeCopy = a->second;
                } else if (same) {
                    archetypeCopy = archetype;
                    copies[archetype] = archetype;
                }
                if (!archetypeCopy || (!same && !derivedChildrenMapped(c, copies))) {
                    pass.complete = false;  // left for a later pass
                    continue;
                }
                copy = createCopy(dest, pass.network, step->childRole, c, archetypeCopy);
                reqCreateMappingforDerivedObject(c, copy, copies, same);
            } else {
                copy = createCopy(dest, pass.network, step->childRole, c, ObjectHandle());
            }
            ++pass.created;
            copies[c] = copy;
            copyValues(copy, c);
        }
        enter(c, copy);
    }
}

// Within one network an archetype inside the copied hierarchy must be met
// before the objects derived from it; otherwise the derived copies would be
// made from the source archetype, which would then be copied into itself.
// Walks the hierarchy in the order of the object pass, before anything is
// created.
void checkArchetypeOrder(const ObjectHandle& top) {
    std::set<ObjectHandle> met;
    std::vector<ChildWalk> stack;
    stack.emplace_back(top, ObjectHandle());
    while (!stack.empty()) {
        ObjectHandle c = stack.back().nextChild();
        if (!c) {
            stack.pop_back();
            continue;
        }
        ObjectHandle archetype = c.archetype();
        if (archetype && c.hasRealArchetype() && !met.count(archetype) && isBelow(archetype, top))
            throw ardo_exception("ArdoCopy: an archetype inside the copied hierarchy comes after objects "
                                 "derived from it");
        met.insert(c);
        stack.emplace_back(c, ObjectHandle());
    }
}

}  // namespace

int copyObjectHierarchy(ObjectImplementation* source, ObjectImplementation* destination,
                        DataNetwork* destinationNetwork, AssociationMap& copies) {
    if (!copies.empty()) throw ardo_exception("Association map copied objects should be empty!");
    ObjectHandle s(source->clone());
    ObjectHandle d(destination->clone());
    DataNetwork* network = destinationNetwork ? destinationNetwork : destination->getDataNetwork();

    if (sameNetwork(source, destination)) {
        if (d == s || isBelow(d, s))
            throw ardo_exception("ArdoCopy: cannot copy an object into itself or into its own subtree");
        checkArchetypeOrder(s);
    }

    Pass pass{network, copies};
    do {
        pass.complete = true;
        pass.created = 0;
        copyChildObjects(s, d, pass);
        // A pass that leaves objects behind and copies nothing would be
        // repeated forever: an archetype outside the copied hierarchy.
        if (!pass.complete && pass.created == 0) internalError();
    } while (!pass.complete);

    destination->copyAttributesFrom(source);
    destination->copyLocalAttributesFrom(source);
    copyLinks(source, destination, copies, false, true);
    copyLinks(source, destination, copies, false, false);
    return 0;
}

namespace {

// The links of one object copied onto its copy; false when the two are of
// different classes.
bool copyOwnLinks(ObjectImplementation* source, ObjectImplementation* destination, AssociationMap& copies,
                  bool direct, bool simpleOnly) {
    if (source->type().uniqueId() != destination->type().uniqueId()) return false;
    bool same = sameNetwork(source, destination);

    auto walk = metamemo::associationWalk(source->type());
    for (const metamemo::RolePair& rp : *walk) {
        // rp.peer is the role over which the source reaches its peers.
        bool hasClass = static_cast<bool>(rp.assocClass);
        if (simpleOnly == hasClass) continue;
        int mode = hasClass ? LINKS : PEERS;
        std::vector<ObjectHandle> taken;
        for (const ObjectHandle& p : handleList(source->getAssociation(rp.peer, mode))) {
            ObjectHandle value;
            auto it = copies.find(p);
            if (it != copies.end()) {
                value = it->second;
            } else if (!same) {
                internalError();
            } else if (rp.peerName == "ref") {
                // A reference out of the copied hierarchy stays on the copy.
                value = p;
                copies[p] = p;
            } else {
                continue;
            }
            if (!value) internalError();
            taken.push_back(value);
        }
        if (taken.empty()) continue;  // the copy's links over the role stay as they are
        std::vector<ObjectImplementation*> peers;
        peers.reserve(taken.size());
        for (const ObjectHandle& t : taken) peers.push_back(t.implementation());
        destination->setAssociation(rp.peer, peers, mode, direct);
    }
    return true;
}

}  // namespace

// Each object before its children, the children one after another, each
// with its whole subtree.
int copyLinks(ObjectImplementation* source, ObjectImplementation* destination, AssociationMap& copies, bool direct,
              bool simpleOnly) {
    if (!copyOwnLinks(source, destination, copies, direct, simpleOnly)) return -1;
    struct Frame {
        std::vector<ObjectHandle> children;
        size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{handleList(source->getChildren(noChildRole, anyClass)), 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.children.size()) {
            stack.pop_back();
            continue;
        }
        ObjectHandle c = f.children[f.next++];
        auto it = copies.find(c);
        if (it == copies.end() || !it->second) internalError();
        ObjectHandle copy = it->second;
        if (!copyOwnLinks(c.implementation(), copy.implementation(), copies, direct, simpleOnly)) return -1;
        stack.push_back(Frame{handleList(c.implementation()->getChildren(noChildRole, anyClass)), 0});
    }
    return 0;
}

}  // namespace Ardo
