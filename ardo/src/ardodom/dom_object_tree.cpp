// DomObject: parent and children. Composition is nesting of elements; the
// role of a child is written in "__child_as" where the classes alone do not
// tell it.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <xercesc/dom/DOM.hpp>

#include "ardo/project.h"
#include "ardo/umlext.h"
#include "ardodom/dom_data_network.h"
#include "ardodom/dom_object.h"
#include "ardobase/tree_moves.h"
#include "ardobase/copy_places.h"
#include "ardobase/derived_links.h"
#include "ardobase/generic_api.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

namespace {

// For each listed child (by its element), its copy below a derived root.
using CopiesBelow = std::unordered_map<const DOMElement*, ObjectHandle>;

bool hasTextElements(const ::Uml::Class& cls) { return !classInfo(cls).textElementNames.empty(); }

DOMElement* parentElement(const DOMElement* e) {
    DOMNode* p = e->getParentNode();
    return p && p->getNodeType() == DOMNode::ELEMENT_NODE ? static_cast<DOMElement*>(p) : nullptr;
}

}  // namespace

bool DomObject::isChildElement(const DOMElement* e) const {
    if (doc_->findClassOf(e)) return true;
    // Elements holding the values of "Text" attributes are no objects.
    XStringView tag = viewX(e->getTagName());
    for (const XString& name : classInfo(*class_).textElementNames)
        if (name == tag) return false;
    return true;
}

ObjectImplementation* DomObject::getParent(const ::Uml::CompositionParentRole& role) const {
    refuseIfDeleted();
    return guardXerces("DomObject::getParent()", [&]() -> ObjectImplementation* {
        doc_->settle();
        DOMElement* pe = parentElement(element_);
        if (!pe) return &_null;
        const ::Uml::Class& parentClass = doc_->classOf(pe);
        if (role) {
            const CompositionInfo& ci = compositionOfParentRole(role);
            if (!compositionBetweenClasses(*class_, ci.parentClass) &&
                !listContains(attrValue(element_, names::childAs), ci.childRoleName))
                return &_null;
            if (!derives(parentClass, ci.parentClass)) return &_null;
        }
        return new DomObject(parentClass, pe, doc_);
    });
}

bool DomObject::inRole(const DOMElement* e, const ::Uml::Class& cls, const CompositionInfo* ci) const {
    if (!ci) return true;
    if (!derives(cls, ci->childClass)) return false;
    return compositionBetweenClasses(cls, *class_) || listContains(attrValue(e, names::childAs), ci->childRoleName);
}

std::vector<ObjectImplementation*> DomObject::getChildren(const ::Uml::CompositionChildRole& role,
                                                          const ::Uml::Class& kind) const {
    refuseIfDeleted();
    return guardXerces("DomObject::getChildren()", [&] {
        doc_->settle();
        const CompositionInfo* ci = nullptr;
        if (role) {
            ci = &compositionOfChildRole(role);
            if (!derives(*class_, ci->parentClass)) throw ardo_exception("Invalid role specified");
        }
        OwnedRefs result;
        for (DOMElement* e = element_->getFirstElementChild(); e; e = e->getNextElementSibling()) {
            if (!isChildElement(e)) continue;
            const ::Uml::Class& cls = doc_->classOf(e);
            if (!inRole(e, cls, ci) || (kind && !derives(cls, kind))) continue;
            result.add(new DomObject(cls, e, doc_));
        }
        return result.take();
    });
}

void DomObject::detach() { setParent(nullptr, noParentRole, true); }

void DomObject::setParent(ObjectImplementation* parent, const ::Uml::CompositionParentRole& role, bool direct) {
    // A new element is placed in its parent this way as it is made.
    TreeChange change(isNullImpl(parent) ? TreeChange::Removed : fresh_ ? TreeChange::Made : TreeChange::Moved, this);
    refuseIfDeleted();
    guardXerces("DomObject::setParent", [&] {
        doc_->settle();
        if (isNullImpl(parent))
            deleteObject(role, direct);
        else
            moveTo(sameDocument(parent, doc_, "The new parent"), role, direct);
    });
}

