#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

bool armed = false;
bool failed = false;
size_t failSize = 0;
unsigned toSkip = 0;

void* allocate(size_t size) {
    if (armed && (failSize == 0 || size == failSize)) {
        if (toSkip == 0) {
            armed = false;
            failed = true;
            return nullptr;
        }
        --toSkip;
    }
    return std::malloc(size ? size : 1);
}

void* allocateOrThrow(size_t size) {
    void* p = allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace ArdoTest {

void failAllocation(size_t size, unsigned skip) {
    failSize = size;
    toSkip = skip;
    failed = false;
    armed = true;
}

bool allocationFailed() {
    armed = false;
    return failed;
}

}  // namespace ArdoTest

// Every plain form of operator new and delete, so that what one allocates the
// other frees.
void* operator new(size_t size) { return allocateOrThrow(size); }
void* operator new[](size_t size) { return allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
