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
// A model may tie archetypes in a knot that no order of creation unties: an
// object derived from an archetype inside a subtype of its own parent. When
// a pass gets no further, one derived object is made before its inherited
// children's archetypes have copies; the backend adds those children to it
// as the archetypes' copies come into being, and later passes pair them.
#include "ardo/copier.h"
#include "ardobase/copier_internal.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "ardo/data_network.h"
#include "ardo/uml.h"
#include "ardo/umlext.h"
#include "ardobase/derived_links.h"
#include "ardobase/generic_api.h"
#include "ardobase/meta_memo.h"
#include "ardobase/removed_object.h"

namespace Ardo {

namespace {

const ::Uml::Class anyClass;

[[noreturn]] void internalError() { throw ardo_exception("Internal ArdoCopy error"); }

// A copy's values: the source's, with the values a derived object or instance
// holds apart from its archetype's kept as the copy's own, so that a later
// change of the copy's archetype leaves them as it leaves the source's. A
// derived copy that holds the source's value already keeps following its
// archetype there (a backend whose derived objects keep every value written
// to them as their own would stop following it), and one that holds another
// takes the source's as its own (a value it held as its own would pass over
// a write that follows its archetype).
void copyValues(const ObjectHandle& copy, const ObjectHandle& source) {
    copy.implementation()->copyDifferingAttributesFrom(source.implementation(),
                                                       static_cast<bool>(copy.archetype()));
    copy.implementation()->copyLocalAttributesFrom(source.implementation());
}

bool sameNetwork(const ObjectImplementation* a, const ObjectImplementation* b) {
    return a->getDataNetwork() == b->getDataNetwork();
}

bool hasInheritedArchetype(const ObjectHandle& h, ObjectHandle& archetype) {
    archetype = h.archetype();
    return archetype && !h.hasRealArchetype();
}

// The source object whose copy is `copy`, or null.
ObjectHandle sourceOfCopy(const ObjectHandle& copy, const AssociationMap& copies) {
    auto found = std::find_if(copies.begin(), copies.end(), [&](const auto& c) { return c.second == copy; });
    return found != copies.end() ? found->first : ObjectHandle();
}

// An object's children in the order its backend keeps them. Where a walk
// stops at the first of several (a refusal names one), it takes them in this
// order and not in that of their unique ids, which XML documents hand out on
// first demand: what the process did before would choose which one is named.
std::vector<ObjectHandle> childrenInOrder(const ObjectHandle& o) {
    return handleList(o.implementation()->getChildren(noChildRole, anyClass));
}

// The name of an object in a message: its String attribute "name".
std::string nameForMessage(const ObjectHandle& o) {
    std::string name;
    if (!o.GetStrValue("name", name)) return "<no name specified>";
    return name.empty() ? "<empty string>" : name;
}

struct Pass {
    Pass(DataNetwork* n, AssociationMap& c, ObjectHandle t) : network(n), copies(c), top(std::move(t)) {}
    DataNetwork* network;
    AssociationMap& copies;
    ObjectHandle top;  // the source of the whole copy
    bool complete = true;
    int progress = 0;  // copies made or paired
    // One derived object may be made before the archetypes of its inherited
    // children have copies (a pass after one that got no further).
    bool deriveEarly = false;
    // The objects left for a later pass, each with the archetype it waits
    // for: its own, or one of its inherited children's.
    std::vector<std::pair<ObjectHandle, ObjectHandle>> left;

    void leave(const ObjectHandle& object, const ObjectHandle& archetype) {
        complete = false;
        left.emplace_back(object, archetype);
    }
};

[[noreturn]] void archetypeNotCopied(const ObjectHandle& object, const ObjectHandle& archetype, bool outside) {
    throw ardo_exception("Internal ArdoCopy error: " + objectForMessage(object) + " cannot be copied: its archetype " +
                         objectForMessage(archetype) +
                         (outside ? " is outside the copied hierarchy" : " cannot be copied before it"));
}

// Ends a copy that got no further: names the first object left. None waits
// for an archetype outside the copied hierarchy: within one network such an
// archetype stands for itself, and across two the copy is refused first.
[[noreturn]] void noFurther(const Pass& pass) {
    const auto& [object, archetype] = pass.left.front();
    archetypeNotCopied(object, archetype, false);
}

[[noreturn]] void noInheritedCopy(const ObjectHandle& object, const ObjectHandle& archetype) {
    throw ardo_exception("ArdoCopy: " + objectForMessage(object) +
                         " cannot be copied: the destination derived no copy of " + objectForMessage(archetype) +
                         " in the copy of its parent");
}

// The copy an archetype's derived objects take theirs from: its copy, or
// within one network, for one outside the copied hierarchy, the archetype
// itself. Null when there is none yet.
ObjectHandle archetypeCounterpart(const ObjectHandle& archetype, AssociationMap& copies, bool same,
                                  const ObjectHandle& top) {
    auto it = copies.find(archetype);
    if (it != copies.end()) return it->second;
    // One inside the copied hierarchy has its copy once the walk has met it,
    // wherever it lies: the objects derived from it wait for a later pass.
    if (!same || isBelow(archetype, top)) return ObjectHandle();
    copies[archetype] = archetype;
    return archetype;
}

// The children the backend derived under a copy as inherited children, by
// the archetype each copies; listed once, as a derived object may hold
// thousands, and listed again once when one is missing: the walk may have
// made it since.
class InheritedChildren {
public:
    explicit InheritedChildren(ObjectHandle copy) : copy_(std::move(copy)) {}

