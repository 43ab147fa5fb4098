/*
 * Writes a file through a hidden temporary "." + name + ".XXXXXX" in the target's folder, so the
 * rename on commit replaces the target within one file system in a single step. The constructor
 * creates the temporary with the target's permissions, and write appends to it. commit flushes,
 * closes and renames. The destructor closes and removes the temporary when commit was not reached
 * or failed.
 */
#include "ardodom/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ardo/exception.h"

namespace Ardo {
namespace ArdoDom {

namespace {

// The permissions a newly created file would get: those of the file being
// replaced, else the usual ones under the process's umask.
mode_t permissionsFor(const std::string& target) {
    struct stat st;
    // The mask keeps the permission and special bits and drops the file type bits.
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    // umask can only be read by setting it, so it is set to 0 and then put back. With mask 022, a
    // new file gets 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string target) : target_(std::move(target)) {
    if (target_.empty()) fail("empty file name");
    std::string::size_type slash = target_.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (base.empty()) fail("not a file name");
    std::string pattern = folder + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) fail(std::strerror(errno));
    temp_ = name.data();
    ::fchmod(fd, permissionsFor(target_));
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        int err = errno;
        ::close(fd);
        fail(std::strerror(err));
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (file_) std::fclose(file_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFileWriter::fail(const std::string& reason) {
    throw ardo_exception("Cannot write file '" + target_ + "': " + reason);
}

void AtomicFileWriter::write(const char* data, size_t size) {
    if (!file_) fail("file already closed");
    if (size && std::fwrite(data, 1, size, file_) != size) fail(std::strerror(errno));
}

void AtomicFileWriter::commit() {
    if (!file_) fail("file already closed");
    std::FILE* f = file_;
    file_ = nullptr;
    bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    // errno is taken before fclose can change it. A close error is reported only when the flush
    // succeeded, so the first failure is the one reported.
    int err = errno;
    if (std::fclose(f) != 0 && flushed) {
        flushed = false;
        err = errno;
    }
    if (!flushed) fail(std::strerror(err));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(std::strerror(errno));
    committed_ = true;
}

}  // namespace ArdoDom
}  // namespace Ardo
