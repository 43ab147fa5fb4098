// How the environment backend calls the environment: the two ways a call's
// status becomes an exception, the walk over a collection, and the small
// helpers every part of the backend shares.
//
// Wrapper form (comCall): a failing status (negative) becomes an
// ardo_exception "Com exception: ..." with the environment's error
// description; anything else is handed back. Guarded form (checkHresult):
// any status but 0, positive ones included, becomes a dravo_exc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ardo/exception.h"
#include "ardo/uml.h"
#include "dravo/qarn.h"

namespace Ardo {
namespace ArdoDravo {

// A nonzero status at a guarded call: "DRAVO error: " and the status in
// lower-case hexadecimal.
class dravo_exc : public ardo_exception {
public:
    explicit dravo_exc(Dravo::HRESULT hr);
    // A refusal of the backend's own that keeps the status callers test for,
    // with the cause in front: "<cause> (DRAVO error: <status>)".
    dravo_exc(Dravo::HRESULT hr, const std::string& cause);
    dravo_exc(const dravo_exc& other);
    const char* code() const { return code_; }

private:
    char code_[20];
};

void checkHresult(Dravo::HRESULT hr);

// Throws the wrapper form's ardo_exception for a failed call on object made
// through the interface iid.
[[noreturn]] void throwComError(Dravo::HRESULT hr, Dravo::IUnknown* object, const Dravo::IID& iid);

// What the environment gave as the cause of the call on object, made through
// the interface iid, that failed last, without the name of its operation;
// empty where it keeps no description.
std::string environmentCause(Dravo::IUnknown* object, const Dravo::IID& iid);
template <class I>
std::string environmentCause(I* object) {
    return environmentCause(object, Dravo::iidOf<I>());
}

template <class I>
Dravo::HRESULT comCall(Dravo::HRESULT hr, I* object) {
    if (Dravo::FAILED(hr)) throwComError(hr, object, Dravo::iidOf<I>());
    return hr;
}
template <class I>
Dravo::HRESULT comCall(Dravo::HRESULT hr, const Dravo::ComPtr<I>& object) {
    return comCall(hr, object.Get());
}

// Owns the items GetAll filled in, whatever ends the walk.
template <class T>
class CollectionItems {
public:
    explicit CollectionItems(size_t count) : items_(count, nullptr) {}
    ~CollectionItems() {
        for (T* p : items_)
            if (p) p->Release();
    }
    CollectionItems(const CollectionItems&) = delete;
    CollectionItems& operator=(const CollectionItems&) = delete;
    T** data() { return items_.data(); }
    const std::vector<T*>& items() const { return items_; }

private:
    std::vector<T*> items_;
};

[[noreturn]] void throwNoCollection();

// Visits the items of a collection in its order: the count and the fetch of
// all items are guarded. visit(T*) answers whether to go on.
template <class T, class F>
void walkCollection(Dravo::IQarnCollection<T>* collection, F&& visit) {
    if (!collection) throwNoCollection();
    int32_t count = 0;
    checkHresult(collection->get_Count(&count));
    if (count < 0) throwNoCollection();
    CollectionItems<T> items(static_cast<size_t>(count));
    if (count > 0) checkHresult(collection->GetAll(count, items.data()));
    for (T* item : items.items())
        if (!visit(item)) break;
}
template <class T, class F>
void walkCollection(const Dravo::ComPtr<Dravo::IQarnCollection<T>>& collection, F&& visit) {
    walkCollection(collection.Get(), std::forward<F>(visit));
}

// A new empty collection of the environment's class of that ProgID; its
// creation status is not looked at.
template <class C>
Dravo::ComPtr<C> newCollection(const char* progId) {
    Dravo::CLSID clsid{};
    Dravo::CLSIDFromProgID(progId, &clsid);
    Dravo::ComPtr<C> c;
    Dravo::CoCreateInstance(clsid, &c);
    return c;
}

// The interface I of the object, or null.
template <class I, class U>
Dravo::ComPtr<I> viewAs(U* object) {
    Dravo::ComPtr<I> out;
    if (object) object->QueryInterface(Dravo::iidOf<I>(), reinterpret_cast<void**>(out.GetAddressOf()));
    return out;
}
template <class I, class U>
Dravo::ComPtr<I> viewAs(const Dravo::ComPtr<U>& object) {
    return viewAs<I>(object.Get());
}

// The same environment object (the environment hands out one pointer per
// object and interface).
inline bool sameObject(Dravo::IQarnObject* a, Dravo::IQarnObject* b) { return a == b; }

// The name of the environment kind that carries the association: its class's
// name, else its own; with generate, "noname_A_to_B" for an unnamed one.
std::string connectionKindName(const ::Uml::Association& assoc, bool generate);

inline std::string utf8(const Dravo::BStr& s) { return s.utf8(); }
inline Dravo::BStr wide(const std::string& s) { return Dravo::BStr::fromUtf8(s); }

// An id text names an object when it is longer than "id-" and begins with it.
inline bool isIdText(const std::string& s) { return s.size() > 3 && s.compare(0, 3, "id-") == 0; }

// Reads of a kind or object that every part needs (wrapper form).
std::string nameOf(Dravo::IQarnMetaBase* kind);
std::string nameOf(Dravo::IQarnMetaRole* role);
int32_t metaRefOf(Dravo::IQarnMetaBase* kind);
int32_t objTypeOf(Dravo::IQarnObject* object);
Dravo::ComPtr<Dravo::IQarnMetaFCO> kindOf(Dravo::IQarnFCO* fco);

}  // namespace ArdoDravo
}  // namespace Ardo
