// Handles, the null object, ordering by signed id and creation with an
// archetype.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "ardo/object_handle.h"
#include "ardo/uml.h"
#include "message_of.h"
#include "text_object.h"

using Ardo::ObjectHandle;
using ArdoTest::TextObject;

namespace {

// Any attribute does for the calls below: each is expected to fail with the null-handle message,
// so the argument's value is never what the test checks.
const Uml::Attribute& someAttr = Uml::Attribute::metaAttr_name;

// Backends built apart from the framework call through the object
// interface's table, so each operation keeps its slot, and what we add comes
// after the fixed ones. Under the Itanium C++ ABI on x86 (g++ and clang), a
// pointer to a virtual member holds 1 plus its slot's offset in the table.
template <class F>
long slotOf(F member) {
    // The layout read here is two words. The first holds a function's address, or for a virtual
    // member 1 plus the member's byte offset in the table. The second is the this-adjustment,
    // which slotOf does not use.
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    // The assertion stops the build where a pointer to member has another size, since the copy
    // below would then read the wrong layout.
    static_assert(sizeof rep == sizeof member, "an Itanium pointer to member");
    // Copying the bytes is how the representation is read, because a pointer to member cannot be
    // cast to an integer or a struct.
    std::memcpy(&rep, &member, sizeof rep);
    // An odd first word marks a virtual member. A plain function address is taken as even, so a
    // non-virtual member gives -1 and fails the slot check.
    if (rep.ptr % 2 == 0) return -1;  // not virtual
    // Example with 8-byte pointers: a first word of 17 gives (17 - 1) / 8 = 2, the third slot.
    return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

}  // namespace

// The null object answers clone with itself, accepts release and reports id 0. Every other
// operation listed throws ardo_exception with one and the same message.
TEST(NullHandle, EveryOperationButCloneReleaseAndIdThrows) {
    Ardo::ObjectImplementation* n = Ardo::null.implementation();
    EXPECT_EQ(n, &Ardo::_null);
    EXPECT_EQ(n->clone(), n);
    n->release();
    EXPECT_EQ(n->uniqueId(), 0u);

    // An empty list serves as the argument for setChildren and setAssociation.
    std::vector<Ardo::ObjectImplementation*> none;
    // Each operation is wrapped in a callable so the loop can run them one by one and name a
    // failing one by its index.
    const std::function<void()> ops[] = {
        [&] { n->getDataNetwork(); },
        [&] { n->type(); },
        [&] { n->getStringAttribute(someAttr); },
        [&] { n->setStringAttribute(someAttr, "x", true); },
        [&] { n->getBooleanAttribute(someAttr); },
        [&] { n->setBooleanAttribute(someAttr, true, true); },
        [&] { n->getIntegerAttribute(someAttr); },
        [&] { n->setIntegerAttribute(someAttr, 1, true); },
        [&] { n->getRealAttribute(someAttr); },
        [&] { n->setRealAttribute(someAttr, 1.0, true); },
        [&] { n->getStringArrayAttribute(someAttr); },
        [&] { n->setStringArrayAttribute(someAttr, {}, true); },
        [&] { n->getBooleanArrayAttribute(someAttr); },
        [&] { n->setBooleanArrayAttribute(someAttr, {}, true); },
        [&] { n->getIntegerArrayAttribute(someAttr); },
        [&] { n->setIntegerArrayAttribute(someAttr, {}, true); },
        [&] { n->getRealArrayAttribute(someAttr); },
        [&] { n->setRealArrayAttribute(someAttr, {}, true); },
        [&] { n->getParent(Ardo::noParentRole); },
        [&] { n->setParent(nullptr, Ardo::noParentRole, true); },
        [&] { n->detach(); },
        [&] { n->getChildren(Ardo::noChildRole, Uml::Class()); },
        [&] { n->setChildren(Ardo::noChildRole, none, true); },
        [&] { n->createChild(Ardo::noChildRole, Uml::Class(), nullptr, false, true, false); },
        [&] { n->hasRealArchetype(); },
        [&] { n->isSubtype(); },
        [&] { n->isInstance(); },
        [&] { n->getAssociation(Uml::Class::metaRole_baseTypes, 0); },
        [&] { n->setAssociation(Uml::Class::metaRole_baseTypes, none, 0, true); },
        [&] { n->getDerived(); },
        [&] { n->getInstances(); },
        [&] { n->getArchetype(); },
        [&] { n->getCopies(); },
    };
    // ADD_FAILURE records an operation that did not throw without stopping, so the later ones are
    // still checked. An exception of a type other than ardo_exception leaves the loop and fails
    // the test.
    for (size_t i = 0; i < std::size(ops); ++i) {
        try {
            ops[i]();
            ADD_FAILURE() << "operation " << i << " did not throw";
        } catch (const Ardo::ardo_exception& e) {
            EXPECT_STREQ(e.what(), "Object handle is null") << "operation " << i;
        }
    }
}

TEST(ObjectInterface, EveryOperationKeepsItsSlot) {
#if !defined(__x86_64__) && !defined(__i386__)
    GTEST_SKIP() << "pointers to virtual members are read as the Itanium ABI lays them out on x86";
#endif
    using O = Ardo::ObjectImplementation;
    // Each row's index is the slot its member must hold, from clone at 0 to getCopies at 39. A
    // member that is not virtual reads as -1 and fails.
    const std::pair<const char*, long> slots[] = {
        {"clone", slotOf(&O::clone)},
        {"release", slotOf(&O::release)},
        {"getDataNetwork", slotOf(&O::getDataNetwork)},
        {"type", slotOf(&O::type)},
        {"uniqueId", slotOf(&O::uniqueId)},
        {"getStringAttribute", slotOf(&O::getStringAttribute)},
        {"setStringAttribute", slotOf(&O::setStringAttribute)},
        {"getBooleanAttribute", slotOf(&O::getBooleanAttribute)},
        {"setBooleanAttribute", slotOf(&O::setBooleanAttribute)},
        {"getIntegerAttribute", slotOf(&O::getIntegerAttribute)},
        {"setIntegerAttribute", slotOf(&O::setIntegerAttribute)},
        {"getRealAttribute", slotOf(&O::getRealAttribute)},
        {"setRealAttribute", slotOf(&O::setRealAttribute)},
        {"getStringArrayAttribute", slotOf(&O::getStringArrayAttribute)},
        {"setStringArrayAttribute", slotOf(&O::setStringArrayAttribute)},
        {"getBooleanArrayAttribute", slotOf(&O::getBooleanArrayAttribute)},
        {"setBooleanArrayAttribute", slotOf(&O::setBooleanArrayAttribute)},
        {"getIntegerArrayAttribute", slotOf(&O::getIntegerArrayAttribute)},
        {"setIntegerArrayAttribute", slotOf(&O::setIntegerArrayAttribute)},
        {"getRealArrayAttribute", slotOf(&O::getRealArrayAttribute)},
        {"setRealArrayAttribute", slotOf(&O::setRealArrayAttribute)},
        {"getParent", slotOf(&O::getParent)},
        {"setParent", slotOf(&O::setParent)},
        {"detach", slotOf(&O::detach)},
        {"getChildren", slotOf(&O::getChildren)},
        {"setChildren", slotOf(&O::setChildren)},
        {"createChild", slotOf(&O::createChild)},
        {"hasRealArchetype", slotOf(&O::hasRealArchetype)},
        {"isSubtype", slotOf(&O::isSubtype)},
        {"isInstance", slotOf(&O::isInstance)},
        {"getAssociation", slotOf(&O::getAssociation)},
        {"setAssociation", slotOf(&O::setAssociation)},
        {"getDerived", slotOf(&O::getDerived)},
        {"getInstances", slotOf(&O::getInstances)},
        {"getArchetype", slotOf(&O::getArchetype)},
        {"networkOrder", slotOf(&O::networkOrder)},
        {"inheritedChildDeletionRefusal", slotOf(&O::inheritedChildDeletionRefusal)},
        {"holdsOwnValue", slotOf(&O::holdsOwnValue)},
        {"knownUniqueId", slotOf(&O::knownUniqueId)},
        {"getCopies", slotOf(&O::getCopies)},
    };
    // The member's name is printed with a mismatch, so a moved slot shows which operation moved.
    for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i].second, static_cast<long>(i)) << slots[i].first;
}

