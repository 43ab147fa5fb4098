// Process-wide tables of the in-memory store: unique ids and the live-object
// map, the live networks, and the shared copies of meta class handles.
//
// Every table is created on first use and never destroyed: static meta
// handles release their objects late at exit, and those releases still look
// objects up. Networks still open at exit are closed by one handler instead.
#include <cassert>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <map>
#include <new>
#include <set>
#include <unordered_map>

#include <sys/mman.h>

#ifdef __has_include
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif
#endif

#include "ardobase/static_object.h"

namespace Ardo {

namespace store {

namespace {

constexpr uint32_t firstObjectId = 0x40000000u;
constexpr uint32_t lastObjectId = 0x7FFFFFFFu;

// Ids stay below 2^31, so signed handle order and unsigned map order agree,
// and above every id the other backends hand out.
uint32_t idCounter = firstObjectId;

// Live objects by id. Ids are handed out in order and never reused, so the
// table is a list of pages indexed by id; a page whose objects are all gone
// is given back, which bounds the table by the live objects and the pages
// they are spread over.
class IdTable {
public:
    static constexpr uint32_t pageBits = 12;
    static constexpr uint32_t pageSize = 1u << pageBits;

    bool insert(StaticObject* o) {
        uint32_t id = o->uniqueId();
        if (id < firstObjectId) return false;
        const uint32_t index = id - firstObjectId;
        const size_t p = index >> pageBits;
        if (p >= pages_.size()) pages_.resize(p + 1);
        Page& page = pages_[p];
        if (!page.slots) page.slots.reset(new StaticObject*[pageSize]());
        StaticObject*& slot = page.slots[index & (pageSize - 1)];
        if (slot) return false;
        slot = o;
        ++page.live;
        ++live_;
        return true;
    }
    StaticObject* find(uint32_t id) const {
        if (id < firstObjectId) return nullptr;
        const uint32_t index = id - firstObjectId;
        const size_t p = index >> pageBits;
        if (p >= pages_.size() || !pages_[p].slots) return nullptr;
        return pages_[p].slots[index & (pageSize - 1)];
    }
    void erase(StaticObject* o) {
        uint32_t id = o->uniqueId();
        if (find(id) != o) return;
        const uint32_t index = id - firstObjectId;
        Page& page = pages_[index >> pageBits];
        page.slots[index & (pageSize - 1)] = nullptr;
        --live_;
        // Ids of a page below the counter's are never handed out again.
        if (--page.live == 0 && (index >> pageBits) != ((idCounter - firstObjectId) >> pageBits)) page.slots.reset();
    }
    size_t size() const { return live_; }

private:
    struct Page {
        std::unique_ptr<StaticObject*[]> slots;
        uint32_t live = 0;
    };
    std::vector<Page> pages_;
    size_t live_ = 0;
};

IdTable& idMap() {
    static auto* table = new IdTable();
    return *table;
}

// Objects, their value blocks and the nodes of their link and derived-object
// containers come from slabs of 32 KiB, one kind of slab per size, each slab
// aligned to its size, so that a block finds its slab from its own address. A
// model of millions of objects then pays no allocator header or rounding per
// block, and blocks made together lie together. A slab whose blocks are all
// gone is given back; one empty slab per size is kept, so that a block made
// and destroyed over and over does not take a slab each time.
//
// Under AddressSanitizer the same code runs, and every block, slab, region and
// run not in use is marked unusable by hand, so that a use after release or a
// write past a block is caught here as it would be in the general heap. The
// leak checker looks for pointers to heap blocks only in memory it knows, so
// the store's own mappings are shown to it; a released block is cleared so
// that what it pointed to can still be found leaked.
#if defined(__SANITIZE_ADDRESS__)
#define ARDO_POISON_STORAGE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARDO_POISON_STORAGE 1
#endif
#endif

#ifdef ARDO_POISON_STORAGE
void poison(const void* p, size_t bytes) { ASAN_POISON_MEMORY_REGION(p, bytes); }
void unpoison(const void* p, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(p, bytes); }
void scrub(void* p, size_t bytes) { std::memset(p, 0, bytes); }
void mapped(const void* p, size_t bytes) {
    __lsan_register_root_region(p, bytes);
    poison(p, bytes);
}
void unmapping(const void* p, size_t bytes) {
    __lsan_unregister_root_region(p, bytes);
    unpoison(p, bytes);
}
#else
void unpoison(const void*, size_t) {}
void poison(const void*, size_t) {}
void scrub(void*, size_t) {}
void mapped(const void*, size_t) {}
void unmapping(const void*, size_t) {}
#endif

constexpr size_t slabBytes = 32 * 1024;

// Slabs come from regions of 2 MiB that the store maps itself. A region none
// of whose slabs is in use is kept for a while for the next model, then given
// back to the system. The heap gave a freed model's memory straight back to
// the system, and the next model as large took one page fault per page it
// touched: a third of the time a large model took to load. Pages merely
// marked as free for the system to take (MADV_FREE) cost about as much on
// their next use on virtual machines.
class SlabRegions {
public:
    void* take() {
        if (withRoom_.empty()) {
            uintptr_t region;
            if (idle_.empty()) {
                region = mapRegion();
            } else {
                // The one that went idle last, most likely still in caches.
                region = idle_.back().first;
                idle_.pop_back();
                idleBytes_ -= regionBytes;
            }
            inUse_.emplace(region, 0);
            withRoom_.insert(region);
        }
        const uintptr_t region = *withRoom_.begin();
        uint64_t& used = inUse_.at(region);
        const int slot = __builtin_ctzll(~used);
        used |= uint64_t(1) << slot;
        if (used == ~uint64_t(0)) withRoom_.erase(region);
        ++slabsInUse_;
        giveBackIdle();
        void* slab = reinterpret_cast<void*>(region + size_t(slot) * slabBytes);
        unpoison(slab, slabBytes);
        return slab;
    }

