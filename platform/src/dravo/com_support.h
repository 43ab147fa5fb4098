// How every environment operation is built: the work throws EnvError (or
// runs out of memory), and guarded() turns that into the operation's status
// and the calling thread's error description. ComObject gives an
// implementation its reference count and QueryInterface.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "dravo/com.h"

namespace Dravo {

struct EnvError {
    HRESULT hr;
    std::string message;
};

[[noreturn]] inline void raise(HRESULT hr, std::string message) { throw EnvError{hr, std::move(message)}; }

// Records "<operation>: <message>" as the thread's error description (or
// none while error descriptions are switched off) and answers hr.
HRESULT reportFailure(const char* operation, HRESULT hr, const std::string& message);

// Test switches (testing.cpp).
bool errorInfoEnabled();
// True when a test asked this call of the operation to fail; hr receives
// the status.
bool injectedFailure(const char* operation, HRESULT* hr);
extern bool g_failuresInjected;

// Runs the work of an operation: a void work answers S_OK, other work
// answers its own status.
template <class F>
HRESULT guarded(const char* operation, F&& work) {
    HRESULT injected;
    if (g_failuresInjected && injectedFailure(operation, &injected))
        return reportFailure(operation, injected, "failure injected by a test");
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            return S_OK;
        } else {
            return work();
        }
    } catch (const EnvError& e) {
        return reportFailure(operation, e.hr, e.message);
    } catch (const std::bad_alloc&) {
        return reportFailure(operation, E_OUTOFMEMORY, "out of memory");
    } catch (const std::exception& e) {
        return reportFailure(operation, E_FAIL, e.what());
    }
}

// An out parameter: fails with E_POINTER when it is null.
template <class T>
T& result(T* out) {
    if (!out) raise(E_POINTER, "the pointer for the result is null");
    return *out;
}

// An interface out parameter, cleared first as callers expect.
template <class I>
I*& interfaceResult(I** out) {
    I*& slot = result(out);
    slot = nullptr;
    return slot;
}

template <class I>
void give(const ComPtr<I>& p, I** out) {
    if (p) p->AddRef();
    *out = p.Get();
}

// The interface with that id along I's chain of base interfaces, or null.
template <class I>
void* findInterface(const IID& iid, I* p) {
    if (iid == iidOf<I>()) return p;
    using Parent = typename InterfaceTraits<I>::Parent;
    if constexpr (!std::is_void_v<Parent>) {
        return findInterface<Parent>(iid, static_cast<Parent*>(p));
    } else {
        return nullptr;
    }
}

// A reference-counted implementation of interface I (and its bases) with
// error-description support. Made with new and a count of 0; the first
// ComPtr takes the first reference.
template <class I>
class ComObject : public I, public ISupportErrorInfo {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        void* p = findInterface<I>(iid, static_cast<I*>(this));
        if (!p && iid == iidOf<ISupportErrorInfo>()) p = static_cast<ISupportErrorInfo*>(this);
        if (!p) p = queryMore(iid);
        if (!p) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = p;
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (left == 0) lastReleased();
        return left;
    }
    HRESULT InterfaceSupportsErrorInfo(const IID&) override { return errorInfoEnabled() ? S_OK : S_FALSE; }

    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    // Further interfaces an implementation answers.
    virtual void* queryMore(const IID&) { return nullptr; }
    virtual void lastReleased() { delete this; }

private:
    uint32_t refs_ = 0;
};

}  // namespace Dravo
