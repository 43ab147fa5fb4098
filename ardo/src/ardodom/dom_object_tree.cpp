// DomObject: parent and children. Composition is nesting of elements; the
// role of a child is written in "__child_as" where the classes alone do not
// tell it.
#include <algorithm>
#include <set>
#include <unordered_set>
#include <xercesc/dom/DOM.hpp>

#include "ardo/project.h"
#include "ardo/umlext.h"
#include "ardodom/dom_data_network.h"
#include "ardodom/dom_object.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

namespace {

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
    return guardXerces("DomObject::getParent()", [&]() -> ObjectImplementation* {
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
    return guardXerces("DomObject::getChildren()", [&] {
        const CompositionInfo* ci = nullptr;
        if (role) {
            ci = &compositionOfChildRole(role);
            if (!derives(*class_, ci->parentClass)) throw ardo_exception("Invalid role specified");
        }
        OwnedImpls result;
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
    guardXerces("DomObject::setParent", [&] {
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
    // A root object is not deleted this way.
    if (!pe) return;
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
                setAttrValue(element_, names::childAs, childAs);
                return;
            }
        }
    }
    // Every id the removal will follow must lead somewhere before anything changes.
    checkRemovable();

    DomDataNetwork* network = doc_->network();
    if (ArdoProject* project = network ? network->GetProject() : nullptr) {
        ObjectHandle placeholder = project->GetPlaceHolder(ObjectHandle(clone()), false);
        if (placeholder) placeholder.eraseObject();
    }
    for (const XString* list : {&names::derived, &names::instances}) {
        OwnedImpls copies(wrapList(*list));
        for (ObjectImplementation* copy : copies.items()) copy->setParent(nullptr, noParentRole, false);
    }
    deleteCopiesOutside();
    recursiveRemoveAssocs();

    // The subtree's ids leave the id map: ObjectById no longer finds them.
    std::vector<DOMElement*> stack{element_};
    while (!stack.empty()) {
        DOMElement* e = stack.back();
        stack.pop_back();
        doc_->forget(e);
        for (DOMElement* c = e->getFirstElementChild(); c; c = c->getNextElementSibling()) stack.push_back(c);
    }
    removeAttrValue(element_, names::childAs);
    pe->removeChild(element_);
}

// Objects derived from or instantiated of an object inside the subtree that
// is being deleted lose their archetype with it: those outside the subtree
// are deleted too, as the derived objects of the deleted object itself are.
void DomObject::deleteCopiesOutside() {
    std::vector<DOMElement*> stack;
    for (DOMElement* c = element_->getFirstElementChild(); c; c = c->getNextElementSibling()) stack.push_back(c);
    while (!stack.empty()) {
        DOMElement* e = stack.back();
        stack.pop_back();
        for (DOMElement* c = e->getFirstElementChild(); c; c = c->getNextElementSibling()) stack.push_back(c);
        for (const XString* list : {&names::derived, &names::instances}) {
            XString ids(attrValue(e, *list));
            forEachToken(ids, [&](XStringView token) {
                DOMElement* copy = doc_->elementById(token);
                if (!copy || within(copy, element_) || !within(copy, doc_->doc())) return;
                DomObject object(copy, doc_);
                object.setParent(nullptr, noParentRole, false);
            });
        }
    }
}

// ---- moving ----

void DomObject::moveTo(DomObject* parent, const ::Uml::CompositionParentRole& role, bool direct) {
    if (direct) {
        DOMElement* current = parentElement(element_);
        if ((current && elementIsInstance(current)) || parent->isInstance())
            throw ardo_exception("setParent: Instantiated objects can not be modified!");
    }
    if (within(parent->element_, element_))
        throw ardo_exception("setParent: an object can not be moved into its own subtree");

    // The role is decided before anything changes.
    const ::Uml::Composition& between = compositionBetweenClasses(*class_, *parent->class_);
    const ::Uml::CompositionChildRole* childRole = &noChildRole;
    const XString* childAs = nullptr;
    if (!role) {
        if (!between) throw ardo_exception("Childrole has to be specified");
        childRole = &compositionInfo(between).childRole;
    } else {
        const CompositionInfo& ci = compositionOfParentRole(role);
        if (!between || ci.composition.uniqueId() != between.uniqueId()) {
            if (!derives(*class_, ci.childClass)) throw ardo_exception("Invalid parentrole specified");
            if (!derives(*parent->class_, ci.parentClass)) throw ardo_exception("Invalid parent specified");
            childRole = &ci.childRole;
            childAs = &ci.childRoleName;
        }
    }

    // Inherited copies of this object follow it into the new parent's copies.
    ObjectHandle self(clone());
    ObjectHandle newParent(parent->clone());
    std::set<ObjectHandle> keptSubtypes, keptInstances;
    for (bool subtypes : {true, false}) {
        std::set<ObjectHandle> copies = subtypes ? self.derived() : self.instances();
        for (const ObjectHandle& copy : copies) {
            if (copy.hasRealArchetype()) continue;
            ObjectHandle root = copy.FindPrimarilyDerivedRoot();
            ObjectHandle target =
                subtypes ? newParent.FindContainingSubtype(root, false) : newParent.FindContainingInstance(root, false);
            if (target) {
                copy.implementation()->setParent(target.implementation(), role, false);
                (subtypes ? keptSubtypes : keptInstances).insert(target);
            } else {
                copy.implementation()->setParent(nullptr, noParentRole, false);
            }
        }
    }

    if (element_->getParentNode() != parent->element_)
        insertInChildOrder(parent->element_, element_, hasTextElements(*parent->class_));
    if (childAs) setAttrValue(element_, names::childAs, *childAs);

    if (direct) {
        for (bool subtypes : {true, false}) {
            std::set<ObjectHandle> copies = subtypes ? newParent.derived() : newParent.instances();
            const std::set<ObjectHandle>& kept = subtypes ? keptSubtypes : keptInstances;
            for (const ObjectHandle& copy : copies) {
                if (kept.count(copy)) continue;
                ObjectHandle made(
                    copy.implementation()->createChild(*childRole, *class_, this, subtypes, false, false));
            }
        }
    }
}

// ---- replacing children ----

void DomObject::setChildren(const ::Uml::CompositionChildRole& role, const std::vector<ObjectImplementation*>& children,
                            bool direct) {
    guardXerces("DomObject::setChildren()", [&] {
        OwnedImpls current(getChildren(role, ::Uml::Class()));
        std::vector<DomObject*> wanted;
        std::unordered_set<uint32_t> wantedIds;
        for (ObjectImplementation* c : children) {
            DomObject* child = sameDocument(c, doc_, "A new child");
            if (wantedIds.insert(child->uniqueId()).second) wanted.push_back(child);
        }
        std::vector<DomObject*> dropped;
        for (ObjectImplementation* c : current.items())
            if (!wantedIds.count(c->uniqueId())) dropped.push_back(static_cast<DomObject*>(c));

        if (direct && !attrValue(element_, names::archetype).empty()) {
            if (isInstance()) throw ardo_exception("Instance objects can not be modified!");
            for (DomObject* c : dropped)
                if (!attrValue(c->element_, names::archetype).empty() && !c->hasRealArchetype())
                    throw ardo_exception("Inherited children objects can not be deleted!");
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
        }

        for (DomObject* c : dropped) c->detach();

        std::vector<DOMElement*> takenOut;
        for (DOMElement* e = element_->getFirstElementChild(); e; e = e->getNextElementSibling()) {
            if (isChildElement(e) && inRole(e, doc_->classOf(e), ci)) takenOut.push_back(e);
        }
        for (DOMElement* e : takenOut) {
            removeAttrValue(e, names::childAs);
            element_->removeChild(e);
        }

        std::vector<size_t> order(wanted.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return classInfo(*wanted[a]->class_).name < classInfo(*wanted[b]->class_).name;
        });
        bool textElements = hasTextElements(*class_);
        for (size_t i : order) {
            insertInChildOrder(element_, wanted[i]->element_, textElements);
            if (childAs[i]) setAttrValue(wanted[i]->element_, names::childAs, *childAs[i]);
        }

        // Copies of this object follow, keeping children made on them.
        std::set<ObjectHandle> newChildren;
        for (DomObject* c : wanted) newChildren.insert(ObjectHandle(c->clone()));
        ObjectHandle self(clone());
        for (bool subtypes : {true, false}) {
            std::set<ObjectHandle> copies = subtypes ? self.derived() : self.instances();
            for (const ObjectHandle& copy : copies) {
                std::vector<ObjectHandle> list;
                for (const ObjectHandle& child : newChildren) {
                    ObjectHandle counterpart =
                        subtypes ? child.FindCorrespondingSubtype(copy) : child.FindCorrespondingInstance(copy);
                    if (!counterpart)
                        counterpart = ObjectHandle(copy.implementation()->createChild(
                            role, child.type(), child.implementation(), subtypes, false, false));
                    list.push_back(counterpart);
                }
                OwnedImpls existing(copy.implementation()->getChildren(role, ::Uml::Class()));
                std::vector<ObjectImplementation*> impls;
                for (const ObjectHandle& h : list) impls.push_back(h.implementation());
                for (ObjectImplementation* c : existing.items()) impls.push_back(c);
                copy.implementation()->setChildren(role, impls, false);
            }
        }
    });
}

}  // namespace ArdoDom
}  // namespace Ardo
