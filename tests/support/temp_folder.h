// A fresh folder for a test's files, and whole-file reads and writes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ArdoTest {

// A new folder under $TMPDIR (or /tmp), removed with its content.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ardotestXXXXXX";
        if (!::mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // The names of the files in a folder, sorted; this folder by default.
    std::set<std::string> listing(const std::string& folder = "") const {
        std::set<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? path_ : file(folder), ignored))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::string path_;
};

// Makes a folder the current directory and empties PATH for a test, so that
// lookups of files by name see only what the test puts there; both are
// restored when it ends.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd failed");
        oldCwd_ = cwd;
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        if (::chdir(folder.c_str()) != 0) throw std::runtime_error("cannot enter " + folder);
        ::setenv("PATH", "", 1);
    }
    ~WorkingFolder() {
        ::setenv("PATH", oldPath_.c_str(), 1);
        (void)::chdir(oldCwd_.c_str());
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::string oldCwd_;
    std::string oldPath_;
};

// The bytes of a file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace ArdoTest