// A default handle, one made from nullptr and a copy of null all hold the single null object
// _null. They compare equal and convert to false.
TEST(NullHandle, ComparesAndConvertsAsEmpty) {
    ObjectHandle a;
    ObjectHandle b(nullptr);
    ObjectHandle c(Ardo::null);
    EXPECT_EQ(a.implementation(), &Ardo::_null);
    EXPECT_EQ(b.implementation(), &Ardo::_null);
    EXPECT_EQ(c.implementation(), &Ardo::_null);
    EXPECT_TRUE(a == c);
    EXPECT_TRUE(!Ardo::null);
    EXPECT_FALSE(static_cast<bool>(Ardo::null));
    // The null object answers the id itself with 0, while type, parent and archetype throw.
    EXPECT_EQ(Ardo::null.uniqueId(), 0u);
    EXPECT_THROW(Ardo::null.type(), Ardo::ardo_exception);
    EXPECT_THROW(Ardo::null.parent(), Ardo::ardo_exception);
    EXPECT_THROW(Ardo::null.archetype(), Ardo::ardo_exception);
}

// Handles order by unique id read as a signed 32-bit value. 0x80000001 reads as -2147483647, so
// high sorts before null (0), which sorts before 5 and 7.
TEST(Handle, OrdersBySignedUniqueId) {
    ObjectHandle high = TextObject::make(nullptr, nullptr, 0x80000001u);  // negative as signed
    ObjectHandle low = TextObject::make(nullptr, nullptr, 5);
    ObjectHandle mid = TextObject::make(nullptr, nullptr, 7);
    EXPECT_TRUE(high < Ardo::null);
    EXPECT_TRUE(Ardo::null < low);
    // The set orders its elements with the handles' operator<, so iterating it gives the ids in
    // that signed order whatever the insertion order.
    std::set<ObjectHandle> s{mid, Ardo::null, low, high};
    std::vector<uint32_t> ids;
    for (const ObjectHandle& h : s) ids.push_back(h.uniqueId());
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x80000001u, 0u, 5u, 7u}));
}

