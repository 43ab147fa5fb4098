// In-memory objects: attribute values and their defaults, values passed on
// from archetypes, references, ids, networks and shared class copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "ardobase/static_object.h"
#include "store_fixture.h"

using namespace ::Ardo;
using namespace storetest;

namespace {

struct StaticObjects : ::testing::Test {
    const Plant& p = plant();
    std::unique_ptr<StaticDataNetwork> network = newPlant();
    ObjectHandle site = network->GetRootObject();
    void TearDown() override { site = null; }
};

TEST_F(StaticObjects, GettersFallBackOnDefaults) {
    ObjectHandle u = make(site, p.Unit);
    ObjectImplementation* o = u.implementation();
    EXPECT_EQ(o->getIntegerAttribute(p.count), 32);
    EXPECT_DOUBLE_EQ(o->getRealAttribute(p.ratio), 2.5);
    EXPECT_FALSE(o->getBooleanAttribute(p.active));  // Boolean defaults are not consulted
    EXPECT_EQ(o->getStringAttribute(p.name), "");
    EXPECT_TRUE(o->getStringArrayAttribute(p.tags).empty());
    EXPECT_EQ(o->getBooleanArrayAttribute(p.bits), (std::vector<bool>{true, false}));
    EXPECT_EQ(o->getIntegerArrayAttribute(p.levels), (std::vector<int64_t>{1, 2, 3}));  // ordered
    EXPECT_TRUE(o->getRealArrayAttribute(p.weights).empty());
    // The String array getter gives the default list unsorted, even when ordered.
    EXPECT_EQ(o->getStringArrayAttribute(p.levels), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(o->getStringAttribute(p.count), "32");

    o->setIntegerAttribute(p.count, 5, true);
    EXPECT_EQ(o->getIntegerAttribute(p.count), 5);
    // Non-persistent defaults are given at creation, into the network's store.
    EXPECT_EQ(o->getNonpersistentStringAttribute(p.scratch), "tmp");
}

TEST_F(StaticObjects, StringAndStringArrayAreKeptApart) {
    ObjectImplementation* o = make(site, p.Unit).implementation();
    ObjectHandle keep(o->clone());
    o->setStringArrayAttribute(p.tags, {"a;b", "c"}, true);
    EXPECT_EQ(o->getStringAttribute(p.tags), "a;b;c;");  // no escaping
    o->setStringAttribute(p.tags, "x", true);
    EXPECT_EQ(o->getStringAttribute(p.tags), "x");
    EXPECT_EQ(o->getStringArrayAttribute(p.tags), (std::vector<std::string>{"a;b", "c"}));
    o->setStringArrayAttribute(p.tags, {}, true);
    EXPECT_EQ(o->getStringAttribute(p.tags), "x");
}

TEST_F(StaticObjects, ValuesPassOnFromArchetypes) {
    ObjectHandle a = make(site, p.Unit);
    ObjectHandle d = make(site, p.Unit, noChildRole, a, true);
    ObjectHandle i = make(site, p.Unit, noChildRole, a, false);
    ObjectHandle dd = make(site, p.Unit, noChildRole, d, true);
    a.setIntegerAttribute(p.count, 7);
    for (const ObjectHandle& o : {d, i, dd}) EXPECT_EQ(o.getIntegerAttribute(p.count), 7);

    d.setIntegerAttribute(p.count, 9);  // d now keeps its own value
    a.setIntegerAttribute(p.count, 11);
    EXPECT_EQ(d.getIntegerAttribute(p.count), 9);
    EXPECT_EQ(dd.getIntegerAttribute(p.count), 9);  // follows d, its archetype
    d.setIntegerAttribute(p.count, 10);
    EXPECT_EQ(dd.getIntegerAttribute(p.count), 10);
    EXPECT_EQ(i.getIntegerAttribute(p.count), 11);
    a.setRealAttribute(p.ratio, 4.0);  // another attribute still reaches d
    EXPECT_DOUBLE_EQ(d.getRealAttribute(p.ratio), 4.0);
    EXPECT_TRUE(StaticObject::of(d)->isDesynched(p.count.uniqueId()));
    EXPECT_FALSE(StaticObject::of(d)->isDesynched(p.ratio.uniqueId()));
}

TEST_F(StaticObjects, IdsAreCountedAndLookedUp) {
    ObjectHandle a = make(site, p.Unit), b = make(site, p.Unit);
    EXPECT_GE(a.uniqueId(), 0x40000000u);
    EXPECT_LT(a.uniqueId(), 0x80000000u);
    EXPECT_LT(a, b);  // creation order is id order
    EXPECT_EQ(network->ObjectById(a.uniqueId()), a);
    EXPECT_EQ(network->ObjectById(site.uniqueId()), site);
    // Ids are the process's: only the model's own objects answer, not meta
    // objects, another model's, deleted ones or none.
    std::unique_ptr<StaticDataNetwork> other = newPlant();
    ObjectHandle elsewhere = make(other->GetRootObject(), p.Unit);
    EXPECT_FALSE(network->ObjectById(Uml::umldiagram.uniqueId()));
    EXPECT_FALSE(network->ObjectById(p.Unit.uniqueId()));
    EXPECT_FALSE(network->ObjectById(elsewhere.uniqueId()));
    EXPECT_EQ(other->ObjectById(elsewhere.uniqueId()), elsewhere);
    EXPECT_FALSE(other->ObjectById(a.uniqueId()));
    uint32_t gone = b.uniqueId();
    b.eraseObject();
    EXPECT_FALSE(network->ObjectById(gone));  // b still keeps it
    b = null;
    EXPECT_FALSE(network->ObjectById(gone));
    EXPECT_FALSE(network->ObjectById(12345));
    EXPECT_GT(make(site, p.Unit).uniqueId(), gone);  // never reused
    elsewhere = null;
}

TEST_F(StaticObjects, DataNetworkOfObjects) {
    ObjectHandle u = make(site, p.Unit);
    EXPECT_EQ(u.implementation()->getDataNetwork(), network.get());
    EXPECT_EQ(p.Unit.implementation()->getDataNetwork(), nullptr);  // meta objects belong to none
    u.eraseObject();
    ObjectHandle held = make(site, p.Unit);
    held.implementation()->detach();
    EXPECT_EQ(held.implementation()->getDataNetwork(), nullptr);
    EXPECT_FALSE(StaticObject::of(held)->parent());
}

// Objects, values, children, links and derived objects take their storage
// from the store's slabs; a model closed gives all of it back, so building
// the same model again takes no more than the first time did.
TEST(StoreStorage, AClosedModelGivesBackItsStorage) {
    const Plant& p = plant();
    auto buildAndClose = [&] {
        auto network = newPlant();
        ObjectHandle site = network->GetRootObject();
        ObjectHandle hub = make(site, p.Unit);
        std::vector<ObjectHandle> users;
        for (int i = 0; i < 3000; ++i) {
            ObjectHandle u = named(site, p.Unit, "unit" + std::to_string(i));
            u.setIntegerAttribute(p.count, i);
            make(u, p.Port, p.ports);
            users.push_back(u);
        }
        link(hub, p.uses, users);
        ObjectHandle derived = make(site, p.Unit, noChildRole, users[0], true);
        link(users[1], p.uses, {});  // links taken apart one by one as well
        link(users[2], p.usedBy, {});
        users.clear();
        derived = hub = site = null;
        network.reset();
    };
    buildAndClose();
    const size_t afterFirst = store::slabBytesInUse();
    for (int round = 0; round < 3; ++round) buildAndClose();
    EXPECT_EQ(store::slabBytesInUse(), afterFirst);
}

// The slabs against a plain reference, a map of the live blocks: blocks of
// three sizes fill many slabs; every other one goes back, so that each full
// slab gets blocks back, and as many are taken again; then the rest go back
// in a shuffled order with new blocks taken in between, so that slabs empty
// wherever they stand in the list of slabs with room. A block must keep what
// was written into it and overlap no other; taking blocks again after full
// slabs got some back takes no new slab; and a second round takes no more
// storage than the first.
TEST(StoreStorage, SlabsAgreeWithAPlainReference) {
    struct Block {
        size_t bytes;
        unsigned char fill;
    };
    std::map<unsigned char*, Block> live;
    std::vector<unsigned char*> order;  // live blocks, in the order taken
    std::string fault;                  // the first disagreement
    unsigned char nextFill = 0;
    auto take = [&](size_t bytes) {
        auto* p = static_cast<unsigned char*>(store::allocate(bytes));
        auto after = live.lower_bound(p);
        const bool clear = (after == live.end() || p + bytes <= after->first) &&
                           (after == live.begin() || std::prev(after)->first + std::prev(after)->second.bytes <= p);
        if (!clear && fault.empty()) fault = "a new block overlaps a live one";
        const unsigned char fill = ++nextFill;
        std::memset(p, fill, bytes);
        live[p] = Block{bytes, fill};
        order.push_back(p);
    };
    auto kept = [&](unsigned char* p) {
        const Block& b = live.at(p);
        return std::all_of(p, p + b.bytes, [&](unsigned char c) { return c == b.fill; });
    };
    auto give = [&](unsigned char* p) {
        if (!kept(p) && fault.empty()) fault = "a live block was overwritten";
        store::deallocate(p, live.at(p).bytes);
        live.erase(p);
    };
    const size_t sizes[] = {40, 200, 776};
    std::mt19937 random(7);
    auto round = [&] {
        for (int i = 0; i < 15000; ++i) take(sizes[i % 3]);
        const size_t filled = store::slabBytesInUse();
        // Every other block back, by the order taken: no slab empties.
        std::vector<unsigned char*> others;
        for (size_t i = 0; i < order.size(); ++i) i % 2 ? others.push_back(order[i]) : give(order[i]);
        order = others;
        for (int i = 0; i < 7500; ++i) take(sizes[i % 3]);
        EXPECT_EQ(store::slabBytesInUse(), filled) << "blocks given back to full slabs were not taken again";
        while (!order.empty()) {
            const size_t at = random() % order.size();
            give(order[at]);
            order[at] = order.back();
            order.pop_back();
            if (random() % 4 == 0 && order.size() > 100) take(sizes[random() % 3]);
        }
    };
    round();
    const size_t afterFirst = store::slabBytesInUse();
    round();
    EXPECT_EQ(store::slabBytesInUse(), afterFirst);
    EXPECT_EQ(fault, "");
}

// Blocks given back to the slabs are guarded as heap blocks are: under
// AddressSanitizer a block cannot be touched once released, and a block
// released twice fails at the second release (in debug builds too).
TEST(StoreStorage, AReleasedBlockCannotBeUsedOrReleasedAgain) {
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const bool sanitized = true;
#else
    const bool sanitized = false;
#endif
#else
    const bool sanitized = false;
#endif
#ifdef NDEBUG
    const bool asserted = false;
#else
    const bool asserted = true;
#endif
    if (!sanitized && !asserted) GTEST_SKIP() << "blocks are checked in debug and sanitizer builds only";
    auto misuse = [](bool releaseTwice) {
        void* neighbour = store::allocate(48);  // keeps the slab in use
        char* block = static_cast<char*>(store::allocate(48));
        store::deallocate(block, 48);
        if (releaseTwice) {
            store::deallocate(block, 48);
        } else {
            volatile char c = block[20];
            (void)c;
        }
        store::deallocate(neighbour, 48);
    };
    if (sanitized) {
        EXPECT_DEATH(misuse(false), "use-after-poison");
    }
    EXPECT_DEATH(misuse(true), "use-after-poison|released twice");
}

TEST_F(StaticObjects, SharedClassCopiesAreCountedOncePerObject) {
    const Uml::Class* copy = SafeTypeContainer::GetSafeType(p.Port);
    EXPECT_EQ(SafeTypeContainer::GetSafeType(p.Port), copy);
    EXPECT_TRUE(SafeTypeContainer::IsSafeType(copy));
    EXPECT_FALSE(SafeTypeContainer::IsSafeType(&p.Port));
    int64_t users = SafeTypeContainer::UserCount(copy);

    // A class handle that dies before the objects made with it.
    ObjectHandle unit = make(site, p.Unit);
    {
        Uml::Class local = p.Port;
        ObjectHandle(unit.implementation()->createChild(p.ports, local, nullptr, false, true, false));
        ObjectHandle(unit.implementation()->createChild(p.spares, local, nullptr, false, true, false));
    }
    EXPECT_EQ(SafeTypeContainer::UserCount(copy), users + 2);
    // Inherited copies of children count too, whichever safe-type flag made them.
    ObjectHandle instance(site.implementation()->createChild(p.units, p.Unit, unit.implementation(), false, true,
                                                             false));
    ObjectHandle derived(site.implementation()->createChild(p.units, p.Unit, unit.implementation(), true, true, true));
    EXPECT_EQ(SafeTypeContainer::UserCount(copy), users + 6);
    std::vector<ObjectHandle> ports = children(instance, p.ports);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(&ports[0].type(), copy);
    ports.clear();
    unit.eraseObject();  // takes its derived object and instance along
    instance = derived = null;
    EXPECT_EQ(SafeTypeContainer::UserCount(copy), users);

    SafeTypeContainer::RemoveSafeType(copy);
    SafeTypeContainer::RemoveSafeType(copy);
}

TEST(SafeTypeContainer, LastRemovalFreesTheCopy) {
    const Plant& p = plant();
    const Uml::Class* copy = SafeTypeContainer::GetSafeType(p.Long49);
    SafeTypeContainer::GetSafeType(p.Long49);
    EXPECT_EQ(SafeTypeContainer::UserCount(copy), 2);
    SafeTypeContainer::RemoveSafeType(copy);
    EXPECT_TRUE(SafeTypeContainer::IsSafeType(copy));
    SafeTypeContainer::RemoveSafeType(copy);
    EXPECT_FALSE(SafeTypeContainer::IsSafeType(copy));
    const Uml::Class* again = SafeTypeContainer::GetSafeType(p.Long49);
    EXPECT_EQ(*again, p.Long49);
    SafeTypeContainer::RemoveSafeType(again);
    SafeTypeContainer::RemoveSafeType(&p.Long49);  // not a copy: nothing happens
}

}  // namespace
