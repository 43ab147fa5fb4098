/*
 * Replaces the global operator new and delete with malloc and free wrappers that can fail one
 * chosen allocation. failAllocation arms a one-shot failure with a size filter, a skip count and
 * an option to pass over requests coming from a loaded object whose path contains "libxerces".
 * allocate counts matching requests down, returns null on the chosen one and disarms.
 * allocationFailed reports the outcome and disarms. The state is file-level globals with no
 * locking.
 */
#include "failing_allocation.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool armed = false;
bool failed = false;
size_t failSize = 0;
unsigned toSkip = 0;
bool ownOnly = false;

// dladdr maps the return address to the loaded object that contains it.
bool fromXmlLibrary(const void* caller) {
    Dl_info info;
    return dladdr(caller, &info) && info.dli_fname && std::strstr(info.dli_fname, "libxerces");
}

void* allocate(size_t size, const void* caller) {
    // Only matching requests count toward the skip. With failSize 16 and skip 2, the first two
    // 16-byte requests succeed and the third gets null, while other sizes pass untouched.
    if (armed && (failSize == 0 || size == failSize) && !(ownOnly && fromXmlLibrary(caller))) {
        if (toSkip == 0) {
            // Disarming first makes the failure one-shot, so allocations made while the failure is
            // handled succeed.
            armed = false;
            failed = true;
            return nullptr;
        }
        --toSkip;
    }
    // Asking for 1 byte when size is 0 keeps a zero-size request from getting a null that would
    // look like a failure.
    return std::malloc(size ? size : 1);
}

void* allocateOrThrow(size_t size, const void* caller) {
    void* p = allocate(size, caller);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace ArdoTest {

// Clearing failed before arming keeps an earlier outcome out of this one.
void failAllocation(size_t size, unsigned skip, bool own) {
    failSize = size;
    toSkip = skip;
    ownOnly = own;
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
void* operator new(size_t size) { return allocateOrThrow(size, __builtin_return_address(0)); }
void* operator new[](size_t size) { return allocateOrThrow(size, __builtin_return_address(0)); }
// The nothrow forms hand the null on instead of throwing.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, __builtin_return_address(0)); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, __builtin_return_address(0)); }
// Every form of new allocates with malloc, so every delete frees with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
