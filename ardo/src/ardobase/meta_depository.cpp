// The languages known to the process, by diagram name, and the run-once
// protocol of their meta bootstraps.
#include "ardo/meta_depository.h"

#include <map>
#include <set>

#include "ardo/exception.h"
#include "ardo/uml.h"

namespace Ardo {

namespace {

using DiagramMap = std::map<std::string, const DiagramDescriptor*>;

// Null at load and constant-initialised, so languages may register from
// their static initialisers before any of ours has run. The map is deleted
// with its last entry.
DiagramMap* depository = nullptr;

// Never destroyed: meta queries may still ask during exit.
std::set<uint32_t>& sealedDiagrams() {
    static auto* sealed = new std::set<uint32_t>();
    return *sealed;
}

}  // namespace

bool MetaDepository::registerDiagram(const std::string& name, const DiagramDescriptor* descriptor) {
    if (!depository) depository = new DiagramMap();
    return depository->emplace(name, descriptor).second;
}

void MetaDepository::unregisterDiagram(const std::string& name) {
    if (!depository) return;
    depository->erase(name);
    if (depository->empty()) {
        delete depository;
        depository = nullptr;
    }
}

const DiagramDescriptor& MetaDepository::findDiagram(const std::string& name) {
    if (depository) {
        auto it = depository->find(name);
        if (it != depository->end() && it->second) return *it->second;
    }
    throw ardo_exception("Meta diagram " + name + " was not found in metadepository!");
}

MetaRegistration::MetaRegistration(const char* name, const DiagramDescriptor* descriptor) : name_(name) {
    MetaDepository::registerDiagram(name, descriptor);
}

MetaRegistration::~MetaRegistration() { MetaDepository::unregisterDiagram(name_); }

void MetaBootstrap::run(void (*build)()) {
    switch (state_) {
        case Done:
        case Running:  // the meta-model's bootstrap asks for itself
            return;
        case Failed:
            throw ardo_exception(std::string("Meta diagram ") + name_ + " could not be built");
        case NotRun:
            break;
    }
    state_ = Running;
    try {
        build();
    } catch (...) {
        // Remembered: no later network is made over a half-built diagram.
        state_ = Failed;
        throw;
    }
    state_ = Done;
    if (diagram_ && diagram_->uniqueId() != 0) sealedDiagrams().insert(diagram_->uniqueId());
}

bool isSealedDiagram(uint32_t diagramId) { return diagramId != 0 && sealedDiagrams().count(diagramId) != 0; }

size_t sealedDiagramCount() { return sealedDiagrams().size(); }

}  // namespace Ardo
