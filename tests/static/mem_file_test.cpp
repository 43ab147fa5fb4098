// MEM files: the bytes written, round trips through a dispatching network,
// every refusal of the reader and of the writer, and what a network writes
// when it closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ardo/project.h"
#include "ardo/umlext.h"
#include "ardobase/static_object.h"
#include "store_fixture.h"
#include "write_failures.h"

using namespace ::Ardo;
using namespace storetest;

namespace {

// Messages the MEM reader gives, compared whole in the cases below: a file that ends before a
// count or value it announces, a structure it refuses, and an id with no record of its own.
const std::string shortRead = "can't read from file, probably MEM file is corrupted";
const std::string corrupt = "MEM file corrupt!";
const std::string unmapped = " failed to map back id's in file to already created objects!";

// Bytes as a MEM file holds them.
struct Bytes {
    // The bytes so far; each writer appends to it and returns the builder so that calls chain.
    std::string s;
    Bytes& u8(uint8_t b) {
        s.push_back(static_cast<char>(b));
        return *this;
    }
    // Little-endian, lowest byte first: 0x01020304 is appended as 04 03 02 01.
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Cast to unsigned before shifting so that a negative value such as -1 comes out as eight 0xFF
    // bytes without shifting a signed number.
    Bytes& i64(int64_t v) {
        for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return *this;
    }
    // A name or value is its bytes followed by one zero byte, so "Site" takes five bytes.
    Bytes& text(const std::string& t) {
        s += t;
        return u8(0);
    }
};

using Entries = std::vector<std::pair<std::string, uint32_t>>;
using Strings = std::vector<std::pair<std::string, std::string>>;

// One record with only String attributes; `tail` stands for the other seven
// sections and the end mark. An object with an archetype is a derived one;
// `real` is false for the inherited copies inside it.
std::string record(uint32_t id, const std::string& cls, const Entries& children = {}, const Entries& links = {},
                   const Strings& strings = {}, uint32_t archetype = 0, const std::string& tail = "",
                   bool real = true) {
    // Header: id, class name, archetype id (zero for none), a byte telling whether there is one,
    // and the byte for `real`; then the counted sections.
    Bytes b;
    b.u32(id).text(cls).u32(archetype).u8(archetype ? 1 : 0).u8(real ? 1 : 0);
    b.u32(static_cast<uint32_t>(children.size()));
    for (const auto& c : children) b.text(c.first).u32(c.second);
    b.u32(static_cast<uint32_t>(links.size()));
    for (const auto& l : links) b.text(l.first).u32(l.second);
    b.u32(static_cast<uint32_t>(strings.size()));
    // A string entry is the attribute name, the value and one more zero byte.
    for (const auto& s : strings) b.text(s.first).text(s.second).u8(0);
    // A non-empty tail is appended right after the strings section, so a case can put bad counts
    // in the later sections or leave out the end mark.
    if (!tail.empty()) return b.s + tail;
    // Seven empty counts and the 0xFF end mark: record(1, "Site") is 4 + 5 + 4 + 2 header bytes,
    // ten counts of 4 and the mark, 56 bytes, so its first 55 bytes stop just before the mark.
    for (int i = 0; i < 7; ++i) b.u32(0);
    b.u8(0xFF);
    return b.s;
}

// The tree under a root as text, with names for ids, so that two models
// compare whatever ids their objects have: archetypes, the stored attribute
// values (with their kind and desynched marker), links and children.
std::string dump(const ObjectHandle& root) {
    const Plant& p = plant();
    // Sorted so that the order of the links in the text does not hang on the order the roles are
    // listed in here.
    std::vector<Uml::AssociationRole> roles{p.uses, p.usedBy, p.to, p.from, p.ref, p.refBy};
    std::sort(roles.begin(), roles.end());
    std::string out;
    // An explicit stack with each object's depth, giving preorder output with two spaces of indent
    // per level.
    std::vector<std::pair<ObjectHandle, int>> stack{{root, 0}};
    // Objects are named by their name attribute and class, never by id, so two readings with other
    // ids give the same text.
    auto nameOfObject = [&](const ObjectImplementation* o) {
        return o->getStringAttribute(p.name) + ":" + std::string(o->type().name());
    };
    while (!stack.empty()) {
        auto [h, depth] = stack.back();
        stack.pop_back();
        const StaticObject* o = StaticObject::of(h);
        out += std::string(depth * 2, ' ') + nameOfObject(o);
        // The archetype and whether it counts as real, then the number of objects derived from it
        // or made as its instances.
        if (const StaticObject* a = o->archetype())
            out += (o->isSubtype() ? " derived from " : " instance of ") + nameOfObject(a) +
                   (o->isRealArchetype() ? " (real)" : "");
        out += " derived=" + std::to_string(handlesOf(o->getDerived()).size() + handlesOf(o->getInstances()).size());
        std::set<Uml::Attribute> attributes = Uml::attributesInherited(o->type());
        // For each kind of storage in turn, only the attributes stored under it are printed, with
        // the kind number and a "!" when the value is marked desynched.
        for (int kind = 0; kind < StaticObject::KindCount; ++kind) {
            for (const Uml::Attribute& attr : attributes) {
                const StaticObject::AttrValue* v = o->findAttr(StaticObject::AttrKind(kind), attr.uniqueId());
                if (!v) continue;
                out += " " + std::string(attr.name()) + "#" + std::to_string(kind) +
                       (o->isDesynched(v->attr()) ? "!" : "");
                switch (v->kind()) {
                    case StaticObject::StringKind: out += "=" + v->text(); break;
                    case StaticObject::BooleanKind: out += "=" + std::to_string(v->boolean()); break;
                    case StaticObject::IntegerKind: out += "=" + std::to_string(v->integer()); break;
                    case StaticObject::RealKind: out += "=" + std::to_string(v->real()); break;
                    case StaticObject::StringArrayKind: out += "=[" + std::to_string(v->texts().size()) + "]"; break;
                    case StaticObject::BooleanArrayKind: out += "=[" + std::to_string(v->booleans().size()) + "]"; break;
                    case StaticObject::IntegerArrayKind: out += "=[" + std::to_string(v->integers().size()) + "]"; break;
                    // The remaining kind, the real array, shows its length like the other arrays.
                    default: out += "=[" + std::to_string(v->reals().size()) + "]"; break;
                }
            }
        }
        // Links as stored: LINKS reads a role's entries as they are.
        for (const Uml::AssociationRole& role : roles) {
            // Roles with no entries are left out of the line.
            std::vector<ObjectHandle> linked = handlesOf(o->getAssociation(role, LINKS));
            if (linked.empty()) continue;
            out += " " + std::string(role.name()) + "->";
            for (const ObjectHandle& peer : linked) out += nameOfObject(peer.implementation()) + ",";
        }
        out += "\n";
        // Children are pushed last to first so that the first child is popped, and printed, first.
        std::vector<ObjectHandle> kids = handlesOf(o->getChildren(noChildRole, Uml::Class()));
        for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) stack.emplace_back(*kid, depth + 1);
    }
    return out;
}

