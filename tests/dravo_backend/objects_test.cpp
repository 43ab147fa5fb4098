// Environment objects through the backend: identity, attributes, archetypes,
// children and parents, moves and deletion.
#include <gtest/gtest.h>

#include <functional>

#include "ardo/object_handle.h"
#include "ardodravo/dravo_data_network.h"
#include "ardobase/removed_object.h"
#include "ardodravo/dravo_object.h"
#include "dravo/testing.h"
#include "message_of.h"
#include "temp_folder.h"
#include "works.h"

namespace {

using namespace Ardo;
using Ardo::ArdoDravo::DravoDataNetwork;
using ArdoTest::messageOf;
using workstest::works;

// Joins the name attribute of each object with single spaces, in the order given, so two objects
// named g and s give "g s" and an empty list gives "". Each raw implementation is wrapped in an
// ObjectHandle only to read the attribute.
std::string names(const std::vector<ObjectImplementation*>& impls) {
    std::string out;
    for (ObjectImplementation* i : impls) {
        ObjectHandle h(i);
        out += (out.empty() ? "" : " ") + h.getStringAttribute(works().name);
    }
    return out;
}

// Lists an object's children through its implementation's getChildren, filtered by role and kind.
// As the tests below show, the defaults list every child.
std::string children(const ObjectHandle& o, const ::Uml::CompositionChildRole& role = noChildRole,
                     const ::Uml::Class& kind = ::Uml::Class()) {
    return names(o.implementation()->getChildren(role, kind));
}

// Each test starts from the WorksProject root folder, its system S and a Port named P made under S
// in role systemPort.
class DravoObjects : public workstest::WorksProject {
protected:
    void SetUp() override {
        WorksProject::SetUp();
        port = make(system, works().systemPort, works().Port, "P");
    }