// ---- deletion ----

void DomObject::deleteObject(const ::Uml::CompositionParentRole& role, bool direct) {
    DOMElement* pe = parentElement(element_);
    if (direct && pe && elementIsInstance(pe))
        throw ardo_exception("setParent: Instantiated objects can not be modified!");
    if (!pe) {
        // The network holds its root until it closes.
        if (element_ == doc_->doc()->getDocumentElement())
            throw ardo_exception("The root object of a data network can not be deleted");
        return;
    }
    const ::Uml::Class& parentClass = doc_->classOf(pe);
    if (role) {
        const CompositionInfo& ci = compositionOfParentRole(role);
        if (!derives(*class_, ci.childClass)) throw ardo_exception("Invalid parentrole specified");
        if (!derives(parentClass, ci.parentClass)) return;
        if (!compositionBetweenClasses(*class_, parentClass)) {
            XString childAs(attrValue(element_, names::childAs));
            if (!listContains(childAs, ci.childRoleName)) return;
            childAsRemove(childAs, ci.childRoleName);
            if (!childAs.empty()) {
                // The object stays under its other roles.
                doc_->setAttrValue(element_, names::childAs, childAs);
                return;
            }
        }
    }
    removeWithCopies();
}

// Deletes this object after everything that must go before it: its derived
// objects and instances, then the copies of its inner objects that live
// outside it, each of these the same way. The walk keeps its own stack (the
// tree of copies may be deep) and deletes in the order a depth-first walk
// would.
void DomObject::removeWithCopies() {
    enum class Phase { start, copiesGone, outsideGone };
    struct Frame {
        ObjectHandle object;
        Phase phase;
    };
    std::vector<Frame> stack;
    std::unordered_set<const DOMElement*> started;
    auto pushAll = [&](std::vector<ObjectHandle>& objects) {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) stack.push_back({std::move(*it), Phase::start});
    };
    stack.push_back({ObjectHandle(clone()), Phase::start});
    while (!stack.empty()) {
        auto* o = static_cast<DomObject*>(stack.back().object.implementation());
        DOMElement* e = o->element_;
        switch (stack.back().phase) {
            case Phase::start: {
                // Gone with an object deleted earlier, or on its way out already.
                if (!started.insert(e).second || !parentElement(e) || !within(e, doc_->doc())) {
                    stack.pop_back();
                    break;
                }
                // Every id the removal will follow must lead somewhere before anything changes.
                o->checkRemovable();
                erasePlaceHolderOf(doc_->network(), ObjectHandle(o->clone()));
                stack.back().phase = Phase::copiesGone;
                std::vector<ObjectHandle> copies;
                for (const XString* list : {&names::derived, &names::instances})
                    for (ObjectImplementation* copy : o->wrapList(*list)) copies.emplace_back(copy);
                pushAll(copies);
                break;
            }
            case Phase::copiesGone: {
                stack.back().phase = Phase::outsideGone;
                std::vector<ObjectHandle> outside = o->copiesOutside();
                pushAll(outside);
                break;
            }
            case Phase::outsideGone: {
                o->recursiveRemoveAssocs();
                // The subtree's ids leave the id map: ObjectById no longer finds them.
                std::vector<DOMElement*> inner{e};
                while (!inner.empty()) {
                    DOMElement* i = inner.back();
                    inner.pop_back();
                    doc_->forget(i);
                    for (DOMElement* c = i->getFirstElementChild(); c; c = c->getNextElementSibling())
                        inner.push_back(c);
                }
                doc_->removeAttrValue(e, names::childAs);
                doc_->removeChild(parentElement(e), e);
                stack.pop_back();
                break;
            }
        }
    }
    // Links to the objects inside the removed subtrees go with them.
    DataNetwork* network = doc_->network();
    if (ArdoProject* project = network ? network->GetProject() : nullptr) project->erasePlaceHoldersOfGone(network);
}

