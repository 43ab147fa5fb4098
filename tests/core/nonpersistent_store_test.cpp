// Values of non-persistent attributes: keys, kinds, and how a value set on an
// archetype reaches its derived objects and instances.
#include <gtest/gtest.h>

#include "ardo/nonpersistent_store.h"
#include "ardo/uml.h"
#include "text_object.h"

using namespace Ardo;
using ArdoTest::TextNetwork;
using ArdoTest::TextObject;

namespace {

// Meta class A declares attribute x; the objects are of class B (derived
// from A in the model's eyes; the store never looks at the object's class).
struct Model {
    // The names A, B and x are what the store's keys are built from. x is made a child of classA,
    // and the class part of its keys, "A", comes from that parent and not from the objects' class
    // B.
    Model() {
        TextObject::of(classA)->setText(Uml::Class::metaAttr_name, "A");
        TextObject::of(classB)->setText(Uml::Class::metaAttr_name, "B");
        TextObject::of(x)->setText(Uml::Attribute::metaAttr_name, "x");
        x.implementation()->setParent(classA.implementation(), noParentRole, true);
    }
    // Each call makes a new object of class B in this model's network.
    ObjectHandle object() { return TextObject::make(&classB, &network); }
    // With false, entry() for an id that has no values returns the shared empty entry instead of
    // inserting one, as the first test checks.
    NonpersistentEntry& entryOf(const ObjectHandle& o) {
        return network.nonpersistentStore().entry(o.uniqueId(), false);
    }

    TextNetwork network;
    Uml::Class classA{TextObject::create()};
    Uml::Class classB{TextObject::create()};
    Uml::Attribute x{TextObject::create()};
};

}  // namespace

// Every kind reads as zero, false, an empty string or an empty list when nothing was set.
TEST(NonpersistentStore, AbsentValuesReadAsZeroWithoutCreatingAnEntry) {
    Model m;
    ObjectHandle o = m.object();
    ObjectImplementation* p = o.implementation();
    EXPECT_EQ(p->getNonpersistentStringAttribute(m.x), "");
    EXPECT_EQ(p->getNonpersistentIntegerAttribute(m.x), 0);
    EXPECT_EQ(p->getNonpersistentRealAttribute(m.x), 0.0);
    EXPECT_FALSE(p->getNonpersistentBooleanAttribute(m.x));
    EXPECT_TRUE(p->getNonpersistentStringArrayAttribute(m.x).empty());
    EXPECT_TRUE(p->getNonpersistentIntegerArrayAttribute(m.x).empty());
    EXPECT_TRUE(p->getNonpersistentRealArrayAttribute(m.x).empty());
    EXPECT_TRUE(p->getNonpersistentBooleanArrayAttribute(m.x).empty());
    // Still the shared empty entry: nothing was inserted for the object.
    EXPECT_EQ(&m.entryOf(o), &m.network.nonpersistentStore().entry(0xFFFFFFF0u, false));
}

// Each value is stored under "attribute@declaring class@kind", so the eight kinds of x live side
// by side.
TEST(NonpersistentStore, KeyedByNameDeclaringClassAndKind) {
    Model m;
    ObjectHandle o = m.object();
    ObjectImplementation* p = o.implementation();
    p->setNonpersistentStringAttribute(m.x, "text", true);
    p->setNonpersistentIntegerAttribute(m.x, -3, true);
    p->setNonpersistentRealAttribute(m.x, 2.5, true);
    p->setNonpersistentBooleanAttribute(m.x, true, true);
    p->setNonpersistentStringArrayAttribute(m.x, {"a", "b"}, true);
    p->setNonpersistentIntegerArrayAttribute(m.x, {1, 2}, true);
    p->setNonpersistentRealArrayAttribute(m.x, {0.5}, true);
    p->setNonpersistentBooleanArrayAttribute(m.x, {false, true}, true);

    std::vector<std::string> keys;
    // The entry yields its keys in ascending order, which is the order of the expected list.
    for (const auto& kv : m.entryOf(o)) keys.push_back(kv.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"x@A@bool", "x@A@bool_array", "x@A@double", "x@A@double_array",
                                              "x@A@long", "x@A@long_array", "x@A@string", "x@A@string_array"}));
    EXPECT_EQ(p->getNonpersistentStringAttribute(m.x), "text");
    EXPECT_EQ(p->getNonpersistentIntegerAttribute(m.x), -3);
    EXPECT_EQ(p->getNonpersistentRealAttribute(m.x), 2.5);
    EXPECT_TRUE(p->getNonpersistentBooleanAttribute(m.x));
    EXPECT_EQ(p->getNonpersistentStringArrayAttribute(m.x), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p->getNonpersistentIntegerArrayAttribute(m.x), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(p->getNonpersistentRealArrayAttribute(m.x), (std::vector<double>{0.5}));
    EXPECT_EQ(p->getNonpersistentBooleanArrayAttribute(m.x), (std::vector<bool>{false, true}));

    // Only "x@A@long" changes; the string value stays.
    p->setNonpersistentIntegerAttribute(m.x, 9, true);  // replaces only its own kind
    EXPECT_EQ(p->getNonpersistentIntegerAttribute(m.x), 9);
    EXPECT_EQ(p->getNonpersistentStringAttribute(m.x), "text");
}

