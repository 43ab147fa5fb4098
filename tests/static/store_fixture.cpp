/*
 * Builds the Plant meta diagram through a MetaBootstrap and offers helpers that make, name, list
 * and link objects in in-memory networks over it. All meta handles live in the file-local Plant P,
 * which only build fills in, so callers reach it through plant(), which runs buildPlant first, or
 * through the descriptor, which carries buildPlant. The object helpers wrap ObjectImplementation
 * calls and turn the references those return into ObjectHandles with handlesOf. linkAcross and
 * deriveAcross move objects into another tree for a single call and then move them back.
 */
#include "store_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ardo/meta_construction.h"
#include "ardobase/static_object.h"

namespace storetest {

using namespace ::Ardo;
using ::Uml::Class;

namespace {

// Shared by build and every helper below; its handles are set only inside build.
Plant P;

Class defineClass(const char* name, bool isAbstract = false) {
    // Classes get their unique ids in the order these calls run, so the order of defineClass calls
    // in build fixes the id order.
    Class c = createMetaClass();
    defineMetaClass(c, P.diagram, name, isAbstract, nullptr, nullptr);
    return c;
}

::Uml::Attribute defineAttribute(const Class& cls, const char* name, const char* type, int32_t max,
                                 std::vector<std::string> defaults = {}, bool ordered = false,
                                 bool nonpersistent = false) {
    ::Uml::Attribute a = createMetaAttribute();
    // Every attribute gets min 0 and public visibility; a max of -1 is the 0..* of the header's
    // listing, and 1 is single-valued.
    defineMetaAttribute(a, cls, name, type, nonpersistent, false, 0, max, ordered, "public", defaults);
    return a;
}

// Fills the caller's role references instead of returning the composition, since the tests work
// with the roles.
void defineComposition(const Class& parent, const char* parentRole, ::Uml::CompositionParentRole& pr,
                       const Class& child, const char* childRole, ::Uml::CompositionChildRole& cr) {
    ::Uml::Composition comp = createMetaComposition();
    defineMetaComposition(comp, P.diagram, "");
    pr = createMetaParentRole();
    defineMetaParentRole(pr, comp, parentRole, true, parent);
    cr = createMetaChildRole();
    // The child role allows 0 to -1 children, the unbounded form also used for max elsewhere.
    defineMetaChildRole(cr, comp, childRole, true, 0, -1, child);
}

::Uml::Association defineAssociation(const char* name1, const Class& target1, int32_t max1,
                                     ::Uml::AssociationRole& r1, const char* name2, const Class& target2,
                                     ::Uml::AssociationRole& r2, int32_t max2 = -1) {
    ::Uml::Association assoc = createMetaAssociation();
    defineMetaAssociation(assoc, P.diagram, "");
    r1 = createMetaAssociationRole();
    // Both roles have min 0; r1 takes max1, and r2 takes max2, which stays -1 unless given, e.g.
    // ref is 0..1 while refBy is unbounded.
    defineMetaAssociationRole(r1, assoc, name1, true, false, 0, max1, target1);
    r2 = createMetaAssociationRole();
    defineMetaAssociationRole(r2, assoc, name2, true, false, 0, max2, target2);
    return assoc;
}

// Order matters: the Uml meta diagram must exist before any Plant meta object, and classes must
// exist before inheritance, attributes and roles refer to them.
void build() {
    ::Uml::buildMetaDiagram();
    P.diagram = createMetaDiagram();
    defineMetaDiagram(P.diagram, "Plant", "1.0");

    P.Named = defineClass("Named", true);
    P.Site = defineClass("Site");
    P.Unit = defineClass("Unit");
    P.Port = defineClass("Port");
    P.Wire = defineClass("Wire");
    P.Hub = defineClass("Hub");
    P.Dup = defineClass("Dup");
    // longName(49) and longName(50) give class names of exactly 49 and 50 characters.
    P.Long49 = defineClass(longName(49).c_str());
    P.Long50 = defineClass(longName(50).c_str());
    // Site, Unit, Port and Wire get name from the abstract Named.
    for (const Class* c : {&P.Site, &P.Unit, &P.Port, &P.Wire}) linkMetaInheritance(P.Named, *c);
    linkMetaInheritance(P.Unit, P.Hub);
    // Hub and Dup inherit all of Unit's attributes, including its Integer count.
    linkMetaInheritance(P.Unit, P.Dup);

    P.name = defineAttribute(P.Named, "name", "String", 1);
    P.count = defineAttribute(P.Unit, "count", "Integer", 1, {"32"});
    P.ratio = defineAttribute(P.Unit, "ratio", "Real", 1, {"2.5"});
    P.active = defineAttribute(P.Unit, "active", "Boolean", 1, {"true"});
    P.tags = defineAttribute(P.Unit, "tags", "String", -1);
    P.bits = defineAttribute(P.Unit, "bits", "Boolean", -1, {"true", "false"});
    // The only ordered attribute; its defaults 3, 1, 2 are not sorted.
    P.levels = defineAttribute(P.Unit, "levels", "Integer", -1, {"3", "1", "2"}, true);
    P.weights = defineAttribute(P.Unit, "weights", "Real", -1);
    P.memo = defineAttribute(P.Unit, "memo", "Text", 1);
    P.scratch = defineAttribute(P.Unit, "scratch", "String", 1, {"tmp"}, false, true);
    // Not kept in P; it gives Dup a second attribute named count, of type String.
    defineAttribute(P.Dup, "count", "String", 1);

    // The parent role name site is reused by four compositions, each stored in its own P field.
    defineComposition(P.Site, "site", P.site, P.Unit, "units", P.units);
    defineComposition(P.Site, "outer", P.outer, P.Site, "sites", P.sites);
    defineComposition(P.Unit, "unit", P.unit, P.Port, "ports", P.ports);
    defineComposition(P.Unit, "spareOf", P.spareOf, P.Port, "spares", P.spares);
    defineComposition(P.Site, "site", P.wireSite, P.Wire, "wires", P.wires);
    // Unit may contain Units, so unit trees can nest to any depth.
    defineComposition(P.Unit, "owner", P.owner, P.Unit, "subunits", P.subunits);
    defineComposition(P.Site, "site", P.long49Site, P.Long49, "long49", P.long49);
    defineComposition(P.Site, "site", P.long50Site, P.Long50, "long50", P.long50);

    defineAssociation("uses", P.Unit, -1, P.uses, "usedBy", P.Unit, P.usedBy);
    ::Uml::Association wired = defineAssociation("to", P.Port, -1, P.to, "from", P.Port, P.from);
    // Wire becomes the association class of the to/from association.
    defineMetaAssociationClass(wired, P.Wire);
    // The role name ref appears on two associations, to Port and to Site, kept as P.ref and
    // P.siteRef.
    defineAssociation("ref", P.Port, 1, P.ref, "refBy", P.Unit, P.refBy);
    // max2 of 1 limits each Port to at most one Hub over group.
    defineAssociation("members", P.Port, -1, P.members, "group", P.Hub, P.group, 1);
    defineAssociation("ref", P.Site, 1, P.siteRef, "referrer", P.Port, P.referrer, 1);
}

MetaBootstrap bootstrap("Plant", &P.diagram);
// Every call goes through the bootstrap rather than calling build directly.
void buildPlant() { bootstrap.run(build); }
// Pairs P.diagram with buildPlant for the networks newPlant makes.
const DiagramDescriptor descriptor = {&P.diagram, buildPlant};

}  // namespace

// The length is n only for two-digit n: "Name" is 4 characters and "49" is 2, plus 43 x's, giving
// 49.
std::string longName(size_t n) { return "Name" + std::to_string(n) + std::string(n - 6, 'x'); }

const Plant& plant() {
    // Builds on demand, so a test may call plant() before any network exists.
    buildPlant();
    return P;
}

const DiagramDescriptor& plantDescriptor() { return descriptor; }

std::unique_ptr<StaticDataNetwork> newPlant(const std::string& systemName, int semantics) {
    auto n = std::make_unique<StaticDataNetwork>(descriptor);
    // The new network's root is a Site.
    n->CreateNew(systemName, "", P.Site, semantics);
    return n;
}

ObjectHandle make(const ObjectHandle& parent, const Class& cls, const ::Uml::CompositionChildRole& role,
                  const ObjectHandle& archetype, bool subtype) {
    // The handle takes over the reference createWithArchetype returns; the archetype's
    // implementation and subtype are passed on unchanged.
    return ObjectHandle(createWithArchetype(cls, parent, role, archetype.implementation(), subtype));
}

ObjectHandle named(const ObjectHandle& parent, const Class& cls, const std::string& name,
                   const ::Uml::CompositionChildRole& role) {
    ObjectHandle o = make(parent, cls, role);
    o.setStringAttribute(P.name, name);
    return o;
}

// A null handle prints as "null" instead of reading an attribute.
std::string nameOf(const ObjectHandle& o) { return o ? o.getStringAttribute(P.name) : "null"; }

std::string namesOf(const std::vector<ObjectHandle>& objects) {
    std::string s;
    // A blank goes before each name once s is nonempty, e.g. "a", "b" give "a b", but "" and "b"
    // give "b".
    for (const ObjectHandle& o : objects) s += (s.empty() ? "" : " ") + nameOf(o);
    return s;
}

std::vector<ObjectHandle> children(const ObjectHandle& o, const ::Uml::CompositionChildRole& role) {
    return handlesOf(o.implementation()->getChildren(role, Class()));
}

std::vector<ObjectHandle> peers(const ObjectHandle& o, const ::Uml::AssociationRole& role, int mode) {
    return handlesOf(o.implementation()->getAssociation(role, mode));
}

void link(const ObjectHandle& o, const ::Uml::AssociationRole& role, const std::vector<ObjectHandle>& peers,
          int mode) {
    std::vector<ObjectImplementation*> impls;
    for (const ObjectHandle& p : peers) impls.push_back(p.implementation());
    // setAssociation takes raw implementations, so the handles' implementations are collected
    // first.
    o.implementation()->setAssociation(role, impls, mode, true);
}

void linkAcross(const ObjectHandle& o, const ::Uml::AssociationRole& role, const std::vector<ObjectHandle>& peers) {
    auto rootOf = [](ObjectHandle x) {
        while (x.parent()) x = x.parent();
        return x;
    };
    const ObjectHandle root = rootOf(o);
    std::vector<std::pair<ObjectHandle, ObjectHandle>> visitors;  // peer, its parent
    for (const ObjectHandle& peer : peers) {
        // Peers already in o's tree stay where they are and are not recorded.
        if (rootOf(peer) == root) continue;
        visitors.emplace_back(peer, peer.parent());
        // Passing false makes this the non-direct move that is allowed between networks and takes
        // the peer's links along.
        peer.implementation()->setParent(root.implementation(), noParentRole, false);
    }
    // Runs while every peer is in o's tree, so the link is no longer between networks.
    link(o, role, peers);
    for (const auto& [peer, parent] : visitors)
        peer.implementation()->setParent(parent.implementation(), noParentRole, false);
}

ObjectHandle deriveAcross(const ObjectHandle& parent, const ObjectHandle& archetype) {
    // Made beside the archetype, under its parent and with no child role, so no archetype crosses
    // networks; it is then moved under parent the non-direct way.
    ObjectHandle d = make(archetype.parent(), archetype.type(), noChildRole, archetype, true);
    d.implementation()->setParent(parent.implementation(), noParentRole, false);
    return d;
}

// Subtracts the one reference held by the handle passed in, e.g. an object held only by o gives 0.
int32_t refsOf(const ObjectHandle& o) { return StaticObject::of(o)->referenceCount() - 1; }

size_t liveObjects() { return store::liveObjectCount(); }

std::string stdoutOf(const std::function<void()>& f) {
    std::ostringstream captured;
    // Redirects std::cout into captured, keeping the old buffer to restore.
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    try {
        f();
    } catch (...) {
        // Restores before rethrowing so std::cout does not keep writing into captured after it is
        // destroyed.
        std::cout.rdbuf(old);
        throw;
    }
    std::cout.rdbuf(old);
    return captured.str();
}

}  // namespace storetest