// The fixture of the MEM tests: the shared model and a temporary folder for the files.
struct MemFiles : ::testing::Test {
    const Plant& p = plant();
    TempDir dir;

    // The model every round trip uses.
    void build(const ObjectHandle& site) {
        // The root gets a name and two units; u1 carries a value of each attribute kind, including
        // edge values such as INT64_MIN, -1e300 and a string of 499 bytes, the longest the writer
        // accepts.
        site.implementation()->setStringAttribute(p.name, "root", true);
        ObjectHandle u1 = named(site, p.Unit, "u1"), u2 = named(site, p.Unit, "u2");
        ObjectImplementation* o = u1.implementation();
        o->setIntegerAttribute(p.count, -5, true);
        o->setRealAttribute(p.ratio, 1.25, true);
        o->setBooleanAttribute(p.active, true, true);
        o->setStringArrayAttribute(p.tags, {"a", "b;c", std::string(499, 'v')}, true);
        o->setBooleanArrayAttribute(p.bits, {true, false, true}, true);
        o->setIntegerArrayAttribute(p.levels, {3, 1, INT64_MIN}, true);
        o->setRealArrayAttribute(p.weights, {0.5, -1e300}, true);
        o->setStringAttribute(p.memo, "text", true);
        // Never saved: the round trip reads this value back as empty.
        o->setNonpersistentStringAttribute(p.scratch, "not saved", true);
        // Ports in two child roles and a subunit, so children of several roles and links between
        // the branches of the tree are written.
        ObjectHandle p1 = named(u1, p.Port, "p1", p.ports), p2 = named(u1, p.Port, "p2", p.ports);
        ObjectHandle p3 = named(u1, p.Port, "p3", p.spares);
        ObjectHandle s1 = named(u1, p.Unit, "s1", p.subunits);
        link(s1, p.uses, {u2, u1});
        link(u1, p.ref, {p3});
        ObjectHandle w = named(site, p.Wire, "w");
        link(w, p.to, {p2}, TARGETFROMCLASS);
        link(w, p.from, {p1}, TARGETFROMCLASS);
        // d is derived from u1 and i is an instance of it; both hold inherited copies of u1's
        // children, which the file must keep.
        ObjectHandle d = make(site, p.Unit, p.units, u1, true), i = make(site, p.Unit, p.units, u1, false);
        d.setIntegerAttribute(p.count, 99);  // d keeps its own count
        i.setStringAttribute(p.name, "i");
        // A class whose name is 49 bytes, the longest the writer accepts.
        make(site, p.Long49);
        make(site, p.Hub).setStringAttribute(p.name, "hub");
    }
};

// The dump taken before closing must equal the one read back, so every value, link, archetype and
// child survives the write and the reading.
TEST_F(MemFiles, RoundTripThroughADispatchingNetwork) {
    std::string path = dir.file("model.mem");
    std::string written;
    {
        DispatchingDataNetwork n(plantDescriptor());
        n.CreateNew(path, "", p.Site, CHANGES_LOST_DEFAULT);
        build(n.GetRootObject());
        written = dump(n.GetRootObject());
        n.CloseWithUpdate();
    }
    DispatchingDataNetwork n(plantDescriptor());
    n.OpenExisting(path, "", CHANGES_LOST_DEFAULT);
    ObjectHandle root = n.GetRootObject();
    EXPECT_EQ(dump(root), written);
    // The dump shows the tags array stored with all three of its items.
    EXPECT_NE(written.find("tags#4=[3]"), std::string::npos);
    // d's own count is stored and marked desynched from its archetype's value.
    EXPECT_NE(written.find("count#2!=99"), std::string::npos);
    // References as the tree and the links hold them.
    ObjectHandle u2 = children(root, p.units).at(1);
    EXPECT_EQ(nameOf(u2), "u2");
    EXPECT_EQ(refsOf(u2), 3);  // its making, its parent's entry, one link
    EXPECT_EQ(refsOf(root), 1);
    EXPECT_EQ(children(root, p.units).at(0).implementation()->getNonpersistentStringAttribute(p.scratch), "");  // never saved
    // The handles let go before the close, so no object is held past it.
    root = u2 = null;
    n.CloseNoUpdate();
}

