// Placeholders: how a project stands for an object of one member network in
// its cross-link network, finds the object again, carries placeholders over
// to the new ids of a reloaded in-memory member, and links objects of
// different members through them.
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <sys/stat.h>

#include "ardo/data_network.h"
#include "ardo/project.h"
#include "ardo/umlext.h"
#include "ardobase/derived_links.h"
#include "ardobase/meta_memo.h"
#include "ardobase/removed_object.h"
#include "ardodom/project_folder.h"

namespace Ardo {

namespace {

const char* const remId = "rem_id";
const char* const remSysname = "rem_sysname";

// A class handle that lives as long as the process: backends may keep the
// class they were asked to create an object of, and placeholder classes are
// found by name, not held in static handles. Never destroyed, like every
// registry.
const ::Uml::Class& lastingClass(const ::Uml::Class& cls) {
    static auto* classes = new std::map<uint32_t, std::unique_ptr<::Uml::Class>>();
    std::unique_ptr<::Uml::Class>& slot = (*classes)[cls.uniqueId()];
    if (!slot) slot = std::make_unique<::Uml::Class>(cls);
    return *slot;
}

// The id as the placeholder stores it: the signed 32-bit id widened.
int64_t storedId(const ObjectHandle& object) { return int64_t(int32_t(object.uniqueId())); }

// Before any placeholder is made: one made for a gone object would name
// nothing once saved, and those made before it would stay.
void refuseGone(const ObjectHandle& object, const std::set<ObjectHandle>& peers) {
    refuseIfGone(object);
    for (const ObjectHandle& peer : peers) refuseIfGone(peer);
}

// The placeholders of a member's objects.
std::vector<ObjectHandle> placeholdersIn(const ObjectHandle& crossRoot, const std::string& systemName) {
    std::vector<ObjectHandle> placeholders;
    for (const ObjectHandle& placeholder : crossRoot.GetAllChildren()) {
        std::string sysname;
        if (placeholder.GetStrValue(remSysname, sysname) && sysname == systemName) placeholders.push_back(placeholder);
    }
    return placeholders;
}

// A placeholder's member and id; false for one that lacks them.
bool keyParts(const ObjectHandle& placeholder, std::string& member, int64_t& id) {
    return placeholder.GetStrValue(remSysname, member) && placeholder.GetIntValue(remId, id);
}

// Whether the network holds an object of the id.
bool holdsId(DataNetwork& network, int64_t id) {
    try {
        return bool(network.ObjectById(uint32_t(id)));
    } catch (const ardo_exception&) {
        return false;  // a backend that knows no object of an id may say so by failing
    }
}

// Whether the network holds an object of the placeholder's id.
bool holds(DataNetwork& network, const ObjectHandle& placeholder) {
    int64_t id = 0;
    if (!placeholder.GetIntValue(remId, id)) return true;  // no id: nothing to tell
    return holdsId(network, id);
}

// Writes a link set aside back beside the links its holder has now. A role
// that holds one peer (a link object's end, say) keeps the one it was given
// since: the newer write wins.
void relink(ObjectHandle& holder, const ::Uml::AssociationRole& role, int mode, const ObjectHandle& target) {
    std::set<ObjectHandle> current = holder.getAssociation(role, mode);
    if (current.count(target)) return;
    auto single = [](const ::Uml::AssociationRole& r) { return static_cast<int64_t>(r.max()) == 1; };
    if ((mode == TARGETFROMCLASS || single(role)) && !current.empty()) return;
    if (mode == PEERS) {
        const ::Uml::AssociationRole back = ::Uml::peerRole(role);
        if (single(back) && !target.getAssociation(back, PEERS).empty()) return;
    }
    current.insert(target);
    holder.setAssociation(role, current, mode);
}

}  // namespace

ObjectHandle ArdoProject::crossRoot() const {
    if (!project_) throw ardo_exception("Project:Object handle is null!");
    if (!crossMeta_) throw ardo_exception("Project meta-information is null!");
    if (!crossNetwork_) throw ardo_exception("Cross-link datanetwork is null!");
    ObjectHandle root = crossNetwork_->GetRootObject();
    if (!root) throw ardo_exception("Root Object for cross_link data network is null!");
    return root;
}

ObjectHandle ArdoProject::GetPlaceHolder(const ObjectHandle& object, bool create) {
    ObjectHandle root = crossRoot();
    if (!object) return ObjectHandle();
    // Looking one up stays open to the deletion that erases it.
    if (create) refuseIfGone(object);
    ::Uml::Class cls = object.type();
    std::string className = std::string(cls.name()) + ::Uml::crossPlaceholderInfix +
                            std::string(::Uml::Diagram(cls.parent()).name());
    ::Uml::Class placeholderClass = ::Uml::classByName(*crossMeta_->umldiagram, className);
    DataNetwork* network = object.implementation()->getDataNetwork();
    if (placeholderClass) {
        int64_t id = storedId(object);
        for (const ObjectHandle& candidate : root.GetChildrenOfKind(placeholderClass)) {
            std::string sysname;
            if (!candidate.GetStrValue(remSysname, sysname))
                throw ardo_exception("GetIntValue() failed for attribute rem_sysname");
            auto member = networksByName_.find(sysname);
            if (member == networksByName_.end())
                throw ardo_exception("Datanetwork with systemname " + sysname + " was not found in the reverse map!");
            if (member->second != network) continue;
            int64_t candidateId = 0;
            if (!candidate.GetIntValue(remId, candidateId))
                throw ardo_exception("GetIntValue() failed for attribute rem_id");
            if (candidateId == id) return candidate;
        }
    }
    if (!create) return ObjectHandle();
    // Only an object of a member can be found again; a placeholder of any
    // other would poison every later search.
    auto name = namesByNetwork_.find(network);
    if (name == namesByNetwork_.end())
        throw ardo_exception("ArdoProject::GetPlaceHolder(): the object's data network is not part of the project!");
    if (!placeholderClass)
        throw ardo_exception("ArdoProject::GetPlaceHolder(): class " + className +
                             " was not found in the cross-link diagram!");
    return makePlaceHolder(placeholderClass, PlaceholderKey{name->second, storedId(object)});
}

ObjectHandle ArdoProject::makePlaceHolder(const ::Uml::Class& cls, const PlaceholderKey& key) {
    ObjectHandle placeholder = crossRoot().CreateChildOfClass(lastingClass(cls), ObjectHandle(), false);
    try {
        if (!placeholder.SetIntValue(remId, key.id))
            throw ardo_exception("SetIntValue failed when setting attribute rem_id!");
        if (!placeholder.SetStrValue(remSysname, key.member))
            throw ardo_exception("SetStrValue failed when setting attribute rem_sysname!");
    } catch (...) {
        placeholder.eraseObject();
        throw;
    }
    return placeholder;
}

ObjectHandle ArdoProject::ResolvePlaceHolder(const ObjectHandle& placeholder) {
    std::string sysname;
    if (!placeholder.GetStrValue(remSysname, sysname))
        throw ardo_exception("GetStrValue failed when getting attribute rem_sysname on a placeholder object!");
    int64_t id = 0;
    if (!placeholder.GetIntValue(remId, id))
        throw ardo_exception("GetIntValue failed when getting attribute rem_id on a placeholder object!");
    auto member = networksByName_.find(sysname);
    if (member == networksByName_.end())
        throw ardo_exception("Lookup of systemname failed in datanetwork map: " + sysname);
    if (!member->second) throw ardo_exception("Datanetwork handle is null!");
    return member->second->ObjectById(uint32_t(id));
}

void ArdoProject::objectDeleted(const ObjectHandle& object) {
    ObjectHandle placeholder = GetPlaceHolder(object, false);
    if (placeholder) setAside(placeholder);
}

void ArdoProject::erasePlaceHoldersOfGone(DataNetwork* network) {
    auto name = namesByNetwork_.find(network);
    if (name == namesByNetwork_.end() || !crossNetwork_) return;
    ObjectHandle root = crossNetwork_->GetRootObject();
    if (!root) return;
    for (ObjectHandle& placeholder : placeholdersIn(root, name->second))
        if (!holds(*network, placeholder)) setAside(placeholder);
}

void ArdoProject::memberRestored(DataNetwork* network) {
    auto name = namesByNetwork_.find(network);
    if (name == namesByNetwork_.end() || !opened_) return;
    erasePlaceHoldersOfGone(network);
    // Ids are never given twice within a model, so an id found again is the
    // object whose deletion was taken back.
    bringBack([&](const PlaceholderKey& key) { return key.member == name->second && holdsId(*network, key.id); });
}

void ArdoProject::setAside(ObjectHandle placeholder) {
    PlaceholderKey key;
    // A project over open networks neither saves nor discards its members,
    // and a placeholder without its key could never be found again.
    if (!opened_ || !keyParts(placeholder, key.member, key.id)) {
        placeholder.eraseObject();
        return;
    }
    std::vector<SetAsideLink> links;
    auto note = [&](const ObjectHandle& holder, const ::Uml::AssociationRole& role, int mode,
                    const ObjectHandle& target) {
        SetAsideLink link{{}, role, mode, {}};
        if (keyParts(holder, link.holder.member, link.holder.id) && keyParts(target, link.target.member, link.target.id))
            links.push_back(std::move(link));
    };
    // The walks are held: an answer about an unsealed diagram lives only as
    // long as its pointer.
    const auto walk = metamemo::associationWalk(placeholder.type());
    for (const metamemo::RolePair& rp : *walk) {
        if (!rp.assocClass) {
            for (const ObjectHandle& peer : placeholder.getAssociation(rp.peer, PEERS))
                note(placeholder, rp.peer, PEERS, peer);
            continue;
        }
        // A link object keeps its place without this end; the end is
        // written back from the link object.
        for (const ObjectHandle& link : placeholder.getAssociation(rp.peer, LINKS)) {
            const auto ends = linkEndRoles(link.type());
            for (const ::Uml::AssociationRole& end : *ends)
                if (link.getAssociation(end, TARGETFROMCLASS).count(placeholder))
                    note(link, end, TARGETFROMCLASS, placeholder);
        }
    }
    const auto ends = linkEndRoles(placeholder.type());
    for (const ::Uml::AssociationRole& end : *ends)
        for (const ObjectHandle& peer : placeholder.getAssociation(end, TARGETFROMCLASS))
            note(placeholder, end, TARGETFROMCLASS, peer);
    ::Uml::Class cls = placeholder.type();
    placeholder.eraseObject();
    setAside_[key] = cls;
    setAsideLinks_.insert(setAsideLinks_.end(), links.begin(), links.end());
}

void ArdoProject::bringBack(const KeyFilter& which) {
    if (setAside_.empty() && setAsideLinks_.empty()) return;
    std::map<PlaceholderKey, ObjectHandle> present;
    for (const ObjectHandle& placeholder : crossRoot().GetAllChildren()) {
        PlaceholderKey key;
        if (keyParts(placeholder, key.member, key.id)) present.emplace(std::move(key), placeholder);
    }
    for (auto it = setAside_.begin(); it != setAside_.end();) {
        if (!which(it->first)) {
            ++it;
            continue;
        }
        ObjectHandle& placeholder = present[it->first];
        if (!placeholder) placeholder = makePlaceHolder(it->second, it->first);
        it = setAside_.erase(it);
    }
    std::vector<SetAsideLink> waiting;
    for (SetAsideLink& link : setAsideLinks_) {
        auto holder = present.find(link.holder), target = present.find(link.target);
        if (holder != present.end() && target != present.end()) {
            relink(holder->second, link.role, link.mode, target->second);
            continue;
        }
        // Waiting for an end whose member's file or model has yet to show
        // whether the object stays.
        if ((holder != present.end() || setAside_.count(link.holder)) &&
            (target != present.end() || setAside_.count(link.target)))
            waiting.push_back(std::move(link));
    }
    setAsideLinks_ = std::move(waiting);
}

void ArdoProject::renumberSetAside(const std::string& systemName,
                                   const std::function<std::optional<int64_t>(int64_t)>& to) {
    auto follow = [&](PlaceholderKey& key) {
        if (key.member != systemName) return true;
        std::optional<int64_t> id = to(key.id);
        if (id) key.id = *id;
        return bool(id);
    };
    std::map<PlaceholderKey, ::Uml::Class> placeholders;
    for (auto& [key, cls] : setAside_) {
        PlaceholderKey renamed = key;
        if (follow(renamed)) placeholders.emplace(std::move(renamed), cls);
    }
    setAside_ = std::move(placeholders);
    std::vector<SetAsideLink> links;
    for (SetAsideLink& link : setAsideLinks_)
        if (follow(link.holder) && follow(link.target)) links.push_back(std::move(link));
    setAsideLinks_ = std::move(links);
}

void ArdoProject::ValidateIDs(const std::string& systemName, const std::map<uint32_t, uint32_t>& newIds) {
    if (!crossNetwork_)
        throw ardo_exception(
            "ArdoProject::ValidateIDs(): Project does not contain a  cross-link datanetwork to validate!");
    const std::string prefix = folder_ + "/";
    if (systemName.compare(0, prefix.size(), prefix) == 0) {
        const std::string member = systemName.substr(prefix.size());
        std::vector<std::pair<uint32_t, uint32_t>>& stored = storedIds_[member];
        stored.clear();
        stored.reserve(newIds.size());
        for (const auto& [fileId, id] : newIds) stored.emplace_back(id, fileId);
        std::sort(stored.begin(), stored.end());
        renumberSetAside(member, [&](int64_t fileId) -> std::optional<int64_t> {
            auto mapped = newIds.find(uint32_t(fileId));
            if (mapped == newIds.end()) return std::nullopt;
            return int64_t(mapped->second);
        });
    }
    for (ObjectHandle placeholder : crossNetwork_->GetRootObject().GetAllChildren()) {
        std::string sysname;
        if (!placeholder.GetStrValue(remSysname, sysname))
            throw ardo_exception("ArdoProject::ValidateIDs(): GetStrValue(rem_sysname) failed for a placeholder object!");
        if (folder_ + "/" + sysname != systemName) continue;
        int64_t id = 0;
        if (!placeholder.GetIntValue(remId, id))
            throw ardo_exception("ArdoProject::ValidateIDs(): GetIntValue(rem_id) failed for a placeholder object!");
        auto mapped = newIds.find(uint32_t(id));
        if (mapped == newIds.end())
            throw ardo_exception(
                "ArdoProject::ValidateIDs(): No record in tr_map was found for a placeholder object!");
        if (!placeholder.SetIntValue(remId, int64_t(mapped->second)))
            throw ardo_exception("ArdoProject::ValidateIDs(): SetIntValue(rem_id) failed for a placeholder object!");
    }
}

void ArdoProject::erasePlaceHoldersOf(const std::string& systemName) {
    for (ObjectHandle& placeholder : placeholdersIn(crossRoot(), systemName)) placeholder.eraseObject();
    renumberSetAside(systemName, [](int64_t) { return std::nullopt; });
}

void ArdoProject::matchFileLeftBy(const std::string& systemName, DataNetwork* opened) {
    std::vector<ObjectHandle> placeholders = placeholdersIn(crossRoot(), systemName);
    std::string metaDgr;
    const std::set<::ArdoProject::Datanetwork> members = project_.instances();
    for (const ::ArdoProject::Datanetwork& member : members)
        if (std::string(member.systemname()) == systemName) metaDgr = member.metaDgr();
    const DiagramDescriptor* descriptor = GetMetaDescriptor(metaDgr);
    const std::string path = memberPath(systemName);
    ArdoDom::ProjectFolderScope scope(folder_);

    struct stat st;
    if (!opened && ::stat(path.c_str(), &st) != 0) {
        // Created by the project and never written: the archive gets the
        // empty model the member was created with, whose root is a new
        // object that no placeholder stands for.
        auto root = createdRoots_.find(systemName);
        if (root == createdRoots_.end())
            throw ardo_exception("ArdoProject: the file of member " + systemName + " is missing");
        DispatchingDataNetwork empty(*descriptor, nullptr);
        empty.CreateNew(path, metaDgr, lastingClass(::Uml::classByName(*descriptor->umldiagram, root->second)),
                        CHANGES_LOST_DEFAULT);
        empty.CloseWithUpdate();
        erasePlaceHoldersOf(systemName);
        return;
    }

    auto stored = storedIds_.find(systemName);
    if (stored != storedIds_.end()) {
        // A MEM file: the objects it holds, by their ids in memory, and the
        // ids it stores for them, which the next opening maps from.
        const std::vector<std::pair<uint32_t, uint32_t>>& ids = stored->second;
        auto inFile = [&](int64_t id) -> std::optional<int64_t> {
            auto it = std::lower_bound(ids.begin(), ids.end(), std::make_pair(uint32_t(id), uint32_t(0)));
            if (it == ids.end() || it->first != uint32_t(id)) return std::nullopt;
            return int64_t(int32_t(it->second));
        };
        for (ObjectHandle& placeholder : placeholders) {
            int64_t id = 0;
            placeholder.GetIntValue(remId, id);
            std::optional<int64_t> fileId = inFile(id);
            if (!fileId)
                placeholder.eraseObject();
            else if (!placeholder.SetIntValue(remId, *fileId))
                throw ardo_exception("ArdoProject: SetIntValue(rem_id) failed for a placeholder object!");
        }
        renumberSetAside(systemName, inFile);
        bringBackDiscarded(systemName);
        return;
    }

    // The other backends keep each object's id in their file: the objects
    // the file lacks are those made after it was last written.
    std::unique_ptr<DispatchingDataNetwork> file;
    if (!opened) {
        file = std::make_unique<DispatchingDataNetwork>(*descriptor, nullptr);
        file->OpenExisting(path, metaDgr, CHANGES_LOST_DEFAULT);
    }
    DataNetwork& holder = opened ? *opened : *file;
    for (ObjectHandle& placeholder : placeholders)
        if (!holds(holder, placeholder)) placeholder.eraseObject();
    renumberSetAside(systemName, [&](int64_t id) -> std::optional<int64_t> {
        if (!holdsId(holder, id)) return std::nullopt;
        return id;
    });
    if (file) file->CloseNoUpdate();
    bringBackDiscarded(systemName);
}

// Last, once the links to what the file lacks are gone: a link object's end
// that pointed there is free again for the end the file holds.
void ArdoProject::bringBackDiscarded(const std::string& systemName) {
    bringBack([&](const PlaceholderKey& key) { return key.member == systemName; });
}

// The placeholders, made where missing, of the objects that are set; `caller`
// names the operation in the error.
std::set<ObjectHandle> ArdoProject::placeHoldersOf(const std::set<ObjectHandle>& objects, const char* caller) {
    std::set<ObjectHandle> placeholders;
    for (const ObjectHandle& object : objects) {
        if (!object) continue;
        ObjectHandle placeholder = GetPlaceHolder(object, true);
        if (!placeholder)
            throw ardo_exception(std::string("ArdoProject::") + caller + "(): GetPlaceHolder(link) failed!");
        placeholders.insert(placeholder);
    }
    return placeholders;
}

void ArdoProject::setSimpleAssociation(const ObjectHandle& object, const std::set<ObjectHandle>& peers,
                                       const ::Uml::AssociationRole& role) {
    refuseGone(object, peers);
    ObjectHandle placeholder = GetPlaceHolder(object, true);
    placeholder.setAssociation(role, placeHoldersOf(peers, "setSimpleAssociation"), PEERS);
}

void ArdoProject::setLinks(const ObjectHandle& object, const std::set<ObjectHandle>& links,
                           const ::Uml::AssociationRole& role) {
    refuseGone(object, links);
    ObjectHandle placeholder = GetPlaceHolder(object, true);
    if (!placeholder) throw ardo_exception("ArdoProject::setLinks(): GetPlaceHolder(peer) failed!");
    placeholder.setAssociation(role, placeHoldersOf(links, "setLinks"), LINKS);
}

void ArdoProject::setEnd(const ObjectHandle& link, const ObjectHandle& peer, const ::Uml::AssociationRole& role) {
    refuseIfGone(link);
    refuseIfGone(peer);
    ObjectHandle crossLink = GetPlaceHolder(link, true);
    if (!crossLink) throw ardo_exception("ArdoProject::setEnd(): GetPlaceHolder(link) failed!");
    std::set<ObjectHandle> ends;
    if (peer) {
        ObjectHandle crossPeer = GetPlaceHolder(peer, true);
        if (!crossPeer) throw ardo_exception("ArdoProject::setEnd(): GetPlaceHolder(peer) failed!");
        ends.insert(crossPeer);
    }
    crossLink.setAssociation(role, ends, TARGETFROMCLASS);
}

std::set<ObjectHandle> ArdoProject::getSimpleAssociation(const ObjectHandle& object,
                                                         const ::Uml::AssociationRole& role) {
    std::set<ObjectHandle> result;
    ObjectHandle placeholder = GetPlaceHolder(object, false);
    if (!placeholder) return result;
    for (const ObjectHandle& peer : placeholder.getAssociation(role, PEERS)) result.insert(ResolvePlaceHolder(peer));
    return result;
}

std::set<ObjectHandle> ArdoProject::getLinks(const ObjectHandle& object, const ::Uml::AssociationRole& role) {
    std::set<ObjectHandle> result;
    ObjectHandle placeholder = GetPlaceHolder(object, false);
    if (!placeholder) return result;
    for (const ObjectHandle& link : placeholder.getAssociation(role, LINKS)) result.insert(ResolvePlaceHolder(link));
    return result;
}

ObjectHandle ArdoProject::getEnd(const ObjectHandle& link, const ::Uml::AssociationRole& role, bool peers) {
    ObjectHandle placeholder = GetPlaceHolder(link, false);
    if (!placeholder) return ObjectHandle();
    std::set<ObjectHandle> ends = placeholder.getAssociation(role, peers ? PEERS : TARGETFROMCLASS);
    if (ends.size() > 1) throw ardo_exception("ArdoProject::getEnd(): expected <= 1 peer!");
    return ends.empty() ? ObjectHandle() : ResolvePlaceHolder(*ends.begin());
}

void erasePlaceHolderOf(DataNetwork* network, const ObjectHandle& object) {
    ArdoProject* project = network ? network->GetProject() : nullptr;
    if (project) project->objectDeleted(object);
}

}  // namespace Ardo
