// The table of objects by serial: lookups after any mix of insertions,
// removals and restores, with serials in order and far apart, and nodes
// that stay where they are while the table grows.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "node_table.h"

namespace dravotest {
namespace {

// Node the table stores. serial records the serial it was inserted under, so a lookup can be
// checked to return the right node, and text shows whether a restored node kept its contents.
struct Item {
    uint32_t serial = 0;
    std::string text;
};

// Runs 40000 random operations against a NodeTable and against a std::map model of which serials
// should be live or detached, then checks every serial that could have been used.
TEST(NodeTable, AgreesWithAMapThroughInsertsRemovalsAndRestores) {
    struct Case {
        const char* what;
        uint32_t step;  // distance between the serials tried
    };
    // The serials tried are 1 + k * step for k below 5000. With step 1 << 17 the largest is 1 +
    // 4999 * 131072 = 655228929, still within uint32_t.
    const Case cases[] = {{"serials in order", 1}, {"serials far apart", 65536}, {"serials a table apart", 1u << 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dravo::NodeTable<Item> table;
        std::map<uint32_t, Item*> live;
        // Keeps the slot that detach returned, since attach and release take that slot rather than
        // the serial alone.
        std::map<uint32_t, uint32_t> detached;  // serial -> slot
        // A fixed seed makes every run take the same operations.
        std::mt19937 random(7);
        const uint32_t serials = 5000;
        for (int step = 0; step < 40000; ++step) {
            uint32_t serial = 1 + (random() % serials) * c.step;
            unsigned op = random() % 4;
            // A serial in neither map is always inserted, whatever op was drawn. Each other branch
            // needs both the serial's state and one op, so some steps do nothing.
            if (!live.count(serial) && !detached.count(serial)) {
                Item& n = table.insert(serial);
                EXPECT_TRUE(n.text.empty()) << "a freed slot comes back cleared";
                n.serial = serial;
                n.text = "object " + std::to_string(serial);
                live[serial] = &n;
            } else if (live.count(serial) && op == 0) {
                detached[serial] = table.detach(serial);
                live.erase(serial);
            } else if (live.count(serial) && op == 1) {
                table.release(table.detach(serial));
                live.erase(serial);
            } else if (detached.count(serial) && op == 2) {
                table.attach(serial, detached[serial]);
                detached.erase(serial);
                // attach returns nothing here, so the node is fetched with find before its text is
                // compared.
                live[serial] = table.find(serial);
                EXPECT_EQ(live[serial]->text, "object " + std::to_string(serial)) << "restored as it was";
            } else if (detached.count(serial) && op == 3) {
                table.release(detached[serial]);
                detached.erase(serial);
            }
        }
        EXPECT_EQ(table.size(), live.size());
        for (uint32_t i = 0; i < serials; ++i) {
            uint32_t serial = 1 + i * c.step;
            auto it = live.find(serial);
            Item* found = table.find(serial);
            if (it == live.end()) {
                EXPECT_EQ(found, nullptr) << serial;
            } else {
                // The reference insert returned must stay valid while the table grows, so find has
                // to give back the same address.
                EXPECT_EQ(found, it->second) << "the node stays where it was made: " << serial;
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(found->serial, serial);
            }
        }
        // Serial 0 is never inserted, because every serial tried is at least 1.
        EXPECT_EQ(table.find(0), nullptr);
    }
}

}  // namespace
}  // namespace dravotest
