// Zip archives of projects, through minizip. Archives come from outside: an
// entry becomes a file of the private folder only when its name is a bare file
// name, it is no link, and it inflates to no more than the limits allow.
#include "ardobase/project_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ardo/exception.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace Ardo {
namespace archive {

namespace {

constexpr size_t bufferSize = 65536;
constexpr size_t longestEntryName = 49;

Limits currentLimits{uint64_t(1) << 30, uint64_t(4) << 30, 10000};

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

struct UnzCloser {
    void operator()(void* uf) const { unzClose(uf); }
};

struct ZipCloser {
    void operator()(void* zf) const { zipClose(zf, nullptr); }
};

std::string joinPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// The regular files of the folder, by name.
std::vector<std::string> regularFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        struct stat st;
        if (::lstat(joinPath(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The archive is built in memory and then written through the atomic writer
// in one piece, so that every byte of it passes the one writer whose steps
// either all succeed or leave the old archive. It takes the memory of the
// compressed project, less than the open networks hold.
struct ZipBytes {
    std::string bytes;
    size_t at = 0;
};

voidpf ZCALLBACK zipBytesOpen(voidpf opaque, const char*, int) { return opaque; }

uLong ZCALLBACK zipBytesRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* z = static_cast<ZipBytes*>(stream);
    size_t n = z->at < z->bytes.size() ? std::min<size_t>(size, z->bytes.size() - z->at) : 0;
    std::memcpy(buf, z->bytes.data() + z->at, n);
    z->at += n;
    return uLong(n);
}

uLong ZCALLBACK zipBytesWrite(voidpf, voidpf stream, const void* buf, uLong size) {
    auto* z = static_cast<ZipBytes*>(stream);
    try {
        if (z->at + size > z->bytes.size()) z->bytes.resize(z->at + size);
    } catch (...) {
        return 0;  // out of memory: minizip reports a short write
    }
    std::memcpy(&z->bytes[z->at], buf, size);
    z->at += size;
    return size;
}

long ZCALLBACK zipBytesTell(voidpf, voidpf stream) { return long(static_cast<ZipBytes*>(stream)->at); }

long ZCALLBACK zipBytesSeek(voidpf, voidpf stream, uLong offset, int origin) {
    auto* z = static_cast<ZipBytes*>(stream);
    size_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? z->at : z->bytes.size();
    if (base + offset > z->bytes.size()) return -1;
    z->at = base + offset;
    return 0;
}

int ZCALLBACK zipBytesClose(voidpf, voidpf) { return 0; }
int ZCALLBACK zipBytesError(voidpf, voidpf) { return 0; }

// A zip entry made on a system that keeps Unix modes and marked as a link.
bool isLink(const unz_file_info64& info) {
    constexpr unsigned long unixHost = 3;
    return (info.version >> 8) == unixHost && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

uint64_t readLe(const unsigned char* at, int size) {
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

// Why minizip cannot unpack an entry compressed by this method, or empty when
// it can. It inflates only stored and deflated entries; of any other it hands
// out the compressed bytes or fails without a reason.
std::string unsupportedMethod(uLong method) {
    if (method == 0 || method == Z_DEFLATED) return std::string();
    const char* name = method == 9    ? " (Deflate64)"
                       : method == 12 ? " (BZIP2)"
                       : method == 14 ? " (LZMA)"
                       : method == 93 ? " (Zstandard)"
                       : method == 95 ? " (XZ)"
                       : method == 98 ? " (PPMd)"
                                      : "";
    return "compressed by method " + std::to_string(method) + name + ", which cannot be unpacked";
}

// minizip leaves the size of a zip64 entry at 0xFFFFFFFF on this platform
// (it compares it with a 64-bit -1), so that a small entry reads as one of
// 4 GiB: the stated size is the first value of the entry's zip64 extra field.
// True for such an entry, whose CRC minizip then never checks.
bool applyZip64Size(unz_file_info64& info, const std::vector<unsigned char>& extra) {
    if (info.uncompressed_size != 0xFFFFFFFFu) return false;
    for (size_t at = 0; at + 4 <= extra.size();) {
        uint64_t id = readLe(&extra[at], 2), size = readLe(&extra[at + 2], 2);
        at += 4;
        if (id == 1 && size >= 8 && at + 8 <= extra.size()) {
            info.uncompressed_size = readLe(&extra[at], 8);
            return true;
        }
        at += size;
    }
    return true;
}

// The size of the central directory as the archive states it, read where
// minizip reads it: the zip64 end record that the last locator points at,
// else the last end record. minizip walks the directory from its stated
// offset and, trusting the stated count, stops after that many records; only
// the size tells whether records were left behind.
bool statedDirectorySize(const std::string& archive, uint64_t& size) {
    FdCloser in;
    in.fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0) return false;
    auto readAt = [&](uint64_t at, size_t count, std::vector<unsigned char>& bytes) {
        bytes.assign(count, 0);
        return at + count <= uint64_t(st.st_size) && ::pread(in.fd, bytes.data(), count, off_t(at)) == ssize_t(count);
    };
    // minizip looks for both records among the last 0xFFFF bytes.
    const uint64_t fileSize = uint64_t(st.st_size);
    const uint64_t tailAt = fileSize > 0xFFFF ? fileSize - 0xFFFF : 0;
    std::vector<unsigned char> tail, record;
    if (!readAt(tailAt, size_t(fileSize - tailAt), tail)) return false;
    auto lastSignature = [&](const char* signature) -> size_t {
        for (size_t at = tail.size() >= 4 ? tail.size() - 3 : 0; at-- > 0;)
            if (std::memcmp(&tail[at], signature, 4) == 0) return at;
        return size_t(-1);
    };
    size_t locator = lastSignature("PK\x06\x07");
    if (locator != size_t(-1) && locator + 20 <= tail.size() && readLe(&tail[locator + 4], 4) == 0 &&
        readLe(&tail[locator + 16], 4) == 1 && readAt(readLe(&tail[locator + 8], 8), 56, record) &&
        std::memcmp(record.data(), "PK\x06\x06", 4) == 0) {
        size = readLe(&record[40], 8);
        return true;
    }
    size_t end = lastSignature("PK\x05\x06");
    if (end == size_t(-1) || end + 22 > tail.size()) return false;
    size = readLe(&tail[end + 12], 4);
    return true;
}

// The DOS date (high 16 bits) and time of the file's last change, local time.
unsigned long dosDateTime(time_t when) {
    struct tm t;
    if (!::localtime_r(&when, &t) || t.tm_year < 80) return (1u << 21) | (1u << 16);  // 1980-01-01
    unsigned long date = (unsigned long)(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    unsigned long time = (unsigned long)((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    return (date << 16) | time;
}

void unpackEntry(unzFile uf, const std::string& archive, const std::string& folder, const std::string& name,
                 const unz_file_info64& info, bool zip64Sizes, uint64_t& total, std::vector<char>& buffer) {
    const Limits limit = currentLimits;
    if (info.uncompressed_size > limit.entryBytes)
        throw ardo_exception("Archive " + archive + ": entry " + platform::printable(name) + " is larger than " +
                             std::to_string(limit.entryBytes) + " bytes");
    const std::string unzError = inArchive("Unknown UNZ error occured!", archive, name);
    if (unzOpenCurrentFile(uf) != UNZ_OK) throw ardo_exception(unzError);
    std::string path = joinPath(folder, name);
    FdCloser out;
    out.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out.fd < 0) {
        unzCloseCurrentFile(uf);
        throw ardo_exception(inArchive("Temporary file could not be opened! (" + path + ")", archive, name));
    }
    uint64_t written = 0;
    uLong crc = crc32(0, Z_NULL, 0);
    for (;;) {
        int n = unzReadCurrentFile(uf, buffer.data(), unsigned(buffer.size()));
        if (n == 0) break;
        if (n < 0) {
            unzCloseCurrentFile(uf);
            throw ardo_exception(unzError);
        }
        written += uint64_t(n);
        total += uint64_t(n);
        // The stored size may lie: what counts is what inflates.
        if (written > limit.entryBytes || total > limit.totalBytes) {
            unzCloseCurrentFile(uf);
            throw ardo_exception("Archive " + archive + ": entry " + platform::printable(name) + " inflates beyond " +
                                 std::to_string(written > limit.entryBytes ? limit.entryBytes : limit.totalBytes) +
                                 " bytes");
        }
        if (zip64Sizes) crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(n));
        if (!writeAll(out.fd, buffer.data(), size_t(n))) {
            unzCloseCurrentFile(uf);
            throw ardo_exception(inArchive("Temporary file could not be written! (" + path + ")", archive, name));
        }
    }
    // Closing checks the CRC only where minizip knows the entry's size (not
    // of a zip64 entry), and only when as much was read as that size says:
    // the CRC of a zip64 entry is checked here, and an entry that inflates to
    // less is refused.
    if (unzCloseCurrentFile(uf) != UNZ_OK || written != info.uncompressed_size || (zip64Sizes && crc != info.crc))
        throw ardo_exception(unzError);
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)
        throw ardo_exception(inArchive("Temporary file could not be written! (" + path + ")", archive, name));
}

}  // namespace

Limits limits() { return currentLimits; }
void setLimits(const Limits& l) { currentLimits = l; }

std::string makeTemporaryFolder() {
    const char* base = std::getenv("TEMP");
    if (!base) base = std::getenv("TMP");
    if (!base) base = "/tmp";
    std::string pattern = std::string(base) + "/ARDOXXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    if (!::mkdtemp(path.data()))
        throw ardo_exception("Temporary folder could not be created in " + std::string(base) + ": " +
                             std::strerror(errno));
    return std::string(path.data());
}

void removeFolder(const std::string& folder) noexcept {
    if (!folder.empty()) ::rmdir(folder.c_str());
}

std::string refusedEntryName(const std::string& name) {
    if (name.empty()) return "an empty name";
    if (name.size() > longestEntryName) return "a name longer than 49 bytes";
    if (name == "." || name == "..") return "a step out of the folder";
    if (name.find_first_of("/\\") != std::string::npos) return "a folder part";
    if (name.find(':') != std::string::npos) return "a drive";
    if (name.find('\0') != std::string::npos) return "a NUL byte";
    return std::string();
}

std::string withPlace(std::string message, const std::string& place) {
    size_t end = message.size();
    if (end > 0 && message[end - 1] == '\n') --end;
    return message.insert(end, place);
}

std::string inArchive(std::string message, const std::string& archive, const std::string& entry) {
    return withPlace(std::move(message), entry.empty() ? " (archive " + archive + ")"
                                                       : " (entry " + platform::printable(entry) + " of archive " +
                                                             archive + ")");
}

void unpack(const std::string& archive, const std::string& folder) {
    std::unique_ptr<void, UnzCloser> uf(unzOpen64(archive.c_str()));
    if (!uf) throw ardo_exception("File " + archive + "could not be opened. It must be corrupted.");
    unz_global_info64 global;
    uint64_t directorySize = 0;
    if (unzGetGlobalInfo64(uf.get(), &global) != UNZ_OK || !statedDirectorySize(archive, directorySize))
        throw ardo_exception(inArchive("Unknown UNZ error occured!", archive));
    const size_t most = currentLimits.entries;
    const std::string tooMany = "Archive " + archive + " holds more than " + std::to_string(most) + " entries";
    if (global.number_entry > most) throw ardo_exception(tooMany);
    std::vector<char> buffer(bufferSize);
    uint64_t total = 0, directoryRead = 0;
    std::set<std::string> names;
    int at = unzGoToFirstFile(uf.get());
    for (; at == UNZ_OK; at = unzGoToNextFile(uf.get())) {
        // minizip walks on past the stated count when the end record states
        // none: the limit holds for what is read.
        if (names.size() == most) throw ardo_exception(tooMany);
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(uf.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw ardo_exception(inArchive("Unknown UNZ error occured!", archive));
        std::vector<char> nameBytes(info.size_filename + 1, '\0');
        std::vector<unsigned char> extra(info.size_file_extra);
        if (unzGetCurrentFileInfo64(uf.get(), &info, nameBytes.data(), uLong(nameBytes.size()), extra.data(),
                                    uLong(extra.size()), nullptr, 0) != UNZ_OK)
            throw ardo_exception(inArchive("Unknown UNZ error occured!", archive));
        const bool zip64Sizes = applyZip64Size(info, extra);
        directoryRead += 46 + info.size_filename + info.size_file_extra + info.size_file_comment;
        std::string name(nameBytes.data(), info.size_filename);
        std::string why = refusedEntryName(name);
        if (why.empty() && isLink(info)) why = "a link";
        if (why.empty()) why = unsupportedMethod(info.compression_method);
        // Of two entries of one name, the later would replace the earlier.
        if (why.empty() && !names.insert(name).second) why = "a second entry of that name";
        if (!why.empty()) throw ardo_exception("Archive " + archive + ": entry " + platform::printable(name) + " refused, " + why);
        unpackEntry(uf.get(), archive, folder, name, info, zip64Sizes, total, buffer);
    }
    // minizip ends its walk at a record it cannot read as if the directory
    // ended there; packing what was read would drop the rest for good.
    if (at != UNZ_END_OF_LIST_OF_FILE || names.size() != global.number_entry)
        throw ardo_exception("Archive " + archive + " is damaged: its end record states " +
                             std::to_string(global.number_entry) + " entries, " + std::to_string(names.size()) +
                             " can be read");
    // A count that wrapped at 16 bits ends the walk early, at a record like
    // any other.
    if (directoryRead != directorySize)
        throw ardo_exception("Archive " + archive + " is damaged: its end record states " +
                             std::to_string(global.number_entry) + " entries in a central directory of " +
                             std::to_string(directorySize) + " bytes, their records take " +
                             std::to_string(directoryRead));
    unzFile raw = uf.release();
    if (unzClose(raw) != UNZ_OK) throw ardo_exception("Internal ARDO error: Could not close project file: " + archive);
}

void pack(const std::string& archive, const std::string& folder) {
    std::unique_ptr<platform::AtomicFile> target;
    try {
        target = std::make_unique<platform::AtomicFile>(archive);
    } catch (const platform::FileWriteError&) {
        throw ardo_exception("File " + archive + "could not be opened for writing.");
    }
    ZipBytes bytes;
    zlib_filefunc_def io{zipBytesOpen, zipBytesRead, zipBytesWrite, zipBytesTell,
                         zipBytesSeek, zipBytesClose, zipBytesError, &bytes};
    std::unique_ptr<void, ZipCloser> zf(zipOpen2(archive.c_str(), APPEND_STATUS_CREATE, nullptr, &io));
    if (!zf) throw ardo_exception("File " + archive + "could not be opened for writing.");
    std::vector<char> buffer(bufferSize);
    for (const std::string& name : regularFiles(folder)) {
        std::string path = joinPath(folder, name);
        FdCloser in;
        in.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
            throw ardo_exception(inArchive("File " + path + " could not be opened for reading", archive, name));
        zip_fileinfo zi;
        std::memset(&zi, 0, sizeof zi);
        zi.dosDate = dosDateTime(st.st_mtime);
        if (zipOpenNewFileInZip(zf.get(), name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK)
            throw ardo_exception(inArchive("Could not create file " + name + " inside zip file", archive));
        for (;;) {
            ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw ardo_exception(inArchive("File " + path + " could not be opened for reading", archive, name));
            if (n == 0) break;
            if (zipWriteInFileInZip(zf.get(), buffer.data(), unsigned(n)) < 0)
                throw ardo_exception(inArchive("Could not write into zip file (" + path + ")", archive, name));
        }
        if (zipCloseFileInZip(zf.get()) != ZIP_OK)
            throw ardo_exception(inArchive("Could not close file " + path + "in zip archive", archive, name));
    }
    if (zipClose(zf.release(), nullptr) != ZIP_OK) throw ardo_exception("Could not close zip file " + archive);
    try {
        target->write(bytes.bytes);
        target->commit();
    } catch (const platform::FileWriteError& e) {
        throw ardo_exception("Could not close zip file " + archive + " (" + e.reason() + ")");
    }
}

void emptyFolder(const std::string& folder) {
    for (const std::string& name : regularFiles(folder)) ::unlink(joinPath(folder, name).c_str());
}

}  // namespace archive
}  // namespace Ardo