TEST(Handle, CopiesAndAssignmentsKeepOneReferenceEach) {
    ObjectHandle a = TextObject::make();
    TextObject* obj = TextObject::of(a);
    // references() counts the handles that hold the object; a alone gives 1.
    EXPECT_EQ(obj->references(), 1);
    {
        ObjectHandle b(a);
        EXPECT_EQ(obj->references(), 2);
        // Assigning a handle that already holds the same object leaves the count at 2. The
        // assignment returns the right-hand handle, as the address check shows.
        const ObjectHandle& result = (b = a);
        EXPECT_EQ(&result, &a);  // the right-hand handle
        EXPECT_EQ(obj->references(), 2);
        ObjectHandle& alias = b;
        // Self-assignment through an alias also leaves 2: the object is neither released nor taken
        // twice.
        b = alias;
        EXPECT_EQ(obj->references(), 2);
        // Assigning null drops b's reference, leaving only a's.
        b = Ardo::null;
        EXPECT_EQ(obj->references(), 1);
    }
    // b's destruction at the end of the block releases nothing of obj, since b already held null.
    EXPECT_EQ(obj->references(), 1);
}

TEST(Handle, ArchetypeDerivedAndInstances) {
    ObjectHandle arch = TextObject::make();
    ObjectHandle sub = TextObject::make();
    ObjectHandle inst1 = TextObject::make();
    ObjectHandle inst2 = TextObject::make();
    EXPECT_FALSE(arch.archetype());
    EXPECT_TRUE(arch.derived().empty());
    EXPECT_TRUE(arch.instances().empty());

    // derive with true makes a subtype, listed by derived(). With false it makes an instance,
    // listed by instances().
    TextObject::derive(arch, sub, true);
    TextObject::derive(arch, inst2, false);
    TextObject::derive(arch, inst1, false);
    EXPECT_EQ(sub.archetype(), arch);
    EXPECT_EQ(arch.derived(), (std::set<ObjectHandle>{sub}));
    // The sets compare in id order, so inst2 being derived before inst1 does not matter.
    EXPECT_EQ(arch.instances(), (std::set<ObjectHandle>{inst1, inst2}));
    EXPECT_TRUE(sub.isSubtype());
    EXPECT_TRUE(inst1.isInstance());
    // Only inst1 holds its object: the handles in the temporary sets compared above were released
    // along with those sets.
    EXPECT_EQ(TextObject::of(inst1)->references(), 1);  // the set's copies are gone
}

