// Project archives: round trips, hostile archives (names leaving the folder,
// links, bombs, truncation) and packs that fail without losing the old one.
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "ardobase/project_archive.h"
#include "archive_entries.h"
#include "message_of.h"
#include "platform/atomic_file.h"
#include "temp_folder.h"
#include "write_failures.h"

namespace {

namespace archive = Ardo::archive;
using ArdoTest::messageOf;
using ArdoTest::readFile;
using ArdoTest::TempFolder;
using ArdoTest::writeFile;
using projecttest::Entry;
using projecttest::writeZip;

// The entry names of an archive, in archive order.
std::vector<std::string> entryNames(const std::string& path) {
    std::vector<std::string> names;
    unzFile uf = unzOpen(path.c_str());
    if (!uf) return names;
    for (int at = unzGoToFirstFile(uf); at == UNZ_OK; at = unzGoToNextFile(uf)) {
        char name[256];
        unz_file_info info;
        unzGetCurrentFileInfo(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        names.push_back(name);
    }
    unzClose(uf);
    return names;
}

struct Archives : ::testing::Test {
    TempFolder root;
    std::string folder = root.file("unpacked");
    std::string zip = root.file("p.zip");
    Archives() { ::mkdir(folder.c_str(), 0700); }
    ~Archives() override { archive::setLimits(saved); }
    archive::Limits saved = archive::limits();
};

TEST_F(Archives, PackAndUnpackKeepEveryRegularFileByteForByte) {
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7919 % 251);
    writeFile(root.file("unpacked/model.xml"), "<x/>\r\n");
    writeFile(root.file("unpacked/b.mem"), big);
    writeFile(root.file("unpacked/empty"), "");
    ::mkdir(root.file("unpacked/sub").c_str(), 0700);  // neither packed nor removed
    archive::pack(zip, folder);
    EXPECT_EQ(entryNames(zip), (std::vector<std::string>{"b.mem", "empty", "model.xml"}));
    EXPECT_EQ(root.listing(), (std::set<std::string>{"p.zip", "unpacked"}));  // no temporary archive left

    std::string again = root.file("again");
    ::mkdir(again.c_str(), 0700);
    archive::unpack(zip, again);
    EXPECT_EQ(root.listing("again"), (std::set<std::string>{"b.mem", "empty", "model.xml"}));
    EXPECT_EQ(readFile(root.file("again/b.mem")), big);
    EXPECT_EQ(readFile(root.file("again/model.xml")), "<x/>\r\n");
    EXPECT_EQ(readFile(root.file("again/empty")), "");

    archive::emptyFolder(folder);
    EXPECT_EQ(root.listing("unpacked"), std::set<std::string>{"sub"});
    archive::pack(zip, folder);  // an empty folder gives an archive without entries
    EXPECT_TRUE(entryNames(zip).empty());
}

TEST_F(Archives, EntriesThatWouldLeaveTheFolderAreLinksOrCannotBeInflatedAreRefused) {
    struct Row {
        Entry entry;
        const char* why;
        uint32_t method = Z_DEFLATED;  // as other writers mark it
    };
    const Row rows[] = {
        {{"../x", "data"}, "a folder part"},
        {{"/etc/x", "data"}, "a folder part"},
        {{"sub/x", "data"}, "a folder part"},
        {{"..\\x", "data"}, "a folder part"},
        {{"..", "data"}, "a step out of the folder"},
        {{"C:x", "data"}, "a drive"},
        {{std::string(50, 'n'), "data"}, "a name longer than 49 bytes"},
        {{"x", "/etc/passwd", true}, "a link"},
        // minizip hands these out as they are stored or fails without a word
        // of why.
        {{"x.xml", "data"}, "compressed by method 14 (LZMA), which cannot be unpacked", 14},
        {{"x.xml", "data"}, "compressed by method 12 (BZIP2), which cannot be unpacked", 12},
        {{"x.xml", "data"}, "compressed by method 99, which cannot be unpacked", 99},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry.name + " " + row.why);
        writeZip(zip, {{"first.xml", "ok"}, row.entry});
        if (row.method != Z_DEFLATED) {
            std::string bytes = readFile(zip);
            projecttest::addToEntryField(bytes, row.entry.name, projecttest::methodField, row.method - Z_DEFLATED);
            writeFile(zip, bytes);
        }
        EXPECT_EQ(messageOf([&] { archive::unpack(zip, folder); }),
                  "Archive " + zip + ": entry " + row.entry.name + " refused, " + row.why);
        EXPECT_EQ(root.listing(), (std::set<std::string>{"p.zip", "unpacked"}));
        EXPECT_EQ(root.listing("unpacked"), std::set<std::string>{"first.xml"});  // what came before stays
    }
    // 49 bytes is a name like any other.
    writeZip(zip, {{std::string(49, 'n'), "data"}});
    archive::unpack(zip, folder);
    EXPECT_EQ(readFile(root.file("unpacked/" + std::string(49, 'n'))), "data");
}

