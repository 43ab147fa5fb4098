// Paradigms by name. Created on first use and never destroyed, so projects
// released at exit still find their paradigms.
#include <stdexcept>

#include "meta_model.h"

namespace Dravo {

namespace {

// Resolved paradigms by name, and the fallback asked for names not registered.
struct ParadigmRegistry {
    std::map<std::string, ComPtr<ResolvedParadigm>> byName;
    ParadigmProvider provider;
};

ParadigmRegistry& registry() {
    // Allocated once and never deleted, so no destructor runs at exit.
    static auto* r = new ParadigmRegistry;
    return *r;
}

}  // namespace

void registerParadigm(const Paradigm& paradigm) {
    ComPtr<ResolvedParadigm> resolved = ResolvedParadigm::resolve(paradigm);
    // A second registration under a name replaces the first.
    registry().byName[paradigm.name] = resolved;
}

void setParadigmProvider(ParadigmProvider provider) { registry().provider = std::move(provider); }

ComPtr<ResolvedParadigm> findParadigm(const std::string& name) {
    ParadigmRegistry& r = registry();
    auto it = r.byName.find(name);
    if (it != r.byName.end()) return it->second;
    if (!r.provider) return nullptr;
    std::optional<Paradigm> provided = r.provider(name);
    if (!provided) return nullptr;
    // An answer for another name is refused, not cached under either name.
    if (provided->name != name)
        raise(DRAVO_E_PARADIGM, "the paradigm provider answered paradigm '" + provided->name + "' for '" + name + "'");
    try {
        ComPtr<ResolvedParadigm> resolved = ResolvedParadigm::resolve(*provided);
        r.byName[name] = resolved;
        return resolved;
    } catch (const std::invalid_argument& e) {
        raise(DRAVO_E_PARADIGM, e.what());
    }
}

}  // namespace Dravo
