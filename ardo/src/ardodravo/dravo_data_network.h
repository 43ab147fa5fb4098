// DravoDataNetwork: the data network of the modeling-environment backend
// (name "DRAVO", extension "qarn"). A model is a project of the environment,
// opened or created through the environment's object model; while it is open
// the network holds one territory and exactly one running transaction, and
// commits on every 26th change unless its changes are to be lost.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ardo/data_network.h"
#include "ardo/uml.h"
#include "dravo/qarn.h"

namespace Ardo {
namespace ArdoDravo {

// How the environment carries one association of the diagram.
struct AssocMapEntry {
    // The role the carrier's first end stands for: the source end of a
    // connection, the referred end of a reference, the member end of a set.
    ::Uml::AssociationRole primaryRole;
    Dravo::ComPtr<Dravo::IQarnMetaFCO> metaObject;
    // Connection kinds of the association class and its descendants, used
    // when metaObject is null.
    std::vector<Dravo::ComPtr<Dravo::IQarnMetaFCO>> descendantMetaObjects;
    int32_t objectType = 0;  // 3 reference, 4 connection, 5 set
    bool refParentLink = false;
    // Meta reference numbers of metaObject and of the list, read once.
    int32_t metaRef = 0;
    std::vector<int32_t> descendantMetaRefs;
};

// What an attribute is to this backend, worked out once per attribute.
struct DravoAttrInfo {
    enum Place { Registry, Name, Position, Plain };
    Place place = Plain;
    Dravo::BStr name;
};

class DravoDataNetwork : public DataNetwork {
public:
    // What the objects of an open project hold of their network: the network
    // until the project closes or the network goes, then null.
    using OpenLink = std::shared_ptr<DravoDataNetwork*>;

    DravoDataNetwork(const DiagramDescriptor& diagram, ArdoProject* project);
    // Closes as the semantics code says (0 or 1 with update, else without).
    // Never throws: a failure is reported on standard error as "Error: " and
    // the message.
    ~DravoDataNetwork() noexcept(false) override;
    // Copies the other's content into this network; each keeps its own
    // project (the implicit assignment would share one).
    DravoDataNetwork& operator=(const DravoDataNetwork& other);

    void CreateNew(const std::string& systemName, const std::string& metaLocator, const ::Uml::Class& rootClass,
                   int semantics) override;
    void OpenExisting(const std::string& systemName, const std::string& metaLocator, int semantics) override;
    // Works on a project the caller opened and keeps: closing commits or
    // aborts but leaves the project open.
    void attachProject(Dravo::IQarnProject* project, int semantics);
    void CloseWithUpdate() override;
    void CloseNoUpdate() override;
    void SaveAs(std::string systemName) override;
    void SaveAsAndClose(std::string systemName) override;
    void CommitChanges() override;
    void AbortChanges() override;
    ObjectHandle ObjectById(uint32_t id) override;

    // Counts one change; every 26th commits (nothing with semantics 2), but
    // never inside an operation run all or nothing.
    void periodicCommit();
    // Runs an operation of several environment calls (a write of links and
    // what it passes down to derived objects, a copy by the model copier) all
    // or nothing: a failure restores every change the environment made for
    // it, also inside another such operation, which goes on from there.
    void allOrNothing(const std::function<void()>& work) override { allOrNothing([&] { work(); }); }
    template <class F>
    void allOrNothing(F&& work) {
        const int32_t mark = changeMark();
        ++allOrNothingDepth_;
        try {
            work();
        } catch (...) {
            --allOrNothingDepth_;
            abortToMark(mark);
            throw;
        }
        --allOrNothingDepth_;
    }
    // The status of a call that makes objects: a project out of serials is
    // named with its file, any other failure is reported as checkHresult
    // does.
    void checkMade(Dravo::HRESULT hr) const;
    // The meta role names children of the role are kept under.
    const std::set<std::string>& MetaRoleFilter(const ::Uml::CompositionChildRole& role);
    void amapInitialize(const ::Uml::Diagram& diagram, Dravo::IQarnMetaProject* metaProject);
    // A folder object or an FCO object of this network.
    ObjectHandle wrapDravoObject(Dravo::IQarnObject* object);

    static void checkDravoVersion(Dravo::IQarnProject* project);
    static Dravo::BStr createDravoconnstr(std::string systemName);
    // The project file the environment opens for a system name (entered in
    // the backend registry): "DRAVO:m.qarn", "QARN=m.qarn" and "m.qarn" all
    // name m.qarn.
    static std::string projectFileName(const std::string& systemName);
    // The first kind of that name: in a meta folder, its sub-folders, then
    // the models defined in it, depth first.
    static Dravo::ComPtr<Dravo::IQarnMetaFCO> findMetaObject(Dravo::IQarnMetaProject* metaProject,
                                                              const std::string& name);

    // The class a kind stands for; "Cannot find Ardo metaobject for Dravo
    // kind: " when the diagram has no class of the kind's name.
    const ::Uml::Class& classOfKind(Dravo::IQarnMetaBase* kind);
    // The entry of the association that owns the role, and whether the role
    // is its primary one.
    const AssocMapEntry& entryFor(const ::Uml::AssociationRole& role, bool& primary);
    const DravoAttrInfo& attrInfo(const ::Uml::Attribute& attr);

    Dravo::IQarnProject* project() const { return project_.Get(); }
    int32_t changeCount() const { return changeCount_; }
    int semantics() const { return semantics_; }
    bool isOpen() const { return static_cast<bool>(rootobject); }
    // The link new objects take; null while no project is open.
    const OpenLink& openLink() const { return openLink_; }
    // The order of the project open now, or of the last one opened.
    uint64_t modelOrder() const { return modelOrder_; }

protected:
    DataNetwork* openScratch(const ::Uml::Class& rootClass) const override;
    // The project's serials.
    uint64_t idsLeft() const override;
    std::string idsUsedUp() const override;

private:
    void openSteps(const std::string* systemName, const std::string* metaLocator, const ::Uml::Class* rootClass);
    void close(bool update);
    void beginTransaction();
    int32_t changeMark() const;
    // Restores the changes made since the mark. Should that fail, its own
    // failure is what the caller hears: the model is then not as it was.
    void abortToMark(int32_t mark);
    // Objects made until now find their network gone from here on.
    void cutOpenLink();

    std::map<::Uml::CompositionChildRole, std::set<std::string>> metaRoleFilterCache_;
    std::map<uint32_t, AssocMapEntry> amap_;
    Dravo::ComPtr<Dravo::IQarnProject> project_;
    std::string projectFile_;  // empty for a project attached
    Dravo::ComPtr<Dravo::IQarnTerritory> terr_;
    std::map<std::string, ::Uml::Class> metaClassesByName_;
    int32_t changeCount_ = 0;
    int allOrNothingDepth_ = 0;
    bool attached_ = false;
    int semantics_ = CHANGES_PERSIST_DEFAULT;
    OpenLink openLink_;
    uint64_t modelOrder_ = 0;

    // Caches over the diagram, which never changes while the network lives.
    std::unordered_map<int32_t, const ::Uml::Class*> classByMetaRef_;
    std::unordered_map<uint32_t, std::pair<const AssocMapEntry*, bool>> entryByRole_;
    std::unordered_map<uint32_t, DravoAttrInfo> attrInfo_;
};

DataNetwork* dravoNetworkFactory(const DiagramDescriptor& diagram, ArdoProject* project);

}  // namespace ArdoDravo
}  // namespace Ardo