TEST_F(Archives, ALinkAlreadyInTheFolderIsNotFollowed) {
    writeFile(root.file("target"), "keep");
    ASSERT_EQ(::symlink(root.file("target").c_str(), root.file("unpacked/model.xml").c_str()), 0);
    writeZip(zip, {{"model.xml", "new"}});
    EXPECT_EQ(messageOf([&] { archive::unpack(zip, folder); }), "Temporary file could not be opened! (" +
                                                                    root.file("unpacked/model.xml") +
                                                                    ") (entry model.xml of archive " + zip + ")");
    EXPECT_EQ(readFile(root.file("target")), "keep");
}

TEST_F(Archives, EntriesThatInflatePastTheLimitsAreRefused) {
    archive::setLimits({1000, 2500, 4});
    std::string zeros(5000, '\0');  // deflates to a few bytes
    writeZip(zip, {{"bomb", zeros}});
    EXPECT_EQ(messageOf([&] { archive::unpack(zip, folder); }),
              "Archive " + zip + ": entry bomb is larger than 1000 bytes");

    writeZip(zip, {{"a", std::string(900, 'a')}, {"b", std::string(900, 'b')}, {"c", std::string(900, 'c')}});
    EXPECT_EQ(messageOf([&] { archive::unpack(zip, folder); }),
              "Archive " + zip + ": entry c inflates beyond 2500 bytes");

    writeZip(zip, {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}});
    EXPECT_EQ(messageOf([&] { archive::unpack(zip, folder); }), "Archive " + zip + " holds more than 4 entries");
    // An end record that states no entries does not stop minizip's walk: the
    // limit holds for the records read.
    std::string bytes = readFile(zip);
    const size_t endRecord = bytes.rfind("PK\x05\x06");
    for (size_t count : {endRecord + 8, endRecord + 10}) projecttest::writeLe(bytes, count, 2, 0);
    writeFile(zip, bytes);
    EXPECT_EQ(messageOf([&] { archive::unpack(zip, folder); }), "Archive " + zip + " holds more than 4 entries");
    EXPECT_EQ(root.listing("unpacked"), (std::set<std::string>{"a", "b", "c", "d"}));
}

// The limit on entries is one that a project may reach.
TEST_F(Archives, TenThousandEntriesAreTakenAndOneMoreIsRefused) {
    ASSERT_EQ(archive::limits().entries, 10000u);
    std::vector<projecttest::OtherEntry> entries;
    for (int i = 0; i < 10000; ++i) entries.push_back({std::to_string(i), "", false});
    writeFile(zip, projecttest::otherZip(entries, false));
    archive::unpack(zip, folder);
    EXPECT_EQ(root.listing("unpacked").size(), 10000u);
    entries.push_back({"10000", "", false});
    writeFile(zip, projecttest::otherZip(entries, false));
    EXPECT_EQ(messageOf([&] { archive::unpack(zip, folder); }), "Archive " + zip + " holds more than 10000 entries");
}

