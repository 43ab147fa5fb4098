// DomObject: associations, kept on both ends of every link, and the removal
// of every reference to a deleted object.
#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <xercesc/dom/DOM.hpp>

#include "ardo/umlext.h"
#include "ardobase/derived_links.h"
#include "ardodom/dom_data_network.h"
#include "ardodom/dom_object.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

namespace {

// The unique ids of the peers a write asks for: usually one or a few, kept
// without allocating; many go into a hash set.
class IdSet {
public:
    // False when the id is there already.
    bool insert(uint32_t id) {
        if (contains(id)) return false;
        if (many_.empty() && count_ < few_.size()) {
            few_[count_++] = id;
        } else {
            if (many_.empty()) many_.insert(few_.begin(), few_.begin() + count_);
            many_.insert(id);
        }
        return true;
    }
    bool contains(uint32_t id) const {
        if (!many_.empty()) return many_.count(id) != 0;
        return std::find(few_.begin(), few_.begin() + count_, id) != few_.begin() + count_;
    }

private:
    std::array<uint32_t, 8> few_{};
    size_t count_ = 0;
    std::unordered_set<uint32_t> many_;
};

}  // namespace

std::vector<ObjectImplementation*> DomObject::getAssociation(const ::Uml::AssociationRole& role, int mode) const {
    refuseIfDeleted();
    return guardXerces("DomObject::getAssociation()", [&] {
        doc_->settle();
        const RoleInfo& ri = roleInfo(role);
        if (!ri.assocClass) {
            if (mode != PEERS) throw ardo_exception("Invalid access for non-class association role " + ri.listName);
            return wrapPeers(ri.list, ri.peerClass);
        }
        if (mode == TARGETFROMCLASS) return wrapPeers(ri.listEnd, ri.peerClass);
        if (mode != PEERS) return wrapPeers(ri.list, ri.linkClass);
        // Peers are reached through the link objects.
        OwnedRefs result;
        forEachToken(attrValue(element_, ri.list), [&](XStringView token) {
            std::unique_ptr<DomObject> link(peerAt(token, ri.list, ri.linkClass));
            XStringView end = attrValue(link->element_, ri.listEnd);
            if (end.empty()) throw ardo_exception("Invalid assocClass, (missing _end_ attribute)");
            result.add(link->peerAt(end, ri.listEnd, ri.peerClass));
        });
        return result.take();
    });
}

void DomObject::setAssociation(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers,
                               int mode, bool direct) {
    refuseIfDeleted();
    // A gone peer is refused as gone in any mode, as the other backends do,
    // before a mode the role does not take.
    for (ObjectImplementation* p : peers)
        if (auto* peer = dynamic_cast<const DomObject*>(p)) peer->refuseIfDeleted();
    guardXerces("DomObject::setAssociation()", [&] {
        doc_->settle();
        // Only derived objects and instances follow a change.
        DerivedLinks follow(this, role, mode, peers, doc_->mayHoldArchetypes());
        if (writeAssociation(role, peers, mode, direct)) follow.passDown();
    });
}

bool DomObject::writeAssociation(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers,
                                 int mode, bool direct) {
    const RoleInfo& ri = roleInfo(role);
    if (!ri.assocClass && mode != PEERS)
        throw ardo_exception("Invalid access for non-class association role " + ri.listName);
    // Peers written over a role with an association class would be read
    // back as link objects: such roles are written through their links.
    if (ri.assocClass && mode == PEERS)
        throw ardo_exception("Invalid access for class association role " + ri.listName);
    if (ri.assocClass && mode != TARGETFROMCLASS) mode = LINKS;

    // What the document names here must be of the class that reading expects.
    const ::Uml::Class& expected = mode == LINKS ? ri.linkClass : ri.peerClass;
    std::vector<DomObject*> wanted;
    IdSet wantedIds;
    for (ObjectImplementation* p : peers) {
        DomObject* peer = sameDocument(p, doc_, "A peer");
        if (!derives(*peer->class_, expected)) throw ardo_exception("invalid association!");
        if (wantedIds.insert(peer->uniqueId())) wanted.push_back(peer);
    }
    checkPeerCount(this, role, mode, wanted.size());
    checkNoSecondLink(this, role, mode, peers);

    XString own = ensureElementId();
    const XString& listAttr = mode == TARGETFROMCLASS ? ri.listEnd : ri.list;
    const XString& backAttr = mode == LINKS ? ri.backEnd : ri.back;
    // A link object moves its end here, and a peer over a plain role whose
    // maximum is 1 leaves its previous partner. An end never drops a link
    // object: checkNoSecondLink refused a second one.
    bool backIsSingle = mode == LINKS || (mode == PEERS && ri.peerMaxOne);

    // The present peers (or links) are the ones the list names.
    XString old(attrValue(element_, listAttr));
    OwnedRefs current(old.empty() ? std::vector<ObjectImplementation*>() : wrapList(listAttr));
    if (current.items().size() == wanted.size()) {
        bool same = true;
        for (ObjectImplementation* c : current.items()) same = same && wantedIds.contains(c->uniqueId());
        if (same) return false;
    }
    if (direct && doc_->mayHoldArchetypes()) {
        DOMNode* p = element_->getParentNode();
        if (p && p->getNodeType() == DOMNode::ELEMENT_NODE && elementIsInstance(static_cast<DOMElement*>(p)))
            throw ardo_exception("Links can not be added/removed to/from children of instance objects!");
    }

    XString fresh;
    // Peers linked before that stay, by id text, each as often as it stays.
    std::unordered_map<XString, int> kept;
    for (DomObject* peer : wanted) {
        XString peerId = peer->ensureElementId();
        listAppend(fresh, peerId);
        // (Only the first character: the list may be long.)
        DOMAttr* backNode = peer->element_->getAttributeNode(backAttr.c_str());
        const XMLCh* back = backNode ? backNode->getValue() : nullptr;
        if (!back || !*back) {
            // An empty list does not name this object.
            doc_->setAttrValue(peer->element_, backNode, backAttr, own);
            continue;
        }
        if (doc_->hasToken(peer->element_, backAttr, own)) {
            ++kept[peerId];
            continue;
        }
        if (backIsSingle) {
            // The peer had a partner already: that link goes.
            if (DOMElement* previous = doc_->elementById(viewX(back))) doc_->removeFromAttr(previous, listAttr, peerId);
            doc_->setAttrValue(peer->element_, backAttr, own);
        } else {
            doc_->appendToken(peer->element_, backAttr, own);
        }
    }
    if (fresh.empty())
        doc_->removeAttrValue(element_, listAttr);
    else
        doc_->setAttrValue(element_, listAttr, fresh);
    forEachToken(old, [&](XStringView dropped) {
        auto stays = kept.find(XString(dropped));
        if (stays != kept.end() && stays->second > 0) {
            --stays->second;
            return;
        }
        DOMElement* e = doc_->elementById(dropped);
        if (e) doc_->removeFromAttr(e, backAttr, own);
    });
    return true;
}

