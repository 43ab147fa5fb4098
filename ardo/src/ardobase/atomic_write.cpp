/*
 * Turns a platform file-write failure into an ardo_exception, prefixing create-step failures with
 * the caller's message, target and reason.
 */
#include "ardobase/atomic_write.h"

#include "ardo/exception.h"

namespace Ardo {

void throwWriteFailure(const platform::FileWriteError& failure, const char* createFailure) {
    if (createFailure && failure.step() == platform::FileStep::create)
        throw ardo_exception(std::string(createFailure) + " '" + failure.target() + "': " + failure.reason());
    throw ardo_exception(failure.what());
}

}  // namespace Ardo
