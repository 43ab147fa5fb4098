// Projects: opening, creating and closing the member networks, the project
// document and the cross-link network of one archive.
#include "ardo/project.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <sstream>

#include "ardo/data_network.h"
#include "ardo/schema_generators.h"
#include "ardo/static_store.h"
#include "ardo/umlext.h"
#include "ardobase/project_archive.h"
#include "ardodom/project_folder.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace Ardo {

namespace {

using ::ArdoProject::Datanetwork;
using ::ArdoProject::Project;

const char* const projectDocument = "_project_.xml";
const char* const projectSchema = "ArdoProject.xsd";

// The project's name: the archive's file name without its folder, up to its
// first '.' (the whole name when it has none).
std::string projectNameOf(const std::string& fileName) {
    std::string::size_type slash = fileName.find_last_of("/\\");
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    return base.substr(0, base.find('.'));
}

// Writes the flat XML Schema of a diagram as a file of the folder; `failure`
// is the message when the file cannot be written.
void writeSchema(const std::string& path, const ::Uml::Diagram& diagram, const char* failure) {
    std::ostringstream text;
    generateXsd(diagram, text, false);
    try {
        platform::AtomicFile file(path);
        file.write(schemaFileText(text.str()));
        file.commit();
    } catch (const platform::FileWriteError&) {
        throw ardo_exception(failure);
    }
}

// Whether a network holds an open model; a dispatching network whose open
// failed holds none.
bool isOpen(const DataNetwork& network) {
    try {
        return bool(network.GetRootObject());
    } catch (const ardo_exception&) {
        return false;
    }
}

// A network that holds no model (one whose open failed) has nothing to
// write. The backends do not agree on a second close (the XML backend
// refuses it), and one refusal would keep every other member's edits out of
// the archive.
void closeNetwork(DataNetwork& network, bool update, std::exception_ptr& first) {
    if (!isOpen(network)) return;
    try {
        if (update)
            network.CloseWithUpdate();
        else
            network.CloseNoUpdate();
    } catch (...) {
        if (!first) first = std::current_exception();
        // Nothing of a network that could not be written is written later.
        try {
            network.CloseNoUpdate();
        } catch (...) {
        }
    }
}

// Closes without writing and deletes; a network that objects even to that is
// left behind rather than ending the process.
template <class N>
void discard(std::unique_ptr<N>& network) noexcept {
    if (!network) return;
    std::exception_ptr ignored;
    closeNetwork(*network, false, ignored);
    try {
        network.reset();
    } catch (...) {
        (void)network.release();
    }
}

[[noreturn]] void notForStaticProjects() { throw ardo_exception("Method not defined for StaticArdoProject!"); }

}  // namespace

ArdoProject::ArdoProject(bool noFolder) {
    if (!noFolder) folder_ = archive::makeTemporaryFolder();
}

ArdoProject::ArdoProject(StaticTag) {}

ArdoProject::~ArdoProject() {
    try {
        Close();
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
    }
    dropNetworks();
    archive::removeFolder(folder_);
}

void ArdoProject::registerMember(const std::string& systemName, DataNetwork* network) {
    networksByName_[systemName] = network;
    namesByNetwork_[network] = systemName;
}

std::string ArdoProject::memberPath(const std::string& systemName) const {
    std::string why = archive::refusedEntryName(systemName);
    if (!why.empty())
        throw ardo_exception("ArdoProject error: system name " + platform::printable(systemName) + " refused: it has " +
                             why);
    return folder_ + "/" + systemName;
}

void ArdoProject::checkSystemNames(const std::vector<std::string>& systemNames,
                                   const std::set<std::string>& ownEntries) const {
    std::set<std::string> taken;
    for (const std::string& name : systemNames) {
        memberPath(name);
        if (ownEntries.count(name))
            throw ardo_exception("ArdoProject error: system name " + platform::printable(name) +
                                 " refused: the project writes an entry of that name");
        if (!taken.insert(name).second)
            throw ardo_exception("ArdoProject error: two networks of the project are named " + platform::printable(name));
    }
}

