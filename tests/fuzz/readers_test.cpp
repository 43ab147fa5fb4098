// The fuzz targets' readers on their seed corpora: each seed opens through
// the framework's normal path and walks, and the reader leaves the files as
// they were.
#include <gtest/gtest.h>

#include <functional>

#include "readers.h"

namespace {

using Reader = std::function<bool(const uint8_t*, size_t)>;

bool readFile(const Reader& reader, const std::string& path) {
    const std::string bytes = ardofuzz::fileBytes(path);
    return reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(FuzzReaders, EverySeedOpens) {
    const struct {
        const char* corpus;
        Reader reader;
    } readers[] = {
        {"mem", ardofuzz::memFile},
        {"xml", ardofuzz::talvexDocument},
        {"cormel_xml", ardofuzz::cormelDocument},
        {"qarn", ardofuzz::qarnProject},
        {"project", ardofuzz::projectArchive},
    };
    for (const auto& r : readers) {
        const std::string folder = std::string(ARDO_FUZZ_CORPUS) + "/" + r.corpus;
        const std::set<std::string> seeds = ardofuzz::listing(folder);
        EXPECT_FALSE(seeds.empty()) << folder;
        for (const std::string& seed : seeds) EXPECT_TRUE(readFile(r.reader, folder + "/" + seed)) << r.corpus << "/" << seed;
    }
}

}  // namespace