TEST(CreateWithArchetype, NullArchetypeMakesAPlainChild) {
    ObjectHandle parent = TextObject::make();
    // Subtype true is ignored without an archetype.
    ObjectHandle child(Ardo::createWithArchetype(Uml::Class::metaClass, parent, Ardo::noChildRole, &Ardo::_null, true));
    // With &_null as archetype the child gets the given parent and class and no archetype at all.
    EXPECT_EQ(child.parent(), parent);
    EXPECT_FALSE(child.archetype());
    EXPECT_EQ(&child.type(), &Uml::Class::metaClass);
}

// An archetype of class a yields a subtype of class a with a real archetype. Asking for class b
// with the same archetype throws and leaves the parent's children as they were.
TEST(CreateWithArchetype, ArchetypeMustHaveTheSameClass) {
    Uml::Class a(TextObject::create());
    Uml::Class b(TextObject::create());
    ObjectHandle parent = TextObject::make();
    ObjectHandle archetype = TextObject::make(&a);

    ObjectHandle sub(Ardo::createWithArchetype(a, parent, Ardo::noChildRole, archetype.implementation(), true));
    EXPECT_EQ(sub.archetype(), archetype);
    EXPECT_TRUE(sub.isSubtype());
    EXPECT_TRUE(sub.hasRealArchetype());

    try {
        Ardo::createWithArchetype(b, parent, Ardo::noChildRole, archetype.implementation(), false);
        FAIL();
    } catch (const Ardo::ardo_exception& e) {
        EXPECT_STREQ(e.what(), "Type of archetype and type must be the same!");
    }
    // Nothing was created by the refused call.
    auto children =
        Ardo::detail::toSet<ObjectHandle>(parent.implementation()->getChildren(Ardo::noChildRole, Uml::Class()));
    // The parent's children are listed over the default role with no class filter, and only sub is
    // among them.
    EXPECT_EQ(children, (std::set<ObjectHandle>{sub}));

    try {
        // A null parent is refused with the null-handle message even when no archetype is given.
        Ardo::createWithArchetype(a, Ardo::null, Ardo::noChildRole, nullptr, false);
        FAIL();
    } catch (const Ardo::ardo_exception& e) {
        EXPECT_STREQ(e.what(), "Object handle is null");
    }
}

TEST(CheckedCast, NullHandlePassesUntested) {
    // No meta query is needed for the null handle: it casts to any class.
    Uml::Class cls(Ardo::checkedCast(Ardo::null, Uml::Class::metaClass));
    EXPECT_FALSE(cls);
    // Cast also lets null through, yielding a null attribute.
    Uml::Attribute attr = Uml::Attribute::Cast(Ardo::null);
    EXPECT_FALSE(attr);
}

// obj is of class derived, whose base types are set to {base}. A cast is accepted to the object's
// own class or to an ancestor, and refused to an unrelated class.
TEST(CheckedCast, TestsTheClassAndItsAncestors) {
    Uml::Class base(TextObject::create());
    Uml::Class derived(TextObject::create());
    Uml::Class unrelated(TextObject::create());
    derived.baseTypes() = std::set<Uml::Class>{base};
    ObjectHandle obj = TextObject::make(&derived);

    ObjectHandle asBase(Ardo::checkedCast(obj, base));
    EXPECT_EQ(asBase, obj);
    // Two references are held, by obj and asBase.
    EXPECT_EQ(TextObject::of(obj)->references(), 2);  // the cast took a reference
    ObjectHandle asItself(Ardo::checkedCast(obj, derived));
    EXPECT_EQ(asItself, obj);
    EXPECT_EQ(ArdoTest::messageOf([&] { Ardo::checkedCast(obj, unrelated); }), "Invalid cast");
    // Three references are held, by obj, asBase and asItself; the refused cast left the count
    // unchanged.
    EXPECT_EQ(TextObject::of(obj)->references(), 3);  // none taken by the refused cast
    // isDerivedFrom follows base types upward only: derived from base is true, the reverse is
    // false.
    EXPECT_TRUE(Ardo::isDerivedFrom(derived, base));
    EXPECT_FALSE(Ardo::isDerivedFrom(base, derived));
}
