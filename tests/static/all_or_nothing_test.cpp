// Work run all or nothing on an in-memory network (a copy by the model
// copier) that fails is taken back: the objects it made are gone, and handles
// to them refused; the values, the values held as an object's own and the
// links it changed in the objects that were there are back, each list in its
// order, in memory, in the saved file and in the references the objects hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ardobase/removed_object.h"
#include "ardobase/static_object.h"
#include "store_fixture.h"

using namespace ::Ardo;
using namespace storetest;

namespace {

struct AllOrNothing : ::testing::Test {
    const Plant& p = plant();
    TempDir dir;
    std::unique_ptr<StaticDataNetwork> network = newPlant(dir.file("plant.mem"));
    ObjectHandle site = network->GetRootObject();
    // An archetype a with ports p1 and p2, its subtype d, units that use each
    // other in a row, a hub with members, and a wire between a's ports.
    ObjectHandle a = named(site, p.Unit, "a");
    ObjectHandle p1 = named(a, p.Port, "p1", p.ports), p2 = named(a, p.Port, "p2", p.ports);
    ObjectHandle d = make(site, p.Unit, noChildRole, a, true);
    ObjectHandle u1 = named(site, p.Unit, "u1"), u2 = named(site, p.Unit, "u2"), u3 = named(site, p.Unit, "u3");
    ObjectHandle hub = named(site, p.Hub, "hub");
    ObjectHandle wire = named(site, p.Wire, "wire");

    void SetUp() override {
        a.setIntegerAttribute(p.count, 5);
        u2.setStringAttribute(p.memo, "u2's memo");
        link(u1, p.uses, {u2, u3, a});
        link(u3, p.uses, {u1});
        link(u2, p.ref, {p1});
        link(hub, p.members, {p1, p2});
        link(wire, p.from, {p1}, TARGETFROMCLASS);
        link(wire, p.to, {p2}, TARGETFROMCLASS);
    }
    void TearDown() override { site = a = p1 = p2 = d = u1 = u2 = u3 = hub = wire = null; }

    // Every object under the site, each before its children: its values,
    // which it holds as its own, its links over each role in the order its
    // list holds them, and its reference count.
    std::vector<std::string> describe() const {
        std::vector<std::string> lines;
        std::vector<ObjectHandle> stack{site};
        while (!stack.empty()) {
            const ObjectHandle o = stack.back();
            stack.pop_back();
            std::string line = nameOf(o) + " refs=" + std::to_string(refsOf(o));
            if (o.type() == p.Unit || o.type() == p.Hub) {
                ObjectImplementation* values = o.implementation();
                line += " count=" + std::to_string(o.getIntegerAttribute(p.count)) +
                        (o.archetype() && values->holdsOwnValue(p.count) ? " (own)" : "") +
                        " memo=" + o.getStringAttribute(p.memo) +
                        " tags=" + std::to_string(values->getStringArrayAttribute(p.tags).size());
                for (const Uml::AssociationRole* role : {&p.uses, &p.usedBy, &p.ref})
                    line += " " + std::string(role->name()) + ":" + namesOf(peers(o, *role));
            }
            if (o.type() == p.Hub) line += " members:" + namesOf(peers(o, p.members));
            if (o.type() == p.Port)
                for (const Uml::AssociationRole* role : {&p.refBy, &p.group, &p.to, &p.from})
                    line += " " + std::string(role->name()) + ":" + namesOf(peers(o, *role, LINKS));
            lines.push_back(line);
            const std::vector<ObjectHandle> below = children(o);
            stack.insert(stack.end(), below.rbegin(), below.rend());
        }
        return lines;
    }

    std::string saved(const std::string& name) {
        network->SaveAs(dir.file(name));
        return readFile(dir.file(name));
    }
};

TEST_F(AllOrNothing, FailedWorkIsTakenBack) {
    const std::vector<std::string> before = describe();
    const std::string file = saved("before.mem");
    const size_t live = liveObjects();
    std::vector<ObjectHandle> made;
    EXPECT_EQ(messageOf([&] {
                  network->allOrNothing([&] {
                      a.setIntegerAttribute(p.count, 9);  // reaches d
                      d.setIntegerAttribute(p.count, 8);  // its own from now on
                      u1.implementation()->setStringArrayAttribute(p.tags, {"t"}, true);
                      u2.setStringAttribute(p.memo, "changed");
                      made.push_back(named(site, p.Unit, "n"));
                      made.push_back(named(a, p.Port, "p3", p.ports));  // and its copy in d
                      made.push_back(make(site, p.Unit, noChildRole, a, false));
                      link(u1, p.uses, {a, made[0], u3});
                      link(made[0], p.uses, {u2, u1});
                      link(u3, p.uses, {});
                      link(u2, p.ref, {made[1]});
                      link(hub, p.members, {p2, made[1], p1});
                      link(wire, p.to, {made[1]}, TARGETFROMCLASS);
                      ObjectHandle gone = named(site, p.Unit, "gone");
                      link(gone, p.uses, {u1});
                      gone.eraseObject();
                      link(u1, p.uses, {u2, u3});
                      throw ardo_exception("refused");
                  });
              }),
              "refused");
    EXPECT_EQ(describe(), before);
    EXPECT_EQ(saved("after.mem"), file);
    for (const ObjectHandle& o : made) EXPECT_EQ(messageOf([&] { (void)o.isSubtype(); }), removedObject);
    made.clear();
    EXPECT_EQ(liveObjects(), live);
}

// Work that succeeds keeps what it did; a failed run inside another takes
// back what it did itself, and the outer one, failing, what both did.
TEST_F(AllOrNothing, EachRunTakesBackWhatItDid) {
    network->allOrNothing([&] { link(u3, p.uses, {u1, u2}); });
    EXPECT_EQ(namesOf(peers(u3, p.uses)), "u1 u2");
    const std::vector<std::string> before = describe();
    const std::string file = saved("before.mem");
    EXPECT_EQ(messageOf([&] {
                  network->allOrNothing([&] {
                      link(u3, p.uses, {u2});
                      const int64_t count = u1.getIntegerAttribute(p.count);
                      EXPECT_EQ(messageOf([&] {
                                    network->allOrNothing([&] {
                                        named(site, p.Unit, "inner");
                                        u1.setIntegerAttribute(p.count, 1);
                                        throw ardo_exception("inner refusal");
                                    });
                                }),
                                "inner refusal");
                      // Taken back before the outer work goes on.
                      EXPECT_EQ(u1.getIntegerAttribute(p.count), count);
                      EXPECT_EQ(namesOf(peers(u3, p.uses)), "u2");
                      u1.setIntegerAttribute(p.count, 2);
                      throw ardo_exception("outer refusal");
                  });
              }),
              "outer refusal");
    EXPECT_EQ(describe(), before);
    EXPECT_EQ(saved("after.mem"), file);
}

// A close keeps the model in memory: work that closes the network and then
// fails leaves the model as it was before the run, whatever the close wrote.
TEST_F(AllOrNothing, WorkThatClosesTheNetworkIsTakenBackInMemory) {
    const std::vector<std::string> before = describe();
    ObjectHandle made;
    EXPECT_EQ(messageOf([&] {
                  network->allOrNothing([&] {
                      made = named(site, p.Unit, "written");
                      ObjectHandle(u1).eraseObject();
                      network->CloseWithUpdate();
                      throw ardo_exception("refused");
                  });
              }),
              "refused");
    EXPECT_EQ(describe(), before);
    EXPECT_EQ(messageOf([&] { (void)made.isSubtype(); }), removedObject);
}

}  // namespace
