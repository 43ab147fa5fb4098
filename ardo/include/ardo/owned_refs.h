// The one owning list of object references: whoever receives the new
// references an operation returns (or makes them itself) keeps them here, so
// that a failed check, a failed allocation or an exception half way releases
// every one of them.
#pragma once

#include <cstddef>
#include <vector>

#include "ardo/object_implementation.h"

namespace Ardo {

class OwnedRefs {
public:
    OwnedRefs() = default;
    // Takes over every reference of the vector (null entries are skipped).
    explicit OwnedRefs(std::vector<ObjectImplementation*> refs) : refs_(std::move(refs)) {}
    ~OwnedRefs() { releaseAll(); }
    OwnedRefs(OwnedRefs&& other) noexcept : refs_(std::move(other.refs_)) { other.refs_.clear(); }
    OwnedRefs& operator=(OwnedRefs&& other) noexcept {
        if (this != &other) {
            releaseAll();
            refs_ = std::move(other.refs_);
            other.refs_.clear();
        }
        return *this;
    }
    OwnedRefs(const OwnedRefs&) = delete;
    OwnedRefs& operator=(const OwnedRefs&) = delete;

    size_t size() const { return refs_.size(); }
    bool empty() const { return refs_.empty(); }
    // Borrowed pointers, in order.
    const std::vector<ObjectImplementation*>& items() const { return refs_; }
    ObjectImplementation* operator[](size_t i) const { return refs_[i]; }

    // Takes over one reference. The list owns it before it grows: when the
    // growth fails, the reference is released and the failure passed on.
    void add(ObjectImplementation* ref) {
        if (refs_.size() == refs_.capacity()) {
            try {
                refs_.reserve(refs_.empty() ? 4 : 2 * refs_.size());
            } catch (...) {
                if (ref) ref->release();
                throw;
            }
        }
        refs_.push_back(ref);
    }
    void reserve(size_t n) { refs_.reserve(n); }

    // Hands the reference at position i to the caller.
    ObjectImplementation* take(size_t i) {
        ObjectImplementation* p = refs_[i];
        refs_[i] = nullptr;
        return p;
    }
    // Hands every reference to the caller.
    std::vector<ObjectImplementation*> take() {
        std::vector<ObjectImplementation*> all = std::move(refs_);
        refs_.clear();
        return all;
    }

private:
    void releaseAll() noexcept {
        for (ObjectImplementation* p : refs_)
            if (p) p->release();
        refs_.clear();
    }

    std::vector<ObjectImplementation*> refs_;
};

}  // namespace Ardo
