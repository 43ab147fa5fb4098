// In-memory objects: the composition tree (parents, children and moves,
// with inherited copies following their archetype's children) and deletion,
// also of whole trees when their network closes.
#include <algorithm>
#include <iostream>
#include <optional>
#include <unordered_set>

#include "ardo/project.h"
#include "ardo/umlext.h"
#include "ardobase/tree_moves.h"
#include "ardobase/copy_places.h"
#include "ardobase/static_object.h"
#include "ardobase/derived_links.h"
#include "ardobase/static_journal.h"

namespace Ardo {

namespace {

std::string describe(const ::Uml::Class& child, const ::Uml::Class& parent) {
    return std::string(child.name()) + "-s in " + std::string(parent.name()) + "-s";
}

// A role's composition, read as the role's parent under any parent role.
ObjectHandle compositionOf(const ObjectHandle& role) {
    return ObjectHandle(role.implementation()->getParent(noParentRole));
}

// The in-memory objects of a list of children.
std::unordered_set<const StaticObject*> staticObjectsIn(const std::vector<ObjectImplementation*>& list) {
    std::unordered_set<const StaticObject*> objects;
    for (ObjectImplementation* impl : list)
        if (const StaticObject* o = StaticObject::of(impl)) objects.insert(o);
    return objects;
}

}  // namespace

::Uml::CompositionChildRole resolveChildRole(const ::Uml::CompositionChildRole& role, const ::Uml::Class& child,
                                             const ::Uml::Class& parent) {
    ::Uml::CompositionChildRole cr = role;
    if (!cr) {
        ::Uml::Composition comp = ::Uml::compositionBetween(child, parent);
        if (!comp) throw ardo_exception("Role must be specified for " + describe(child, parent));
        cr = comp.childRole();
    }
    if (!::Uml::derivesFrom(parent, ::Uml::peerParentRole(cr).target()))
        throw ardo_exception("Invalid childrole specified for creating " + describe(child, parent));
    if (!::Uml::derivesFrom(child, cr.target()))
        throw ardo_exception("Invalid child specified: " + describe(child, parent));
    return cr;
}

// ---- the children of one object ----

std::pair<StaticObject::ChildList::const_iterator, StaticObject::ChildList::const_iterator>
StaticObject::ChildList::equal_range(uint32_t role) const {
    if (index_)
        for (const Group& g : index_->groups)
            if (g.role == role) return {const_iterator(g.first), const_iterator(g.last->nextSibling_)};
    return {end(), end()};
}

void StaticObject::ChildList::insert(uint32_t role, StaticObject* child) {
    if (!index_) index_.reset(new Index());
    auto& groups = index_->groups;
    auto g = std::lower_bound(groups.begin(), groups.end(), role,
                              [](const Group& a, uint32_t r) { return a.role < r; });
    StaticObject* before;  // the child it follows, null when it comes first
    if (g != groups.end() && g->role == role) {
        before = g->last;
        g->last = child;
    } else {
        before = g == groups.begin() ? nullptr : std::prev(g)->last;
        groups.insert(g, Group{role, child, child});
    }
    StaticObject* after = before ? before->nextSibling_ : (groups.size() > 1 ? groups[1].first : nullptr);
    child->prevSibling_ = before;
    child->nextSibling_ = after;
    if (before) before->nextSibling_ = child;
    if (after) after->prevSibling_ = child;
    child->childRole_ = role;
    ++index_->count;
}

void StaticObject::ChildList::erase(StaticObject* child) {
    auto& groups = index_->groups;
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.role == child->childRole_; });
    if (g->first == child && g->last == child)
        groups.erase(g);
    else if (g->first == child)
        g->first = child->nextSibling_;
    else if (g->last == child)
        g->last = child->prevSibling_;
    if (child->prevSibling_) child->prevSibling_->nextSibling_ = child->nextSibling_;
    if (child->nextSibling_) child->nextSibling_->prevSibling_ = child->prevSibling_;
    child->prevSibling_ = child->nextSibling_ = nullptr;
    if (--index_->count == 0) index_.reset();
}