    void give(void* slab) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(slab);
        const uintptr_t region = at & ~uintptr_t(regionBytes - 1);
        poison(slab, slabBytes);
        uint64_t& used = inUse_.at(region);
        if (used == ~uint64_t(0)) withRoom_.insert(region);
        used &= ~(uint64_t(1) << ((at - region) / slabBytes));
        --slabsInUse_;
        if (used == 0) {
            inUse_.erase(region);
            withRoom_.erase(region);
            idle_.emplace_back(region, Clock::now());
            idleBytes_ += regionBytes;
        }
        giveBackIdle();
    }

    size_t bytesInUse() const { return slabsInUse_ * slabBytes; }

    // A run of whole regions for one large block, of at least `bytes`: an
    // idle run large enough (the smallest such), or one mapped anew.
    void* takeRun(size_t bytes) {
        const size_t regions = (bytes + regionBytes - 1) / regionBytes;
        auto best = idleRuns_.end();
        for (auto it = idleRuns_.begin(); it != idleRuns_.end(); ++it)
            if (it->regions >= regions && (best == idleRuns_.end() || it->regions < best->regions)) best = it;
        Run run;
        if (best != idleRuns_.end()) {
            run = *best;
            idleRuns_.erase(best);
            idleBytes_ -= run.regions * regionBytes;
        } else {
            void* m = mmap(nullptr, regions * regionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m == MAP_FAILED) throw std::bad_alloc();
            mapped(m, regions * regionBytes);
            run.start = reinterpret_cast<uintptr_t>(m);
            run.regions = regions;
        }
        runsInUse_.emplace(run.start, run.regions);
        giveBackIdle();
        // Only the bytes asked for, so that a read past them is caught.
        unpoison(reinterpret_cast<void*>(run.start), bytes);
        return reinterpret_cast<void*>(run.start);
    }