// Objects derived from or instantiated of an object inside this subtree lose
// their archetype with it: those outside the subtree are deleted too, as the
// derived objects of the object itself are. In the order they are met.
std::vector<ObjectHandle> DomObject::copiesOutside() const {
    std::vector<ObjectHandle> found;
    if (!doc_->mayHoldArchetypes()) return found;
    std::vector<DOMElement*> stack;
    for (DOMElement* c = element_->getFirstElementChild(); c; c = c->getNextElementSibling()) stack.push_back(c);
    while (!stack.empty()) {
        DOMElement* e = stack.back();
        stack.pop_back();
        for (DOMElement* c = e->getFirstElementChild(); c; c = c->getNextElementSibling()) stack.push_back(c);
        for (const XString* list : {&names::derived, &names::instances}) {
            forEachToken(attrValue(e, *list), [&](XStringView token) {
                DOMElement* copy = doc_->elementById(token);
                if (copy && !within(copy, element_)) found.push_back(ObjectHandle(new DomObject(copy, doc_)));
            });
        }
    }
    return found;
}

bool DomObject::copiesReachInto(const std::unordered_set<const DOMNode*>& subtrees) const {
    if (!doc_->mayHoldArchetypes() || subtrees.empty()) return false;
    std::vector<const DOMElement*> reach{element_};
    std::unordered_set<const DOMElement*> seen{element_};
    for (size_t i = 0; i < reach.size(); ++i) {
        for (const XString* list : {&names::derived, &names::instances}) {
            // An id that names nothing is left to the copying, which names it.
            forEachToken(attrValue(reach[i], *list), [&](XStringView token) {
                const DOMElement* copy = doc_->elementById(token);
                if (copy && seen.insert(copy).second) reach.push_back(copy);
            });
        }
        for (const DOMNode* n = reach[i]; n; n = n->getParentNode())
            if (subtrees.count(n)) return true;
    }
    return false;
}

// ---- moving ----

bool DomObject::checkMovable(const DomObject& parent) const {
    DOMElement* current = parentElement(element_);
    if ((current && elementIsInstance(current)) || elementIsInstance(parent.element_))
        throw ardo_exception("setParent: Instantiated objects can not be modified!");
    // An inherited copy lies where its archetype lies in the archetype's
    // parent: it moves with its archetype, or not at all.
    if (!archetypeAttr(element_, names::archetype).empty() && !hasRealArchetype())
        throw ardo_exception("setParent: Inherited objects can not be modified!");
    return within(parent.element_, element_);
}

bool DomObject::movesAlone(const DomObject& parent) const {
    if (hasCopies()) return false;
    for (const DOMElement* x = parent.element_; x; x = parentElement(x))
        if (!archetypeAttr(x, names::archetype).empty() || !archetypeAttr(x, names::derived).empty() ||
            !archetypeAttr(x, names::instances).empty())
            return false;
    return true;
}

bool DomObject::hasCopies() const {
    return !archetypeAttr(element_, names::derived).empty() || !archetypeAttr(element_, names::instances).empty();
}

const XString* DomObject::placementRole(const DomObject& parent, const ::Uml::CompositionParentRole& role,
                                        const ::Uml::CompositionChildRole** childRole) const {
    const ::Uml::Composition& between = compositionBetweenClasses(*class_, *parent.class_);
    if (!role) {
        if (!between) throw ardo_exception("Childrole has to be specified");
        if (childRole) *childRole = &compositionInfo(between).childRole;
        return nullptr;
    }
    const CompositionInfo& ci = compositionOfParentRole(role);
    if (between && ci.composition.uniqueId() == between.uniqueId()) return nullptr;
    if (!derives(*class_, ci.childClass)) throw ardo_exception("Invalid parentrole specified");
    if (!derives(*parent.class_, ci.parentClass)) throw ardo_exception("Invalid parent specified");
    if (childRole) *childRole = &ci.childRole;
    return &ci.childRoleName;
}

void DomObject::place(DomObject& parent, const XString* childAs) {
    // A new element has no parent yet.
    if (fresh_ || element_->getParentNode() != parent.element_)
        doc_->placeChild(parent.element_, element_, hasTextElements(*parent.class_));
    if (childAs) doc_->setAttrValue(element_, names::childAs, *childAs);
}