    // The child derived from `counterpart`, or null.
    ObjectHandle of(const ObjectHandle& counterpart) {
        if (lists_ == 0) list();
        auto found = byArchetype_.find(counterpart);
        if (found == byArchetype_.end() && lists_ == 1) {
            list();
            found = byArchetype_.find(counterpart);
        }
        return found == byArchetype_.end() ? ObjectHandle() : found->second;
    }

private:
    void list() {
        ++lists_;
        byArchetype_.clear();
        for (const ObjectHandle& e : childrenInOrder(copy_)) {
            ObjectHandle archetype;
            if (hasInheritedArchetype(e, archetype)) byArchetype_.emplace(std::move(archetype), e);
        }
    }

    ObjectHandle copy_;
    int lists_ = 0;
    std::map<ObjectHandle, ObjectHandle> byArchetype_;
};

// Pairs the children the backend derived under `copy` with the inherited
// children of `source` they stand for, depth first. An inherited child whose
// archetype has no copy yet has no counterpart yet either: the object pass
// pairs it once the backend has derived one. Hierarchies may be deep, so the
// walks below keep their own stacks.
void reqCreateMappingforDerivedObject(const ObjectHandle& source, const ObjectHandle& copy, AssociationMap& copies,
                                      bool same, const ObjectHandle& top) {
    struct Frame {
        std::vector<ObjectHandle> children;  // of the source object
        size_t next;
        InheritedChildren copy;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{childrenInOrder(source), 0, InheritedChildren(copy)});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.children.size()) {
            stack.pop_back();
            continue;
        }
        ObjectHandle b = f.children[f.next++];
        ObjectHandle archetype;
        if (!hasInheritedArchetype(b, archetype)) continue;
        ObjectHandle counterpart = archetypeCounterpart(archetype, copies, same, top);
        if (!counterpart) continue;
        if (ObjectHandle e = f.copy.of(counterpart)) {
            copies.emplace(b, e);  // an existing pairing stays
            stack.push_back(Frame{childrenInOrder(b), 0, InheritedChildren(e)});
        }
    }
}

// The first archetype of the object's inherited children (recursively) that
// has no copy yet; null when they all have theirs.
ObjectHandle unmappedArchetype(const ObjectHandle& object, const AssociationMap& copies) {
    std::vector<ObjectHandle> pending{object};
    while (!pending.empty()) {
        ObjectHandle o = std::move(pending.back());
        pending.pop_back();
        for (const ObjectHandle& b : childrenInOrder(o)) {
            ObjectHandle archetype;
            if (!hasInheritedArchetype(b, archetype)) continue;
            if (!copies.count(archetype)) return archetype;
            pending.push_back(b);
        }
    }
    return ObjectHandle();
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
        InheritedChildren inherited;  // of the destination
    };
    std::vector<Frame> stack;
    auto enter = [&](const ObjectHandle& s, const ObjectHandle& d) {
        checkSameClass(s.implementation(), d.implementation());
        bool same = sameNetwork(s.implementation(), d.implementation());
        stack.push_back(Frame{ChildWalk(s, d), same, InheritedChildren(d)});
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
        if (known == copies.end() && archetype && !real) {
            // Its copy comes with its parent's derived copy, or, when the copy
            // of its archetype was made after that, with the archetype's copy.
            ObjectHandle counterpart = archetypeCounterpart(archetype, copies, same, pass.top);
            if (!counterpart) {
                pass.leave(c, archetype);
                continue;
            }
            ObjectHandle e = f.inherited.of(counterpart);
            if (!e) noInheritedCopy(c, archetype);
            known = copies.emplace(c, e).first;
            ++pass.progress;
            reqCreateMappingforDerivedObject(c, e, copies, same, pass.top);
        }
        if (known != copies.end()) {
            copy = known->second;
            // An object mapped to itself would have its children copied
            // under itself.
            if (same && copy == c) internalError();
            if (archetype && !real) copyValues(copy, c);
        } else {
            if (real) {
                ObjectHandle archetypeCopy = archetypeCounterpart(archetype, copies, same, pass.top);
                if (!archetypeCopy) {
                    pass.leave(c, archetype);  // left for a later pass
                    continue;
                }
                if (!same) {
                    if (ObjectHandle waiting = unmappedArchetype(c, copies)) {
                        if (!pass.deriveEarly) {
                            pass.leave(c, waiting);
                            continue;
                        }
                        pass.deriveEarly = false;
                    }
                }
                copy = createCopy(dest, pass.network, step->childRole, c, archetypeCopy);
                reqCreateMappingforDerivedObject(c, copy, copies, same, pass.top);
            } else {
                copy = createCopy(dest, pass.network, step->childRole, c, ObjectHandle());
            }
            ++pass.progress;
            copies[c] = copy;
            copyValues(copy, c);
        }
        enter(c, copy);
    }
}

