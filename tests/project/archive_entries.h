// Archives as bytes, for tests: what an archive holds whatever the times its
// entries carry, archives written directly with minizip (so with whatever
// entries a hostile one has), archives in forms minizip never writes, and
// small edits of the fields minizip checks.
#pragma once

#include <sys/stat.h>
#include <zlib.h>

#include <minizip/zip.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ardobase/project_archive.h"
#include "temp_folder.h"

namespace projecttest {

// The content of each entry by name.
inline std::map<std::string, std::string> archiveEntries(const std::string& zipBytes) {
    ArdoTest::TempFolder t;
    ArdoTest::writeFile(t.file("a.zip"), zipBytes);
    ::mkdir(t.file("x").c_str(), 0700);
    Ardo::archive::unpack(t.file("a.zip"), t.file("x"));
    std::map<std::string, std::string> entries;
    for (const std::string& name : t.listing("x")) entries[name] = ArdoTest::readFile(t.file("x/" + name));
    return entries;
}

struct Entry {
    std::string name;
    std::string bytes;
    bool link = false;
};

// An archive holding exactly the given entries, in this order.
inline void writeZip(const std::string& path, const std::vector<Entry>& entries) {
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_TRUE(zf);
    for (const Entry& e : entries) {
        zip_fileinfo zi{};
        zi.dosDate = (1u << 21) | (1u << 16);
        uLong madeBy = 20;
        if (e.link) {
            zi.external_fa = uLong(S_IFLNK | 0777) << 16;
            madeBy |= 3u << 8;  // made on Unix: the mode is meant
        }
        ASSERT_EQ(zipOpenNewFileInZip4(zf, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                       nullptr, 0, madeBy, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, e.bytes.data(), unsigned(e.bytes.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

inline uint32_t readLe(const std::string& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | uint8_t(bytes.at(at + size_t(i)));
    return value;
}

inline void writeLe(std::string& bytes, size_t at, int size, uint32_t value) {
    for (int i = 0; i < size; ++i) bytes.at(at + size_t(i)) = char(value >> (8 * i));
}

const char* const centralRecordSignature = "PK\x01\x02";

// The offset of the named entry's central-directory record.
inline size_t centralRecordOf(const std::string& zip, const std::string& name) {
    for (size_t at = zip.find(centralRecordSignature); at != std::string::npos;
         at = zip.find(centralRecordSignature, at + 1))
        if (zip.compare(at + 46, readLe(zip, at + 28, 2), name) == 0) return at;
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

// A field that an entry's local header and its central-directory record both
// carry: its offset in each.
struct EntryField {
    size_t local, central;
};
const EntryField crcField{14, 16};
const EntryField storedSizeField{22, 24};  // the size the entry inflates to
// The compression method, 2 bytes, and the time, which a small change of the
// method leaves as it is.
const EntryField methodField{8, 10};

// Adds `delta` to a field of the named entry in both of its headers alike:
// minizip refuses an entry whose two headers disagree, so this is how an
// archive looks that states a wrong value consistently.
inline void addToEntryField(std::string& zip, const std::string& name, EntryField field, uint32_t delta) {
    size_t central = centralRecordOf(zip, name);
    size_t local = readLe(zip, central + 42, 4);
    writeLe(zip, central + field.central, 4, readLe(zip, central + field.central, 4) + delta);
    writeLe(zip, local + field.local, 4, readLe(zip, local + field.local, 4) + delta);
}

// An entry as other zip writers make it, written field by field.
struct OtherEntry {
    std::string name;
    std::string content;
    bool deflated = true;  // else stored
};

inline void putLe(std::string& bytes, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += char(value >> (8 * i));
}

inline std::string rawDeflate(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An archive of these entries. With zip64 it has the form Info-ZIP's
// `zip -fz` gives: each entry's size marked 0xFFFFFFFF in its headers and
// given in a zip64 extra field, and a zip64 end record that holds what the
// plain end record marks as held there.
inline std::string otherZip(const std::vector<OtherEntry>& entries, bool zip64) {
    const uint64_t marked = 0xFFFFFFFFu;
    std::string zip, directory;
    for (const OtherEntry& e : entries) {
        const std::string data = e.deflated ? rawDeflate(e.content) : e.content;
        const uLong crc = crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(e.content.data()),
                                uInt(e.content.size()));
        const uint64_t offset = zip.size();
        // The fields from "version needed" to "extra field length" are the
        // same in both headers but for the sizes and the extra field.
        auto common = [&](std::string& out, uint64_t compressedField, uint64_t extraSize) {
            putLe(out, zip64 ? 45 : 20, 2);
            putLe(out, 0, 2);  // flags
            putLe(out, e.deflated ? Z_DEFLATED : 0, 2);
            putLe(out, 0, 2);                  // time
            putLe(out, (1u << 5) | 1, 2);      // 1980-01-01
            putLe(out, crc, 4);
            putLe(out, compressedField, 4);
            putLe(out, zip64 ? marked : e.content.size(), 4);
            putLe(out, e.name.size(), 2);
            putLe(out, extraSize, 2);
        };
        zip += "PK\x03\x04";
        common(zip, zip64 ? marked : data.size(), zip64 ? 20 : 0);
        zip += e.name;
        if (zip64) {
            putLe(zip, 1, 2);  // the zip64 field: its id and size, then the sizes
            putLe(zip, 16, 2);
            putLe(zip, e.content.size(), 8);
            putLe(zip, data.size(), 8);
        }
        zip += data;
        directory += "PK\x01\x02";
        putLe(directory, 20, 2);  // made by: no Unix mode meant
        common(directory, data.size(), zip64 ? 12 : 0);
        putLe(directory, 0, 2);  // comment length
        putLe(directory, 0, 2);  // disk
        putLe(directory, 0, 2);  // internal attributes
        putLe(directory, 0, 4);  // external attributes
        putLe(directory, offset, 4);
        directory += e.name;
        if (zip64) {  // only the size marked here
            putLe(directory, 1, 2);
            putLe(directory, 8, 2);
            putLe(directory, e.content.size(), 8);
        }
    }
    const uint64_t directoryAt = zip.size();
    zip += directory;
    if (zip64) {
        const uint64_t recordAt = zip.size();
        zip += "PK\x06\x06";
        putLe(zip, 44, 8);  // the size of the rest of this record
        putLe(zip, 45, 2);  // made by, needed
        putLe(zip, 45, 2);
        putLe(zip, 0, 4);  // this disk, the directory's disk
        putLe(zip, 0, 4);
        putLe(zip, entries.size(), 8);  // on this disk, on all
        putLe(zip, entries.size(), 8);
        putLe(zip, directory.size(), 8);
        putLe(zip, directoryAt, 8);
        zip += "PK\x06\x07";  // its locator
        putLe(zip, 0, 4);
        putLe(zip, recordAt, 8);
        putLe(zip, 1, 4);  // disks
    }
    zip += "PK\x05\x06";
    putLe(zip, 0, 2);  // this disk, the directory's disk
    putLe(zip, 0, 2);
    putLe(zip, entries.size(), 2);  // on this disk, on all
    putLe(zip, entries.size(), 2);
    putLe(zip, zip64 ? marked : directory.size(), 4);
    putLe(zip, zip64 ? marked : directoryAt, 4);
    putLe(zip, 0, 2);  // comment length
    return zip;
}

}  // namespace projecttest