// Other writers (Info-ZIP's `zip -fz`) give even small entries their sizes
// in zip64 fields, which minizip reads as 4 GiB and never checks the CRC of.
TEST_F(Archives, EntriesWithZip64SizesAreUnpackedAndChecked) {
    std::string schema;
    while (schema.size() < 1869) schema += "<xsd:element name=\"e" + std::to_string(schema.size()) + "\"/>\r\n";
    schema.resize(1869);
    std::string store(3000, '\0');
    for (size_t i = 0; i < store.size(); ++i) store[i] = char(i * 7919 % 251);
    const std::string whole =
        projecttest::otherZip({{"ArdoProject.xsd", schema}, {"store.mem", store, false}}, true);
    writeFile(zip, whole);
    archive::unpack(zip, folder);
    EXPECT_EQ(readFile(root.file("unpacked/ArdoProject.xsd")), schema);
    EXPECT_EQ(readFile(root.file("unpacked/store.mem")), store);

    // A byte of a stored entry changed: only its CRC tells.
    std::string bytes = whole;
    bytes[bytes.find(store) + 100] ^= 1;
    writeFile(zip, bytes);
    EXPECT_EQ(messageOf([&] { archive::unpack(zip, folder); }),
              "Unknown UNZ error occured! (entry store.mem of archive " + zip + ")");
}

// Every way an archive can be broken ends in an error naming the archive, and
// the entry where there is one; an archive is read whole or not at all.
TEST_F(Archives, BrokenArchivesAreRefusedNamingTheArchiveAndTheEntry) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    writeZip(zip, {{"a.xml", "first"}, {"model.xml", text}, {"z.xml", "last"}});
    const std::string whole = readFile(zip);
    const std::string unz = "Unknown UNZ error occured! (entry model.xml of archive " + zip + ")";
    // The end record: its signature, then two counts of entries (this disk's
    // and all disks'), 2 bytes each.
    const size_t endRecord = whole.rfind("PK\x05\x06");
    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
        std::string message;
    };
    const Row rows[] = {
        {"cut in half", [](std::string& z) { z.resize(z.size() / 2); },
         "File " + zip + "could not be opened. It must be corrupted."},
        // The entry's deflated data follows its name in its local header.
        {"a byte of deflated data changed",
         [](std::string& z) {
             size_t data = z.find("model.xml") + 9;
             z[data + 10] = char(z[data + 10] ^ 0x55);
         },
         unz},
        {"a wrong CRC", [](std::string& z) { projecttest::addToEntryField(z, "model.xml", projecttest::crcField, 1); },
         unz},
        // minizip checks the CRC only once it has handed out as many bytes as
        // the stored size says.
        {"a stored size larger than the data",
         [](std::string& z) { projecttest::addToEntryField(z, "model.xml", projecttest::storedSizeField, 1); }, unz},
        {"a stored size smaller than the data",
         [](std::string& z) { projecttest::addToEntryField(z, "model.xml", projecttest::storedSizeField, -1u); }, unz},
        // Without its signature the last record reads as the end of the
        // directory: minizip's walk stops one entry early.
        {"the last central-directory record damaged",
         [](std::string& z) { z[z.rfind(projecttest::centralRecordSignature)] = 'X'; },
         "Archive " + zip + " is damaged: its end record states 3 entries, 2 can be read"},
        {"an end record stating one entry more",
         [&](std::string& z) {
             for (size_t count : {endRecord + 8, endRecord + 10}) z[count] = char(z[count] + 1);
         },
         "Archive " + zip + " is damaged: its end record states 4 entries, 3 can be read"},
        // As a count of 65 538 entries that wrapped at 16 bits: minizip stops
        // after the stated count, and only the size of the directory tells.
        {"an end record stating two entries fewer",
         [&](std::string& z) {
             for (size_t count : {endRecord + 8, endRecord + 10}) z[count] = char(z[count] - 2);
         },
         "Archive " + zip + " is damaged: its end record states 1 entries in a central directory of " +
             std::to_string(projecttest::readLe(whole, endRecord + 12, 4)) + " bytes, their records take 51"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string bytes = whole;
        row.damage(bytes);
        writeFile(zip, bytes);
        EXPECT_EQ(messageOf([&] { archive::unpack(zip, folder); }), row.message);
    }
    EXPECT_EQ(messageOf([&] { archive::unpack(root.file("missing.zip"), folder); }),
              "File " + root.file("missing.zip") + "could not be opened. It must be corrupted.");
    // Of two entries of one name neither wins.
    for (const char* name : {"_project_.xml", "model.xml"}) {
        SCOPED_TRACE(name);
        writeZip(zip, {{name, "first"}, {"other.xml", ""}, {name, "second"}});
        EXPECT_EQ(messageOf([&] { archive::unpack(zip, folder); }),
                  "Archive " + zip + ": entry " + name + " refused, a second entry of that name");
    }
}