// Calls `visit` on every object below `top`, in the order of the object pass;
// hierarchies may be deep, so the walk keeps its own stack.
template <class Visit>
void forEachBelow(const ObjectHandle& top, Visit&& visit) {
    std::vector<ChildWalk> stack;
    stack.emplace_back(top, ObjectHandle());
    while (!stack.empty()) {
        ObjectHandle c = stack.back().nextChild();
        if (!c) {
            stack.pop_back();
            continue;
        }
        visit(c);
        stack.emplace_back(c, ObjectHandle());
    }
}

[[noreturn]] void lacksInheritedChild(const ObjectHandle& object, const ObjectHandle& missing, const char* refusal) {
    throw ardo_exception("ArdoCopy: " + objectForMessage(object) + " cannot be copied: it holds no inherited copy of " +
                         objectForMessage(missing) + ", which the destination cannot leave out (" + refusal + ")");
}

// A derived copy holds a copy of every child of its archetype, and the one a
// source object lacks is deleted from it after the objects are made, which a
// backend without a way back may refuse: told before anything changes. The
// destination's own children stay, inherited ones too, as they stay on any
// destination; every copy made below it derives the children of its source's
// archetype (or of that archetype's copy: the same children). `objects`: the
// source's subtree, the source first.
void checkInheritedChildrenKept(const ObjectHandle& source, const ObjectHandle& destination,
                                const std::vector<ObjectHandle>& objects) {
    const ObjectImplementation* backend = destination.implementation();
    const char* refusals[2] = {backend->inheritedChildDeletionRefusal(false),
                               backend->inheritedChildDeletionRefusal(true)};
    if (!refusals[0] && !refusals[1]) return;  // the backend deletes them, or takes the copy back
    // The walk below reads the children of each composition on its own, a
    // look at every child for each in the XML backend: made only where an
    // object below the source has an archetype.
    if (std::none_of(objects.begin() + 1, objects.end(), [](const ObjectHandle& o) { return o.archetype(); }))
        return;
    auto heldArchetypes = [](const ObjectHandle& o) {
        std::set<ObjectHandle> held;
        ObjectHandle archetype;
        for (const ObjectHandle& c : o.GetAllChildren())
            if (hasInheritedArchetype(c, archetype)) held.insert(archetype);
        return held;
    };
    forEachBelow(source, [&](const ObjectHandle& c) {
        const ObjectHandle archetype = c.archetype();
        const char* refusal = refusals[c.isInstance() ? 1 : 0];
        if (!archetype || !refusal) return;
        const std::set<ObjectHandle> held = heldArchetypes(c);
        for (const ObjectHandle& child : childrenInOrder(archetype))
            if (!held.count(child)) lacksInheritedChild(c, child, refusal);
    });
}

[[noreturn]] void linksOutside(const ObjectHandle& object, const ObjectHandle& peer) {
    throw ardo_exception("Internal ArdoCopy error: " + objectForMessage(object) + " links to " +
                         objectForMessage(peer) + ", which is outside the copied hierarchy");
}

// Every object of the subtree in the order copyLinks takes them: each object
// before its children, the children one after another, each with its whole
// subtree.
std::vector<ObjectHandle> subtreeInOrder(ObjectImplementation* source) {
    std::vector<ObjectHandle> objects;
    std::vector<ObjectHandle> stack{ObjectHandle(source->clone())};
    while (!stack.empty()) {
        objects.push_back(std::move(stack.back()));
        stack.pop_back();
        std::vector<ObjectHandle> children =
            handleList(objects.back().implementation()->getChildren(noChildRole, anyClass));
        stack.insert(stack.end(), std::make_move_iterator(children.rbegin()),
                     std::make_move_iterator(children.rend()));
    }
    return objects;
}

// Across networks a link can only lead to a copy: the first link of the
// objects, in the order the links are copied (simple ones, then those over
// association classes, as `passes` asks), that leads to an object `inside`
// does not hold.
template <class Inside>
void checkLinksInside(const std::vector<ObjectHandle>& objects, std::initializer_list<bool> passes, Inside&& inside) {
    for (bool simpleOnly : passes)
        for (const ObjectHandle& o : objects) {
            auto walk = metamemo::associationWalk(o.type());
            for (const metamemo::RolePair& rp : *walk) {
                const bool hasClass = static_cast<bool>(rp.assocClass);
                if (simpleOnly == hasClass) continue;
                const int mode = hasClass ? LINKS : PEERS;
                for (const ObjectHandle& p : handleList(o.implementation()->getAssociation(rp.peer, mode)))
                    if (!inside(p)) linksOutside(o, p);
            }
        }
}

