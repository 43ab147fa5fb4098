// The in-memory store: its data network (backend "MEM", extension "mem") and
// the shared, counted copies of meta class handles its objects use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ardo/data_network.h"

namespace Ardo {

class StaticObject;

class StaticDataNetwork : public DataNetwork {
public:
    StaticDataNetwork(const DiagramDescriptor& diagram, ArdoProject* project = nullptr);
    // Saves unless the semantics code is 2, then gives up the whole tree.
    ~StaticDataNetwork() noexcept(false) override;
    // Copies the other's content into this network; each keeps its own file
    // and semantics code.
    StaticDataNetwork& operator=(const StaticDataNetwork& other);

    void CreateNew(const std::string& systemName, const std::string& metaLocator, const ::Uml::Class& rootClass,
                   int semantics) override;
    void OpenExisting(const std::string& systemName, const std::string& metaLocator, int semantics) override;
    void CloseWithUpdate() override;
    void CloseNoUpdate() override;
    void SaveAs(std::string systemName) override;
    void SaveAsAndClose(std::string systemName) override;
    void CommitChanges() override;
    void AbortChanges() override;
    ObjectHandle ObjectById(uint32_t id) override;
    bool IsTypeSafe() const override { return false; }
    // Work that fails is taken back: the objects it made are deleted, and
    // the values and links it changed are restored.
    void allOrNothing(const std::function<void()>& work) override;

    const std::string& systemName() const { return systemName_; }
    int semantics() const { return semantics_; }
    // The network holding this network's meta diagram (itself when none).
    DataNetwork* GetMetaNetwork() const { return metaNetwork_; }

    // Closes the model as destruction does: saves unless the semantics code
    // is 2, then gives up the tree. The network itself stays for its owner to
    // delete; run for every live network at exit.
    void closeModel();
    // Gives up the tree without saving, whatever the semantics code: the way
    // a discarded network goes, since CloseNoUpdate leaves the model to be
    // written by the destructor.
    void dropModel() noexcept;
    // The root object's implementation (borrowed); the null object when closed.
    ObjectImplementation* rootImplementation() const { return rootobject.implementation(); }

protected:
    DataNetwork* openScratch(const ::Uml::Class& rootClass) const override;
    // The store's ids, which every in-memory model draws from.
    uint64_t idsLeft() const override;
    std::string idsUsedUp() const override;

private:
    // "DataNetwork is already open" unless a model may be opened here.
    void refuseIfOpen() const;
    // Makes `root` this network's model (`fileIds`: those of the file it was
    // read from, for the project); a model kept through a close goes, and
    // stays when the project refuses the new one.
    void takeModel(StaticObject* root, const std::string& systemName, int semantics, bool created,
                   const std::vector<std::pair<uint32_t, uint32_t>>* fileIds);

    std::string systemName_;
    int semantics_ = CHANGES_LOST_DEFAULT;
    DataNetwork* metaNetwork_ = nullptr;
    // Its user closed the model it keeps.
    bool closed_ = false;
};

// Shared copies of class handles, counted per user.
class SafeTypeContainer {
public:
    static const ::Uml::Class* GetSafeType(const ::Uml::Class& cls);
    static void RemoveSafeType(const ::Uml::Class* copy);
    static bool IsSafeType(const ::Uml::Class* copy);
    // Users of a shared copy; 0 for anything else.
    static int64_t UserCount(const ::Uml::Class* copy);
};

// The MEM backend's factory: a new network owned by the caller.
DataNetwork* staticNetworkFactory(const DiagramDescriptor& diagram, ArdoProject* project);

}  // namespace Ardo
