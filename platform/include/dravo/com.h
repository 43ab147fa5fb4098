// The COM-style runtime the modeling environment is reached through: status
// codes, interface ids, reference-counted interfaces and their smart
// pointer, the calling thread's error description, apartment start-up and
// creation of classes by ProgID.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "dravo/bstr.h"

namespace Dravo {

// Negative is a failure, 0 plain success, positive a success with
// information (S_FALSE: the answer "false").
using HRESULT = int32_t;
using DWORD = uint32_t;
using VARIANT_BOOL = int16_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr HRESULT makeHresult(uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = makeHresult(0x80004001);
constexpr HRESULT E_NOINTERFACE = makeHresult(0x80004002);
constexpr HRESULT E_POINTER = makeHresult(0x80004003);
constexpr HRESULT E_FAIL = makeHresult(0x80004005);
constexpr HRESULT E_UNEXPECTED = makeHresult(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = makeHresult(0x8007000E);
constexpr HRESULT E_INVALIDARG = makeHresult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = makeHresult(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = makeHresult(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = makeHresult(0x800401F3);
constexpr HRESULT RPC_E_CHANGED_MODE = makeHresult(0x80010106);

// The environment's own failures.
constexpr HRESULT DRAVO_E_NOTFOUND = makeHresult(0x80047001);       // no object, kind, role or attribute of that id or name
constexpr HRESULT DRAVO_E_DELETED = makeHresult(0x80047002);        // the object has been destroyed
constexpr HRESULT DRAVO_E_NOTRANSACTION = makeHresult(0x80047003);  // a change, commit or abort without a transaction
constexpr HRESULT DRAVO_E_INTRANSACTION = makeHresult(0x80047004);  // a transaction is running already
constexpr HRESULT DRAVO_E_NOTOPEN = makeHresult(0x80047005);        // the project is not open
constexpr HRESULT DRAVO_E_ALREADYOPEN = makeHresult(0x80047006);    // the project is open already
constexpr HRESULT DRAVO_E_META = makeHresult(0x80047007);           // not allowed by the paradigm or the object's derivation
constexpr HRESULT DRAVO_E_PARADIGM = makeHresult(0x80047008);       // unknown or unusable paradigm
constexpr HRESULT DRAVO_E_FILE = makeHresult(0x80047009);           // a project file can not be read or written
constexpr HRESULT DRAVO_E_FORMAT = makeHresult(0x8004700A);         // a project file's content is wrong
constexpr HRESULT DRAVO_E_IDSPACE = makeHresult(0x8004700B);        // every serial has been used

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
using IID = GUID;
using CLSID = GUID;

// InterfaceTraits<I>: the interface's id and the interface it extends.
template <class I>
struct InterfaceTraits;

template <class I>
constexpr const IID& iidOf() {
    return InterfaceTraits<I>::iid;
}

#define DRAVO_INTERFACE_ID(I, P, n)                                                                              \
    template <>                                                                                                  \
    struct InterfaceTraits<I> {                                                                                  \
        using Parent = P;                                                                                        \
        static constexpr IID iid{0x51524100u + (n), 0x7e11, 0x4d2a, {0x9c, 0x31, 0x44, 0x72, 0x61, 0x76, 0x6f, 0x01}}; \
    }

struct IUnknown {
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};
DRAVO_INTERFACE_ID(IUnknown, void, 0);

// Owns one reference. Constructing or assigning from a raw pointer takes a
// new reference; Attach takes over one the caller owns.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    ComPtr(T* p) noexcept : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& o) noexcept {
        ComPtr(o).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        ComPtr(std::move(o)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p) noexcept {
        ComPtr(p).Swap(*this);
        return *this;
    }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // For an out parameter: the pointer must be empty.
    T** GetAddressOf() noexcept { return &p_; }
    T** ReleaseAndGetAddressOf() noexcept {
        Reset();
        return &p_;
    }
    void Attach(T* p) noexcept {
        Reset();
        p_ = p;
    }
    T* Detach() noexcept { return std::exchange(p_, nullptr); }
    void Reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }
    // A new reference for an out parameter (null stays null).
    HRESULT CopyTo(T** out) const noexcept {
        if (!out) return E_POINTER;
        *out = p_;
        if (p_) p_->AddRef();
        return S_OK;
    }
    template <class U>
    HRESULT As(ComPtr<U>* out) const noexcept {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(iidOf<U>(), reinterpret_cast<void**>(out->ReleaseAndGetAddressOf()));
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
    friend bool operator!=(const ComPtr& a, const ComPtr& b) { return a.p_ != b.p_; }

private:
    T* p_ = nullptr;
};

// Error descriptions. Every environment object supports them for every
// interface; the description of the calling thread's last failure is read
// with GetErrorInfo.
struct IErrorInfo : IUnknown {
    virtual HRESULT GetDescription(BStr* description) = 0;

protected:
    ~IErrorInfo() = default;
};
DRAVO_INTERFACE_ID(IErrorInfo, IUnknown, 1);

struct ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};
DRAVO_INTERFACE_ID(ISupportErrorInfo, IUnknown, 2);

// The calling thread's last error description, handed to the caller and
// forgotten; S_FALSE and null when there is none. reserved must be 0.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);

constexpr DWORD COINIT_MULTITHREADED = 0;
constexpr DWORD COINIT_APARTMENTTHREADED = 2;
constexpr DWORD CLSCTX_ALL = 0x17;

// S_OK the first time on a thread, S_FALSE later; RPC_E_CHANGED_MODE when
// a later call asks for another model than the first.
HRESULT CoInitializeEx(void* reserved, DWORD model);

// The classes of the environment, by ProgID (compared ignoring ASCII case):
// "Qarn.QarnProject" (also "QARN.QarnProject"), "Qarn.QarnFCOs" and
// "Qarn.QarnMetaRoles". Any other name: CO_E_CLASSSTRING.
HRESULT CLSIDFromProgID(const BStr& progId, CLSID* clsid);
// A new object of the class; outer must be null, context is not looked at.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object);

template <class T>
HRESULT CoCreateInstance(const CLSID& clsid, ComPtr<T>* object) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iidOf<T>(),
                            reinterpret_cast<void**>(object->ReleaseAndGetAddressOf()));
}

}  // namespace Dravo