void ArdoProject::Open(const std::string& fileName, int semantics) {
    if (project_) throw ardo_exception("Project already opened!");
    if (fileName.empty())
        throw ardo_exception("Internal ARDO error: DeCompress() invoked but no project file is found!");
    if (folder_.empty())
        throw ardo_exception("Internal ARDO error: DeCompress() invoked but no temporary directory is set!");
    semantics_ = semantics;
    fileName_ = fileName;
    std::string entry;  // whose reading failed, when one did
    try {
        archive::unpack(fileName_, folder_);
        ArdoDom::ProjectFolderScope scope(folder_);

        entry = projectDocument;
        projectNetwork_ = std::make_unique<DispatchingDataNetwork>(::ArdoProject::diagram, nullptr);
        projectNetwork_->OpenExisting(folder_ + "/" + projectDocument, projectSchema, CHANGES_PERSIST_ALWAYS);
        project_ = Project::Cast(projectNetwork_->GetRootObject());

        // Every name is checked, and no two networks share one, before any
        // network is made: two networks on one file would each write it.
        std::set<Datanetwork> members = project_.instances();
        Datanetwork crossMeta = project_.cross_associations();
        Datanetwork crossLinks = project_.crosslinks();
        std::vector<std::string> names;
        for (const Datanetwork& network : {crossMeta, crossLinks})
            if (network) names.push_back(network.systemname());
        for (const Datanetwork& member : members) names.push_back(member.systemname());
        checkSystemNames(names, {projectDocument, projectSchema});

        if (crossMeta) {
            entry = crossMeta.systemname();
            crossMetaNetwork_ = std::make_unique<DispatchingDataNetwork>(::Uml::diagram, nullptr);
            crossMetaNetwork_->OpenExisting(memberPath(entry), "Uml", CHANGES_LOST_DEFAULT);
        }
        if (crossLinks) {
            entry = crossLinks.systemname();
            std::string metaDgr = crossLinks.metaDgr();
            crossMeta_ = GetMetaDescriptor(metaDgr);
            crossNetwork_ = std::make_unique<DispatchingDataNetwork>(*crossMeta_, nullptr);
            crossNetwork_->OpenExisting(memberPath(entry), metaDgr, CHANGES_LOST_DEFAULT);
        }
        for (const Datanetwork& member : members) {
            entry = member.systemname();
            std::string metaDgr = member.metaDgr();
            auto network = std::make_unique<DispatchingDataNetwork>(*GetMetaDescriptor(metaDgr), this);
            DispatchingDataNetwork* raw = network.get();
            owned_[entry] = std::move(network);
            raw->OpenExisting(memberPath(entry), metaDgr, semantics);
            registerMember(entry, raw->backendNetwork());
        }
        opened_ = true;
    } catch (...) {
        // A project that did not open is closed again without writing, and
        // its archive is never replaced by what was unpacked so far.
        dropNetworks();
        archive::emptyFolder(folder_);
        fileName_.clear();
        if (entry.empty()) throw;
        // The entry's file is gone with the folder by the time anyone reads
        // the message: the archive and the entry say where to look.
        try {
            throw;
        } catch (const ardo_exception& e) {
            throw ardo_exception(archive::inArchive(e.what(), fileName, entry));
        }
    }
}