    void giveRun(void* block, size_t bytes) {
        scrub(block, bytes);
        poison(block, bytes);
        auto it = runsInUse_.find(reinterpret_cast<uintptr_t>(block));
        idleRuns_.push_back(Run{it->first, it->second, Clock::now()});
        idleBytes_ += it->second * regionBytes;
        runsInUse_.erase(it);
        giveBackIdle();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t regionBytes = 2 * 1024 * 1024;
    static_assert(regionBytes / slabBytes == 64, "one bit per slab of a region");
    // Idle memory decays with time, as a general allocator's does. A region
    // waits for a new model long enough for a model closed and the next one
    // opened after some seconds of other work: taking it back then costs no
    // page faults, where memory fresh from the system costs one per page.
    // It waits short enough that memory the process no longer needs goes
    // back soon, at its next change of objects. What is kept idle is capped
    // as well, so that closing a very large model does not leave the
    // process holding its whole size: beyond the cap the memory idle
    // longest goes back at once.
    static constexpr Clock::duration idleTime = std::chrono::seconds(10);
    static constexpr size_t mostIdleBytes = size_t(512) * 1024 * 1024;

    // A region aligned to its size: mapped twice as large, the rest unmapped.
    static uintptr_t mapRegion() {
        void* m = mmap(nullptr, 2 * regionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        const uintptr_t start = reinterpret_cast<uintptr_t>(m);
        const uintptr_t region = (start + regionBytes - 1) & ~uintptr_t(regionBytes - 1);
        if (region > start) munmap(m, region - start);
        const uintptr_t tail = region + regionBytes;
        if (start + 2 * regionBytes > tail) munmap(reinterpret_cast<void*>(tail), start + 2 * regionBytes - tail);
        mapped(reinterpret_cast<void*>(region), regionBytes);
        return region;
    }

    // Memory given back to the system is marked usable again first: the
    // system may map it anew for someone else.
    static void unmap(uintptr_t start, size_t bytes) {
        unmapping(reinterpret_cast<void*>(start), bytes);
        munmap(reinterpret_cast<void*>(start), bytes);
    }

    // Regions and runs idle for longer than idleTime go back to the system,
    // and so do the ones idle longest while more than mostIdleBytes are idle.
    void giveBackIdle() {
        if (idle_.empty() && idleRuns_.empty()) return;
        const Clock::time_point now = Clock::now();
        while (!idle_.empty() || !idleRuns_.empty()) {
            const bool region =
                idleRuns_.empty() || (!idle_.empty() && idle_.front().second <= idleRuns_.front().since);
            const Clock::time_point since = region ? idle_.front().second : idleRuns_.front().since;
            if (now - since <= idleTime && idleBytes_ <= mostIdleBytes) break;
            if (region) {
                unmap(idle_.front().first, regionBytes);
                idleBytes_ -= regionBytes;
                idle_.pop_front();
            } else {
                const size_t bytes = idleRuns_.front().regions * regionBytes;
                unmap(idleRuns_.front().start, bytes);
                idleBytes_ -= bytes;
                idleRuns_.pop_front();
            }
        }
    }

    std::map<uintptr_t, uint64_t> inUse_;  // region -> one bit per slab in use
    std::set<uintptr_t> withRoom_;         // regions in use with a free slab, lowest first
    std::deque<std::pair<uintptr_t, Clock::time_point>> idle_;  // by the time they went idle
    size_t slabsInUse_ = 0;
    struct Run {
        uintptr_t start;
        size_t regions;
        Clock::time_point since;  // idle since
    };
    std::map<uintptr_t, size_t> runsInUse_;  // start -> regions
    std::deque<Run> idleRuns_;                // by the time they went idle
    size_t idleBytes_ = 0;                    // of idle_ and idleRuns_
};

SlabRegions& slabRegions() {
    static auto* regions = new SlabRegions();
    return *regions;
}

class ObjectSlabs {
public:
    explicit ObjectSlabs(size_t objectBytes)
        : objectBytes_((objectBytes + 7) & ~size_t(7)),
          perSlab_(static_cast<uint32_t>((slabBytes - headerBytes) / objectBytes_)) {}

    void* allocate() {
        Slab* s = partial_;
        if (!s) {
            s = spare_ ? spare_ : newSlab();
            spare_ = nullptr;
            link(s);
        }
        void* p;
        if (s->free) {
            p = s->free;
            unpoison(p, objectBytes_);
            s->free = *static_cast<void**>(p);
        } else {
            p = reinterpret_cast<char*>(s) + headerBytes + size_t(s->used++) * objectBytes_;
            unpoison(p, objectBytes_);
        }
        ++s->live;
        if (!s->free && s->used == perSlab_) unlink(s);
        return p;
    }

    void release(void* p) {
        Slab* s = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(slabBytes - 1));
        // A block released twice would corrupt the slab's counts far from here.
        assert(s->live > 0 && "block released twice");
        scrub(p, objectBytes_);
        *static_cast<void**>(p) = s->free;
        poison(p, objectBytes_);
        s->free = p;
        if (!s->listed) link(s);
        if (--s->live > 0) return;
        unlink(s);
        if (spare_) {
            slabRegions().give(s);
        } else {
            s->free = nullptr;
            s->used = 0;
            spare_ = s;
        }
    }

private:
    struct Slab {
        Slab* prev;
        Slab* next;
        void* free;  // slots given back, chained through their first bytes
        uint32_t live;
        uint32_t used;  // slots handed out from the start at least once
        bool listed;    // in partial_: it has room
    };
    static constexpr size_t headerBytes = (sizeof(Slab) + 15) & ~size_t(15);

    Slab* newSlab() {
        char* at = static_cast<char*>(slabRegions().take());
        poison(at + headerBytes, slabBytes - headerBytes);
        return new (at) Slab{nullptr, nullptr, nullptr, 0, 0, false};
    }
    void link(Slab* s) {
        s->prev = nullptr;
        s->next = partial_;
        if (partial_) partial_->prev = s;
        partial_ = s;
        s->listed = true;
    }
    void unlink(Slab* s) {
        if (s->prev) s->prev->next = s->next;
        else partial_ = s->next;
        if (s->next) s->next->prev = s->prev;
        s->listed = false;
    }

    const size_t objectBytes_;
    const uint32_t perSlab_;
    Slab* partial_ = nullptr;
    Slab* spare_ = nullptr;
};

// One kind of slab per multiple of 8 bytes, made when first asked for, up to
// the blocks of values of objects that carry a dozen or two values (a header
// of 8 bytes and 24 per value): a block outgrows its size a few times while
// an object is being filled, and a large model freed block by block through
// the general heap spends its time merging the freed chunks, scattered over
// the whole heap.
constexpr size_t largestSlabbed = (8 + 24 * 32 + 7) & ~size_t(7);

ObjectSlabs* slabsFor(size_t bytes) {
    static ObjectSlabs* slabs[largestSlabbed / 8] = {};
    if (bytes == 0 || bytes > largestSlabbed) return nullptr;
    ObjectSlabs*& s = slabs[(bytes - 1) / 8];
    if (!s) s = new ObjectSlabs((bytes + 7) & ~size_t(7));
    return s;
}

std::vector<StaticDataNetwork*>& sdnMap() {
    static auto* list = new std::vector<StaticDataNetwork*>();
    return *list;
}

bool exitHandlerRegistered = false;

// At exit every network still open is closed, oldest first, which saves those
// whose changes persist. A network that holds the meta diagram of another live
// network waits until that one is closed, since saving it reads the diagram.
// Networks are closed, not deleted: the handler cannot know who owns them.
void closeNetworksAtExit() {
    std::vector<StaticDataNetwork*> pending(sdnMap().rbegin(), sdnMap().rend());
    while (!pending.empty()) {
        size_t pick = 0;
        for (size_t i = 0; i < pending.size(); ++i) {
            bool heldByOther = false;
            for (size_t j = 0; j < pending.size() && !heldByOther; ++j)
                heldByOther = j != i && pending[j]->GetMetaNetwork() == pending[i];
            if (!heldByOther) {
                pick = i;
                break;
            }
        }
        StaticDataNetwork* n = pending[pick];
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(pick));
        try {
            n->closeModel();
        } catch (const std::exception& e) {
            std::cerr << "Error: " << e.what() << std::endl;
        }
    }
}

// SafeTypeContainer: class id -> shared copy, and copy -> number of users.
std::unordered_map<uint32_t, ::Uml::Class*>& typeMap() {
    static auto* map = new std::unordered_map<uint32_t, ::Uml::Class*>();
    return *map;
}

std::unordered_map<const ::Uml::Class*, int64_t>& referencesMap() {
    static auto* map = new std::unordered_map<const ::Uml::Class*, int64_t>();
    return *map;
}

}  // namespace

uint32_t nextObjectId() {
    if (idCounter > lastObjectId) throw ardo_exception("In-memory object ids are exhausted");
    return idCounter++;
}

uint64_t objectIdsLeft() { return uint64_t(lastObjectId) + 1 - idCounter; }

uint64_t upcomingObjectId() { return idCounter; }

void leaveObjectIds(uint64_t count) {
    if (count < objectIdsLeft()) idCounter = static_cast<uint32_t>(uint64_t(lastObjectId) + 1 - count);
}

void* allocate(size_t bytes) {
    if (ObjectSlabs* slabs = slabsFor(bytes)) return slabs->allocate();
    return ::operator new(bytes);
}

void deallocate(void* p, size_t bytes) {
    if (ObjectSlabs* slabs = slabsFor(bytes)) return slabs->release(p);
    ::operator delete(p);
}

void* allocateScratch(size_t bytes) {
    if (bytes >= scratchRunBytes) return slabRegions().takeRun(bytes);
    return ::operator new(bytes);
}

void deallocateScratch(void* p, size_t bytes) {
    if (bytes >= scratchRunBytes) return slabRegions().giveRun(p, bytes);
    ::operator delete(p);
}

size_t slabBytesInUse() {
    return slabRegions().bytesInUse();
}

void registerObject(StaticObject* o) {
    if (!idMap().insert(o)) throw ardo_exception(" Corrupt set, pointer already exists in the map ?");
}

void unregisterObject(StaticObject* o) { idMap().erase(o); }

StaticObject* objectById(uint32_t id) { return idMap().find(id); }

size_t liveObjectCount() { return idMap().size(); }

namespace {
size_t derivedObjects = 0;
}  // namespace

void countDerived(bool added) { added ? ++derivedObjects : --derivedObjects; }
bool anyDerived() { return derivedObjects != 0; }

void addNetwork(StaticDataNetwork* n) {
    if (!exitHandlerRegistered) {
        exitHandlerRegistered = true;
        std::atexit(closeNetworksAtExit);
    }
    sdnMap().insert(sdnMap().begin(), n);
}

bool removeNetwork(StaticDataNetwork* n) {
    auto& list = sdnMap();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == n) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

const std::vector<StaticDataNetwork*>& networksNewestFirst() { return sdnMap(); }

void addSafeTypeUser(const ::Uml::Class* copy) { ++referencesMap().at(copy); }

}  // namespace store

