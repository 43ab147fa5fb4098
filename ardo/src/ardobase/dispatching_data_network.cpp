// The network users construct: it has the registry make the backend network
// that fits the system name and forwards every operation to it.
#include "ardo/data_network.h"

namespace Ardo {

namespace {

[[noreturn]] void cannotDeduce(const std::string& systemName) {
    throw ardo_exception("Cannot deduce Ardo backend type from " + systemName +
                         "\nAvailable backends: " + backendNames());
}

// The slot is emptied before the delete, so a throwing destructor never
// leaves it pointing at a deleted network.
void deleteBackend(DataNetwork*& slot) {
    DataNetwork* backend = slot;
    slot = nullptr;
    delete backend;
}

// Makes the backend network for the system name and opens it with `open`;
// only a network whose open returned is kept in the slot. One whose open
// failed is discarded: the open's own failure is what the caller sees.
template <class Open>
void openBackend(DataNetwork*& slot, const std::string& systemName, const DiagramDescriptor& diagram,
                 ArdoProject* project, Open open) {
    if (slot) throw ardo_exception("DataNetwork is already open");
    DiscardingNetworkPtr<> n(createBackendNetwork(systemName, diagram, project));
    if (!n) cannotDeduce(systemName);
    open(n.get());
    slot = n.release();
}

}  // namespace

DispatchingDataNetwork::DispatchingDataNetwork(const DiagramDescriptor& diagram, ArdoProject* project)
    : DataNetwork(diagram, project) {}

DispatchingDataNetwork::~DispatchingDataNetwork() noexcept(false) { deleteBackend(backend_); }

// The implicit assignment would copy the backend pointer after the content:
// two networks would own one backend, and delete it twice.
DispatchingDataNetwork& DispatchingDataNetwork::operator=(const DispatchingDataNetwork& other) {
    DataNetwork::operator=(other);
    return *this;
}

DataNetwork* DispatchingDataNetwork::backendNetwork() const {
    if (!backend_) throw ardo_exception("Missing data network");
    return backend_;
}

void DispatchingDataNetwork::CreateNew(const std::string& systemName, const std::string& metaLocator,
                                       const ::Uml::Class& rootClass, int semantics) {
    openBackend(backend_, systemName, GetDiagram(), project_,
                [&](DataNetwork* n) { n->CreateNew(systemName, metaLocator, rootClass, semantics); });
}

void DispatchingDataNetwork::OpenExisting(const std::string& systemName, const std::string& metaLocator,
                                          int semantics) {
    openBackend(backend_, systemName, GetDiagram(), project_,
                [&](DataNetwork* n) { n->OpenExisting(systemName, metaLocator, semantics); });
}

// Closing: when the backend's close returns, the backend network goes away
// and this network may be opened again; when it throws, it stays open.
void DispatchingDataNetwork::CloseWithUpdate() {
    backendNetwork()->CloseWithUpdate();
    deleteBackend(backend_);
}

void DispatchingDataNetwork::CloseNoUpdate() {
    backendNetwork()->CloseNoUpdate();
    deleteBackend(backend_);
}

void DispatchingDataNetwork::SaveAsAndClose(std::string systemName) {
    backendNetwork()->SaveAsAndClose(std::move(systemName));
    deleteBackend(backend_);
}

void DispatchingDataNetwork::SaveAs(std::string systemName) { backendNetwork()->SaveAs(std::move(systemName)); }
void DispatchingDataNetwork::CommitChanges() { backendNetwork()->CommitChanges(); }
void DispatchingDataNetwork::AbortChanges() { backendNetwork()->AbortChanges(); }
ObjectHandle DispatchingDataNetwork::GetRootObject() const { return backendNetwork()->GetRootObject(); }
ArdoProject* DispatchingDataNetwork::GetProject() const { return backendNetwork()->GetProject(); }
void DispatchingDataNetwork::AttachStaticProject(ArdoProject* project) {
    backendNetwork()->AttachStaticProject(project);
}
void DispatchingDataNetwork::DetachStaticProject() { backendNetwork()->DetachStaticProject(); }
ObjectHandle DispatchingDataNetwork::ObjectById(uint32_t id) { return backendNetwork()->ObjectById(id); }
bool DispatchingDataNetwork::IsTypeSafe() const { return backendNetwork()->IsTypeSafe(); }
void DispatchingDataNetwork::CreateNewToString(const std::string& metaLocator, const ::Uml::Class& rootClass,
                                               int semantics) {
    backendNetwork()->CreateNewToString(metaLocator, rootClass, semantics);
}
void DispatchingDataNetwork::OpenExistingFromString(const std::string& document, const std::string& metaLocator,
                                                    int semantics) {
    backendNetwork()->OpenExistingFromString(document, metaLocator, semantics);
}
const std::string& DispatchingDataNetwork::GetResultString() const { return backendNetwork()->GetResultString(); }
void DispatchingDataNetwork::allOrNothing(const std::function<void()>& work) { backendNetwork()->allOrNothing(work); }

}  // namespace Ardo