// What the object pass or the links would refuse only after the copy may
// have changed the destination, told before anything changes. Within one
// network the destination's own inherited children stand for the source's,
// at every level below them: each must be there (deeper derived copies are
// made by the pass, and hold theirs). Across two networks an archetype has a
// copy only when it lies inside the copied hierarchy, so an object whose
// archetype lies outside would never be made, and a link can only lead to a
// copy (a model's root holds every object its objects link to). `objects`:
// the source's subtree in the link pass's order.
void checkBeforeCopying(const ObjectHandle& source, const ObjectHandle& destination, bool same,
                        const std::vector<ObjectHandle>& objects) {
    if (same) {
        std::vector<std::pair<ObjectHandle, ObjectHandle>> work{{source, destination}};
        while (!work.empty()) {
            const auto [s, d] = std::move(work.back());
            work.pop_back();
            InheritedChildren inherited(d);
            for (const ObjectHandle& c : childrenInOrder(s)) {
                ObjectHandle archetype;
                if (!hasInheritedArchetype(c, archetype)) continue;
                ObjectHandle e = inherited.of(archetype);
                if (!e) noInheritedCopy(c, archetype);
                work.emplace_back(c, std::move(e));
            }
        }
        return;
    }
    // A model's root holds every object its objects derive from or link to.
    if (!source.parent()) return;
    std::vector<ObjectHandle> below;
    forEachBelow(source, [&](const ObjectHandle& c) { below.push_back(c); });
    const std::set<ObjectHandle> inside(below.begin(), below.end());
    for (const ObjectHandle& c : below) {
        ObjectHandle archetype = c.archetype();
        if (archetype && !inside.count(archetype)) archetypeNotCopied(c, archetype, true);
    }
    checkLinksInside(objects, {true, false}, [&](const ObjectHandle& p) { return inside.count(p) != 0; });
}

// Across two networks the copy of an inherited child is the one the
// destination derives, in the copy of its parent, from the copy of its
// archetype. An inherited child that an XML document moved out of the object
// derived from its archetype's parent lies where the destination derives no
// such copy: the object pass would refuse it only after it made the objects
// before it. `objects`: the source's subtree, the source first.
void checkInheritedChildrenPlaced(const ObjectHandle& source, const std::vector<ObjectHandle>& objects) {
    ObjectHandle archetype;
    auto misplaced = [&](const ObjectHandle& c) {
        return hasInheritedArchetype(c, archetype) && c.parent().archetype() != archetype.parent();
    };
    if (std::none_of(objects.begin() + 1, objects.end(), misplaced)) return;
    // Named as the object pass meets them, which reads each composition's
    // children apart: a walk made only where there is one to name.
    forEachBelow(source, [&](const ObjectHandle& c) {
        if (misplaced(c)) noInheritedCopy(c, archetype);
    });
}

// How many archetypes lie above the object: its own, that one's and so on.
// `known` keeps the depths found, so that a long chain of derived objects
// is walked once and not once per object.
size_t archetypeDepth(const ObjectHandle& object, std::map<ObjectHandle, size_t>& known) {
    std::vector<ObjectHandle> chain;  // the object and the archetypes above it not met before
    size_t depth = 0;  // that of the chain's last
    for (ObjectHandle a = object; a; a = a.archetype()) {
        auto found = known.find(a);
        if (found != known.end()) {
            depth = found->second + 1;
            break;
        }
        chain.push_back(a);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) known.emplace(*it, depth++);
    return known.at(object);
}

// A derived copy holds every inherited child its backend derives, but the
// source may lack some: the XML backend lets a subtype delete one. Such a
// child is deleted from the copy too where the destination allows it;
// otherwise the copy would silently hold an object its source does not, and
// it is refused.
//
// Each copy is settled after the copy it derives from: a child deleted there
// leaves the copies derived from it too, so the copy of an instance of a
// subtype that deleted a child loses it with the subtype's, where deleting
// it from the instance itself would be refused. Objects at one depth of
// archetypes are taken in the order of `objects` (the source's subtree, each
// before its children), and their copies' children in their backend's order,
// so that which refusal is met does not depend on unique ids.
void dropInheritedCopiesTheSourceLacks(const std::vector<ObjectHandle>& objects, const AssociationMap& copies) {
    struct DerivedCopy {
        size_t depth;
        ObjectHandle source, copy;
    };
    std::map<ObjectHandle, size_t> depths;
    std::vector<DerivedCopy> derivedCopies;
    for (const ObjectHandle& source : objects) {
        if (!source.archetype()) continue;  // its copy derives nothing
        auto found = copies.find(source);
        // Equal handles lie in one network: an object outside the copy.
        if (found == copies.end() || found->second == source) continue;
        derivedCopies.push_back({archetypeDepth(source, depths), source, found->second});
    }
    std::stable_sort(derivedCopies.begin(), derivedCopies.end(),
                     [](const DerivedCopy& a, const DerivedCopy& b) { return a.depth < b.depth; });
    for (const auto& [depth, source, copy] : derivedCopies) {
        std::set<ObjectHandle> paired;  // objects of the destination
        for (const ObjectHandle& child : source.GetAllChildren()) {
            auto it = copies.find(child);
            if (it != copies.end()) paired.insert(it->second);
        }
        for (const ObjectHandle& e : childrenInOrder(copy)) {
            ObjectHandle counterpart;
            if (!hasInheritedArchetype(e, counterpart) || paired.count(e)) continue;
            try {
                e.implementation()->detach();
            } catch (const ardo_exception& refusal) {
                // Named by the source object the missing child would copy.
                const ObjectHandle original = sourceOfCopy(counterpart, copies);
                lacksInheritedChild(source, original ? original : counterpart, refusal.what());
            }
        }
    }
}

