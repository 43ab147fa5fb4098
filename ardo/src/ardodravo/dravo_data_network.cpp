// Opening, creating, attaching and closing environment projects, the one
// running transaction, the periodic commit and objects by id.
#include "ardodravo/dravo_data_network.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <iostream>

#include "ardodravo/diagram_paradigm.h"
#include "ardodravo/dravo_object.h"
#include "ardodravo/dravo_support.h"
#include "ardobase/derived_links.h"

namespace Ardo {
namespace ArdoDravo {

using namespace Dravo;

namespace {

// Every live network; created on first use and never destroyed.
std::vector<DravoDataNetwork*>& dnMap() {
    static auto* networks = new std::vector<DravoDataNetwork*>;
    return *networks;
}

// COM is initialised by the first network constructed, on its thread.
bool comStartup = true;

bool endsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), s.end() - tail.size(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool startsWithNoCase(const std::string& s, const std::string& head) {
    if (s.size() < head.size()) return false;
    return std::equal(head.begin(), head.end(), s.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

ComPtr<IQarnProject> newProject(const char* progId) {
    CLSID clsid{};
    checkHresult(CLSIDFromProgID(progId, &clsid));
    ComPtr<IQarnProject> project;
    checkHresult(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iidOf<IQarnProject>(),
                                  reinterpret_cast<void**>(project.GetAddressOf())));
    return project;
}

}  // namespace

DravoDataNetwork::DravoDataNetwork(const DiagramDescriptor& diagram, ArdoProject* project)
    : DataNetwork(diagram, project) {
    dnMap().push_back(this);
    try {
        if (comStartup) {
            HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            if (hr != S_FALSE) checkHresult(hr);
            comStartup = false;
        }
        provideDiagramParadigms();
        for (const ::Uml::Class& c : std::set<::Uml::Class>(GetRootMeta().classes())) {
            if (!metaClassesByName_.emplace(std::string(c.name()), c).second)
                throw ardo_exception("Insert failed when creating meta classes by name map!");
        }
    } catch (...) {
        dnMap().erase(std::find(dnMap().begin(), dnMap().end(), this));
        throw;
    }
}

DravoDataNetwork::~DravoDataNetwork() noexcept(false) {
    try {
        close(semantics_ == CHANGES_PERSIST_ALWAYS || semantics_ == CHANGES_PERSIST_DEFAULT);
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
        rootobject = ObjectHandle();
    }
    cutOpenLink();
    amap_.clear();
    terr_.Reset();
    project_.Reset();
    auto& networks = dnMap();
    auto it = std::find(networks.begin(), networks.end(), this);
    if (it == networks.end()) {
        std::cerr << "Error: Corrupt DRAVO DN map" << std::endl;
    } else {
        networks.erase(it);
    }
}

namespace {

// The project's connection string: the name without a leading "DRAVO:",
// preceded by the file type "QARN=" unless it names a type of its own.
std::string connectionString(std::string name) {
    if (startsWithNoCase(name, "DRAVO:")) name.erase(0, 6);
    bool typed = name.size() >= 5 && name[4] == '=';
    if (!typed && endsWithNoCase(name, ".qarn")) name = "QARN=" + name;
    return name;
}

}  // namespace

BStr DravoDataNetwork::createDravoconnstr(std::string name) { return wide(connectionString(std::move(name))); }

std::string DravoDataNetwork::projectFileName(const std::string& systemName) {
    const std::string conn = connectionString(systemName);
    // The environment opens the file after the type "QARN=" (in any case)
    // and refuses any other connection string.
    return conn.size() > 5 && startsWithNoCase(conn, "QARN=") ? conn.substr(5) : systemName;
}

void DravoDataNetwork::checkDravoVersion(IQarnProject* project) {
    int32_t version = 0;
    ComPtr<IQarnVersionInfo> info = viewAs<IQarnVersionInfo>(project);
    if (info) checkHresult(info->get_Version(&version));
    if (version != DRAVO_INTERFACE_VERSION) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "Incompatible DRAVO version DRAVO:%X ARDO:%X",
                      static_cast<unsigned>(version), static_cast<unsigned>(DRAVO_INTERFACE_VERSION));
        throw ardo_exception(buf);
    }
}

void DravoDataNetwork::beginTransaction() {
    checkHresult(comCall(project_->BeginTransaction(terr_.Get(), TRANSACTION_GENERAL), project_));
}

void DravoDataNetwork::cutOpenLink() {
    if (openLink_) *openLink_ = nullptr;
    openLink_.reset();
}

// Steps shared by open, create and attach. The environment is cleaned up
// after any failure once the project exists (not only after a dravo_exc),
// so no project is left open with a running transaction; the first failure
// is the one reported.
void DravoDataNetwork::openSteps(const std::string* systemName, const std::string* metaLocator,
                                 const ::Uml::Class* rootClass) {
    classByMetaRef_.clear();
    entryByRole_.clear();
    cutOpenLink();
    openLink_ = std::make_shared<DravoDataNetwork*>(this);
    // Each project opened is a model of its own: the wrappers of the last one
    // keep their order and never meet the objects of this one.
    modelOrder_ = takeModelOrder();
    bool opened = attached_, begun = false;
    try {
        if (!attached_) {
            checkDravoVersion(project_.Get());
            BStr conn = createDravoconnstr(*systemName);
            if (metaLocator) {
                checkHresult(comCall(project_->Create(conn, wide(*metaLocator)), project_));
            } else {
                VARIANT_BOOL readOnly = VARIANT_FALSE;
                checkHresult(comCall(project_->Open(conn, &readOnly), project_));
            }
            opened = true;
        }
        checkHresult(comCall(project_->CreateTerritory(nullptr, terr_.ReleaseAndGetAddressOf(), nullptr), project_));
        int32_t flags = 0;
        comCall(project_->get_Flags(&flags), project_);
        comCall(project_->put_Flags(flags | 4), project_);
        beginTransaction();
        begun = true;

        ComPtr<IQarnMetaProject> meta;
        comCall(project_->get_RootMeta(meta.GetAddressOf()), project_);
        amapInitialize(GetRootMeta(), meta.Get());
        ComPtr<IQarnFolder> root;
        comCall(project_->get_RootFolder(root.GetAddressOf()), project_);
        ObjectHandle rootObject(new DravoObject(root.Get(), this));
        if (rootClass && rootObject.type() != *rootClass) throw dravo_exc(-1);
        rootobject = rootObject;
    } catch (...) {
        cutOpenLink();
        amap_.clear();
        entryByRole_.clear();
        if (begun) project_->AbortTransaction();
        if (terr_) terr_->Destroy();
        terr_.Reset();
        if (opened) project_->Close(VARIANT_TRUE);
        throw;
    }
}

void DravoDataNetwork::OpenExisting(const std::string& systemName, const std::string&, int semantics) {
    attached_ = false;
    semantics_ = semantics;
    project_ = newProject("Qarn.QarnProject");
    projectFile_ = projectFileName(systemName);
    openSteps(&systemName, nullptr, nullptr);
    noteOpened();
}

void DravoDataNetwork::CreateNew(const std::string& systemName, const std::string& metaLocator,
                                 const ::Uml::Class& rootClass, int semantics) {
    attached_ = false;
    semantics_ = semantics;
    project_ = newProject("QARN.QarnProject");
    projectFile_ = projectFileName(systemName);
    openSteps(&systemName, &metaLocator, &rootClass);
    noteOpened(true);
}

// A project of this one's paradigm that the environment never writes: its
// file is written only on a close with update or a save.
DataNetwork* DravoDataNetwork::openScratch(const ::Uml::Class& rootClass) const {
    if (!project_) return nullptr;
    ComPtr<IQarnMetaProject> meta;
    comCall(project_->get_RootMeta(meta.GetAddressOf()), project_);
    BStr paradigm;
    comCall(meta->get_Name(&paradigm), meta);
    DiscardingNetworkPtr<DravoDataNetwork> scratch(new DravoDataNetwork(GetDiagram(), nullptr));
    scratch->CreateNew("QARN=scratch.qarn", paradigm.utf8(), rootClass, CHANGES_LOST_DEFAULT);
    return scratch.release();
}

DravoDataNetwork& DravoDataNetwork::operator=(const DravoDataNetwork& other) {
    DataNetwork::operator=(other);
    return *this;
}

uint64_t DravoDataNetwork::idsLeft() const {
    if (!project_) return UINT64_MAX;
    int32_t left = 0;
    checkHresult(comCall(project_->get_SerialsLeft(&left), project_));
    return static_cast<uint64_t>(left);
}

namespace {

std::string serialsUsedUp(const std::string& projectFile) {
    const std::string project = projectFile.empty() ? std::string("the project") : "project file '" + projectFile + "'";
    return project + ": the project's serials are used up";
}

}  // namespace

std::string DravoDataNetwork::idsUsedUp() const { return serialsUsedUp(projectFile_); }

void DravoDataNetwork::checkMade(HRESULT hr) const {
    if (hr == DRAVO_E_IDSPACE)
        throw ardo_exception("Cannot make an object in " + serialsUsedUp(projectFile_) + " (the last is 99999999)");
    checkHresult(hr);
}

void DravoDataNetwork::attachProject(IQarnProject* project, int semantics) {
    semantics_ = semantics;
    attached_ = true;
    project_ = project;
    projectFile_.clear();
    openSteps(nullptr, nullptr, nullptr);
}

// The file is written while the network is still whole: a save the
// environment refuses (a model its file could not carry, a full disk) leaves
// the network open and working, as SaveAs does, so that the model can still
// be mended and saved, or closed without update.
void DravoDataNetwork::close(bool update) {
    if (!rootobject) return;
    // Left behind or taken back, the model is gone for what derived links know.
    TreeChange change(TreeChange::Restored, rootobject.implementation());
    if (update) {
        checkHresult(comCall(project_->CommitTransaction(), project_));
        if (!attached_) {
            try {
                checkHresult(comCall(project_->Close(VARIANT_FALSE), project_));
            } catch (...) {
                beginTransaction();
                throw;
            }
        }
    } else {
        checkHresult(comCall(project_->AbortTransaction(), project_));
        if (!attached_) checkHresult(comCall(project_->Close(VARIANT_TRUE), project_));
    }
    rootobject = ObjectHandle();
    cutOpenLink();
    amap_.clear();
    entryByRole_.clear();
    terr_.Reset();
    noteClosed();
}

void DravoDataNetwork::CloseWithUpdate() { close(true); }
void DravoDataNetwork::CloseNoUpdate() { close(false); }

void DravoDataNetwork::SaveAs(std::string systemName) {
    if (!rootobject) return;
    checkHresult(comCall(project_->CommitTransaction(), project_));
    // A save that fails leaves the network open and working: the changes
    // that follow need their transaction all the same.
    try {
        checkHresult(comCall(project_->Save(createDravoconnstr(std::move(systemName)), VARIANT_TRUE), project_));
    } catch (...) {
        beginTransaction();
        throw;
    }
    beginTransaction();
}

void DravoDataNetwork::SaveAsAndClose(std::string systemName) {
    SaveAs(std::move(systemName));
    CloseNoUpdate();
}

// On a closed network there is no transaction to end: nothing happens.
void DravoDataNetwork::CommitChanges() {
    if (!rootobject) return;
    checkHresult(comCall(project_->CommitTransaction(), project_));
    beginTransaction();
}

void DravoDataNetwork::AbortChanges() {
    if (!rootobject) return;
    // What was made since the last commit goes, what was deleted or moved comes back.
    TreeChange change(TreeChange::Restored, rootobject.implementation());
    checkHresult(comCall(project_->AbortTransaction(), project_));
    beginTransaction();
    noteRestored();
}

int32_t DravoDataNetwork::changeMark() const {
    int32_t mark = 0;
    checkHresult(comCall(project_->get_ChangeMark(&mark), project_));
    return mark;
}

void DravoDataNetwork::abortToMark(int32_t mark) {
    // What was made since the mark goes, and what was deleted comes back.
    TreeChange change(TreeChange::Restored, rootobject.implementation());
    checkHresult(comCall(project_->AbortToMark(mark), project_));
    noteRestored();
}

void DravoDataNetwork::periodicCommit() {
    if (semantics_ == CHANGES_LOST_DEFAULT || allOrNothingDepth_ > 0) return;
    if (changeCount_ % 26 == 25) {
        changeCount_ = 0;
        CommitChanges();
    } else {
        ++changeCount_;
    }
}

ObjectHandle DravoDataNetwork::ObjectById(uint32_t id) {
    int32_t type = static_cast<int32_t>(id) / 100000000;
    if (type < 1 || type > 6 || !project_) return ObjectHandle();
    char buf[40];
    std::snprintf(buf, sizeof buf, "id-%04lx-%08lx", static_cast<unsigned long>(type + 100),
                  static_cast<unsigned long>(static_cast<int32_t>(id) % 100000000));
    ComPtr<IQarnObject> object;
    comCall(project_->GetObjectByID(BStr(buf), object.GetAddressOf()), project_);
    return wrapDravoObject(object.Get());
}

ObjectHandle DravoDataNetwork::wrapDravoObject(IQarnObject* object) {
    if (!object) return ObjectHandle();
    if (ComPtr<IQarnFolder> folder = viewAs<IQarnFolder>(object)) return ObjectHandle(new DravoObject(folder.Get(), this));
    ComPtr<IQarnFCO> fco = viewAs<IQarnFCO>(object);
    if (!fco) return ObjectHandle();
    return ObjectHandle(new DravoObject(fco.Get(), this));
}

const ::Uml::Class& DravoDataNetwork::classOfKind(IQarnMetaBase* kind) {
    int32_t ref = metaRefOf(kind);
    auto cached = classByMetaRef_.find(ref);
    if (cached != classByMetaRef_.end()) return *cached->second;
    std::string name = nameOf(kind);
    auto it = metaClassesByName_.find(name);
    if (it == metaClassesByName_.end()) throw ardo_exception("Cannot find Ardo metaobject for Dravo kind: " + name);
    classByMetaRef_.emplace(ref, &it->second);
    return it->second;
}

const DravoAttrInfo& DravoDataNetwork::attrInfo(const ::Uml::Attribute& attr) {
    auto it = attrInfo_.find(attr.uniqueId());
    if (it != attrInfo_.end()) return it->second;
    DravoAttrInfo info;
    std::string name = attr.name();
    info.name = wide(name);
    if (attr.registry()) {
        info.place = DravoAttrInfo::Registry;
    } else if (name == "name") {
        info.place = DravoAttrInfo::Name;
    } else if (name == "position") {
        info.place = DravoAttrInfo::Position;
    }
    return attrInfo_.emplace(attr.uniqueId(), std::move(info)).first->second;
}

DataNetwork* dravoNetworkFactory(const DiagramDescriptor& diagram, ArdoProject* project) {
    return new DravoDataNetwork(diagram, project);
}

}  // namespace ArdoDravo
}  // namespace Ardo
