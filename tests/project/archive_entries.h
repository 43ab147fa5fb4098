// What an archive holds, whatever the times its entries carry: the content
// of each entry by name.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>

#include "ardobase/project_archive.h"
#include "temp_folder.h"

namespace projecttest {

inline std::map<std::string, std::string> archiveEntries(const std::string& zipBytes) {
    ArdoTest::TempFolder t;
    ArdoTest::writeFile(t.file("a.zip"), zipBytes);
    ::mkdir(t.file("x").c_str(), 0700);
    Ardo::archive::unpack(t.file("a.zip"), t.file("x"));
    std::map<std::string, std::string> entries;
    for (const std::string& name : t.listing("x")) entries[name] = ArdoTest::readFile(t.file("x/" + name));
    return entries;
}

}  // namespace projecttest
