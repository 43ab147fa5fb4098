// Building meta objects directly, and binding static handles by name.
#include <gtest/gtest.h>

#include "ardo/meta_construction.h"
#include "ardo/umlext.h"
#include "ardobase/static_object.h"
#include "store_fixture.h"

using namespace ::Ardo;
using namespace storetest;

namespace {

// Tests building meta objects with the create and define calls, binding handles by name, and
// editing a diagram once it is sealed. The definition and duplicate tests build a fresh diagram
// after Uml::buildMetaDiagram. The binder and sealing tests use the shared plant() fixture.
// messageOf runs a callable and returns its exception text, or "<no exception>", so every failure
// is checked by its exact message.
TEST(MetaConstruction, DefinitionsWriteWhatTheyAreGiven) {
    Uml::buildMetaDiagram();
    Uml::Diagram diagram = createMetaDiagram();
    Uml::Class plain = createMetaClass(), marked = createMetaClass();
    defineMetaClass(plain, diagram, "Plain", false, nullptr, nullptr);
    defineMetaClass(marked, diagram, "Marked", true, "", "elsewhere");
    const StaticObject* o = StaticObject::of(plain);
    // A null stereotype writes no string attribute at all, while the empty string given for marked
    // still writes one, as the next check shows.
    EXPECT_EQ(o->findAttr(StaticObject::StringKind, Uml::Class::metaAttr_stereotype.uniqueId()), nullptr);
    EXPECT_NE(StaticObject::of(marked)->findAttr(StaticObject::StringKind, Uml::Class::metaAttr_stereotype.uniqueId()),
              nullptr);
    EXPECT_EQ(std::string(marked.from()), "elsewhere");
    EXPECT_TRUE(bool(marked.isAbstract()));

    Uml::Attribute a = createMetaAttribute();
    // The bounds 0 and -1, the visibility and the default values are read back below; the defaults
    // keep the order they were given, "2" before "1".
    defineMetaAttribute(a, plain, "list", "Integer", false, false, 0, -1, true, "private", {"2", "1"});
    EXPECT_EQ(int64_t(a.min()), 0);
    EXPECT_EQ(int64_t(a.max()), -1);
    EXPECT_EQ(std::string(a.visibility()), "private");
    EXPECT_EQ(std::vector<std::string>(a.defvalue()), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(a.implementation()->getDataNetwork(), nullptr);

    linkMetaInheritance(plain, marked);
    linkMetaInheritance(plain, marked);  // no test for an existing link: two entries each side
    // linkMetaInheritance(plain, marked) makes plain the base, so plain's subTypes and marked's
    // baseTypes each gain one entry per call.
    EXPECT_EQ(peers(plain, Uml::Class::metaRole_subTypes).size(), 2u);
    EXPECT_EQ(peers(marked, Uml::Class::metaRole_baseTypes).size(), 2u);

    // Children under two roles of one parent stay apart.
    Uml::Constraint c = createMetaConstraint();
    defineMetaConstraint(c, plain, "c", "d", "e");
    // The constraint and the attribute from above share one parent, yet each role's child list
    // counts only its own one.
    EXPECT_EQ(children(plain, Uml::Class::metaChildRole_constraints).size(), 1u);
    EXPECT_EQ(children(plain, Uml::Class::metaChildRole_attributes).size(), 1u);
    // The attribute already has plain as its parent, so adding it under marked fails with the
    // check's own text as the message.
    EXPECT_EQ(messageOf([&] { addMetaChild(marked, Uml::Class::metaChildRole_attributes, a, noParentRole); }),
              "child->m_parent == NULL");
}

TEST(MetaConstruction, BindersFindByName) {
    const Plant& p = plant();
    Uml::Class cls;
    // A failed class lookup throws nothing: it clears cls even though it was bound to Unit just
    // before.
    bindMetaClass(cls, p.diagram, "Unit");
    EXPECT_EQ(cls, p.Unit);
    bindMetaClass(cls, p.diagram, "Nothing");
    EXPECT_FALSE(cls);

    Uml::Attribute attr;
    Uml::CompositionChildRole child;
    Uml::CompositionParentRole parent;
    Uml::AssociationRole role;
    // Each case pairs a binder call with its expected message; an empty role name gives a double
    // space in the message.
    struct Case {
        std::function<void()> bind;
        std::string message;
    } cases[] = {
        {[&] { bindMetaAttribute(attr, p.Unit, "count"); }, "<no exception>"},
        {[&] { bindMetaAttribute(attr, p.Unit, "name"); }, "No attribute named name found in class: Unit"},
        {[&] { bindMetaChildRole(child, p.Site, p.Unit, "site", "units"); }, "<no exception>"},
        {[&] { bindMetaChildRole(child, p.Site, p.Unit, "nope", "units"); }, "no role name: nope found for class: Site"},
        {[&] { bindMetaChildRole(child, p.Site, p.Unit, "", "units"); }, "no role name:  found for class: Site"},
        {[&] { bindMetaParentRole(parent, p.Port, p.Unit, "spares", "spareOf"); }, "<no exception>"},
        {[&] { bindMetaParentRole(parent, p.Port, p.Unit, "ports", "spareOf"); },
         "no role name: ports found for class: Port"},
        {[&] { bindMetaAssocRole(role, p.Unit, p.Port, "refBy"); }, "<no exception>"},
        {[&] { bindMetaAssocRole(role, p.Unit, p.Port, "ref"); }, "no role name: ref found for class: Unit"},
    };
    // The handles are checked after all cases have run, so their values also show that a failing
    // bind leaves the earlier successful binding in place; attr still equals count after the
    // "name" case.
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.bind), c.message) << c.message;
    EXPECT_EQ(attr, p.count);
    EXPECT_EQ(child, p.units);
    EXPECT_EQ(parent, p.spareOf);
    EXPECT_EQ(role, p.ref);
}