// A file whose reading needs lists of megabytes, read over and over: each
// reading takes them from memory an earlier one gave back.
TEST_F(MemFiles, ALargeFileReadsBackTheSameEachTime) {
    std::string path = dir.file("large.mem");
    std::string written;
    {
        auto n = newPlant(path);
        ObjectHandle site = n->GetRootObject();
        ObjectHandle previous;
        // 16000 units, each with a port and a link to the unit made before it, make the lists the
        // reader needs large.
        for (int i = 0; i < 16000; ++i) {
            ObjectHandle u = named(site, p.Unit, "unit" + std::to_string(i));
            u.setIntegerAttribute(p.count, i);
            named(u, p.Port, "port", p.ports);
            if (previous) link(u, p.uses, {previous});
            previous = u;
        }
        // Handles cleared before the save so that no test handle stays on an object of the
        // network.
        previous = null;
        written = dump(site);
        site = null;
        n->SaveAs(path);
    }
    for (int round = 0; round < 3; ++round) {
        // A fresh network each round, so each reading builds its lists again after the last
        // network is gone.
        auto n = std::make_unique<StaticDataNetwork>(plantDescriptor());
        n->OpenExisting(path, "", CHANGES_LOST_DEFAULT);
        EXPECT_TRUE(dump(n->GetRootObject()) == written) << "reading " << round;
    }
}

TEST_F(MemFiles, BytesOfSmallModels) {
    std::string path = dir.file("small.mem");
    auto n = newPlant(path);
    ObjectHandle root = n->GetRootObject();
    // A model of the root alone.
    n->SaveAs(path);
    Bytes rootOnly;
    // The root record: no archetype, real, ten empty counts and the end mark.
    rootOnly.u32(root.uniqueId()).text("Site").u32(0).u8(0).u8(1);
    for (int i = 0; i < 10; ++i) rootOnly.u32(0);
    rootOnly.u8(0xFF);
    EXPECT_EQ(readFile(path), rootOnly.s);
    // 56 bytes: 15 of header, 40 of counts and one end mark.
    EXPECT_EQ(rootOnly.s.size(), 52u + 4u);

    root.setStringAttribute(p.name, "r");
    ObjectHandle unit = make(root, p.Unit);
    unit.setIntegerAttribute(p.count, 7);
    ObjectHandle port = make(unit, p.Port, p.ports);
    link(unit, p.ref, {port});
    n->SaveAs(path);
    Bytes b;
    b.u32(root.uniqueId()).text("Site").u32(0).u8(0).u8(1);
    // The root has one child in "units", no links, and one string, its name.
    b.u32(1).text("units").u32(unit.uniqueId()).u32(0);
    b.u32(1).text("name").text("r").u8(0);
    for (int i = 0; i < 7; ++i) b.u32(0);
    b.u8(0xFF);
    // The unit follows the root, as the writer goes through the tree parent first.
    b.u32(unit.uniqueId()).text("Unit").u32(0).u8(0).u8(1);
    b.u32(1).text("ports").u32(port.uniqueId());
    b.u32(1).text("ref").u32(port.uniqueId());
    // No strings and an empty section, then a section with one entry: "count" stored as eight
    // bytes and a closing zero byte; five more empty counts make ten.
    b.u32(0).u32(0).u32(1).text("count").i64(7).u8(0);
    for (int i = 0; i < 5; ++i) b.u32(0);
    b.u8(0xFF);
    b.u32(port.uniqueId()).text("Port").u32(0).u8(0).u8(1);
    // The port holds no children but the other end of the unit's link, under "refBy": a link is
    // written at both its ends.
    b.u32(0).u32(1).text("refBy").u32(unit.uniqueId());
    for (int i = 0; i < 8; ++i) b.u32(0);
    b.u8(0xFF);
    EXPECT_EQ(readFile(path), b.s);
    root = unit = port = null;
}

// Run in a process of its own by MemFiles.SameBytesFromFreshProcesses.
TEST(MemFilesChild, WriteModel) {
    // Set only by runSelf; a plain run of the suite skips the step.
    const char* out = std::getenv("STORE_TEST_MEM_OUT");
    if (!out) GTEST_SKIP() << "only a step of MemFiles.SameBytesFromFreshProcesses, which runs it";
    DispatchingDataNetwork n(plantDescriptor());
    n.CreateNew(out, "", plant().Site, CHANGES_LOST_DEFAULT);
    // MemFiles is abstract as a test, so a concrete subclass with an empty body lends its build
    // method.
    struct Builder : MemFiles {
        void TestBody() override {}
    } builder;
    builder.build(n.GetRootObject());
    n.CloseWithUpdate();
}

