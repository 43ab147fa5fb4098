/*
 * Builds the meta diagram the header describes through the meta-construction calls, into one of
 * two static TestDiagram copies, and offers networks and name helpers over them. build fills the
 * diagram and every class, attribute, role and association handle of a TestDiagram. testDiagram
 * builds its copy on first use and attaches that copy's descriptor, which openNetwork needs. The
 * plain copy is built directly while its diagram handle is null; the sealed one is built through
 * its MetaBootstrap.
 */
#include "test_diagram.h"

#include <vector>

#include "ardo/meta_construction.h"

namespace testsupport {

using namespace ::Ardo;
using ::Uml::Class;

namespace {

// The class joins d.diagram; the order of these calls gives the unique-id order that namesOf
// follows.
Class defineClass(TestDiagram& d, const char* name, bool isAbstract = false) {
    Class c = createMetaClass();
    defineMetaClass(c, d.diagram, name, isAbstract, nullptr, nullptr);
    return c;
}

::Uml::Attribute defineAttribute(const Class& cls, const char* name, const char* type, int32_t min, int32_t max,
                                 std::vector<std::string> defaults = {}, bool nonpersistent = false) {
    ::Uml::Attribute a = createMetaAttribute();
    // min and max set the multiplicity, with max -1 meaning unbounded, as for tags (0..*).
    defineMetaAttribute(a, cls, name, type, nonpersistent, false, min, max, false, "public", defaults);
    return a;
}

// Writes the created roles into the caller's pr and cr; the child role allows any number of
// children (0 to -1).
void defineComposition(TestDiagram& d, const Class& parent, const char* parentRole, ::Uml::CompositionParentRole& pr,
                       const Class& child, const char* childRole, ::Uml::CompositionChildRole& cr) {
    ::Uml::Composition comp = createMetaComposition();
    defineMetaComposition(comp, d.diagram, "");
    pr = createMetaParentRole();
    defineMetaParentRole(pr, comp, parentRole, true, parent);
    cr = createMetaChildRole();
    defineMetaChildRole(cr, comp, childRole, true, 0, -1, child);
}

::Uml::Association defineAssociation(TestDiagram& d, const char* name1, const Class& target1, int32_t max1,
                                     ::Uml::AssociationRole& r1, const char* name2, const Class& target2,
                                     int32_t max2, ::Uml::AssociationRole& r2) {
    ::Uml::Association assoc = createMetaAssociation();
    // Each role gets the multiplicity 0 to its max, where -1 means many; empty names give the
    // unnamed roles toRight and toLeft.
    defineMetaAssociation(assoc, d.diagram, "");
    r1 = createMetaAssociationRole();
    defineMetaAssociationRole(r1, assoc, name1, true, false, 0, max1, target1);
    r2 = createMetaAssociationRole();
    defineMetaAssociationRole(r2, assoc, name2, true, false, 0, max2, target2);
    return assoc;
}

void build(TestDiagram& d, const char* diagramName) {
    ::Uml::buildMetaDiagram();
    d.diagram = createMetaDiagram();
    defineMetaDiagram(d.diagram, diagramName, "1.0");

    // Creation order here is unique-id order, so it must stay as the header lists it.
    d.Root = defineClass(d, "Root");
    d.Named = defineClass(d, "Named", true);
    d.Item = defineClass(d, "Item");
    d.Box = defineClass(d, "Box");
    d.Left = defineClass(d, "Left");
    d.Right = defineClass(d, "Right");
    d.Diamond = defineClass(d, "Diamond");
    d.Link = defineClass(d, "Link");
    d.DerivedLink = defineClass(d, "DerivedLink");

    d.name = defineAttribute(d.Named, "name", "String", 0, 1);
    d.size = defineAttribute(d.Item, "size", "Integer", 0, 1, {"7"});
    d.weight = defineAttribute(d.Item, "weight", "Real", 0, 1);
    d.flag = defineAttribute(d.Item, "flag", "Boolean", 0, 1);
    d.tags = defineAttribute(d.Item, "tags", "String", 0, -1);
    d.note = defineAttribute(d.Item, "note", "Text", 0, 1);
    d.scratch = defineAttribute(d.Item, "scratch", "String", 0, 1, {"tmp"}, true);
    d.label = defineAttribute(d.Box, "label", "String", 0, 1, {"box"});
    d.strength = defineAttribute(d.Link, "strength", "Integer", 0, 1);

    defineComposition(d, d.Root, "root", d.itemRoot, d.Item, "items", d.items);
    defineComposition(d, d.Root, "root", d.boxRoot, d.Box, "boxes", d.boxes);
    defineComposition(d, d.Box, "box", d.itemBox, d.Item, "contents", d.contents);
    defineComposition(d, d.Item, "parentItem", d.parentItem, d.Item, "subItems", d.subItems);
    defineComposition(d, d.Root, "root", d.leftRoot, d.Left, "lefts", d.lefts);
    defineComposition(d, d.Root, "root", d.rightRoot, d.Right, "rights", d.rights);
    defineComposition(d, d.Root, "root", d.linkRoot, d.Link, "links", d.links);

    defineAssociation(d, "next", d.Item, -1, d.next, "prev", d.Item, -1, d.prev);
    ::Uml::Association srcDst = defineAssociation(d, "src", d.Item, 1, d.src, "dst", d.Box, 1, d.dst);
    // Link becomes the association class of the src/dst association.
    defineMetaAssociationClass(srcDst, d.Link);
    defineAssociation(d, "ref", d.Box, 1, d.ref, "referrers", d.Item, -1, d.referrers);
    defineAssociation(d, "", d.Right, -1, d.toRight, "", d.Left, -1, d.toLeft);

    // Inheritance is linked only once every class exists; Diamond gets both Left and Right, so it
    // can go under a Root through either composition.
    for (const Class* derived : {&d.Item, &d.Box, &d.Left, &d.Right, &d.Link}) linkMetaInheritance(d.Named, *derived);
    linkMetaInheritance(d.Left, d.Diamond);
    linkMetaInheritance(d.Right, d.Diamond);
    linkMetaInheritance(d.Link, d.DerivedLink);
}

TestDiagram plain;
TestDiagram sealedOne;

void buildPlain() {
    // A non-null diagram handle means the copy is already built, so repeated calls build it only
    // once.
    if (!plain.diagram) build(plain, "TestDiagram");
}

MetaBootstrap sealedBootstrap("SealedTestDiagram", &sealedOne.diagram);
void buildSealed() {
    sealedBootstrap.run([] { build(sealedOne, "SealedTestDiagram"); });
}

// Each descriptor pairs a copy's diagram handle with its builder.
const DiagramDescriptor plainDescriptor{&plain.diagram, &buildPlain};
const DiagramDescriptor sealedDescriptor{&sealedOne.diagram, &buildSealed};

}  // namespace

const TestDiagram& testDiagram(bool sealed) {
    if (sealed) {
        buildSealed();
        // The descriptor is set on every call, after the build.
        sealedOne.descriptor = &sealedDescriptor;
        return sealedOne;
    }
    buildPlain();
    plain.descriptor = &plainDescriptor;
    return plain;
}

std::unique_ptr<StaticDataNetwork> openNetwork(const TestDiagram& d, const std::string& systemName) {
    // Uses d.descriptor, so d must come from testDiagram; the root is a Root.
    auto network = std::make_unique<StaticDataNetwork>(*d.descriptor);
    network->CreateNew(systemName, "", d.Root, CHANGES_LOST_DEFAULT);
    return network;
}

std::string nameOf(const ObjectHandle& o) {
    if (!o) return "null";
    std::string name;
    // Gives "?" when GetStrValue finds no String "name".
    return o.GetStrValue("name", name) ? name : "?";
}

std::string namesOf(const std::set<ObjectHandle>& s) {
    std::string out;
    // Blanks go only between names, giving "a b c"; an empty set gives "".
    for (const ObjectHandle& o : s) out += (out.empty() ? "" : " ") + nameOf(o);
    return out;
}

ObjectHandle childNamed(const ObjectHandle& parent, const std::string& name) {
    // Searches in GetAllChildren order and returns the first match.
    for (const ObjectHandle& c : parent.GetAllChildren())
        if (nameOf(c) == name) return c;
    return ObjectHandle();
}

}  // namespace testsupport
