// Accessor records over the meta-model's typed handles, read and written
// through fake objects whose classes are bound to the static class handles.
#include <gtest/gtest.h>

#include "ardo/accessors.h"
#include "ardo/uml.h"
#include "message_of.h"
#include "text_object.h"

using Ardo::ObjectHandle;
using ArdoTest::messageOf;
using ArdoTest::TextObject;

namespace {

// Binds the static class handles the accessors test against to fake class
// objects for the test's duration.
class Accessors : public ::testing::Test {
protected:
    // Before each test, the three static class handles point at new fake class objects, so
    // object() can use their addresses as class identity.
    void SetUp() override {
        for (Uml::Class* c : bound) *c = Uml::Class(TextObject::create());
    }
    // The handles are static, so resetting them keeps one test's fake classes from carrying over
    // into the next.
    void TearDown() override {
        for (Uml::Class* c : bound) *c = Uml::Class();
    }
    // An object of the class whose static handle is at `cls`.
    static ObjectHandle object(const Uml::Class& cls, uint32_t id = 0) { return TextObject::make(&cls, nullptr, id); }
    // The child is created through the parent's implementation under role, with cls as its class,
    // and comes back as a plain handle.
    static ObjectHandle child(const ObjectHandle& parent, const Uml::CompositionChildRole& role,
                              const Uml::Class& cls) {
        return ObjectHandle(parent.implementation()->createChild(role, cls, nullptr, false, true, false));
    }

    // Class, Attribute and Association are the only classes these tests make objects of.
    Uml::Class* bound[3] = {&Uml::Class::metaClass, &Uml::Attribute::metaClass, &Uml::Association::metaClass};
};

}  // namespace

// The attributes role holds two attributes set directly and one association created as a child.
// attributes() must drop the association and sort the rest by id, 800 before 900, though 900 was
// inserted first.
TEST_F(Accessors, ChildrenAreFilteredByRoleAndKindAndOrderedById) {
    Uml::Class cls(object(Uml::Class::metaClass).implementation()->clone());
    ObjectHandle high = object(Uml::Attribute::metaClass, 900);
    ObjectHandle low = object(Uml::Attribute::metaClass, 800);
    cls.implementation()->setChildren(Uml::Class::metaChildRole_attributes,
                                      {high.implementation(), low.implementation()}, true);
    child(cls, Uml::Class::metaChildRole_attributes, Uml::Association::metaClass);  // another kind
    ObjectHandle tagged = child(cls, Uml::Class::metaChildRole_tagValues, Uml::Attribute::metaClass);

    std::set<Uml::Attribute> attrs = cls.attributes();
    std::vector<uint32_t> ids;
    for (const Uml::Attribute& a : attrs) ids.push_back(a.uniqueId());
    EXPECT_EQ(ids, (std::vector<uint32_t>{800, 900}));

    // noChildRole widens the search to every role but still filters by kind, so high, low and the
    // tag-values attribute give 3.
    std::set<Uml::Attribute> anyRole = Ardo::ChildrenAccessor<Uml::Attribute>(cls.implementation(), Ardo::noChildRole);
    EXPECT_EQ(anyRole.size(), 3u);
    EXPECT_EQ(anyRole.count(Uml::Attribute(tagged.implementation()->clone())), 1u);
}

TEST_F(Accessors, SingleChildIsNullWhenAbsentAndChecksForMore) {
    ObjectHandle parent = object(Uml::Class::metaClass);
    const Uml::CompositionChildRole& role = Uml::Class::metaChildRole_attributes;
    Uml::Attribute none = Ardo::ChildAccessor<Uml::Attribute>(parent.implementation(), role);
    EXPECT_FALSE(none);

    ObjectHandle one = child(parent, role, Uml::Attribute::metaClass);
    Uml::Attribute found = Ardo::ChildAccessor<Uml::Attribute>(parent.implementation(), role);
    EXPECT_EQ(found, one);

    ObjectHandle two = child(parent, role, Uml::Attribute::metaClass);
    // With two children in the role, the single-child read fails with the size assertion text.
    EXPECT_EQ(messageOf([&] { Uml::Attribute a = Ardo::ChildAccessor<Uml::Attribute>(parent.implementation(), role); }),
              "a.size() <= 1");
    EXPECT_EQ(TextObject::of(one)->references(), 3);  // handle, parent, `found`: the failed read kept none
}

TEST_F(Accessors, ParentIsCastToTheExpectedClass) {
    ObjectHandle cls = object(Uml::Class::metaClass);
    Uml::Attribute attr(
        child(cls, Uml::Class::metaChildRole_attributes, Uml::Attribute::metaClass).implementation()->clone());
    Uml::Class parent = attr.parent();
    EXPECT_EQ(parent, cls);

    ObjectHandle assoc = object(Uml::Association::metaClass);
    Uml::Attribute misplaced(
        child(assoc, Uml::Class::metaChildRole_attributes, Uml::Attribute::metaClass).implementation()->clone());
    // An attribute under an association has a parent of the wrong class, so the cast to Class
    // fails instead of giving null.
    EXPECT_EQ(messageOf([&] { Uml::Class c = misplaced.parent(); }), "Invalid cast");

    Uml::Attribute loose(object(Uml::Attribute::metaClass).implementation()->clone());
    // With no parent at all, the cast gives a null Class rather than an error.
    EXPECT_FALSE(static_cast<Uml::Class>(loose.parent()));
}

