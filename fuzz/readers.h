// The readers the fuzz targets drive, each from raw input bytes to a closed
// model: the input is written to the work folder, opened through the
// framework's normal path, walked and closed without saving. Each answers
// whether the input opened; the test of the seed corpora expects every seed
// to. Whatever must never happen (a file left behind, an input file changed)
// aborts, so that libFuzzer reports it.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "ardo/project.h"
#include "ardo/schema_generators.h"
#include "cormel.h"
#include "fuzz_support.h"
#include "open_model.h"
#include "platform/atomic_file.h"
#include "talvex.h"

namespace ardofuzz {

inline void check(bool condition) {
    if (!condition) std::abort();
}

// The names in a folder (without "." and ".."); empty when it cannot be read.
inline std::set<std::string> listing(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens a model file and checks that the reader only read: the input keeps
// its bytes and nothing appears in the work folder.
inline bool openModelFile(const Ardo::DiagramDescriptor& diagram, const std::string& name, const uint8_t* data,
                          size_t size) {
    const std::string path = inputFile(name, data, size);
    const std::set<std::string> before = listing(workFolder());
    const bool opened = openWalkAndClose(diagram, path);
    check(listing(workFolder()) == before);
    check(fileBytes(path) == std::string(reinterpret_cast<const char*>(data), size));
    return opened;
}

// MEM files of the Cormel language, read by the in-memory store.
inline bool memFile(const uint8_t* data, size_t size) { return openModelFile(Cormel::diagram, "model.mem", data, size); }

// Talvex XML documents, validated against the schema they name (the one the
// program carries).
inline bool talvexDocument(const uint8_t* data, size_t size) {
    return openModelFile(Talvex::diagram, "model.xml", data, size);
}

// Projects of the modeling environment (".qarn"), read by the environment
// backend with the paradigm derived from the Cormel diagram.
inline bool qarnProject(const uint8_t* data, size_t size) {
    return openModelFile(Cormel::diagram, "model.qarn", data, size);
}

// Cormel XML documents, validated against the schema generated from the
// Cormel diagram as ArdoSchema writes it. The schema is written once into
// the work folder, which PATH then names, so that a document naming
// "Cormel.xsd" finds it there.
inline bool cormelDocument(const uint8_t* data, size_t size) {
    static const bool schemaWritten = [] {
        Cormel::diagram.initialiser();
        std::ostringstream text;
        Ardo::generateXsd(*Cormel::diagram.umldiagram, text, false);
        platform::AtomicFile file(workFolder() + "/Cormel.xsd");
        file.write(Ardo::schemaFileText(text.str()));
        file.commit();
        ::setenv("PATH", workFolder().c_str(), 1);
        return true;
    }();
    (void)schemaWritten;
    return openModelFile(Cormel::diagram, "model.xml", data, size);
}

// Project archives: the archive is unpacked into the project's private
// temporary folder (under $TEMP, here a folder of its own), every network it
// names is opened with changes lost, walked, and the project is closed. The
// archive keeps its bytes, the private folder is gone afterwards, and
// nothing else appears anywhere in the work folder.
inline bool projectArchive(const uint8_t* data, size_t size) {
    static const std::string temp = [] {
        const std::string folder = workFolder() + "/temp";
        if (::mkdir(folder.c_str(), 0700) != 0) std::abort();
        ::setenv("TEMP", folder.c_str(), 1);
        return folder;
    }();
    const std::string path = inputFile("model.zip", data, size);
    const std::set<std::string> before = listing(workFolder());
    bool opened = false;
    {
        Ardo::ArdoProject project;
        try {
            project.Open(path, Ardo::CHANGES_LOST_DEFAULT);
            opened = true;
        } catch (const Ardo::ardo_exception&) {
        }
        if (opened) {
            walkModel(project.projectObject());
            for (Ardo::DataNetwork* network : project.GetDataNetworks()) walkModel(network->GetRootObject());
            if (Ardo::DataNetwork* cross = project.crossLinkNetwork()) {
                const Ardo::ObjectHandle root = cross->GetRootObject();
                walkModel(root);
                tolerate([&] {
                    for (const Ardo::ObjectHandle& placeholder : root.GetAllChildren())
                        tolerate([&] { (void)project.ResolvePlaceHolder(placeholder); });
                });
            }
            tolerate([&] { project.Close(); });
        }
    }
    check(listing(temp).empty());
    check(listing(workFolder()) == before);
    check(fileBytes(path) == std::string(reinterpret_cast<const char*>(data), size));
    return opened;
}

}  // namespace ardofuzz
