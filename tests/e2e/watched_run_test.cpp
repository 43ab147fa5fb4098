// The watched child process the differential check runs each sequence in:
// how the child ended, and what it told before.
#include "watched_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace e2e {
namespace {

struct Ending {
    const char* name;
    std::string (*work)(const Tell&);
    std::string result;
    std::string ended;  // how it begins
};

const Ending endings[] = {
    {"Returns", [](const Tell& tell) { tell("a"); tell("b\nc"); return std::string("done\n"); }, "done\n", ""},
    {"NeverReturns",
     [](const Tell& tell) -> std::string {
         tell("a");
         tell("b\nc");
         for (;;) ::pause();
     },
     "", "did not return: told nothing for 1 s"},
    {"Crashes",
     [](const Tell& tell) -> std::string {
         tell("a");
         tell("b\nc");
         std::abort();
     },
     "", "ended by signal"},
};

TEST(WatchedRun, TellsHowTheChildEndedAndWhatItToldBefore) {
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        const WatchedRun run = runWatched(e.work, 1);
        EXPECT_EQ(run.told, (std::vector<std::string>{"a", "b\nc"}));
        EXPECT_EQ(run.result, e.result);
        EXPECT_EQ(run.ended.rfind(e.ended, 0), 0u) << run.ended;
        EXPECT_EQ(run.ended.empty(), e.ended.empty()) << run.ended;
    }
}

}  // namespace
}  // namespace e2e
