// The atomic file: what replaces what, the permissions, and that a failure
// at any step keeps the old file and leaves no temporary file behind.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "temp_folder.h"

namespace {

using platform::AtomicFile;
using platform::FileStep;
using platform::FileWriteError;

// Masking with 07777 keeps only the permission bits and drops the file-type bits; a failed stat
// gives 0, which differs from every mode the tests expect.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the process's umask for one test.
class Umask {
public:
    // umask returns the previous mask, which the destructor puts back so later tests run with the
    // usual mask.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

// Fails the n-th time (counting from 1) a step of that kind runs.
class FailingStep {
public:
    // The hook returns the errno to inject, or 0 to let the step run. seen is mutable, lives in
    // the lambda and counts only steps of the chosen kind: with write and n 2, the first write
    // runs and the second fails.
    FailingStep(FileStep step, int n, int error) {
        platform::setFileStepHook([step, n, error, seen = 0](FileStep s, const std::string&) mutable {
            return s == step && ++seen == n ? error : 0;
        });
    }
    // Clearing the hook stops the injection, so the next case or test meets the real file system.
    ~FailingStep() { platform::setFileStepHook(nullptr); }
};

// Two writes let a case fail the second write after bytes were already written.
void writeAtomically(const std::string& target, const std::string& bytes) {
    AtomicFile file(target);
    file.write(bytes.substr(0, 2));
    file.write(bytes.substr(2));
    file.commit();
}

TEST(AtomicFile, WritesANewFileWithTheUmasksPermissions) {
    ArdoTest::TempFolder dir;
    Umask mask(027);
    writeAtomically(dir.file("new.txt"), "fresh");
    EXPECT_EQ(ArdoTest::readFile(dir.file("new.txt")), "fresh");
    // Umask 027 takes group write and every bit for others from 0666, which leaves 0640.
    EXPECT_EQ(modeOf(dir.file("new.txt")), 0640u);
    EXPECT_EQ(dir.listing(), std::set<std::string>{"new.txt"});
}

TEST(AtomicFile, ReplacesAFileKeepingItsPermissions) {
    ArdoTest::TempFolder dir;
    // A fresh file would get 0600 under this mask, so each expected mode can only have come from
    // the replaced file.
    Umask mask(077);
    for (mode_t mode : {mode_t{0604}, mode_t{0640}, mode_t{0755}}) {
        ArdoTest::writeFile(dir.file("old.txt"), "old");
        ASSERT_EQ(::chmod(dir.file("old.txt").c_str(), mode), 0);
        writeAtomically(dir.file("old.txt"), "new content");
        EXPECT_EQ(ArdoTest::readFile(dir.file("old.txt")), "new content");
        EXPECT_EQ(modeOf(dir.file("old.txt")), mode);
    }
    EXPECT_EQ(dir.listing(), std::set<std::string>{"old.txt"});
}

TEST(AtomicFile, TheTemporaryFileSitsBesideTheTargetWithItsExtension) {
    ArdoTest::TempFolder dir;
    AtomicFile file(dir.file("model.qarn.xml"));
    const std::string temp = file.temporaryName();
    // rfind at position 0 tests for a prefix: a dot, the target name without its last extension,
    // then ".tmp-". The next check shows that extension ends the name.
    EXPECT_EQ(temp.rfind(dir.file(".model.qarn.tmp-"), 0), 0u) << temp;
    EXPECT_EQ(temp.substr(temp.size() - 4), ".xml");
    // Something else may fill the file by name; commit moves what is there.
    ArdoTest::writeFile(temp, "filled by name");
    file.commit();
    EXPECT_EQ(ArdoTest::readFile(dir.file("model.qarn.xml")), "filled by name");
    EXPECT_EQ(dir.listing(), std::set<std::string>{"model.qarn.xml"});
}

TEST(AtomicFile, AFailedStepKeepsTheOldFileAndRemovesTheTemporaryOne) {
    struct Case {
        FileStep step;
        int n;
        int error;
        const char* reason;
    } cases[] = {
        {FileStep::create, 1, EACCES, "Permission denied"},
        {FileStep::write, 1, ENOSPC, "No space left on device"},
        {FileStep::write, 2, EIO, "Input/output error"},
        {FileStep::sync, 1, EIO, "Input/output error"},  // fsync of the file itself fails
        {FileStep::rename, 1, EXDEV, "Invalid cross-device link"},
    };
    // All cases share one folder and target, so each case must leave exactly the old file for the
    // next.
    ArdoTest::TempFolder dir;
    const std::string target = dir.file("kept.txt");
    ArdoTest::writeFile(target, "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + "/" + std::to_string(c.n));
        FailingStep failing(c.step, c.n, c.error);
        try {
            writeAtomically(target, "new content");
            ADD_FAILURE() << "no failure";
        } catch (const FileWriteError& e) {
            // The message quotes the target and the system text of the injected errno.
            EXPECT_EQ(std::string(e.what()), "Cannot write file '" + target + "': " + c.reason);
            EXPECT_EQ(e.step(), c.step);
        }
        EXPECT_EQ(ArdoTest::readFile(target), "old");
        EXPECT_EQ(dir.listing(), std::set<std::string>{"kept.txt"});
    }
}

TEST(AtomicFile, RealFailuresAreReportedToo) {
    ArdoTest::TempFolder dir;
    // A missing parent folder and a path ending in a slash both fail when the file is made.
    EXPECT_THROW(AtomicFile(dir.file("missing/x.txt")), FileWriteError);
    EXPECT_THROW(AtomicFile(dir.path() + "/"), FileWriteError);
    // Renaming over a folder fails after everything was written.
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    ArdoTest::writeFile(dir.file("folder/inside"), "");
    // The target is a non-empty folder, so the rename fails; the listing then shows that the
    // temporary file was removed.
    EXPECT_THROW(writeAtomically(dir.file("folder"), "text"), FileWriteError);
    EXPECT_EQ(dir.listing(), std::set<std::string>{"folder"});
}

// The rename happened, but whether it lasts is unknown: said, not hidden.
TEST(AtomicFile, AFailedFolderSyncIsReportedWithTheNewFileInPlace) {
    ArdoTest::TempFolder dir;
    // By the case list, the first sync is the file's own fsync, so the second is the folder's,
    // made after the rename.
    FailingStep failing(FileStep::sync, 2, EIO);
    EXPECT_THROW(writeAtomically(dir.file("synced.txt"), "new"), FileWriteError);
    EXPECT_EQ(ArdoTest::readFile(dir.file("synced.txt")), "new");
    EXPECT_EQ(dir.listing(), std::set<std::string>{"synced.txt"});
}

TEST(AtomicFile, AFileThatFailedTakesNoMoreWrites) {
    ArdoTest::TempFolder dir;
    AtomicFile file(dir.file("x.txt"));
    {
        FailingStep failing(FileStep::write, 1, EIO);
        EXPECT_THROW(file.write("a"), FileWriteError);
    }
    // After one failed write the file stays failed: further writes and commit throw, and no file
    // is left in the folder.
    EXPECT_THROW(file.write("b"), FileWriteError);
    EXPECT_THROW(file.commit(), FileWriteError);
    EXPECT_TRUE(dir.listing().empty());
}

}  // namespace
