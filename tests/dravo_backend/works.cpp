/*
 * Builds the Works meta diagram in code into the file-level Works value w: classes with
 * stereotypes, inheritance, attributes, compositions and associations. worksParadigm derives the
 * environment's paradigm from that diagram and adds the registry values the Wire kinds need.
 * works() registers both the diagram and the paradigm on its first call. network(), created() and
 * the WorksProject fixture then open models of this language in the backends. Every entry point
 * calls buildOnce first, because w stays empty until build has run.
 */
#include "works.h"

#include <sstream>
#include <vector>

#include "ardo/meta_construction.h"
#include "ardo/meta_depository.h"
#include "ardo/schema_generators.h"
#include "dravo/testing.h"
#include "ardodravo/diagram_paradigm.h"
#include "ardodravo/dravo_data_network.h"

namespace workstest {

using namespace ::Ardo;
using ::Uml::Class;

namespace {

// Shared state for the whole file: build fills it, the helpers write roles into it, and works()
// hands it out.
Works w;

// The class is created in w.diagram, so w.diagram must already be set, as build does before its
// first call.
Class defineClass(const char* name, const char* stereotype, bool isAbstract = false) {
    Class c = createMetaClass();
    defineMetaClass(c, w.diagram, name, isAbstract, stereotype, nullptr);
    return c;
}

::Uml::Attribute defineAttribute(const Class& cls, const char* name, const char* type,
                                 std::vector<std::string> defaults = {}, bool registry = false) {
    ::Uml::Attribute a = createMetaAttribute();
    // The registry flag is passed through, which is how tag ends up kept in the registry; the
    // other flags are the same for every attribute here.
    defineMetaAttribute(a, cls, name, type, false, registry, 0, 1, false, "public", defaults);
    return a;
}

// A composition whose child role is named after the child class, unless a
// name is given.
::Uml::CompositionChildRole compose(const Class& parent, const Class& child,
                                    ::Uml::CompositionParentRole* parentRole = nullptr, std::string name = "") {
    ::Uml::Composition comp = createMetaComposition();
    defineMetaComposition(comp, w.diagram, "");
    ::Uml::CompositionParentRole pr = createMetaParentRole();
    defineMetaParentRole(pr, comp, "", true, parent);
    ::Uml::CompositionChildRole cr = createMetaChildRole();
    // The child role is named after the child class by default: compose(System, Box) gives "Box",
    // while innerBox passes "Inner" and parts passes "parts".
    if (name.empty()) name = child.name();
    defineMetaChildRole(cr, comp, name.c_str(), true, 0, -1, child);
    // The parent role is written out only when a caller asks for it.
    if (parentRole) *parentRole = pr;
    return cr;
}

::Uml::Association associate(const char* name1, const Class& target1, int32_t max1, ::Uml::AssociationRole& r1,
                             const char* name2, const Class& target2, int32_t max2, ::Uml::AssociationRole& r2) {
    ::Uml::Association assoc = createMetaAssociation();
    defineMetaAssociation(assoc, w.diagram, "");
    r1 = createMetaAssociationRole();
    // Both roles are written into the caller's references. A max of 1 is given only to the "ref"
    // and "srcRef" ends, the side that points at one target.
    defineMetaAssociationRole(r1, assoc, name1, true, false, 0, max1, target1);
    r2 = createMetaAssociationRole();
    defineMetaAssociationRole(r2, assoc, name2, true, false, 0, max2, target2);
    return assoc;
}

void build() {
    ::Uml::buildMetaDiagram();
    w.diagram = createMetaDiagram();
    defineMetaDiagram(w.diagram, "Works", "1.0");
    w.RootFolder = defineClass("RootFolder", "Folder");
    w.Lib = defineClass("Lib", "Folder");
    w.Named = defineClass("Named", "FCO", true);
    w.System = defineClass("System", "Model");
    w.Box = defineClass("Box", "Model");
    w.Port = defineClass("Port", "Atom");
    w.BoxRef = defineClass("BoxRef", "Reference");
    w.RefRef = defineClass("RefRef", "Reference");
    w.Wire = defineClass("Wire", "Connection");
    w.FastWire = defineClass("FastWire", "Connection");
    w.Flow = defineClass("Flow", "Connection");
    w.Group = defineClass("Group", "Set");
    // Named, which carries name and position, becomes the base of these classes. FastWire is left
    // out here and inherits from Wire instead, at the next line.
    for (const Class* c : {&w.System, &w.Box, &w.Port, &w.BoxRef, &w.RefRef, &w.Wire, &w.Flow, &w.Group})
        linkMetaInheritance(w.Named, *c);
    linkMetaInheritance(w.Wire, w.FastWire);

    // Folders do not derive from Named, so each folder gets its own name attribute.
    defineAttribute(w.RootFolder, "name", "String");
    defineAttribute(w.Lib, "name", "String");
    w.name = defineAttribute(w.Named, "name", "String");
    w.position = defineAttribute(w.Named, "position", "String");
    // Defaults are given only for size ("7"), on ("true") and label ("x"); rate has none, and tag
    // is stored in the registry.
    w.size = defineAttribute(w.Port, "size", "Integer", {"7"});
    w.rate = defineAttribute(w.Port, "rate", "Real");
    w.on = defineAttribute(w.Port, "on", "Boolean", {"true"});
    w.label = defineAttribute(w.Port, "label", "String", {"x"});
    w.tag = defineAttribute(w.Port, "tag", "String", {}, true);

    w.libChild = compose(w.RootFolder, w.Lib);
    w.systemChild = compose(w.RootFolder, w.System, &w.rootParentOfSystem);
    w.rootBox = compose(w.RootFolder, w.Box);
    w.libBox = compose(w.Lib, w.Box, &w.libParent);
    w.systemBox = compose(w.System, w.Box, &w.systemBoxParent);
    w.boxRef = compose(w.System, w.BoxRef);
    w.refRef = compose(w.System, w.RefRef);
    w.systemPort = compose(w.System, w.Port, &w.systemPortParent);
    w.wire = compose(w.System, w.Wire);
    w.systemFlow = compose(w.System, w.Flow);
    w.group = compose(w.System, w.Group);
    w.boxPort = compose(w.Box, w.Port, &w.boxPortParent);
    w.boxFlow = compose(w.Box, w.Flow);
    // Box holds Boxes of its own kind, under the role "Inner" rather than "Box".
    w.innerBox = compose(w.Box, w.Box, &w.innerBoxParent, "Inner");

    // Making Wire the association class of the src/dst pair is what turns Wire into a connection
    // between Ports; Flow is made a connection the same way, with from/to.
    defineMetaAssociationClass(associate("src", w.Port, -1, w.wireSrc, "dst", w.Port, -1, w.wireDst), w.Wire);
    defineMetaAssociationClass(associate("from", w.Port, -1, w.flowFrom, "to", w.Port, -1, w.flowTo), w.Flow);
    // A BoxRef refers to at most one Box over "ref", while a Box may have any number of referrers.
    // RefRef does the same with BoxRef on the next line.
    associate("ref", w.Box, 1, w.ref, "referedbyBoxRef", w.BoxRef, -1, w.referrers);
    associate("ref", w.BoxRef, 1, w.refRefRef, "referedbyRefRef", w.RefRef, -1, w.refRefReferrers);
    associate("members", w.Port, -1, w.members, "Group", w.Group, -1, w.groups);
    associate("srcRef", w.BoxRef, 1, w.srcRef, "wires", w.Wire, -1, w.wires);

    // Defined after the rest, so that nothing above changes its unique id or
    // its place among the paradigm's kinds.
    w.Bundle = defineClass("Bundle", "Set");
    linkMetaInheritance(w.Named, w.Bundle);
    w.bundle = compose(w.System, w.Bundle);
    associate("members", w.Port, -1, w.bundleMembers, "Bundle", w.Bundle, -1, w.bundles);
    w.Part = defineClass("Part", "FCO", true);
    w.Gear = defineClass("Gear", "Atom");
    w.Spring = defineClass("Spring", "Atom");
    linkMetaInheritance(w.Named, w.Part);
    linkMetaInheritance(w.Part, w.Gear);
    linkMetaInheritance(w.Part, w.Spring);
    // Gear and Spring are composed into a Box only through their abstract base Part, under the
    // role "parts".
    w.parts = compose(w.Box, w.Part, nullptr, "parts");
}

void buildOnce() {
    // A non-empty diagram means build already ran, so every later call does nothing.
    if (!w.diagram) build();
}

// Holds the address of w.diagram together with buildOnce, so whoever uses the descriptor can have
// the diagram built on demand.
const DiagramDescriptor descriptor{&w.diagram, &buildOnce};

}  // namespace

Dravo::Paradigm worksParadigm() {
    buildOnce();
    Dravo::Paradigm p = ArdoDravo::paradigmFromDiagram(w.diagram);
    // The diagram cannot express "sRefParent" and "dRefParent", so they are added to both Wire
    // kinds after derivation. A new paradigm is derived on every call, and nothing is registered
    // here.
    for (Dravo::KindDef& k : p.root.kinds) {
        if (k.name == "Wire" || k.name == "FastWire") {
            k.registry["sRefParent"] = "srcRef";
            k.registry["dRefParent"] = "dstRef";
        }
    }
    return p;
}

const Works& works() {
    // Registration with the depository and the environment happens only on the first call. The
    // descriptor is set on w on every call, so it is never null once works() has run.
    static bool registered = false;
    buildOnce();
    w.descriptor = &descriptor;
    if (!registered) {
        MetaDepository::registerDiagram("Works", &descriptor);
        Dravo::registerParadigm(worksParadigm());
        registered = true;
    }
    return w;
}

std::unique_ptr<DataNetwork> network() { return std::make_unique<DispatchingDataNetwork>(*works().descriptor); }

std::unique_ptr<DataNetwork> created(const std::string& path) {
    // The length check keeps compare within range: a name shorter than four characters is never
    // XML. "m.xml" passes, and "a.qarn" does not.
    const bool xml = path.size() >= 4 && path.compare(path.size() - 4, 4, ".xml") == 0;
    if (xml) {
        std::ostringstream schema;
        // The schema must be on disk as Works.xsd before CreateNew looks it up by that name; the
        // other backends are given "Works" instead.
        generateXsd(works().diagram, schema, false);
        ArdoTest::writeFile("Works.xsd", schemaFileText(schema.str()));
    }
    std::unique_ptr<DataNetwork> n = network();
    n->CreateNew(path, xml ? "Works.xsd" : "Works", works().RootFolder, CHANGES_LOST_DEFAULT);
    return n;
}

void WorksProject::SetUp() {
    // The environment is reset both before and after each test, so no project state carries over
    // between tests.
    Dravo::Testing::reset();
    n = std::make_unique<ArdoDravo::DravoDataNetwork>(*works().descriptor, nullptr);
    // The project file lives in the fixture's temporary folder, which is new for each test.
    n->CreateNew(dir.file("p.qarn"), "Works", works().RootFolder, CHANGES_LOST_DEFAULT);
    root = n->GetRootObject();
    system = make(root, works().systemChild, works().System, "S");
}

void WorksProject::TearDown() {
    // Closing without update means nothing the test changed is written back.
    n->CloseNoUpdate();
    Dravo::Testing::reset();
}

ObjectHandle WorksProject::make(const ObjectHandle& parent, const ::Uml::CompositionChildRole& role, const Class& cls,
                                const std::string& name) {
    ObjectHandle o(parent.implementation()->createChild(role, cls, nullptr, false, false, false));
    // An empty name leaves the attribute at its default rather than setting it to "".
    if (!name.empty()) o.setStringAttribute(works().name, name);
    return o;
}

}  // namespace workstest
