// In-memory objects: creation, moves and deletion in the composition tree,
// archetypes with their derived objects and instances, and what is left of
// a tree when its network goes away.
#include <gtest/gtest.h>

#include "ardobase/static_object.h"
#include "store_fixture.h"

using namespace ::Ardo;
using namespace storetest;

namespace {

struct Tree : ::testing::Test {
    const Plant& p = plant();
    std::unique_ptr<StaticDataNetwork> network = newPlant();
    ObjectHandle site = network->GetRootObject();
    void TearDown() override { site = null; }

    std::string create(const ObjectHandle& parent, const Uml::CompositionChildRole& role, const Uml::Class& cls) {
        return messageOf([&] { make(parent, cls, role); });
    }
};

TEST_F(Tree, ChildRolesAreResolvedAndChecked) {
    ObjectHandle unit = make(site, p.Unit);
    struct Case {
        const ObjectHandle& parent;
        const Uml::CompositionChildRole& role;
        const Uml::Class& cls;
        std::string message;
    } cases[] = {
        {site, noChildRole, p.Unit, "<no exception>"},
        {site, noChildRole, p.Hub, "<no exception>"},  // a Hub is a Unit
        {unit, p.ports, p.Port, "<no exception>"},
        {unit, noChildRole, p.Port, "Role must be specified for Port-s in Unit-s"},
        {site, noChildRole, p.Port, "Role must be specified for Port-s in Site-s"},
        {site, p.ports, p.Port, "Invalid childrole specified for creating Port-s in Site-s"},
        {unit, p.subunits, p.Port, "Invalid child specified: Port-s in Unit-s"},
    };
    for (const Case& c : cases) EXPECT_EQ(create(c.parent, c.role, c.cls), c.message) << c.message;
}

TEST_F(Tree, ChildrenAndParentsByRole) {
    ObjectHandle unit = make(site, p.Unit);
    ObjectHandle a = named(unit, p.Port, "a", p.ports), b = named(unit, p.Port, "b", p.spares);
    ObjectHandle c = named(unit, p.Port, "c", p.ports);
    EXPECT_EQ(namesOf(children(unit)), "a c b");  // by role, then in insertion order
    EXPECT_EQ(namesOf(children(unit, p.spares)), "b");
    EXPECT_EQ(ObjectHandle(a.implementation()->getParent(p.unit)), unit);
    EXPECT_FALSE(ObjectHandle(a.implementation()->getParent(p.spareOf)));
    EXPECT_EQ(ObjectHandle(b.implementation()->getParent(noParentRole)), unit);
    EXPECT_EQ(refsOf(a), 2);  // its tree reference and its parent's entry
    ObjectHandle hub = make(site, p.Hub);
    std::vector<ObjectHandle> units(handlesOf(site.implementation()->getChildren(noChildRole, p.Unit)));
    EXPECT_EQ(units.size(), 2u);  // a Hub is a Unit
}

TEST_F(Tree, MovesAndTheirRefusals) {
    ObjectHandle inner = make(site, p.Site, p.sites);
    ObjectHandle unit = named(site, p.Unit, "u"), port = named(unit, p.Port, "port", p.ports);
    unit.implementation()->setParent(inner.implementation(), noParentRole, true);
    EXPECT_EQ(unit.parent(), inner);
    EXPECT_EQ(namesOf(children(inner)), "u");
    EXPECT_TRUE(children(site, p.units).empty());
    EXPECT_EQ(refsOf(unit), 2);

    auto move = [&](const ObjectHandle& o, const ObjectHandle& to, const Uml::CompositionParentRole& role) {
        return messageOf([&] { o.implementation()->setParent(to.implementation(), role, true); });
    };
    EXPECT_EQ(move(port, site, noParentRole), "Childrole has to be specified");
    EXPECT_EQ(move(unit, site, p.unit), "Invalid parentrole specified");
    EXPECT_EQ(move(port, site, p.unit), "Invalid parent specified");
    EXPECT_EQ(move(inner, inner, noParentRole), "An object can not be moved below itself");
    EXPECT_EQ(unit.parent(), inner);  // refused moves change nothing
    EXPECT_EQ(move(port, unit, p.spareOf), "<no exception>");
    EXPECT_EQ(namesOf(children(unit, p.spares)), "port");
}

TEST_F(Tree, DeletionTakesTheSubtreeAndItsLinks) {
    size_t before = liveObjects();
    ObjectHandle user = named(site, p.Unit, "user");
    ObjectHandle unit = named(site, p.Unit, "unit");
    ObjectHandle sub = named(unit, p.Unit, "sub", p.subunits);
    ObjectHandle port = named(unit, p.Port, "port", p.ports);
    link(user, p.uses, {unit, sub});
    link(user, p.ref, {port});
    int32_t userRefs = refsOf(user);
    sub = null;
    std::string printed = stdoutOf([&] { unit.implementation()->detach(); });
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(peers(user, p.uses).empty());
    EXPECT_TRUE(peers(user, p.ref).empty());
    EXPECT_EQ(refsOf(user), userRefs - 3);  // the entries at the deleted objects are gone
    // Held objects outlive their deletion, out of every structure; their
    // handles serve nothing but the class and the id.
    EXPECT_FALSE(StaticObject::of(unit)->parent());
    EXPECT_FALSE(StaticObject::of(port)->parent());
    EXPECT_EQ(messageOf([&] { children(unit); }), removedObject);
    EXPECT_EQ(messageOf([&] { port.parent(); }), removedObject);
    EXPECT_TRUE(StaticObject::of(unit)->isRemoved());
    unit = port = null;
    EXPECT_EQ(liveObjects(), before + 1);  // user
}

// An archetype unit with subunits s1 and s2, s1 using s2, and a port.
struct Archetypes : Tree {
    ObjectHandle archetype = named(site, p.Unit, "A");
    ObjectHandle s1 = named(archetype, p.Unit, "s1", p.subunits);
    ObjectHandle s2 = named(archetype, p.Unit, "s2", p.subunits);
    void SetUp() override { link(s1, p.uses, {s2}); }

