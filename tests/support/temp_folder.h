// A fresh folder for the files of a test or a benchmark, and whole-file
// reads and writes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ArdoTest {

namespace detail {

// The folders of the TempFolders alive, each with the process that made it.
// std::terminate (an exception no one caught, a benchmark's among them) runs
// no destructors: without this, each such run would leave its folder behind,
// in memory where it lies in /dev/shm. A forked child that ends so leaves
// its parent's folders alone.
struct LiveFolders {
    std::mutex lock;
    std::map<std::string, pid_t> makers;
    bool handling = false;
    std::terminate_handler previous = nullptr;
};

inline LiveFolders& liveFolders() {
    // Never destroyed: the destructor of a static TempFolder reaches it at
    // the program's end.
    static LiveFolders* live = new LiveFolders;
    return *live;
}

[[noreturn]] inline void removeLiveFoldersAndTerminate() {
    LiveFolders& live = liveFolders();
    // The thread that terminates may hold the lock: then the folders stay.
    if (live.lock.try_lock()) {
        for (const auto& [path, maker] : live.makers) {
            std::error_code ignored;
            if (maker == ::getpid()) std::filesystem::remove_all(path, ignored);
        }
        live.lock.unlock();
    }
    if (live.previous) live.previous();
    std::abort();
}

inline void noteFolder(const std::string& path, bool alive) {
    LiveFolders& live = liveFolders();
    std::lock_guard<std::mutex> held(live.lock);
    if (!alive) {
        live.makers.erase(path);
        return;
    }
    if (!live.handling) live.previous = std::set_terminate(removeLiveFoldersAndTerminate);
    live.handling = true;
    live.makers[path] = ::getpid();
}

}  // namespace detail

// A new folder, named after the stem, under $TMPDIR (or /tmp), or with
// inMemory under /dev/shm where it may be written. It is removed with its
// content when the object goes, and when the program ends through
// std::terminate.
class TempFolder {
public:
    explicit TempFolder(const std::string& stem = "ardotest", bool inMemory = false) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = inMemory && ::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                              : base && *base                           ? std::string(base)
                                                                        : std::string("/tmp");
        pattern += "/" + stem + "XXXXXX";
        if (!::mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        detail::noteFolder(path_, true);
    }
    ~TempFolder() {
        // Forgotten first: once removed, the name may be another's.
        detail::noteFolder(path_, false);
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
