// Archives as bytes, for tests: what an archive holds whatever the times its
// entries carry, archives written directly with minizip (so with whatever
// entries a hostile one has), and small edits of the fields minizip checks.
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

// Adds `delta` to a field of the named entry in both of its headers alike:
// minizip refuses an entry whose two headers disagree, so this is how an
// archive looks that states a wrong value consistently.
inline void addToEntryField(std::string& zip, const std::string& name, EntryField field, uint32_t delta) {
    size_t central = centralRecordOf(zip, name);
    size_t local = readLe(zip, central + 42, 4);
    writeLe(zip, central + field.central, 4, readLe(zip, central + field.central, 4) + delta);
    writeLe(zip, local + field.local, 4, readLe(zip, local + field.local, 4) + delta);
}

}  // namespace projecttest
