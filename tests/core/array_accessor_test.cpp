// The accessor of multi-valued String attributes and its element iterators,
// over a meta attribute `defvalue` of a fake object.
#include <gtest/gtest.h>

#include "ardo/array_attributes.h"
#include "ardo/uml.h"
#include "message_of.h"
#include "text_object.h"

using namespace Ardo;
using ArdoTest::messageOf;
using ArdoTest::TextObject;
using Strings = std::vector<std::string>;

namespace {

// An object (itself a meta attribute, whose defvalue is the array under
// test) and its meta attribute `defvalue`, ordered or not.
struct Fixture {
    // The ordered flag is always written, as the text "true" or "false", on the meta attribute
    // that the accessor consults.
    explicit Fixture(bool ordered = false) {
        meta.setText(Uml::Attribute::metaAttr_ordered, ordered ? "true" : "false");
    }
    // Each call builds a fresh accessor over the object's implementation and defvalue, and the
    // tests take a new one for every read or write.
    StringArrayAttributeAccessor array() const { return {obj.implementation(), defvalue}; }
    // stored and store skip the accessor and give the raw text, in which each item ends with ';'.
    std::string stored() const { return TextObject::of(obj)->text(defvalue); }
    void store(const std::string& text) { TextObject::of(obj)->setText(defvalue, text); }

    // The meta attribute whose ordered flag the accessor consults.
    Uml::Attribute defvalue{TextObject::create()};
    // Members are initialised in declaration order, so meta must stay declared after defvalue: it
    // binds to the object that defvalue already holds.
    TextObject& meta = *TextObject::of(defvalue);
    ObjectHandle obj = TextObject::make();
};

}  // namespace

TEST(StringArrayAccessor, ReadsAndAssignsWholeArrays) {
    Fixture f;
    // An array that was never written converts to false, and index 0 still reads as an empty item
    // instead of failing.
    EXPECT_FALSE(static_cast<bool>(f.array()));
    EXPECT_EQ(std::string(f.array()[0]), "");

    // Assignment gives back the items in the order given, and the text keeps that order with a ';'
    // after each item.
    EXPECT_EQ((f.array() = Strings{"c", "a", "b"}), (Strings{"c", "a", "b"}));
    EXPECT_EQ(f.stored(), "c;a;b;");
    // The whole-array write passes true as its last flag, and the fake records that flag in
    // lastDirect.
    EXPECT_TRUE(TextObject::of(f.obj)->lastDirect);
    EXPECT_TRUE(static_cast<bool>(f.array()));
    EXPECT_EQ(static_cast<Strings>(f.array()), (Strings{"c", "a", "b"}));

    // With ordered set, the same c, a, b are stored sorted as a;b;c;.
    Fixture ordered(true);
    ordered.array() = Strings{"c", "a", "b"};
    EXPECT_EQ(ordered.stored(), "a;b;c;");
}

TEST(StringArrayAccessor, AccessorOverTheNullObjectFails) {
    Fixture f;
    // &_null is an object that is null: reading through it reports a null handle. A nullptr
    // implementation fails with the pointer message, both when indexed and when an iterator is
    // built directly.
    StringArrayAttributeAccessor onNull(&_null, f.defvalue);
    EXPECT_EQ(messageOf([&] { Strings items = std::move(onNull); }), "Object handle is null");
    EXPECT_EQ(messageOf([&] { ArrayElementIterator(Strings{}, 0, nullptr, f.defvalue); }), "Object pointer is NULL");
    StringArrayAttributeAccessor onNothing(nullptr, f.defvalue);
    EXPECT_EQ(messageOf([&] { std::move(onNothing)[0]; }), "Object pointer is NULL");
}

TEST(ArrayElementIterator, WritingGrowsTheArray) {
    Fixture f;
    f.store("x;y;");
    // Writing index 3 of the two items x, y pads index 2 with an empty item, which gives
    // x;y;;new;. The iterator then reads back its own write.
    ArrayElementIterator it = f.array()[3];
    it = "new";
    EXPECT_EQ(f.stored(), "x;y;;new;");
    EXPECT_EQ(std::string(it), "new");

    ArrayElementIterator tail = f.array()[5];
    tail += "tail";  // beyond the end: starts from an empty item
    EXPECT_EQ(f.stored(), "x;y;;new;;tail;");
    // Inside the array, += appends to the stored item, so x becomes x+ and the other items stay as
    // they were.
    ArrayElementIterator first = f.array()[0];
    first += "+";
    EXPECT_EQ(f.stored(), "x+;y;;new;;tail;");
}

TEST(ArrayElementIterator, ComparesOnlyIteratorsOverTheSameItems) {
    Fixture f;
    f.store("a;b;c;");
    // one and two start at indices 1 and 2 over the same items a, b, c, so they differ until one
    // is stepped forward.
    ArrayElementIterator one = f.array()[1];
    ArrayElementIterator two = f.array()[2];
    EXPECT_TRUE(one != two);
    EXPECT_FALSE(one == two);
    ArrayElementIteratorBase& stepped = one++;
    EXPECT_EQ(&stepped, &one);  // postfix step returns the advanced iterator
    EXPECT_TRUE(one == two);

    // Writing through two changes the items it holds, so one and two no longer share items and
    // either comparison throws instead of answering.
    two = "changed";
    EXPECT_EQ(messageOf([&] { (void)(one == two); }), "Comparision of two unrelated iterators!");
    EXPECT_EQ(messageOf([&] { (void)(one != two); }), "Comparision of two unrelated iterators!");
}

TEST(ArrayElementIterator, WritesThroughTwoIteratorsBothSurvive) {
    Fixture f;
    f.store("a;b;");
    ArrayElementIterator first = f.array()[0];
    ArrayElementIterator second = f.array()[1];
    // Neither write undoes the other: second was taken while the text was still a;b;, yet it does
    // not put a back.
    first = "A";
    second = "B";  // taken before the first write, yet keeps it
    EXPECT_EQ(f.stored(), "A;B;");
}

TEST(ArrayElementIterator, OrderedAttributesRefusePositionalWrites) {
    // For an ordered attribute, both assignment and += at a position throw, and the stored text
    // stays a;b;.
    Fixture f(true);
    f.store("a;b;");
    ArrayElementIterator it = f.array()[1];
    const char* refusal = "Items at a specified position in ordered attributes can not be set directly!";
    EXPECT_EQ(messageOf([&] { it = "z"; }), refusal);
    EXPECT_EQ(messageOf([&] { it += "z"; }), refusal);
    EXPECT_EQ(f.stored(), "a;b;");
}