void DomObject::moveTo(DomObject* parent, const ::Uml::CompositionParentRole& role, bool direct) {
    if (!doc_->mayHoldArchetypes()) {
        // No copies to follow: the object alone moves.
        if (within(parent->element_, element_))
            throw ardo_exception("setParent: an object can not be moved into its own subtree");
        place(*parent, placementRole(*parent, role, nullptr));
        return;
    }
    if (direct && checkMovable(*parent)) throw ardo_exception("setParent: an object can not be moved into its own subtree");
    // An indirect move (a new child placed, a copy following its archetype)
    // makes no copies anew: without copies of its own, nothing goes along.
    if (movesAlone(*parent) || (!direct && !hasCopies())) {
        place(*parent, placementRole(*parent, role, nullptr));
        return;
    }
    // What the move does to the copies around what moves, worked out and
    // (for a direct move) checked whole before anything changes; the roles
    // too are decided first.
    const MovePlan plan = planMove(ObjectHandle(clone()), ObjectHandle(parent->clone()));
    if (direct) checkMovePlan(plan);
    const ::Uml::CompositionChildRole* childRole = &noChildRole;
    const XString* childAs = placementRole(*parent, role, &childRole);
    std::vector<const XString*> copyRoles;
    for (const MovePlan::Carried& c : plan.carried)
        if (!c.goes)
            copyRoles.push_back(static_cast<DomObject*>(c.copy.implementation())
                                    ->placementRole(*static_cast<DomObject*>(c.to.implementation()), role, nullptr));

    place(*parent, childAs);
    // Copies that go (a copy gone with one deleted before it is passed
    // over), then copies that land, each after the copy it copies, then the
    // copies made anew.
    for (const MovePlan::Carried& c : plan.carried) {
        auto* copy = static_cast<DomObject*>(c.copy.implementation());
        if (c.goes && !doc_->isDeleted(copy->element_) && parentElement(copy->element_))
            copy->deleteObject(noParentRole, false);
    }
    size_t landing = 0;
    for (const MovePlan::Carried& c : plan.carried)
        if (!c.goes)
            static_cast<DomObject*>(c.copy.implementation())
                ->place(*static_cast<DomObject*>(c.to.implementation()), copyRoles[landing++]);
    if (!direct) return;
    for (const MovePlan::Made& m : plan.made)
        ObjectHandle made(m.place.implementation()->createChild(*childRole, m.original.type(),
                                                                m.original.implementation(), m.subtype, false, false));
}

// ---- replacing children ----

// The inherited copies (the subtypes' or the instances', as asked) of a list
// of children, to answer for a derived root which copy of each child the
// root's copy of the list's owner holds: the first one a walk of the root's
// subtree depth first meets, passing over what an object derived on its own
// below the root holds, as the other backends find it. Such an object's
// copies stand for its own archetype, not the root's, and an object derived
// on its own from a child is no copy of it: taken for one, it would be moved
// into the root's copy of the owner, and the copy it stands for would be
// missing there. Looking for each child apart would walk once per child,
// which costs a list the square of its length; this reads the children's
// copies once and answers for the whole list.
//
// Each copy is filed under its own derived root, the nearest object above it
// derived on its own. A root where each child has at most one copy is
// answered from there, without a walk; the first met of several is found by
// one walk. The filing holds while no object moves to another parent
// (`moves` counts those of the caller): after one, a root is answered by a
// walk of the tree as it is. A deletion does not move anything, and a
// deleted copy is passed by.
class DomObject::CopiesOfList {
public:
    CopiesOfList(const std::vector<DomObject*>& listed, bool subtypes, DomDocument* document) : doc_(document) {
        const XString& list = subtypes ? names::derived : names::instances;
        for (DomObject* child : listed)
            forEachToken(child->archetypeAttr(child->element_, list), [&](XStringView token) {
                DOMElement* copy = child->resolve(token, list);
                if (!derivedOnItsOwn(copy) && archetypeOf_.emplace(copy, child->element_).second)
                    copied_.insert(child->element_);
            });
    }

