// Models copied from one backend into another: network assignment between
// any two backends, projects of the modeling environment copied into new
// ones, archetypes in any order, and derived objects that lack an inherited
// child, with the links set on their archetype that pass them by.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "ardo/copier.h"
#include "ardobase/removed_object.h"
#include "ardobase/static_object.h"
#include "ardodom/dom_data_network.h"
#include "ardodravo/dravo_data_network.h"
#include "cormel.h"
#include "e2e_models.h"
#include "e2e_support.h"
#include "fresh_process.h"
#include "message_of.h"

namespace e2e {
namespace {

using translator_test::readFile;
using translator_test::writeFile;

// A component type, a subtype of it with a value and objects of its own, and
// an instance: values, links and derived objects that every backend holds
// alike.
std::string typesProject() {
    return rootFolderProject("\n    <folder kind=\"ComponentTypes\" name=\"ComponentTypes\">" + sensorTypes(false) +
                             "\n    </folder>\n");
}

class Copies : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        cormelSchema();  // in reach of the XML documents
    }

    static void create(Ardo::DispatchingDataNetwork& n, const std::string& path, const Backend& backend) {
        n.CreateNew(path, backend.metaLocator, Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    }

    // The model of one file copied by the copier into a new file of the
    // backend, written only when the copy succeeds; the copy's description,
    // taken before it is written.
    static std::vector<std::string> copyModel(const std::string& from, const std::string& to,
                                              const Backend& backend) {
        Ardo::DispatchingDataNetwork source(Cormel::diagram), target(Cormel::diagram);
        source.OpenExisting(from, "", Ardo::CHANGES_LOST_DEFAULT);
        create(target, to, backend);
        Ardo::AssociationMap copies;
        Ardo::copyObjectHierarchy(source.GetRootObject().implementation(), target.GetRootObject().implementation(),
                                  target.backendNetwork(), copies);
        std::vector<std::string> copy = describeModel(target.GetRootObject());
        target.CloseWithUpdate();
        source.CloseNoUpdate();
        return copy;
    }

    // The project text kept in a file of the backend named `stem` and the
    // backend's extension.
    std::string keep(const std::string& projectText, const Backend& backend, const std::string& stem) {
        const std::string written = dir.file(stem + ".qarn");
        writeFile(written, projectText);
        if (&backend == &kQarn) return written;
        const std::string path = dir.file(stem + backend.extension);
        copyModel(written, path, backend);
        return path;
    }

    // keep(), then room for `room` more objects in the file where that is
    // not negative (leaveRoomInFile), written as the backend writes it.
    std::string keepWithRoom(const std::string& projectText, const Backend& backend, const std::string& stem,
                             int64_t room);

    // An XML document whose derived object lacks an inherited child: copied
    // into another XML document it comes out as it is; the MEM store and the
    // environment, which derive every inherited child, refuse it with a
    // message that starts with `refused`, and no file is written.
    void expectCopiedOnlyIntoXml(const std::string& document, const std::string& refused);

    // The copy made by `copy` into the MEM model of `out`, whose file is
    // `file`, is refused with `refusal` and leaves the model as it was: in
    // memory, in the file its close with update writes, and without the
    // objects the copy made (`madeObjects`: there were some), handles to
    // which are refused. Closes `out`.
    void expectTakenBack(Ardo::DispatchingDataNetwork& out, const std::string& file,
                         const std::function<void(Ardo::AssociationMap&)>& copy, const std::string& refusal,
                         bool madeObjects);

    // The model of an XML document, whose objects are asked for their unique
    // ids in document order or in the reverse order first, copied by the
    // copier into a new file `to` of the backend, which is not written: the
    // refusal, or "<no exception>" and the copy's description in `copy`.
    static std::string copyWithIdsAsked(const std::string& document, bool reversed, const std::string& to,
                                        const Backend& backend, std::vector<std::string>* copy = nullptr);
};

// Two models alike, or the lines that tell them apart.
::testing::AssertionResult sameModel(const std::vector<std::string>& copy, const std::vector<std::string>& source) {
    if (copy == source) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "only in the copy:\n"
                                         << linesMissingFrom(copy, source) << "only in the source:\n"
                                         << linesMissingFrom(source, copy);
}

// The static type the assignment is called through: the network users
// construct, the base class it is passed on as, or its backend network (of
// its own class where both networks have the same backend).
enum class Through { Dispatching, DataNetwork, Backend };

void replace(Ardo::DataNetwork& out, const Ardo::DataNetwork& in) { out = in; }

template <class N>
bool assignAs(Ardo::DataNetwork& out, const Ardo::DataNetwork& in) {
    auto* o = dynamic_cast<N*>(&out);
    auto* i = dynamic_cast<const N*>(&in);
    if (!o || !i) return false;
    *o = *i;
    return true;
}

void assign(Through through, Ardo::DispatchingDataNetwork& out, const Ardo::DispatchingDataNetwork& in) {
    switch (through) {
    case Through::Dispatching:
        out = in;
        break;
    case Through::DataNetwork:
        replace(out, in);
        break;
    case Through::Backend:
        Ardo::DataNetwork& o = *out.backendNetwork();
        const Ardo::DataNetwork& i = *in.backendNetwork();
        if (!assignAs<Ardo::StaticDataNetwork>(o, i) && !assignAs<Ardo::ArdoDom::DomDataNetwork>(o, i) &&
            !assignAs<Ardo::ArdoDravo::DravoDataNetwork>(o, i))
            replace(o, i);
        break;
    }
}

const char* const kThroughNames[] = {"", "ThroughDataNetwork", "ThroughBackend"};

struct BackendPair {
    const Backend* from;
    const Backend* to;
};

struct AssignmentCase {
    BackendPair backends;
    Through through;
};

void PrintTo(const AssignmentCase& c, std::ostream* os) {
    *os << c.backends.from->name << "To" << c.backends.to->name << kThroughNames[static_cast<int>(c.through)];
}

class NetworkAssignment : public Copies, public ::testing::WithParamInterface<AssignmentCase> {};

// Assigning one network to another copies the content into the assigned
// network's own backend: the output holds the copy once closed, and the
// input, opened with its changes lost, is neither written nor touched.
TEST_P(NetworkAssignment, CopiesIntoItsOwnBackendAndLeavesTheInputAlone) {
    const BackendPair& backends = GetParam().backends;
    const std::string input = keep(typesProject(), *backends.from, "in");
    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, input.c_str(), longAgo, 0), 0);
    const std::string bytes = readFile(input);
    const std::vector<std::string> source = describeFile(input);
    const std::string output = dir.file(std::string("out") + backends.to->extension);
    {
        Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
        in.OpenExisting(input, "", Ardo::CHANGES_LOST_DEFAULT);
        create(out, output, *backends.to);
        assign(GetParam().through, out, in);
        out.CloseWithUpdate();
        in.CloseNoUpdate();
    }
    EXPECT_EQ(readFile(input), bytes);
    struct stat st;
    ASSERT_EQ(stat(input.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, longAgo[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_TRUE(sameModel(describeFile(output), source));
}

const BackendPair kPairs[] = {{&kMem, &kMem}, {&kMem, &kXml},  {&kMem, &kQarn},  {&kXml, &kMem}, {&kXml, &kXml},
                              {&kXml, &kQarn}, {&kQarn, &kMem}, {&kQarn, &kXml}, {&kQarn, &kQarn}};

std::vector<AssignmentCase> assignmentCases() {
    std::vector<AssignmentCase> cases;
    for (Through through : {Through::Dispatching, Through::DataNetwork, Through::Backend})
        for (const BackendPair& backends : kPairs) cases.push_back({backends, through});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Backends, NetworkAssignment, ::testing::ValuesIn(assignmentCases()),
                         ::testing::PrintToStringParamName());

// The example system, a project of the modeling environment.
std::string plantProject() { return readFile(PLANT_PROJECT); }

// A model of nothing but its root. An XML document whose stored ids lie near
// their end holds few objects: reading takes an id for each object from there
// on, and a document that could not be read whole again is never written.
std::string emptyProject() { return rootFolderProject("\n"); }

// A source each target backend refuses, and the text the refusal starts with
// ("{}" standing for the target's file).
struct RefusedAssignment {
    const char* name;
    const Backend* source;
    // The source's project, and what makes it refused (null: nothing, the
    // target has too little room for it).
    std::string (*sourceProject)();
    void (*spoil)(Cormel::ComponentTypes types);
    const Backend* target;
    std::string (*targetProject)();
    // How many more objects the target can number (-1: as many as it has).
    int64_t room;
    const char* refusal;
};

Cormel::ComponentType typeNamed(const Cormel::ComponentTypes& types, const char* name) {
    return translator_test::child<Cormel::ComponentType>(types, name);
}

void lackingChild(Cormel::ComponentTypes types) {
    translator_test::child<Cormel::Mode>(typeNamed(types, "FastSensor"), "run").implementation()->detach();
}

void wideInteger(Cormel::ComponentTypes types) { typeNamed(types, "SensorUnit").GroupID() = int64_t(1) << 40; }

// Room for `left` more objects in a model of the backend: a ".qarn" project
// gets them by its next serial, an XML document by its root element's id
// (the element id counter, which every document of the process draws from,
// goes on from the largest id read), both written in the model's file before
// it is opened; the in-memory store, which every in-memory model draws from,
// moves its counter on once the model is open.
void leaveRoomInFile(const Backend& backend, std::string& text, uint32_t left) {
    auto insertAfter = [&](const std::string& tag, const std::string& attribute) {
        ASSERT_NE(text.find(tag), std::string::npos);
        text.insert(text.find(tag) + tag.size(), attribute);
    };
    if (&backend == &kQarn)
        insertAfter("<qarn paradigm=\"Cormel\" version=\"1.00\"",
                    " next-serial=\"" + std::to_string(100000000 - left) + "\"");
    if (&backend == &kXml) {
        char id[16];
        std::snprintf(id, sizeof id, "id%x", 0x3fffffffu - left);
        insertAfter("<RootFolder ", std::string("_id=\"") + id + "\" ");
    }
}

void leaveRoomInProcess(const Backend& backend, uint32_t left) {
    if (&backend == &kMem) Ardo::store::leaveObjectIds(left);
}

// Whether the backend's models draw their ids from one process-wide count:
// leaving a model little room spoils the process for every later model.
bool roomIsProcessWide(const Backend& backend) { return &backend != &kQarn; }

std::string Copies::keepWithRoom(const std::string& projectText, const Backend& backend, const std::string& stem,
                                 int64_t room) {
    const std::string path = keep(projectText, backend, stem);
    if (room < 0) return path;
    std::string text = readFile(path);
    leaveRoomInFile(backend, text, static_cast<uint32_t>(room));
    writeFile(path, text);
    // What a close with update writes, to compare with.
    Ardo::DispatchingDataNetwork n(Cormel::diagram);
    n.OpenExisting(path, "", Ardo::CHANGES_LOST_DEFAULT);
    n.CloseWithUpdate();
    return path;
}

// A MEM file whose component type SensorUnit is the synchMaster of two
// SynchProxyOwners.
void twoOwnersInMemory(Cormel::ComponentTypes types) {
    Ardo::ObjectHandle folder = makeNamed(types.parent(), Cormel::Interactions::metaClass, "Interactions");
    twoLinksAtOne(makeNamed(folder, Cormel::InteractionModel::metaClass, "Sync"),
                  Cormel::SynchProxyOwner::metaClass, "S", Cormel::SynchProxyGroup::metaClass, "G",
                  Cormel::ComponentType::metaRole_synchProxyGroup, typeNamed(types, "SensorUnit"),
                  Cormel::SynchProxyGroup::metaRole_synchMaster);
}

// A MEM file whose EventTypeRef R refers to two event types.
void twoTargetsInMemory(Cormel::ComponentTypes types) {
    Ardo::ObjectHandle events = makeNamed(types.parent(), Cormel::EventTypes::metaClass, "EventTypes");
    Ardo::ObjectHandle r =
        makeNamed(makeNamed(types, Cormel::ComponentType::metaClass, "Refs"), Cormel::EventTypeRef::metaClass, "R");
    for (const char* name : {"Flow", "Period"})
        linkEnd(r, Cormel::EventTypeRef::metaRole_ref, makeNamed(events, Cormel::EventType::metaClass, name));
}

// A MEM file whose ConcurrencyTrigger C ends at two Concurrencies, K beside
// it and K2 in another component type, over one role.
void twoEndsInMemory(Cormel::ComponentTypes types) {
    Ardo::ObjectHandle ends = makeNamed(types, Cormel::ComponentType::metaClass, "Ends");
    Ardo::ObjectHandle c = makeNamed(ends, Cormel::ConcurrencyTrigger::metaClass, "C");
    linkEnd(c, Cormel::Concurrency::metaRole_eventTypeRef_src, makeNamed(ends, Cormel::EventTypeRef::metaClass, "E"));
    linkEnd(c, Cormel::EventTypeRef::metaRole_concurrency_dst, makeNamed(ends, Cormel::Concurrency::metaClass, "K"));
    linkEnd(c, Cormel::EventTypeRef::metaRole_concurrency_dst,
            makeNamed(makeNamed(types, Cormel::ComponentType::metaClass, "Other"), Cormel::Concurrency::metaClass,
                      "K2"));
}

const RefusedAssignment kRefusedAssignments[] = {
    // An XML subtype that deleted an inherited child.
    {"LackingChildToMem", &kXml, typesProject, lackingChild, &kMem, typesProject, -1,
     "ArdoCopy: ComponentType \"FastSensor\""},
    {"LackingChildToQarn", &kXml, typesProject, lackingChild, &kQarn, typesProject, -1,
     "ArdoCopy: ComponentType \"FastSensor\""},
    // Values the in-memory store holds and the other two cannot.
    {"NotUtf8ToXml", &kMem, typesProject,
     [](Cormel::ComponentTypes types) { typeNamed(types, "SensorUnit").name() = "Unit\xff"; }, &kXml, typesProject, -1,
     "Cannot store"},
    {"WideIntegerToQarn", &kMem, typesProject, wideInteger, &kQarn, typesProject, -1,
     "Cannot store the value 1099511627776 of attribute GroupID"},
    {"WideIntegerToPlant", &kMem, typesProject, wideInteger, &kQarn, plantProject, -1,
     "Cannot store the value 1099511627776 of attribute GroupID"},
    // Targets without room for the copy, though a new model has it.
    {"FewSerialsLeft", &kQarn, plantProject, nullptr, &kQarn, plantProject, 10,
     "Cannot copy into project file '{}': the project's serials are used up (the copy takes 68, 10 are left)"},
    {"NoSerialLeft", &kQarn, plantProject, nullptr, &kQarn, plantProject, 0,
     "Cannot copy into project file '{}': the project's serials are used up (the copy takes 68, 0 are left)"},
    // An XML trial numbers its document apart; in memory the trial draws
    // from the same ids (and takes one for its root).
    {"FewElementIdsLeft", &kQarn, plantProject, nullptr, &kXml, emptyProject, 67,
     "Cannot copy into '{}': the document's element ids are used up (the copy takes 68, 67 are left)"},
    {"FewObjectIdsLeft", &kQarn, plantProject, nullptr, &kMem, plantProject, 100,
     "Cannot copy into '{}': the in-memory store's object ids are used up (the copy takes 68, 31 are left)"},
    // Two peers on a role whose maximum is 1, which an XML document cannot
    // even write.
    {"TwoTriggersToXml", &kQarn, twoTriggersProject, nullptr, &kXml, typesProject, -1,
     "Role eventTypeRef_src of Concurrency \"K\" in Types/ComponentTypes/Triggers holds at most one peer, and 2 "
     "were given"},
    {"TwoTriggersInMemoryToXml", &kMem, typesProject, twoTriggersInMemory, &kXml, typesProject, -1,
     "Role eventTypeRef_src of Concurrency \"K\" in Types/ComponentTypes/Triggers holds at most one peer, and 2 "
     "were given"},
    {"TwoOwnersInMemoryToXml", &kMem, typesProject, twoOwnersInMemory, &kXml, typesProject, -1,
     "Role synchProxyGroup of ComponentType \"SensorUnit\" in Types/ComponentTypes holds at most one peer, and 2 "
     "were given"},
    // The environment refuses a reference's second target in words of its
    // own; the copy names the reference and its role first.
    {"TwoTargetsInMemoryToQarn", &kMem, typesProject, twoTargetsInMemory, &kQarn, typesProject, -1,
     "Role ref of EventTypeRef \"R\" in Types/ComponentTypes/Refs holds at most one peer, and 2 were given"},
    // A copy would keep one of the two ends.
    {"TwoEndsInMemoryToMem", &kMem, typesProject, twoEndsInMemory, &kMem, typesProject, -1,
     "Role concurrency_dst of ConcurrencyTrigger \"C\" in Types/ComponentTypes/Ends holds at most one peer, and 2 "
     "were given"},
    {"TwoEndsInMemoryToXml", &kMem, typesProject, twoEndsInMemory, &kXml, typesProject, -1,
     "Role concurrency_dst of ConcurrencyTrigger \"C\" in Types/ComponentTypes/Ends holds at most one peer, and 2 "
     "were given"},
};

enum class Close { NoUpdate, WithUpdate, SaveAs, Destroyed };

struct RefusedAssignmentCase {
    RefusedAssignment refused;
    Through through;
    int semantics;
    Close close;
};

void PrintTo(const RefusedAssignmentCase& c, std::ostream* os) { *os << c.refused.name; }

std::vector<RefusedAssignmentCase> refusedAssignmentCases() {
    std::vector<RefusedAssignmentCase> cases;
    for (const RefusedAssignment& r : kRefusedAssignments)
        for (Through through : {Through::Dispatching, Through::DataNetwork, Through::Backend})
            for (int semantics : {Ardo::CHANGES_PERSIST_ALWAYS, Ardo::CHANGES_PERSIST_DEFAULT})
                for (Close close : {Close::NoUpdate, Close::WithUpdate, Close::SaveAs, Close::Destroyed})
                    cases.push_back({r, through, semantics, close});
    return cases;
}

class RefusedAssignments : public Copies, public ::testing::WithParamInterface<RefusedAssignmentCase> {
protected:
    void expectTheTargetAsItWas();
};

// A refused assignment leaves its target as it was: its content at once, and
// its file however the network is then closed, or a copy saved of it.
TEST_P(RefusedAssignments, LeaveTheTargetAsItWas) {
    const RefusedAssignment& r = GetParam().refused;
    if (r.room >= 0 && roomIsProcessWide(*r.target)) {
        ArdoTest::inFreshProcess([&] { expectTheTargetAsItWas(); });
    } else {
        expectTheTargetAsItWas();
    }
}

void RefusedAssignments::expectTheTargetAsItWas() {
    const RefusedAssignment& r = GetParam().refused;
    const std::string input = keep(r.sourceProject(), *r.source, "in");
    if (r.spoil) {
        Ardo::DispatchingDataNetwork n(Cormel::diagram);
        n.OpenExisting(input, "", Ardo::CHANGES_LOST_DEFAULT);
        r.spoil(translator_test::child<Cormel::ComponentTypes>(Cormel::RootFolder::Cast(n.GetRootObject()),
                                                               "ComponentTypes"));
        n.CloseWithUpdate();
    }
    const std::string target = keepWithRoom(r.targetProject(), *r.target, "target", r.room);
    const bool fewIds = r.room >= 0 && roomIsProcessWide(*r.target);
    // A model whose ids are all but used up is compared as its network
    // writes it, since reading or describing it takes ids; so is a MEM file,
    // which is written with the ids its objects have in this process.
    const bool asWritten = fewIds || r.target == &kMem;
    std::string bytes = readFile(target);
    const std::vector<std::string> before = fewIds ? std::vector<std::string>() : describeFile(target);
    const std::string saved = dir.file(std::string("saved") + r.target->extension);
    auto written = [&](Ardo::DataNetwork& n) {
        const std::string file = dir.file(std::string("written") + r.target->extension);
        n.SaveAs(file);
        return readFile(file);
    };
    {
        Ardo::DispatchingDataNetwork in(Cormel::diagram);
        in.OpenExisting(input, "", Ardo::CHANGES_LOST_DEFAULT);
        auto out = std::make_unique<Ardo::DispatchingDataNetwork>(Cormel::diagram);
        out->OpenExisting(target, "", GetParam().semantics);
        if (r.room >= 0) leaveRoomInProcess(*r.target, static_cast<uint32_t>(r.room));
        if (asWritten) bytes = written(*out);
        const std::string message = ArdoTest::messageOf([&] { assign(GetParam().through, *out, in); });
        std::string refusal = r.refusal;
        if (refusal.find("{}") != std::string::npos) refusal.replace(refusal.find("{}"), 2, target);
        EXPECT_EQ(message.substr(0, refusal.size()), refusal) << message;
        if (fewIds) {
            EXPECT_TRUE(written(*out) == bytes) << "the target's model changed";
        } else {
            EXPECT_TRUE(sameModel(describeModel(out->GetRootObject()), before));
        }
        switch (GetParam().close) {
        case Close::NoUpdate:
            out->CloseNoUpdate();
            break;
        case Close::WithUpdate:
            out->CloseWithUpdate();
            break;
        case Close::SaveAs:
            out->SaveAs(saved);
            break;
        case Close::Destroyed:
            break;
        }
        out.reset();
        in.CloseNoUpdate();
    }
    EXPECT_TRUE(readFile(target) == bytes) << "the target's file was written";
    if (GetParam().close == Close::SaveAs) {
        if (asWritten) {
            EXPECT_TRUE(readFile(saved) == bytes) << "the copy saved differs";
        } else {
            EXPECT_TRUE(sameModel(describeFile(saved), before));
        }
    }
    if (!fewIds) {
        EXPECT_TRUE(sameModel(describeFile(target), before));
    }
}

std::string refusedAssignmentName(const ::testing::TestParamInfo<RefusedAssignmentCase>& info) {
    const RefusedAssignmentCase& c = info.param;
    const char* closes[] = {"CloseNoUpdate", "CloseWithUpdate", "SaveAs", "Destroyed"};
    return std::string(c.refused.name) + kThroughNames[static_cast<int>(c.through)] +
           (c.semantics == Ardo::CHANGES_PERSIST_ALWAYS ? "Always" : "Default") + closes[static_cast<int>(c.close)];
}

INSTANTIATE_TEST_SUITE_P(Backends, RefusedAssignments, ::testing::ValuesIn(refusedAssignmentCases()),
                         refusedAssignmentName);

// A target holding the model of `targetProject`, with room for `room` more
// objects, and whether a copy of plant (68 objects below its root) fits.
struct Room {
    const Backend* target;
    uint32_t room;
    bool fits;
    std::string (*targetProject)();
};

void PrintTo(const Room& c, std::ostream* os) { *os << c.target->name << c.room; }

class RoomForTheCopy : public Copies, public ::testing::WithParamInterface<Room> {
protected:
    void expectTheCopyToFitOrNot();
};

// The target needs room for the copy alone, as many ids as the copy takes;
// in memory, where the trial draws from the same ids as the target, room for
// the trial too (and for the root it copies onto). Elsewhere a refused copy
// leaves the room as it was, and is refused alike when tried again.
TEST_P(RoomForTheCopy, IsWhatTheAssignmentNeeds) {
    if (roomIsProcessWide(*GetParam().target)) {
        ArdoTest::inFreshProcess([&] { expectTheCopyToFitOrNot(); });
    } else {
        expectTheCopyToFitOrNot();
    }
}

void RoomForTheCopy::expectTheCopyToFitOrNot() {
    const Backend& backend = *GetParam().target;
    const std::string input = keep(plantProject(), kQarn, "in");
    const std::string target = keepWithRoom(GetParam().targetProject(), backend, "target", GetParam().room);
    Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
    in.OpenExisting(input, "", Ardo::CHANGES_LOST_DEFAULT);
    out.OpenExisting(target, "", Ardo::CHANGES_LOST_DEFAULT);
    leaveRoomInProcess(backend, GetParam().room);
    const std::string message = ArdoTest::messageOf([&] { out = in; });
    if (GetParam().fits) {
        EXPECT_EQ(message, "<no exception>");
        // Describing takes ids, which only the environment has left.
        if (&backend == &kQarn) {
            EXPECT_TRUE(sameModel(describeModel(out.GetRootObject()), describeModel(in.GetRootObject())));
        }
    } else {
        EXPECT_EQ(message.substr(0, std::strlen("Cannot copy into ")), "Cannot copy into ") << message;
        if (&backend != &kMem) {
            EXPECT_EQ(ArdoTest::messageOf([&] { out = in; }), message);
        }
    }
    out.CloseNoUpdate();
    in.CloseNoUpdate();
}

INSTANTIATE_TEST_SUITE_P(Backends, RoomForTheCopy,
                         ::testing::Values(Room{&kQarn, 68, true, plantProject}, Room{&kQarn, 67, false, plantProject},
                                           Room{&kXml, 68, true, emptyProject}, Room{&kXml, 67, false, emptyProject},
                                           Room{&kMem, 137, true, plantProject},
                                           Room{&kMem, 136, false, plantProject}),
                         [](const ::testing::TestParamInfo<Room>& info) {
                             return std::string(info.param.target->name) + std::to_string(info.param.room) +
                                    (info.param.fits ? "Fits" : "IsTooLittle");
                         });

// An XML document whose stored ids lie near their end, saved: a process that
// opens it afresh raises the element id counter to the largest stored id and
// takes one id for each object it reads, so the save is refused, naming the
// file and the cause and leaving the file as it was, unless all of them fit.
struct NearTheEnd {
    const char* name;
    std::string (*targetProject)();
    uint32_t room;  // the root's stored id leaves this many below the end
    bool assign;    // plant assigned into the document before it is saved
    // The refusal of the save ("{}" standing for the file; empty: saved), and
    // whether the file, saved or as it was, can be read whole afresh.
    const char* refusal;
    bool readable;
};

void PrintTo(const NearTheEnd& c, std::ostream* os) { *os << c.name; }

// `count` empty folders below the root.
std::string foldersProject(int count) {
    std::string folders;
    for (int i = 0; i < count; ++i)
        folders += "\n    <folder kind=\"ComponentTypes\" name=\"f" + std::to_string(i) + "\">\n    </folder>";
    return rootFolderProject(folders + "\n");
}

const NearTheEnd kNearTheEnd[] = {
    // The root and nine folders take the ten ids after the root's stored one.
    {"AnIdForEveryObject", [] { return foldersProject(9); }, 10, false, "", true},
    {"OneObjectTooMany", [] { return foldersProject(10); }, 10, false,
     "Cannot write file '{}': a process reading it again would run out of element ids (its largest id is "
     "id3ffffff5, and each of its 11 objects takes one more; the last is id3fffffff)",
     false},
    // The document could be read whole, and so could plant; the copy of
    // plant takes ids from the stored one on, and stores some of them.
    {"AnAssignmentNearTheEnd", plantProject, 100, true,
     "Cannot write file '{}': a process reading it again would run out of element ids (its largest id is ", true},
    // The same into a document that held nothing but its root: every object
    // of the copy is made after it was read.
    {"AnAssignmentIntoAnEmptyDocumentNearTheEnd", emptyProject, 100, true,
     "Cannot write file '{}': a process reading it again would run out of element ids (its largest id is ", true},
};

class XmlSavesNearTheEnd : public Copies, public ::testing::WithParamInterface<NearTheEnd> {};

TEST_P(XmlSavesNearTheEnd, WriteOnlyWhatAFreshProcessCanReadWhole) {
    const NearTheEnd& c = GetParam();
    const ArdoTest::FolderSharedWithFreshProcesses shared(dir.work());
    const std::string target = shared.path() + "/target" + kXml.extension;
    ArdoTest::inFreshProcess([&] {
        std::string text = readFile(keep(c.targetProject(), kXml, "target"));
        leaveRoomInFile(kXml, text, c.room);
        writeFile(target, text);
        Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
        out.OpenExisting(target, "", Ardo::CHANGES_LOST_DEFAULT);
        if (c.assign) {
            in.OpenExisting(keep(plantProject(), kQarn, "in"), "", Ardo::CHANGES_LOST_DEFAULT);
            ASSERT_EQ(ArdoTest::messageOf([&] { out = in; }), "<no exception>");
            in.CloseNoUpdate();
        }
        std::string refusal = c.refusal;
        if (refusal.find("{}") != std::string::npos) refusal.replace(refusal.find("{}"), 2, target);
        for (const char* save : {"SaveAs", "CloseWithUpdate"}) {
            SCOPED_TRACE(save);
            const std::string message = ArdoTest::messageOf([&] {
                if (std::string(save) == "SaveAs")
                    out.SaveAs(target);
                else
                    out.CloseWithUpdate();
            });
            if (refusal.empty()) {
                EXPECT_EQ(message, "<no exception>");
            } else {
                EXPECT_EQ(message.substr(0, refusal.size()), refusal) << message;
                EXPECT_TRUE(readFile(target) == text) << "the file was written";
            }
        }
        if (!refusal.empty()) out.CloseNoUpdate();
    });
    ArdoTest::inFreshProcess([&] {
        const std::string message = ArdoTest::messageOf([&] { describeFile(target); });
        EXPECT_EQ(message, c.readable ? "<no exception>" : "XML element ids exhausted");
    });
}

INSTANTIATE_TEST_SUITE_P(Documents, XmlSavesNearTheEnd, ::testing::ValuesIn(kNearTheEnd),
                         [](const ::testing::TestParamInfo<NearTheEnd>& info) { return info.param.name; });

// The roots of two projects have the same unique id (the environment numbers
// objects per file): the copy is told apart from an assignment of a network
// to itself all the same.
TEST_F(Copies, AProjectCopiedIntoANewProject) {
    writeFile(dir.file("plant.qarn"), readFile(PLANT_PROJECT));
    const std::vector<std::string> source = describeFile(dir.file("plant.qarn"));
    ASSERT_EQ(source.size(), 69u);
    {
        Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
        in.OpenExisting(dir.file("plant.qarn"), "", Ardo::CHANGES_LOST_DEFAULT);
        create(out, dir.file("copy.qarn"), kQarn);
        // The roots share an id, yet are two objects.
        ASSERT_EQ(out.GetRootObject().uniqueId(), in.GetRootObject().uniqueId());
        EXPECT_NE(out.GetRootObject(), in.GetRootObject());
        *out.backendNetwork() = *in.backendNetwork();
        out.CloseWithUpdate();
        in.CloseNoUpdate();
    }
    EXPECT_TRUE(sameModel(describeFile(dir.file("copy.qarn")), source));
}

// Archetypes in orders that no single walk down the model meets first: each
// model is copied into every backend and must come out the same.
struct ArchetypeOrder {
    const char* name;
    const char* configurations;  // the Configurations folder's content
};

void PrintTo(const ArchetypeOrder& c, std::ostream* os) { *os << c.name; }

class ArchetypeOrders : public Copies, public ::testing::WithParamInterface<ArchetypeOrder> {};

TEST_P(ArchetypeOrders, CopyIntoEveryBackend) {
    const std::string model = dir.file("model.qarn");
    writeFile(model, rootFolderProject(std::string("\n    <folder kind=\"Configurations\" name=\"Configurations\">") +
                                       GetParam().configurations + "    </folder>\n"));
    const std::vector<std::string> source = describeFile(model);
    for (const Backend* backend : {&kMem, &kXml, &kQarn}) {
        SCOPED_TRACE(backend->name);
        EXPECT_TRUE(sameModel(copyModel(model, dir.file(std::string("copy") + backend->extension), *backend), source));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, ArchetypeOrders,
    ::testing::Values(
        // A processor whose archetype lies in a subtype of its own
        // configuration: the subtype needs the processor copied first, and
        // the processor the subtype's own processor.
        ArchetypeOrder{"InsideASubtypeOfItsOwnParent", R"(
      <model kind="Configuration" key="C1" name="C1">
        <model kind="Processor" key="P" name="P" archetype="X"/>
      </model>
      <model kind="Configuration" name="C2" archetype="C1">
        <model kind="Processor" archetype="P" inherited="true"/>
        <model kind="Processor" key="X" name="X"/>
      </model>
)"},
        // The same knot through a subtype of a subtype.
        ArchetypeOrder{"InsideASubtypeOfASubtypeOfItsOwnParent", R"(
      <model kind="Configuration" key="C1" name="C1">
        <model kind="Processor" key="P" name="P" archetype="X"/>
      </model>
      <model kind="Configuration" key="C2" name="C2" archetype="C1">
        <model kind="Processor" key="C2.P" archetype="P" inherited="true"/>
      </model>
      <model kind="Configuration" name="C3" archetype="C2">
        <model kind="Processor" archetype="C2.P" inherited="true"/>
        <model kind="Processor" key="X" name="X"/>
      </model>
)"},
        ArchetypeOrder{"LaterInDocumentOrder", R"(
      <model kind="Configuration" name="C1">
        <model kind="Processor" name="P" archetype="X">
          <atom kind="Thread" archetype="X.t" inherited="true"/>
        </model>
        <model kind="Processor" key="X" name="X"><atom kind="Thread" key="X.t" name="t"/></model>
      </model>
)"},
        // Each derived from the next.
        ArchetypeOrder{"AChainBackwards", R"(
      <model kind="Configuration" name="C1">
        <model kind="Processor" name="P" archetype="Q">
          <atom kind="Thread" archetype="Q.t" inherited="true"/>
        </model>
        <model kind="Processor" key="Q" name="Q" archetype="X">
          <atom kind="Thread" key="Q.t" archetype="X.t" inherited="true"/>
        </model>
        <model kind="Processor" key="X" name="X"><atom kind="Thread" key="X.t" name="t"/></model>
      </model>
)"},
        // An instance of the inherited copy inside a subtype, met before
        // the subtype and its archetype.
        ArchetypeOrder{"AnInstanceOfASubtypesChild", R"(
      <model kind="Configuration" name="C0">
        <model kind="Processor" name="I" archetype="C2.X" instance="true">
          <atom kind="Thread" archetype="C2.X.t" inherited="true"/>
        </model>
      </model>
      <model kind="Configuration" key="C1" name="C1">
        <model kind="Processor" key="X" name="X"><atom kind="Thread" key="X.t" name="t"/></model>
      </model>
      <model kind="Configuration" name="C2" archetype="C1">
        <model kind="Processor" key="C2.X" archetype="X" inherited="true">
          <atom kind="Thread" key="C2.X.t" archetype="X.t" inherited="true"/>
        </model>
      </model>
)"}),
    [](const ::testing::TestParamInfo<ArchetypeOrder>& info) { return std::string(info.param.name); });

void Copies::expectCopiedOnlyIntoXml(const std::string& document, const std::string& refused) {
    const std::vector<std::string> source = describeFile(document);
    EXPECT_TRUE(sameModel(copyModel(document, dir.file("copy.qarn.xml"), kXml), source));
    EXPECT_TRUE(sameModel(describeFile(dir.file("copy.qarn.xml")), source));

    EXPECT_EQ(ArdoTest::messageOf([&] { copyModel(document, dir.file("copy.qarn.mem"), kMem); }),
              refused + "Inherited objects can not be modified!)");
    const std::string toProject = ArdoTest::messageOf([&] { copyModel(document, dir.file("copy.qarn"), kQarn); });
    EXPECT_EQ(toProject.substr(0, refused.size()), refused);
    EXPECT_FALSE(translator_test::exists(dir.file("copy.qarn.mem")));
    EXPECT_FALSE(translator_test::exists(dir.file("copy.qarn")));
}

// An XML document's subtype may delete an inherited child; the MEM store and
// the environment derive every one. A copy there is refused, naming the
// subtype and the child; another XML document holds it as it is.
TEST_F(Copies, ASubtypeLackingAnInheritedChild) {
    const std::string document = keep(typesProject(), kXml, "types");
    {
        Ardo::DispatchingDataNetwork n(Cormel::diagram);
        n.OpenExisting(document, "", Ardo::CHANGES_LOST_DEFAULT);
        Cormel::ComponentTypes types = translator_test::child<Cormel::ComponentTypes>(
            Cormel::RootFolder::Cast(n.GetRootObject()), "ComponentTypes");
        Cormel::ComponentType fast = translator_test::child<Cormel::ComponentType>(types, "FastSensor");
        translator_test::child<Cormel::Mode>(fast, "run").implementation()->detach();
        n.CloseWithUpdate();
    }
    expectCopiedOnlyIntoXml(
        document,
        "ArdoCopy: ComponentType \"FastSensor\" in Types/ComponentTypes cannot be copied: it holds no inherited copy "
        "of Mode \"run\" in Types/ComponentTypes/Sensor, which the destination cannot leave out (");
}

// Models of XML documents that no backend copies, whose copy into the
// in-memory store used to be refused only once the copier had begun to
// change the destination, and a copy of the example refused where the
// store's ids run out. The XML copy of the example, changed through the API
// as a row asks, is copied onto the root of a MEM model: the refusal keeps
// its words, and the MEM model is as it was, in memory and in the file its
// close writes.
struct RefusedIntoMemory {
    const char* name;
    void (*spoil)(const Cormel::RootFolder& root);  // null: the example as it is
    int64_t idsLeft;                                // for the copy; -1: as many as there are
    bool madeObjects;                               // the copier made objects before the refusal
    const char* refusal;
};

Cormel::ComponentTypes componentTypes(const Cormel::RootFolder& root) {
    return translator_test::child<Cormel::ComponentTypes>(root, "ComponentTypes");
}

Ardo::ObjectHandle deriveIn(const Ardo::ObjectHandle& parent, const Ardo::ObjectHandle& archetype,
                            const std::string& name) {
    Ardo::ObjectHandle made(Ardo::createWithArchetype(archetype.type(), parent, Ardo::noChildRole,
                                                      archetype.implementation(), true));
    made.SetStrValue("name", name);
    return made;
}

// A move no backend takes from its user any more, made as a backend passes
// one on to copies, unchecked: the shape a document written by hand or by an
// earlier version may hold.
void moveInto(const Ardo::ObjectHandle& o, const Ardo::ObjectHandle& parent) {
    o.implementation()->setParent(parent.implementation(), Ardo::noParentRole, false);
}

const RefusedIntoMemory kRefusedIntoMemory[] = {
    // The inherited flowIn of a subtype D of FlowController, moved into
    // FlowSensor; D deleted, so that no derived object lacks a child. No
    // destination derives a copy of it there.
    {"AnInheritedChildMovedOut",
     [](const Cormel::RootFolder& root) {
         Cormel::ComponentTypes types = componentTypes(root);
         Ardo::ObjectHandle d = deriveIn(types, typeNamed(types, "FlowController"), "D");
         moveInto(translator_test::child<Cormel::SubscribePort>(Cormel::ComponentType::Cast(d), "flowIn"),
                  typeNamed(types, "FlowSensor"));
         d.eraseObject();
     },
     -1, false,
     "ArdoCopy: SubscribePort \"flowIn\" in Plant/ComponentTypes/FlowSensor cannot be copied: the destination "
     "derived no copy of SubscribePort \"flowIn\" in Plant/ComponentTypes/FlowController in the copy of its parent"},
    // The folder Interactions moved into a subtype of its own: neither can
    // be made before the other.
    {"AnArchetypeMovedIntoItsSubtype",
     [](const Cormel::RootFolder& root) {
         Ardo::ObjectHandle interactions = translator_test::child<Cormel::Interactions>(root, "Interactions");
         moveInto(interactions, deriveIn(root, interactions, "Derived"));
     },
     -1, true,
     "Internal ArdoCopy error: Interactions \"Derived\" in Plant cannot be copied: its archetype Interactions "
     "\"Interactions\" in Plant/Derived cannot be copied before it"},
    // The store's ids run out part way.
    {"TheStoresIdsRunOut", nullptr, 20, true, "In-memory object ids are exhausted"},
};

// Onto the root of a new MEM file, or of one that holds the example.
enum class Onto { ANewFile, TheExample };

struct RefusedIntoMemoryCase {
    RefusedIntoMemory refused;
    Onto onto;
};

void PrintTo(const RefusedIntoMemoryCase& c, std::ostream* os) {
    *os << c.refused.name << (c.onto == Onto::ANewFile ? "IntoANewFile" : "OntoTheExample");
}

class RefusedCopyIntoMemory : public Copies, public ::testing::WithParamInterface<RefusedIntoMemoryCase> {
protected:
    void expectTheDestinationAsItWas();
};

TEST_P(RefusedCopyIntoMemory, LeavesTheDestinationAsItWas) {
    // Ids used up spoil the process for every later model.
    if (GetParam().refused.idsLeft >= 0) {
        ArdoTest::inFreshProcess([&] { expectTheDestinationAsItWas(); });
    } else {
        expectTheDestinationAsItWas();
    }
}

void RefusedCopyIntoMemory::expectTheDestinationAsItWas() {
    const RefusedIntoMemory& r = GetParam().refused;
    const std::string source = keep(plantProject(), kXml, "source");
    const std::string target = dir.file("target.qarn.mem");
    Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
    in.OpenExisting(source, "", Ardo::CHANGES_LOST_DEFAULT);
    if (r.spoil) r.spoil(Cormel::RootFolder::Cast(in.GetRootObject()));
    if (GetParam().onto == Onto::TheExample) {
        writeFile(target, readFile(PLANT_EXAMPLE));
        out.OpenExisting(target, "", Ardo::CHANGES_LOST_DEFAULT);
    } else {
        create(out, target, kMem);
    }
    if (r.idsLeft >= 0) Ardo::store::leaveObjectIds(static_cast<uint64_t>(r.idsLeft));
    expectTakenBack(
        out, target,
        [&](Ardo::AssociationMap& copies) {
            Ardo::copyObjectHierarchy(in.GetRootObject().implementation(), out.GetRootObject().implementation(),
                                      out.backendNetwork(), copies);
        },
        r.refusal, r.madeObjects);
    in.CloseNoUpdate();
}

std::vector<RefusedIntoMemoryCase> refusedIntoMemoryCases() {
    std::vector<RefusedIntoMemoryCase> cases;
    for (const RefusedIntoMemory& r : kRefusedIntoMemory)
        for (Onto onto : {Onto::ANewFile, Onto::TheExample}) cases.push_back({r, onto});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Copies, RefusedCopyIntoMemory, ::testing::ValuesIn(refusedIntoMemoryCases()),
                         ::testing::PrintToStringParamName());

void Copies::expectTakenBack(Ardo::DispatchingDataNetwork& out, const std::string& file,
                             const std::function<void(Ardo::AssociationMap&)>& copy, const std::string& refusal,
                             bool madeObjects) {
    const ModelDescription model = describeModelWithObjects(out.GetRootObject());
    std::set<uint32_t> there;
    for (const auto& [path, o] : model.objects) there.insert(o.uniqueId());
    const std::string before = dir.file("before.qarn.mem");
    out.SaveAs(before);  // what a close with update writes of it

    Ardo::AssociationMap copies;
    EXPECT_EQ(ArdoTest::messageOf([&] { copy(copies); }), refusal);
    EXPECT_TRUE(sameModel(describeModel(out.GetRootObject()), model.lines));
    size_t made = 0;
    for (const auto& [original, counterpart] : copies) {
        if (there.count(counterpart.uniqueId())) continue;  // paired with an object that was there
        ++made;
        EXPECT_EQ(ArdoTest::messageOf([&] { (void)counterpart.isSubtype(); }), Ardo::removedObject);
        EXPECT_FALSE(out.ObjectById(counterpart.uniqueId()));
    }
    EXPECT_EQ(made > 0, madeObjects);
    out.CloseWithUpdate();
    EXPECT_EQ(readFile(file), readFile(before));
}

// Copies within the example in MEM that the store refuses once the copier
// has begun, after it changed values or made objects: onto an instance, a
// source with a child of its own, which no instance takes; and a source
// holding an object derived from the destination's parent, which the copy
// would derive inside its own archetype. The copy is taken back.
struct RefusedWithinMemory {
    const char* name;
    // Makes the source and the destination in the example's component types.
    std::pair<Ardo::ObjectHandle, Ardo::ObjectHandle> (*build)(const Cormel::ComponentTypes& types);
    bool madeObjects;
    const char* refusal;
};

void PrintTo(const RefusedWithinMemory& r, std::ostream* os) { *os << r.name; }

const RefusedWithinMemory kRefusedWithinMemory[] = {
    // A subtype S of FlowController, whose regulate holds a WCET of its own
    // (written onto the instance's regulate first) and which holds an action
    // extra, copied onto an instance I of FlowController.
    {"OntoAnInstanceAChildOfItsOwn",
     [](const Cormel::ComponentTypes& types) {
         Ardo::ObjectHandle flow = typeNamed(types, "FlowController");
         Ardo::ObjectHandle s = deriveIn(types, flow, "S");
         translator_test::child<Cormel::Action>(Cormel::ComponentType::Cast(s), "regulate").WCET() = "9";
         makeNamed(s, Cormel::Action::metaClass, "extra");
         Ardo::ObjectHandle i(Ardo::createWithArchetype(Cormel::ComponentType::metaClass, types, Ardo::noChildRole,
                                                        flow.implementation(), false));
         i.SetStrValue("name", std::string("I"));
         return std::make_pair(s, i);
     },
     false, "Instance objects can not be modified!"},
    // A folder S holding a type first (made first) and X, a subtype of the
    // component types folder, copied onto a folder D inside that folder.
    {"ADeriveInsideItsOwnArchetype",
     [](const Cormel::ComponentTypes& types) {
         Ardo::ObjectHandle s = makeNamed(types.parent(), Cormel::ComponentTypes::metaClass, "S");
         makeNamed(s, Cormel::ComponentType::metaClass, "first");
         deriveIn(s, types, "X");
         return std::make_pair(s, makeNamed(types, Cormel::ComponentTypes::metaClass, "D"));
     },
     true, "An archetype can not be derived or instantiated inside itself"},
};

class RefusedCopyWithinMemory : public Copies, public ::testing::WithParamInterface<RefusedWithinMemory> {};

TEST_P(RefusedCopyWithinMemory, IsTakenBack) {
    const std::string file = dir.file("plant.qarn.mem");
    writeFile(file, readFile(PLANT_EXAMPLE));
    Ardo::DispatchingDataNetwork n(Cormel::diagram);
    n.OpenExisting(file, "", Ardo::CHANGES_LOST_DEFAULT);
    const auto [source, destination] = GetParam().build(componentTypes(Cormel::RootFolder::Cast(n.GetRootObject())));
    expectTakenBack(
        n, file,
        [&](Ardo::AssociationMap& copies) {
            Ardo::copyObjectHierarchy(source.implementation(), destination.implementation(), n.backendNetwork(),
                                      copies);
        },
        GetParam().refusal, GetParam().madeObjects);
}

INSTANTIATE_TEST_SUITE_P(Copies, RefusedCopyWithinMemory, ::testing::ValuesIn(kRefusedWithinMemory),
                         [](const ::testing::TestParamInfo<RefusedWithinMemory>& info) {
                             return std::string(info.param.name);
                         });

// copyLinks across two models refuses a link to an object its map holds no
// copy of before it writes any link: the threads' copies are swapped, so a
// reference written before the refusal would show.
TEST_F(Copies, LinksCopiedAcrossModelsAreRefusedBeforeAnyIsWritten) {
    for (const Backend* backend : {&kMem, &kXml, &kQarn}) {
        SCOPED_TRACE(backend->name);
        const std::string a = keep(plantProject(), *backend, "a"), b = keep(plantProject(), *backend, "b");
        Ardo::DispatchingDataNetwork to(Cormel::diagram), from(Cormel::diagram);
        to.OpenExisting(a, "", Ardo::CHANGES_LOST_DEFAULT);
        from.OpenExisting(b, "", Ardo::CHANGES_LOST_DEFAULT);
        const std::vector<std::string> before = describeModel(to.GetRootObject());
        const auto inTo = describeModelWithObjects(to.GetRootObject()).objects;
        const auto inFrom = describeModelWithObjects(from.GetRootObject()).objects;
        ASSERT_EQ(inTo.size(), inFrom.size());
        const std::string configuration = "RootFolder[Plant]/Configurations[Configurations]/Configuration[Plant]";
        Ardo::AssociationMap copies;
        Ardo::ObjectHandle source, destination;
        std::vector<Ardo::ObjectHandle> threads;
        for (size_t i = 0; i < inFrom.size(); ++i) {
            if (inFrom[i].first.rfind(configuration, 0) != 0) continue;
            copies[inFrom[i].second] = inTo[i].second;
            if (inFrom[i].first == configuration) source = inFrom[i].second, destination = inTo[i].second;
            if (inFrom[i].second.type() == Cormel::Thread::metaClass) threads.push_back(inFrom[i].second);
        }
        ASSERT_EQ(threads.size(), 2u);
        std::swap(copies[threads[0]], copies[threads[1]]);
        // A NormalComponent of the configuration refers to a component type
        // outside it.
        EXPECT_EQ(ArdoTest::messageOf([&] {
                      Ardo::copyLinks(source.implementation(), destination.implementation(), copies, true, true);
                  }).rfind("Internal ArdoCopy error: ", 0),
                  0u);
        EXPECT_TRUE(sameModel(describeModel(to.GetRootObject()), before));
    }
}

// A MEM file and a project that hold two peers on a role whose maximum is 1
// open, and show both. No backend takes a copy of them: the copier names the
// object and the role, and writes no file.
TEST_F(Copies, AFileHoldingTwoPeersOnARoleOfOneOpensAndIsNotCopied) {
    const std::string project = keep(twoTriggersProject(), kQarn, "triggers");
    const std::string memFile = dir.file("triggers.mem");
    writeTwoTriggersMemFile(memFile);
    const std::string refused = "Role eventTypeRef_src of Concurrency \"K\" in Types/ComponentTypes/Triggers holds at "
                                "most one peer, and 2 were given";
    for (const std::string& file : {project, memFile}) {
        SCOPED_TRACE(file);
        {
            Ardo::DispatchingDataNetwork n(Cormel::diagram);
            n.OpenExisting(file, "", Ardo::CHANGES_LOST_DEFAULT);
            Cormel::ComponentType triggers = translator_test::child<Cormel::ComponentType>(
                translator_test::child<Cormel::ComponentTypes>(Cormel::RootFolder::Cast(n.GetRootObject()),
                                                               "ComponentTypes"),
                "Triggers");
            Ardo::ObjectHandle k = translator_test::child<Cormel::Concurrency>(triggers, "K");
            EXPECT_EQ(k.getAssociation(Cormel::Concurrency::metaRole_eventTypeRef_src).size(), 2u);
            n.CloseNoUpdate();
        }
        for (const Backend* target : {&kXml, &kMem, &kQarn}) {
            SCOPED_TRACE(target->name);
            const std::string copy = dir.file(std::string("copy") + target->extension);
            EXPECT_EQ(ArdoTest::messageOf([&] { copyModel(file, copy, *target); }), refused);
            EXPECT_FALSE(translator_test::exists(copy));

            // Copied onto a model that exists, it is refused before the
            // copier makes anything there.
            const std::string existing = keep(typesProject(), *target, "existing");
            Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
            in.OpenExisting(file, "", Ardo::CHANGES_LOST_DEFAULT);
            out.OpenExisting(existing, "", Ardo::CHANGES_LOST_DEFAULT);
            const std::vector<std::string> before = describeModel(out.GetRootObject());
            Ardo::AssociationMap copies;
            EXPECT_EQ(ArdoTest::messageOf([&] {
                          Ardo::copyObjectHierarchy(in.GetRootObject().implementation(),
                                                    out.GetRootObject().implementation(), out.backendNetwork(),
                                                    copies);
                      }),
                      refused);
            EXPECT_TRUE(sameModel(describeModel(out.GetRootObject()), before));
        }

        // Within its own model too. K copied alone leaves the link objects
        // behind, so it holds none and is copied.
        Ardo::DispatchingDataNetwork n(Cormel::diagram);
        n.OpenExisting(file, "", Ardo::CHANGES_LOST_DEFAULT);
        Cormel::ComponentTypes types = translator_test::child<Cormel::ComponentTypes>(
            Cormel::RootFolder::Cast(n.GetRootObject()), "ComponentTypes");
        Cormel::ComponentType triggers = translator_test::child<Cormel::ComponentType>(types, "Triggers");
        Ardo::ObjectHandle x = makeNamed(types, Cormel::ComponentType::metaClass, "X");
        const std::vector<std::string> before = describeModel(n.GetRootObject());
        Ardo::AssociationMap copies;
        EXPECT_EQ(ArdoTest::messageOf([&] {
                      Ardo::copyObjectHierarchy(triggers.implementation(), x.implementation(), n.backendNetwork(),
                                                copies);
                  }),
                  refused);
        EXPECT_TRUE(sameModel(describeModel(n.GetRootObject()), before));
        Ardo::ObjectHandle k2 = makeNamed(x, Cormel::Concurrency::metaClass, "K2");
        copies.clear();
        Ardo::copyObjectHierarchy(translator_test::child<Cormel::Concurrency>(triggers, "K").implementation(),
                                  k2.implementation(), n.backendNetwork(), copies);
        EXPECT_TRUE(k2.getAssociation(Cormel::Concurrency::metaRole_eventTypeRef_src, Ardo::LINKS).empty());
    }
}

// What stands beside the subtype D that deleted the end of an inherited link.
enum class BesideD { nothing, aSubtype, anInstance };

void PrintTo(BesideD c, std::ostream* os) {
    *os << (c == BesideD::nothing ? "DAlone" : c == BesideD::aSubtype ? "ASubtypeOfD" : "AnInstanceOfD");
}

// A component type FlowController whose link onFlow runs from its port
// flowIn to its action regulate; its subtype D, which deleted its inherited
// copy of regulate (D's onFlow keeps its other end); and, as the case asks, a
// subtype E or an instance I of D, which lack regulate with D. An XML
// document, built through the API.
class LinkEndDeletedInASubtype : public Copies, public ::testing::WithParamInterface<BesideD> {
protected:
    std::string writeFlowTypes() {
        const std::string path = dir.file("flow.qarn.xml");
        Ardo::DispatchingDataNetwork n(Cormel::diagram);
        create(n, path, kXml);
        {
            Cormel::RootFolder root = Cormel::RootFolder::Cast(n.GetRootObject());
            root.name() = "Types";
            Cormel::ComponentTypes types = Cormel::ComponentTypes::Create(root);
            types.name() = "ComponentTypes";
            Cormel::ComponentType flow = Cormel::ComponentType::Create(types);
            flow.name() = "FlowController";
            Cormel::SubscribePort flowIn = Cormel::SubscribePort::Create(flow);
            flowIn.name() = "flowIn";
            Cormel::Action regulate = Cormel::Action::Create(flow);
            regulate.name() = "regulate";
            Cormel::SubscribeAction onFlow = Cormel::SubscribeAction::Create(flow);
            onFlow.name() = "onFlow";
            onFlow.SubscribePort_src() = flowIn;
            onFlow.Action_dst() = regulate;

            Cormel::ComponentType d = derive(types, flow, true, "D");
            translator_test::child<Cormel::Action>(d, "regulate").eraseObject();
            if (GetParam() != BesideD::nothing) {
                const bool subtype = GetParam() == BesideD::aSubtype;
                derive(types, d, subtype, subtype ? "E" : "I");
            }
        }
        n.CloseWithUpdate();
        return path;
    }

    static Cormel::ComponentType derive(const Cormel::ComponentTypes& types, const Cormel::ComponentType& archetype,
                                        bool subtype, const std::string& name) {
        Cormel::ComponentType made(Ardo::createWithArchetype(Cormel::ComponentType::metaClass, types,
                                                             Ardo::noChildRole, archetype.implementation(), subtype));
        made.name() = name;
        return made;
    }
};

TEST_P(LinkEndDeletedInASubtype, IsCopiedOnlyIntoXml) {
    expectCopiedOnlyIntoXml(
        writeFlowTypes(),
        "ArdoCopy: ComponentType \"D\" in Types/ComponentTypes cannot be copied: it holds no inherited copy of "
        "Action \"regulate\" in Types/ComponentTypes/FlowController, which the destination cannot leave out (");
}

// Links set on FlowController, from the end D deleted and from a link object
// D deleted, pass D (and E or I with it) by: it keeps what it has.
TEST_P(LinkEndDeletedInASubtype, LinksSetOnTheArchetypePassItBy) {
    const std::string path = writeFlowTypes();
    Ardo::DispatchingDataNetwork n(Cormel::diagram);
    n.OpenExisting(path, "", Ardo::CHANGES_LOST_DEFAULT);
    const Ardo::ObjectHandle root = n.GetRootObject();
    {
        using translator_test::child;
        Cormel::ComponentTypes types = child<Cormel::ComponentTypes>(Cormel::RootFolder::Cast(root), "ComponentTypes");
        Cormel::ComponentType flow = child<Cormel::ComponentType>(types, "FlowController");
        Cormel::Action regulate = child<Cormel::Action>(flow, "regulate");
        Cormel::SubscribeAction onFlow = child<Cormel::SubscribeAction>(flow, "onFlow");
        auto linkRegulate = [&](std::vector<Ardo::ObjectImplementation*> links) {
            regulate.implementation()->setAssociation(Cormel::Action::metaRole_SubscribePort_src, links, Ardo::LINKS,
                                                      true);
        };
        const std::vector<std::string> before = describeModel(root);
        linkRegulate({});
        EXPECT_FALSE(Cormel::Action(onFlow.Action_dst()));
        linkRegulate({onFlow.implementation()});
        EXPECT_TRUE(sameModel(describeModel(root), before));

        child<Cormel::SubscribeAction>(child<Cormel::ComponentType>(types, "D"), "onFlow").eraseObject();
        const std::vector<std::string> withoutOnFlow = describeModel(root);
        onFlow.Action_dst() = Cormel::Action();
        EXPECT_TRUE(std::set<Cormel::SubscribeAction>(regulate.SubscribePort_src()).empty());
        onFlow.Action_dst() = regulate;
        EXPECT_TRUE(sameModel(describeModel(root), withoutOnFlow));
    }
    n.CloseNoUpdate();
}

INSTANTIATE_TEST_SUITE_P(Copies, LinkEndDeletedInASubtype,
                         ::testing::Values(BesideD::nothing, BesideD::aSubtype, BesideD::anInstance),
                         ::testing::PrintToStringParamName());

// A project in which every object takes its serial, and so its unique id,
// in document order or in the reverse order: an object derived from another
// then has a lower id than its archetype. (The environment's ids order
// objects by their type first: models among models, atoms among atoms.)
std::string withSerials(const std::string& project, bool reversed) {
    static const std::pair<const char*, int> kTypes[] = {{"<model ", 1},      {"<atom ", 2}, {"<reference ", 3},
                                                         {"<connection ", 4}, {"<set ", 5},  {"<folder ", 6}};
    std::vector<std::pair<size_t, int>> elements;  // where each begins, its type
    for (const auto& [tag, type] : kTypes)
        for (size_t at = project.find(tag); at != std::string::npos; at = project.find(tag, at + 1))
            elements.emplace_back(at + std::strlen(tag), type);
    std::sort(elements.begin(), elements.end());
    std::string text = project;
    for (size_t i = elements.size(); i-- > 0;) {
        const size_t serial = reversed ? elements.size() - i : i + 1;
        char id[40];
        std::snprintf(id, sizeof id, "id=\"id-%04x-%08zu\" ", 100 + elements[i].second, serial);
        text.insert(elements[i].first, id);
    }
    return text;
}

// The objects of a model, each before its children, in their backend's
// order: asked for their unique ids in this order or the reverse one, an XML
// document's objects take their ids so.
std::vector<Ardo::ObjectHandle> objectsInOrder(const Ardo::ObjectHandle& root) {
    std::vector<Ardo::ObjectHandle> objects, stack{root};
    while (!stack.empty()) {
        objects.push_back(stack.back());
        stack.pop_back();
        std::vector<Ardo::ObjectImplementation*> children =
            objects.back().implementation()->getChildren(Ardo::noChildRole, Uml::Class());
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it);
    }
    return objects;
}

std::string Copies::copyWithIdsAsked(const std::string& document, bool reversed, const std::string& to,
                                     const Backend& backend, std::vector<std::string>* copy) {
    Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
    in.OpenExisting(document, "", Ardo::CHANGES_LOST_DEFAULT);
    std::vector<Ardo::ObjectHandle> objects = objectsInOrder(in.GetRootObject());
    if (reversed) std::reverse(objects.begin(), objects.end());
    for (const Ardo::ObjectHandle& o : objects) (void)o.uniqueId();
    create(out, to, backend);
    Ardo::AssociationMap copies;
    const std::string outcome = ArdoTest::messageOf([&] {
        Ardo::copyObjectHierarchy(in.GetRootObject().implementation(), out.GetRootObject().implementation(),
                                  out.backendNetwork(), copies);
    });
    if (copy) *copy = describeModel(out.GetRootObject());
    out.CloseNoUpdate();
    in.CloseNoUpdate();
    return outcome;
}

// Derived objects that lack an inherited child, and the objects derived
// from them, met before their archetypes. A copy settles what a derived
// copy lacks after what the copy it derives from lacks (an instance's copy
// can not lose a child of its own; it loses it with its archetype's), so
// whatever order the unique ids give, the copy is taken and equals its
// source.
struct LackingShape {
    const char* name;
    std::string content;  // of the project's root folder
};

void PrintTo(const LackingShape& s, std::ostream* os) { *os << s.name; }

class DerivedObjectsLackingAChild : public Copies, public ::testing::WithParamInterface<LackingShape> {};

TEST_P(DerivedObjectsLackingAChild, AreCopiedIntoXmlInEveryIdOrder) {
    // The shapes hold derived objects before their archetypes: in document
    // order they take the lower ids.
    for (bool reversedSerials : {false, true}) {
        SCOPED_TRACE(reversedSerials ? "serials in reverse document order" : "serials in document order");
        const std::string project = dir.file("shape.qarn");
        writeFile(project, withSerials(rootFolderProject(GetParam().content), reversedSerials));
        const std::vector<std::string> source = describeFile(project);
        const std::string document = dir.file("shape.qarn.xml");
        std::vector<std::string> copy;
        const std::string copied = ArdoTest::messageOf([&] { copy = copyModel(project, document, kXml); });
        EXPECT_EQ(copied, "<no exception>");
        if (copied != "<no exception>") continue;
        EXPECT_TRUE(sameModel(copy, source));

        for (bool reversed : {false, true}) {
            SCOPED_TRACE(reversed ? "document ids asked in reverse order" : "document ids asked in order");
            EXPECT_EQ(copyWithIdsAsked(document, reversed, dir.file("copy.qarn.xml"), kXml, &copy), "<no exception>");
            EXPECT_TRUE(sameModel(copy, source));
        }
    }
}

// The component types of the file the shapes grew from: FlowController's
// link onFlow runs from its port flowIn to its action regulate; its subtype
// D lacks regulate, and D's onFlow has no end there. After `before`, in
// their folder.
std::string flowTypesAfter(const std::string& before) {
    return before + R"(
    <folder kind="ComponentTypes" name="ComponentTypes">
      <model kind="ComponentType" key="f" name="FlowController">
        <atom kind="SubscribePort" key="f.in" name="flowIn"/>
        <atom kind="Action" key="f.regulate" name="regulate"/>
        <connection kind="SubscribeAction" key="f.on" name="onFlow" src="f.in" dst="f.regulate"/>
      </model>
      <model kind="ComponentType" key="d" name="D" archetype="f" lacks="f.regulate">
        <atom kind="SubscribePort" key="d.in" archetype="f.in" inherited="true"/>
        <connection kind="SubscribeAction" key="d.on" archetype="f.on" inherited="true" unset="dst"/>
      </model>
    </folder>
)";
}

INSTANTIATE_TEST_SUITE_P(
    Copies, DerivedObjectsLackingAChild,
    ::testing::Values(
        LackingShape{"AnInstanceOfTheSubtype", flowTypesAfter(R"(
    <folder kind="ComponentTypes" name="Instances">
      <model kind="ComponentType" name="I" archetype="d" instance="true">
        <atom kind="SubscribePort" archetype="d.in" inherited="true"/>
        <connection kind="SubscribeAction" archetype="d.on" inherited="true"/>
      </model>
    </folder>)")},
        // E lacks regulate with D; an instance of E, and E, before D.
        LackingShape{"ASubtypeOfTheSubtypeAndItsInstance", flowTypesAfter(R"(
    <folder kind="ComponentTypes" name="Instances">
      <model kind="ComponentType" name="IE" archetype="e" instance="true">
        <atom kind="SubscribePort" archetype="e.in" inherited="true"/>
        <connection kind="SubscribeAction" archetype="e.on" inherited="true"/>
        <atom kind="Action" archetype="e.own" inherited="true"/>
      </model>
      <model kind="ComponentType" key="e" name="E" archetype="d">
        <atom kind="SubscribePort" key="e.in" archetype="d.in" inherited="true"/>
        <connection kind="SubscribeAction" key="e.on" archetype="d.on" inherited="true"/>
        <atom kind="Action" key="e.own" name="own"/>
      </model>
    </folder>)")},
        // The inherited processor P of the subtype C2 lacks the thread t:
        // an instance of C2, and one of C2's P, lack it with it.
        LackingShape{"AChildOfASubtypeLackingAChild", R"(
    <folder kind="Configurations" name="Configurations">
      <model kind="Configuration" name="C0">
        <model kind="Processor" name="J" archetype="c2.p" instance="true">
          <model kind="Process" archetype="c2.p.q" inherited="true"/>
          <atom kind="Thread" archetype="c2.p.u" inherited="true"/>
        </model>
      </model>
      <model kind="Configuration" name="K" archetype="c2" instance="true">
        <model kind="Processor" archetype="c2.p" inherited="true">
          <model kind="Process" archetype="c2.p.q" inherited="true"/>
          <atom kind="Thread" archetype="c2.p.u" inherited="true"/>
        </model>
      </model>
      <model kind="Configuration" key="c1" name="C1">
        <model kind="Processor" key="p" name="P">
          <model kind="Process" key="q" name="q"/>
          <atom kind="Thread" key="t" name="t"/>
          <atom kind="Thread" key="u" name="u"/>
        </model>
      </model>
      <model kind="Configuration" key="c2" name="C2" archetype="c1">
        <model kind="Processor" key="c2.p" archetype="p" inherited="true" lacks="t">
          <model kind="Process" key="c2.p.q" archetype="q" inherited="true"/>
          <atom kind="Thread" key="c2.p.u" archetype="u" inherited="true"/>
        </model>
      </model>
    </folder>
)"}),
    [](const ::testing::TestParamInfo<LackingShape>& info) { return std::string(info.param.name); });

// Where a derived object lacks several inherited children and the
// destination takes none away, the refusal names the first in its archetype,
// whatever order the document's objects took their unique ids in.
TEST_F(Copies, ARefusalNamesTheSameLackingChildInEveryIdOrder) {
    const std::string document = keep(rootFolderProject(R"(
    <folder kind="ComponentTypes" name="ComponentTypes">
      <model kind="ComponentType" key="f" name="FlowController">
        <atom kind="SubscribePort" key="f.in" name="flowIn"/>
        <atom kind="Action" key="f.first" name="first"/>
        <atom kind="Action" key="f.second" name="second"/>
      </model>
      <model kind="ComponentType" name="D" archetype="f" lacks="f.first f.second">
        <atom kind="SubscribePort" archetype="f.in" inherited="true"/>
      </model>
    </folder>
)"),
                                      kXml, "lacking");
    for (const Backend* backend : {&kMem, &kQarn}) {
        SCOPED_TRACE(backend->name);
        const std::string to = dir.file(std::string("copy") + backend->extension);
        const std::string refusals[2] = {copyWithIdsAsked(document, false, to, *backend),
                                         copyWithIdsAsked(document, true, to, *backend)};
        EXPECT_EQ(refusals[1], refusals[0]);
        EXPECT_EQ(refusals[0].rfind("ArdoCopy: ComponentType \"D\" in Types/ComponentTypes cannot be copied: it holds "
                                    "no inherited copy of Action \"first\" in Types/ComponentTypes/FlowController",
                                    0),
                  0u)
            << refusals[0];
    }
}

}  // namespace
}  // namespace e2e