void StaticObject::enterChild(uint32_t childRoleId, StaticObject* child) {
    store::Journal::placing(this, child);
    child->clone();
    children_.insert(childRoleId, child);
    child->parent_ = this;
    // A subtree moved here from another open model would go on naming the
    // network it left, and its links would be taken for links between models.
    if (child->networkId_ != noNetwork && child->networkId_ != networkId_) {
        child->networkId_ = noNetwork;
        walkBelow(child, [](StaticObject* o) {
            o->networkId_ = noNetwork;
            return false;
        });
    }
}

void StaticObject::leaveParent() {
    if (!parent_) return;
    store::Journal::placing(parent_, this);
    parent_->children_.erase(this);
    parent_ = nullptr;
    release();
}

ObjectImplementation* StaticObject::getParent(const ::Uml::CompositionParentRole& role) const {
    refuseIfRemoved();
    if (!parent_) return &_null;
    if (!role) return parent_->clone();
    ObjectHandle comp = compositionOf(role);
    if (!comp) throw ardo_exception("parent of type meta object is NULL");
    OwnedRefs childRoles(comp.implementation()->getChildren(::Uml::Composition::metaChildRole_childRole,
                                                                    ::Uml::CompositionChildRole::metaClass));
    if (childRoles.size() != 1) throw ardo_exception("Meta Composition does not contain 1 and only 1 childRole!");
    ObjectHandle childRole(childRoles.take(0));
    if (childRole_ == childRole.uniqueId()) return parent_->clone();
    return &_null;
}

std::vector<ObjectImplementation*> StaticObject::getChildren(const ::Uml::CompositionChildRole& role,
                                                             const ::Uml::Class& kind) const {
    refuseIfRemoved();
    OwnedRefs result;
    auto range = role ? children_.equal_range(role.uniqueId())
                      : std::make_pair(children_.begin(), children_.end());
    bool anyKind = !kind;
    for (auto it = range.first; it != range.second; ++it)
        if (anyKind || ::Uml::derivesFrom(it->second->type(), kind)) result.add(it->second->clone());
    return result.take();
}

::Uml::CompositionChildRole StaticObject::childRole() const {
    if (!parent_) return ::Uml::CompositionChildRole();
    StaticObject* role = store::objectById(childRole_);
    if (!role) throw ardo_exception("Corrupt StaticObject set. Object by pointer is not in set!");
    return ::Uml::CompositionChildRole(role->clone());
}

void StaticObject::detach() { setParent(nullptr, noParentRole, true); }

const char* StaticObject::inheritedChildDeletionRefusal(bool instance) const {
    return instance ? "Instantiated objects can not be modified!" : "Inherited objects can not be modified!";
}