// Runs one test of this same binary in a child process and returns the child's exit code, or -1
// when it did not exit normally.
int runSelf(const std::string& filter, const std::string& envName, const std::string& envValue) {
    // The binary's own path read from /proc, which Linux provides.
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    pid_t pid = fork();
    if (pid == 0) {
        // The variable is set only in the child, so the parent's environment is left as it was.
        setenv(envName.c_str(), envValue.c_str(), 1);
        // The child's test output goes to /dev/null so it does not mix with the parent's.
        if (std::FILE* quiet = std::freopen("/dev/null", "w", stdout)) (void)quiet;
        std::string arg = "--gtest_filter=" + filter;
        execl(self.c_str(), self.c_str(), arg.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit leaves at once without running the parent's exit
        // handlers in the copy.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two separate processes write the same model; the files must match byte for byte, so nothing that
// differs between runs reaches the file.
TEST_F(MemFiles, SameBytesFromFreshProcesses) {
    std::string a = dir.file("a.mem"), b = dir.file("b.mem");
    ASSERT_EQ(runSelf("MemFilesChild.WriteModel", "STORE_TEST_MEM_OUT", a), 0);
    ASSERT_EQ(runSelf("MemFilesChild.WriteModel", "STORE_TEST_MEM_OUT", b), 0);
    std::string bytes = readFile(a);
    // Over 500 bytes shows the model was really written, not an empty file in both.
    EXPECT_GT(bytes.size(), 500u);
    EXPECT_EQ(bytes, readFile(b));
}

TEST_F(MemFiles, ReaderRefusals) {
    const std::string sitePart = record(1, "Site", {{"units", 2}});
    const std::string unit2 = record(2, "Unit");
    // Six empty sections, then one entry "levels" claiming 0x10000000 items with no bytes after
    // it; the reader reports the short read.
    Bytes hugeArray;
    hugeArray.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(1).text("levels").u32(0x10000000);
    Bytes hugeChildren;
    // A root header whose child count is 0xFFFFFFFF with nothing after it; the outcome expected is
    // the short read again.
    hugeChildren.u32(1).text("Site").u32(0).u8(0).u8(1).u32(0xFFFFFFFF);
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"empty", "", "Openexisting  failed"},
        {"one stray byte", record(1, "Site") + "\x01", shortRead},
        {"three stray bytes", record(1, "Site") + "abc", shortRead},
        {"ends inside a record", record(1, "Site").substr(0, 20), shortRead},
        {"bad end mark", record(1, "Site").substr(0, 55) + "\xFE", corrupt},
        {"unknown class", record(1, "Nope"), "No meta information could be located for Nope"},
        // Names from the file are quoted with control bytes and broken UTF-8 escaped.
        {"unprintable class", record(1, "N\x1b[2J\xff\xc3\xa9\\"), "No meta information could be located for N\\x1b[2J\\xff\xc3\xa9\\"},
        {"unprintable role", record(1, "Site", {}, {{"r\n", 1}}), " Association role r\\x0a was not found in meta information"},
        {"class name of 49", record(1, longName(49)), "<no exception>"},
        {"class name of 50", record(1, longName(50)), corrupt},
        {"unknown child role", record(1, "Site", {{"nope", 2}}) + unit2,
         " Composition child role nope was not found in meta information"},
        {"unknown association role", record(1, "Site", {}, {{"nope", 1}}),
         " Association role nope was not found in meta information"},
        {"unknown attribute", record(1, "Site", {}, {}, {{"nope", "x"}}), "Attribute: nope was not found for class Site"},
        {"attribute names clash", record(1, "Dup"), "Non-unique attribute name: countfound for class: Dup"},
        {"attribute twice", record(1, "Site", {}, {}, {{"name", "a"}, {"name", "b"}}),
         " String Attribute could not be added to StaticObject!"},
        {"value of 499", record(1, "Site", {}, {}, {{"name", std::string(499, 'v')}}), "<no exception>"},
        {"value of 500", record(1, "Site", {}, {}, {{"name", std::string(500, 'v')}}), corrupt},
        {"duplicate id", sitePart + record(1, "Unit"), "Insert failed in transition map in StaticDataNetwork::Deserialize()!"},
        // Ids below the first record's and far above it are found as well
        // as those close after it: the links pair up only if each id finds
        // its own record.
        {"ids far apart",
         record(1000, "Site", {{"units", 5}, {"units", 0xFFFFFFF0u}, {"units", 1001}}) +
             record(5, "Unit", {}, {{"uses", 0xFFFFFFF0u}, {"uses", 1001}}) +
             record(0xFFFFFFF0u, "Unit", {}, {{"usedBy", 5}}) + record(1001, "Unit", {}, {{"usedBy", 5}}),
         "<no exception>"},
        {"duplicate id below the first", record(1000, "Site", {{"units", 5}}) + record(5, "Unit") + record(5, "Unit"),
         "Insert failed in transition map in StaticDataNetwork::Deserialize()!"},
        {"duplicate id far above the first",
         record(1000, "Site", {{"units", 0xFFFFFFF0u}}) + record(0xFFFFFFF0u, "Unit") + record(0xFFFFFFF0u, "Unit"),
         "Insert failed in transition map in StaticDataNetwork::Deserialize()!"},
        {"unknown child id", sitePart + record(3, "Unit"), unmapped},
        {"unknown id far above the first", record(1, "Site", {{"units", 0xFFFFFFF0u}}) + record(2, "Unit"), unmapped},
        {"unknown archetype id", sitePart + record(2, "Unit", {}, {}, {}, 7), unmapped},
        {"unknown peer id", sitePart + record(2, "Unit", {}, {{"uses", 9}}), unmapped},
        {"child listed twice", record(1, "Site", {{"units", 2}, {"units", 2}}) + unit2, corrupt},
        {"root as a child", record(1, "Site", {{"units", 2}}) + record(2, "Unit", {{"subunits", 1}}), corrupt},
        {"record outside the tree", record(1, "Site") + unit2, corrupt},
        {"cycle outside the tree",
         record(1, "Site") + record(2, "Unit", {{"subunits", 3}}) + record(3, "Unit", {{"subunits", 2}}), corrupt},
        {"own archetype", sitePart + record(2, "Unit", {}, {}, {}, 2), corrupt},
        {"archetype cycle",
         record(1, "Site", {{"units", 2}, {"units", 3}}) + record(2, "Unit", {}, {}, {}, 3) +
             record(3, "Unit", {}, {}, {}, 2),
         corrupt},
        {"link at one end only", record(1, "Site", {{"units", 2}, {"units", 3}}) + record(2, "Unit", {}, {{"uses", 3}}) +
                                     record(3, "Unit"),
         corrupt},
        {"root with an archetype", record(1, "Site", {{"sites", 2}}, {}, {}, 2) + record(2, "Site"), corrupt},
        {"inside its own archetype",
         sitePart + record(2, "Unit", {{"subunits", 3}}) + record(3, "Unit", {}, {}, {}, 2), corrupt},
        {"archetype inside its derived object",
         sitePart + record(2, "Unit", {{"subunits", 3}}, {}, {}, 3) + record(3, "Unit"), corrupt},
        {"archetype of another class",
         record(1, "Site", {{"units", 2}, {"units", 3}}) + unit2 + record(3, "Hub", {}, {}, {}, 2), corrupt},
        {"child not of its role's class", record(1, "Site", {{"units", 2}}) + record(2, "Port"), corrupt},
        {"derived object without inherited copies",
         record(1, "Site", {{"units", 2}, {"units", 3}}) + record(2, "Unit", {{"subunits", 4}}) +
             record(3, "Unit", {}, {}, {}, 2) + record(4, "Unit"),
         corrupt},
        {"derived object with its inherited copies",
         record(1, "Site", {{"units", 2}, {"units", 3}}) + record(2, "Unit", {{"subunits", 4}}) +
             record(3, "Unit", {{"subunits", 5}}, {}, {}, 2) + record(4, "Unit") +
             record(5, "Unit", {}, {}, {}, 4, "", false),
         "<no exception>"},
        {"one link twice",
         record(1, "Site", {{"units", 2}, {"units", 3}}) + record(2, "Unit", {}, {{"uses", 3}, {"uses", 3}}) +
             record(3, "Unit", {}, {{"usedBy", 2}, {"usedBy", 2}}),
         corrupt},
        {"huge child count", hugeChildren.s, shortRead},
        {"huge array count", record(1, "Unit", {}, {}, {}, 0, hugeArray.s), shortRead},
    };
    // Objects alive before the cases; each refused reading must give back all it made.
    size_t live = liveObjects();
    for (const Case& c : cases) {
        std::string path = dir.file("bad.mem");
        writeFile(path, c.bytes);
        DispatchingDataNetwork n(plantDescriptor());
        // A dispatching network over each bad file; the open must fail with exactly the case's
        // message, or succeed where "<no exception>" is expected.
        EXPECT_EQ(messageOf([&] { n.OpenExisting(path, "", CHANGES_PERSIST_ALWAYS); }), c.message) << c.name;
        // A reading that succeeds is closed without writing; one that fails must leave the network
        // without data, so asking for the root throws.
        if (c.message == "<no exception>")
            n.CloseNoUpdate();
        else
            EXPECT_EQ(messageOf([&] { n.GetRootObject(); }), "Missing data network") << c.name;
        EXPECT_EQ(liveObjects(), live) << c.name;
    }
}

TEST_F(MemFiles, AFailedReadingLeavesTheNetworkClosed) {
    std::string path = dir.file("bad.mem");
    // The unit links to id 9, which has no record, so the ids cannot be mapped back.
    std::string bytes = record(1, "Site", {{"units", 2}}) + record(2, "Unit", {}, {{"uses", 9}});
    writeFile(path, bytes);
    size_t live = liveObjects();
    {
        StaticDataNetwork n(plantDescriptor());
        EXPECT_EQ(messageOf([&] { n.OpenExisting(path, "", CHANGES_PERSIST_ALWAYS); }), unmapped);
        // The failed reading leaves no root behind.
        EXPECT_FALSE(n.GetRootObject());
        // Nothing to save when it goes: the file stays as it was.
    }
    // The network went out of scope after a failed open and wrote nothing over the file.
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(liveObjects(), live);
    StaticDataNetwork n(plantDescriptor());
    // The open errors carry the path quoted and the system's reason: a missing file, a path
    // through a regular file, and a folder.
    EXPECT_EQ(messageOf([&] { n.OpenExisting(dir.file("missing.mem"), "", 2); }),
              "OpenExisting() could not open file for reading! '" + dir.file("missing.mem") +
                  "': No such file or directory");
    EXPECT_EQ(messageOf([&] { n.OpenExisting(path + "/model.mem", "", 2); }),
              "OpenExisting() could not open file for reading! '" + path + "/model.mem': Not a directory");
    EXPECT_EQ(messageOf([&] { n.OpenExisting(dir.file(""), "", 2); }),
              "OpenExisting() could not open file for reading! '" + dir.file("") + "': Is a directory");
}

// A project that refuses every model it is asked about.
struct RefusingProject : ArdoProject {
    // Refuses everything: no cross metadata, no placeholders, and the id check always throws.
    bool HasCrossMeta() const override { return false; }
    const DiagramDescriptor& GetCrossMeta() const override { throw ardo_exception("CrossMeta Network is NULL!"); }
    ObjectHandle GetPlaceHolder(const ObjectHandle&, bool) override { return ObjectHandle(); }
    ObjectHandle ResolvePlaceHolder(const ObjectHandle&) override { return ObjectHandle(); }
    // A network opened under this project fails its reading here, so the tests see the project's
    // message.
    void ValidateIDs(const std::string&, const std::map<uint32_t, uint32_t>&) override {
        throw ardo_exception("placeholders do not match");
    }
};

TEST_F(MemFiles, AModelTheProjectRefusesIsNotOpened) {
    std::string path = dir.file("model.mem");
    {
        // A network kept under CHANGES_PERSIST_ALWAYS writes its file when it goes at the end of
        // the block.
        auto n = newPlant(path, CHANGES_PERSIST_ALWAYS);
        build(n->GetRootObject());
    }
    std::string bytes = readFile(path);
    size_t live = liveObjects();
    RefusingProject project;
    {
        // The network is tied to the refusing project, which is asked to check the ids it read.
        StaticDataNetwork n(plantDescriptor(), &project);
        EXPECT_EQ(messageOf([&] { n.OpenExisting(path, "", CHANGES_PERSIST_ALWAYS); }), "placeholders do not match");
        EXPECT_FALSE(n.GetRootObject());
        // The objects read before the refusal are all given back.
        EXPECT_EQ(liveObjects(), live);
    }
    EXPECT_EQ(readFile(path), bytes);  // nothing written back
}

TEST_F(MemFiles, WriterRefusalsLeaveTheOldFileAlone) {
    std::string path = dir.file("model.mem");
    // The outsider lies in another network, so links and archetypes toward it leave the saved
    // tree.
    auto other = newPlant("other.mem");
    ObjectHandle outsider = make(other->GetRootObject(), p.Unit);
    // A network saved before the refused save: its objects carry the marks
    // of a save too, only not of this one.
    TempDir elsewhere;
    // Kept in a folder of its own so that its file is not counted among the entries of dir.
    auto saved = newPlant(elsewhere.file("saved.mem"));
    ObjectHandle savedOutsider = make(saved->GetRootObject(), p.Unit);
    // Saving the other network first puts the marks of a save on its objects too, so the writer
    // has to tell its own save from an earlier one.
    auto saveOther = [&] { saved->SaveAs(elsewhere.file("saved.mem")); };
    struct Case {
        std::string name;
        std::function<void(const ObjectHandle&)> spoil;
        std::string message;
    } cases[] = {
        {"long class name", [&](const ObjectHandle& s) { make(s, p.Long50); },
         "Can not write MEM file: the name " + longName(50) + " is longer than 49 bytes"},
        {"long value", [&](const ObjectHandle& s) { s.implementation()->setStringAttribute(p.name, std::string(500, 'v'), true); },
         "Can not write MEM file: a value of attribute name is longer than 499 bytes"},
        {"long item",
         [&](const ObjectHandle& s) {
             // Only the second item of the array is too long; the check covers every item, not
             // just the first.
             make(s, p.Unit).implementation()->setStringArrayAttribute(p.tags, {"a", std::string(500, 'v')}, true);
         },
         "Can not write MEM file: a value of attribute tags is longer than 499 bytes"},
        {"zero byte", [&](const ObjectHandle& s) { s.implementation()->setStringAttribute(p.name, std::string("a\0b", 3), true); },
         "Can not write MEM file: a value of attribute name holds a zero byte"},
        {"link out of the tree", [&](const ObjectHandle& s) { linkAcross(make(s, p.Unit), p.uses, {outsider}); },
         "Can not write MEM file: a link leaves the saved tree"},
        {"archetype out of the tree", [&](const ObjectHandle& s) { deriveAcross(s, outsider); },
         "Can not write MEM file: an archetype lies outside the saved tree"},
        {"link into a network saved earlier",
         [&](const ObjectHandle& s) {
             // The earlier save happens first, then the link to its object.
             saveOther();
             linkAcross(make(s, p.Unit), p.uses, {savedOutsider});
         },
         "Can not write MEM file: a link leaves the saved tree"},
        {"archetype in a network saved earlier",
         [&](const ObjectHandle& s) {
             saveOther();
             deriveAcross(s, savedOutsider);
         },
         "Can not write MEM file: an archetype lies outside the saved tree"},
        {"inherited copy gone",
         [&](const ObjectHandle& s) {
             ObjectHandle a = make(s, p.Unit);
             make(a, p.Port, p.ports);
             ObjectHandle d = make(s, p.Unit, p.units, a, true);
             // The inherited copy goes as archetype changes take it away.
             children(d)[0].implementation()->setParent(nullptr, noParentRole, false);
         },
         "Can not write MEM file: a derived object lacks the inherited copy of a child of its archetype"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh network, built and saved, so the good bytes are known
        // before the spoiling.
        auto n = newPlant(path);
        build(n->GetRootObject());
        n->SaveAs(path);
        std::string good = readFile(path);
        c.spoil(n->GetRootObject());
        EXPECT_EQ(messageOf([&] { n->SaveAs(path); }), c.message) << c.name;
        // The refused save leaves the earlier file byte for byte.
        EXPECT_EQ(readFile(path), good) << c.name;
        // The folder holds only the model file: no temporary file of the refused save is left.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")), {}), 1) << c.name;
    }
    auto n = newPlant(path);
    // A save into a folder that does not exist fails with the store's open message and the
    // system's reason.
    EXPECT_EQ(messageOf([&] { n->SaveAs(dir.file("no/such/folder.mem")); }),
              "CloseWithUpdate() could not open file for writing! '" + dir.file("no/such/folder.mem") +
                  "': No such file or directory");
    outsider = savedOutsider = null;
}

TEST_F(MemFiles, AFailedWriteIsAnErrorAndKeepsTheOldFile) {
    std::string path = dir.file("model.mem");
    auto n = newPlant(path);
    n->SaveAs(path);
    std::string good = readFile(path);
    build(n->GetRootObject());
    // Files may not grow past 100 bytes for a moment: every write is checked.
    struct rlimit old;
    // The limit on file size is set to 100 bytes for the save alone, then put back.
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 100;
    // SIGXFSZ is ignored meanwhile, since by default it ends a process that writes past the limit;
    // the write then fails with an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    std::string message = messageOf([&] { n->SaveAs(path); });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // rfind from position 0 checks that the message starts with the file's name.
    EXPECT_EQ(message.rfind("Cannot write file '" + path + "': ", 0), 0u) << message;
    EXPECT_EQ(readFile(path), good);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")), {}), 1);
}

// Every step of a save failing in turn: the old file stays as it was, no
// temporary file is left, and the error names the file (except the one the
// store's own message gives for a file it cannot create).
TEST_F(MemFiles, EveryFailingStepOfASaveKeepsTheOldFile) {
    const std::string path = dir.file("model.mem");
    auto n = newPlant(path);
    n->SaveAs(path);
    const std::string old = readFile(path);
    build(n->GetRootObject());
    // The arguments: the folder, the file, a step that writes the old bytes back, the save whose
    // message is taken, and the message expected when the file cannot be created. It returns the
    // number of steps.
    const size_t steps = ArdoTest::failEveryStep({
        dir.path(),
        path,
        [&] { writeFile(path, old); },
        [&] { return messageOf([&] { n->SaveAs(path); }); },
        "CloseWithUpdate() could not open file for writing!",
    });
    // At least five steps of the save were made to fail.
    EXPECT_GE(steps, 5u);
}

// A new file gets the permissions any new file gets under the umask; a
// replaced one keeps its own.
TEST_F(MemFiles, ANewFileGetsTheUmasksPermissionsAReplacedOneKeepsItsOwn) {
    // The permission bits of a file, or 0 when stat fails, so a missing file never matches.
    auto modeOf = [](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    // umask returns the old mask, restored at the end.
    const mode_t old = ::umask(0);
    // The mode expected is 0666 less the mask: with 027, 0666 & ~027 gives 0640.
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}, {077, 0600}}) {
        ::umask(mask);
        const std::string path = dir.file("new" + std::to_string(mask) + ".mem");
        auto n = newPlant(path);
        // The first save makes the file, so it gets the mask's mode.
        n->SaveAs(path);
        EXPECT_EQ(modeOf(path), mode) << std::oct << mask;
        ::chmod(path.c_str(), 0604);
        // 0604 keeps the bit for others' reading that a mask of 077 would take away, so the second
        // save shows the old mode was kept, not remade.
        n->SaveAs(path);
        EXPECT_EQ(modeOf(path), 0604u) << std::oct << mask;
    }
    ::umask(old);
}

