// Project archives: packing a folder into an archive and unpacking it again,
// for folders of 1, 8 and 64 MB of model documents, each against a plain
// copy of the same bytes timed in the same run ("vs_plain" = archive / plain).
// Packing is compared with reading every file and writing their bytes through
// the same atomic writer; unpacking with reading the files and writing each
// into another folder. Deflating costs what the plain copy does not: the ratio
// shows that cost, and "MB_per_s" the rate through the archive.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ardobase/project_archive.h"
#include "platform/atomic_file.h"
#include "temp_folder.h"

namespace {

namespace archive = Ardo::archive;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(size_t(in.tellg()), '\0');
    in.seekg(0);
    in.read(&bytes[0], std::streamsize(bytes.size()));
    return bytes;
}

// Four documents of the given total size, written as a project's members
// are: lines of elements whose names and numbers vary.
void fillFolder(const std::string& folder, size_t bytes) {
    ::mkdir(folder.c_str(), 0700);
    const char* names[] = {"model.xml", "store.mem", "plant.qarn", "proj.xml"};
    for (int f = 0; f < 4; ++f) {
        std::string text;
        text.reserve(bytes / 4 + 200);
        for (long i = 0; text.size() < bytes / 4; ++i) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "\t<Node _id=\"id%lx\" name=\"node%ld\" size=\"%ld\" weight=\"%ld.%02ld\" next=\"id%lx\"/>\r\n",
                          i + 2, i, (i * 7919) % 10007, i % 97, i % 100, i + 3);
            text += line;
        }
        std::ofstream(folder + "/" + names[f], std::ios::binary) << text;
    }
}

std::vector<std::string> filesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// Every file of the folder, read and written as one file through the atomic
// writer: the bytes packing reads and writes, without the deflating.
void plainPack(const std::string& folder, const std::string& target) {
    platform::AtomicFile out(target);
    for (const std::string& name : filesOf(folder)) out.write(readWhole(folder + "/" + name));
    out.commit();
}

// Every file of the folder, read and written into another folder.
void plainCopy(const std::string& from, const std::string& to) {
    for (const std::string& name : filesOf(from)) {
        std::string bytes = readWhole(from + "/" + name);
        std::ofstream(to + "/" + name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
}

// Times `ours` and `plain` in each iteration; the iteration's time is ours.
template <class Ours, class Plain>
void againstPlain(benchmark::State& state, size_t bytes, Ours ours, Plain plain) {
    double oursTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        double t = since(t0);
        oursTotal += t;
        t0 = Clock::now();
        plain();
        plainTotal += since(t0);
        state.SetIterationTime(t);
    }
    state.counters["vs_plain"] = oursTotal / plainTotal;
    state.counters["MB_per_s"] = double(state.iterations()) * double(bytes) / double(1 << 20) / oursTotal;
}

void BM_Pack(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) << 20;
    ArdoTest::TempFolder s("ardobench");
    fillFolder(s.file("folder"), bytes);
    againstPlain(
        state, bytes, [&] { archive::pack(s.file("p.zip"), s.file("folder")); },
        [&] { plainPack(s.file("folder"), s.file("plain.bin")); });
    state.counters["zip_percent"] = 100.0 * double(std::filesystem::file_size(s.file("p.zip"))) / double(bytes);
}
BENCHMARK(BM_Pack)->Arg(1)->Arg(8)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Unpack(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) << 20;
    ArdoTest::TempFolder s("ardobench");
    fillFolder(s.file("folder"), bytes);
    archive::pack(s.file("p.zip"), s.file("folder"));
    ::mkdir(s.file("unpacked").c_str(), 0700);
    ::mkdir(s.file("copied").c_str(), 0700);
    againstPlain(
        state, bytes, [&] { archive::unpack(s.file("p.zip"), s.file("unpacked")); },
        [&] { plainCopy(s.file("folder"), s.file("copied")); });
}
BENCHMARK(BM_Unpack)->Arg(1)->Arg(8)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
