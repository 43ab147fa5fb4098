// In-memory objects: links over association roles, read in the three access
// modes and replaced under the rules for archetypes, derived objects and
// instances.
#include <algorithm>
#include <map>

#include "ardo/umlext.h"
#include "ardobase/derived_links.h"
#include "ardobase/meta_memo.h"
#include "ardobase/static_journal.h"
#include "ardobase/static_object.h"

namespace Ardo {

namespace {

bool isAssociationClassRole(const StaticObject* o, const ::Uml::AssociationRole& role) {
    uint32_t assocClassRole = ::Uml::Association::metaRole_assocClass.uniqueId();
    return assocClassRole != 0 && role.uniqueId() == assocClassRole &&
           o->type().uniqueId() == ::Uml::Association::metaClass.uniqueId();
}

std::vector<StaticObject*> inMemoryPeers(const std::vector<ObjectImplementation*>& peers) {
    std::vector<StaticObject*> result;
    result.reserve(peers.size());
    for (ObjectImplementation* p : peers) {
        if (isNullImpl(p)) throw ardo_exception("Object handle is null");
        StaticObject* s = StaticObject::of(p);
        if (!s) throw ardo_exception("Invalid association: the peer is not an in-memory object");
        result.push_back(s);
    }
    return result;
}

}  // namespace

// Meta objects are in-memory objects, so the role's association and its
// association-class entries are read directly.
::Uml::Class StaticObject::associationClassOf(const ::Uml::AssociationRole& role) {
    const StaticObject* r = StaticObject::of(role);
    if (!r) {
        ::Uml::Association assoc = role.parent();
        return assoc ? ::Uml::Class(assoc.assocClass()) : ::Uml::Class();
    }
    const StaticObject* assoc = r->parent_;
    if (!assoc) return ::Uml::Class();
    auto it = assoc->associations_.find(::Uml::Association::metaRole_assocClass.uniqueId());
    if (it == assoc->associations_.end() || it->second.empty()) return ::Uml::Class();
    return ::Uml::Class(it->second.front().peer->clone());
}

bool StaticObject::isRefRole(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers,
                             int mode) {
    return mode == PEERS && peers.size() == 1 && std::string(role.name()) == "ref";
}

std::vector<ObjectImplementation*> StaticObject::getAssociation(const ::Uml::AssociationRole& role, int mode) const {
    refuseIfRemoved();
    OwnedRefs result;
    uint32_t roleId = role.uniqueId();
    auto it = associations_.find(roleId);
    if (it == associations_.end()) return result.take();
    // An association asked for its association class reads its entries as
    // they are: the step below asks exactly this.
    if (mode != PEERS || isAssociationClassRole(this, role)) {
        for (const AssocEntry& e : it->second) result.add(e.peer->clone());
        return result.take();
    }
    ::Uml::Class assocClass = associationClassOf(role);
    for (const AssocEntry& e : it->second) {
        if (!e.peer) throw ardo_exception("StaticObject in map is NULL");
        if (assocClass && ::Uml::derivesFrom(e.peer->type(), assocClass)) {
            // A link object: the end it holds under the same role.
            auto end = e.peer->associations_.find(roleId);
            if (end == e.peer->associations_.end()) continue;
            if (end->second.size() > 1)
                throw ardo_exception(
                    "Corrupt StaticObject maps: One end of an association class is associated to more than one "
                    "objects!");
            result.add(end->second.front().peer->clone());
        } else {
            result.add(e.peer->clone());
        }
    }
    return result.take();
}

// Each model is written to its own file, which holds only links within it:
// a link, an archetype or a parent in another open model could be saved by
// neither. The members of a project link through the placeholders of its
// cross-link network instead, which are objects of one model.
void StaticObject::checkSameModel(const std::vector<StaticObject*>& others, const char* what) const {
    // With one model open nothing can lie in another: most writes ask nothing.
    if (others.empty() || store::networksNewestFirst().size() < 2) return;
    const DataNetwork* own = getDataNetwork();
    if (!own) return;
    for (const StaticObject* o : others) {
        const DataNetwork* theirs = o->getDataNetwork();
        if (theirs && theirs != own)
            throw ardo_exception(std::string(what) + " an object of another in-memory model ('" +
                                 static_cast<const StaticDataNetwork*>(theirs)->systemName() + "'), not of '" +
                                 static_cast<const StaticDataNetwork*>(own)->systemName() + "'");
    }
}

void StaticObject::setAssociation(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peerImpls,
                                  int mode, bool direct) {
    StaticRef self(this);
    refuseIfRemoved();
    const bool ref = isRefRole(role, peerImpls, mode);
    std::vector<StaticObject*> peers = inMemoryPeers(peerImpls);
    checkModifiable();
    for (StaticObject* p : peers) {
        p->checkModifiable();
        // A link to an object out of every tree would hold it for ever.
        p->refuseIfRemoved();
    }
    checkSameModel(peers, "Invalid association: the peer is");

    // Inside an instance only links that leave it may change directly.
    if (parent_ && parent_->isInstance() && direct && !ref) {
        std::set<ObjectHandle> currentHandles = detail::toSet<ObjectHandle>(getAssociation(role, mode));
        std::set<const StaticObject*> current;
        for (const ObjectHandle& h : currentHandles) current.insert(of(h));
        std::set<const StaticObject*> listed(peers.begin(), peers.end());
        const StaticObject* home = primarilyDerived(this);
        for (const StaticObject* c : current) {
            if (!listed.count(c) && c->archetype_ && primarilyDerived(c) == home)
                throw ardo_exception(" Inherited links can not be removed from instance objects.");
        }
        for (const StaticObject* p : listed) {
            if (!current.count(p) && p->archetype_ && primarilyDerived(p) == home)
                throw ardo_exception("Only links that point \"out of the box\" can be added to instance objects.");
        }
    }

    ::Uml::AssociationRole other;
    if (mode == PEERS || mode == LINKS) {
        other = ::Uml::peerRole(role);
        if (!metamemo::associationRolesInherited(type())->count(other))
            throw ardo_exception("Invalid meta specified in StaticObject::setAssociation!");
        checkPeersWithoutLinks(role, mode);
    } else if (mode == TARGETFROMCLASS) {
        ::Uml::Association assoc;
        auto ancestors = metamemo::classWithAncestors(type());
        for (const ::Uml::Class& c : *ancestors) {
            assoc = c.association();
            if (assoc) break;
        }
        if (!assoc) throw ardo_exception("TARGETFROMCLASS was requested and I'm not an association class!");
        std::set<::Uml::AssociationRole> roles = assoc.roles();
        if (roles.size() != 2)
            throw ardo_exception("Invalid association " + std::string(assoc.name()) + " found in meta information");
        if (!roles.count(role)) throw ardo_exception("Invalid role name  specified in StaticObject::setAssociation!");
        ::Uml::Class target = role.target();
        for (StaticObject* p : peers)
            if (!::Uml::derivesFrom(p->type(), target)) throw ardo_exception("invalid association!");
        other = ::Uml::peerRole(role);
    } else {
        throw ardo_exception("Invalid mode in StaticObject::setAssociation()");
    }

    checkPeerCount(this, role, mode, peers.size());
    checkNoSecondLink(this, role, mode, peerImpls);
    DerivedLinks follow(this, role, mode, peerImpls, store::anyDerived());

    // The new peers and the current links, each in unique-id order: links go
    // and come in that order. Sorted lists, not trees: most calls name one
    // peer, and a tree would take a node from the heap per peer and link.
    const StaticObjectIdLess byId;
    std::sort(peers.begin(), peers.end(), byId);
    if (std::adjacent_find(peers.begin(), peers.end()) != peers.end())
        throw ardo_exception("Fatal error in StaticObject::setAssociation(). Map insertion failed: 1");
    std::vector<bool> linkedAlready(peers.size(), false);

    const uint32_t roleId = role.uniqueId();
    const uint32_t otherId = other.uniqueId();
    std::vector<std::pair<StaticObject*, AssocList::iterator>> current;
    auto roleIt = associations_.find(roleId);
    if (roleIt != associations_.end()) {
        current.reserve(roleIt->second.size());
        for (auto e = roleIt->second.begin(); e != roleIt->second.end(); ++e) current.emplace_back(e->peer, e);
        auto peerOrder = [&](const std::pair<StaticObject*, AssocList::iterator>& a,
                             const std::pair<StaticObject*, AssocList::iterator>& b) { return byId(a.first, b.first); };
        std::sort(current.begin(), current.end(), peerOrder);
        for (size_t k = 1; k < current.size(); ++k)
            if (current[k].first == current[k - 1].first)
                throw ardo_exception("Fatal error in StaticObject::setAssociation(). Map insertion failed: 2");
    }

    for (auto& link : current) {
        StaticObject* peer = link.first;
        auto listed = std::lower_bound(peers.begin(), peers.end(), peer, byId);
        if (listed != peers.end() && *listed == peer) {
            linkedAlready[static_cast<size_t>(listed - peers.begin())] = true;
            continue;
        }
        StaticRef keepPeer(peer);
        removeLink(associations_.find(roleId), link.second);
        peer->release();
        if (refCount_ - 1 <= 1)
            throw ardo_exception("Recount error is setassociation. At least my parent should have a reference to me!");
        release();
    }

    for (size_t k = 0; k < peers.size(); ++k) {
        if (linkedAlready[k]) continue;
        StaticObject* p = peers[k];
        // A link object has one end under each role, and a peer reaches at
        // most one object over a role whose maximum is 1: the peer's previous
        // partner goes. Over a plain association the link-object mode reads
        // and writes the peers themselves, whose other links stay.
        const bool linkObject = mode == LINKS && linksThroughObjects(role);
        if (p->associations_.count(otherId) && (linkObject || (mode != TARGETFROMCLASS && reachesOnePeer(other))))
            p->dropLinks(otherId);
        addLink(roleId, p, otherId, true);
    }
    follow.passDown();
}

// Peers written over a role with an association class would be stored as
// plain links, without the link objects that reading them goes through.
void StaticObject::checkPeersWithoutLinks(const ::Uml::AssociationRole& role, int mode) const {
    if (mode != PEERS || isAssociationClassRole(this, role) || !linksThroughObjects(role)) return;
    throw ardo_exception("Invalid access for class association role " + ::Uml::effectiveRoleName(role));
}

void StaticObject::dropLinks(uint32_t roleId) {
    auto roleIt = associations_.find(roleId);
    while (roleIt != associations_.end()) {
        StaticRef peer(roleIt->second.front().peer);
        removeLink(roleIt, roleIt->second.begin());
        peer->release();
        release();
        roleIt = associations_.find(roleId);
    }
}

void StaticObject::addLink(uint32_t roleAtoB, StaticObject* b, uint32_t roleBtoA, bool takeReferences) {
    AssocList& mine = associations_[roleAtoB];
    mine.push_back(AssocEntry{b, roleBtoA, AssocList::iterator()});
    auto own = std::prev(mine.end());
    AssocList& theirs = b->associations_[roleBtoA];
    theirs.push_back(AssocEntry{this, roleAtoB, own});
    own->mirror = std::prev(theirs.end());
    if (takeReferences) {
        b->clone();
        clone();
    }
    store::Journal::linked(this, roleAtoB, own);
    store::Journal::linked(b, roleBtoA, own->mirror);
}

void StaticObject::dropEntry(AssocMap::iterator roleIt, AssocList::iterator entry) {
    if (!store::Journal::setAside(this, roleIt->first, roleIt->second, entry)) roleIt->second.erase(entry);
    if (roleIt->second.empty()) associations_.erase(roleIt);
}

void StaticObject::removeLink(AssocMap::iterator roleIt, AssocList::iterator entry) {
    const AssocEntry gone = *entry;
    dropEntry(roleIt, entry);
    gone.peer->dropEntry(gone.peer->associations_.find(gone.mirrorRole), gone.mirror);
}

void StaticObject::eraseMirror(const AssocEntry& entry) {
    StaticObject* peer = entry.peer;
    auto pit = peer->associations_.find(entry.mirrorRole);
    pit->second.erase(entry.mirror);
    if (pit->second.empty()) peer->associations_.erase(pit);
}

}  // namespace Ardo