TEST_F(MemFiles, ClosingWritesUnlessChangesAreLost) {
    struct Case {
        int semantics;
        bool closeNoUpdate;
        bool written;
    } cases[] = {{CHANGES_PERSIST_ALWAYS, false, true},
                 {CHANGES_PERSIST_DEFAULT, true, true},
                 {CHANGES_LOST_DEFAULT, false, false}};
    for (const Case& c : cases) {
        std::string path = dir.file("closing" + std::to_string(c.semantics) + ".mem");
        {
            auto n = newPlant(path, c.semantics);
            if (c.closeNoUpdate) n->CloseNoUpdate();
        }
        EXPECT_EQ(std::filesystem::exists(path), c.written) << c.semantics;
        if (c.written) {
            // 56 bytes, the size of a file with the root record alone.
            EXPECT_EQ(readFile(path).size(), 56u);
        }
    }
    // Discarded, directly or behind a dispatching network, even a network
    // that keeps its changes writes nothing.
    std::string direct = dir.file("discarded.mem"), dispatched = dir.file("dispatched.mem");
    // A discarding pointer let go at once: the network closes without writing although its
    // semantics keep changes.
    Ardo::DiscardingNetworkPtr<StaticDataNetwork>(newPlant(direct, CHANGES_PERSIST_ALWAYS).release());
    {
        Ardo::DiscardingNetworkPtr<DispatchingDataNetwork> n(new DispatchingDataNetwork(plantDescriptor()));
        n->CreateNew(dispatched, "", p.Site, CHANGES_PERSIST_ALWAYS);
    }
    EXPECT_FALSE(std::filesystem::exists(direct));
    EXPECT_FALSE(std::filesystem::exists(dispatched));
    // SaveAs keeps the system name: closing writes the old file again.
    std::string first = dir.file("first.mem"), second = dir.file("second.mem");
    auto n = newPlant(first, CHANGES_LOST_DEFAULT);
    n->GetRootObject().setStringAttribute(p.name, "x");
    // Saved under a second name, while the first file does not exist yet.
    n->SaveAs(second);
    EXPECT_FALSE(std::filesystem::exists(first));
    // The close writes under the original name, so both files end up with the same bytes.
    n->CloseWithUpdate();
    EXPECT_EQ(readFile(first), readFile(second));
    // The network that closed refuses a CreateNew with that message.
    EXPECT_EQ(messageOf([&] { n->CreateNew(first, "", p.Site, 2); }), "DataNetwork is already open");
}

