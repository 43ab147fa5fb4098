// The message of the ardo_exception a call throws, for tests that compare
// messages exactly.
#pragma once

#include <string>

#include "ardo/exception.h"

namespace ArdoTest {

// "<no exception>" when the call returns normally; other exception types
// pass through.
template <class F>
std::string messageOf(F f) {
    try {
        f();
    } catch (const Ardo::ardo_exception& e) {
        return e.what();
    }
    return "<no exception>";
}

}  // namespace ArdoTest
