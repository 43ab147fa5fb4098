// DomObject: creating children, plain ones with their default values, and
// derived objects and instances of archetypes with copies of the archetype's
// subtree, attribute values and inner links.
#include <unordered_set>
#include <vector>
#include <xercesc/dom/DOM.hpp>

#include "ardo/copier.h"
#include "ardo/umlext.h"
#include "ardobase/copy_places.h"
#include "ardobase/derived_links.h"
#include "ardodom/dom_data_network.h"
#include "ardodom/dom_object.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

ObjectImplementation* DomObject::createChild(const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls,
                                             ObjectImplementation* archetype, bool subtype, bool realArchetype,
                                             bool /*safeType*/) {
    TreeChange change(TreeChange::Made, this);
    refuseIfDeleted();
    return guardXerces("DomObject::createChild()", [&]() -> ObjectImplementation* {
        doc_->settle();
        if (!isNullImpl(archetype)) {
            checkCopiesHoldOnePeer(ObjectHandle(archetype->clone()));
            const DOMElement* source = sameDocument(archetype, doc_, "The archetype")->element_;
            // This object inside the archetype is makeChild's to refuse, as such.
            if (!within(element_, source) && copiesReachInto({source})) throw ardo_exception(derivedBelowACopyOfItsOwn);
        }
        DomObject* made = makeChild(role, cls, archetype, subtype, realArchetype);
        // Without archetype relations there are no copies to follow.
        if (!doc_->mayHoldArchetypes()) return made;
        ObjectHandle child(made);
        // Every object derived from this one, and every instance, gets an
        // inherited copy of the new object, and so on down the tree of copies.
        // The walk keeps its own stack (the tree may be deep) and makes the
        // copies in the order a depth-first walk would.
        struct Pending {
            ObjectHandle owner;
            ObjectHandle archetype;
            bool subtypes;
        };
        std::vector<Pending> work;
        std::unordered_set<const DOMElement*> seen;
        auto plan = [&](const DomObject& owner, const ObjectHandle& made) {
            if (archetypeAttr(owner.element_, names::derived).empty() &&
                archetypeAttr(owner.element_, names::instances).empty())
                return;
            std::vector<Pending> planned;
            for (bool subtypes : {true, false}) {
                OwnedRefs copies(subtypes ? owner.getDerived() : owner.getInstances());
                for (ObjectImplementation* c : copies.items())
                    planned.push_back({ObjectHandle(c->clone()), made, subtypes});
            }
            for (auto it = planned.rbegin(); it != planned.rend(); ++it) work.push_back(std::move(*it));
        };
        plan(*this, child);
        if (!work.empty()) seen.insert(element_);
        while (!work.empty()) {
            Pending pending = std::move(work.back());
            work.pop_back();
            auto* owner = static_cast<DomObject*>(pending.owner.implementation());
            if (!seen.insert(owner->element_).second) continue;
            ObjectHandle made(owner->makeChild(role, cls, pending.archetype.implementation(), pending.subtypes, false));
            plan(*owner, made);
        }
        return child.implementation()->clone();
    });
}