// The copier's link pass: copyLinks over the whole copy (`objects`, the
// source's subtree in order), simple links first, from the source's links as
// they were before it. `same` where the source and the destination lie in one
// network.
void copyHierarchyLinks(std::vector<ObjectHandle> objects, ObjectImplementation* destination, AssociationMap& copies,
                        bool same);

int copyHierarchy(ObjectImplementation* source, ObjectImplementation* destination, DataNetwork* destinationNetwork,
                  AssociationMap& copies, bool checkPeerCounts) {
    if (!copies.empty()) throw ardo_exception("Association map copied objects should be empty!");
    // A deleted destination would otherwise be taken for one in another
    // network, and refused for the source's links instead.
    refuseIfGone(source);
    refuseIfGone(destination);
    ObjectHandle s(source->clone());
    ObjectHandle d(destination->clone());
    DataNetwork* network = destinationNetwork ? destinationNetwork : destination->getDataNetwork();

    const bool same = sameNetwork(source, destination);
    if (same) {
        if (d == s || isBelow(d, s))
            throw ardo_exception("ArdoCopy: cannot copy an object into itself or into its own subtree");
        // What the copy gives the destination would be passed down to the
        // source while it is read.
        for (ObjectHandle a = s.archetype(); a; a = a.archetype())
            if (a == d) throw ardo_exception("ArdoCopy: cannot copy an object onto an archetype it is derived from");
        // A reference out of the copied hierarchy keeps its target.
        checkCopiesHoldOnePeer(s, true);
    }
    checkSameClass(source, destination);
    // The source's subtree as the checks see it. Across networks the copy
    // cannot change it, and the link pass takes it as it is; within one it
    // may gain inherited children while the objects are made.
    std::vector<ObjectHandle> objects = subtreeInOrder(source);
    checkBeforeCopying(s, d, same, objects);
    checkInheritedChildrenKept(s, d, objects);
    if (!same) checkInheritedChildrenPlaced(s, objects);
    if (checkPeerCounts) checkCopiedHoldOnePeer(objects);

    // A copy refused halfway leaves the destination's model as it was where
    // its backend can take back what the copy changed.
    DataNetwork* holder = destination->getDataNetwork();
    (holder ? holder : network)->allOrNothing([&] {
        Pass pass(network, copies, s);
        bool deriveEarly = false;
        for (;;) {
            pass.complete = true;
            pass.progress = 0;
            pass.deriveEarly = deriveEarly;
            pass.left.clear();
            copyChildObjects(s, d, pass);
            if (pass.complete) break;
            // Repeated, a pass that gets no further even with a derived object
            // made early would be repeated forever.
            if (pass.progress == 0 && deriveEarly) noFurther(pass);
            deriveEarly = pass.progress == 0;
        }
        // Within one network the source may have gained inherited children
        // while the objects were made.
        if (same) objects = subtreeInOrder(source);
        dropInheritedCopiesTheSourceLacks(objects, copies);

        copyValues(d, s);
        // Every object of the copy gets its source's links as they are, the
        // links a derived copy leaves out of its archetype's included: none is
        // passed down from a copied archetype to the copies derived from it. The
        // objects derived from the destination that the copy does not hold
        // follow its writes.
        DerivedLinks::Spare spare(copies);
        copyHierarchyLinks(same ? subtreeInOrder(source) : std::move(objects), destination, copies, same);
    });
    return 0;
}

}  // namespace

int copyObjectHierarchy(ObjectImplementation* source, ObjectImplementation* destination,
                        DataNetwork* destinationNetwork, AssociationMap& copies) {
    return copyHierarchy(source, destination, destinationNetwork, copies, true);
}

int copyObjectHierarchyTried(ObjectImplementation* source, ObjectImplementation* destination,
                             DataNetwork* destinationNetwork, AssociationMap& copies) {
    return copyHierarchy(source, destination, destinationNetwork, copies, false);
}

void checkSourceHoldsOnePeer(ObjectImplementation* source) { checkCopiedHoldOnePeer(subtreeInOrder(source)); }

