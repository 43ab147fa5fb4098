// Every file the framework writes goes through the platform's atomic file,
// and its failures become ardo_exception here, in one place.
#pragma once

#include <string>

#include "platform/atomic_file.h"

namespace Ardo {

// The ardo_exception for a failed write: the platform's message, or for a
// file that could not be created `createFailure` (when given) followed by the
// quoted file name and the reason.
[[noreturn]] void throwWriteFailure(const platform::FileWriteError& failure, const char* createFailure);

// Calls fill(platform::AtomicFile&) to write the bytes, then replaces the
// target with them; on any failure the target keeps its old content.
template <class Fill>
void writeFileAtomically(const std::string& target, Fill&& fill, const char* createFailure = nullptr) {
    try {
        platform::AtomicFile file(target);
        fill(file);
        file.commit();
    } catch (const platform::FileWriteError& failure) {
        throwWriteFailure(failure, createFailure);
    }
}

}  // namespace Ardo
