// The translator's id-ordered containers: items added in any order read back
// in unique-id order, and of items added twice under one id the last stands.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "keyed_handle.h"
#include "model_builder.h"
#include "temp_folder.h"

namespace {

using namespace Cormel2Talvex;

class KeyedContainers : public ::testing::Test {
protected:
    KeyedContainers() : model_(folder_.file("model.qarn.mem")) {
        for (int i = 0; i < 6; ++i) objects_.push_back(model_.eventType("e" + std::to_string(i)));
    }

    // Ids of the placements' outputs in the container's order, as names.
    static std::string walk(const PlacementOutputs& outputs) {
        std::string names;
        for (const PlacementOutput& entry : outputs)
            names += std::string(Cormel::EventType::Cast(entry.component.handle()).name()) + "=" +
                     std::string(Cormel::EventType::Cast(entry.output).name()) + " ";
        return names;
    }

    ArdoTest::TempFolder folder_;
    CormelModelBuilder model_;
    std::vector<Cormel::EventType> objects_;  // in creation, so id, order
};

TEST_F(KeyedContainers, OutputsReadBackInIdOrderWithTheLastAssignmentStanding) {
    struct Case {
        std::vector<std::pair<int, int>> sets;  // (component, output) by index into objects_
        std::string walk;
    };
    const Case cases[] = {
        {{}, ""},
        {{{0, 5}, {2, 4}, {3, 1}}, "e0=e5 e2=e4 e3=e1 "},
        {{{3, 1}, {0, 5}, {2, 4}}, "e0=e5 e2=e4 e3=e1 "},
        {{{1, 1}, {4, 2}, {1, 3}, {0, 0}, {4, 5}}, "e0=e0 e1=e3 e4=e5 "},
        {{{2, 2}, {2, 3}}, "e2=e3 "},
    };
    for (const Case& c : cases) {
        PlacementOutputs outputs;
        for (const auto& [component, output] : c.sets) outputs.set(objects_[component], objects_[output]);
        EXPECT_EQ(walk(outputs), c.walk);
        // Lookups agree with the walk, and a component never set is not found.
        for (const PlacementOutput& entry : outputs) EXPECT_EQ(outputs.find(entry.id()), &entry);
        for (const auto& [component, output] : c.sets) EXPECT_TRUE(outputs.contains(idOf(objects_[component])));
        EXPECT_EQ(outputs.find(idOf(objects_[5])), nullptr);
        if (!outputs.empty()) {
            EXPECT_EQ(&outputs.back(), &*(outputs.end() - 1));
        }
    }
}

TEST_F(KeyedContainers, SetsHoldEachHandleOnceInIdOrder) {
    HandleSet set;
    for (int i : {4, 1, 3, 1, 0, 4}) set.insert(objects_[i]);
    std::vector<int32_t> ids;
    for (const KeyedHandle& h : set) ids.push_back(h.id());
    const std::vector<int32_t> expected{idOf(objects_[0]), idOf(objects_[1]), idOf(objects_[3]), idOf(objects_[4])};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(set.size(), 4u);
    EXPECT_TRUE(set.contains(idOf(objects_[3])));
    EXPECT_FALSE(set.contains(idOf(objects_[2])));
    // A copy is an independent set.
    HandleSet copy = set;
    copy.insert(objects_[2]);
    EXPECT_EQ(copy.size(), 5u);
    EXPECT_EQ(set.size(), 4u);
}

TEST(IdMap, FindsEveryIdSetThroughGrowthAndTheLastValueStands) {
    // Runs of ids as the store hands them out, ids far apart, negative ids
    // (ids read as signed) and zero, so that slots collide and the table grows.
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= 1000; ++i) ids.push_back(i);
    for (int32_t i = 0; i < 300; ++i) ids.push_back(i * 65536);
    for (int32_t i = 1; i <= 50; ++i) ids.push_back(-i);
    IdMap<int64_t> map;
    EXPECT_EQ(map.find(1), nullptr);
    for (int32_t id : ids) map[id] = id;
    for (int32_t i = 1; i <= 1000; i += 7) map[i] = -i;  // replaced, not added
    std::set<int32_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(map.size(), distinct.size());
    for (int32_t id : distinct) {
        const int64_t* value = map.find(id);
        ASSERT_NE(value, nullptr) << id;
        EXPECT_EQ(*value, id >= 1 && id <= 1000 && (id - 1) % 7 == 0 ? -id : id) << id;
    }
    for (int32_t absent : {1001, 7 * 65536 + 1, -51, INT32_MAX, INT32_MIN}) EXPECT_EQ(map.find(absent), nullptr) << absent;
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(5), nullptr);
    map[5] = 9;
    EXPECT_EQ(*map.find(5), 9);
}

}  // namespace
