// Checks that hold only in a process nothing has run in yet, or that leave
// the process unusable for the tests after them (a language whose bootstrap
// failed, static handles bound to another diagram): they run in a process of
// their own, so that a test program gives the same results run whole as one
// test at a time.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

namespace ArdoTest {

// Runs `checks` in a new process of this test program, started afresh rather
// than forked from this one; the failures of its checks fail the calling
// test, with their messages. It must come first in the test: the new process
// runs the test from its start up to this call (and skips any death test
// before it).
inline void inFreshProcess(const std::function<void()>& checks) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::testing::TestPartResultArray failures;
            {
                ::testing::ScopedFakeTestPartResultReporter intercept(&failures);
                checks();
            }
            for (int i = 0; i < failures.size(); ++i) std::cerr << failures.GetTestPartResult(i) << "\n";
            std::exit(failures.size() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// A folder of the test's own process that the fresh processes it starts
// find too: each of them runs the test from its start, where it would make a
// folder of its own. The folder is named to them through the environment,
// which they inherit; the test's own process names it while this object
// lives.
class FolderSharedWithFreshProcesses {
public:
    explicit FolderSharedWithFreshProcesses(const std::string& ownFolder) {
        if (const char* inherited = std::getenv(variable)) {
            path_ = inherited;
        } else {
            path_ = ownFolder;
            owner_ = ::setenv(variable, ownFolder.c_str(), 1) == 0;
        }
    }
    ~FolderSharedWithFreshProcesses() {
        if (owner_) ::unsetenv(variable);
    }
    FolderSharedWithFreshProcesses(const FolderSharedWithFreshProcesses&) = delete;
    FolderSharedWithFreshProcesses& operator=(const FolderSharedWithFreshProcesses&) = delete;

    const std::string& path() const { return path_; }

private:
    static constexpr const char* variable = "ARDO_TEST_SHARED_FOLDER";
    std::string path_;
    bool owner_ = false;
};

}  // namespace ArdoTest
