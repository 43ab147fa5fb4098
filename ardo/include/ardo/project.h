// Projects: several data networks (members) of any backend kept together in
// one zip archive with a project document and a cross-link network. While a
// project is open its archive is unpacked into a private temporary folder;
// closing packs the folder back into the archive.
//
// Links between objects of different members live in the cross-link network:
// each object that takes part in one has a placeholder there (class
// <class> + "_cross_ph_" + <diagram>, with `rem_id` and `rem_sysname`), and the
// link is an ordinary association between placeholders. The framework core
// reaches a project only through a member network's GetProject().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ardo/meta_depository.h"
#include "ardo/object_handle.h"
#include "ardo/project_meta.h"

namespace Ardo {

class DataNetwork;
class DispatchingDataNetwork;

// One member network of Create: the bare file name of its document in the
// project (its extension selects the backend), the name its diagram is
// registered under, and the class of its root object.
struct ProjectMember {
    std::string systemName;
    std::string metaName;
    const ::Uml::Class* rootClass;
};

// One member of a StaticArdoProject: `network` when set, else the backend
// network of `dispatching`.
struct StaticProjectMember {
    std::string systemName;
    DispatchingDataNetwork* dispatching;
    DataNetwork* network;
};

struct MetaDescriptorEntry {
    std::string name;
    const DiagramDescriptor* descriptor;
};

class ArdoProject {
public:
    // With `noFolder` the project has no temporary folder (and can be neither
    // opened nor created); otherwise the folder is made here.
    explicit ArdoProject(bool noFolder = false);
    // Closes as Close() does; a failure is reported on standard error.
    virtual ~ArdoProject();
    ArdoProject(const ArdoProject&) = delete;
    ArdoProject& operator=(const ArdoProject&) = delete;

    // Unpacks the archive and opens every network it describes.
    virtual void Open(const std::string& fileName, int semantics);
    // Writes the schemas the documents need and creates every network anew;
    // `crossMeta` is the diagram of the cross-link network.
    virtual void Create(const std::string& fileName, std::vector<ProjectMember> members,
                        const DiagramDescriptor& crossMeta, int semantics);
    // Closes every network (writing them unless the semantics is 2), packs
    // the folder into the archive and empties the folder. A member its user
    // closed already is passed over: its file stays as that close left it.
    // When a network or the archive cannot be written the archive is left as
    // it was, the folder keeps its files (and outlives the project), and the
    // first failure is thrown, naming both.
    void Close();
    // Called by a member's backend network when it was closed (with or
    // without update, or saved and closed): the project remembers it, since
    // the backends do not all tell a closed network from an open one (the
    // in-memory store keeps its model through a close without update).
    void memberClosed(DataNetwork* network);
    // A member its user closed and then opened a model in again is written
    // as any other (`created`: a new, empty model).
    void memberOpened(DataNetwork* network, bool created);
    // A MEM member wrote its model into its own file, each object with the
    // id it has in memory.
    void memberWritten(DataNetwork* network);
    // A member's model went back to an earlier state (its changes aborted, a
    // failed operation rolled back): objects whose deletion was taken back
    // get their placeholders and links again, and objects that are gone lose
    // theirs.
    void memberRestored(DataNetwork* network);

    // Renumbers the placeholders that point into a network just read from a
    // MEM file: file id -> new unique id.
    virtual void ValidateIDs(const std::string& systemName, const std::map<uint32_t, uint32_t>& newIds);
    virtual void AddMetaDescriptor(const MetaDescriptorEntry& entry);
    virtual void ClearMetaDescriptors();

    // A descriptor registered with the project, else the MetaDepository's.
    const DiagramDescriptor* GetMetaDescriptor(const std::string& name) const;
    DataNetwork* GetDataNetwork(const std::string& systemName) const;
    std::vector<DataNetwork*> GetDataNetworks() const;  // in system-name order
    std::vector<const ::Uml::Diagram*> GetMetaDiagrams() const;

