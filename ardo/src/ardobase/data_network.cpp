// What every data network shares: its diagram, root, project, store of
// non-persistent values and process-wide id.
#include "ardo/data_network.h"

#include <exception>
#include <map>

#include "ardo/accessors.h"
#include "ardo/copier.h"
#include "ardobase/copier_internal.h"
#include "ardo/project.h"
#include "ardo/static_store.h"
#include "ardo/uml.h"

namespace Ardo {

namespace {

uint32_t dn_id_counter = 0;

// Never destroyed: networks may still be deleted by exit-time handlers.
std::map<uint32_t, DataNetwork*>& dn_id_map() {
    static auto* map = new std::map<uint32_t, DataNetwork*>();
    return *map;
}

[[noreturn]] void unsupported() { throw ardo_exception("Unsupported method"); }

}  // namespace

DataNetwork::DataNetwork(const DiagramDescriptor& diagram, ArdoProject* project)
    : project_(project), diagram_(diagram) {
    // The first network of a language builds its meta diagram; the id is
    // taken afterwards, so a network the bootstrap makes for itself comes
    // first.
    if (diagram_.initialiser) diagram_.initialiser();
    id_ = dn_id_counter++;
    if (!dn_id_map().emplace(id_, this).second) throw ardo_exception("Can not register data network!");
}

DataNetwork::~DataNetwork() noexcept(false) {
    // Unregistered first, so NetworkById never hands out a network that is
    // going away, whatever happens next.
    auto it = dn_id_map().find(id_);
    if (it != dn_id_map().end() && it->second == this) dn_id_map().erase(it);
    // Backends close their model before they get here. A root still set is a
    // programming error, reported unless another exception is already on its
    // way out (throwing then would end the process).
    if (rootobject && std::uncaught_exceptions() == 0) throw ardo_exception("Dirty abort!");
}

DataNetwork& DataNetwork::operator=(const DataNetwork& other) {
    if (&other == this) return *this;
    ObjectHandle target = GetRootObject();
    ObjectHandle source = other.GetRootObject();
    // The network the target's root belongs to does the work, whatever
    // network the caller assigns through: a dispatching network has no
    // scratch model of its own, and would empty its backend's model with no
    // trial. That network also tells one model reached through two networks
    // (a dispatching network and its backend) apart from two: unique ids are
    // unique within a network only, and the roots of two ".qarn" projects
    // have the same one.
    DataNetwork* holder = target.implementation()->getDataNetwork();
    if (!holder) holder = this;
    if (holder == source.implementation()->getDataNetwork()) return *this;
    // Checked before anything is deleted: a copy from another diagram must
    // leave this network as it was.
    const ::Uml::Class& targetClass = target.type();
    const ::Uml::Class& sourceClass = source.type();
    if (targetClass != sourceClass)
        throw ardo_exception("Objects are of incompatible types: " + std::string(sourceClass.name()) + " <-> " +
                             std::string(targetClass.name()));

    // A source holding two peers on a role of one is refused naming the
    // object and the role, before anything is copied or deleted: a backend
    // that meets the second peer would refuse it in words of its own, and
    // one may keep one of two ends without a word.
    checkSourceHoldsOnePeer(source.implementation());
    // A copy refused halfway would leave this model emptied and partly
    // refilled, and closing the network would write that. Whatever the
    // backend refuses is refused by its trial on a model of its own; the
    // trial also tells how many ids the copy takes, and the target's model,
    // which gets none of them back from the objects it loses, must have as
    // many left.
    if (DiscardingNetworkPtr<> scratch{holder->openScratch(targetClass)}) {
        ObjectHandle scratchRoot = scratch->GetRootObject();
        const uint64_t leftBefore = scratch->idsLeft();
        AssociationMap trial;
        copyObjectHierarchyTried(source.implementation(), scratchRoot.implementation(), scratch.get(), trial);
        const uint64_t needed = leftBefore - scratch->idsLeft();
        const uint64_t left = holder->idsLeft();
        if (left < needed)
            throw ardo_exception("Cannot copy into " + holder->idsUsedUp() + " (the copy takes " +
                                 std::to_string(needed) + ", " + std::to_string(left) + " are left)");
    }

    OwnedRefs children(target.implementation()->getChildren(noChildRole, ::Uml::Class()));
    for (size_t i = 0; i < children.size(); ++i) {
        ObjectHandle child(children.take(i));
        child.implementation()->detach();
    }
    AssociationMap copies;
    copyObjectHierarchyTried(source.implementation(), target.implementation(), holder, copies);
    return *this;
}

DataNetwork* DataNetwork::openScratch(const ::Uml::Class&) const { return nullptr; }

uint64_t DataNetwork::idsLeft() const { return UINT64_MAX; }

std::string DataNetwork::idsUsedUp() const { return "the model: its ids are used up"; }

void DataNetwork::noteClosed() {
    if (project_ && !staticProject_) project_->memberClosed(this);
}

void DataNetwork::noteOpened(bool created) {
    if (project_ && !staticProject_) project_->memberOpened(this, created);
}

void DataNetwork::noteWritten() {
    if (project_ && !staticProject_) project_->memberWritten(this);
}

void DataNetwork::noteRestored() {
    if (project_ && !staticProject_) project_->memberRestored(this);
}

void DataNetwork::CloseNoUpdate() { unsupported(); }
void DataNetwork::SaveAs(std::string) { unsupported(); }
void DataNetwork::SaveAsAndClose(std::string) { unsupported(); }
ObjectHandle DataNetwork::GetRootObject() const { return rootobject; }
ArdoProject* DataNetwork::GetProject() const { return project_; }

void DataNetwork::AttachStaticProject(ArdoProject* project) {
    project_ = project;
    staticProject_ = true;
}

void DataNetwork::DetachStaticProject() {
    if (!project_ || !staticProject_)
        throw "Datanetwork is either not part of a project or is part of a non-static project!";
    project_ = nullptr;
    staticProject_ = false;
}

ObjectHandle DataNetwork::ObjectById(uint32_t) { throw ardo_exception("This backend does not support ObjectByID!!"); }

bool DataNetwork::IsTypeSafe() const { return true; }
void DataNetwork::CreateNewToString(const std::string&, const ::Uml::Class&, int) { unsupported(); }
void DataNetwork::OpenExistingFromString(const std::string&, const std::string&, int) { unsupported(); }
const std::string& DataNetwork::GetResultString() const { unsupported(); }
void DataNetwork::allOrNothing(const std::function<void()>& work) { work(); }

void DiscardNetwork::operator()(DataNetwork* network) const noexcept {
    if (!network) return;
    // The in-memory store's CloseNoUpdate keeps the model, and its destructor
    // writes it unless the semantics code is 2: discarding must drop it.
    DataNetwork* backend = network;
    if (auto* dispatching = dynamic_cast<DispatchingDataNetwork*>(network)) backend = dispatching->heldBackend();
    if (auto* store = dynamic_cast<StaticDataNetwork*>(backend)) store->dropModel();
    try {
        network->CloseNoUpdate();
    } catch (...) {
        // Not open, or not closable: deleting it is all that is left.
    }
    try {
        delete network;
    } catch (...) {
    }
}

DataNetwork* DataNetwork::NetworkById(uint32_t id) {
    auto it = dn_id_map().find(id);
    return it == dn_id_map().end() ? nullptr : it->second;
}

}  // namespace Ardo