// arch has the subtype sub, which has the subtype subOfSub, and arch also has the instance inst. A
// value set on an object is read by the objects below it that hold none of their own.
TEST(NonpersistentStore, ArchetypeValuesFlowDownUnlessSetLocally) {
    Model m;
    ObjectHandle arch = m.object(), sub = m.object(), subOfSub = m.object(), inst = m.object();
    TextObject::derive(arch, sub, true);
    TextObject::derive(sub, subOfSub, true);
    TextObject::derive(arch, inst, false);
    auto value = [&](const ObjectHandle& o) { return o.implementation()->getNonpersistentStringAttribute(m.x); };

    // Setting with false on an object that has no archetype reaches every object below it.
    arch.implementation()->setNonpersistentStringAttribute(m.x, "default", false);
    for (const ObjectHandle& o : {arch, sub, subOfSub, inst}) EXPECT_EQ(value(o), "default");
    EXPECT_EQ(m.entryOf(arch).count("x@A@string_is_desycnhed"), 0u);  // no archetype, no marker

    sub.implementation()->setNonpersistentStringAttribute(m.x, "local", true);
    // Setting sub's own value marks it with the "_is_desycnhed" key, spelled as it stands, so
    // later values from arch pass it by.
    EXPECT_TRUE(m.entryOf(sub).at("x@A@string_is_desycnhed").booleanValue);
    // subOfSub now reads sub's value.
    EXPECT_EQ(value(subOfSub), "local");
    EXPECT_EQ(value(arch), "default");

    // A new value on arch passes down through sub to subOfSub and to inst, while sub's marker
    // keeps sub's own value.
    arch.implementation()->setNonpersistentStringAttribute(m.x, "changed", true);
    EXPECT_EQ(value(arch), "changed");
    EXPECT_EQ(value(sub), "local");         // kept its own value
    EXPECT_EQ(value(subOfSub), "changed");  // but passed the new one on
    EXPECT_EQ(value(inst), "changed");
    // The passed-down write leaves subOfSub unmarked.
    EXPECT_EQ(m.entryOf(subOfSub).count("x@A@string_is_desycnhed"), 0u);
}

// elsewhere lives in another network, so the value passed down from arch is written to that
// network's store under elsewhere's id, and m.network holds nothing for it.
TEST(NonpersistentStore, EachObjectUsesItsOwnNetworksStore) {
    Model m;
    TextNetwork other;
    ObjectHandle arch = m.object();
    ObjectHandle elsewhere = TextObject::make(&m.classB, &other);
    TextObject::derive(arch, elsewhere, false);
    arch.implementation()->setNonpersistentIntegerAttribute(m.x, 5, false);
    EXPECT_EQ(other.nonpersistentStore().entry(elsewhere.uniqueId(), false).at("x@A@long").integerValue, 5);
    EXPECT_EQ(m.network.nonpersistentStore().entry(elsewhere.uniqueId(), false).size(), 0u);
}

// Without a network, reads give zero but writes throw. A read through the null object throws as
// well.
TEST(NonpersistentStore, ObjectsOutsideANetworkReadZeroAndRefuseWrites) {
    Model m;
    ObjectHandle loose = TextObject::make(&m.classB, nullptr);
    EXPECT_EQ(loose.implementation()->getNonpersistentIntegerAttribute(m.x), 0);
    try {
        loose.implementation()->setNonpersistentIntegerAttribute(m.x, 1, true);
        FAIL();
    } catch (const ardo_exception& e) {
        EXPECT_STREQ(e.what(), "Non-persistent attribute values need a data network: the object belongs to none");
    }
    EXPECT_THROW(Ardo::null.implementation()->getNonpersistentStringAttribute(m.x), ardo_exception);
}
