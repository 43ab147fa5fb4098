// Associations and links, for code without generated classes.
//
// Every operation walks the roles an object of the class plays (metamemo::
// associationWalk). When the object's network belongs to a project, the
// links the project keeps between its member networks are followed too: the
// operation is repeated on the object's placeholder in the cross-link network
// and every placeholder found is mapped back to the object it stands for.
#include <algorithm>

#include "ardo/accessors.h"
#include "ardo/data_network.h"
#include "ardo/object_handle.h"
#include "ardo/project.h"
#include "ardo/uml.h"
#include "ardo/umlext.h"
#include "ardobase/generic_api.h"
#include "ardobase/meta_memo.h"
#include "ardobase/removed_object.h"

namespace Ardo {

namespace {

using metamemo::associationWalk;
using metamemo::RolePair;

ArdoProject* projectOf(const ObjectImplementation* impl) {
    DataNetwork* network = impl->getDataNetwork();
    return network ? network->GetProject() : nullptr;
}

// The placeholder class of a class in the project's cross diagram; a null
// class stays null (no restriction there either).
::Uml::Class placeholderClass(ArdoProject& project, const ::Uml::Class& cls) {
    if (!cls) return ::Uml::Class();
    ::Uml::Diagram own = cls.parent();
    const ::Uml::Diagram& cross = *project.GetCrossMeta().umldiagram;
    return ::Uml::classByName(cross,
                              std::string(cls.name()) + ::Uml::crossPlaceholderInfix + std::string(own.name()));
}

// Placeholders found in the cross-link network, mapped to their objects. A
// null answer stays null: not found is a result.
ObjectHandle resolved(ArdoProject& project, const ObjectHandle& placeholder) {
    return placeholder ? project.ResolvePlaceHolder(placeholder) : ObjectHandle();
}

void insertResolved(std::set<ObjectHandle>& into, ArdoProject& project, const std::set<ObjectHandle>& placeholders) {
    for (const ObjectHandle& ph : placeholders) into.insert(project.ResolvePlaceHolder(ph));
}

std::set<ObjectHandle> peersOver(const ObjectImplementation* impl, const ::Uml::AssociationRole& role, int mode) {
    return detail::toSet<ObjectHandle>(impl->getAssociation(role, mode));
}

ObjectHandle onlyMember(const std::set<ObjectHandle>& s) { return *s.begin(); }

// A query that reaches no role of the object's class asks its backend
// nothing, and the backend would refuse a gone object: it is refused here.
void refuseIfGoneUnasked(bool asked, const ObjectHandle& object) {
    if (!asked) refuseIfGone(object);
}

}  // namespace

std::set<ObjectHandle> ObjectHandle::adjacentObjects() const {
    std::set<ObjectHandle> result;
    auto walk = associationWalk(type());
    for (const RolePair& rp : *walk) {
        std::set<ObjectHandle> peers = peersOver(impl, rp.peer, PEERS);
        result.insert(peers.begin(), peers.end());
    }
    refuseIfGoneUnasked(!walk->empty(), *this);
    if (ArdoProject* project = projectOf(impl)) {
        ObjectHandle ph = project->GetPlaceHolder(*this, false);
        if (ph) insertResolved(result, *project, ph.adjacentObjects());
    }
    return result;
}

std::set<ObjectHandle> ObjectHandle::adjacentObjects(const ::Uml::Class& peerClass) const {
    std::set<ObjectHandle> result;
    auto walk = associationWalk(type());
    for (const RolePair& rp : *walk)
        for (const ObjectHandle& o : peersOver(impl, rp.peer, PEERS))
            if (::Uml::derivesFrom(o.type(), peerClass)) result.insert(o);
    refuseIfGoneUnasked(!walk->empty(), *this);
    if (ArdoProject* project = projectOf(impl)) {
        ObjectHandle ph = project->GetPlaceHolder(*this, false);
        if (ph && project->HasCrossMeta())
            insertResolved(result, *project, ph.adjacentObjects(placeholderClass(*project, peerClass)));
    }
    return result;
}

std::set<ObjectHandle> ObjectHandle::adjacentObjects(const ::Uml::Class& peerClass,
                                                     const AssociationFilter& filter) const {
    std::set<ObjectHandle> result;
    bool asked = false;
    auto walk = associationWalk(type());
    for (const RolePair& rp : *walk) {
        // An association class matches by identity only.
        if (filter.associationClass && filter.associationClass != rp.assocClass) continue;
        if (rp.ownName != filter.ownRoleName || rp.peerName != filter.peerRoleName) continue;
        asked = true;
        for (const ObjectHandle& o : peersOver(impl, rp.peer, PEERS))
            if (!peerClass || ::Uml::derivesFrom(o.type(), peerClass)) result.insert(o);
    }
    refuseIfGoneUnasked(asked, *this);
    if (ArdoProject* project = projectOf(impl)) {
        ObjectHandle ph = project->GetPlaceHolder(*this, false);
        if (ph && project->HasCrossMeta()) {
            ::Uml::Class crossPeerClass = placeholderClass(*project, peerClass);
            ::Uml::Class crossAssocClass = placeholderClass(*project, filter.associationClass);
            AssociationFilter crossFilter(crossAssocClass);
            crossFilter.ownRoleName = filter.ownRoleName;
            crossFilter.peerRoleName = filter.peerRoleName;
            insertResolved(result, *project, ph.adjacentObjects(crossPeerClass, crossFilter));
        }
    }
    return result;
}

std::set<ObjectHandle> ObjectHandle::associationClassObjects(ObjectHandle peer, const AssociationFilter& filter,
                                                             bool crossLinks) const {
    // A gone peer is compared with link ends only, which no backend is
    // asked about: it is refused here, as every other use of one is.
    refuseIfGone(peer);
    std::set<ObjectHandle> result;
    bool asked = false;
    auto walk = associationWalk(type());
    for (const RolePair& rp : *walk) {
        // The filter's class must be the association class or derive from it.
        if (filter.associationClass && !isDerivedFrom(filter.associationClass, rp.assocClass)) continue;
        if (!rp.assocClass) continue;  // no association class, no link objects
        if (filter.associationClass && rp.ownName != filter.ownRoleName) continue;
        asked = true;
        for (const ObjectHandle& link : peersOver(impl, rp.peer, LINKS)) {
            if (peer) {
                std::pair<ObjectHandle, ObjectHandle> ends = link.associationClassEnds();
                if (peer != ends.first && peer != ends.second) continue;
            }
            result.insert(link);
        }
    }
    refuseIfGoneUnasked(asked, *this);
    if (!crossLinks) return result;
    ArdoProject* project = projectOf(impl);
    if (!project) return result;
    ObjectHandle ph = project->GetPlaceHolder(*this, false);
    if (!ph) return result;
    ObjectHandle crossPeer = peer ? project->GetPlaceHolder(peer, false) : ObjectHandle();
    if (peer && !crossPeer) return result;
    // A filter by association class needs the cross diagram; without one
    // there is nothing to follow.
    if (filter.associationClass && !project->HasCrossMeta()) return result;
    ::Uml::Class crossAssocClass = placeholderClass(*project, filter.associationClass);
    AssociationFilter crossFilter(crossAssocClass);
    crossFilter.ownRoleName = filter.ownRoleName;
    crossFilter.peerRoleName = filter.peerRoleName;
    insertResolved(result, *project, ph.associationClassObjects(crossPeer, crossFilter, false));
    return result;
}

std::pair<ObjectHandle, ObjectHandle> ObjectHandle::associationClassEnds() const {
    ::Uml::Association assoc = type().association();
    if (assoc) {
        std::set<::Uml::AssociationRole> peerRoles = assoc.roles();
        ARDO_CHECK(peerRoles.size()==2);
        std::set<ObjectHandle> firstPeers = peersOver(impl, *peerRoles.begin(), TARGETFROMCLASS);
        ARDO_CHECK(firstPeers.size()==1);
        std::set<ObjectHandle> secondPeers = peersOver(impl, *std::next(peerRoles.begin()), TARGETFROMCLASS);
        ARDO_CHECK(secondPeers.size()==1);
        return {onlyMember(firstPeers), onlyMember(secondPeers)};
    }
    refuseIfGone(*this);
    if (ArdoProject* project = projectOf(impl)) {
        // A link whose association exists only between networks.
        ObjectHandle ph = project->GetPlaceHolder(*this, false);
        if (ph) {
            std::pair<ObjectHandle, ObjectHandle> ends = ph.associationClassEnds();
            return {resolved(*project, ends.first), resolved(*project, ends.second)};
        }
    }
    return {ObjectHandle(), ObjectHandle()};
}

ObjectHandle ObjectHandle::associationClassEndByRole(std::string roleName) const {
    ObjectHandle result;
    bool matched = false;
    ::Uml::Association assoc = ::Uml::associationOfClass(type());
    if (assoc) {
        std::set<::Uml::AssociationRole> peerRoles = assoc.roles();
        ARDO_CHECK(peerRoles.size()==2);
        for (const ::Uml::AssociationRole& role : peerRoles) {
            if (std::string(role.name()) != roleName) continue;
            std::set<ObjectHandle> assoPeers = peersOver(impl, role, TARGETFROMCLASS);
            ARDO_CHECK(assoPeers.size()==1);
            result = onlyMember(assoPeers);  // a later match replaces an earlier one
            matched = true;
        }
    }
    if (!matched) {
        refuseIfGone(*this);
        if (ArdoProject* project = projectOf(impl)) {
            ObjectHandle ph = project->GetPlaceHolder(*this, false);
            if (ph) result = resolved(*project, ph.associationClassEndByRole(roleName));
        }
    }
    return result;
}

namespace {

// Rewrites the list over every role pair named by the filter, with the peer
// added (link) or removed (unlink). True when a pair matched.
bool rewriteLinks(ObjectImplementation* impl, const ObjectHandle& peer, const AssociationFilter& filter, bool link) {
    bool matched = false;
    auto walk = associationWalk(impl->type());
    for (const RolePair& rp : *walk) {
        if (rp.ownName != filter.ownRoleName || rp.peerName != filter.peerRoleName) continue;
        matched = true;
        // Over an association class the list holds link objects: the peer
        // is then taken to be one.
        int mode = rp.assocClass ? LINKS : PEERS;
        std::vector<ObjectHandle> current = handleList(impl->getAssociation(rp.peer, mode));
        std::vector<ObjectImplementation*> list;  // borrowed from `current`
        bool present = false;
        for (const ObjectHandle& h : current) {
            if (h == peer) {
                present = true;
                if (!link) continue;
            }
            list.push_back(h.implementation());
        }
        // Linking a pair that is linked already changes nothing.
        if (link && present) continue;
        if (link) list.push_back(peer.implementation());
        impl->setAssociation(rp.peer, list, mode, true);
    }
    return matched;
}

// The same project for both objects, or null.
ArdoProject* sharedProject(const ObjectImplementation* a, const ObjectImplementation* b) {
    DataNetwork* na = a->getDataNetwork();
    if (!na) return nullptr;
    DataNetwork* nb = b->getDataNetwork();
    if (!nb) return nullptr;
    ArdoProject* pa = na->GetProject();
    ArdoProject* pb = nb->GetProject();
    return pa && pa == pb ? pa : nullptr;
}

}  // namespace

bool ObjectHandle::linkTo(ObjectHandle peer, const AssociationFilter& filter) {
    // A gone object answers which network it was in in some backends, and a
    // link to it through the project's placeholders would outlive it.
    refuseIfGone(*this);
    refuseIfGone(peer);
    if (rewriteLinks(impl, peer, filter, true)) return true;
    ArdoProject* project = sharedProject(impl, peer.impl);
    if (!project) return false;
    ObjectHandle ph1 = project->GetPlaceHolder(*this, true);
    ObjectHandle ph2 = project->GetPlaceHolder(peer, true);
    return ph1.linkTo(ph2, filter);
}

bool ObjectHandle::unlinkFrom(ObjectHandle peer, const AssociationFilter& filter) {
    refuseIfGone(*this);
    refuseIfGone(peer);
    if (rewriteLinks(impl, peer, filter, false)) return true;
    ArdoProject* project = sharedProject(impl, peer.impl);
    if (!project) return false;
    ObjectHandle ph1 = project->GetPlaceHolder(*this, false);
    ObjectHandle ph2 = project->GetPlaceHolder(peer, false);
    if (!ph1 || !ph2) return false;
    return ph1.unlinkFrom(ph2, filter);
}

ObjectHandle ObjectHandle::FindPeerByRoleName(std::string roleName) const {
    auto roles = metamemo::peerRolesByName(type());
    bool asked = false;
    for (const auto& named : *roles) {
        if (named.first != roleName) continue;
        asked = true;
        std::set<ObjectHandle> peers = peersOver(impl, named.second, PEERS);
        if (!peers.empty()) return *peers.begin();
    }
    refuseIfGoneUnasked(asked, *this);
    return ObjectHandle();
}

// The object's class and name, and the names of the objects above it.
std::string objectForMessage(const ObjectHandle& o) {
    auto nameOf = [](const ObjectHandle& h) {
        std::string name;
        h.GetStrValue("name", name);
        return name;
    };
    std::string path;
    for (ObjectHandle p = o.parent(); p; p = p.parent()) {
        std::string step = nameOf(p);
        if (step.empty()) step = p.type().name();
        path = path.empty() ? step : step + "/" + path;
    }
    std::string text = std::string(o.type().name()) + " \"" + nameOf(o) + "\"";
    return path.empty() ? text : text + " in " + path;
}

}  // namespace Ardo