    CopiesBelow below(const ObjectHandle& root, unsigned moves) {
        if (!root) {
            // A copy with no derived object above it: the searches refuse
            // it as they walk below the null object.
            lookBelow(root, [](const ObjectHandle&) { return true; });
            return {};
        }
        if (!filed_) fileAll(moves);
        const DOMElement* top = static_cast<const DomObject*>(root.implementation())->element_;
        if (filedAt_ != moves) return walkBelow(top, archetypeOf_, copied_.size());
        CopiesBelow found;
        auto at = byRoot_.find(top);
        if (at == byRoot_.end()) return found;
        std::unordered_map<const DOMElement*, DOMElement*> only;  // null for a child with several copies
        for (const auto& [copy, child] : at->second) {
            if (doc_->isDeleted(copy)) continue;
            auto [known, first] = only.emplace(child, copy);
            if (!first) known->second = nullptr;
        }
        size_t several = 0;
        for (const auto& [child, copy] : only) {
            if (copy)
                found.emplace(child, ObjectHandle(new DomObject(copy, doc_)));
            else
                ++several;
        }
        if (several == 0) return found;
        std::unordered_map<DOMElement*, const DOMElement*> tied;
        for (const auto& [copy, child] : at->second)
            if (!only.at(child) && !doc_->isDeleted(copy)) tied.emplace(copy, child);
        found.merge(walkBelow(top, tied, several));
        return found;
    }

    // A copy of a listed child made after the copies were read.
    void add(const DOMElement* child, DOMElement* copy, unsigned moves) {
        if (!archetypeOf_.emplace(copy, child).second) return;
        copied_.insert(child);
        if (filed_ && filedAt_ == moves) file(copy, child);
    }

private:
    // An object derived or instantiated itself, not copied with an archetype
    // around it.
    static bool derivedOnItsOwn(const DOMNode* node) {
        if (node->getNodeType() != DOMNode::ELEMENT_NODE) return false;
        const auto* e = static_cast<const DOMElement*>(node);
        // An inherited copy says so: most copies are answered by one read.
        XStringView real = attrValue(e, names::realArchetype);
        if (!real.empty() && real[0] != u't') return false;
        return !attrValue(e, names::archetype).empty();
    }

    // The first of `copies` a walk of the root's subtree meets, each object
    // before its subtree and children in their order, for each child of
    // those copies; it passes over the objects derived on their own and
    // stops once it has met one of each of `children`.
    CopiesBelow walkBelow(const DOMElement* root, const std::unordered_map<DOMElement*, const DOMElement*>& copies,
                          size_t children) const {
        CopiesBelow found;
        if (children == 0) return found;
        std::vector<DOMElement*> stack;
        auto pushChildren = [&](const DOMElement* e) {
            const size_t above = stack.size();
            for (DOMElement* c = e->getFirstElementChild(); c; c = c->getNextElementSibling()) stack.push_back(c);
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(above), stack.end());
        };
        pushChildren(root);
        while (!stack.empty() && found.size() < children) {
            DOMElement* e = stack.back();
            stack.pop_back();
            if (derivedOnItsOwn(e)) continue;
            auto copied = copies.find(e);
            if (copied != copies.end()) found.emplace(copied->second, ObjectHandle(new DomObject(e, doc_)));
            pushChildren(e);
        }
        return found;
    }

    void fileAll(unsigned moves) {
        filed_ = true;
        filedAt_ = moves;
        for (const auto& [copy, child] : archetypeOf_) file(copy, child);
    }

    void file(DOMElement* copy, const DOMElement* child) {
        if (const DOMNode* root = nearestRoot(copy->getParentNode())) byRoot_[root].emplace_back(copy, child);
    }

    // The first object derived on its own at or above the node, null for
    // none. Each step up costs the library a type check, and the copies of a
    // list share their parents: the answer is kept for the nodes on the way.
    const DOMNode* nearestRoot(const DOMNode* node) {
        std::vector<const DOMNode*> path;
        const DOMNode* found = nullptr;
        for (const DOMNode* n = node; n; n = n->getParentNode()) {
            auto known = nearest_.find(n);
            if (known != nearest_.end()) {
                found = known->second;
                break;
            }
            path.push_back(n);
            if (derivedOnItsOwn(n)) {
                found = n;
                break;
            }
        }
        for (const DOMNode* n : path) nearest_.emplace(n, found);
        return found;
    }

    std::unordered_map<DOMElement*, const DOMElement*> archetypeOf_;  // a copy, to the child it copies
    std::unordered_set<const DOMElement*> copied_;                         // the children with a copy
    DomDocument* doc_;
    bool filed_ = false;
    unsigned filedAt_ = 0;
    std::unordered_map<const DOMNode*, const DOMNode*> nearest_;
    std::unordered_map<const DOMNode*, std::vector<std::pair<DOMElement*, const DOMElement*>>> byRoot_;
};

