// The folders of tests and benchmarks go when the program ends through an
// exception no one caught, which runs no destructors: a benchmark run that
// failed so would otherwise leave its folder, in memory where it lies in
// /dev/shm.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "temp_folder.h"

namespace {

using ArdoTest::TempFolder;

// The folder made where the program ends is gone; one its parent process
// made, from which the dying process was forked, stays.
TEST(TempFolderDeathTest, GoesWhenAnUncaughtExceptionEndsTheProgram) {
    TempFolder parents;
    ArdoTest::writeFile(parents.file("kept"), "x");
    const std::string base = parents.file("base");
    std::filesystem::create_directory(base);
    EXPECT_DEATH(
        {
            ::setenv("TMPDIR", base.c_str(), 1);
            std::thread([] {
                TempFolder dying("dying");
                ArdoTest::writeFile(dying.file("file"), "x");
                throw std::runtime_error("no one catches this");
            }).join();
        },
        "no one catches this");
    EXPECT_EQ(parents.listing(), (std::set<std::string>{"base", "kept"}));
    EXPECT_TRUE(parents.listing("base").empty());
}

}  // namespace