// An assigned network takes the other's content, not its file: closing
// writes its own file, and the other's is never written.
TEST_F(MemFiles, AnAssignedNetworkWritesItsOwnFile) {
    std::string from = dir.file("from.mem"), to = dir.file("to.mem");
    auto source = newPlant(from, CHANGES_LOST_DEFAULT);
    named(source->GetRootObject(), p.Unit, "pump", p.units);
    auto target = newPlant(to, CHANGES_PERSIST_ALWAYS);
    *target = *source;
    // The target writes its own file with the content taken from the source.
    target->CloseWithUpdate();
    // The source loses its changes and never writes from.mem.
    source->CloseNoUpdate();
    source.reset();
    EXPECT_FALSE(std::filesystem::exists(from));
    auto reopened = std::make_unique<StaticDataNetwork>(plantDescriptor());
    reopened->OpenExisting(to, "", CHANGES_LOST_DEFAULT);
    std::set<ObjectHandle> units = reopened->GetRootObject().GetAllChildren();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(nameOf(*units.begin()), "pump");
    reopened->CloseNoUpdate();
}

TEST_F(MemFiles, TheExtensionSelectsTheStoreInAnyCase) {
    std::string path = dir.file("model.MEM");
    DispatchingDataNetwork n(plantDescriptor());
    n.CreateNew(path, "", p.Site, CHANGES_LOST_DEFAULT);
    // The upper-case extension selects the in-memory store behind the dispatching network.
    EXPECT_NE(dynamic_cast<StaticDataNetwork*>(n.backendNetwork()), nullptr);
    n.CloseWithUpdate();
    EXPECT_TRUE(std::filesystem::exists(path));
}

