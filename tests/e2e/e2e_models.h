// Small Cormel models that together exercise every kind of output object the
// translator writes, each saved to the named MEM file.
#pragma once

#include <ostream>
#include <string>

#include "cormel.h"

namespace e2e {

// Two processors joined by a link; a sensor publishing to a display over the
// link, the display polling the sensor's facet; interfaces, threads, joined
// processes and port maps.
void writeComponentsModel(const std::string& fileName);

// A locked component type with modes, members and transitions, a type
// distributed from it, a backup, and two fault managers (a failed processor
// with an enabled backup, and a disabled component).
void writeModesModel(const std::string& fileName);

// Periodic timers shared by period, events from a component through an event
// channel, invocations on one processor, over a link and without a link, and
// a fault mode that makes its own timers.
void writeInteractionsModel(const std::string& fileName);

// A component type "Sensor", a subtype "FastSensor" whose action takes
// another WCET and publishes to a port of the subtype's own too, and an
// instance "SensorUnit", as the elements of a ".qarn" project's component
// types folder. Derived, the subtype and the instance hold inherited copies
// as FORMAT.md shows them: connections without ends, the mode without
// members. Flat, they are plain types that hold it all themselves. Both
// forms have the same elements in the same order, so the same ids.
std::string sensorTypes(bool flat);

// A project of the modeling environment over its root folder "Types" holding
// `content`.
std::string rootFolderProject(const std::string& content);

// Files that hold two peers on a role whose maximum is 1, as a file written
// by hand or by an earlier version may: no write makes one any more.
//
// A project whose Concurrency K, in the component type Triggers of its root
// folder "Types", is the end of two ConcurrencyTriggers C1 and C2, from the
// EventTypeRefs E1 and E2.
std::string twoTriggersProject();

// A link object given an end in memory as the store holds it, past the
// writes' checks.
void linkEnd(const Ardo::ObjectHandle& link, const Uml::AssociationRole& role, const Ardo::ObjectHandle& end);

Ardo::ObjectHandle makeNamed(Ardo::ObjectHandle parent, const Uml::Class& cls, const std::string& name);

// Two link objects in `parent`, "<link>1" and "<link>2", that end at
// `shared` over `toShared`, each at an object of its own, "<own>1" and
// "<own>2", over `toOwn`.
void twoLinksAtOne(const Ardo::ObjectHandle& parent, const Uml::Class& linkClass, const std::string& link,
                   const Uml::Class& ownClass, const std::string& own, const Uml::AssociationRole& toOwn,
                   const Ardo::ObjectHandle& shared, const Uml::AssociationRole& toShared);

// The same as twoTriggersProject in memory, in a component type Triggers of
// its own.
void twoTriggersInMemory(Cormel::ComponentTypes types);

// twoTriggersInMemory in the folder "ComponentTypes" of a new MEM file at
// `path`, whose root folder is "Types".
void writeTwoTriggersMemFile(const std::string& path);

// The models the end-to-end tests translate, by name.
struct Model {
    const char* name;
    void (*write)(const std::string& fileName);  // null: the shipped example
};

// Names the case in test listings.
inline void PrintTo(const Model& c, std::ostream* os) { *os << c.name; }

inline const Model models[] = {
    {"PlantExample", nullptr},
    {"Components", writeComponentsModel},
    {"Modes", writeModesModel},
    {"Interactions", writeInteractionsModel},
};

}  // namespace e2e
