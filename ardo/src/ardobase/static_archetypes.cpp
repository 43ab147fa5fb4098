// In-memory objects: archetypes, their derived objects and instances, and
// the copies of an archetype's subtree that a new derived object or instance
// gets, kept in step as the archetype changes.
#include <algorithm>
#include <unordered_set>

#include "ardo/copier.h"
#include "ardo/umlext.h"
#include "ardobase/copy_places.h"
#include "ardobase/derived_links.h"
#include "ardobase/meta_memo.h"
#include "ardobase/static_journal.h"
#include "ardobase/static_object.h"

namespace Ardo {

namespace {

// The copies made by one caller's createChild request: archetype objects and
// their copies, read by the link copier. Emptied when the outermost
// createChild returns, so it holds no references between requests.
AssociationMap& copyMap() {
    static auto* map = new AssociationMap();
    return *map;
}
int createDepth = 0;

struct CreateScope {
    CreateScope() { ++createDepth; }
    ~CreateScope() {
        if (--createDepth == 0) copyMap().clear();
    }
    CreateScope(const CreateScope&) = delete;
    CreateScope& operator=(const CreateScope&) = delete;
};

// Copying an archetype's subtree recurses once per level of the subtree. The
// refusals of createChild and setParent keep a copy from ever reaching
// itself; this bound turns anything they miss, and subtrees too deep for the
// stack, into an error instead of a crash.
constexpr int maxCopyNesting = 1000;
int copyNesting = 0;

struct CopyNesting {
    CopyNesting() {
        if (copyNesting >= maxCopyNesting)
            throw ardo_exception("Copying an archetype nests deeper than " + std::to_string(maxCopyNesting) +
                                 " levels");
        ++copyNesting;
    }
    ~CopyNesting() { --copyNesting; }
    CopyNesting(const CopyNesting&) = delete;
    CopyNesting& operator=(const CopyNesting&) = delete;
};

}  // namespace

bool StaticObject::hasRealArchetype() const {
    refuseIfRemoved();
    if (!archetype_)
        throw ardo_exception(
            "hasRealArchetype() can be evaluated only on instantiated  or derived objects, or (inherited)children of "
            "derived objects.");
    return realArchetype_;
}

std::vector<ObjectImplementation*> StaticObject::getDerived() const {
    refuseIfRemoved();
    OwnedRefs result;
    for (StaticObject* d : derived_)
        if (d->subtype_) result.add(d->clone());
    return result.take();
}

std::vector<ObjectImplementation*> StaticObject::getInstances() const {
    refuseIfRemoved();
    OwnedRefs result;
    for (StaticObject* d : derived_)
        if (!d->subtype_) result.add(d->clone());
    return result.take();
}

// Asked of every object a write of links changes: one list, subtypes first,
// and none made where there are no copies.
std::vector<ObjectImplementation*> StaticObject::getCopies() const {
    refuseIfRemoved();
    OwnedRefs result;
    if (derived_.empty()) return result.take();
    result.reserve(derived_.size());
    for (bool subtypes : {true, false})
        for (StaticObject* d : derived_)
            if (d->subtype_ == subtypes) result.add(d->clone());
    return result.take();
}

ObjectImplementation* StaticObject::getArchetype() const {
    refuseIfRemoved();
    return archetype_ ? archetype_->clone() : nullptr;
}

StaticObject::CopiesBelow StaticObject::inheritedCopiesBelow(const StaticObject* root,
                                                             const std::unordered_set<const StaticObject*>& archetypes) {
    CopiesBelow copies;
    if (archetypes.empty()) return copies;
    // Depth first, each object before its subtree, children in their order.
    std::vector<StaticObject*> stack;
    auto pushChildren = [&](const StaticObject* o) {
        const size_t above = stack.size();
        for (const auto& entry : o->children_) stack.push_back(entry.second);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(above), stack.end());
    };
    pushChildren(root);
    while (!stack.empty() && copies.size() < archetypes.size()) {
        StaticObject* o = stack.back();
        stack.pop_back();
        if (o->realArchetype_) continue;
        if (archetypes.count(o->archetype_)) copies.emplace(o->archetype_, o);
        pushChildren(o);
    }
    return copies;
}

void StaticObject::mirrorArchetypeRelation(StaticObject* derived) {
    if (!derived->archetype_) store::countDerived(true);
    derived->archetype_ = this;
    derived_.insert(derived);
}

void StaticObject::dropArchetypeRelation() {
    if (!archetype_) return;
    store::Journal::relating(this);
    archetype_->derived_.erase(this);
    archetype_ = nullptr;
    store::countDerived(false);
}

std::vector<StaticObject*> StaticObject::copyReach(StaticObject* o) {
    std::vector<StaticObject*> reach{o};
    for (size_t i = 0; i < reach.size(); ++i)
        for (StaticObject* d : reach[i]->derived_) reach.push_back(d);
    return reach;
}

void StaticObject::checkCopyPlace(StaticObject* archetype) {
    checkSameModel({archetype}, "Invalid archetype: it is");
    if (isAncestorOrSelf(archetype, this))
        throw ardo_exception("An archetype can not be derived or instantiated inside itself");
    // The new object is copied on into every object derived from this one; a
    // copy into one that lies inside the archetype would reach itself again.
    for (const StaticObject* o : copyReach(this))
        if (isAncestorOrSelf(archetype, o))
            throw ardo_exception(derivedBelowACopyOfItsOwn);
}

