// A small meta diagram for the in-memory store's tests, built with the
// meta-construction API through its own bootstrap (so sealed, as the
// languages' diagrams are), and helpers over in-memory networks.
//
//   classes, in creation (unique-id) order
//     Named    abstract; "name" String
//     Site     : Named   the root class
//     Unit     : Named   "count" Integer (default 32), "ratio" Real (default 2.5),
//                        "active" Boolean (default true), "tags" String 0..*,
//                        "bits" Boolean 0..* (defaults true, false),
//                        "levels" Integer 0..* ordered (defaults 3, 1, 2),
//                        "weights" Real 0..*, "memo" Text,
//                        "scratch" String nonpersistent (default "tmp")
//     Port     : Named
//     Wire     : Named   association class of to/from
//     Hub      : Unit
//     Dup      : Unit    "count" String again, so its attribute names clash
//     Name49…, Name50…   classes whose names have 49 and 50 characters
//
//   compositions (parent class "child role" child class, parent role)
//     Site "units" Unit (site)       Site "sites" Site (outer)
//     Unit "ports" Port (unit)       Unit "spares" Port (spareOf)
//     Site "wires" Wire (site)       Unit "subunits" Unit (owner)
//     Site "long49" Name49… (site)   Site "long50" Name50… (site)
//   so a Port under a Unit needs its child role named.
//
//   associations (role: target)
//     uses: Unit, usedBy: Unit       a unit reaches the units it uses over "uses"
//     to: Port, from: Port           association class Wire
//     ref: Port (0..1), refBy: Unit  a unit reaches its port over "ref"
//     members: Port, group: Hub (0..1)  a hub's members, each in one hub
//     ref: Site (0..1), referrer: Port (0..1)  a port refers to a site, which
//                                       one port refers to
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ardo/meta_depository.h"
#include "ardo/static_store.h"
#include "ardo/uml.h"
#include "ardobase/generic_api.h"
#include "message_of.h"
#include "temp_folder.h"

namespace storetest {

struct Plant {
    ::Uml::Diagram diagram;
    ::Uml::Class Named, Site, Unit, Port, Wire, Hub, Dup, Long49, Long50;
    ::Uml::Attribute name, count, ratio, active, tags, bits, levels, weights, memo, scratch;
    ::Uml::CompositionChildRole units, sites, ports, spares, wires, subunits, long49, long50;
    ::Uml::CompositionParentRole site, outer, unit, spareOf, wireSite, owner, long49Site, long50Site;
    ::Uml::AssociationRole uses, usedBy, to, from, ref, refBy, members, group, siteRef, referrer;
};

// "Name49xxx…": a class name of n characters.
std::string longName(size_t n);

// The diagram, built on first use.
const Plant& plant();
const ::Ardo::DiagramDescriptor& plantDescriptor();

// A network over the diagram with a new Site root.
std::unique_ptr<::Ardo::StaticDataNetwork> newPlant(const std::string& systemName = "plant.mem",
                                                     int semantics = ::Ardo::CHANGES_LOST_DEFAULT);

// A child made as generated code makes one (a caller's request).
::Ardo::ObjectHandle make(const ::Ardo::ObjectHandle& parent, const ::Uml::Class& cls,
                          const ::Uml::CompositionChildRole& role = ::Ardo::noChildRole,
                          const ::Ardo::ObjectHandle& archetype = ::Ardo::null, bool subtype = false);
::Ardo::ObjectHandle named(const ::Ardo::ObjectHandle& parent, const ::Uml::Class& cls, const std::string& name,
                           const ::Uml::CompositionChildRole& role = ::Ardo::noChildRole);

std::string nameOf(const ::Ardo::ObjectHandle& o);
// Names of the objects, in the order given, separated by blanks.
std::string namesOf(const std::vector<::Ardo::ObjectHandle>& objects);
// Handles taking over the references an operation returned.
inline std::vector<::Ardo::ObjectHandle> handlesOf(std::vector<::Ardo::ObjectImplementation*> refs) {
    return ::Ardo::handleList(std::move(refs));
}
std::vector<::Ardo::ObjectHandle> children(const ::Ardo::ObjectHandle& o,
                                           const ::Uml::CompositionChildRole& role = ::Ardo::noChildRole);
std::vector<::Ardo::ObjectHandle> peers(const ::Ardo::ObjectHandle& o, const ::Uml::AssociationRole& role,
                                        int mode = ::Ardo::PEERS);
void link(const ::Ardo::ObjectHandle& o, const ::Uml::AssociationRole& role,
          const std::vector<::Ardo::ObjectHandle>& peers, int mode = ::Ardo::PEERS);
// The same where peers lie in another network, which no user can make: a
// link, an archetype or a move between two open models is refused. A move
// passed on as a backend passes one on (not direct) is not, and takes an
// object's links along: each such peer joins the tree of `o` for the link
// and goes back to its parent.
void linkAcross(const ::Ardo::ObjectHandle& o, const ::Uml::AssociationRole& role,
                const std::vector<::Ardo::ObjectHandle>& peers);
// A subtype of `archetype` under `parent`, in another network: made beside
// the archetype and moved in the same way.
::Ardo::ObjectHandle deriveAcross(const ::Ardo::ObjectHandle& parent, const ::Ardo::ObjectHandle& archetype);

// The reference count of an in-memory object, not counting the handle passed.
int32_t refsOf(const ::Ardo::ObjectHandle& o);
// Live in-memory objects in the process.
size_t liveObjects();

using ArdoTest::messageOf;
// What f prints on standard output.
std::string stdoutOf(const std::function<void()>& f);

using TempDir = ArdoTest::TempFolder;
using ArdoTest::readFile;
using ArdoTest::writeFile;

}  // namespace storetest