    ObjectHandle derive(bool subtype, const std::string& name) {
        ObjectHandle o = make(site, p.Unit, p.units, archetype, subtype);
        o.setStringAttribute(p.name, name);
        return o;
    }
    static ObjectHandle only(const std::vector<ObjectHandle>& v) { return v.size() == 1 ? v[0] : null; }
};

TEST_F(Archetypes, DerivedObjectsAndInstancesCopyTheSubtree) {
    for (bool subtype : {true, false}) {
        ObjectHandle d = derive(subtype, "d");
        EXPECT_EQ(d.isSubtype(), subtype);
        EXPECT_EQ(d.isInstance(), !subtype);
        EXPECT_TRUE(d.hasRealArchetype());
        std::vector<ObjectHandle> kids = children(d, p.subunits);
        ASSERT_EQ(namesOf(kids), "s1 s2");
        EXPECT_EQ(kids[0].archetype(), s1);
        EXPECT_FALSE(kids[0].hasRealArchetype());
        EXPECT_EQ(kids[0].isSubtype(), subtype);
        EXPECT_EQ(only(peers(kids[0], p.uses)), kids[1]);  // the link between them is copied
        EXPECT_EQ(s1.derived().size() + s1.instances().size(), 1u);
        d.eraseObject();
        EXPECT_TRUE(s1.derived().empty() && s1.instances().empty());
    }
}

TEST_F(Archetypes, ArchetypeChangesReachCopies) {
    ObjectHandle d = derive(true, "d"), i = derive(false, "i");
    ObjectHandle s3 = named(archetype, p.Unit, "s3", p.subunits);
    EXPECT_EQ(namesOf(children(d, p.subunits)), "s1 s2 s3");
    EXPECT_EQ(namesOf(children(i, p.subunits)), "s1 s2 s3");
    link(s3, p.uses, {s1});
    EXPECT_EQ(namesOf(peers(children(i, p.subunits)[2], p.uses)), "s1");
    link(s1, p.uses, {});
    EXPECT_TRUE(peers(children(d, p.subunits)[0], p.uses).empty());
    s3.eraseObject();
    EXPECT_EQ(namesOf(children(d, p.subunits)), "s1 s2");
    EXPECT_EQ(namesOf(children(i, p.subunits)), "s1 s2");
    archetype.eraseObject();  // takes its derived objects and instances along
    EXPECT_TRUE(StaticObject::of(d)->isRemoved());
    EXPECT_TRUE(StaticObject::of(i)->isRemoved());
}

TEST_F(Archetypes, DirectChangesInsideCopiesAreRefused) {
    ObjectHandle d = derive(true, "d"), i = derive(false, "i");
    ObjectHandle inherited = children(d, p.subunits)[0];
    ObjectHandle instanceChild = children(i, p.subunits)[0];
    auto attempt = [](const std::function<void()>& f) { return messageOf(f); };
    EXPECT_EQ(attempt([&] { make(i, p.Unit, p.subunits); }), "Instance objects can not be modified!");
    EXPECT_EQ(attempt([&] { instanceChild.implementation()->detach(); }), "Instantiated objects can not be modified!");
    EXPECT_EQ(attempt([&] { inherited.implementation()->setParent(site.implementation(), noParentRole, true); }),
              "Inherited objects can not be modified!");
    EXPECT_EQ(attempt([&] { d.implementation()->setChildren(p.subunits, {inherited.implementation()}, true); }),
              "Inherited objects can not be modified!");
    EXPECT_EQ(attempt([&] { d.implementation()->setChildren(p.subunits, {}, true); }),
              "Inherited child objects can not be deleted!");
    EXPECT_EQ(attempt([&] { i.implementation()->setChildren(p.subunits, {}, true); }),
              "Instance objects can not be modified!");
    // A derived object may have children of its own; the store's own copies
    // into an instance are allowed.
    EXPECT_EQ(attempt([&] { make(d, p.Unit, p.subunits); }), "<no exception>");
    EXPECT_EQ(namesOf(children(i, p.subunits)), "s1 s2");
    ObjectHandle plain = make(site, p.Unit);
    EXPECT_EQ(attempt([&] { plain.hasRealArchetype(); }),
              "hasRealArchetype() can be evaluated only on instantiated  or derived objects, or (inherited)children "
              "of derived objects.");
    EXPECT_FALSE(plain.isSubtype() || plain.isInstance());
}

TEST_F(Archetypes, MovesInsideTheArchetypeAreMirrored) {
    ObjectHandle d = derive(true, "d");
    // s2 moves below s1; its copy in d moves below the copy of s1.
    s2.implementation()->setParent(s1.implementation(), noParentRole, true);
    std::vector<ObjectHandle> dKids = children(d, p.subunits);
    ASSERT_EQ(namesOf(dKids), "s1");
    EXPECT_EQ(namesOf(children(dKids[0], p.subunits)), "s2");
    // setChildren on the archetype reaches the derived object as well.
    archetype.implementation()->setChildren(p.subunits, {s1.implementation()}, true);
    EXPECT_EQ(namesOf(children(d, p.subunits)), "s1");
    ObjectHandle s4 = make(site, p.Unit);
    s4.setStringAttribute(p.name, "s4");
    archetype.implementation()->setChildren(p.subunits, {s1.implementation(), s4.implementation()}, true);
    EXPECT_EQ(namesOf(children(archetype, p.subunits)), "s1 s4");
    EXPECT_EQ(namesOf(children(d, p.subunits)), "s1 s4");
    // Set not directly, the children move alone and the list makes their
    // copies: a child listed twice is one child, with one copy, and an
    // object d derives from it itself is no copy.
    ObjectHandle s5 = named(site, p.Unit, "s5");
    ObjectHandle own = make(d, p.Unit, p.subunits, s5, true);
    own.setStringAttribute(p.name, "own");
    archetype.implementation()->setChildren(
        p.subunits, {s1.implementation(), s5.implementation(), s4.implementation(), s5.implementation()}, false);
    EXPECT_EQ(namesOf(children(archetype, p.subunits)), "s1 s4 s5");
    EXPECT_EQ(namesOf(children(d, p.subunits)), "s1 s4 own s5");
}

// A user's move into another open model is refused like a link there. An
// object that joins another model all the same (a move passed on, not
// direct) belongs to that one: it links there, and a link back to the model
// it left is one between two models.
TEST_F(Tree, AnObjectMovedToAnotherModelLinksWithinTheModelItJoined) {
    auto other = newPlant("other.mem");
    ObjectHandle mover = named(site, p.Unit, "mover");
    ObjectHandle here = named(site, p.Unit, "here");
    link(mover, p.uses, {here});  // each object's network is looked up, and kept
    link(mover, p.uses, {});
    ObjectHandle there = named(other->GetRootObject(), p.Unit, "there");
    EXPECT_EQ(messageOf([&] {
                  mover.implementation()->setParent(other->GetRootObject().implementation(), noParentRole, true);
              }),
              "Invalid parent: it is an object of another in-memory model ('other.mem'), not of 'plant.mem'");
    EXPECT_EQ(mover.parent(), site);
    mover.implementation()->setParent(other->GetRootObject().implementation(), noParentRole, false);
    EXPECT_EQ(mover.implementation()->getDataNetwork(), other.get());
    EXPECT_EQ(messageOf([&] { link(mover, p.uses, {there}); }), "<no exception>");
    EXPECT_EQ(messageOf([&] { link(here, p.uses, {mover}); }),
              "Invalid association: the peer is an object of another in-memory model ('other.mem'), not of "
              "'plant.mem'");
    EXPECT_EQ(namesOf(peers(mover, p.uses)), "there");
    EXPECT_TRUE(peers(here, p.uses).empty());
}

TEST_F(Tree, ClosingANetworkDetachesWhatOutsideHandlesKeep) {
    size_t before = liveObjects();
    auto other = newPlant("other.mem");
    ObjectHandle outsider = named(other->GetRootObject(), p.Unit, "outsider");
    ObjectHandle kept, keptChild;
    {
        auto closing = newPlant("closing.mem");
        ObjectHandle root = closing->GetRootObject();
        kept = named(root, p.Unit, "kept");
        keptChild = named(kept, p.Unit, "child", p.subunits);
        ObjectHandle dropped = named(root, p.Unit, "dropped");
        // Links within the tree, to itself and to an object in another
        // network: only the last has an end that lives on in a network.
        linkAcross(kept, p.uses, {dropped, outsider, kept, keptChild});
    }
    // Their handles serve nothing but the class and the id; the counts show
    // that no link entry is left.
    EXPECT_FALSE(StaticObject::of(kept)->parent());
    EXPECT_FALSE(StaticObject::of(keptChild)->parent());
    EXPECT_EQ(messageOf([&] { children(kept); }), removedObject);
    EXPECT_EQ(messageOf([&] { peers(kept, p.uses); }), removedObject);
    EXPECT_EQ(messageOf([&] { peers(keptChild, p.usedBy); }), removedObject);
    EXPECT_EQ(refsOf(keptChild), 0);
    EXPECT_TRUE(peers(outsider, p.usedBy).empty());  // the outside peer forgets it too
    EXPECT_EQ(kept.implementation()->getDataNetwork(), nullptr);
    EXPECT_EQ(refsOf(kept), 0);
    EXPECT_EQ(refsOf(outsider), 2);
    kept = keptChild = outsider = null;
    other.reset();
    EXPECT_EQ(liveObjects(), before);
}

TEST_F(Tree, TheRootStaysWhileItsNetworkHoldsIt) {
    ObjectHandle unit = named(site, p.Unit, "u");
    auto other = newPlant("other.mem");
    ObjectHandle elsewhere = make(other->GetRootObject(), p.Unit);
    const std::string deleted = "The root object of a data network can not be deleted";
    const std::string moved = "The root object of a data network can not be moved";
    EXPECT_EQ(messageOf([&] { site.implementation()->detach(); }), deleted);
    EXPECT_EQ(messageOf([&] { ObjectHandle(site).eraseObject(); }), deleted);
    EXPECT_EQ(messageOf([&] { site.implementation()->setParent(unit.implementation(), noParentRole, true); }), moved);
    EXPECT_EQ(messageOf([&] { site.implementation()->setParent(elsewhere.implementation(), p.outer, true); }), moved);
    EXPECT_EQ(network->GetRootObject(), site);
    EXPECT_EQ(namesOf(children(site)), "u");
    elsewhere = null;
    network.reset();  // closes over the root it still holds
}

// Copies that would reach themselves again, and trees a MEM file could not
// hold, are refused before anything changes.
TEST_F(Archetypes, CopiesThatWouldReachThemselvesAreRefused) {
    const std::string inside = "An archetype can not be derived or instantiated inside itself";
    const std::string below =
        "An archetype can not be derived or instantiated below an archetype of an object in its own subtree";
    const std::string intoArchetype = "An object can not be moved inside its own archetype";
    const std::string intoDerived = "An archetype can not be moved inside an object derived from it";
    const std::string deletesTarget = "An object can not be moved below an object the move deletes";
    auto move = [](const ObjectHandle& o, const ObjectHandle& to) {
        o.implementation()->setParent(to.implementation(), noParentRole, true);
    };
    ObjectHandle p1 = named(site, p.Unit, "P");
    ObjectHandle derivedFromP = make(s1, p.Unit, p.subunits, p1, true);          // inside the archetype A
    ObjectHandle p2 = named(site, p.Unit, "P2");
    ObjectHandle q = make(site, p.Unit, p.units, p2, true);
    ObjectHandle throughQ = make(s2, p.Unit, p.subunits, q, true);               // derived from P2 through Q
    ObjectHandle d = derive(true, "d");
    // The copy of s1 in d, a child of that copy, an archetype of s1 made from
    // it, and the copy of that in d: moving s2 there deletes what it moves to.
    ObjectHandle s1Copy = children(d, p.subunits)[0];
    ObjectHandle s3 = named(s1, p.Unit, "s3", p.subunits);
    ObjectHandle inCopy = make(children(s1Copy, p.subunits)[1], p.Unit, p.subunits);
    ObjectHandle fromCopy = make(s2, p.Unit, p.subunits, inCopy, true);
    ObjectHandle target = children(children(d, p.subunits)[1], p.subunits).back();
    ASSERT_EQ(target.archetype(), fromCopy);
    struct Case {
        std::string name;
        std::function<void()> change;
        std::string message;
    } cases[] = {
        {"instance of the parent", [&] { make(archetype, p.Unit, p.subunits, archetype); }, inside},
        {"instance of an ancestor", [&] { make(s1, p.Unit, p.subunits, archetype); }, inside},
        {"below an archetype of an object inside", [&] { make(p1, p.Unit, p.subunits, archetype); }, below},
        {"the same through a derived object", [&] { make(p2, p.Unit, p.subunits, archetype); }, below},
        {"move below an archetype of an object inside", [&] { move(archetype, p1); }, intoArchetype},
        {"the same through a derived object", [&] { move(archetype, p2); }, intoArchetype},
        {"move into a derived object", [&] { move(archetype, d); }, intoDerived},
        {"move below what the move deletes", [&] { move(s3, target); }, deletesTarget},
    };
    for (const Case& c : cases) {
        size_t live = liveObjects();
        EXPECT_EQ(messageOf(c.change), c.message) << c.name;
        EXPECT_EQ(liveObjects(), live) << c.name;
        EXPECT_EQ(archetype.parent(), site) << c.name;
        EXPECT_EQ(s3.parent(), s1) << c.name;
    }
    EXPECT_EQ(derivedFromP.parent(), s1);
    EXPECT_EQ(throughQ.parent(), s2);
}

TEST_F(Archetypes, ReferencesInsideACopyLeadToTheCopies) {
    ObjectHandle port = named(s1, p.Port, "port", p.ports);
    ObjectHandle user = named(s1, p.Unit, "user", p.subunits);
    link(user, p.ref, {port});
    ObjectHandle outside = named(named(site, p.Unit, "holder"), p.Port, "outside", p.ports);
    link(s2, p.ref, {outside});
    auto check = [&](const ObjectHandle& copyOfS1) {
        std::vector<ObjectHandle> portCopy = children(copyOfS1, p.ports), userCopy = children(copyOfS1, p.subunits);
        ASSERT_EQ(portCopy.size(), 1u);
        ASSERT_EQ(userCopy.size(), 1u);
        EXPECT_EQ(peers(userCopy[0], p.ref), std::vector<ObjectHandle>{portCopy[0]});  // the copy, not the original
    };
    std::vector<ObjectHandle> copies = children(derive(true, "d"), p.subunits);
    check(copies[0]);
    EXPECT_EQ(peers(copies[1], p.ref), std::vector<ObjectHandle>{outside});  // a reference out of the archetype stays
    // Moved below an object that has a derived one, s1 is copied there too.
    ObjectHandle home = named(site, p.Unit, "home");
    ObjectHandle homeCopy = make(site, p.Unit, p.units, home, true);
    s1.implementation()->setParent(home.implementation(), noParentRole, true);
    check(children(homeCopy, p.subunits)[0]);
    TempDir dir;
    EXPECT_EQ(messageOf([&] { network->SaveAs(dir.file("m.mem")); }), "<no exception>");
}

TEST_F(Archetypes, AChildListWithoutRoleKeepsTheRolesOfChildrenThere) {
    ObjectHandle d = derive(true, "d");
    named(d, p.Port, "own", p.spares);
    archetype.implementation()->setChildren(noChildRole, {s1.implementation()}, true);
    EXPECT_EQ(namesOf(children(archetype, p.subunits)), "s1");
    EXPECT_EQ(namesOf(children(d, p.subunits)), "s1");
    EXPECT_EQ(namesOf(children(d, p.spares)), "own");
}

// A child list whose later child would be refused as a move is refused
// before the earlier ones move: here a hub from outside the archetype that
// groups the archetype's port, whose copy in d would group d's copy of the
// port, which d's copy of another hub groups already.
TEST_F(Archetypes, AChildListIsRefusedBeforeAnyOfItMoves) {
    ObjectHandle port = named(archetype, p.Port, "x", p.ports);
    ObjectHandle hub = make(s1, p.Hub, p.subunits);
    ObjectHandle d = derive(true, "d");
    link(children(children(d, p.subunits)[0], p.subunits)[0], p.members, {children(d, p.ports)[0]});
    ObjectHandle outer = make(site, p.Hub, p.units);
    link(outer, p.members, {port});
    ObjectHandle ok = named(site, p.Unit, "ok");
    // s2 given ok and `last`: refused, and every child stays where it was.
    auto refusedWhole = [&](const ObjectHandle& last, const ObjectHandle& lastParent, bool direct) {
        EXPECT_NE(messageOf([&] {
                      s2.implementation()->setChildren(p.subunits, {ok.implementation(), last.implementation()},
                                                       direct);
                  }).find("holds at most one peer"),
                  std::string::npos);
        EXPECT_EQ(ok.parent(), site);
        EXPECT_EQ(last.parent(), lastParent);
        EXPECT_TRUE(children(s2, p.subunits).empty());
    };
    refusedWhole(outer, site, true);
    // Set not directly, the children move alone, and the copies the list
    // then makes in d are checked before any of them moves.
    refusedWhole(outer, site, false);
    (void)hub;
}

// A child of the archetype listed for its subtype moves there, and its
// inherited copy, left out of the list, goes with the move rather than
// counting as an inherited child the list drops.
TEST_F(Archetypes, AChildListTakesAChildOfTheArchetypeInPlaceOfItsCopy) {
    ObjectHandle x = named(archetype, p.Port, "x", p.spares);
    ObjectHandle d = derive(true, "d");
    ASSERT_EQ(only(children(d, p.spares)).archetype(), x);
    EXPECT_EQ(messageOf([&] { d.implementation()->setChildren(p.spares, {x.implementation()}, true); }),
              "<no exception>");
    EXPECT_EQ(children(d, p.spares), std::vector<ObjectHandle>{x});
    EXPECT_TRUE(children(archetype, p.spares).empty());
}

TEST_F(Tree, DeletedAndClosedObjectsTakeNoNewChildren) {
    const std::string gone = "The object was deleted or its data network was closed";
    ObjectHandle unit = make(site, p.Unit);
    ObjectHandle deleted = make(site, p.Unit);
    deleted.implementation()->detach();
    ObjectHandle closed;
    {
        auto closing = newPlant("closing.mem");
        closed = make(closing->GetRootObject(), p.Unit);
    }
    size_t live = liveObjects();
    for (const ObjectHandle& o : {deleted, closed}) {
        EXPECT_EQ(messageOf([&] { make(o, p.Unit, p.subunits); }), gone);
        EXPECT_EQ(messageOf([&] { make(site, p.Unit, p.units, o, true); }), gone);
        EXPECT_EQ(messageOf([&] { o.implementation()->setParent(site.implementation(), noParentRole, true); }), gone);
        EXPECT_EQ(messageOf([&] { unit.implementation()->setChildren(p.subunits, {o.implementation()}, true); }), gone);
        EXPECT_EQ(messageOf([&] { o.implementation()->setChildren(p.subunits, {}, true); }), gone);
        EXPECT_EQ(messageOf([&] { link(unit, p.uses, {o}); }), gone);
        EXPECT_EQ(messageOf([&] { o.implementation()->detach(); }), gone);
    }
    EXPECT_EQ(liveObjects(), live);
    deleted = closed = null;
    EXPECT_EQ(liveObjects(), live - 2);
}

}  // namespace