// When a name matches twice, the binders throw a duplicate message but have already stored the
// first match.
TEST(MetaConstruction, BindersRefuseASecondMatchAndKeepTheFirst) {
    Uml::buildMetaDiagram();
    Uml::Diagram diagram = createMetaDiagram();
    Uml::Class a = createMetaClass(), b = createMetaClass();
    defineMetaClass(a, diagram, "A", false, nullptr, nullptr);
    defineMetaClass(b, diagram, "B", false, nullptr, nullptr);
    Uml::Attribute x1 = createMetaAttribute(), x2 = createMetaAttribute();
    defineMetaAttribute(x1, a, "x", "String", false, false, 0, 1, false, "public", {});
    // Same name and class as x1, so A ends up with two attributes named x.
    defineMetaAttribute(x2, a, "x", "String", false, false, 0, 1, false, "public", {});
    Uml::CompositionChildRole children[2];
    Uml::AssociationRole toB[2];
    // Two rounds give A two compositions with parent role "p" over B's child role "c", and two
    // associations with roles "a" at A and "b" at B.
    for (int i = 0; i < 2; ++i) {
        Uml::Composition comp = createMetaComposition();
        defineMetaComposition(comp, diagram, "");
        Uml::CompositionParentRole pr = createMetaParentRole();
        defineMetaParentRole(pr, comp, "p", true, a);
        children[i] = createMetaChildRole();
        defineMetaChildRole(children[i], comp, "c", true, 0, -1, b);
        Uml::Association assoc = createMetaAssociation();
        defineMetaAssociation(assoc, diagram, "");
        toB[i] = createMetaAssociationRole();
        defineMetaAssociationRole(toB[i], assoc, "b", true, false, 0, -1, b);
        Uml::AssociationRole toA = createMetaAssociationRole();
        defineMetaAssociationRole(toA, assoc, "a", true, false, 0, -1, a);
    }
    Uml::Attribute attr;
    EXPECT_EQ(messageOf([&] { bindMetaAttribute(attr, a, "x"); }), "Duplicate attribute name: x found in class: A");
    EXPECT_EQ(attr, x1);
    Uml::CompositionChildRole child;
    // The lookup sees both compositions' "p" roles at A and binds the child role of the first.
    EXPECT_EQ(messageOf([&] { bindMetaChildRole(child, a, b, "p", "c"); }), "Duplicate role name: p for class: A");
    EXPECT_EQ(child, children[0]);
    Uml::AssociationRole role;
    // The name given is that of the role at A's end, yet the handle bound is the other role of the
    // same association, toB[0], matching the fixture case where "refBy" yields ref.
    EXPECT_EQ(messageOf([&] { bindMetaAssocRole(role, a, b, "a"); }), "Duplicate role name: a for class: A");
    EXPECT_EQ(role, toB[0]);
}

// Meta links hold no references and meta queries are memoised: once its
// bootstrap has sealed a diagram, nothing in it changes any more.
TEST(MetaConstruction, ABuiltDiagramRefusesEveryChange) {
    const Plant& p = plant();
    // Every change to a sealed meta object must throw exactly this text.
    const std::string refused = "Meta objects of a built diagram can not be modified";
    Uml::Class loose = createMetaClass();  // of no diagram yet: free to change
    struct Case {
        std::string name;
        std::function<void()> change;
    } cases[] = {
        {"base types", [&] { p.Hub.implementation()->setAssociation(Uml::Class::metaRole_baseTypes, {}, PEERS, true); }},
        {"a link to a new peer", [&] { link(loose, Uml::Class::metaRole_baseTypes, {p.Unit}); }},
        {"detach", [&] { p.Port.implementation()->detach(); }},
        {"attribute", [&] { p.Unit.implementation()->setStringAttribute(Uml::Class::metaAttr_name, "Renamed", true); }},
        {"attribute of an attribute", [&] { p.count.implementation()->setIntegerAttribute(Uml::Attribute::metaAttr_max, 5, true); }},
        {"new child", [&] { make(p.diagram, Uml::Class::metaClass, Uml::Diagram::metaChildRole_classes); }},
        {"child list", [&] { p.Unit.implementation()->setChildren(Uml::Class::metaChildRole_attributes, {}, true); }},
        {"move in", [&] { loose.implementation()->setParent(p.diagram.implementation(), noParentRole, true); }},
        {"meta child", [&] { addMetaChild(p.diagram, Uml::Diagram::metaChildRole_classes, loose, noParentRole); }},
        {"meta link", [&] { linkMetaInheritance(p.Unit, loose); }},
    };
    // Each case must be refused, including those that only touch loose, because the other end of
    // each one lies in the sealed diagram.
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.change), refused) << c.name;
    // Memoised queries and direct reads still give the fixture's values, so no refused change left
    // a partial edit behind.
    EXPECT_EQ(Uml::classWithAncestors(p.Hub), (std::set<Uml::Class>{p.Named, p.Unit, p.Hub}));
    EXPECT_EQ(peers(p.Hub, Uml::Class::metaRole_baseTypes), std::vector<ObjectHandle>{p.Unit});
    EXPECT_EQ(Uml::classByName(p.diagram, "Port"), p.Port);
    EXPECT_EQ(std::string(p.Unit.name()), "Unit");
    // loose was never attached by the refused calls, so it stays outside any diagram and can still
    // be renamed.
    EXPECT_EQ(messageOf([&] { loose.implementation()->setStringAttribute(Uml::Class::metaAttr_name, "Loose", true); }),
              "<no exception>");
}

}  // namespace