void DomObject::setChildren(const ::Uml::CompositionChildRole& role, const std::vector<ObjectImplementation*>& children,
                            bool direct) {
    TreeChange change(this, role, children);
    refuseIfDeleted();
    guardXerces("DomObject::setChildren()", [&] {
        doc_->settle();
        // Copies of this object follow, keeping children made on them, and the
        // copies of those follow theirs. The walk keeps its own stack (the tree
        // of copies may be deep) and visits the copies in the order a
        // depth-first walk would.
        struct Listed {
            std::vector<DomObject*> children;  // the archetype's, as set, held by `held`
            std::set<ObjectHandle> held;
            CopiesOfLists copies;
        };
        struct Pending {
            ObjectHandle copy;
            bool subtypes;
            std::shared_ptr<Listed> archetypeChildren;
        };
        std::vector<Pending> work;
        std::unordered_set<const DOMElement*> seen{element_};
        // Objects moved to another parent so far: the copies of a list are
        // filed where they lay when read.
        unsigned moves = 0;
        auto replace = [&](DomObject& owner, const std::vector<ObjectImplementation*>& list, bool replaceDirect,
                           std::shared_ptr<Listed> listed) {
            bool movedIn = false;
            listed->held = owner.replaceChildren(role, list, replaceDirect, &owner == this, movedIn);
            if (movedIn) ++moves;
            listed->children.clear();
            for (const ObjectHandle& child : listed->held)
                listed->children.push_back(static_cast<DomObject*>(child.implementation()));
            ObjectHandle self(owner.clone());
            std::vector<Pending> planned;
            for (bool subtypes : {true, false}) {
                const std::set<ObjectHandle> copies = subtypes ? self.derived() : self.instances();
                for (const ObjectHandle& copy : copies) planned.push_back({copy, subtypes, listed});
                if (!copies.empty() && !listed->copies[subtypes])
                    listed->copies[subtypes] = std::make_unique<CopiesOfList>(listed->children, subtypes, doc_);
            }
            for (auto it = planned.rbegin(); it != planned.rend(); ++it) work.push_back(std::move(*it));
        };
        auto listed = std::make_shared<Listed>();
        checkCopiesOfNewChildren(children, listed->copies);
        checkCopiesStayOutsideNewChildren(children);
        replace(*this, children, direct, listed);
        while (!work.empty()) {
            Pending pending = std::move(work.back());
            work.pop_back();
            auto* copy = static_cast<DomObject*>(pending.copy.implementation());
            if (!seen.insert(copy->element_).second) continue;
            Listed& archetypeChildren = *pending.archetypeChildren;
            std::vector<ObjectImplementation*> list;
            CopiesBelow found;  // holds the copies in the list
            if (!archetypeChildren.children.empty()) {
                // Looked for once the copies before this one have theirs; a
                // copy made here is the one the copies after it find.
                CopiesOfList& ofList = *archetypeChildren.copies[pending.subtypes];
                found = ofList.below(pending.copy.FindPrimarilyDerivedRoot(), moves);
                for (DomObject* child : archetypeChildren.children) {
                    auto at = found.find(child->element_);
                    if (at == found.end()) {
                        ObjectHandle made(
                            copy->createChild(role, child->type(), child, pending.subtypes, false, false));
                        ofList.add(child->element_, static_cast<DomObject*>(made.implementation())->element_, moves);
                        at = found.emplace(child->element_, std::move(made)).first;
                    }
                    list.push_back(at->second.implementation());
                }
            }
            OwnedRefs existing(copy->getChildren(role, ::Uml::Class()));
            for (ObjectImplementation* c : existing.items()) list.push_back(c);
            replace(*copy, list, false, std::make_shared<Listed>());
        }
    });
}

