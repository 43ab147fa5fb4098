// Work run in a child process forked from this one, watched by this one: a
// backend that never returns from a call, or that overflows its stack, ends
// the child and not the test program, and what the work told of its progress
// until then is still known.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct WatchedRun {
    std::vector<std::string> told;  // what the work told, in order
    std::string result;             // what the work returned
    std::string ended;              // "" where it returned; how the child ended otherwise
};

// Runs `work` in a forked child, which ends once the work returns. The work
// tells its progress through the function it is given; a child that tells
// nothing for `quietSeconds` is taken for one that never returns, and killed.
using Tell = std::function<void(const std::string&)>;
WatchedRun runWatched(const std::function<std::string(const Tell&)>& work, int quietSeconds);

}  // namespace e2e
