// Small Cormel models that together exercise every kind of output object the
// translator writes, each saved to the named MEM file.
#pragma once

#include <string>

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

}  // namespace e2e
