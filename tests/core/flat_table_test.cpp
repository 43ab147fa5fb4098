// The open-addressed table: entries stay findable through growth and through
// erasures that move their neighbours back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "ardo/flat_table.h"

using Ardo::FlatTable;

namespace {

// Applies the same additions and erasures to the table and to a reference
// map, and checks that both hold the same entries after every round.
template <class K>
void matchesReference(const std::vector<K>& keys, K absent) {
    FlatTable<K, uint32_t> table;
    std::unordered_map<K, uint32_t> reference;
    auto same = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(table.size(), reference.size());
        for (K key : keys) {
            auto it = reference.find(key);
            const uint32_t* value = table.find(key);
            ASSERT_EQ(value != nullptr, it != reference.end());
            if (value) {
                ASSERT_EQ(*value, it->second);
            }
        }
        EXPECT_EQ(table.find(absent), nullptr);
    };
    for (uint32_t i = 0; i < keys.size(); ++i) {
        EXPECT_TRUE(table.insert(keys[i], i));
        reference.emplace(keys[i], i);
    }
    EXPECT_FALSE(table.insert(keys[0], 99));  // the first value stays
    same("added");
    // Erasures in an order unrelated to the slots, so that runs of collided
    // entries lose members at their start, middle and end.
    std::vector<K> order = keys;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (size_t i = 0; i < order.size(); i += 3) {
        EXPECT_TRUE(table.erase(order[i]));
        reference.erase(order[i]);
    }
    EXPECT_FALSE(table.erase(order[0]));
    EXPECT_FALSE(table.erase(absent));
    same("a third erased");
    for (size_t i = 0; i < order.size(); i += 6) {
        table[order[i]] = 7;
        reference[order[i]] = 7;
    }
    same("some added again");
    for (K key : keys) {
        EXPECT_EQ(table.erase(key), reference.erase(key) == 1);
    }
    same("all erased");
    EXPECT_TRUE(table.empty());
}

TEST(FlatTable, EntriesSurviveGrowthAndErasure) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 2; i < 3000; ++i) ids.push_back(i);                // a run, as a counter hands out
    for (uint32_t i = 1; i < 700; ++i) ids.push_back(i << 16);           // far apart, equal low bits
    for (uint32_t i = 0; i < 300; ++i) ids.push_back(0x3fffffffu - i);  // near the top of the range
    {
        SCOPED_TRACE("ids");
        matchesReference<uint32_t>(ids, 1);
    }
    std::vector<int32_t> signedIds;
    for (int32_t i = -500; i < 500; ++i) signedIds.push_back(i * 1024);
    {
        SCOPED_TRACE("signed ids");
        matchesReference<int32_t>(signedIds, 1);
    }
    // Addresses of objects of one size allocated in sequence.
    static char pool[48 * 4000];
    std::vector<const char*> addresses;
    for (size_t i = 0; i < 4000; ++i) addresses.push_back(pool + 48 * i);
    {
        SCOPED_TRACE("addresses");
        matchesReference<const char*>(addresses, pool + 1);
    }
}

}  // namespace