// A new child that has no copy yet in an object derived from this one gets
// one there, which may not give an object a second peer. The copies of the
// children it reads are left for the walk that follows.
void DomObject::checkCopiesOfNewChildren(const std::vector<ObjectImplementation*>& children,
                                         CopiesOfLists& copiesOfList) {
    ObjectHandle self(clone());
    // The children of this document; the loop below refuses the others in
    // their turn.
    std::vector<DomObject*> listed;
    for (ObjectImplementation* c : children) {
        auto* child = dynamic_cast<DomObject*>(c);
        if (child && child->doc_ == doc_ && !doc_->isDeleted(child->element_)) listed.push_back(child);
    }
    std::unordered_set<const DOMElement*> checked;
    for (bool subtypes : {true, false}) {
        if (archetypeAttr(element_, subtypes ? names::derived : names::instances).empty()) continue;
        const std::set<ObjectHandle> held = subtypes ? self.derived() : self.instances();
        const std::vector<ObjectHandle> copies(held.begin(), held.end());
        // Found when first asked, once per copy; nothing has moved yet.
        std::vector<std::unique_ptr<CopiesBelow>> below(copies.size());
        auto copiesIn = [&](size_t i) -> const CopiesBelow& {
            std::unique_ptr<CopiesOfList>& ofList = copiesOfList[subtypes];
            if (!ofList) ofList = std::make_unique<CopiesOfList>(listed, subtypes, doc_);
            if (!below[i])
                below[i] = std::make_unique<CopiesBelow>(ofList->below(copies[i].FindPrimarilyDerivedRoot(), 0));
            return *below[i];
        };
        for (ObjectImplementation* c : children) {
            DomObject* child = sameDocument(c, doc_, "A new child");
            if (checked.count(child->element_)) continue;
            for (size_t i = 0; i < copies.size(); ++i)
                if (!copiesIn(i).count(child->element_)) {
                    checkCopiesHoldOnePeer(ObjectHandle(child->clone()));
                    checked.insert(child->element_);
                    break;
                }
        }
    }
}

void DomObject::checkCopiesStayOutsideNewChildren(const std::vector<ObjectImplementation*>& children) const {
    // Without copies of this object nothing is passed on.
    if (archetypeAttr(element_, names::derived).empty() && archetypeAttr(element_, names::instances).empty()) return;
    std::unordered_set<const DOMNode*> subtrees;
    for (ObjectImplementation* c : children) {
        const DOMElement* e = sameDocument(c, doc_, "A new child")->element_;
        // A child that holds this object is refused as such when the children are replaced.
        if (!within(element_, e)) subtrees.insert(e);
    }
    if (copiesReachInto(subtrees)) throw ardo_exception(movedInsideItsOwnArchetype);
}

