// Meta-model queries on the test diagram (recomputed and memoised) and on the
// meta-model Uml itself.
#include <gtest/gtest.h>

#include <functional>

#include "ardo/meta_construction.h"
#include "ardo/umlext.h"
#include "test_diagram.h"

using namespace Ardo;
using namespace ::Uml;
using testsupport::TestDiagram;

namespace {

// Each overload renders one handle kind. Roles go through effectiveRoleName, so unnamed roles show
// their generated names.
std::string nameOf(const Class& c) { return c.name(); }
std::string nameOf(const Attribute& a) { return a.name(); }
std::string nameOf(const GenericRole& r) { return effectiveRoleName(r); }

// Joins the names with single spaces in the set's own iteration order, which the expected strings
// follow. An empty set gives "".
template <class T>
std::string names(const std::set<T>& s) {
    std::string out;
    for (const T& h : s) out += (out.empty() ? "" : " ") + nameOf(h);
    return out;
}

// Every query answers the same on the plain and on the sealed (memoised)
// copy of the diagram; the table runs on both.
class Queries : public ::testing::TestWithParam<bool> {
protected:
    // GetParam false selects the plain diagram and true selects the sealed one, so each TEST_P
    // runs once on each.
    const TestDiagram& d = testsupport::testDiagram(GetParam());
};

TEST_P(Queries, Inheritance) {
    EXPECT_EQ(names(classWithAncestors(d.Diamond)), "Named Left Right Diamond");  // diamond: Named once
    EXPECT_EQ(names(classWithAncestors(d.Root)), "Root");
    EXPECT_EQ(names(classWithDescendants(d.Named)), "Named Item Box Left Right Diamond Link DerivedLink");
    EXPECT_EQ(names(classWithDescendants(d.Right)), "Right Diamond");

    // Holds references into d, so the table must not outlive the fixture.
    struct Case {
        const Class& cls;
        const Class& base;
        bool expected;
    } cases[] = {
        {d.Diamond, d.Named, true}, {d.Diamond, d.Right, true}, {d.Item, d.Item, true},
        {d.Left, d.Diamond, false}, {d.Item, d.Box, false},     {d.DerivedLink, d.Link, true},
        {d.Root, d.Named, false},
    };
    // The streamed class names identify which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(derivesFrom(c.cls, c.base), c.expected) << std::string(c.cls.name()) << " " << std::string(c.base.name());
    // Two null classes count as deriving from each other, but no real class derives from a null
    // one.
    EXPECT_TRUE(derivesFrom(Class(), Class()));
    EXPECT_FALSE(derivesFrom(d.Item, Class()));

    // Item and Box share the root class Named. Item and Root share none, and an empty input also
    // gives no roots.
    EXPECT_EQ(names(commonRootClasses({d.Item, d.Box})), "Named");
    EXPECT_EQ(names(commonRootClasses({d.Diamond, d.Left})), "Named");
    EXPECT_EQ(names(commonRootClasses({d.Item, d.Root})), "");
    EXPECT_EQ(names(commonRootClasses({})), "");
}

TEST_P(Queries, Containment) {
    EXPECT_EQ(compositionBetween(d.Item, d.Root), Composition(d.items.parent()));
    EXPECT_EQ(compositionBetween(d.Item, d.Item), Composition(d.subItems.parent()));
    EXPECT_EQ(compositionBetween(d.Diamond, d.Root), Composition());  // as a left and as a right
    EXPECT_EQ(compositionBetween(d.Left, d.Root), Composition(d.lefts.parent()));
    EXPECT_EQ(compositionBetween(d.Root, d.Item), Composition());

    // Item can be held by Root, by Item itself through subItems, and by Box.
    EXPECT_EQ(names(possibleParentClasses(d.Item)), "Root Item Box");
    EXPECT_EQ(names(possibleParentClassesInherited(d.Diamond)), "Root");
    EXPECT_EQ(names(possibleChildClasses(d.Root)), "Item Box Left Right Link");
    EXPECT_EQ(names(possibleChildClassesInherited(d.Box)), "Item");
    EXPECT_EQ(names(possibleChildClassesWithDescendants(d.Root)), "Item Box Left Right Diamond Link DerivedLink");
    EXPECT_EQ(names(containedChildRoles(d.Root)), "items boxes lefts rights links");
    EXPECT_EQ(names(containedChildRolesInherited(d.Item)), "subItems");
    EXPECT_EQ(names(containerParentRoles(d.Item)), "root box parentItem");
    // Two distinct parent roles reach Diamond, and both carry the name "root", so the name appears
    // twice.
    EXPECT_EQ(names(containerParentRolesInherited(d.Diamond)), "root root");

    EXPECT_FALSE(isPolymorphicChildRole(d.items));  // Item alone
    EXPECT_TRUE(isPolymorphicChildRole(d.lefts));   // Left and Diamond
    // The child role paired with itemBox in its composition is contents, and likewise subItems
    // pairs with parentItem.
    EXPECT_EQ(peerChildRole(d.itemBox), d.contents);
    EXPECT_EQ(peerParentRole(d.subItems), d.parentItem);
}

TEST_P(Queries, Associations) {
    EXPECT_EQ(peerRole(d.next), d.prev);
    EXPECT_EQ(peerRole(d.prev), d.next);
    EXPECT_EQ(peerRole(d.src), d.dst);
    // Roles reachable from Item through its associations, rendered by effective name.
    EXPECT_EQ(names(peerRolesOf(d.Item)), "next prev dst ref");
    EXPECT_EQ(names(peerRolesOf(d.Box)), "src referrers");
    EXPECT_EQ(names(peerRolesInherited(d.Diamond)), "rights lefts");
    EXPECT_EQ(names(associationRolesInherited(d.Item)), "next prev src referrers");

    // The association behind the link class, taken from its role src.
    Association linkAssoc = d.src.parent();
    EXPECT_EQ(associationOfClass(d.Link), linkAssoc);
    EXPECT_EQ(associationOfClass(d.DerivedLink), linkAssoc);  // through its first base
    EXPECT_EQ(associationOfClass(d.Item), Association());
    EXPECT_TRUE(isAssociationClass(d.Link));
    // DerivedLink finds an association through its base, but it is not an association class
    // itself.
    EXPECT_FALSE(isAssociationClass(d.DerivedLink));
    EXPECT_TRUE(hasAssociationClass(linkAssoc));
    EXPECT_FALSE(hasAssociationClass(Association(d.next.parent())));
}

TEST_P(Queries, AttributesAndLookups) {
    EXPECT_EQ(names(attributesInherited(d.Item)), "name size weight flag tags note scratch");
    EXPECT_EQ(names(attributesInherited(d.Diamond)), "name");
    EXPECT_EQ(names(textAttributesInherited(d.Item)), "note");
    EXPECT_TRUE(hasTextAttribute(d.Item));
    EXPECT_FALSE(hasTextAttribute(d.Box));

    EXPECT_EQ(classByName(d.diagram, "Box"), d.Box);
    // Lookups are case-sensitive, so "box" finds nothing and yields a null Class.
    EXPECT_EQ(classByName(d.diagram, "box"), Class());
    EXPECT_EQ(associationClassByName(d.diagram, "Link"), d.Link);
    // Only a class that is itself an association class is found by associationClassByName.
    EXPECT_EQ(associationClassByName(d.diagram, "DerivedLink"), Class());
    EXPECT_EQ(associationByName(d.diagram, ""), Association(d.next.parent()));  // the first unnamed one
    EXPECT_EQ(associationByName(d.diagram, "nothing"), Association());
    EXPECT_EQ(compositionByName(d.diagram, ""), Composition(d.items.parent()));
}

// Runs every Queries test with false and with true.
INSTANTIATE_TEST_SUITE_P(PlainAndSealed, Queries, ::testing::Values(false, true));

// Every query, over every class, gives the same names on both copies.
TEST(QueriesMemo, SealedAnswersEqualRecomputedOnes) {
    const TestDiagram& plain = testsupport::testDiagram(false);
    const TestDiagram& sealed = testsupport::testDiagram(true);
    using Q = std::function<std::string(const Class&)>;
    // Each lambda renders one set-valued query as a name string, so answers from the two diagrams
    // can be compared as text.
    std::vector<Q> queries = {
        [](const Class& c) { return names(classWithAncestors(c)); },
        [](const Class& c) { return names(classWithDescendants(c)); },
        [](const Class& c) { return names(attributesInherited(c)); },
        [](const Class& c) { return names(peerRolesInherited(c)); },
        [](const Class& c) { return names(associationRolesInherited(c)); },
        [](const Class& c) { return names(containedChildRolesInherited(c)); },
        [](const Class& c) { return names(possibleChildClassesWithDescendants(c)); },
    };
    std::set<Class> plainClasses = plain.diagram.classes();
    // The test diagram has nine classes. The assertion stops the loop early if the table no longer
    // matches it.
    ASSERT_EQ(plainClasses.size(), 9u);
    for (const Class& pc : plainClasses) {
        // Handles differ between the two diagrams, so each class is paired with its counterpart by
        // name.
        Class sc = classByName(sealed.diagram, pc.name());
        ASSERT_TRUE(sc);
        for (size_t i = 0; i < queries.size(); ++i) {
            EXPECT_EQ(queries[i](pc), queries[i](sc)) << std::string(pc.name()) << " query " << i;
            EXPECT_EQ(queries[i](sc), queries[i](sc));  // the memoised answer again
        }
        for (const Class& other : plainClasses) {
            Class so = classByName(sealed.diagram, other.name());
            EXPECT_EQ(derivesFrom(pc, other), derivesFrom(sc, so));
            // Only presence is compared, because the compositions belong to different diagrams and
            // cannot be equal as handles.
            Composition a = compositionBetween(pc, other), b = compositionBetween(sc, so);
            EXPECT_EQ(static_cast<bool>(a), static_cast<bool>(b));
        }
    }
}

TEST(UmlQueries, TheMetaModelDescribesItself) {
    // Builds the meta-model so that its static metaClass handles and umldiagram can be queried.
    buildMetaDiagram();
    EXPECT_EQ(classByName(umldiagram, "Class"), Class::metaClass);
    EXPECT_EQ(names(classWithAncestors(AssociationRole::metaClass)), "GenericRole AssociationRole");
    EXPECT_EQ(names(classWithDescendants(GenericRole::metaClass)),
              "GenericRole AssociationRole CompositionParentRole CompositionChildRole");
    EXPECT_TRUE(derivesFrom(CompositionChildRole::metaClass, GenericRole::metaClass));
    EXPECT_FALSE(derivesFrom(GenericRole::metaClass, CompositionChildRole::metaClass));
    // Attributes of a composition child role, including those it inherits from GenericRole.
    EXPECT_EQ(names(attributesInherited(CompositionChildRole::metaClass)), "isNavigable name max min");
    EXPECT_EQ(compositionBetween(Attribute::metaClass, Class::metaClass),
              Composition(Class::metaChildRole_attributes.parent()));
    EXPECT_EQ(compositionBetween(TaggedValue::metaClass, Diagram::metaClass), Composition());
    // Tagged values can be children of Class and of Association, but no composition links them to
    // Diagram.
    EXPECT_EQ(names(possibleParentClasses(TaggedValue::metaClass)), "Class Association");
    EXPECT_EQ(names(peerRolesOf(Class::metaClass)), "subTypes baseTypes association associationRoles parentRoles childRoles");
    EXPECT_EQ(peerRole(Class::metaRole_subTypes), Class::metaRole_baseTypes);
    EXPECT_FALSE(isPolymorphicChildRole(Association::metaChildRole_roles));
    EXPECT_EQ(associationOfClass(Class::metaClass), Association());
    EXPECT_EQ(effectiveRoleName(Diagram::metaChildRole_classes), "classes");
    EXPECT_EQ(effectiveShortRoleName(Attribute::metaParentRole_parent), "parent");
}

// Generated names of unnamed roles, on a diagram made for them.
TEST(RoleNames, GeneratedForUnnamedRoles) {
    buildMetaDiagram();
    Diagram dg = createMetaDiagram();
    defineMetaDiagram(dg, "Names", "1");
    // Creates and defines a non-abstract class on dg with no bases.
    auto cls = [&](const char* name) {
        Class c = createMetaClass();
        defineMetaClass(c, dg, name, false, nullptr, nullptr);
        return c;
    };
    // The odd names cover a lowercase name, an empty name, and a name beginning with a multi-byte
    // UTF-8 character.
    Class box = cls("Box"), mesh = cls("Mesh"), entity = cls("Entity"), bus = cls("Bus"), lower = cls("item"),
          empty = cls(""), umlaut = cls("\xC3\x84pfel");
    // Each call makes a fresh unnamed association with the role under test and a second role
    // "other" targeting box, so every association has the two roles peerRole requires.
    auto assocRole = [&](const Class& target, int32_t max, bool navigable, const char* name = "") {
        Association a = createMetaAssociation();
        defineMetaAssociation(a, dg, "");
        AssociationRole r = createMetaAssociationRole(), other = createMetaAssociationRole();
        defineMetaAssociationRole(r, a, name, navigable, false, 0, max, target);
        defineMetaAssociationRole(other, a, "other", true, false, 0, 1, box);
        return r;
    };
    struct CompRoles {
        CompositionParentRole parent;
        CompositionChildRole child;
    };
    // Each call makes a fresh unnamed composition. The parent role is unnamed, while the child
    // role takes the given name, max and navigability.
    auto comp = [&](const Class& parent, const Class& child, const char* childName, int32_t max, bool navigable) {
        Composition c = createMetaComposition();
        defineMetaComposition(c, dg, "");
        CompRoles r{createMetaParentRole(), createMetaChildRole()};
        defineMetaParentRole(r.parent, c, "", navigable, parent);
        defineMetaChildRole(r.child, c, childName, navigable, 0, max, child);
        return r;
    };

    // Non-navigable and unnamed, so its name is generated from its uniqueId.
    AssociationRole hidden = assocRole(box, -1, false);
    CompRoles unnamed = comp(box, mesh, "", -1, true);
    CompRoles single = comp(box, entity, "", 1, true);
    CompRoles named = comp(bus, lower, "parts", 3, true);
    CompRoles hiddenComp = comp(box, bus, "", 1, false);
    // Generated names as expected from the targets: a max other than 1 pluralises the lowercased
    // class name (Box to "boxs", Mesh to "meshes", Bus to "buses", Entity with max 2 to
    // "entityes"), and a max of 1 keeps it singular. Composition roles build "<Class>_children",
    // "<Class>_child" or "<Class>_parent", and a named child role also prefixes its parent role.
    // Non-navigable roles fall back to a prefix plus uniqueId.
    struct Case {
        GenericRole role;
        std::string expected;
    } cases[] = {
        {assocRole(box, -1, true), "boxs"},
        {assocRole(mesh, -1, true), "meshes"},
        {assocRole(entity, 2, true), "entityes"},
        {assocRole(bus, -1, true), "buses"},
        {assocRole(entity, 1, true), "entity"},
        {assocRole(lower, -1, true), "items"},
        {assocRole(empty, -1, true), ""},
        {assocRole(umlaut, 1, true), "\xC3\x84pfel"},
        {assocRole(box, -1, true, "given"), "given"},
        {hidden, "arole" + std::to_string(hidden.uniqueId())},
        {unnamed.child, "Mesh_children"},
        {single.child, "Entity_child"},
        {unnamed.parent, "Box_parent"},
        {named.parent, "parts_Bus_parent"},
        {named.child, "parts"},
        {hiddenComp.parent, "crole" + std::to_string(hiddenComp.parent.uniqueId())},
        {hiddenComp.child, "prole" + std::to_string(hiddenComp.child.uniqueId())},
    };
    for (const Case& c : cases) EXPECT_EQ(effectiveRoleName(c.role), c.expected);

    // Short names: an unnamed child role gives its class name and a named one gives its name. A
    // non-navigable child gives "", while the parent and association roles tested give the error
    // name.
    struct ShortCase {
        GenericRole role;
        std::string expected;
    } shortCases[] = {
        {unnamed.child, "Mesh"}, {named.child, "parts"},           {hiddenComp.child, ""},
        {unnamed.parent, "<namegen error>"}, {hidden, "<namegen error>"},
    };
    for (const ShortCase& c : shortCases) EXPECT_EQ(effectiveShortRoleName(c.role), c.expected);
}

TEST(RoleNames, ARoleOfNoKnownKindGetsTheErrorName) {
    buildMetaDiagram();
    ObjectHandle plainRole = createMetaObject(&GenericRole::metaClass);  // abstract, but it shows the fallback
    EXPECT_EQ(effectiveRoleName(GenericRole::Cast(plainRole)), "<namegen error>");
    EXPECT_EQ(effectiveShortRoleName(GenericRole::Cast(plainRole)), "<namegen error>");
}

// An association given only one role makes peerRole throw, and the exception text is the failed
// condition.
TEST(PeerRole, AnAssociationWithoutTwoRolesIsReported) {
    buildMetaDiagram();
    Diagram dg = createMetaDiagram();
    defineMetaDiagram(dg, "Broken", "1");
    Class c = createMetaClass();
    defineMetaClass(c, dg, "C", false, nullptr, nullptr);
    Association a = createMetaAssociation();
    defineMetaAssociation(a, dg, "");
    AssociationRole lonely = createMetaAssociationRole();
    defineMetaAssociationRole(lonely, a, "lonely", true, false, 0, 1, c);
    try {
        peerRole(lonely);
        FAIL() << "no exception";
    } catch (const ardo_exception& e) {
        EXPECT_STREQ(e.what(), "roles.size() == 2");
    }
}

// A diagram still being built may hold an inheritance cycle; the queries end.
TEST(QueriesMemo, InheritanceCyclesOfUnsealedDiagramsEnd) {
    buildMetaDiagram();
    Diagram diagram = createMetaDiagram();
    defineMetaDiagram(diagram, "Cyclic", "1");
    Class a = createMetaClass(), b = createMetaClass(), c = createMetaClass(), alone = createMetaClass();
    defineMetaClass(a, diagram, "A", false, nullptr, nullptr);
    defineMetaClass(b, diagram, "B", false, nullptr, nullptr);
    defineMetaClass(c, diagram, "C", false, nullptr, nullptr);
    defineMetaClass(alone, diagram, "Alone", false, nullptr, nullptr);
    // Three inheritance links close a cycle among A, B and C. Alone stays outside it.
    linkMetaInheritance(a, b);
    linkMetaInheritance(b, c);
    linkMetaInheritance(c, a);
    // Each class in the cycle appears once and the walk ends, in both directions.
    EXPECT_EQ(names(classWithAncestors(a)), "A B C");
    EXPECT_EQ(names(classWithDescendants(b)), "A B C");
    EXPECT_TRUE(derivesFrom(a, c));
    EXPECT_FALSE(derivesFrom(a, alone));
    // Nothing is defined beyond the cycle, so the cyclic class has no association, and the
    // inherited attribute set of C is empty.
    EXPECT_FALSE(associationOfClass(a));
    EXPECT_TRUE(attributesInherited(c).empty());
}

}  // namespace
