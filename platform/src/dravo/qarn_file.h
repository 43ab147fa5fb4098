// Project files (".qarn"): reading one into a new open project, writing a
// project's content. FORMAT.md describes the format.
#pragma once

#include <memory>
#include <string>

#include "project_state.h"

namespace Dravo {

// Fails with DRAVO_E_FILE (unreadable), DRAVO_E_FORMAT (content) or
// DRAVO_E_PARADIGM (unknown paradigm), naming the file, the line and the
// element.
std::shared_ptr<ProjectState> readProjectFile(const std::string& path);
// The file's bytes; the same content gives the same bytes. Objects that
// others point at and that have no key yet get one, kept for later saves.
std::string projectFileText(ProjectState& state);
// Writes the project's content to the file at once or not at all: a failed
// save (DRAVO_E_FILE) leaves the file as it was. A model whose objects nest
// deeper than a project file may, or whose links a reader would refuse, is
// refused so, naming the object.
void saveProjectFile(ProjectState& state, const std::string& path);

}  // namespace Dravo
