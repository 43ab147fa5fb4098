// Writing a file so that its name always holds either the old content or the
// complete new one: the bytes go to a temporary file in the same folder, which
// is flushed, checked and renamed over the target.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace Ardo {
namespace ArdoDom {

class AtomicFileWriter {
public:
    // Creates the temporary file; "Cannot write file '<target>': <reason>"
    // when that fails (for instance a folder that does not exist).
    explicit AtomicFileWriter(std::string target);
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(const char* data, size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Flushes, closes and renames; throws on any failure, leaving the target
    // untouched.
    void commit();

private:
    [[noreturn]] void fail(const std::string& reason);

    std::string target_;
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace ArdoDom
}  // namespace Ardo
