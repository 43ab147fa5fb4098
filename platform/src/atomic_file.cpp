#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

namespace platform {

namespace {

struct HookState {
    std::mutex mutex;
    FileStepHook hook;
    std::atomic<bool> set{false};
};

// Never destroyed: files may be written by exit-time saves.
HookState& hookState() {
    static auto* state = new HookState;
    return *state;
}

// The errno value the test seam asks this step to fail with, or 0.
int injectedFailure(FileStep step, const std::string& target) {
    HookState& state = hookState();
    if (!state.set.load(std::memory_order_acquire)) return 0;
    // Called under the lock, so a hook that counts steps needs no lock of its own.
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.hook ? state.hook(step, target) : 0;
}

// The result of an fsync, or the failure the test seam asks for in its
// place: the seam fails the call itself, so that what a test sees is the
// check of the call's result.
int syncResult(int result, const std::string& target) {
    if (int error = injectedFailure(FileStep::sync, target)) {
        errno = error;
        return -1;
    }
    return result;
}

std::string randomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += letters[random() % (sizeof letters - 1)];
    return suffix;
}

// The folder part of a file name, for syncing the folder after a rename.
std::string folderOf(const std::string& target) {
    std::string::size_type slash = target.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

}  // namespace

FileWriteError::FileWriteError(const std::string& target, const std::string& reason, FileStep step)
    : std::runtime_error("Cannot write file '" + target + "': " + reason), target_(target), reason_(reason), step_(step) {}

void setFileStepHook(FileStepHook hook) {
    HookState& state = hookState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.set.store(static_cast<bool>(hook), std::memory_order_release);
    state.hook = std::move(hook);
}

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
    if (target_.empty()) fail(FileStep::create, "empty file name");
    std::string::size_type slash = target_.rfind('/');
    std::string::size_type baseAt = slash == std::string::npos ? 0 : slash + 1;
    if (baseAt == target_.size()) fail(FileStep::create, "not a file name");
    // The temporary name keeps the last extension, which may choose how the
    // file is filled (a storage backend, for instance).
    std::string::size_type dot = target_.rfind('.');
    if (dot == std::string::npos || dot <= baseAt) dot = target_.size();
    const std::string head = target_.substr(0, baseAt) + "." + target_.substr(baseAt, dot - baseAt) + ".tmp-";
    const std::string extension = target_.substr(dot);

    if (int error = injectedFailure(FileStep::create, target_)) fail(FileStep::create, error);
    // A replaced file's permissions are copied once the file exists, which
    // must not open it wider meanwhile; a new file gets the usual permissions
    // from open() itself, so the process's umask is never changed.
    struct stat old;
    const bool replacing = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp_ = head + randomSuffix() + extension;
        fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        int error = errno;
        temp_.clear();
        fail(FileStep::create, error);
    }
    if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
        int error = errno;
        ::close(fd);
        fail(FileStep::create, error);
    }
    fd_ = fd;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

void AtomicFile::fail(FileStep step, int error) { fail(step, std::strerror(error)); }

void AtomicFile::fail(FileStep step, const std::string& reason) {
    discard();
    throw FileWriteError(target_, reason, step);
}

// Callers hand over large pieces, so the bytes go straight to the file: a
// buffer in between would only add copies and system calls, which are most
// of what saving a small file costs.
void AtomicFile::write(const char* data, size_t size) {
    if (fd_ < 0) fail(FileStep::write, "the file is closed");
    if (int error = injectedFailure(FileStep::write, target_)) fail(FileStep::write, error);
    while (size > 0) {
        ssize_t written = ::write(fd_, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail(FileStep::write, written < 0 ? errno : EIO);
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void AtomicFile::commit() {
    if (fd_ < 0) fail(FileStep::write, "the file is closed");
    if (syncResult(::fsync(fd_), target_) != 0) fail(FileStep::sync, errno);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(FileStep::write, errno);
    if (int error = injectedFailure(FileStep::rename, target_)) fail(FileStep::rename, error);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(FileStep::rename, errno);
    committed_ = true;
    temp_.clear();
    // The rename itself lasts only once the folder is synced. Past this
    // point the target already holds the new content, so a failure says the
    // content may not survive a crash.
    int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) fail(FileStep::sync, errno);
    // Some file systems cannot sync a folder at all (EINVAL): nothing to wait for.
    int synced = syncResult(::fsync(folder), target_) == 0 || errno == EINVAL ? 0 : errno;
    ::close(folder);
    if (synced != 0) fail(FileStep::sync, synced);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace platform
