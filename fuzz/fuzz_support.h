// What the fuzz targets share: a private working folder for the inputs, and
// PATH emptied so that schema lookups end at the schemas the program carries
// (the current folder stays where libFuzzer was started: its corpus paths
// may be relative).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The parser library keeps a little memory for good after a document with an
// external document type definition; that is its own, not a finding of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:xercesc_3_2::XMLScanner::scanProlog\n"; }

namespace ardofuzz {

// Created on first use; files there live in memory where /dev/shm exists,
// so that the atomic writer's syncs cost nothing. A run that ends normally
// removes it, so that runs do not pile up folders in memory; one that ends in
// a finding (abort) leaves it for a look at what the input wrote.
inline const std::string& workFolder() {
    static const std::string folder = [] {
        std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/ardofuzzXXXXXX" : "/tmp/ardofuzzXXXXXX";
        if (!::mkdtemp(&pattern[0])) std::abort();
        ::setenv("PATH", "", 1);
        // Kept apart from `folder`, which is destroyed before the handler runs.
        static char removeAtExit[64];
        std::snprintf(removeAtExit, sizeof removeAtExit, "%s", pattern.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return folder;
}

// Writes the input to `name` in the working folder; returns the path.
inline std::string inputFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = workFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
    return path;
}

}  // namespace ardofuzz