::Uml::CompositionChildRole StaticObject::checkSetParent(StaticObject* newParent,
                                                         const ::Uml::CompositionParentRole& role, bool direct,
                                                         std::optional<MovePlan>* plan) {
    checkModifiable();
    if (newParent) newParent->checkModifiable();
    // The network holds its root until it closes.
    if (!parent_ && isNetworkRoot())
        throw ardo_exception(newParent ? "The root object of a data network can not be moved"
                                       : "The root object of a data network can not be deleted");
    if (direct && parent_ && parent_->isInstance()) throw ardo_exception(inheritedChildDeletionRefusal(true));
    if (direct && parent_ && parent_->isSubtype() && !realArchetype_)
        throw ardo_exception(inheritedChildDeletionRefusal(false));
    if (!newParent) return ::Uml::CompositionChildRole();

    ::Uml::CompositionChildRole childRole;
    if (direct && newParent->isInstance()) throw ardo_exception("Instantiated objects can not be modified!");
    // A move below itself would cut the subtree off as a cycle.
    if (isAncestorOrSelf(this, newParent)) throw ardo_exception("An object can not be moved below itself");
    if (direct) checkSameModel({newParent}, "Invalid parent: it is");
    ::Uml::Composition comp = ::Uml::compositionBetween(type(), newParent->type());
    if (!role) {
        if (!comp) throw ardo_exception("Childrole has to be specified");
        childRole = comp.childRole();
    } else {
        ::Uml::Composition roleComp(compositionOf(role).implementation()->clone());
        if (roleComp != comp) {
            ::Uml::CompositionChildRole peer = roleComp.childRole();
            if (!::Uml::derivesFrom(type(), peer.target())) throw ardo_exception("Invalid parentrole specified");
            if (!::Uml::derivesFrom(newParent->type(), role.target())) throw ardo_exception("Invalid parent specified");
        }
        childRole = ::Uml::peerChildRole(role);
    }
    if (!direct || movesAlone(newParent)) return childRole;
    // The copies around what moves: worked out and checked whole before
    // anything moves.
    std::optional<MovePlan> kept;
    std::optional<MovePlan>& made = plan ? *plan : kept;
    made = planMove(ObjectHandle(clone()), ObjectHandle(newParent->clone()));
    checkMovePlan(*made);
    return childRole;
}

bool StaticObject::movesAlone(const StaticObject* newParent) const {
    if (!derived_.empty()) return false;
    for (const StaticObject* x = newParent; x; x = x->parent_)
        if (x->archetype_ || !x->derived_.empty()) return false;
    return true;
}

void StaticObject::carryOut(const MovePlan& plan, const ::Uml::CompositionChildRole& childRole) {
    // Copies that go, then copies that land, each after the copy it copies;
    // a copy gone with one deleted before it is passed over.
    for (const MovePlan::Carried& c : plan.carried) {
        StaticObject* copy = of(c.copy);
        if (!c.goes || copy->removed_ || !copy->parent_) continue;
        copy->setParent(nullptr, noParentRole, false);
    }
    for (const MovePlan::Carried& c : plan.carried) {
        if (c.goes) continue;
        StaticObject* copy = of(c.copy);
        copy->leaveParent();
        of(c.to)->enterChild(childRole.uniqueId(), copy);
    }
    for (const MovePlan::Made& m : plan.made) {
        StaticObject* original = of(m.original);
        ObjectHandle copy(of(m.place)->createChild(childRole, original->type(), original, m.subtype, false, false));
    }
}

void StaticObject::setParent(ObjectImplementation* parentImpl, const ::Uml::CompositionParentRole& role, bool direct) {
    TreeChange change(isNullImpl(parentImpl) ? TreeChange::Removed : TreeChange::Moved, this);
    StaticRef self(this);
    refuseIfRemoved();
    StaticObject* newParent = nullptr;
    if (!isNullImpl(parentImpl)) {
        newParent = of(parentImpl);
        if (!newParent) throw ardo_exception("Invalid parent specified");
        newParent->refuseIfRemoved();
    }
    // Refused before anything moves.
    if (newParent) {
        std::optional<MovePlan> plan;
        const ::Uml::CompositionChildRole childRole = checkSetParent(newParent, role, direct, &plan);
        return moveBelow(newParent, childRole, plan);
    }
    // A deletion takes the copies along as objects derived from this one.
    checkSetParent(nullptr, role, direct, nullptr);
    // The network is known only while the object is still in its tree.
    DataNetwork* network = getDataNetwork();
    if (parent_) leaveParent();
    deleteDetached(network);
}

void StaticObject::moveBelow(StaticObject* newParent, const ::Uml::CompositionChildRole& childRole,
                             const std::optional<MovePlan>& plan) {
    leaveParent();
    newParent->enterChild(childRole.uniqueId(), this);
    if (plan) carryOut(*plan, childRole);
}

