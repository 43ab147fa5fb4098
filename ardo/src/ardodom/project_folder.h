// The folder of the project whose member networks are being opened or
// created. While it is set, the XML backend reads schemas from that folder
// only (no embedded schemas, no current directory, no PATH). Empty except
// while a project opens or creates its networks.
#pragma once

#include <string>
#include <utility>

namespace Ardo {
namespace ArdoDom {

// Process-wide; created on first use and never destroyed.
std::string& projectFolder();

// Lets go of the parsed schemas whose files are gone, as those of a closed
// project are: each project has a folder of its own, and no later document
// names a schema in it (schema_cache.h).
void forgetVanishedSchemas();

// Sets the project folder for one scope and gives it back its previous value
// afterwards, also when the scope is left by an exception.
class ProjectFolderScope {
public:
    explicit ProjectFolderScope(std::string folder) : previous_(std::move(projectFolder())) {
        projectFolder() = std::move(folder);
    }
    ~ProjectFolderScope() { projectFolder() = std::move(previous_); }
    ProjectFolderScope(const ProjectFolderScope&) = delete;
    ProjectFolderScope& operator=(const ProjectFolderScope&) = delete;

private:
    std::string previous_;
};

}  // namespace ArdoDom
}  // namespace Ardo