std::set<ObjectHandle> DomObject::replaceChildren(const ::Uml::CompositionChildRole& role,
                                                  const std::vector<ObjectImplementation*>& children, bool direct,
                                                  bool top, bool& movedIn) {
    OwnedRefs current(getChildren(role, ::Uml::Class()));
    std::vector<DomObject*> wanted;
    std::unordered_set<uint32_t> wantedIds;
    for (ObjectImplementation* c : children) {
        DomObject* child = sameDocument(c, doc_, "A new child");
        if (wantedIds.insert(child->uniqueId()).second) wanted.push_back(child);
    }
    std::vector<DomObject*> dropped;
    for (ObjectImplementation* c : current.items())
        if (!wantedIds.count(c->uniqueId())) dropped.push_back(static_cast<DomObject*>(c));
    movedIn = wanted.size() + dropped.size() != current.size();
    // A list that takes nothing in and leaves nothing out deletes nothing.
    if (top && (movedIn || !dropped.empty())) {
        std::vector<ObjectHandle> listed, leftOut;
        for (DomObject* w : wanted) listed.emplace_back(w->clone());
        for (DomObject* d : dropped) leftOut.emplace_back(d->clone());
        checkChildListKeepsItsChildren(ObjectHandle(clone()), listed, leftOut);
    }

    if (direct && !archetypeAttr(element_, names::archetype).empty()) {
        if (isInstance()) throw ardo_exception("Instance objects can not be modified!");
        // Unless it is the copy of a child listed here, which moves or goes
        // with that child, or goes with the moves of the children listed.
        std::optional<std::set<ObjectHandle>> goneWithMoves;
        for (DomObject* c : dropped) {
            XStringView archetype = archetypeAttr(c->element_, names::archetype);
            if (archetype.empty() || c->hasRealArchetype()) continue;
            if (wantedIds.count(ObjectHandle(new DomObject(resolve(archetype, names::archetype), doc_)).uniqueId()))
                continue;
            if (!goneWithMoves) {
                std::vector<ObjectHandle> listed;
                for (DomObject* w : wanted) listed.emplace_back(w->clone());
                goneWithMoves = goneWithTheMoves(ObjectHandle(clone()), listed);
            }
            if (goneWithMoves->count(ObjectHandle(c->clone()))) continue;
            throw ardo_exception("Inherited children objects can not be deleted!");
        }
    }

    // Every new child is checked before anything is removed.
    const CompositionInfo* ci = role ? &compositionOfChildRole(role) : nullptr;
    std::vector<const XString*> childAs(wanted.size(), nullptr);
    for (size_t i = 0; i < wanted.size(); ++i) {
        DomObject* child = wanted[i];
        const ::Uml::Composition& between = compositionBetweenClasses(*child->class_, *class_);
        if (!ci) {
            if (!between) throw ardo_exception("Childrole has to be specified");
        } else if (!between || between.uniqueId() != ci->composition.uniqueId()) {
            if (!derives(*class_, ci->parentClass)) throw ardo_exception("Invalid childrole specified");
            if (!derives(*child->class_, ci->childClass)) throw ardo_exception("Invalid child specified");
            childAs[i] = &ci->childRoleName;
        }
        if (within(element_, child->element_))
            throw ardo_exception("setChildren: an object can not become a child of its own subtree");
        // One taken in from elsewhere is moved, as setParent would move it.
        if (direct && parentElement(child->element_) != element_) {
            child->checkMovable(*this);
            if (doc_->mayHoldArchetypes()) checkMovePlan(planMove(ObjectHandle(child->clone()), ObjectHandle(clone())));
        }
    }

    // A child taken in from elsewhere moves as a move takes it: its copies in
    // the objects derived from its old parent land in those derived from this
    // one, or go. Those derived from this one that none reaches get theirs
    // as the change is passed on.
    for (DomObject* c : wanted)
        if (parentElement(c->element_) != element_) c->moveTo(this, ci ? ci->parentRole : noParentRole, false);

    // An object derived from another left out goes with it.
    for (DomObject* c : dropped)
        if (!doc_->isDeleted(c->element_)) c->detach();

    std::vector<DOMElement*> takenOut;
    for (DOMElement* e = element_->getFirstElementChild(); e; e = e->getNextElementSibling()) {
        if (isChildElement(e) && inRole(e, doc_->classOf(e), ci)) takenOut.push_back(e);
    }
    for (DOMElement* e : takenOut) {
        doc_->removeAttrValue(e, names::childAs);
        doc_->removeChild(element_, e);
    }

    std::vector<size_t> order(wanted.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return classInfo(*wanted[a]->class_).name < classInfo(*wanted[b]->class_).name;
    });
    bool textElements = hasTextElements(*class_);
    for (size_t i : order) {
        doc_->placeChild(element_, wanted[i]->element_, textElements);
        if (childAs[i]) doc_->setAttrValue(wanted[i]->element_, names::childAs, *childAs[i]);
    }

    std::set<ObjectHandle> newChildren;
    for (DomObject* c : wanted) newChildren.insert(ObjectHandle(c->clone()));
    return newChildren;
}

}  // namespace ArdoDom
}  // namespace Ardo
