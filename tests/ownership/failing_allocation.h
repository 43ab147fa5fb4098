// A fault seam for tests: the replacement operator new of this test program
// fails one chosen allocation with std::bad_alloc, so that a test can show
// that a failed allocation at that point leaks nothing (the sanitized build
// runs it under the leak checker).
#pragma once

#include <cstddef>

namespace ArdoTest {

// The allocation after `skip` allocations of `size` bytes (of any size when
// size is 0) fails, once. With `ownOnly`, the allocations the XML library
// makes for itself are passed over: it reports its own failures otherwise.
void failAllocation(size_t size = 0, unsigned skip = 0, bool ownOnly = false);
// Whether the armed failure happened; disarms it.
bool allocationFailed();

}  // namespace ArdoTest