TEST_F(Archives, AFailedPackKeepsTheOldArchiveAndTheFiles) {
    writeFile(root.file("unpacked/model.xml"), "old");
    writeFile(root.file("unpacked/store.mem"), std::string(100000, 'm'));
    archive::pack(zip, folder);
    const std::string old = readFile(zip);
    const size_t steps = ArdoTest::failEveryStep({
        root.path(),
        zip,
        [&] {
            writeFile(zip, old);
            writeFile(root.file("unpacked/model.xml"), "new content");
        },
        [&] {
            std::string message = messageOf([&] { archive::pack(zip, folder); });
            // The folder's files stay whatever happened to the archive.
            EXPECT_EQ(readFile(root.file("unpacked/model.xml")), "new content");
            EXPECT_EQ(root.listing("unpacked"), (std::set<std::string>{"model.xml", "store.mem"}));
            return message;
        },
        "could not be opened for writing.",
        // Entries carry the times of the files, which each attempt rewrites.
        [](const std::string& bytes) {
            std::string entries;
            for (const auto& entry : projecttest::archiveEntries(bytes)) entries += entry.first + "=" + entry.second + ";";
            return entries;
        },
    });
    EXPECT_GE(steps, 4u);
    std::string nowhere = root.file("no/such/folder/p.zip");
    EXPECT_EQ(messageOf([&] { archive::pack(nowhere, folder); }),
              "File " + nowhere + "could not be opened for writing.");
}

// Sets or clears an environment variable for one scope.
struct EnvValue {
    std::string name;
    std::string old;
    bool had;
    EnvValue(const char* n, const char* value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        if (had) old = v;
        if (value)
            ::setenv(n, value, 1);
        else
            ::unsetenv(n);
    }
    ~EnvValue() {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

TEST_F(Archives, TheTemporaryFolderIsPrivateAndFollowsTempThenTmp) {
    std::string temp = root.file("temp"), tmp = root.file("tmp");
    ::mkdir(temp.c_str(), 0755);
    ::mkdir(tmp.c_str(), 0755);
    struct Row {
        const char* temp;
        const char* tmp;
        std::string base;
    };
    for (const Row& row : {Row{temp.c_str(), tmp.c_str(), temp}, Row{nullptr, tmp.c_str(), tmp},
                           Row{nullptr, nullptr, "/tmp"}}) {
        SCOPED_TRACE(row.base);
        EnvValue a("TEMP", row.temp), b("TMP", row.tmp);
        std::string folder = archive::makeTemporaryFolder();
        EXPECT_EQ(folder.rfind(row.base + "/ARDO", 0), 0u) << folder;
        struct stat st;
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        archive::removeFolder(folder);
        EXPECT_NE(::stat(folder.c_str(), &st), 0);
    }
    EnvValue a("TEMP", root.file("missing").c_str());
    EXPECT_EQ(messageOf([] { archive::makeTemporaryFolder(); }).rfind("Temporary folder could not be created in ", 0),
              0u);
}

}  // namespace