ObjectImplementation* StaticObject::createChild(const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls,
                                                ObjectImplementation* archetypeImpl, bool subtype,
                                                bool realArchetype, bool safeType) {
    TreeChange change(TreeChange::Made, this);
    StaticRef self(this);
    checkModifiable();
    refuseIfRemoved();
    if (isInstance() && realArchetype) throw ardo_exception("Instance objects can not be modified!");
    StaticObject* archetype = nullptr;
    if (!isNullImpl(archetypeImpl)) {
        archetype = of(archetypeImpl);
        if (!archetype) throw ardo_exception("Invalid archetype: not an in-memory object");
        archetype->checkModifiable();
        archetype->refuseIfRemoved();
    }
    ::Uml::CompositionChildRole childRole = resolveChildRole(role, cls, type());
    if (archetype) {
        if (archetype->type().uniqueId() != cls.uniqueId())
            throw ardo_exception("Type of archetype and type must be the same!");
        checkCopyPlace(archetype);
        checkCopiesHoldOnePeer(ObjectHandle(archetype->clone()));
    }
    CreateScope scope;
    return createWithCopies(childRole, cls, archetype, subtype, realArchetype, safeType);
}

void StaticObject::discardChild(StaticObject* made) {
    // Whatever the deletion meets, the error that made the child go is the
    // one to report.
    try {
        DataNetwork* network = made->getDataNetwork();
        made->leaveParent();
        made->deleteDetached(network);
    } catch (...) {
    }
    made->release();
}

StaticObject* StaticObject::makeChild(const ::Uml::CompositionChildRole& childRole, const ::Uml::Class& cls,
                                      StaticObject* archetype, bool subtype, bool realArchetype, bool safeType) {
    CopyNesting nesting;
    // The caller's class handle may not outlive the object: it keeps a
    // shared copy.
    StaticObject* n = make(cls, subtype, realArchetype);
    n->clone();  // the caller's reference
    enterChild(childRole.uniqueId(), n);
    store::Journal::made(n);
    try {
        if (!archetype) {
            n->setDefaultValues(false);
            return n;
        }
        archetype->mirrorArchetypeRelation(n);
        n->copyArchetypeAttributes();
        // The outermost copy of a subtree copies its links, once every object
        // of it has its copy.
        const bool outermost = copyNesting == 1;
        if (outermost) copyMap().clear();
        auto walk = metamemo::compositionWalk(archetype->type());
        for (const metamemo::CompositionStep& step : *walk) {
            OwnedRefs kids(archetype->getChildren(step.childRole, step.childClass));
            for (size_t i = 0; i < kids.size(); ++i) {
                ObjectHandle k(kids.take(i));
                StaticObject* kid = of(k);
                ::Uml::CompositionChildRole cr = resolveChildRole(step.childRole, k.type(), n->type());
                ObjectHandle copy(n->createWithCopies(cr, k.type(), kid, subtype, false, safeType));
                copyMap()[k] = copy;
            }
        }
        if (outermost) copyDerivedLinks(ObjectHandle(archetype->clone()), ObjectHandle(n->clone()), copyMap());
    } catch (...) {
        discardChild(n);
        throw;
    }
    return n;
}

StaticObject* StaticObject::createWithCopies(const ::Uml::CompositionChildRole& childRole, const ::Uml::Class& cls,
                                             StaticObject* archetype, bool subtype, bool realArchetype,
                                             bool safeType) {
    StaticObject* n = makeChild(childRole, cls, archetype, subtype, realArchetype, safeType);
    if (derived_.empty()) return n;
    // Each object derived from this one gets an inherited copy of the new
    // child, made from the copy in its own archetype: depth first, each
    // before the objects derived from it, with the walk's own stack as
    // archetype chains may be long.
    struct Step {
        ObjectHandle hold;  // empty for the new child: returned to the caller
        StaticObject* made;
        std::vector<StaticRef> derived;
        size_t next;
    };
    try {
        std::vector<Step> stack;
        std::unordered_set<const StaticObject*> reached{this};
        stack.push_back(Step{ObjectHandle(), n, heldCopy(derived_), 0});
        while (!stack.empty()) {
            Step& top = stack.back();
            if (top.next == top.derived.size()) {
                stack.pop_back();
                continue;
            }
            StaticObject* o = top.derived[top.next++].get();
            StaticObject* from = top.made;
            if (!reached.insert(o).second)
                throw ardo_exception("Corrupt archetype relations: an object is derived twice from one archetype");
            // An object derived from this one is of its class: the role
            // resolved for this one holds there too.
            StaticObject* copy = o->type().uniqueId() == type().uniqueId()
                                     ? o->makeChild(childRole, cls, from, o->subtype_, false, false)
                                     : o->makeChild(resolveChildRole(childRole, cls, o->type()), cls, from, o->subtype_,
                                                    false, false);
            stack.push_back(Step{ObjectHandle(copy), copy, heldCopy(o->derived_), 0});
        }
    } catch (...) {
        discardChild(n);
        throw;
    }
    return n;
}

}  // namespace Ardo