void ArdoProject::Create(const std::string& fileName, std::vector<ProjectMember> members,
                         const DiagramDescriptor& crossMeta, int semantics) {
    if (!fileName_.empty()) throw ardo_exception("ArdoProject error: Project already opened:" + fileName_);
    if (project_ || projectNetwork_)
        throw ardo_exception("ArdoProject error: Project already opened. Project object exists");
    if (folder_.empty()) throw ardo_exception("ArdoProject error: Temporary folder is not set!");
    semantics_ = semantics;
    std::string name = projectNameOf(fileName);
    std::string crossName = name + ".xml";
    // The diagram is built on first use; its name gives a schema's.
    if (crossMeta.initialiser) crossMeta.initialiser();
    const std::string crossDiagram = crossMeta.umldiagram->name();
    std::set<std::string> ownEntries{projectDocument, projectSchema, crossDiagram + ".xsd"};
    std::vector<std::string> names{crossName};
    for (const ProjectMember& member : members) {
        names.push_back(member.systemName);
        ownEntries.insert(member.metaName + ".xsd");
    }
    checkSystemNames(names, ownEntries);
    try {
        ArdoDom::ProjectFolderScope scope(folder_);
        projectNetwork_ = std::make_unique<DispatchingDataNetwork>(::ArdoProject::diagram, nullptr);
        writeSchema(folder_ + "/" + projectSchema, ::ArdoProject::umldiagram, "Error opening for write ArdoProject.dtd");
        projectNetwork_->CreateNew(folder_ + "/" + projectDocument, "ArdoProject", Project::metaClass, semantics);
        project_ = Project::Cast(projectNetwork_->GetRootObject());
        project_.name() = name;
        fileName_ = fileName;

        for (const ProjectMember& member : members) {
            const DiagramDescriptor* descriptor = GetMetaDescriptor(member.metaName);
            auto network = std::make_unique<DispatchingDataNetwork>(*descriptor, this);
            DispatchingDataNetwork* raw = network.get();
            owned_[member.systemName] = std::move(network);
            writeSchema(folder_ + "/" + member.metaName + ".xsd", *descriptor->umldiagram,
                        "Error opening for write DTD file");
            if (!member.rootClass) throw ardo_exception("Object handle is null");
            raw->CreateNew(memberPath(member.systemName), member.metaName, *member.rootClass, semantics);
            registerMember(member.systemName, raw->backendNetwork());
            createdRoots_[member.systemName] = member.rootClass->name();
            Datanetwork record = Datanetwork::Create(project_, Project::metaChildRole_instances);
            record.metalocator() = member.metaName;
            record.systemname() = member.systemName;
            record.metaDgr() = std::string(descriptor->umldiagram->name());
        }

        crossNetwork_ = std::make_unique<DispatchingDataNetwork>(crossMeta, nullptr);
        Datanetwork crossLinks = Datanetwork::Create(project_, Project::metaChildRole_crosslinks);
        crossLinks.metalocator() = crossDiagram;
        crossLinks.systemname() = crossName;
        crossLinks.metaDgr() = crossDiagram;
        crossMeta_ = &crossMeta;
        writeSchema(folder_ + "/" + crossDiagram + ".xsd", *crossMeta.umldiagram, "Error opening for write XSD file");
        crossNetwork_->CreateNew(memberPath(crossName), crossDiagram,
                                 ::Uml::classByName(*crossMeta.umldiagram, "_gen_cont"), CHANGES_PERSIST_ALWAYS);
        opened_ = true;
    } catch (...) {
        dropNetworks();
        archive::emptyFolder(folder_);
        fileName_.clear();
        throw;
    }
}

