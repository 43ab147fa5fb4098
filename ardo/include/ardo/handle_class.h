// The members every typed handle class has (the meta-model's and every
// generated language's), besides its constructor from an implementation and
// its static class handle `metaClass`: copies hold their own reference,
// assignment returns the handle itself, Cast tests the class ("Invalid cast";
// a null handle passes), Create makes a child of the class under a parent (any
// fitting composition by default).
#pragma once

#include <utility>

#include "ardo/object_handle.h"

#define ARDO_HANDLE_MEMBERS(X)                                                                    \
public:                                                                                           \
    X() = default;                                                                                \
    X(const X&) = default;                                                                        \
    X(X&&) = default;                                                                             \
    X& operator=(const X& o) {                                                                    \
        ::Ardo::ObjectHandle::operator=(o);                                                       \
        return *this;                                                                             \
    }                                                                                             \
    X& operator=(X&& o) noexcept {                                                                \
        ::Ardo::ObjectHandle::operator=(std::move(o));                                            \
        return *this;                                                                             \
    }                                                                                             \
    static X Cast(const ::Ardo::ObjectHandle& h) { return X(::Ardo::checkedCast(h, metaClass)); } \
    static X Create(const ::Ardo::ObjectHandle& parent,                                           \
                    const ::Uml::CompositionChildRole& role = ::Ardo::noChildRole) {              \
        return X(::Ardo::createWithArchetype(metaClass, parent, role, nullptr, false));           \
    }
