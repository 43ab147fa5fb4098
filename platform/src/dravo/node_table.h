// The objects of a project by serial.
//
// Nodes sit in blocks that never move, so a Node& stays valid as long as its
// slot is not released, also while the object is taken out of the table and
// an undo entry holds its slot for a restore. Serials lead to slots through
// an array indexed by serial while the serials in use are dense (as those
// handed out in order are), so neighbouring serials are neighbours in memory;
// serials far beyond the others go to an open-addressing table. Either way a
// lookup is one probe in a flat array, with no allocation per object beyond
// the node's own block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace Dravo {

template <class N>
class NodeTable {
public:
    NodeTable() = default;
    NodeTable(const NodeTable&) = delete;
    NodeTable& operator=(const NodeTable&) = delete;

    size_t size() const { return count_; }

    // The highest serial in the table; 0 when it is empty.
    uint32_t maxSerial() const {
        uint32_t highest = 0;
        if (hashed_)
            for (const Entry& e : entries_) highest = std::max(highest, e.serial);
        if (highest) return highest;  // hashed serials lie beyond the array
        for (size_t s = dense_.size(); s-- > 1;)
            if (dense_[s]) return static_cast<uint32_t>(s);
        return 0;
    }

    // Room for this many objects with serials from 1 up.
    void reserve(size_t objects) {
        if (objects < kMaxDense) growDense(objects + 1);
    }

    // Serial 0 names no object.
    N* find(uint32_t serial) const {
        if (serial < dense_.size()) return dense_[serial] ? &at(dense_[serial] - 1) : nullptr;
        if (serial == 0 || entries_.empty()) return nullptr;
        for (size_t i = home(serial);; i = (i + 1) & mask_) {
            const Entry& e = entries_[i];
            if (e.serial == serial) return &at(e.slot);
            if (e.serial == 0) return nullptr;
        }
    }

    // A default node under a serial that is not in the table.
    N& insert(uint32_t serial) {
        uint32_t slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else {
            if ((used_ >> kBlockBits) == blocks_.size()) blocks_.push_back(std::make_unique<N[]>(kBlockSize));
            slot = used_++;
        }
        attach(serial, slot);
        return at(slot);
    }

    // Takes the serial out of the table; its node stays in its slot, which
    // the caller attaches again or releases.
    uint32_t detach(uint32_t serial) {
        --count_;
        if (serial < dense_.size()) {
            uint32_t slot = dense_[serial] - 1;
            dense_[serial] = 0;
            return slot;
        }
        return detachHashed(serial);
    }

    void attach(uint32_t serial, uint32_t slot) {
        ++count_;
        // The array grows while it stays within a few times the objects.
        if (serial >= dense_.size() && serial < 2 * count_ + kDenseSlack && serial < kMaxDense)
            growDense(std::max<size_t>(serial + 1, 2 * dense_.size()));
        if (serial < dense_.size()) {
            dense_[serial] = slot + 1;
            return;
        }
        if (2 * (hashed_ + 1) > entries_.size()) rehash(entries_.empty() ? kMinCapacity : 2 * entries_.size());
        place(Entry{serial, slot});
        ++hashed_;
    }

    // Frees what a detached node holds; its slot takes the next new node.
    void release(uint32_t slot) {
        at(slot) = N();
        free_.push_back(slot);
    }

    void clear() {
        dense_.clear();
        hashed_ = 0;
        blocks_.clear();
        free_.clear();
        entries_.clear();
        used_ = 0;
        count_ = 0;
        mask_ = 0;
        shift_ = 32;
    }

private:
    uint32_t detachHashed(uint32_t serial) {
        size_t i = home(serial);
        while (entries_[i].serial != serial) i = (i + 1) & mask_;
        uint32_t slot = entries_[i].slot;
        // Shift back the entries after it that probed past it, so that no
        // lookup stops at the hole.
        for (size_t j = (i + 1) & mask_; entries_[j].serial != 0; j = (j + 1) & mask_) {
            size_t k = home(entries_[j].serial);
            if (((j - k) & mask_) >= ((j - i) & mask_)) {
                entries_[i] = entries_[j];
                i = j;
            }
        }
        entries_[i] = Entry{};
        --hashed_;
        return slot;
    }

    struct Entry {
        uint32_t serial = 0;  // 0: empty
        uint32_t slot = 0;
    };
    static constexpr uint32_t kBlockBits = 6;
    static constexpr uint32_t kBlockSize = 1u << kBlockBits;
    static constexpr size_t kMinCapacity = 64;
    static constexpr size_t kDenseSlack = 1024;
    static constexpr size_t kMaxDense = size_t(1) << 31;

    // Serials below size move from the hashed table into the array.
    void growDense(size_t size) {
        if (size <= dense_.size()) return;
        size_t from = dense_.size();
        dense_.resize(size, 0);
        if (hashed_ == 0) return;
        std::vector<Entry> moved;
        for (const Entry& e : entries_)
            if (e.serial != 0 && e.serial >= from && e.serial < size) moved.push_back(e);
        for (const Entry& e : moved) {
            detachHashed(e.serial);
            dense_[e.serial] = e.slot + 1;
        }
    }

    N& at(uint32_t slot) const { return blocks_[slot >> kBlockBits][slot & (kBlockSize - 1)]; }
    // Fibonacci hashing: serials in order, and serials far apart alike,
    // spread evenly over the table.
    size_t home(uint32_t serial) const { return static_cast<uint32_t>(serial * 0x9E3779B9u) >> shift_; }
    void place(Entry e) {
        size_t i = home(e.serial);
        while (entries_[i].serial != 0) i = (i + 1) & mask_;
        entries_[i] = e;
    }
    void rehash(size_t capacity) {
        std::vector<Entry> old(capacity);
        old.swap(entries_);
        mask_ = capacity - 1;
        shift_ = 32;
        for (size_t c = capacity; c > 1; c >>= 1) --shift_;
        for (const Entry& e : old)
            if (e.serial != 0) place(e);
    }

    std::vector<std::unique_ptr<N[]>> blocks_;
    uint32_t used_ = 0;  // slots ever handed out
    std::vector<uint32_t> free_;
    std::vector<Entry> entries_;
    size_t count_ = 0;   // objects in the table
    size_t hashed_ = 0;  // of those, in entries_
    std::vector<uint32_t> dense_;  // slot + 1 by serial; 0: none
    size_t mask_ = 0;
    int shift_ = 32;
};

}  // namespace Dravo
