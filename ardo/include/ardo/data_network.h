// Data networks: one open model of one meta diagram, held by one backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ardo/meta_depository.h"
#include "ardo/nonpersistent_store.h"
#include "ardo/object_handle.h"

namespace Ardo {

class ArdoProject;

// Semantics codes of CreateNew and OpenExisting: 0 and 1 keep changes (a
// backend network destroyed while open closes with update), 2 loses them
// unless saved explicitly.
enum Semantics : int {
    CHANGES_PERSIST_ALWAYS = 0,
    CHANGES_PERSIST_DEFAULT = 1,
    CHANGES_LOST_DEFAULT = 2,
};

class DataNetwork {
public:
    // Runs the diagram's initialiser, then takes the next process-wide id.
    DataNetwork(const DiagramDescriptor& diagram, ArdoProject* project);
    // Throws "Dirty abort!" when the root is still set (and no other
    // exception is in flight): backends close their model first.
    virtual ~DataNetwork() noexcept(false);

    DataNetwork(const DataNetwork&) = delete;
    // Replaces this network's content by a copy of the other's. Works on the
    // network that this one's root belongs to (this one, or the backend of a
    // dispatching network), so any static type gives the same assignment; a
    // refused one leaves the content as it was.
    DataNetwork& operator=(const DataNetwork& other);

    virtual void CreateNew(const std::string& systemName, const std::string& metaLocator,
                           const ::Uml::Class& rootClass, int semantics) = 0;
    virtual void OpenExisting(const std::string& systemName, const std::string& metaLocator, int semantics) = 0;
    virtual void CloseWithUpdate() = 0;
    virtual void CloseNoUpdate();
    virtual void SaveAs(std::string systemName);
    virtual void SaveAsAndClose(std::string systemName);
    virtual void CommitChanges() = 0;
    virtual void AbortChanges() = 0;
    virtual ObjectHandle GetRootObject() const;
    virtual ArdoProject* GetProject() const;
    virtual void AttachStaticProject(ArdoProject* project);
    virtual void DetachStaticProject();
    virtual ObjectHandle ObjectById(uint32_t id);
    virtual bool IsTypeSafe() const;
    virtual void CreateNewToString(const std::string& metaLocator, const ::Uml::Class& rootClass, int semantics);
    virtual void OpenExistingFromString(const std::string& document, const std::string& metaLocator,
                                        int semantics);
    virtual const std::string& GetResultString() const;
    // Runs `work`, one change of this network's model made of many calls (a
    // copy by the model copier), all or nothing where the backend can: when
    // the work fails, what it changed is taken back before its failure goes
    // on. The default runs the work as it is.
    virtual void allOrNothing(const std::function<void()>& work);

    const DiagramDescriptor& GetDiagram() const { return diagram_; }
    const ::Uml::Diagram& GetRootMeta() const { return *diagram_.umldiagram; }
    uint32_t uniqueId() const { return id_; }
    NonpersistentAttributeStore& nonpersistentStore() { return store_; }

    // The live network registered under the id, or null.
    static DataNetwork* NetworkById(uint32_t id);

protected:
    // A network of this one's backend and diagram, open on a new model whose
    // root is of `rootClass`, held in memory and never written; null where
    // the backend has none. Assignment copies into it first, so that a copy
    // this backend refuses is refused before anything of this network's
    // model is deleted.
    virtual DataNetwork* openScratch(const ::Uml::Class& rootClass) const;
    // Objects are numbered with ids (or serials) that are never given twice,
    // so a model can run out of them; emptying it gives none back. How many
    // more objects this network's model can number (UINT64_MAX: no end), and
    // what the refusal of a copy that needs more names: "project file 'p.qarn':
    // the project's serials are used up". Assignment checks the count against
    // what its trial took before anything of this model changes.
    virtual uint64_t idsLeft() const;
    virtual std::string idsUsedUp() const;
    // Tell the project, when this backend network is one of its members,
    // that the network was closed, or opened a model again. Every backend's
    // close calls noteClosed once the close succeeded, and its opening and
    // creation of a model noteOpened (`created` for a new, empty model).
    void noteClosed();
    void noteOpened(bool created = false);
    // The in-memory store, whose files keep ids apart from its objects',
    // tells the project it wrote its model into its own file.
    void noteWritten();
    // A backend that takes changes back tells the project its model went
    // back to an earlier state.
    void noteRestored();

