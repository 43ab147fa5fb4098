// Failing every step of a write, one at a time: a write is run once to learn
// its steps (creating, writing, syncing and renaming each atomic file it
// uses), then once more per step with exactly that step failing.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "temp_folder.h"

namespace ArdoTest {

struct FileStepRecord {
    platform::FileStep step;
    std::string target;
};

inline const char* stepName(platform::FileStep step) {
    switch (step) {
        case platform::FileStep::create: return "create";
        case platform::FileStep::write: return "write";
        case platform::FileStep::sync: return "sync";
        case platform::FileStep::rename: return "rename";
    }
    return "?";
}

// While alive, records every step of every atomic file and fails the one at
// `failAt` (counting from 0) with EIO; a negative index fails nothing.
class FileStepScript {
public:
    explicit FileStepScript(int failAt = -1) {
        platform::setFileStepHook([this, failAt](platform::FileStep step, const std::string& target) {
            const int index = static_cast<int>(steps_.size());
            steps_.push_back({step, target});
            return index == failAt ? EIO : 0;
        });
    }
    ~FileStepScript() { platform::setFileStepHook(nullptr); }
    FileStepScript(const FileStepScript&) = delete;
    FileStepScript& operator=(const FileStepScript&) = delete;

    const std::vector<FileStepRecord>& steps() const { return steps_; }

private:
    std::vector<FileStepRecord> steps_;
};

// The names in a folder, sorted.
inline std::set<std::string> folderListing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// What a failing write has to keep: `target` in `folder` and the other files
// there. `write` replaces the target and returns the message of the error it
// ran into ("<no exception>", as messageOf says, when it succeeded); `prepare` runs before each attempt and
// puts the previous content in place. A writer whose documented message for
// a file it cannot create says so without the name gives that message as
// `createFailure`.
struct FailingWrite {
    std::string folder;
    std::string target;
    std::function<void()> prepare;
    std::function<std::string()> write;
    std::string createFailure = "";
    std::function<std::string(const std::string&)> normalise = [](const std::string& bytes) { return bytes; };
    // Steps (by index in the successful run) whose failure the write may
    // survive: it then succeeds with the new file complete.
    std::function<bool(const std::vector<FileStepRecord>& steps, size_t index)> survivable =
        [](const std::vector<FileStepRecord>&, size_t) { return false; };
    // A write through several writers may meet more than one such message.
    std::vector<std::string> moreCreateFailures = {};
};

// Whether the message holds the path as a whole name, not as the start of a
// longer one: "'p.zip'", "p.zip (reason)" and "p.zip: reason" name p.zip,
// "p.zip.tmp" does not.
inline bool namesPath(const std::string& message, const std::string& path) {
    for (size_t at = message.find(path); at != std::string::npos; at = message.find(path, at + 1)) {
        const size_t end = at + path.size();
        if (end == message.size() || std::string("' ):").find(message[end]) != std::string::npos) return true;
    }
    return false;
}

// For every step of the write: failing it makes the write fail with a message
// that names the target (or the file of the failing step, by its name, when
// the write passes through other files first); up to the rename over the target the previous file
// stays byte for byte and the folder holds the files it held before (no
// temporary one); a failure after that rename (syncing the folder) leaves the
// new file complete, as the successful run wrote it (a write that gives other
// bytes each time compares `normalise` of them). Returns the number of steps tried.
inline size_t failEveryStep(const FailingWrite& w) {
    const std::string succeeded = "<no exception>";
    w.prepare();
    const std::string before = readFile(w.target);
    const std::set<std::string> listing = folderListing(w.folder);
    std::vector<FileStepRecord> steps;
    {
        FileStepScript record;
        EXPECT_EQ(w.write(), succeeded) << "the write fails without an injected failure";
        steps = record.steps();
    }
    const std::string after = readFile(w.target);
    EXPECT_NE(after, before) << "the write changes nothing";
    // The steps of the file that lands on the target come last; its rename is
    // the point after which the new content is in place.
    size_t committed = steps.size();
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].step == platform::FileStep::rename && steps[i].target == w.target) committed = i;
    EXPECT_LT(committed, steps.size()) << "no rename over " << w.target;
    int writes = 0;
    for (const FileStepRecord& s : steps) writes += s.step == platform::FileStep::write;
    EXPECT_GE(writes, 1);

    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("failing step " + std::to_string(i) + " (" + stepName(steps[i].step) + " of " +
                     steps[i].target + ")");
        w.prepare();
        std::string message;
        {
            FileStepScript failing(static_cast<int>(i));
            message = w.write();
        }
        if (message == succeeded && w.survivable(steps, i)) {
            EXPECT_EQ(w.normalise(readFile(w.target)), w.normalise(after));
            EXPECT_EQ(folderListing(w.folder), listing);
            continue;
        }
        EXPECT_NE(message, succeeded);
        // A write of several files names the one it could not write, which
        // may lie in a folder made anew for each run.
        const std::string failed = std::filesystem::path(steps[i].target).filename().string();
        const bool named = namesPath(message, w.target) || namesPath(message, "/" + failed);
        bool createMessage = false;
        if (steps[i].step == platform::FileStep::create) {
            std::vector<std::string> known = w.moreCreateFailures;
            known.push_back(w.createFailure);
            for (const std::string& m : known) createMessage |= !m.empty() && message.find(m) != std::string::npos;
        }
        EXPECT_TRUE(named || createMessage) << message;
        if (i <= committed)
            EXPECT_EQ(readFile(w.target), before);
        else
            EXPECT_EQ(w.normalise(readFile(w.target)), w.normalise(after));
        EXPECT_EQ(folderListing(w.folder), listing);
    }
    return steps.size();
}

}  // namespace ArdoTest