namespace {

// A copy that cannot leave out a link its source lacks: the destination
// would fill in the link from the copy's archetype.
[[noreturn]] void cannotLeaveOut(const ObjectHandle& lacking, const std::string& role, const ardo_exception& refusal) {
    throw ardo_exception("ArdoCopy: " + objectForMessage(lacking) + " cannot be copied: it has no link over role " +
                         role + ", which its copy takes from its archetype and the destination cannot leave out (" +
                         refusal.what() + ")");
}

// What the copier's link pass works from. Within one network a part of the
// source may be derived from the destination (a copy onto an object whose
// derived objects lie in the source): the copy's writes then reach the
// source, so its links are read once, before anything is written, and the
// copy does not depend on the order it writes in. Across networks the writes
// cannot reach the source, which is read as the pass goes.
class LinkCopy {
public:
    LinkCopy(std::vector<ObjectHandle> objects, AssociationMap& copies, bool same)
        : copies(copies), objects_(std::move(objects)), same_(same) {
        sources_.reserve(copies.size());
        for (const auto& [s, copy] : copies)
            if (s != copy) sources_.emplace(copy, s);
        if (!same) return;
        links_.resize(objects_.size());
        for (size_t i = 0; i < objects_.size(); ++i) {
            const ObjectHandle& o = objects_[i];
            places_.emplace(o, i);
            auto walk = metamemo::associationWalk(o.type());
            for (const metamemo::RolePair& rp : *walk) read(i, rp.peer, rp.assocClass ? LINKS : PEERS);
            const auto ends = linkEndRoles(o.type());
            for (const ::Uml::AssociationRole& end : *ends) read(i, end, TARGETFROMCLASS);
        }
    }

    // The source's objects, each before its children.
    const std::vector<ObjectHandle>& sourceObjects() const { return objects_; }

    // The links of an object of the source as they were before the copy.
    std::vector<ObjectHandle> linksOf(ObjectImplementation* o, const ::Uml::AssociationRole& role, int mode) const {
        if (places_.empty()) return handleList(o->getAssociation(role, mode));
        const ObjectHandle h(o->clone());
        auto place = places_.find(h);
        if (place == places_.end()) return handleList(o->getAssociation(role, mode));
        const Links* found = find(place->second, role.uniqueId(), mode);
        return found ? found->links : std::vector<ObjectHandle>();
    }

    // Whether the links of an object of the source over the role, before the
    // copy, include `target`. A long list (a set's members, each of which
    // asks) is looked up by hash.
    bool linksTo(const ObjectHandle& o, const ::Uml::AssociationRole& role, const ObjectHandle& target) const {
        // Across networks the source's links lead into its own network only.
        if (!same_) return false;
        auto place = places_.find(o);
        if (place == places_.end()) {
            const std::vector<ObjectHandle> links = handleList(o.implementation()->getAssociation(role, PEERS));
            return std::find(links.begin(), links.end(), target) != links.end();
        }
        const Links* found = find(place->second, role.uniqueId(), PEERS);
        if (!found) return false;
        const std::vector<ObjectHandle>& links = found->links;
        if (links.size() <= 8) return std::find(links.begin(), links.end(), target) != links.end();
        if (found->index.empty()) found->index.insert(links.begin(), links.end());
        return found->index.count(target) != 0;
    }

    // The object of the source that `o` is the copy of, or null when the
    // copy did not make `o` or pair it with one.
    ObjectHandle sourceOf(const ObjectHandle& o) const {
        auto found = sources_.find(o);
        return found != sources_.end() ? found->second : ObjectHandle();
    }

    AssociationMap& copies;

private:
    // Handles of one network: told apart by their unique ids.
    struct HandleHash {
        size_t operator()(const ObjectHandle& o) const { return o.uniqueId(); }
    };
    // An object's links over one role in one mode; only those it has.
    struct Links {
        uint32_t role;
        int mode;
        std::vector<ObjectHandle> links;
        mutable std::unordered_set<ObjectHandle, HandleHash> index;  // made on first need
    };
    void read(size_t place, const ::Uml::AssociationRole& role, int mode) {
        std::vector<ObjectHandle> links = handleList(objects_[place].implementation()->getAssociation(role, mode));
        if (!links.empty()) links_[place].push_back(Links{role.uniqueId(), mode, std::move(links), {}});
    }
    const Links* find(size_t place, uint32_t role, int mode) const {
        for (const Links& l : links_[place])
            if (l.role == role && l.mode == mode) return &l;
        return nullptr;
    }

