// Writing a file so that its name always holds either the old content or the
// complete new one: the bytes go to a temporary file in the target's folder,
// which is synced and renamed over the target, and the folder is
// synced after the rename. A file that replaces another keeps that file's
// permissions; a new one gets those the process's umask gives.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

// The steps of writing a file, as failures and the test seam name them.
enum class FileStep { create, write, sync, rename };

// A failed step: "Cannot write file '<target>': <reason>".
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(const std::string& target, const std::string& reason, FileStep step);

    const std::string& target() const { return target_; }
    const std::string& reason() const { return reason_; }
    FileStep step() const { return step_; }

private:
    std::string target_;
    std::string reason_;
    FileStep step_;
};

class AtomicFile {
public:
    // Creates the temporary file; fails with step `create` (for instance in a
    // folder that does not exist).
    explicit AtomicFile(std::string target);
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const char* data, size_t size);
    void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }

    // Syncs, closes and renames over the target, then syncs the
    // folder. Any failure before the rename leaves the target untouched and
    // removes the temporary file; after a failure the file takes no more
    // writes.
    void commit();

    const std::string& target() const { return target_; }
    // The temporary file's name, in the target's folder and ending in the
    // target's last extension. Whoever fills the file by name instead of
    // through write() may replace it, atomically, before commit(): commit()
    // moves whatever the name then holds.
    const std::string& temporaryName() const { return temp_; }

private:
    [[noreturn]] void fail(FileStep step, int error);
    [[noreturn]] void fail(FileStep step, const std::string& reason);
    void discard() noexcept;

    std::string target_;
    std::string temp_;
    int fd_ = -1;  // of the temporary file while it takes writes
    bool committed_ = false;
};

// Whether both names lead to one existing file (also through another path,
// a symbolic link or a hard link).
bool sameFile(const std::string& a, const std::string& b);

// Test seam: when set, the hook runs at every step of every atomic file; a
// non-zero result makes that step fail with that errno value. It runs before
// the step's call, except for the syncs: there it stands in for the result
// of fsync itself, after the call, so that a test sees the check of that
// result. An empty hook (the default) lets every step run. Calls are
// serialised, from whichever thread writes.
using FileStepHook = std::function<int(FileStep step, const std::string& target)>;
void setFileStepHook(FileStepHook hook);

}  // namespace platform