    // Whether the project holds the meta information of its cross-link network.
    virtual bool HasCrossMeta() const;
    // "CrossMeta Network is NULL!" when it has none.
    virtual const DiagramDescriptor& GetCrossMeta() const;
    bool HasCrossMetaNetwork() const;
    DispatchingDataNetwork* GetCrossMetaNetwork() const;

    // The object's placeholder in the cross-link network; created when
    // missing and `create` is true, else the null handle.
    virtual ObjectHandle GetPlaceHolder(const ObjectHandle& object, bool create);
    // The object a placeholder stands for.
    virtual ObjectHandle ResolvePlaceHolder(const ObjectHandle& placeholder);
    // A member deletes the object: its placeholder leaves the cross-link
    // network, and the project keeps it aside with its links. A deletion its
    // user discards (closing the member without update, aborting its
    // changes) leaves the object in the member's file or model, and its
    // links come back with it; those of an object the file lacks go when
    // the project matches the placeholders to that file.
    void objectDeleted(const ObjectHandle& object);
    // The same for the placeholders of a member's objects that are gone:
    // those whose id the network's ObjectById no longer finds. A backend
    // whose deletion takes more objects along than the one it was asked to
    // delete (its subtree, objects derived from it, connections to it) calls
    // this afterwards.
    void erasePlaceHoldersOfGone(DataNetwork* network);

    // Associations between objects of different members, over a role of the
    // cross diagram (access modes as in getAssociation).
    void setSimpleAssociation(const ObjectHandle& object, const std::set<ObjectHandle>& peers,
                              const ::Uml::AssociationRole& role);
    void setLinks(const ObjectHandle& object, const std::set<ObjectHandle>& links,
                  const ::Uml::AssociationRole& role);
    void setEnd(const ObjectHandle& link, const ObjectHandle& peer, const ::Uml::AssociationRole& role);
    std::set<ObjectHandle> getSimpleAssociation(const ObjectHandle& object, const ::Uml::AssociationRole& role);
    std::set<ObjectHandle> getLinks(const ObjectHandle& object, const ::Uml::AssociationRole& role);
    // The link's end over the role; with `peers` the role is read in access
    // mode 0 instead.
    ObjectHandle getEnd(const ObjectHandle& link, const ::Uml::AssociationRole& role, bool peers = false);

    const std::string& temporaryFolder() const { return folder_; }
    const std::string& fileName() const { return fileName_; }
    const ::ArdoProject::Project& projectObject() const { return project_; }
    DataNetwork* crossLinkNetwork() const;

protected:
    struct StaticTag {};
    ArdoProject(StaticTag);
    // Closes and forgets every network without writing anything.
    void dropNetworks() noexcept;
    // Makes a member network findable by its system name and the reverse.
    void registerMember(const std::string& systemName, DataNetwork* network);

    std::string folder_;
    std::map<std::string, DataNetwork*> networksByName_;
    std::map<DataNetwork*, std::string> namesByNetwork_;
    int semantics_ = 0;
    std::string fileName_;
    std::unique_ptr<DataNetwork> projectNetwork_;
    ::ArdoProject::Project project_;
    std::unique_ptr<DataNetwork> crossMetaNetwork_;
    const DiagramDescriptor* crossMeta_ = nullptr;
    std::unique_ptr<DataNetwork> crossNetwork_;
    std::map<std::string, const DiagramDescriptor*> metaDescriptors_;
    // The member networks the project opened or created, by system name (not
    // those handed to a StaticArdoProject).
    std::map<std::string, std::unique_ptr<DispatchingDataNetwork>> owned_;
    // The system names of the members closed through their own network.
    std::set<std::string> closedMembers_;
    // For each MEM member whose file was read or written: the id its file
    // stores for each object it holds, by the object's id in memory (read
    // from a file, objects get new ids); sorted by the id in memory.
    std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> storedIds_;
    // The root class of each member the project created, by name.
    std::map<std::string, std::string> createdRoots_;
    bool opened_ = false;

private:
    // A placeholder by what outlives it: its member and the id it stores.
    struct PlaceholderKey {
        std::string member;
        int64_t id;
        bool operator<(const PlaceholderKey& o) const { return member != o.member ? member < o.member : id < o.id; }
    };
    // A link of the cross-link network as a write of the holder's role gives
    // it back.
    struct SetAsideLink {
        PlaceholderKey holder;
        ::Uml::AssociationRole role;
        int mode;
        PlaceholderKey target;
    };
    using KeyFilter = std::function<bool(const PlaceholderKey&)>;
    // What deletions in members took from the cross-link network, until the
    // member's file or model shows whether the objects stay: the
    // placeholders, with their classes, and their links. Ids are never given
    // twice within a model, so a key names the deleted object until the
    // member opens another model, when its keys are matched to its file.
    std::map<PlaceholderKey, ::Uml::Class> setAside_;
    std::vector<SetAsideLink> setAsideLinks_;