void StaticObject::unlinkForDeletion() {
    while (!associations_.empty()) {
        auto roleIt = associations_.begin();
        auto entry = roleIt->second.begin();
        StaticObject* peer = entry->peer;
        if (!peer) throw ardo_exception("Peer does not exists!");
        removeLink(roleIt, entry);
        if (refCount_ - 1 <= 1) std::cout << " Warning: Refcount reached 1 when removing associations!" << std::endl;
        release();
        if (peer->refCount_ <= 1) std::cout << "Warning: Peer's refcount reached 1 when removing associations!" << std::endl;
        peer->release();
    }
}

void StaticObject::finishDeletion(DataNetwork* network) {
    erasePlaceHolderOf(network, ObjectHandle(clone()));
    store::Journal::relating(this);
    networkId_ = noNetwork;
    if (!removed_) {
        removed_ = true;
        release();
    }
    // The caller holds the object still.
    store::Journal::deleted(this);
}

// The caller holds one reference on this object for the whole deletion; the
// counts the warnings read are net of it. Each object loses its links, then
// its children go one by one (each completely), then the objects derived
// from it; trees and archetype chains may be deep, so the walk keeps its
// own stack.
void StaticObject::deleteDetached(DataNetwork* network) {
    struct Frame {
        StaticRef hold;  // empty for this object: its caller holds it
        StaticObject* object;
        DataNetwork* network;
        bool childrenGone;
        std::vector<StaticRef> derived;
        size_t next;
    };
    std::vector<Frame> stack;
    unlinkForDeletion();
    stack.push_back(Frame{StaticRef(nullptr), this, network, false, {}, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        StaticObject* o = f.object;
        if (!f.childrenGone) {
            if (!o->children_.empty()) {
                StaticRef child(o->children_.begin()->second);
                child->leaveParent();
                child->unlinkForDeletion();
                StaticObject* c = child.get();
                DataNetwork* n = f.network;
                stack.push_back(Frame{std::move(child), c, n, false, {}, 0});
                continue;
            }
            f.childrenGone = true;
            // A deleted object forgets its archetype, so that neither keeps a
            // pointer to the other once one of them is gone.
            o->dropArchetypeRelation();
            f.derived = heldCopy(o->derived_);
        }
        if (f.next < f.derived.size()) {
            StaticObject* d = f.derived[f.next++].get();
            if (d->archetype_ != o) continue;
            // Deleted as an indirect setParent(null) deletes it.
            StaticRef self(d);
            DataNetwork* n = d->getDataNetwork();
            d->leaveParent();
            d->unlinkForDeletion();
            stack.push_back(Frame{std::move(self), d, n, false, {}, 0});
            continue;
        }
        o->finishDeletion(f.network);
        stack.pop_back();
    }
}

void StaticObject::replaceChildren(const ::Uml::CompositionChildRole& role,
                                   const std::vector<ObjectImplementation*>& children, bool direct) {
    TreeChange change(this, role, children);
    StaticRef self(this);
    struct RoleChildren {
        ::Uml::CompositionChildRole role;
        std::vector<StaticRef> old;
        std::set<StaticObject*> listed;
    };
    std::vector<RoleChildren> roles;
    auto remember = [&](const ::Uml::CompositionChildRole& cr) {
        roles.push_back(RoleChildren{cr, {}, {}});
        auto range = children_.equal_range(cr.uniqueId());
        for (auto e = range.first; e != range.second; ++e) roles.back().old.emplace_back(e->second);
        return std::prev(roles.end());
    };
    // A role given is the role whose children are replaced, even by none.
    if (role) remember(role);
    // Every child is placed, and every one left out may go, before any of
    // them moves.
    struct Placing {
        StaticObject* child;
        ::Uml::CompositionChildRole role;
        // A child already here moves as planned here: the children moved
        // before it change nothing of its copies. One from elsewhere is
        // planned again when it moves.
        bool stays;
        std::optional<MovePlan> plan;
    };
    std::vector<Placing> placing;
    std::unordered_set<const StaticObject*> placed;
    for (ObjectImplementation* impl : children) {
        StaticObject* c = of(impl);
        if (!c) {
            if (isNullImpl(impl)) throw ardo_exception("Object handle is null");
            throw ardo_exception("Invalid child: not an in-memory object");
        }
        // Without a role, a child already here keeps the role it has.
        ::Uml::CompositionChildRole cr =
            !role && c->parent_ == this ? c->childRole() : resolveChildRole(role, c->type(), type());
        auto it = std::find_if(roles.begin(), roles.end(), [&](const RoleChildren& r) { return r.role == cr; });
        if (it == roles.end()) it = remember(cr);
        it->listed.insert(c);
        std::optional<MovePlan> plan;
        c->checkSetParent(this, ::Uml::peerParentRole(cr), direct, &plan);
        placing.push_back(Placing{c, cr, c->parent_ == this, std::move(plan)});
        placed.insert(c);
    }
    // An inherited child left out is refused, unless it is the copy of a
    // child listed here, which moves or goes with that child, or goes with
    // the moves of the children listed.
    if (direct) {
        std::vector<ObjectHandle> listed;
        for (const Placing& p : placing) listed.emplace_back(p.child->clone());
        std::optional<std::set<ObjectHandle>> goneWithMoves;
        std::vector<ObjectHandle> leftOut;
        for (RoleChildren& r : roles)
            for (StaticRef& held : r.old) {
                StaticObject* o = held.get();
                if (r.listed.count(o)) continue;
                leftOut.emplace_back(o->clone());
                if (!o->archetype_ || o->realArchetype_ || placed.count(o->archetype_)) continue;
                if (!goneWithMoves) goneWithMoves = goneWithTheMoves(ObjectHandle(clone()), listed);
                if (goneWithMoves->count(leftOut.back())) continue;
                throw ardo_exception("Inherited child objects can not be deleted!");
            }
        checkChildListKeepsItsChildren(ObjectHandle(clone()), listed, leftOut);
    }
    for (const Placing& p : placing) {
        if (!p.stays) {
            p.child->setParent(this, ::Uml::peerParentRole(p.role), direct);
            continue;
        }
        TreeChange moved(TreeChange::Moved, p.child);
        StaticRef held(p.child);
        p.child->moveBelow(this, p.role, p.plan);
    }
    for (RoleChildren& r : roles) {
        for (StaticRef& held : r.old) {
            StaticObject* o = held.get();
            if (r.listed.count(o) || o->parent_ != this) continue;
            o->setParent(nullptr, noParentRole, false);
        }
    }
}

void StaticObject::setChildren(const ::Uml::CompositionChildRole& role,
                               const std::vector<ObjectImplementation*>& children, bool direct) {
    StaticRef self(this);
    checkModifiable();
    refuseIfRemoved();
    // Every child is checked before any of them moves.
    for (ObjectImplementation* impl : children)
        if (StaticObject* c = of(impl)) c->refuseIfRemoved();
    if (direct && isInstance()) throw ardo_exception("Instance objects can not be modified!");
    // A child that the moves leave without a copy below an object derived
    // from this one gets one made there by the walk below, which may not give
    // an object a second peer.
    const std::unordered_set<const StaticObject*> listed = staticObjectsIn(children);
    std::vector<CopiesBelow> copiesPerRoot;
    std::unordered_set<const StaticObject*> roots;
    for (StaticObject* e : derived_) {
        const StaticObject* root = primarilyDerived(e);
        if (root && roots.insert(root).second) copiesPerRoot.push_back(inheritedCopiesBelow(root, listed));
    }
    for (ObjectImplementation* impl : children) {
        StaticObject* c = of(impl);
        if (!c) continue;
        for (const CopiesBelow& copies : copiesPerRoot)
            if (!copies.count(c)) {
                checkCopiesHoldOnePeer(ObjectHandle(c->clone()));
                break;
            }
    }
    replaceChildren(role, children, direct);

    // Every derived object and instance gets the same children (as inherited
    // copies), depth first, each before the objects derived from it; the
    // walk keeps its own stack, as archetype chains may be long.
    struct Frame {
        std::vector<ObjectHandle> held;
        std::vector<ObjectImplementation*> children;
        std::vector<StaticRef> derived;
        size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{{}, children, heldCopy(derived_), 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.derived.size()) {
            stack.pop_back();
            continue;
        }
        StaticObject* e = f.derived[f.next++].get();
        StaticObject* root = e;
        while (root && root->archetype_ && !root->realArchetype_) root = root->parent_;
        if (!root) throw ardo_exception("Expected a primary derived parent in the hiearchy");
        // Found after the moves above, which take copies along; a copy made
        // here is the one a child listed twice finds.
        CopiesBelow copies = inheritedCopiesBelow(root, staticObjectsIn(f.children));
        std::vector<ObjectHandle> list;
        for (ObjectImplementation* impl : f.children) {
            StaticObject* c = of(impl);
            auto found = copies.find(c);
            if (found != copies.end()) {
                list.push_back(ObjectHandle(found->second->clone()));
                continue;
            }
            list.emplace_back(e->createChild(role || !c->parent_ ? role : c->childRole(), c->type(), c,
                                             e->subtype_, false, false));
            copies.emplace(c, of(list.back()));
        }
        if (e->subtype_) {
            auto range = role ? e->children_.equal_range(role.uniqueId())
                              : std::make_pair(e->children_.begin(), e->children_.end());
            for (auto it = range.first; it != range.second; ++it) list.push_back(ObjectHandle(it->second->clone()));
        }
        std::vector<ObjectImplementation*> impls;
        for (const ObjectHandle& h : list) impls.push_back(h.implementation());
        e->replaceChildren(role, impls, false);
        stack.push_back(Frame{std::move(list), std::move(impls), heldCopy(e->derived_), 0});
    }
}

void StaticObject::releaseTree() {
    std::vector<StaticObject*> nodes{this};
    for (size_t i = 0; i < nodes.size(); ++i)
        for (const auto& entry : nodes[i]->children_) nodes.push_back(entry.second);
    // Nothing is destroyed before the walk is over.
    for (StaticObject* n : nodes) {
        n->clone();
        n->tearingDown_ = true;
    }
    for (StaticObject* n : nodes) {
        // Each link is entered at both ends and each entry holds a reference
        // on the object it names. A link inside the tree goes with both of
        // its ends: each object drops its own entries at once and gives up
        // the references the mirrors at its peers hold on it, so no peer's
        // entries are searched. A link that leaves the tree is removed at
        // the surviving end, giving up both of its references.
        for (auto& role : n->associations_) {
            for (AssocEntry& e : role.second) {
                if (!e.peer->tearingDown_) {
                    eraseMirror(e);
                    e.peer->release();
                }
                n->release();
            }
        }
        n->associations_.clear();
        for (const auto& entry : n->children_) {
            entry.second->parent_ = nullptr;
            entry.second->release();
        }
        n->children_.clear();
        // Archetype relations end here too: nothing reaches a survivor
        // through them, and a survivor reaches nothing.
        n->dropArchetypeRelation();
        for (StaticObject* d : n->derived_) {
            d->archetype_ = nullptr;
            store::countDerived(false);
        }
        n->derived_.clear();
        n->networkId_ = noNetwork;
        if (n != this && !n->removed_) {
            n->removed_ = true;
            n->release();
        }
    }
    // The root's own reference belongs to the network's root handle.
    removed_ = true;
    for (StaticObject* n : nodes) {
        n->tearingDown_ = false;
        n->release();
    }
}

}  // namespace Ardo