const ::Uml::Class* SafeTypeContainer::GetSafeType(const ::Uml::Class& cls) {
    auto& types = store::typeMap();
    auto& refs = store::referencesMap();
    auto it = types.find(cls.uniqueId());
    if (it == types.end()) {
        ::Uml::Class* copy = nullptr;
        try {
            copy = new ::Uml::Class(cls);
        } catch (const std::bad_alloc&) {
            throw ardo_exception(" new() failed in GetSafeType()");
        }
        types.emplace(cls.uniqueId(), copy);
        refs.emplace(copy, 1);
        return copy;
    }
    auto r = refs.find(it->second);
    if (r == refs.end()) throw ardo_exception("Pointer found in st_map was not found in references map!");
    ++r->second;
    return it->second;
}

void SafeTypeContainer::RemoveSafeType(const ::Uml::Class* copy) {
    auto& refs = store::referencesMap();
    auto r = refs.find(copy);
    if (r == refs.end()) return;
    if (--r->second > 0) return;
    auto& types = store::typeMap();
    auto t = types.find(copy->uniqueId());
    if (t == types.end() || t->second != copy)
        std::cout << " SafeTypeContainer: Fatal error, corrupt maps. Object found in reference map was not found in "
                     "type map. Likely to crash from now on... "
                  << std::endl;
    else
        types.erase(t);
    refs.erase(r);
    delete copy;
}

bool SafeTypeContainer::IsSafeType(const ::Uml::Class* copy) { return store::referencesMap().count(copy) != 0; }

int64_t SafeTypeContainer::UserCount(const ::Uml::Class* copy) {
    auto r = store::referencesMap().find(copy);
    return r == store::referencesMap().end() ? 0 : r->second;
}

}  // namespace Ardo