DomObject* DomObject::makeChild(const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls,
                                ObjectImplementation* archetype, bool subtype, bool realArchetype) {
    bool hasArchetype = !isNullImpl(archetype);
    if ((!hasArchetype || realArchetype) && isInstance())
        throw ardo_exception("createChild: Instantiated objects can not be modified!");
    auto classText = [&] { return std::string(cls.name()) + "-s in " + classInfo(*class_).name + "-s"; };
    const CompositionInfo* ci = nullptr;
    if (!role) {
        const ::Uml::Composition& between = compositionBetweenClasses(cls, *class_);
        if (!between) throw ardo_exception("Role must be specified for " + classText());
        ci = &compositionInfo(between);
    } else {
        ci = &compositionOfChildRole(role);
    }
    if (!derives(*class_, ci->parentClass))
        throw ardo_exception("Invalid childrole specified for creating " + classText());
    if (!derives(cls, ci->childClass)) throw ardo_exception("Invalid child specified: " + classText());
    DomObject* source = hasArchetype ? sameDocument(archetype, doc_, "The archetype") : nullptr;
    // A copy of the archetype's subtree inside that subtree would copy itself
    // without end.
    if (source && within(element_, source->element_))
        throw ardo_exception("createChild: the archetype can not be the new object's parent or one of its ancestors");

    if (!source) return makeShallowChild(*ci, cls, nullptr, subtype, realArchetype);
    ObjectHandle child(makeShallowChild(*ci, cls, source, subtype, realArchetype));

    // The archetype's subtree, each object before its children as a walk
    // down it would copy them; the walk keeps its own stack, as the subtree
    // may be deep.
    AssociationMap copies;
    struct Copy {
        ObjectHandle parent;
        ObjectHandle original;
        const CompositionInfo* composition;
    };
    std::vector<Copy> work;
    std::unordered_set<const DOMElement*> made{static_cast<DomObject*>(child.implementation())->element_};
    auto plan = [&](const ObjectHandle& parent, const DomObject& original) {
        std::vector<Copy> planned;
        for (const ::Uml::CompositionParentRole& pr : classInfo(*original.class_).inheritedParentRoles) {
            const CompositionInfo& sub = compositionOfParentRole(pr);
            for (ObjectImplementation* k : original.getChildren(sub.childRole, sub.childClass)) {
                ObjectHandle kid(k);
                if (made.count(static_cast<DomObject*>(k)->element_)) throw ardo_exception("Internal ArdoCopy error");
                planned.push_back({parent, std::move(kid), &sub});
            }
        }
        for (auto it = planned.rbegin(); it != planned.rend(); ++it) work.push_back(std::move(*it));
    };
    plan(child, *source);
    while (!work.empty()) {
        Copy c = std::move(work.back());
        work.pop_back();
        auto* original = static_cast<DomObject*>(c.original.implementation());
        ObjectHandle copy(static_cast<DomObject*>(c.parent.implementation())
                              ->makeShallowChild(*c.composition, original->type(), original, subtype, false));
        made.insert(static_cast<DomObject*>(copy.implementation())->element_);
        copies[c.original] = copy;
        plan(copy, *original);
    }
    copyDerivedLinks(ObjectHandle(source->clone()), child, copies);
    return static_cast<DomObject*>(child.implementation()->clone());
}

DomObject* DomObject::makeShallowChild(const CompositionInfo& ci, const ::Uml::Class& cls, DomObject* source,
                                       bool subtype, bool realArchetype) {
    DOMElement* e = doc_->createElement(classInfo(cls).xname);
    // The object keeps the document's handle of its class: the caller's may
    // be a temporary that is gone before the object is.
    auto* child = new DomObject(doc_->classOf(e), e, doc_);
    struct Release {
        DomObject* p;
        ~Release() {
            if (p) p->release();
        }
    } guard{child};
    child->fresh_ = true;
    child->setParent(this, ci.parentRole, false);

    if (source) {
        doc_->noteArchetypes();
        if (!realArchetype) doc_->setAttrValue(e, names::realArchetype, u"false");
        doc_->setAttrValue(e, names::subtype, subtype ? XString(u"true") : XString(u"false"));
        XString childId = child->ensureElementId();
        XString sourceId = source->ensureElementId();
        doc_->setAttrValue(e, names::archetype, sourceId);
        const XString& list = subtype ? names::derived : names::instances;
        if (doc_->hasToken(source->element_, list, childId))
            throw ardo_exception("DOM error: Previous archetype/derived/instances relationship not removed completly!");
        doc_->appendToken(source->element_, list, childId);
        // Still fresh, the copy takes its archetype's values as they are: it
        // holds none of its own and has no copies to pass them on to.
        child->copyArchetypeAttributes();
        child->fresh_ = false;
    } else {
        doc_->holdValues(e);
        child->setDefaultValues(true);
        child->fresh_ = false;
    }
    guard.p = nullptr;
    return child;
}

}  // namespace ArdoDom
}  // namespace Ardo