    std::string memberPath(const std::string& systemName) const;
    // Refuses system names that cannot all be files of the folder: any that
    // is no bare file name, is among `ownEntries` (the entries the project
    // writes itself), or is given twice.
    void checkSystemNames(const std::vector<std::string>& systemNames, const std::set<std::string>& ownEntries) const;
    std::set<ObjectHandle> placeHoldersOf(const std::set<ObjectHandle>& objects, const char* caller);
    void closeNetworks();
    // The placeholders of a member its user closed, made to agree with the
    // file that close left: those of objects the file lacks go, those the
    // member's deletions set aside come back where the file holds the
    // object, and a MEM member's name the ids its file stores. A member created by the project
    // that was never written gets the empty model it was created with.
    // `opened`: the member's network, which has just opened a model again
    // (a MEM member's is then renumbered from the ids its file stores).
    void matchFileLeftBy(const std::string& systemName, DataNetwork* opened = nullptr);
    // Erases the placeholders of every object of a member, and forgets what
    // its deletions set aside: an empty model holds none of them.
    void erasePlaceHoldersOf(const std::string& systemName);
    ObjectHandle crossRoot() const;
    ObjectHandle makePlaceHolder(const ::Uml::Class& cls, const PlaceholderKey& key);
    // Erases a placeholder whose object its member deleted, keeping it and
    // its links aside.
    void setAside(ObjectHandle placeholder);
    // The deletions in a member since its file was written were discarded:
    // what they set aside and the file holds comes back.
    void bringBackDiscarded(const std::string& systemName);
    // Puts back the placeholders set aside that `which` picks, then every
    // link set aside whose ends are both in the cross-link network again. A
    // link with an end neither there nor set aside goes.
    void bringBack(const KeyFilter& which);
    // A member's placeholders took other ids (those of its file, or of the
    // model read from it): what is set aside follows, and what stands for an
    // object the member no longer holds (`to` answers nothing) goes, with
    // the links set aside to it.
    void renumberSetAside(const std::string& systemName, const std::function<std::optional<int64_t>(int64_t)>& to);
};

// A project over networks that are open already: no archive, no folder; the
// members are told their project and are neither closed nor deleted by it.
class StaticArdoProject : public ArdoProject {
public:
    StaticArdoProject(const std::vector<StaticProjectMember>& members, const DiagramDescriptor& crossMeta);
    ~StaticArdoProject() override;

    void Open(const std::string& fileName, int semantics) override;
    void ValidateIDs(const std::string& systemName, const std::map<uint32_t, uint32_t>& newIds) override;
    void AddMetaDescriptor(const MetaDescriptorEntry& entry) override;
    void ClearMetaDescriptors() override;
};

// Erases the placeholder of an object that its backend is deleting, when the
// object's network belongs to a project. Every backend's deletion calls it.
void erasePlaceHolderOf(DataNetwork* network, const ObjectHandle& object);

}  // namespace Ardo