// ---- removal of references ----

void DomObject::removeBackReferences(const XString& listAttr, const XString& backAttr, XStringView ownId) {
    XString list(attrValue(element_, listAttr));
    if (list.empty()) return;
    doc_->removeAttrValue(element_, listAttr);
    forEachToken(list, [&](XStringView token) {
        DOMElement* e = resolve(token, listAttr);
        doc_->removeFromAttr(e, backAttr, ownId);
    });
}

void DomObject::recursiveRemoveAssocs() {
    guardXerces("DomObject::recursiveRemoveAssocs()", [&] {
        doc_->settle();
        // Each object before its children, children in order; the walk keeps
        // its own stack, as the subtree may be deep.
        std::vector<DOMElement*> stack{element_};
        std::vector<DOMElement*> children;
        while (!stack.empty()) {
            DomObject object(stack.back(), doc_);
            stack.pop_back();
            object.removeOwnAssocs();
            children.clear();
            for (DOMElement* e = object.element_->getFirstElementChild(); e; e = e->getNextElementSibling())
                if (object.isChildElement(e)) children.push_back(e);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    });
}

void DomObject::removeOwnAssocs() {
    XString own(attrValue(element_, names::id));
    // Without an "_id" nothing can refer to this object.
    if (own.empty()) return;
    const ClassInfo& ci = classInfo(*class_);
    for (const ::Uml::AssociationRole& r : ci.peerRoles) {
        const RoleInfo& ri = roleInfo(r);
        removeBackReferences(ri.list, ri.assocClass ? ri.backEnd : ri.back, own);
    }
    for (const ::Uml::AssociationRole& r : ci.associationRoles) {
        const RoleInfo& ri = roleInfo(r);
        removeBackReferences(ri.listEnd, ri.back, own);
    }
    XStringView archetype = archetypeAttr(element_, names::archetype);
    if (!archetype.empty()) {
        // The deletion this is part of may have taken the archetype already,
        // where it lies inside an object derived from this one: the ids a
        // deletion follows were checked before it started, so an archetype
        // gone now names this object no more.
        DOMElement* a = doc_->elementById(archetype);
        if (!a) return;
        bool derived = listContains(archetypeAttr(a, names::derived), own);
        removeBackReferences(names::archetype, derived ? names::derived : names::instances, own);
    }
}

void DomObject::checkRemovable() const {
    auto check = [](const DomObject& object, const XString& attr) {
        forEachToken(attrValue(object.element_, attr), [&](XStringView token) { object.resolve(token, attr); });
    };
    std::vector<DOMElement*> stack{element_};
    while (!stack.empty()) {
        DOMElement* e = stack.back();
        stack.pop_back();
        DomObject object(e, doc_);
        if (!attrValue(e, names::id).empty()) {
            const ClassInfo& ci = classInfo(*object.class_);
            for (const ::Uml::AssociationRole& r : ci.peerRoles) check(object, roleInfo(r).list);
            for (const ::Uml::AssociationRole& r : ci.associationRoles) check(object, roleInfo(r).listEnd);
            check(object, names::archetype);
        }
        for (DOMElement* c = e->getFirstElementChild(); c; c = c->getNextElementSibling())
            if (object.isChildElement(c)) stack.push_back(c);
    }
}

}  // namespace ArdoDom
}  // namespace Ardo