    std::vector<ObjectHandle> objects_;
    std::unordered_map<ObjectHandle, size_t, HandleHash> places_;
    std::vector<std::vector<Links>> links_;  // by place in objects_
    // Copy -> source, for each object of the copy: hashed, as a map ordered
    // by handles asks both objects of each comparison for their ids.
    std::unordered_map<ObjectHandle, ObjectHandle, HandleHash> sources_;
    bool same_;
};

// The links of `o` over the role, as the copier's link pass sees them.
std::vector<ObjectHandle> sourceLinks(ObjectImplementation* o, const ::Uml::AssociationRole& role, int mode,
                                      const LinkCopy* state) {
    return state ? state->linksOf(o, role, mode) : handleList(o->getAssociation(role, mode));
}

// Where the source of the link object `link`, a copy, has its end over the
// role at another object of the copied hierarchy: that object's copy, where
// the end moves. Null otherwise.
ObjectHandle endWithinTheCopy(const ObjectHandle& link, const ::Uml::AssociationRole& role, const ObjectHandle& copy,
                              const AssociationMap& copies, const LinkCopy* state) {
    const ObjectHandle source = state ? state->sourceOf(link) : sourceOfCopy(link, copies);
    if (!source) return ObjectHandle();
    for (const ObjectHandle& end : sourceLinks(source.implementation(), role, TARGETFROMCLASS, state)) {
        auto paired = copies.find(end);
        // Objects outside the hierarchy are paired with themselves.
        if (paired != copies.end() && paired->second != end && paired->second != copy) return paired->second;
    }
    return ObjectHandle();
}

// The copy's link objects over the role that are not in `kept` lose their end
// at the copy. Through the link object, not the end: a backend may delete
// the link objects an end drops (the environment does), and a copy whose
// source holds a link object lacking that end must hold it alike. A link
// object whose source has that end elsewhere in the copy moves it there
// first: the environment can not take an end away, and the end written next
// would drop the link object (the environment deletes it).
void dropEndsOfOtherLinks(ObjectImplementation* destination, const metamemo::RolePair& rp,
                          const std::vector<ObjectHandle>& kept, const AssociationMap& copies, const LinkCopy* state,
                          bool direct) {
    const ObjectHandle copy(destination->clone());
    for (const ObjectHandle& link : handleList(destination->getAssociation(rp.peer, LINKS))) {
        if (std::find(kept.begin(), kept.end(), link) != kept.end()) continue;
        if (const ObjectHandle end = endWithinTheCopy(link, rp.own, copy, copies, state)) {
            // An end that holds one link object at most, and holds one,
            // takes this one when its own list is written.
            if (!reachesOnePeer(rp.peer) || end.getAssociation(rp.peer, LINKS).empty())
                link.implementation()->setAssociation(rp.own, {end.implementation()}, TARGETFROMCLASS, direct);
            continue;
        }
        try {
            link.implementation()->setAssociation(rp.own, {}, TARGETFROMCLASS, direct);
        } catch (const ardo_exception& refusal) {
            const ObjectHandle source = sourceOfCopy(link, copies);
            cannotLeaveOut(source ? source : link, rp.ownName, refusal);
        }
    }
}

// Where the source has no link over a role, the copy may still have one: a
// derived copy takes its archetype's links. The copy drops them but those in
// `kept`, or the copy is refused, naming the object and the role.
void leaveOut(ObjectImplementation* source, ObjectImplementation* destination, const ::Uml::AssociationRole& role,
              const std::string& roleName, int mode, bool direct, const std::vector<ObjectHandle>& kept = {}) {
    if (handleList(destination->getAssociation(role, mode)).size() == kept.size()) return;
    std::vector<ObjectImplementation*> peers;
    for (const ObjectHandle& k : kept) peers.push_back(k.implementation());
    try {
        destination->setAssociation(role, peers, mode, direct);
    } catch (const ardo_exception& refusal) {
        cannotLeaveOut(ObjectHandle(source->clone()), roleName, refusal);
    }
}

// Whether the role's peers own its links: the object is the target of
// references or the member of sets over it.
bool ownedByPeers(const metamemo::RolePair& rp) {
    return !rp.assocClass && (rp.ownName == "ref" || rp.ownName == "members");
}

// Over a role whose peers own the links (the target of references, the
// member of sets), the copier's link pass writes, on the copy's side, only
// the links of the owners it copies, as their sources hold them: a reference
// or a set it does not copy (one outside the hierarchy that leads to the
// destination, or one derived from the destination that follows the copy's
// writes) keeps what it holds, and a copied owner whose source leads here
// keeps its link whichever side is written first. These are the copy's links
// that stay.
std::vector<ObjectHandle> linksOwnedOutside(ObjectImplementation* destination, const metamemo::RolePair& rp,
                                            const LinkCopy* state) {
    std::vector<ObjectHandle> kept;
    if (!state || !ownedByPeers(rp)) return kept;
    const ObjectHandle here(destination->clone());
    for (const ObjectHandle& owner : handleList(destination->getAssociation(rp.peer, PEERS))) {
        const ObjectHandle source = state->sourceOf(owner);
        // An owner whose source led to this object's source is among the
        // links copied; one whose source led to this very object (outside the
        // source) keeps that link on its copy.
        if (!source || state->linksTo(source, rp.own, here)) kept.push_back(owner);
    }
    return kept;
}

void dropLinksTheSourceLacks(ObjectImplementation* source, ObjectImplementation* destination,
                             const metamemo::RolePair& rp, int mode, const AssociationMap& copies,
                             const LinkCopy* state, bool direct) {
    if (mode == LINKS) return dropEndsOfOtherLinks(destination, rp, {}, copies, state, direct);
    leaveOut(source, destination, rp.peer, rp.peerName, mode, direct, linksOwnedOutside(destination, rp, state));
}

// The links of one object copied onto its copy; false when the two are of
// different classes. With `state`, as the copier's link pass makes them.
bool copyOwnLinks(ObjectImplementation* source, ObjectImplementation* destination, AssociationMap& copies,
                  const LinkCopy* state, bool direct, bool simpleOnly) {
    if (source->type().uniqueId() != destination->type().uniqueId()) return false;
    bool same = sameNetwork(source, destination);
    // Only a derived copy holds links the copier did not write: those it
    // took from its archetype.
    const bool derivedCopy = static_cast<bool>(ObjectHandle(destination->getArchetype()));

    auto walk = metamemo::associationWalk(source->type());
    for (const metamemo::RolePair& rp : *walk) {
        // rp.peer is the role over which the source reaches its peers.
        bool hasClass = static_cast<bool>(rp.assocClass);
        if (simpleOnly == hasClass) continue;
        int mode = hasClass ? LINKS : PEERS;
        std::vector<ObjectHandle> links = sourceLinks(source, rp.peer, mode, state);
        if (links.empty()) {
            if (derivedCopy) dropLinksTheSourceLacks(source, destination, rp, mode, copies, state, direct);
            continue;
        }
        std::vector<ObjectHandle> taken;
        for (const ObjectHandle& p : links) {
            ObjectHandle value;
            auto it = copies.find(p);
            if (it != copies.end()) {
                // An owner outside the hierarchy (paired with itself: a reference, a set or a
                // link object) keeps its link to the source.
                if (state && (hasClass || ownedByPeers(rp)) && it->second == p) continue;
                value = it->second;
            } else if (!same) {
                // Across networks a link can only lead to a copy.
                linksOutside(ObjectHandle(source->clone()), p);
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
        std::vector<ObjectHandle> stay = linksOwnedOutside(destination, rp, state);
        if (!stay.empty()) {
            std::set<ObjectHandle> given(taken.begin(), taken.end());
            for (ObjectHandle& o : stay)
                if (given.insert(o).second) taken.push_back(std::move(o));
        }
        if (hasClass && derivedCopy) dropEndsOfOtherLinks(destination, rp, taken, copies, state, direct);
        std::vector<ObjectImplementation*> peers;
        peers.reserve(taken.size());
        for (const ObjectHandle& t : taken) peers.push_back(t.implementation());
        destination->setAssociation(rp.peer, peers, mode, direct);
    }
    // A derived link object's end out of the copied hierarchy has no object
    // inside it that gives the copy its end, or takes it away.
    if (derivedCopy && !simpleOnly) {
        // Held here: an answer about an unsealed diagram lives as long as its holder.
        const auto ends = linkEndRoles(destination->type());
        for (const ::Uml::AssociationRole& end : *ends)
            if (sourceLinks(source, end, TARGETFROMCLASS, state).empty())
                leaveOut(source, destination, end, ::Uml::effectiveRoleName(end), TARGETFROMCLASS, direct);
    }
    return true;
}

// copyLinks over the source's objects in `objects`, each before its children.
int copyLinksOf(const std::vector<ObjectHandle>& objects, ObjectImplementation* destination, AssociationMap& copies,
                const LinkCopy* state, bool direct, bool simpleOnly) {
    if (!copyOwnLinks(objects.front().implementation(), destination, copies, state, direct, simpleOnly)) return -1;
    for (size_t i = 1; i < objects.size(); ++i) {
        auto it = copies.find(objects[i]);
        if (it == copies.end() || !it->second) internalError();
        if (!copyOwnLinks(objects[i].implementation(), it->second.implementation(), copies, state, direct, simpleOnly))
            return -1;
    }
    return 0;
}

void copyHierarchyLinks(std::vector<ObjectHandle> objects, ObjectImplementation* destination, AssociationMap& copies,
                        bool same) {
    const LinkCopy state(std::move(objects), copies, same);
    copyLinksOf(state.sourceObjects(), destination, copies, &state, false, true);
    copyLinksOf(state.sourceObjects(), destination, copies, &state, false, false);
}

}  // namespace

int copyLinks(ObjectImplementation* source, ObjectImplementation* destination, AssociationMap& copies, bool direct,
              bool simpleOnly) {
    refuseIfGone(source);
    refuseIfGone(destination);
    const std::vector<ObjectHandle> objects = subtreeInOrder(source);
    // What the walk would meet part way, after it wrote the links of the
    // objects before, is told before it writes any: an object without a copy
    // of its class, and across networks a link to an object without a copy.
    if (source->type().uniqueId() != destination->type().uniqueId()) return -1;
    for (size_t i = 1; i < objects.size(); ++i) {
        auto it = copies.find(objects[i]);
        if (it == copies.end() || !it->second) internalError();
        if (it->second.type().uniqueId() != objects[i].type().uniqueId()) return -1;
    }
    if (!sameNetwork(source, destination))
        checkLinksInside(objects, {simpleOnly}, [&](const ObjectHandle& p) { return copies.count(p) != 0; });
    return copyLinksOf(objects, destination, copies, nullptr, direct, simpleOnly);
}

int copyLinksOfDerived(ObjectImplementation* source, ObjectImplementation* destination, AssociationMap& copies,
                       bool direct, bool simpleOnly) {
    return copyLinksOf(subtreeInOrder(source), destination, copies, nullptr, direct, simpleOnly);
}

}  // namespace Ardo