    ObjectHandle port;
};

// parseLocations takes an empty string as no entries and a bare "(x,y)" as one unnamed entry.
// Spaces inside are allowed and the closing parenthesis may be left out. Named entries need a
// trailing ";", and a repeated name keeps its first value: "A(1,2);A(3,4);B(5,6);" gives A at
// (1,2) and B at (5,6).
TEST(DravoText, LocationStrings) {
    using ArdoDravo::parseLocations;
    EXPECT_TRUE(parseLocations("").empty());
    EXPECT_EQ((ArdoDravo::Locations{{"", {10, 20}}}), parseLocations("(10,20)"));
    EXPECT_EQ((ArdoDravo::Locations{{"", {-3, 4}}}), parseLocations("( -3, 4"));
    EXPECT_EQ((ArdoDravo::Locations{{"A", {1, 2}}, {"B", {5, 6}}}), parseLocations("A(1,2);A(3,4);B(5,6);"));
    // A named entry without its ";" yields nothing at all, not an error.
    EXPECT_TRUE(parseLocations("A(1,2)").empty());
    // A non-number, ";" in place of ",", and a name without parentheses are each refused with the
    // same message.
    for (const char* bad : {"(1,x)", "A(1,x);", "(1;2)", "A;"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ("Invalid location string", messageOf([&] { parseLocations(bad); }));
    }
}

// The text is "id-", a hexadecimal type, "-", then a hexadecimal serial. The fields may have any
// width, so "05f5e100" reads as 100000000 and "6a-1" gives type 0x6a with serial 1. A missing
// field, an empty type or a wrong prefix makes the parse return false.
TEST(DravoText, IdTexts) {
    uint32_t type = 0, serial = 0;
    ASSERT_TRUE(ArdoDravo::parseIdText("id-0065-05f5e100", type, serial));
    EXPECT_EQ(0x65u, type);
    EXPECT_EQ(100000000u, serial);
    ASSERT_TRUE(ArdoDravo::parseIdText("id-6a-1", type, serial));
    EXPECT_EQ(0x6au, type);
    EXPECT_EQ(1u, serial);
    for (const char* bad : {"", "id-", "id-0065", "id-0065-", "xd-0065-00000001", "id--1"})
        EXPECT_FALSE(ArdoDravo::parseIdText(bad, type, serial)) << bad;
}

TEST_F(DravoObjects, AttributesOfEveryKind) {
    const auto& w = works();
    // Defaults come from the paradigm.
    EXPECT_EQ(7, port.getIntegerAttribute(w.size));
    EXPECT_TRUE(port.getBooleanAttribute(w.on));
    EXPECT_EQ("x", port.getStringAttribute(w.label));
    EXPECT_EQ(0.0, port.getRealAttribute(w.rate));
    port.setIntegerAttribute(w.size, -5);
    EXPECT_EQ(-5, port.getIntegerAttribute(w.size));
    // The environment keeps 32 bits: the widest values it takes are stored,
    // any wider one is refused and the value stays as it was.
    for (int64_t kept : {int64_t(INT32_MIN), int64_t(INT32_MAX)}) {
        port.setIntegerAttribute(w.size, kept);
        EXPECT_EQ(kept, port.getIntegerAttribute(w.size));
    }
    // Reset to a known value that is neither bound, so each refused write below can be seen to
    // leave it alone.
    port.setIntegerAttribute(w.size, -5);
    // (1<<32)+5 would read back as 5 if cut to 32 bits, so it checks that wide values are refused
    // rather than truncated. Each message names the value, the attribute, the class and the
    // allowed range.
    for (int64_t refused : {(int64_t(1) << 32) + 5, int64_t(INT32_MAX) + 1, int64_t(INT32_MIN) - 1,
                            int64_t(UINT32_MAX), INT64_MIN, INT64_MAX}) {
        EXPECT_EQ("Cannot store the value " + std::to_string(refused) +
                      " of attribute size of class Port: a project holds Integers from -2147483648 to 2147483647",
                  messageOf([&] { port.setIntegerAttribute(w.size, refused); }));
        EXPECT_EQ(-5, port.getIntegerAttribute(w.size));
    }
    port.setBooleanAttribute(w.on, false);
    EXPECT_FALSE(port.getBooleanAttribute(w.on));
    port.setRealAttribute(w.rate, 2.5);
    EXPECT_EQ(2.5, port.getRealAttribute(w.rate));
    // Non-ASCII UTF-8 text round-trips unchanged.
    port.setStringAttribute(w.label, "héllo");
    EXPECT_EQ("héllo", port.getStringAttribute(w.label));
    EXPECT_EQ("P", port.getStringAttribute(w.name));

    // A registry attribute lives in the object's registry.
    EXPECT_EQ("", port.getStringAttribute(w.tag));
    port.setStringAttribute(w.tag, "t1");
    EXPECT_EQ("t1", port.getStringAttribute(w.tag));
    Dravo::BStr value;
    // Reads the environment object's registry directly, to show the tag was stored there under the
    // key "tag".
    ASSERT_EQ(Dravo::S_OK, ArdoDravo::DravoObject::of(port.implementation(), "")->self()->get_RegistryValue("tag", &value));
    EXPECT_EQ("t1", value.utf8());

    // Positions: one unnamed part; a root object has none.
    EXPECT_EQ("(0,0)", port.getStringAttribute(w.position));
    port.setStringAttribute(w.position, "(10,20)");
    EXPECT_EQ("(10,20)", port.getStringAttribute(w.position));
    port.setStringAttribute(w.position, "B(1,2);");  // one entry: part 1, whatever its name
    EXPECT_EQ("(1,2)", port.getStringAttribute(w.position));
    port.setStringAttribute(w.position, "A(7,8)");  // no ";": nothing
    // An empty string parses to no entries, so the stored position stays as it was, as the next
    // check confirms.
    port.setStringAttribute(w.position, "");
    EXPECT_EQ("(1,2)", port.getStringAttribute(w.position));
    EXPECT_EQ("Invalid location string", messageOf([&] { port.setStringAttribute(w.position, "(1,x)"); }));
    // The system is a root object: its position always reads "", and a write is silently ignored.
    EXPECT_EQ("", system.getStringAttribute(w.position));
    system.setStringAttribute(w.position, "(5,5)");
    EXPECT_EQ("", system.getStringAttribute(w.position));

    // A folder has a name and nothing else.
    root.setStringAttribute(w.name, "top");
    EXPECT_EQ("top", root.getStringAttribute(w.name));
    // Setting a position on a folder does not throw, while reading it does (below).
    root.setStringAttribute(w.position, "");
    // The unary + turns each captureless lambda into a plain function pointer, so the initializer
    // list has a single element type. Every non-name read on the folder fails with the
    // environment's error text.
    for (auto read : {+[](const ObjectHandle& o) { o.getIntegerAttribute(works().size); },
                      +[](const ObjectHandle& o) { o.getStringAttribute(works().position); },
                      +[](const ObjectHandle& o) { o.getStringAttribute(works().label); },
                      +[](const ObjectHandle& o) { o.getBooleanAttribute(works().on); }})
        EXPECT_EQ("DRAVO error: ffffffff", messageOf([&] { read(root); }));
}

TEST_F(DravoObjects, IdentityComesFromTheIdText) {
    // Looking S up again through the root yields a handle equal to the fixture's, with the same
    // uniqueId, so identity does not depend on which handle object was used.
    ObjectHandle again = root.GetChildrenOfKind(works().System).begin().operator*();
    EXPECT_EQ(system, again);
    EXPECT_EQ(system.uniqueId(), again.uniqueId());
    // The test expects uniqueId to split at 100000000, with a different quotient for the root
    // folder (6) and the port (2).
    EXPECT_EQ(6u, root.uniqueId() / 100000000);
    EXPECT_EQ(2u, port.uniqueId() / 100000000);
    EXPECT_EQ(works().Port, port.type());
}

TEST_F(DravoObjects, ChildrenByRoleAndKind) {
    const auto& w = works();
    ObjectHandle lib = make(root, w.libChild, w.Lib, "L");
    make(root, w.rootBox, w.Box, "B0");
    ObjectHandle box = make(system, w.systemBox, w.Box, "B");
    make(box, w.boxPort, w.Port, "BP");
    // R is a BoxRef in role boxRef; it shows up in the unfiltered listing after P and B.
    make(system, w.boxRef, w.BoxRef, "R");
    // Folders first, then root objects.
    EXPECT_EQ("L S B0", children(root));
    EXPECT_EQ("S", children(root, noChildRole, w.System));
    // A role on a folder is only checked.
    EXPECT_EQ("L S B0", children(root, w.systemChild));
    EXPECT_EQ("P B R", children(system));
    EXPECT_EQ("P", children(system, w.systemPort));
    EXPECT_EQ("B", children(system, noChildRole, w.Box));
    // Named as a kind filter matches P, B and R alike, so the kind filter also accepts subclasses.
    EXPECT_EQ("P B R", children(system, noChildRole, w.Named));
    // A leaf atom and an empty folder both list nothing.
    EXPECT_EQ("", children(port));
    EXPECT_EQ("", children(lib));
    // A role that no folder child has is refused rather than ignored.
    EXPECT_EQ("Ambiguous role given for folder parents",
              messageOf([&] { children(root, w.boxPort); }));
}

// A child role named otherwise than its class (Boxes in a Box's role
// "Inner"): a project file's children in it are read under that role, and
// copied into the in-memory store and from there into a new project.
TEST(DravoRoleNames, ChildrenInARoleNamedOtherwiseThanItsClassAreReadAndCopied) {
    const auto& w = works();
    // Called before the project file is written and opened.
    Dravo::Testing::reset();
    ArdoTest::TempFolder dir;
    ArdoTest::writeFile(dir.file("p.qarn"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<qarn paradigm=\"Works\" version=\"1.0\">\n"
                        "  <folder kind=\"RootFolder\">\n"
                        "    <model kind=\"System\" name=\"S\">\n"
                        "      <model kind=\"Box\" name=\"outer\">\n"
                        "        <atom kind=\"Port\" name=\"p\"/>\n"
                        "        <model kind=\"Box\" name=\"inner\"/>\n"
                        "      </model>\n"
                        "    </model>\n"
                        "  </folder>\n"
                        "</qarn>\n");
    // Runs the same checks on each of the three networks. An ASSERT failure returns only from this
    // lambda, so the caller's SCOPED_TRACE tells which copy failed.
    auto check = [&](DataNetwork& net) {
        ObjectHandle system = *net.GetRootObject().GetChildrenOfKind(w.System).begin();
        ASSERT_EQ("outer", children(system, w.systemBox));
        ObjectHandle outer = *system.GetChildrenOfKind(w.Box).begin();
        EXPECT_EQ("inner", children(outer, w.innerBox, w.Box));
        EXPECT_EQ("p", children(outer, w.boxPort));
        ObjectHandle inner = *outer.GetChildrenOfKind(w.Box).begin();
        auto parentUnder = [&](const ::Uml::CompositionParentRole& role) {
            ObjectHandle parent(inner.implementation()->getParent(role));
            return parent ? parent.getStringAttribute(w.name) : "<none>";
        };
        EXPECT_EQ("outer", parentUnder(w.innerBoxParent));
        // The inner box sits in role innerBox, so asking under systemBoxParent finds no parent
        // even though a Box fits that role's kind.
        EXPECT_EQ("<none>", parentUnder(w.systemBoxParent));
    };
    DravoDataNetwork project(*w.descriptor, nullptr);
    project.OpenExisting(dir.file("p.qarn"), "", CHANGES_LOST_DEFAULT);
    {
        SCOPED_TRACE("read");
        check(project);
    }
    auto mem = workstest::network();
    mem->CreateNew(dir.file("copy.mem"), "Works", w.RootFolder, CHANGES_LOST_DEFAULT);
    *mem = project;
    {
        SCOPED_TRACE("copied into the in-memory store");
        check(*mem);
    }
    DravoDataNetwork back(*w.descriptor, nullptr);
    back.CreateNew(dir.file("back.qarn"), "Works", w.RootFolder, CHANGES_LOST_DEFAULT);
    // The cast reaches DataNetwork's assignment, which takes any network. DravoDataNetwork's own
    // assignment operator would hide it and accept only another DravoDataNetwork.
    static_cast<DataNetwork&>(back) = *mem;
    {
        SCOPED_TRACE("copied back into a new project");
        check(back);
    }
    // All three are closed without saving, the last made first.
    back.CloseNoUpdate();
    mem->CloseNoUpdate();
    project.CloseNoUpdate();
}

// A polymorphic child role named otherwise than its class (Gears and Springs
// in a Box's role "parts"): the environment names its meta roles after each
// kind and the role ("Gearparts"), never after the role alone, so that a
// listing by the role finds them only through the role's own filter. The
// children are listed by the role and copied into every backend.
using DravoPolymorphicRole = workstest::WorksProject;

TEST_F(DravoPolymorphicRole, ChildrenAreListedByTheRoleAndCopied) {
    const auto& w = works();
    ArdoTest::WorkingFolder working(dir.path());  // for the XML copy's schema
    ObjectHandle box = make(system, w.systemBox, w.Box, "B");
    // The Port is made between the Gear and the Spring, so a listing by role parts must skip over
    // it.
    make(box, w.parts, w.Gear, "g");
    make(box, w.boxPort, w.Port, "p");
    make(box, w.parts, w.Spring, "s");
    auto check = [&](DataNetwork& net) {
        ObjectHandle s = *net.GetRootObject().GetChildrenOfKind(w.System).begin();
        ASSERT_EQ("B", children(s, w.systemBox));
        ObjectHandle b = *s.GetChildrenOfKind(w.Box).begin();
        // Children in parts come back in creation order, and the kind filter narrows them further.
        EXPECT_EQ("g s", children(b, w.parts));
        EXPECT_EQ("g", children(b, w.parts, w.Gear));
        EXPECT_EQ("s", children(b, w.parts, w.Spring));
        EXPECT_EQ("p", children(b, w.boxPort));
    };
    {
        SCOPED_TRACE("made");
        check(*n);
    }
    // Each file name gives one target; n is copied into each, checked, and closed without saving.
    for (const char* copy : {"copy.mem", "copy.xml", "copy.qarn"}) {
        SCOPED_TRACE(copy);
        std::unique_ptr<DataNetwork> target = workstest::created(dir.file(copy));
        *target = *n;
        check(*target);
        target->CloseNoUpdate();
    }
}

TEST_F(DravoObjects, EveryChildCreationFailureHasItsMessage) {
    const auto& w = works();
    // Returns a deferred call so that messageOf can catch what it throws. The referenced handle,
    // role and class last until the end of the full expression, the messageOf call included.
    auto create = [](const ObjectHandle& p, const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls) {
        return [&p, &role, &cls] { ObjectHandle(p.implementation()->createChild(role, cls, nullptr, false, false, false)); };
    };
    ::Uml::Class none;
    // A role with no kind on a folder ends in the null-handle message.
    EXPECT_EQ("Object handle is null", messageOf(create(root, w.systemChild, none)));
    EXPECT_EQ("Parent cannot have children of this kind", messageOf(create(root, noChildRole, w.Port)));
    EXPECT_EQ("Ambiguous role given for folder parents", messageOf(create(root, w.boxPort, w.Box)));
    // The role systemPort does not hold Box, so the role and kind disagree.
    EXPECT_EQ("DravoObject::CreateChild(): Role-Kindname mismatch", messageOf(create(system, w.systemPort, w.Box)));
    EXPECT_EQ("Parent cannot have children of this kind", messageOf(create(system, noChildRole, w.Lib)));
    EXPECT_EQ("Neither role nor kind is given!!!", messageOf(create(system, noChildRole, none)));
    // The Box model has no Group role, so creating one under a fresh box names the missing role.
    EXPECT_EQ("Role not found in model: Group", messageOf(create(ObjectHandle(make(system, w.systemBox, w.Box)), w.group, w.Group)));
    // The port is an atom, and the environment itself refuses a child under it.
    EXPECT_EQ("DRAVO error: 1", messageOf(create(port, w.systemPort, w.Port)));
    // By kind alone, and by role alone.
    ObjectHandle p2 = make(system, noChildRole, w.Port, "P2");
    ObjectHandle r(system.implementation()->createChild(w.boxRef, none, nullptr, false, false, false));
    EXPECT_EQ(w.BoxRef, r.type());
    EXPECT_EQ("P P2", children(system, w.systemPort));
}

// The environment lists an archetype's subtypes and instances together, in
// the order they were made; getCopies answers from that one list as
// getDerived, then getInstances, would.
TEST_F(DravoObjects, CopiesAreTheSubtypesThenTheInstances) {
    const auto& w = works();
    ObjectHandle box = make(root, w.rootBox, w.Box, "Arch");
    make(box, w.boxPort, w.Port, "AP");
    // Makes a Box from the archetype "Arch", as a subtype or an instance as the flag says, and
    // names it.
    auto derive = [&](const ObjectHandle& parent, const ::Uml::CompositionChildRole& role, bool subtype,
                      const char* name) {
        ObjectHandle made(parent.implementation()->createChild(role, w.Box, box.implementation(), subtype, true, false));
        made.setStringAttribute(w.name, name);
        return made;
    };
    // Subtypes and instances are made interleaved (I1, S1, I2, S2), so getCopies must regroup them
    // rather than keep creation order.
    derive(system, w.systemBox, false, "I1");
    derive(root, w.rootBox, true, "S1");
    derive(system, w.systemBox, false, "I2");
    derive(root, w.rootBox, true, "S2");
    EXPECT_EQ("S1 S2", names(box.implementation()->getDerived()));
    EXPECT_EQ("I1 I2", names(box.implementation()->getInstances()));
    EXPECT_EQ("S1 S2 I1 I2", names(box.implementation()->getCopies()));
    // An inherited child's copies are listed alike; a folder has none.
    ObjectHandle ap = *box.GetChildrenOfKind(w.Port).begin();
    // AP is inherited into each of the four copies, so it has four copies, all named AP.
    EXPECT_EQ("AP AP AP AP", names(ap.implementation()->getCopies()));
    EXPECT_EQ("", names(root.implementation()->getCopies()));
    // gone keeps a handle to the box after it is erased; asking it for copies then throws the
    // removed-object message.
    ObjectHandle gone = box;
    box.eraseObject();
    EXPECT_EQ(Ardo::removedObject, messageOf([&] { gone.implementation()->getCopies(); }));
}

TEST_F(DravoObjects, DerivedAndInstantiatedChildren) {
    const auto& w = works();
    ObjectHandle box = make(root, w.rootBox, w.Box, "Arch");
    make(box, w.boxPort, w.Port, "AP");
    // sub is a subtype made under the root, and inst is an instance made under the system, both
    // from box.
    ObjectHandle sub(root.implementation()->createChild(w.rootBox, w.Box, box.implementation(), true, true, false));
    ObjectHandle inst(system.implementation()->createChild(w.systemBox, w.Box, box.implementation(), false, true, false));
    EXPECT_TRUE(sub.isSubtype());
    EXPECT_FALSE(sub.isInstance());
    EXPECT_TRUE(inst.isInstance());
    EXPECT_TRUE(inst.hasRealArchetype());
    EXPECT_EQ(box, inst.archetype());
    EXPECT_EQ(std::set<ObjectHandle>{sub}, box.derived());
    EXPECT_EQ(std::set<ObjectHandle>{inst}, box.instances());
    // The inherited child is derived, but not primarily.
    ObjectHandle inheritedPort = *inst.GetChildrenOfKind(w.Port).begin();
    EXPECT_TRUE(inheritedPort.isInstance());
    EXPECT_FALSE(inheritedPort.hasRealArchetype());

    EXPECT_FALSE(box.isSubtype());
    EXPECT_FALSE(box.isInstance());
    // Asking a plain object, neither derived nor instantiated, for hasRealArchetype throws rather
    // than returning false.
    EXPECT_EQ("hasRealArchetype() can be evaluated only on instantiated  or derived objects, or (inherited)children "
              "of derived objects.",
              messageOf([&] { box.hasRealArchetype(); }));
    // A folder has no archetype and nothing derived.
    EXPECT_FALSE(root.archetype());
    EXPECT_TRUE(root.derived().empty());
    EXPECT_TRUE(root.instances().empty());
    EXPECT_FALSE(root.isInstance());
}

TEST_F(DravoObjects, ParentsAndTheirRoleTest) {
    const auto& w = works();
    EXPECT_EQ(system, port.parent());
    EXPECT_EQ(root, system.parent());
    EXPECT_FALSE(root.parent());
    auto parentUnder = [](const ObjectHandle& o, const ::Uml::CompositionParentRole& role) {
        return ObjectHandle(o.implementation()->getParent(role));
    };
    EXPECT_EQ(system, parentUnder(port, w.systemPortParent));
    // Only the object's own meta role is tested, not the parent's kind.
    EXPECT_EQ(system, parentUnder(port, w.boxPortParent));
    // systemBoxParent is not the port's own meta role, so no parent is given.
    EXPECT_FALSE(parentUnder(port, w.systemBoxParent));
    // An object without meta role: its composition decides.
    EXPECT_EQ(root, parentUnder(system, w.rootParentOfSystem));
    // The system's composition does not fit systemPortParent, so no parent is given.
    EXPECT_FALSE(parentUnder(system, w.systemPortParent));
}

TEST_F(DravoObjects, MovesAndDeletions) {
    const auto& w = works();
    ObjectHandle box = make(system, w.systemBox, w.Box, "B");
    // With the role, and without: the kind finds its meta role.
    port.implementation()->setParent(box.implementation(), w.boxPortParent, true);
    EXPECT_EQ(box, port.parent());
    port.implementation()->setParent(system.implementation(), noParentRole, true);
    EXPECT_EQ(system, port.parent());

    // A refused move keeps the status callers test for and names its cause.
    ObjectHandle lib = make(root, w.libChild, w.Lib, "L");
    ObjectHandle ref = make(system, w.boxRef, w.BoxRef, "R");
    // Each row holds the move to try and the exception code and message it must raise.
    const struct Refusal {
        ObjectHandle object, parent;
        ::Uml::CompositionParentRole role;
        std::string code, message;
    } refusals[] = {
        {port, root, noParentRole, "1",
         "Cannot move Port \"P\" in RootFolder/S under RootFolder \"\": the environment moves objects into models "
         "only (DRAVO error: 1)"},
        {port, lib, noParentRole, "1",
         "Cannot move Port \"P\" in RootFolder/S under Lib \"L\" in RootFolder: the environment moves objects into "
         "models only (DRAVO error: 1)"},
        {port, system, w.systemBoxParent, "ffffffff",
         "Cannot move Port \"P\" in RootFolder/S under System \"S\" in RootFolder: the role Box holds Box objects, "
         "not Port (DRAVO error: ffffffff)"},
        {ref, box, noParentRole, "ffffffff",
         "Cannot move BoxRef \"R\" in RootFolder/S under Box \"B\" in RootFolder/S: no role there holds BoxRef "
         "objects (DRAVO error: ffffffff)"},
        {lib, box, noParentRole, "80004003",
         "Cannot move Lib \"L\" in RootFolder under Box \"B\" in RootFolder/S: the environment moves no folders "
         "(DRAVO error: 80004003)"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.message);
        // The defaults make a move that does not throw fail both checks with a readable value.
        std::string code = "<none>", message = "<no exception>";
        try {
            r.object.implementation()->setParent(r.parent.implementation(), r.role, true);
        } catch (const ArdoDravo::dravo_exc& e) {
            code = e.code();
            message = e.what();
        }
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(message, r.message);
    }
    // The Box model has no role named Box, so this refusal comes with a different message, read
    // through messageOf.
    EXPECT_EQ("Role not found in model: Box",
              messageOf([&] { port.implementation()->setParent(box.implementation(), w.systemBoxParent, true); }));
    // Every refused move left all three parents as they were.
    EXPECT_EQ(system, port.parent());
    EXPECT_EQ(system, ref.parent());
    EXPECT_EQ(root, lib.parent());
    // R is erased so the listings below show only B, P and Q.
    ref.eraseObject();

    // setChildren keeps, moves in and deletes.
    ObjectHandle other = make(box, w.boxPort, w.Port, "Q");
    ObjectHandle gone = make(system, w.systemPort, w.Port, "G");
    std::vector<ObjectImplementation*> wanted{port.implementation(), other.implementation()};
    // setChildren with role systemPort keeps P, moves Q in from the box and deletes G, which is
    // not in the list.
    system.implementation()->setChildren(w.systemPort, wanted, true);
    EXPECT_EQ("B P Q", children(system));
    EXPECT_EQ("", children(box));
    // An empty list deletes every child in that role, leaving only B.
    system.implementation()->setChildren(w.systemPort, {}, true);
    EXPECT_EQ("B", children(system));
    // A folder's children cannot be set; the message follows the move-refusal form.
    EXPECT_EQ("Cannot set the children of RootFolder \"\": the environment moves objects into models only (DRAVO error: 1)",
              messageOf([&] { root.implementation()->setChildren(w.systemChild, {}, true); }));

    // After detach the box is no longer among the system's children.
    box.implementation()->detach();
    EXPECT_EQ("", children(system));
    // Erasing the lib leaves only S under the root.
    lib.eraseObject();
    EXPECT_EQ("S", children(root));
}

// Text that is not valid UTF-8 would reach the environment changed and be
// saved so: every way a string goes in refuses it, copies included.
TEST_F(DravoObjects, TextsThatAreNotUtf8AreRefusedWhenSet) {
    const auto& w = works();
    // Each of these byte strings is not valid UTF-8.
    const char* const bad[] = {"x\xff\xfey", "a\x80" "b", "a\xc0\xaf" "b", "a\xed\xa0\x80" "b", "a\xe2\x82"};
    struct Row {
        ObjectHandle object;
        ::Uml::Attribute attr;
        std::function<void(const std::string&)> set;
    };
    // The rows cover a plain attribute, a registry attribute, an object's name, a folder's name
    // and a string array.
    const Row rows[] = {
        {port, w.label, [&](const std::string& s) { port.setStringAttribute(w.label, s); }},
        {port, w.tag, [&](const std::string& s) { port.setStringAttribute(w.tag, s); }},  // in the registry
        {port, w.name, [&](const std::string& s) { port.setStringAttribute(w.name, s); }},
        {root, w.name, [&](const std::string& s) { root.setStringAttribute(w.name, s); }},
        {port, w.label,
         [&](const std::string& s) { port.implementation()->setStringArrayAttribute(w.label, {"ok", s}, true); }},
    };
    for (const Row& r : rows) {
        // The value before the attempts is kept, so each refusal can be shown to change nothing.
        const std::string before = r.object.getStringAttribute(r.attr);
        for (const char* text : bad) {
            // PrintToString escapes the bytes, so the trace stays readable.
            SCOPED_TRACE(std::string(r.attr.name()) + " " + ::testing::PrintToString(std::string(text)));
            EXPECT_EQ("Cannot store the value of attribute " + std::string(r.attr.name()) + ": it is not valid UTF-8",
                      messageOf([&] { r.set(text); }));
            EXPECT_EQ(before, r.object.getStringAttribute(r.attr));
        }
    }

    // A model of the in-memory store holds any bytes; its copy is refused.
    auto mem = workstest::network();
    mem->CreateNew(dir.file("m.mem"), "Works", w.RootFolder, CHANGES_LOST_DEFAULT);
    ObjectHandle memSystem(
        mem->GetRootObject().implementation()->createChild(w.systemChild, w.System, nullptr, false, false, false));
    ObjectHandle memPort(memSystem.implementation()->createChild(w.systemPort, w.Port, nullptr, false, false, false));
    memPort.setStringAttribute(w.label, bad[0]);
    DataNetwork& target = *n;
    EXPECT_EQ("Cannot store the value of attribute label: it is not valid UTF-8", messageOf([&] { target = *mem; }));
    mem->CloseNoUpdate();

    // A file name changed so would lead to another file.
    const std::string badName = dir.file("x\xff.qarn");
    // Saving under a name holding a non-UTF-8 byte throws a message that starts with the given
    // text, and no file appears in the folder.
    EXPECT_EQ(0u, messageOf([&] { n->SaveAs(badName); })
                      .find("Com exception: IQarnProject::Save: the connection string"));
    EXPECT_EQ(std::set<std::string>{}, dir.listing());
}

// A project's paradigm may know kinds the diagram lacks. A model lists its
// children past connections of such kinds; anything else of such a kind is
// refused by name.
TEST(DravoForeignKinds, AModelListsItsChildrenPastConnectionsOfKindsTheDiagramLacks) {
    using namespace Dravo;
    const auto& w = works();
    // A function-local static registers WorksPlus only once per process, even when the test is run
    // again. WorksPlus copies Works and adds a Cable connection between Ports and a Knob atom,
    // both placed in roles on System; the Ardo diagram knows neither kind.
    static const bool registered = [] {
        Paradigm p = workstest::worksParadigm();
        p.name = "WorksPlus";
        KindDef cable, knob;
        cable.name = "Cable";
        cable.objType = OBJTYPE_CONNECTION;
        cable.srcKinds = cable.dstKinds = {"Port"};
        knob.name = "Knob";
        knob.objType = OBJTYPE_ATOM;
        p.root.kinds.push_back(cable);
        p.root.kinds.push_back(knob);
        for (KindDef& k : p.root.kinds)
            if (k.name == "System") k.roles.insert(k.roles.end(), {{"Cable", "Cable"}, {"Knob", "Knob"}});
        registerParadigm(p);
        return true;
    }();
    ASSERT_TRUE(registered);
    // Called after the paradigm is registered and before the project is created.
    Testing::reset();
    ArdoTest::TempFolder dir;
    DravoDataNetwork n(*w.descriptor, nullptr);
    n.CreateNew(dir.file("plus.qarn"), "WorksPlus", w.RootFolder, CHANGES_LOST_DEFAULT);
    auto make = [](const ObjectHandle& parent, const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls,
                   const char* name) {
        ObjectHandle o(parent.implementation()->createChild(role, cls, nullptr, false, false, false));
        o.setStringAttribute(works().name, name);
        return o;
    };
    ObjectHandle system = make(n.GetRootObject(), w.systemChild, w.System, "S");
    ObjectHandle a = make(system, w.systemPort, w.Port, "a"), b = make(system, w.systemPort, w.Port, "b");
    // Reaches the environment object behind a handle, so the test can work on the environment
    // directly, past Ardo.
    auto envOf = [](const ObjectHandle& o) { return ArdoDravo::DravoObject::of(o.implementation(), "")->self(); };
    ComPtr<IQarnModel> model;
    ASSERT_EQ(S_OK, envOf(system)->QueryInterface(iidOf<IQarnModel>(), reinterpret_cast<void**>(model.GetAddressOf())));
    ComPtr<IQarnMetaFCO> kind;
    ASSERT_EQ(S_OK, envOf(system)->get_Meta(kind.GetAddressOf()));
    ComPtr<IQarnMetaModel> metaModel;
    // The system's meta model is used to look up the Cable and Knob roles by name.
    ASSERT_EQ(S_OK, kind->QueryInterface(iidOf<IQarnMetaModel>(), reinterpret_cast<void**>(metaModel.GetAddressOf())));
    auto role = [&](const char* name) {
        ComPtr<IQarnMetaRole> r;
        EXPECT_EQ(S_OK, metaModel->get_RoleByName(name, r.GetAddressOf()));
        return r;
    };
    ComPtr<IQarnFCO> cable;
    // The Cable between a and b is made in the environment directly, since Ardo has no kind for
    // it.
    ASSERT_EQ(S_OK, model->CreateSimpleConn(role("Cable").Get(), envOf(a), envOf(b), nullptr, nullptr,
                                            cable.GetAddressOf()));
    make(system, w.systemPort, w.Port, "c");
    // The listing passes over the Cable and still finds c, which was made after it.
    EXPECT_EQ("a b c", children(system));

    ComPtr<IQarnFCO> knob;
    // A Knob atom is not skipped: listing the system now fails and names the kind.
    ASSERT_EQ(S_OK, model->CreateChildObject(role("Knob").Get(), knob.GetAddressOf()));
    EXPECT_EQ("Cannot find Ardo metaobject for Dravo kind: Knob",
              messageOf([&] { children(system); }));
    // The project is closed without saving.
    n.CloseNoUpdate();
}

}  // namespace