// Run in a process of its own: networks left open when the process ends.
TEST(MemFilesChild, LeaveNetworksOpen) {
    const char* folder = std::getenv("STORE_TEST_EXIT_DIR");
    if (!folder) GTEST_SKIP() << "only a step of MemFiles.NetworksOpenAtExitAreSaved, which runs it";
    // One network left open for each of the semantics 0, 1 and 2.
    for (int semantics : {0, 1, 2}) {
        auto* n = new StaticDataNetwork(plantDescriptor());  // never deleted
        n->CreateNew(std::string(folder) + "/open" + std::to_string(semantics) + ".mem", "", plant().Site, semantics);
        named(n->GetRootObject(), plant().Unit, "u");
    }
}

TEST_F(MemFiles, NetworksOpenAtExitAreSaved) {
    // The folder without its trailing separator, as the child appends "/open…".
    ASSERT_EQ(runSelf("MemFilesChild.LeaveNetworksOpen", "STORE_TEST_EXIT_DIR", dir.file("").substr(0, dir.file("").size() - 1)), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("open0.mem")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("open1.mem")));
    // The network created with semantics 2 leaves no file when the process ends.
    EXPECT_FALSE(std::filesystem::exists(dir.file("open2.mem")));
    StaticDataNetwork n(plantDescriptor());
    n.OpenExisting(dir.file("open1.mem"), "", CHANGES_LOST_DEFAULT);
    // The file written at exit holds the unit made before it.
    EXPECT_EQ(namesOf(children(n.GetRootObject())), "u");
    n.CloseNoUpdate();
}


