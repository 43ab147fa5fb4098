// The meta-model Uml as its bootstrap builds it: a diagram describing
// itself with its own classes.
#include <gtest/gtest.h>

#include <map>

#include "ardo/meta_depository.h"
#include "ardo/umlext.h"
#include "store_fixture.h"

using namespace ::Uml;

namespace {

// Builds the meta diagram first, then indexes its classes by name; if two classes shared a name,
// emplace would keep the first.
std::map<std::string, Class> classesByName() {
    buildMetaDiagram();
    std::map<std::string, Class> byName;
    std::set<Class> classes = umldiagram.classes();
    for (const Class& c : classes) byName.emplace(c.name(), c);
    return byName;
}

TEST(UmlBootstrap, DiagramHoldsTheMetaModel) {
    // umldiagram is filled only by buildMetaDiagram, so each test calls it before reading.
    buildMetaDiagram();
    EXPECT_EQ(std::string(umldiagram.name()), "Uml");
    EXPECT_EQ(std::string(umldiagram.version()), "2.04");
    EXPECT_EQ(umldiagram.type(), Diagram::metaClass);

    std::set<Class> classes = umldiagram.classes();
    std::set<Association> associations = umldiagram.associations();
    std::set<Composition> compositions = umldiagram.compositions();
    // Expects 12 classes, 5 associations and 11 compositions.
    EXPECT_EQ(classes.size(), 12u);
    EXPECT_EQ(associations.size(), 5u);
    EXPECT_EQ(compositions.size(), 11u);
    size_t attributes = 0;
    // Adds up each class's attribute set, 36 over all 12 classes.
    for (const Class& c : classes) attributes += std::set<Attribute>(c.attributes()).size();
    EXPECT_EQ(attributes, 36u);
    // The depository registers the very same umldiagram object, compared by address.
    EXPECT_TRUE(Ardo::MetaDepository::findDiagram("Uml").umldiagram == &umldiagram);
}

TEST(UmlBootstrap, DescribesItself) {
    auto byName = classesByName();
    // The class object named "Class" is an object of class Class.
    EXPECT_EQ(byName.at("Class"), Class::metaClass);
    EXPECT_EQ(byName.at("Class").type(), Class::metaClass);
    EXPECT_EQ(byName.at("Attribute").type(), Class::metaClass);
    EXPECT_EQ(Attribute::metaAttr_name.implementation()->type(), Attribute::metaClass);  // type() of an Attribute is its "type"
    EXPECT_EQ(std::string(Attribute::metaAttr_name.name()), "name");
    EXPECT_EQ(Class(Attribute::metaAttr_name.parent()), Attribute::metaClass);
}

TEST(UmlBootstrap, ClassesInheritanceAndDefaults) {
    auto byName = classesByName();
    for (const auto& [name, cls] : byName) {
        // Expects GenericRole to be the only abstract class.
        EXPECT_EQ(bool(cls.isAbstract()), name == "GenericRole") << name;
        EXPECT_EQ(std::string(cls.stereotype()), "") << name;
        EXPECT_EQ(std::string(cls.from()), "") << name;
        std::set<Class> bases = cls.baseTypes();
        // Expects exactly the three role classes to have a base, GenericRole, and every other
        // class to have none.
        bool isRole = name == "AssociationRole" || name == "CompositionParentRole" || name == "CompositionChildRole";
        EXPECT_EQ(bases, isRole ? std::set<Class>{GenericRole::metaClass} : std::set<Class>{}) << name;
        for (const Attribute& a : std::set<Attribute>(cls.attributes())) {
            EXPECT_EQ(std::string(a.visibility()), "public");
            EXPECT_FALSE(bool(a.ordered()));
            EXPECT_FALSE(bool(a.nonpersistent()));
        }
    }
    // GenericRole has exactly three subtypes, the three role classes checked above.
    EXPECT_EQ(std::set<Class>(GenericRole::metaClass.subTypes()).size(), 3u);
    EXPECT_EQ(std::vector<std::string>(Attribute::metaAttr_visibility.defvalue()), std::vector<std::string>{"public"});
    EXPECT_EQ(std::vector<std::string>(ConstraintDefinition::metaAttr_stereotype.defvalue()),
              std::vector<std::string>{"method"});
    // The name attribute has no default and a min of 1.
    EXPECT_TRUE(std::vector<std::string>(Attribute::metaAttr_name.defvalue()).empty());
    EXPECT_EQ(int64_t(Attribute::metaAttr_defvalue.max()), -1);
    EXPECT_EQ(int64_t(Attribute::metaAttr_name.min()), 1);
}

TEST(UmlBootstrap, RolesOfAssociationsAndCompositions) {
    buildMetaDiagram();
    // Each row refers to a static role object, so no handle is copied.
    struct Row {
        const AssociationRole& role;
        const char* name;
        int64_t min, max;
    };
    const Row rows[] = {
        {Class::metaRole_subTypes, "subTypes", 0, -1},
        {Class::metaRole_baseTypes, "baseTypes", 0, -1},
        {Class::metaRole_association, "association", 0, 1},
        {Association::metaRole_assocClass, "assocClass", 0, 1},
        {Class::metaRole_associationRoles, "associationRoles", 0, -1},
        {AssociationRole::metaRole_target, "target", 1, 1},
        {CompositionParentRole::metaRole_target, "target", 1, 1},
        {CompositionChildRole::metaRole_target, "target", 1, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(std::string(r.role.name()), r.name);
        EXPECT_EQ(int64_t(r.role.min()), r.min) << r.name;
        EXPECT_EQ(int64_t(r.role.max()), r.max) << r.name;
        // None of the listed roles is primary and all are navigable.
        EXPECT_FALSE(bool(r.role.isPrimary())) << r.name;
        EXPECT_TRUE(bool(r.role.isNavigable())) << r.name;
    }
    // subTypes and baseTypes are the two ends of one association.
    EXPECT_EQ(peerRole(Class::metaRole_subTypes), Class::metaRole_baseTypes);
    EXPECT_EQ(Class(AssociationRole::metaRole_target.target()), Class::metaClass);
    EXPECT_EQ(Class(Class::metaRole_associationRoles.target()), AssociationRole::metaClass);

    // The composition holding the classes role is the parent of that child role, and its parent
    // role is Class's parent.
    Composition c = Diagram::metaChildRole_classes.parent();
    EXPECT_EQ(CompositionParentRole(c.parentRole()), Class::metaParentRole_parent);
    EXPECT_EQ(std::string(Class::metaParentRole_parent.name()), "parent");
    EXPECT_EQ(Class(Class::metaParentRole_parent.target()), Diagram::metaClass);
    EXPECT_EQ(std::string(TaggedValue::metaParentRole_classParent.name()), "classParent");
    // A Composition has exactly one child role.
    EXPECT_EQ(int64_t(Composition::metaChildRole_childRole.min()), 1);
    EXPECT_EQ(int64_t(Composition::metaChildRole_childRole.max()), 1);
    EXPECT_EQ(int64_t(Diagram::metaChildRole_classes.max()), -1);
}

TEST(UmlBootstrap, ObjectsAreMadeInTableOrder) {
    buildMetaDiagram();
    // Ids follow creation: the diagram, then class handles, attribute handles
    // and role handles in declaration order.
    const Ardo::ObjectHandle* order[] = {&umldiagram,
                                         &Attribute::metaClass,
                                         &CompositionChildRole::metaClass,
                                         &Attribute::metaAttr_name,
                                         &CompositionChildRole::metaAttr_min,
                                         &Class::metaRole_subTypes,
                                         &CompositionChildRole::metaRole_target,
                                         &Attribute::metaParentRole_parent,
                                         &CompositionChildRole::metaParentRole_parent,
                                         &Class::metaChildRole_constraints,
                                         &Association::metaChildRole_tagValues};
    // Checks each adjacent pair, so the whole list must rise in creation order.
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(*order[i - 1], *order[i]) << i;
    EXPECT_GE(umldiagram.uniqueId(), 0x40000000u);
}

TEST(UmlBootstrap, SecondCallBuildsNothing) {
    buildMetaDiagram();
    size_t before = storetest::liveObjects();
    // A second call must make no objects, so the live count stays the same.
    buildMetaDiagram();
    EXPECT_EQ(storetest::liveObjects(), before);
}

}  // namespace
