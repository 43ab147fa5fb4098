// The storage backends, registered at start-up in the order MEM, DRAVO, DOM.
// This is the one place where backends register: registration objects in one
// unit are constructed in the order they stand here, so the order is fixed
// whatever the link order. At exit each empties the registry.
#include "ardo/data_network.h"
#include "ardo/static_store.h"
#include "ardodom/dom_data_network.h"
#include "ardodravo/dravo_data_network.h"

namespace Ardo {

namespace {

struct BackendRegistration {
    BackendRegistration(const char* name, const char* extension, BackendFactory factory,
                        BackendFileName fileName = nullptr) {
        addBackend(name, extension, factory, fileName);
    }
    ~BackendRegistration() { clearBackends(); }
    BackendRegistration(const BackendRegistration&) = delete;
    BackendRegistration& operator=(const BackendRegistration&) = delete;
};

BackendRegistration memBackend("MEM", "mem", staticNetworkFactory);
BackendRegistration dravoBackend("DRAVO", "qarn", ArdoDravo::dravoNetworkFactory,
                                 ArdoDravo::DravoDataNetwork::projectFileName);
BackendRegistration domBackend("DOM", "xml", ArdoDom::domNetworkFactory, ArdoDom::withoutDomPrefix);

}  // namespace

}  // namespace Ardo