void ArdoProject::closeNetworks() {
    bool update = semantics_ != CHANGES_LOST_DEFAULT;
    std::exception_ptr first;
    // The cross-link network, written first, must agree with the file a
    // member its user closed keeps.
    if (update)
        for (const std::string& name : closedMembers_) {
            try {
                matchFileLeftBy(name);
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
    if (crossNetwork_) {
        closeNetwork(*crossNetwork_, update, first);
        crossNetwork_.reset();
    }
    // Members in system-name order. A member its user closed (through the
    // network GetDataNetwork hands out) keeps its file as that close left it:
    // it is dropped unwritten, since the in-memory store would still write
    // the model it keeps through a close without update.
    for (auto& entry : owned_) {
        if (closedMembers_.count(entry.first))
            DiscardNetwork()(entry.second.release());
        else
            closeNetwork(*entry.second, update, first);
    }
    networksByName_.clear();
    namesByNetwork_.clear();
    owned_.clear();
    closedMembers_.clear();
    storedIds_.clear();
    createdRoots_.clear();
    setAside_.clear();
    setAsideLinks_.clear();
    project_ = Project();
    if (crossMetaNetwork_) {
        closeNetwork(*crossMetaNetwork_, false, first);
        crossMetaNetwork_.reset();
    }
    if (!projectNetwork_) {
        if (!first) first = std::make_exception_ptr(ardo_exception("ArdoProject::Save(): Project datanetwork is null!"));
    } else {
        closeNetwork(*projectNetwork_, update, first);
        projectNetwork_.reset();
    }
    if (first) std::rethrow_exception(first);
}

void ArdoProject::Close() {
    if (fileName_.empty() || !opened_) return;
    std::string fileName = fileName_;
    fileName_.clear();
    opened_ = false;
    // When anything fails the folder keeps every file and the archive stays
    // as it was. The folder outlives the project then, and only the message
    // tells where it is; a message of the packing names the archive itself.
    const std::string kept = "the members' files are kept in " + folder_;
    try {
        closeNetworks();
    } catch (const ardo_exception& e) {
        throw ardo_exception(archive::withPlace(e.what(), " (archive " + fileName + " left as it was; " + kept + ")"));
    }
    if (semantics_ != CHANGES_LOST_DEFAULT) {
        try {
            archive::pack(fileName, folder_);
        } catch (const ardo_exception& e) {
            throw ardo_exception(archive::withPlace(e.what(), " (" + kept + ")"));
        }
    }
    archive::emptyFolder(folder_);
    ArdoDom::forgetVanishedSchemas();
}

void ArdoProject::dropNetworks() noexcept {
    discard(crossNetwork_);
    project_ = Project();
    for (auto& entry : owned_) discard(entry.second);
    networksByName_.clear();
    namesByNetwork_.clear();
    owned_.clear();
    closedMembers_.clear();
    storedIds_.clear();
    createdRoots_.clear();
    setAside_.clear();
    setAsideLinks_.clear();
    discard(crossMetaNetwork_);
    discard(projectNetwork_);
}

void ArdoProject::memberClosed(DataNetwork* network) {
    auto it = namesByNetwork_.find(network);
    if (it != namesByNetwork_.end()) closedMembers_.insert(it->second);
}

void ArdoProject::memberOpened(DataNetwork* network, bool created) {
    auto it = namesByNetwork_.find(network);
    if (it == namesByNetwork_.end() || !closedMembers_.count(it->second)) return;
    // The links across members leave out what the model opened lacks: a
    // new model holds none of the objects placeholders stand for.
    if (created)
        erasePlaceHoldersOf(it->second);
    else
        matchFileLeftBy(it->second, network);
    closedMembers_.erase(it->second);
}

void ArdoProject::memberWritten(DataNetwork* network) {
    auto it = namesByNetwork_.find(network);
    if (it == namesByNetwork_.end() || !opened_) return;  // the project's own close writes it last
    std::vector<std::pair<uint32_t, uint32_t>>& ids = storedIds_[it->second];
    ids.clear();
    std::vector<ObjectHandle> work{network->GetRootObject()};
    while (!work.empty()) {
        ObjectHandle o = std::move(work.back());
        work.pop_back();
        ids.emplace_back(o.uniqueId(), o.uniqueId());
        for (const ObjectHandle& c : o.GetAllChildren()) work.push_back(c);
    }
    std::sort(ids.begin(), ids.end());
}

void ArdoProject::AddMetaDescriptor(const MetaDescriptorEntry& entry) { metaDescriptors_[entry.name] = entry.descriptor; }

void ArdoProject::ClearMetaDescriptors() { metaDescriptors_.clear(); }

const DiagramDescriptor* ArdoProject::GetMetaDescriptor(const std::string& name) const {
    auto it = metaDescriptors_.find(name);
    if (it != metaDescriptors_.end()) return it->second;
    return &MetaDepository::findDiagram(name);
}

DataNetwork* ArdoProject::GetDataNetwork(const std::string& systemName) const {
    auto it = networksByName_.find(systemName);
    if (it == networksByName_.end())
        throw ardo_exception("Project " + platform::printable(systemName) + " is not part of the project!");
    return it->second;
}

std::vector<DataNetwork*> ArdoProject::GetDataNetworks() const {
    std::vector<DataNetwork*> result;
    for (const auto& entry : networksByName_) result.push_back(entry.second);
    return result;
}

std::vector<const ::Uml::Diagram*> ArdoProject::GetMetaDiagrams() const {
    std::vector<const ::Uml::Diagram*> result;
    for (const auto& entry : networksByName_) result.push_back(&entry.second->GetRootMeta());
    return result;
}

bool ArdoProject::HasCrossMeta() const { return crossMeta_ != nullptr; }

const DiagramDescriptor& ArdoProject::GetCrossMeta() const {
    if (!crossMeta_) throw ardo_exception("CrossMeta Network is NULL!");
    return *crossMeta_;
}

bool ArdoProject::HasCrossMetaNetwork() const { return crossMetaNetwork_ != nullptr; }

DispatchingDataNetwork* ArdoProject::GetCrossMetaNetwork() const {
    if (!crossMetaNetwork_) throw ardo_exception("CrossMeta Network is NULL!");
    return static_cast<DispatchingDataNetwork*>(crossMetaNetwork_.get());
}

DataNetwork* ArdoProject::crossLinkNetwork() const { return crossNetwork_.get(); }

// ---- StaticArdoProject ----

StaticArdoProject::StaticArdoProject(const std::vector<StaticProjectMember>& members,
                                     const DiagramDescriptor& crossMeta)
    : ArdoProject(StaticTag{}) {
    projectNetwork_ = std::make_unique<StaticDataNetwork>(::ArdoProject::diagram, nullptr);
    projectNetwork_->CreateNew(" ", " ", Project::metaClass, CHANGES_LOST_DEFAULT);
    project_ = Project::Cast(projectNetwork_->GetRootObject());
    crossMeta_ = &crossMeta;
    crossNetwork_ = std::make_unique<StaticDataNetwork>(crossMeta, nullptr);
    const ::Uml::Class* root = SafeTypeContainer::GetSafeType(::Uml::classByName(*crossMeta.umldiagram, "_gen_cont"));
    crossNetwork_->CreateNew(" ", " ", *root, CHANGES_LOST_DEFAULT);
    Datanetwork::Create(project_, Project::metaChildRole_crosslinks);
    for (const StaticProjectMember& member : members) {
        DataNetwork* network = member.network ? member.network : member.dispatching->backendNetwork();
        registerMember(member.systemName, network);
        Datanetwork::Create(project_, Project::metaChildRole_instances);
        network->AttachStaticProject(this);
    }
}

StaticArdoProject::~StaticArdoProject() {
    if (!projectNetwork_) return;
    for (const auto& entry : networksByName_) {
        try {
            entry.second->DetachStaticProject();
        } catch (...) {
        }
    }
    networksByName_.clear();
    namesByNetwork_.clear();
    project_ = ::ArdoProject::Project();
    dropNetworks();
}

void StaticArdoProject::Open(const std::string&, int) { notForStaticProjects(); }
void StaticArdoProject::ValidateIDs(const std::string&, const std::map<uint32_t, uint32_t>&) {
    notForStaticProjects();
}
void StaticArdoProject::AddMetaDescriptor(const MetaDescriptorEntry&) { notForStaticProjects(); }
void StaticArdoProject::ClearMetaDescriptors() { notForStaticProjects(); }

}  // namespace Ardo
