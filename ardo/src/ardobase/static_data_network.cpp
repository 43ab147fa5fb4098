// The in-memory data network: one model held as in-memory objects and kept
// in a MEM file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include <sys/stat.h>

#include "ardo/project.h"
#include "ardobase/derived_links.h"
#include "ardobase/static_journal.h"
#include "ardobase/static_object.h"
#include "platform/atomic_file.h"

namespace Ardo {

namespace {

struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

}  // namespace

StaticDataNetwork::StaticDataNetwork(const DiagramDescriptor& diagram, ArdoProject* project)
    : DataNetwork(diagram, project) {
    store::addNetwork(this);
    metaNetwork_ = this;
    const ::Uml::Diagram& d = GetRootMeta();
    if (d) {
        if (DataNetwork* holder = d.implementation()->getDataNetwork()) metaNetwork_ = holder;
    }
}

StaticDataNetwork::~StaticDataNetwork() noexcept(false) {
    // Closing may write the file; a failure to do so is reported, never
    // allowed to end the process.
    try {
        closeModel();
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
    }
    if (!store::removeNetwork(this) && std::uncaught_exceptions() == 0)
        throw ardo_exception("Corrupt Static DN map");
}

// The implicit assignment would copy the file name and semantics code after
// the content: this network would then write the other's file.
StaticDataNetwork& StaticDataNetwork::operator=(const StaticDataNetwork& other) {
    DataNetwork::operator=(other);
    return *this;
}

void StaticDataNetwork::closeModel() {
    if (!rootobject) return;
    std::string failure;
    if (semantics_ != CHANGES_LOST_DEFAULT) {
        try {
            SaveAs(systemName_);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    dropModel();
    if (!failure.empty()) throw ardo_exception(failure);
}

void StaticDataNetwork::dropModel() noexcept {
    if (StaticObject* root = StaticObject::of(rootobject)) {
        // The in-memory store's objects share one model for what derived
        // links know; the ids of the objects released are never given again,
        // and what is known of them would only take room.
        forgetModel(root->networkOrder());
        root->releaseTree();
    }
    rootobject = ObjectHandle();
    closed_ = false;
}

// A close keeps the model in memory (the destructor writes it unless the
// semantics code is 2). A project passes over the model its member's user
// closed, so that member may open another in its place, as the members of
// the other backends do; any other network is open while it keeps a model.
void StaticDataNetwork::refuseIfOpen() const {
    if (rootobject && !(closed_ && project_ && !staticProject_)) throw ardo_exception("DataNetwork is already open");
}

void StaticDataNetwork::takeModel(StaticObject* root, const std::string& systemName, int semantics, bool created,
                                  const std::vector<std::pair<uint32_t, uint32_t>>* fileIds) {
    ObjectHandle kept = std::move(rootobject);
    const std::string keptName = systemName_;
    const int keptSemantics = semantics_;
    rootobject = ObjectHandle(root);
    systemName_ = systemName;
    semantics_ = semantics;
    try {
        noteOpened(created);
        if (fileIds) project_->ValidateIDs(systemName, std::map<uint32_t, uint32_t>(fileIds->begin(), fileIds->end()));
    } catch (...) {
        // A model the project refuses is not opened: nothing of it stays,
        // and nothing is written back when the network goes. A model kept
        // through a close is back, closed as it was.
        root->releaseTree();
        rootobject = std::move(kept);
        systemName_ = keptName;
        semantics_ = keptSemantics;
        if (rootobject) noteClosed();
        throw;
    }
    if (StaticObject* old = StaticObject::of(kept)) old->releaseTree();
    closed_ = false;
}

DataNetwork* StaticDataNetwork::openScratch(const ::Uml::Class& rootClass) const {
    DiscardingNetworkPtr<StaticDataNetwork> scratch(new StaticDataNetwork(GetDiagram()));
    scratch->CreateNew(systemName_, "", rootClass, CHANGES_LOST_DEFAULT);
    return scratch.release();
}

uint64_t StaticDataNetwork::idsLeft() const { return store::objectIdsLeft(); }

std::string StaticDataNetwork::idsUsedUp() const {
    return "'" + systemName_ + "': the in-memory store's object ids are used up";
}

void StaticDataNetwork::CreateNew(const std::string& systemName, const std::string&, const ::Uml::Class& rootClass,
                                  int semantics) {
    refuseIfOpen();
    if (!rootClass) throw ardo_exception("Object handle is null");
    // The root keeps a shared copy of its class, not the caller's handle.
    takeModel(StaticObject::make(rootClass, false, true), systemName, semantics, true, nullptr);
}

void StaticDataNetwork::OpenExisting(const std::string& systemName, const std::string&, int semantics) {
    refuseIfOpen();
    auto cannotRead = [&](const std::string& reason) {
        return ardo_exception("OpenExisting() could not open file for reading! '" + systemName + "': " + reason);
    };
    FileCloser file{std::fopen(systemName.c_str(), "rb")};
    struct stat st;
    if (!file.f || fstat(fileno(file.f), &st) != 0) throw cannotRead(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw cannotRead(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) throw cannotRead("not a regular file");
    // Only a project looks at the file's ids.
    std::vector<std::pair<uint32_t, uint32_t>> fileIds;
    StaticObject* root = mem::readFile(file.f, GetRootMeta(), project_ ? &fileIds : nullptr);
    if (!root) throw ardo_exception("Openexisting  failed");
    takeModel(root, systemName, semantics, false, project_ ? &fileIds : nullptr);
}

void StaticDataNetwork::CloseWithUpdate() {
    SaveAs(systemName_);
    noteClosed();
    closed_ = true;
}

void StaticDataNetwork::CloseNoUpdate() {
    noteClosed();
    closed_ = true;
}

void StaticDataNetwork::SaveAs(std::string systemName) {
    StaticObject* root = StaticObject::of(rootobject);
    if (!root) throw ardo_exception("Object handle is null");
    mem::writeFile(root, GetRootMeta(), systemName);
    // The project keeps the ids of the member's own file, whatever path
    // names it.
    if (systemName == systemName_ || platform::sameFile(systemName, systemName_)) noteWritten();
}

void StaticDataNetwork::SaveAsAndClose(std::string systemName) {
    SaveAs(std::move(systemName));
    noteClosed();
    closed_ = true;
}

void StaticDataNetwork::CommitChanges() { SaveAs(systemName_); }

void StaticDataNetwork::AbortChanges() {}

ObjectHandle StaticDataNetwork::ObjectById(uint32_t id) {
    // Ids are always looked up, never trusted: an id from outside (a
    // placeholder's stored id, say) can name nothing at all. The ids are the
    // whole process's, so the object found may be another model's, a meta
    // object or one deleted that a handle still keeps (out of every tree):
    // none of them is this model's to hand out, as no other backend hands
    // out another's.
    StaticObject* o = store::objectById(id);
    if (!o || o->getDataNetwork() != this) return ObjectHandle();
    return ObjectHandle(o->clone());
}

void StaticDataNetwork::allOrNothing(const std::function<void()>& work) {
    StaticObject* root = StaticObject::of(rootobject);
    if (!root) return work();
    store::Journal journal(this, root);
    try {
        work();
    } catch (...) {
        // What is known of derived objects' links must not outlive the tree
        // it was learnt from.
        forgetModel(root->networkOrder());
        journal.takeBack();
        forgetModel(root->networkOrder());
        // The project's links to objects whose deletion was taken back come
        // back with them; the failure of the work is the one to report.
        try {
            if (rootobject.implementation() == root) noteRestored();
        } catch (...) {
        }
        throw;
    }
}

DataNetwork* staticNetworkFactory(const DiagramDescriptor& diagram, ArdoProject* project) {
    try {
        return new StaticDataNetwork(diagram, project);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace Ardo
