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
// children of `source` they stand for.
void reqCreateMappingforDerivedObject(const ObjectHandle& source, const ObjectHandle& copy, AssociationMap& copies,
                                      bool same) {
    for (const ObjectHandle& b : source.GetAllChildren()) {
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
        for (const ObjectHandle& e : copy.GetAllChildren()) {
            if (e.archetype() != counterpart || e.hasRealArchetype()) continue;
            copies.emplace(b, e);  // an existing pairing stays
            reqCreateMappingforDerivedObject(b, e, copies, same);
            break;
        }
    }
}

// Whether the archetypes of the object's inherited children (recursively)
// have their copies already.
bool derivedChildrenMapped(const ObjectHandle& object, const AssociationMap& copies) {
    for (const ObjectHandle& b : object.GetAllChildren()) {
        ObjectHandle archetype;
        if (!hasInheritedArchetype(b, archetype)) continue;
        if (!copies.count(archetype) || !derivedChildrenMapped(b, copies)) return false;
    }
    return true;
}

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

// One object pass down the hierarchy below `source`.
void copyChildObjects(const ObjectHandle& source, const ObjectHandle& destination, Pass& pass) {
    checkSameClass(source.implementation(), destination.implementation());
    bool same = sameNetwork(source.implementation(), destination.implementation());
    AssociationMap& copies = pass.copies;

    auto walk = metamemo::compositionWalk(source.type());
    for (const metamemo::CompositionStep& step : *walk) {
        std::vector<ObjectHandle> children =
            handleList(source.implementation()->getChildren(step.childRole, step.childClass));
        for (const ObjectHandle& c : children) {
            ObjectHandle archetype = c.archetype();
            bool real = archetype && c.hasRealArchetype();
            ObjectHandle copy;
            auto known = copies.find(c);
            if (known != copies.end()) {
                copy = known->second;
                // An object mapped to itself would have its children copied
                // under itself.
                if (same && copy == c) internalError();
                if (archetype && !real) copy.implementation()->copyAttributesFrom(c.implementation());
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
                    copy = createCopy(destination, pass.network, step.childRole, c, archetypeCopy);
                    reqCreateMappingforDerivedObject(c, copy, copies, same);
                } else {
                    copy = createCopy(destination, pass.network, step.childRole, c, ObjectHandle());
                }
                ++pass.created;
                copies[c] = copy;
                copy.implementation()->copyAttributesFrom(c.implementation());
            }
            copyChildObjects(c, copy, pass);
        }
    }
}

// Within one network an archetype inside the copied hierarchy must be met
// before the objects derived from it; otherwise the derived copies would be
// made from the source archetype, which would then be copied into itself.
// Walks the hierarchy in the order of the object pass, before anything is
// created.
void checkArchetypeOrder(const ObjectHandle& top, const ObjectHandle& source, std::set<ObjectHandle>& met) {
    auto walk = metamemo::compositionWalk(source.type());
    for (const metamemo::CompositionStep& step : *walk) {
        for (const ObjectHandle& c : handleList(source.implementation()->getChildren(step.childRole, step.childClass))) {
            ObjectHandle archetype = c.archetype();
            if (archetype && c.hasRealArchetype() && !met.count(archetype) && isBelow(archetype, top))
                throw ardo_exception("ArdoCopy: an archetype inside the copied hierarchy comes after objects "
                                     "derived from it");
            met.insert(c);
            checkArchetypeOrder(top, c, met);
        }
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
        std::set<ObjectHandle> met;
        checkArchetypeOrder(s, s, met);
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
    copyLinks(source, destination, copies, false, true);
    copyLinks(source, destination, copies, false, false);
    return 0;
}

int copyLinks(ObjectImplementation* source, ObjectImplementation* destination, AssociationMap& copies, bool direct,
              bool simpleOnly) {
    if (source->type().uniqueId() != destination->type().uniqueId()) return -1;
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

    for (const ObjectHandle& c : handleList(source->getChildren(noChildRole, anyClass))) {
        auto it = copies.find(c);
        if (it == copies.end() || !it->second) internalError();
        int r = copyLinks(c.implementation(), it->second.implementation(), copies, direct, simpleOnly);
        if (r != 0) return r;
    }
    return 0;
}

}  // namespace Ardo