TEST_F(Accessors, PeersAreReplacedAddedAndCleared) {
    Uml::Class cls(object(Uml::Class::metaClass).implementation()->clone());
    Uml::Class a(object(Uml::Class::metaClass, 500).implementation()->clone());
    Uml::Class b(object(Uml::Class::metaClass, 400).implementation()->clone());
    TextObject* store = TextObject::of(cls);

    // Assigning a whole set replaces the base types, and the fake store records it as a direct
    // write.
    cls.baseTypes() = std::set<Uml::Class>{a};
    EXPECT_TRUE(store->lastDirect);
    // += returns the resulting set, so adding a again still leaves one element.
    EXPECT_EQ(cls.baseTypes() += a, (std::set<Uml::Class>{a}));
    EXPECT_EQ(cls.baseTypes() += b, (std::set<Uml::Class>{a, b}));
    std::set<Uml::Class> bases = cls.baseTypes();
    // The set orders by unique id, so b (400) comes first though it was added last.
    EXPECT_EQ(bases.begin()->uniqueId(), 400u);

    // target() is read and written through a Class-kind fake object; assigning an empty Class
    // clears it.
    Uml::AssociationRole role(object(Uml::Class::metaClass).implementation()->clone());
    role.target() = a;
    EXPECT_EQ(static_cast<Uml::Class>(role.target()), a);
    role.target() = Uml::Class();
    EXPECT_FALSE(static_cast<Uml::Class>(role.target()));
}

TEST_F(Accessors, LinkAccessorsUseTheirAccessModes) {
    ObjectHandle link = object(Uml::Association::metaClass);
    Uml::Class end(object(Uml::Class::metaClass).implementation()->clone());
    const Uml::AssociationRole& role = Uml::AssociationRole::metaRole_target;

    // The end is written and read on the link object itself, while the peers view of the same role
    // stays empty, so the two accessors use different modes.
    Ardo::LinkEndAccessor<Uml::Class>(link.implementation(), role) = end;
    EXPECT_EQ(static_cast<Uml::Class>(Ardo::LinkEndAccessor<Uml::Class>(link.implementation(), role)), end);
    EXPECT_TRUE(Ardo::PeersAccessor<Uml::Class>(link.implementation(), role).operator std::set<Uml::Class>().empty());

    ObjectHandle obj = object(Uml::Class::metaClass);
    // The association is stored in LINKS mode, so both the set form and the single-link form find
    // it.
    obj.implementation()->setAssociation(role, {link.implementation()}, Ardo::LINKS, true);
    std::set<Uml::Association> links = Ardo::LinksAccessor<Uml::Association>(obj.implementation(), role, role);
    EXPECT_EQ(links.size(), 1u);
    Uml::Association single = Ardo::LinkAccessor<Uml::Association>(obj.implementation(), role, role);
    EXPECT_EQ(single, link);
}

TEST_F(Accessors, AttributesRoundTripAsDirectWrites) {
    Uml::Attribute attr(object(Uml::Attribute::metaClass).implementation()->clone());
    // Assignment returns the written value, so one comparison checks both the write and its
    // result.
    EXPECT_EQ(attr.name() = "speed", "speed");
    EXPECT_EQ(std::string(attr.name()), "speed");
    EXPECT_TRUE(TextObject::of(attr)->lastDirect);
    attr.ordered() = true;
    EXPECT_TRUE(static_cast<bool>(attr.ordered()));
    // -1 comes back unchanged as a signed 64-bit value.
    attr.max() = -1;
    EXPECT_EQ(static_cast<int64_t>(attr.max()), -1);
    // A read through a default handle fails with the null-handle message instead of returning an
    // empty string.
    EXPECT_EQ(messageOf([] { std::string n = Uml::Attribute().name(); }), "Object handle is null");
}

TEST_F(Accessors, ArchetypeIsCastToTheExpectedClass) {
    ObjectHandle archetype = object(Uml::Class::metaClass);
    ObjectHandle derived = object(Uml::Class::metaClass);
    // Before derive, the object has no archetype and the cast gives a null Class.
    EXPECT_FALSE(static_cast<Uml::Class>(Ardo::ArchetypeAccessor<Uml::Class>(derived.implementation())));
    TextObject::derive(archetype, derived, true);
    EXPECT_EQ(static_cast<Uml::Class>(Ardo::ArchetypeAccessor<Uml::Class>(derived.implementation())), archetype);
    // Reading the Class-kind archetype as an Attribute fails with the same cast message as
    // parent().
    EXPECT_EQ(messageOf([&] { Uml::Attribute a = Ardo::ArchetypeAccessor<Uml::Attribute>(derived.implementation()); }),
              "Invalid cast");
}