    ObjectHandle rootobject;
    ArdoProject* project_;
    bool staticProject_ = false;

private:
    NonpersistentAttributeStore store_;
    const DiagramDescriptor& diagram_;
    uint32_t id_;
};

// The network users construct: it picks the backend from the extension of the
// system name and forwards every operation to the backend network it made.
class DispatchingDataNetwork : public DataNetwork {
public:
    DispatchingDataNetwork(const DiagramDescriptor& diagram, ArdoProject* project = nullptr);
    ~DispatchingDataNetwork() noexcept(false) override;
    // Copies the other's content into this network's own backend; each
    // network keeps its backend (and its file).
    DispatchingDataNetwork& operator=(const DispatchingDataNetwork& other);

    void CreateNew(const std::string& systemName, const std::string& metaLocator, const ::Uml::Class& rootClass,
                   int semantics) override;
    void OpenExisting(const std::string& systemName, const std::string& metaLocator, int semantics) override;
    void CloseWithUpdate() override;
    void CloseNoUpdate() override;
    void SaveAs(std::string systemName) override;
    void SaveAsAndClose(std::string systemName) override;
    void CommitChanges() override;
    void AbortChanges() override;
    ObjectHandle GetRootObject() const override;
    ArdoProject* GetProject() const override;
    void AttachStaticProject(ArdoProject* project) override;
    void DetachStaticProject() override;
    ObjectHandle ObjectById(uint32_t id) override;
    bool IsTypeSafe() const override;
    void CreateNewToString(const std::string& metaLocator, const ::Uml::Class& rootClass, int semantics) override;
    void OpenExistingFromString(const std::string& document, const std::string& metaLocator,
                                int semantics) override;
    const std::string& GetResultString() const override;
    void allOrNothing(const std::function<void()>& work) override;

    // The open backend network; "Missing data network" when none.
    DataNetwork* backendNetwork() const;
    // The backend network, or null when none is held.
    DataNetwork* heldBackend() const noexcept { return backend_; }

private:
    DataNetwork* backend_ = nullptr;
};

// Disposes of a network without writing it: closes it without update when it
// is open, then deletes it. What the close or the destructor throws is
// dropped: this is the way out of a path that already failed, and that first
// failure is what the caller reports.
struct DiscardNetwork {
    void operator()(DataNetwork* network) const noexcept;
};
// A network that is discarded unless its owner closes it and takes it back
// (`delete p.release()` after a successful close).
template <class N = DataNetwork>
using DiscardingNetworkPtr = std::unique_ptr<N, DiscardNetwork>;

// The registry of storage backends, filled at start-up in the order MEM,
// DRAVO, DOM. A backend is chosen by the text after the last '.' of a system
// name (at most four characters; the whole name when it has no '.'),
// compared ignoring ASCII case; the first match wins.
using BackendFactory = DataNetwork* (*)(const DiagramDescriptor& diagram, ArdoProject* project);
// The file a backend reads and writes for a system name (the name without
// the prefix the backend takes, say).
using BackendFileName = std::string (*)(const std::string& systemName);

// A backend without `fileName` reads and writes the system name as it is.
void addBackend(const char* name, const char* extension, BackendFactory factory,
                BackendFileName fileName = nullptr);
void clearBackends();
// " MEM DOM" style: each name preceded by one blank; "<none>" when empty.
std::string backendNames();
// A new backend network owned by the caller, or null when no backend fits.
DataNetwork* createBackendNetwork(std::string systemName, const DiagramDescriptor& diagram, ArdoProject* project);
// The file that the backend chosen for the system name reads and writes:
// "DOM:m.xml" and "dom:m.xml" name m.xml, while "DOM:m.mem" names the file
// "DOM:m.mem" itself (the in-memory store takes no prefix). The name as it
// is when no backend fits.
std::string backendFileName(const std::string& systemName);

}  // namespace Ardo
