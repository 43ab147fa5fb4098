// A map from a key of one machine word (an integer or a pointer) to a value,
// held in one open-addressed array.
//
// The large maps of a model (ids to objects, objects to ids) get one entry
// per object and are looked up often. A node-based map pays an allocation
// per entry, a bucket and then a node somewhere in the heap per lookup, and
// a walk over every node when it grows or is destroyed; here a lookup reads
// one place of the array, mostly one cache line, and an entry costs no
// allocation of its own. Values move when the table grows or an entry is
// erased, so pointers to them last until the next change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace Ardo {

template <class K, class V>
class FlatTable {
    static_assert(std::is_integral<K>::value || std::is_pointer<K>::value, "keys are integers or pointers");

public:
    // The value of `key`, or null.
    V* find(K key) {
        if (slots_.empty()) return nullptr;
        Slot& slot = slots_[locate(key)];
        return slot.used ? &slot.value : nullptr;
    }
    const V* find(K key) const { return const_cast<FlatTable*>(this)->find(key); }
    // The value of `key`, default-made on first use.
    V& operator[](K key) {
        Slot& slot = place(key);
        if (!slot.used) take(slot, key);
        return slot.value;
    }
    // Enters `key` with `value`; false, and nothing changed, when the key is
    // there already.
    bool insert(K key, V value) {
        Slot& slot = place(key);
        if (slot.used) return false;
        take(slot, key);
        slot.value = std::move(value);
        return true;
    }
    // Takes `key` out; false when it is not there.
    bool erase(K key) {
        if (slots_.empty()) return false;
        size_t hole = locate(key);
        if (!slots_[hole].used) return false;
        // The entries after the hole up to the next free slot were placed
        // past it; each that would no longer be found across a free slot
        // moves back into the hole, which moves on to where it stood.
        const size_t mask = slots_.size() - 1;
        for (size_t i = (hole + 1) & mask; slots_[i].used; i = (i + 1) & mask) {
            if (((i - home(slots_[i].key)) & mask) < ((i - hole) & mask)) continue;
            slots_[hole].key = slots_[i].key;
            slots_[hole].value = std::move(slots_[i].value);
            hole = i;
        }
        slots_[hole] = Slot();
        --used_;
        return true;
    }
    size_t size() const { return used_; }
    bool empty() const { return used_ == 0; }
    void clear() {
        slots_.clear();
        used_ = 0;
    }

private:
    struct Slot {
        K key{};
        bool used = false;
        V value{};
    };

    static uint64_t bits(K key) {
        if constexpr (std::is_pointer<K>::value)
            return reinterpret_cast<uintptr_t>(key);
        else
            return static_cast<uint64_t>(key);
    }
    // The high bits of the product depend on every bit of the key: runs of
    // ids, and addresses spaced by an allocator's granule, spread evenly
    // where the low bits would crowd them into a few slots.
    size_t home(K key) const { return static_cast<size_t>((bits(key) * 0x9E3779B97F4A7C15ull) >> shift_); }
    // The slot holding `key`, or the free one where it would go.
    size_t locate(K key) const {
        const size_t mask = slots_.size() - 1;
        size_t i = home(key);
        while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
        return i;
    }
    // The slot for `key` with room for one more entry: at most half the
    // slots are used, so a probe ends after a few steps.
    Slot& place(K key) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        return slots_[locate(key)];
    }
    void take(Slot& slot, K key) {
        slot.used = true;
        slot.key = key;
        ++used_;
    }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
        old.swap(slots_);
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(slots_.size()));
        for (Slot& slot : old)
            if (slot.used) {
                Slot& to = slots_[locate(slot.key)];
                to.used = true;
                to.key = slot.key;
                to.value = std::move(slot.value);
            }
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
    unsigned shift_ = 63;
};

}  // namespace Ardo