// A language whose diagram is itself a model in an in-memory network, as the
// output format keeps its own.
Uml::Diagram netDiagram;
// Filled in when the diagram is built, and used by the model that runs over it.
Uml::Class thingClass;
Uml::Attribute labelAttribute;
void buildNetDiagram() {
    // Built once for the process under the name "Net" into netDiagram.
    static MetaBootstrap bootstrap("Net", &netDiagram);
    bootstrap.run([] {
        Uml::buildMetaDiagram();
        auto* meta = new StaticDataNetwork(Uml::diagram);  // lives for the run
        // The diagram's network is created with changes lost by default, so it does not write its
        // own file.
        meta->CreateNew("Net.mem", "", Uml::Diagram::metaClass, CHANGES_LOST_DEFAULT);
        Uml::Diagram d = Uml::Diagram::Cast(meta->GetRootObject());
        d.name() = "Net";
        // A single concrete class with one optional String attribute, "label".
        thingClass = Uml::Class::Create(d, Uml::Diagram::metaChildRole_classes);
        thingClass.name() = "Thing";
        thingClass.isAbstract() = false;
        labelAttribute = Uml::Attribute::Create(thingClass, Uml::Class::metaChildRole_attributes);
        labelAttribute.name() = "label";
        labelAttribute.type() = "String";
        labelAttribute.min() = 0;
        labelAttribute.max() = 1;
        netDiagram = d;
    });
}
// Pairs the diagram with its builder, as the networks below expect.
const DiagramDescriptor netDescriptor = {&netDiagram, buildNetDiagram};

// Run in a process of its own: a model left open over a diagram kept in an
// older in-memory network.
TEST(MemFilesChild, LeaveModelOverNetworkDiagramOpen) {
    const char* path = std::getenv("STORE_TEST_NET_MODEL");
    if (!path)
        GTEST_SKIP() << "only a step of MemFiles.AtExitAModelIsSavedBeforeTheNetworkHoldingItsDiagram, which runs it";
    // Made after the diagram's network and never deleted, so both are still open at exit.
    auto* n = new StaticDataNetwork(netDescriptor);  // never deleted
    n->CreateNew(path, "", thingClass, CHANGES_PERSIST_ALWAYS);
    ObjectHandle root = n->GetRootObject();
    // The value that must be found in the file written at exit.
    root.setStringAttribute(labelAttribute, "kept at exit");
}

TEST_F(MemFiles, AtExitAModelIsSavedBeforeTheNetworkHoldingItsDiagram) {
    std::string path = dir.file("net-model.mem");
    ASSERT_EQ(runSelf("MemFilesChild.LeaveModelOverNetworkDiagramOpen", "STORE_TEST_NET_MODEL", path), 0);
    // The value is in the file, so the model was written while the network holding its diagram
    // still stood.
    EXPECT_NE(readFile(path).find("kept at exit"), std::string::npos);
}

}  // namespace
