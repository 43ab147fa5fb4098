/*
 * Each of the three entry points raises E_NOTIMPL straight away, without touching any file; the
 * messages for reading and writing quote the path they were given.
 */
#include "qarn_file.h"

namespace Dravo {

std::shared_ptr<ProjectState> readProjectFile(const std::string& path) {
    raise(E_NOTIMPL, "reading project files ('" + path + "') comes with the file format");
}

std::string projectFileText(ProjectState&) { raise(E_NOTIMPL, "writing project files comes with the file format"); }

void writeFileAtomically(const std::string& path, const std::string&) {
    raise(E_NOTIMPL, "writing project files ('" + path + "') comes with the file format");
}

}  // namespace Dravo
