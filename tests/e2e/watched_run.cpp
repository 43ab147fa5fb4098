// Work run in a watched child process: see watched_run.h.
#include "watched_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

namespace e2e {

namespace {

// A record on the pipe: its kind ('T' told, 'R' the result), the length of
// its text in decimal, a line end, and the text. Texts hold line ends of
// their own, so lines alone could not tell them apart.
void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(3);  // the parent is gone: nobody reads what the child finds
        done += static_cast<size_t>(n);
    }
}

void writeRecord(int fd, char kind, const std::string& text) {
    writeAll(fd, kind + std::to_string(text.size()) + "\n" + text);
}

// The records of a whole transcript; a record cut short (the child died
// writing it) is left out.
void readRecords(const std::string& bytes, WatchedRun& run, bool& returned) {
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find('\n', at);
        if (end == std::string::npos) return;
        const char kind = bytes[at];
        const size_t length = std::stoul(bytes.substr(at + 1, end - at - 1));
        if (end + 1 + length > bytes.size()) return;
        std::string text = bytes.substr(end + 1, length);
        at = end + 1 + length;
        if (kind == 'T') {
            run.told.push_back(std::move(text));
        } else {
            run.result = std::move(text);
            returned = true;
        }
    }
}

}  // namespace

WatchedRun runWatched(const std::function<std::string(const Tell&)>& work, int quietSeconds) {
    WatchedRun run;
    int fds[2];
    if (::pipe(fds) != 0) {
        run.ended = std::string("no pipe for the child: ") + std::strerror(errno);
        return run;
    }
    // What this process buffered must not be written twice, by the child too.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        run.ended = std::string("no child process: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return run;
    }
    if (child == 0) {
        ::close(fds[0]);
        std::string result;
        try {
            result = work([&](const std::string& text) { writeRecord(fds[1], 'T', text); });
        } catch (const std::exception& e) {
            result = std::string("the work threw: ") + e.what() + "\n";
        }
        writeRecord(fds[1], 'R', result);
        // No destructor of the parent's objects runs in the child: they are
        // the parent's to end.
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string bytes;
    bool killed = false;
    for (;;) {
        pollfd watched{fds[0], POLLIN, 0};
        const int ready = ::poll(&watched, 1, quietSeconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        char buffer[65536];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bool returned = false;
    readRecords(bytes, run, returned);
    if (killed)
        run.ended = "did not return: told nothing for " + std::to_string(quietSeconds) + " s, and was killed";
    else if (WIFSIGNALED(status))
        run.ended = "ended by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
    else if (!returned)
        run.ended = "ended with exit code " + std::to_string(WEXITSTATUS(status)) + " before it returned";
    return run;
}

}  // namespace e2e
