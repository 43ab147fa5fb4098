// Runs the real Cormel2Talvex program on models built in a test's own
// temporary folder and reads its output back through the typed Talvex API.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ardo/data_network.h"
#include "cormel.h"
#include "model_builder.h"
#include "temp_folder.h"
#include "talvex.h"

namespace translator_test {

// A private temporary folder whose "work" folder the program runs in and
// writes to; its own output streams go beside that folder.
class TempDir {
public:
    TempDir() {
        if (mkdir(work().c_str(), 0700) != 0) throw std::runtime_error("cannot create " + work());
    }

    std::string work() const { return folder_.file("work"); }
    std::string file(const std::string& name) const { return work() + "/" + name; }
    const std::string& root() const { return folder_.path(); }

    // The names in the work folder, sorted.
    std::set<std::string> listing() const { return folder_.listing("work"); }

private:
    ArdoTest::TempFolder folder_;
};

using ArdoTest::readFile;
using ArdoTest::writeFile;

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program binary with the arguments in the temp dir's work folder,
// optionally under a limit on the size of the files it writes (for which it
// gets the default action of SIGXFSZ, as from a shell).
inline ProgramRun runBinary(const TempDir& dir, const std::vector<std::string>& args,
                            rlim_t fileSizeLimit = RLIM_INFINITY) {
    const std::string outPath = dir.root() + "/stdout.txt";
    const std::string errPath = dir.root() + "/stderr.txt";
    std::vector<std::string> argv{CORMEL2TALVEX_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(dir.work().c_str()) != 0) _exit(120);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) _exit(121);
        if (fileSizeLimit != RLIM_INFINITY) {
            const struct rlimit limit { fileSizeLimit, fileSizeLimit };
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
            signal(SIGXFSZ, SIG_DFL);
        }
        dup2(out, 1);
        dup2(err, 2);
        execv(cargv[0], cargv.data());
        _exit(122);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

// What every run prints first.
inline const std::string banner =
    "cormel2talvex v1.2.2\nTranslates Cormel component models into Talvex analysis documents.\n";

// An output document opened read-only.
class Output {
public:
    explicit Output(const std::string& path) : network_(Talvex::diagram) {
        network_.OpenExisting(path, "", Ardo::CHANGES_LOST_DEFAULT);
        root = Talvex::RootFolder::Cast(network_.GetRootObject());
        std::set<Talvex::System> systems = root.childrenOfKind<Talvex::System>();
        if (systems.size() != 1) throw std::runtime_error("expected one System");
        system = *systems.begin();
    }
    ~Output() {
        root = Talvex::RootFolder();
        system = Talvex::System();
        network_.CloseNoUpdate();
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Talvex::RootFolder root;
    Talvex::System system;

private:
    Ardo::DispatchingDataNetwork network_;
};

template <class T, class P>
std::vector<T> children(const P& parent) {
    std::set<T> s = parent.template childrenOfKind<T>();
    return {s.begin(), s.end()};
}

template <class T>
std::vector<std::string> names(const std::vector<T>& objects) {
    std::vector<std::string> result;
    for (const T& o : objects) result.push_back(o.name());
    return result;
}

template <class T>
std::vector<std::string> names(const std::set<T>& objects) {
    return names(std::vector<T>(objects.begin(), objects.end()));
}

// The one object of the list with that name.
template <class T>
T byName(const std::vector<T>& objects, const std::string& name) {
    T found;
    int count = 0;
    for (const T& o : objects)
        if (std::string(o.name()) == name) {
            found = o;
            ++count;
        }
    if (count != 1) throw std::runtime_error("expected one object named " + name + ", found " + std::to_string(count));
    return found;
}

template <class T>
T byName(const std::set<T>& objects, const std::string& name) {
    return byName(std::vector<T>(objects.begin(), objects.end()), name);
}

template <class T, class P>
T child(const P& parent, const std::string& name) {
    return byName(children<T>(parent), name);
}

// The instance made for the placement (NormalComponent or BackupComponent)
// with this name.
template <class Assignment = Talvex::NormalComponent>
Talvex::ComponentInstance instanceOf(const Talvex::Processor& processor, const std::string& placement) {
    Assignment assignment = child<Assignment>(processor, placement);
    return Talvex::ComponentInstance(assignment.dst());
}

// The fixture: a temp dir, a model file in it, the program run on it and the
// output opened.
class TranslatorTest : public ::testing::Test {
protected:
    std::string modelPath() const { return dir.file("model.qarn.mem"); }
    std::string outputPath() const { return dir.file("out.xml.mem"); }

    // Runs the program on the model; expects success.
    ProgramRun translate() {
        ProgramRun run = runBinary(dir, {"model.qarn.mem", "out.xml.mem"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.out, banner + "out.xml.mem\nDone.\n\n");
        return run;
    }
    // Runs the program on the model; expects a failure with this message.
    ProgramRun translateFails(const std::string& message) {
        ProgramRun run = runBinary(dir, {"model.qarn.mem", "out.xml.mem"});
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.out, banner + "\nException: " + message + "\n");
        EXPECT_FALSE(exists(outputPath()));
        EXPECT_EQ(dir.listing(), std::set<std::string>{"model.qarn.mem"});
        return run;
    }
    Output& output() {
        if (!output_) output_ = std::make_unique<Output>(outputPath());
        return *output_;
    }
    void TearDown() override { output_.reset(); }

    Talvex::Network network() { return children<Talvex::Network>(output().system).at(0); }
    Talvex::Processor processor(const std::string& name) { return child<Talvex::Processor>(network(), name); }
    Talvex::Interaction interaction(const std::string& name) {
        return child<Talvex::Interaction>(output().system, name);
    }

    TempDir dir;

private:
    std::unique_ptr<Output> output_;
};

}  // namespace translator_test
