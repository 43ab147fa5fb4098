// A project's archive and its private temporary folder. While a project is
// open every member of its archive is a plain file of the folder; the archive
// is flat (bare file names, deflated, no extra fields, no comments).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ardo {
namespace archive {

// A new folder only this user can enter, under $TEMP, else $TMP, else /tmp.
// Throws when it cannot be made.
std::string makeTemporaryFolder();
// Removes the folder when it is empty; a folder that still holds anything stays.
void removeFolder(const std::string& folder) noexcept;

// What unpacking accepts at most, against archives that inflate far beyond
// their own size or hold more entries than any project has.
struct Limits {
    uint64_t entryBytes;
    uint64_t totalBytes;
    size_t entries;
};
Limits limits();
void setLimits(const Limits& limits);  // test seam

// Why an entry name cannot become a file of the folder, or empty when it can:
// the name must be a bare file name of at most 49 bytes.
std::string refusedEntryName(const std::string& name);

// A message with where it arose added at its end; a message that ends its
// line keeps the line end last.
std::string withPlace(std::string message, const std::string& place);
// A message about an archive with where it arose added: " (entry E of
// archive A)", or " (archive A)" without an entry. The folder an archive is
// unpacked into is gone by the time anyone reads an error about it, so its
// paths alone say nothing.
std::string inArchive(std::string message, const std::string& archive, const std::string& entry = std::string());

// Unpacks every entry of the archive into the folder. The archive is taken
// whole or not at all: every entry its end record states must be read, those
// entries must fill its central directory as the end record gives it, and no
// two may share a name. Names that are not bare file names, links and entries
// compressed by a method other than deflate or none are refused; sizes (zip64
// ones too) and the number of entries are capped; each entry's CRC is
// checked. Files unpacked before a failure stay in the folder.
void unpack(const std::string& archive, const std::string& folder);
// Packs every regular file of the folder (in name order) into a temporary
// archive beside `archive` and renames it over `archive` when complete. The
// folder is not touched: on failure the old archive and the files remain.
void pack(const std::string& archive, const std::string& folder);
// Deletes the regular files of the folder.
void emptyFolder(const std::string& folder);

}  // namespace archive
}  // namespace Ardo
