// Link writes, derives and copies in shapes around those bench_derived_links
// measures, in the three backends: several subtypes side by side, chains of
// subtypes, instances of instances, instances nested in a derived model,
// writes from the member's side, references, connections inside a subtype,
// deletions, moves, renames, the copier and a network assignment.
//
// Each shape runs at n, 2n, 4n and 8n (the argument is the multiple of n, n
// per backend as the backends' own costs allow) and reports the time of the
// timed step alone; linear work doubles per step. A shape named ...Plain is
// the one beside it without copies: filling or emptying a set through whole
// writes of the set costs a square of its size by itself, and the copies
// should add about one such write each. One shape in one backend:
//   build/bin/bench_link_shapes --benchmark_filter='^FillFromMemberSide.mem'
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ardo/copier.h"
#include "cormel_bench_model.h"

namespace {

using CormelBench::Model;
using Ardo::ObjectHandle;

const struct {
    const char* extension;
    const char* metaLocator;
} kBackends[] = {{".mem", ""}, {".xml", "Cormel.xsd"}, {".qarn", "Cormel"}};

using CormelBench::make;
using CormelBench::seconds;

const Uml::AssociationRole& members() { return Cormel::Mode::metaRole_members; }

// A ComponentType A in folder Types with n Actions and a Mode M.
struct Type {
    ObjectHandle types, a, mode;
    std::vector<ObjectHandle> actions;
};

Type buildType(Model& model, int n) {
    Type t;
    t.types = make(model.root(), Cormel::ComponentTypes::metaClass, "Types");
    t.a = make(t.types, Cormel::ComponentType::metaClass, "A");
    for (int i = 0; i < n; ++i) t.actions.push_back(make(t.a, Cormel::Action::metaClass, "act" + std::to_string(i)));
    t.mode = make(t.a, Cormel::Mode::metaClass, "M");
    return t;
}

void subtypes(Type& t, int count) {
    for (int i = 0; i < count; ++i) make(t.types, Cormel::ComponentType::metaClass, "D" + std::to_string(i), t.a, true);
}

void fill(Type& t) {
    for (const ObjectHandle& act : t.actions) {
        std::set<ObjectHandle> now = t.mode.getAssociation(members());
        now.insert(act);
        t.mode.setAssociation(members(), now);
    }
}

std::set<ObjectHandle> all(const Type& t) { return {t.actions.begin(), t.actions.end()}; }

// A shape builds its model for n and returns the seconds of its timed step.
using Shape = std::function<double(Model&, int n)>;

double fillWith(Model& m, int n, const std::function<void(Type&)>& derive) {
    Type t = buildType(m, n);
    derive(t);
    return seconds([&] { fill(t); });
}

// Types, with M full, `derived` subtypes of A and an instance, copied by the
// copier into a new folder of the model, or the model assigned to a new one.
double copyTypes(Model& m, int actions, int derived, bool assign) {
    Type t = buildType(m, actions);
    t.mode.setAssociation(members(), all(t));
    subtypes(t, derived);
    make(t.types, Cormel::ComponentType::metaClass, "I", t.a, false);
    if (assign) {
        Model target(m, "target");
        return seconds([&] { target.network() = m.network(); });
    }
    ObjectHandle into = make(m.root(), Cormel::ComponentTypes::metaClass, "Copy");
    return seconds([&] {
        Ardo::AssociationMap copies;
        Ardo::copyObjectHierarchy(t.types.implementation(), into.implementation(), m.network().backendNetwork(),
                                  copies);
    });
}

// A's actions deleted one at a time, or moved to a new ComponentType B; M
// holds them all when `full`.
double takeActions(Model& m, int actions, int derived, bool full, bool move) {
    Type t = buildType(m, actions);
    if (full) t.mode.setAssociation(members(), all(t));
    subtypes(t, derived);
    ObjectHandle b = make(t.types, Cormel::ComponentType::metaClass, "B");
    return seconds([&] {
        for (ObjectHandle& act : t.actions) {
            if (move)
                act.implementation()->setParent(b.implementation(), Ardo::noParentRole, true);
            else
                act.eraseObject();
        }
    });
}

// M filled from its members' side, each member given M alone.
double fillFromMembers(Model& m, int n, int derived) {
    Type t = buildType(m, n);
    subtypes(t, derived);
    return seconds([&] {
        for (ObjectHandle& act : t.actions) act.setAssociation(Cormel::ModeMembers::metaRole_Mode, {t.mode});
    });
}

// A model built one member at a time: each Action made in A, then given M
// from its side. With `elsewhere`, between the writes an Action is made and
// deleted in another ComponentType and in another open model, and one moves
// from one ComponentType to another, as a model is edited while it is built.
double buildFromMembers(Model& m, int n, int derived, bool elsewhere) {
    Type t = buildType(m, 0);
    subtypes(t, derived);
    ObjectHandle other = make(t.types, Cormel::ComponentType::metaClass, "O");
    ObjectHandle another = make(t.types, Cormel::ComponentType::metaClass, "P");
    ObjectHandle wanderer = make(other, Cormel::Action::metaClass, "w");
    Model second(m, "second");
    Type far = buildType(second, 0);
    return seconds([&] {
        for (int i = 0; i < n; ++i) {
            ObjectHandle act = make(t.a, Cormel::Action::metaClass, "act" + std::to_string(i));
            act.setAssociation(Cormel::ModeMembers::metaRole_Mode, {t.mode});
            if (!elsewhere) continue;
            make(other, Cormel::Action::metaClass, "x").eraseObject();
            make(far.a, Cormel::Action::metaClass, "x").eraseObject();
            wanderer.implementation()->setParent((i % 2 ? other : another).implementation(), Ardo::noParentRole, true);
        }
    });
}

// A full M emptied from its members' side, each member given no mode.
double emptyFromMembers(Model& m, int n, int derived) {
    Type t = buildType(m, n);
    subtypes(t, derived);
    t.mode.setAssociation(members(), all(t));
    return seconds([&] {
        for (ObjectHandle& act : t.actions) act.setAssociation(Cormel::ModeMembers::metaRole_Mode, {});
    });
}

// Members taken out of a full M one write at a time, from the end or the front.
double removeOneByOne(Model& m, int n, int derived, bool fromEnd) {
    Type t = buildType(m, n);
    subtypes(t, derived);
    std::set<ObjectHandle> now = all(t);
    t.mode.setAssociation(members(), now);
    return seconds([&] {
        while (!now.empty()) {
            now.erase(fromEnd ? std::prev(now.end()) : now.begin());
            t.mode.setAssociation(members(), now);
        }
    });
}

// An InteractionModel holding an instance of A, itself derived `count` times.
void nestInDerivedModel(Model& m, Type& t, int count) {
    ObjectHandle interactions = make(m.root(), Cormel::Interactions::metaClass, "I");
    ObjectHandle im = make(interactions, Cormel::InteractionModel::metaClass, "IM");
    make(im, Cormel::ComponentType::metaClass, "Ainst", t.a, false);
    for (int i = 0; i < count; ++i) make(interactions, Cormel::InteractionModel::metaClass, "IMd", im, true);
}

const struct {
    const char* name;
    int n[3];  // MEM, XML, ".qarn"
    Shape run;
    // The shape without copies that this one is compared with at each n.
    const char* plain = nullptr;
} kShapes[] = {
    {"FillPlain", {500, 250, 150}, [](Model& m, int n) { return fillWith(m, n, [](Type&) {}); }},
    {"FillOneSubtype", {500, 250, 150}, [](Model& m, int n) { return fillWith(m, n, [](Type& t) { subtypes(t, 1); }); }},
    {"FillFourSubtypes", {500, 250, 150}, [](Model& m, int n) { return fillWith(m, n, [](Type& t) { subtypes(t, 4); }); }},
    {"FillChainOfFour", {500, 250, 150},
     [](Model& m, int n) {
         return fillWith(m, n, [](Type& t) {
             ObjectHandle at = t.a;
             for (int i = 0; i < 4; ++i) at = make(t.types, Cormel::ComponentType::metaClass, "C", at, true);
         });
     }},
    {"FillInstanceOfInstance", {500, 250, 150},
     [](Model& m, int n) {
         return fillWith(m, n, [](Type& t) {
             ObjectHandle i1 = make(t.types, Cormel::ComponentType::metaClass, "I1", t.a, false);
             make(t.types, Cormel::ComponentType::metaClass, "I2", i1, false);
         });
     }},
    {"FillInstanceInDerivedModel", {500, 250, 150},
     [](Model& m, int n) { return fillWith(m, n, [&](Type& t) { nestInDerivedModel(m, t, 2); }); }},
    {"FillFromMemberSidePlain", {500, 250, 150}, [](Model& m, int n) { return fillFromMembers(m, n, 0); }},
    {"FillFromMemberSide", {500, 250, 150}, [](Model& m, int n) { return fillFromMembers(m, n, 1); }},
    {"BuildFromMemberSidePlain", {2000, 500, 300}, [](Model& m, int n) { return buildFromMembers(m, n, 0, false); }},
    {"BuildFromMemberSide", {2000, 500, 300}, [](Model& m, int n) { return buildFromMembers(m, n, 1, false); },
     "BuildFromMemberSidePlain"},
    {"BuildEditedElsewherePlain", {2000, 500, 300}, [](Model& m, int n) { return buildFromMembers(m, n, 0, true); }},
    {"BuildEditedElsewhere", {2000, 500, 300}, [](Model& m, int n) { return buildFromMembers(m, n, 1, true); },
     "BuildEditedElsewherePlain"},
    {"EmptyFromMemberSidePlain", {500, 250, 150}, [](Model& m, int n) { return emptyFromMembers(m, n, 0); }},
    {"EmptyFromMemberSide", {500, 250, 150}, [](Model& m, int n) { return emptyFromMembers(m, n, 1); }},
    {"WriteAllFourSubtypes", {4000, 1000, 1000},
     [](Model& m, int n) {
         Type t = buildType(m, n);
         subtypes(t, 4);
         return seconds([&] { t.mode.setAssociation(members(), all(t)); });
     }},
    {"ClearPlain", {4000, 1000, 1000},
     [](Model& m, int n) {
         Type t = buildType(m, n);
         t.mode.setAssociation(members(), all(t));
         return seconds([&] { t.mode.setAssociation(members(), {}); });
     }},
    {"ClearFourSubtypes", {4000, 1000, 1000},
     [](Model& m, int n) {
         Type t = buildType(m, n);
         subtypes(t, 4);
         t.mode.setAssociation(members(), all(t));
         return seconds([&] { t.mode.setAssociation(members(), {}); });
     }},
    {"RemoveFromEndPlain", {500, 250, 150},
     [](Model& m, int n) { return removeOneByOne(m, n, 0, true); }},
    {"RemoveFromEndSubtype", {500, 250, 150},
     [](Model& m, int n) { return removeOneByOne(m, n, 1, true); }},
    {"RemoveFromFrontPlain", {500, 250, 150},
     [](Model& m, int n) { return removeOneByOne(m, n, 0, false); }},
    {"RemoveFromFrontSubtype", {500, 250, 150},
     [](Model& m, int n) { return removeOneByOne(m, n, 1, false); }},
    {"DeriveManySubtypes", {200, 100, 1000},
     [](Model& m, int n) {
         Type t = buildType(m, 20);
         t.mode.setAssociation(members(), all(t));
         return seconds([&] { subtypes(t, n); });
     }},
    {"DeriveManySubtypesNoLinks", {200, 100, 1000},
     [](Model& m, int n) {
         Type t = buildType(m, 20);
         return seconds([&] { subtypes(t, n); });
     }},
    {"WriteSetManySubtypes", {200, 100, 1000},
     [](Model& m, int n) {
         Type t = buildType(m, 20);
         subtypes(t, n);
         return seconds([&] { t.mode.setAssociation(members(), all(t)); });
     }},
    {"DeleteMembersManySubtypes", {200, 100, 1000}, [](Model& m, int n) { return takeActions(m, 20, n, true, false); }},
    {"CopyManySubtypes", {200, 100, 1000}, [](Model& m, int n) { return copyTypes(m, 20, n, false); }},
    {"AssignManySubtypes", {200, 100, 1000}, [](Model& m, int n) { return copyTypes(m, 20, n, true); }},
    {"RefsToTargetWithCopies", {4000, 1000, 1000},
     [](Model& m, int n) {
         Type t = buildType(m, 10);
         subtypes(t, 4);
         ObjectHandle interactions = make(m.root(), Cormel::Interactions::metaClass, "I");
         ObjectHandle im = make(interactions, Cormel::InteractionModel::metaClass, "IM");
         std::vector<ObjectHandle> shortcuts;
         for (int i = 0; i < n; ++i) shortcuts.push_back(make(im, Cormel::ComponentShortcut::metaClass, "s"));
         for (int i = 0; i < 2; ++i) make(interactions, Cormel::InteractionModel::metaClass, "IMd", im, true);
         return seconds([&] {
             for (ObjectHandle& s : shortcuts) s.setAssociation(Cormel::ComponentShortcut::metaRole_ref, {t.a});
         });
     }},
    {"ConnectionsInSubtype", {1000, 500, 300},
     [](Model& m, int n) {
         Type t = buildType(m, n);
         std::vector<ObjectHandle> ports;
         for (int i = 0; i < n; ++i) ports.push_back(make(t.a, Cormel::SubscribePort::metaClass, "p" + std::to_string(i)));
         ObjectHandle d = make(t.types, Cormel::ComponentType::metaClass, "D", t.a, true);
         make(t.types, Cormel::ComponentType::metaClass, "E", d, true);
         std::vector<ObjectHandle> dActions, dPorts;
         for (const ObjectHandle& c : d.GetAllChildren()) {
             if (c.type() == Cormel::Action::metaClass) dActions.push_back(c);
             if (c.type() == Cormel::SubscribePort::metaClass) dPorts.push_back(c);
         }
         return seconds([&] {
             for (size_t i = 0; i < dActions.size(); ++i) {
                 ObjectHandle link = d.CreateChildOfClass(Cormel::SubscribeAction::metaClass, Ardo::null, false);
                 link.setAssociation(Cormel::SubscribeAction::metaEnd_SubscribePort_src, {dPorts[i]}, Ardo::TARGETFROMCLASS);
                 link.setAssociation(Cormel::SubscribeAction::metaEnd_Action_dst, {dActions[i]}, Ardo::TARGETFROMCLASS);
             }
         });
     }},
    {"DeletePlain", {8000, 500, 3000}, [](Model& m, int n) { return takeActions(m, n, 0, false, false); }},
    {"DeleteMembersPlain", {8000, 500, 3000}, [](Model& m, int n) { return takeActions(m, n, 0, true, false); }},
    {"DeleteMembersFourSubtypes", {8000, 500, 3000}, [](Model& m, int n) { return takeActions(m, n, 4, true, false); }},
    {"MovePlain", {10000, 1000, 3000}, [](Model& m, int n) { return takeActions(m, n, 0, false, true); }},
    {"MoveMembersOut", {10000, 1000, 3000}, [](Model& m, int n) { return takeActions(m, n, 2, true, true); }},
    {"MoveIntoFourSubtypes", {2000, 500, 1000},
     [](Model& m, int n) {
         Type t = buildType(m, 0);
         subtypes(t, 4);
         ObjectHandle b = make(t.types, Cormel::ComponentType::metaClass, "B");
         std::vector<ObjectHandle> moved;
         for (int i = 0; i < n; ++i) moved.push_back(make(b, Cormel::Action::metaClass, "act" + std::to_string(i)));
         return seconds([&] {
             for (ObjectHandle& act : moved)
                 act.implementation()->setParent(t.a.implementation(), Ardo::noParentRole, true);
         });
     }},
    {"RenameFourSubtypes", {20000, 5000, 10000},
     [](Model& m, int n) {
         Type t = buildType(m, n);
         subtypes(t, 4);
         t.mode.setAssociation(members(), all(t));
         return seconds([&] {
             for (ObjectHandle& act : t.actions) act.SetStrValue("name", "renamed");
         });
     }},
    {"NewChildManySubtypes", {200, 100, 60},
     [](Model& m, int n) {
         Type t = buildType(m, 20);
         t.mode.setAssociation(members(), all(t));
         subtypes(t, n);
         return seconds([&] {
             for (int i = 0; i < 20; ++i) make(t.a, Cormel::Action::metaClass, "new");
         });
     }},
    {"DeriveWideNoLinksTenTimes", {1000, 500, 3000},
     [](Model& m, int n) {
         Type t = buildType(m, n);
         return seconds([&] { subtypes(t, 10); });
     }},
    {"DeriveWideTenTimes", {1000, 500, 3000},
     [](Model& m, int n) {
         Type t = buildType(m, n);
         t.mode.setAssociation(members(), all(t));
         return seconds([&] { subtypes(t, 10); });
     }},
    {"DeriveChainOfSubtypes", {200, 100, 500},
     [](Model& m, int n) {
         Type t = buildType(m, 20);
         t.mode.setAssociation(members(), all(t));
         return seconds([&] {
             ObjectHandle at = t.a;
             for (int i = 0; i < n; ++i) at = make(t.types, Cormel::ComponentType::metaClass, "C", at, true);
         });
     }},
    {"CopyTypesWithCopies", {1000, 500, 300}, [](Model& m, int n) { return copyTypes(m, n, 2, false); }},
    {"AssignTypesWithCopies", {1000, 500, 300}, [](Model& m, int n) { return copyTypes(m, n, 2, true); }},
};

// The time of each shape in each backend at n, measured in this run: at kn,
// `growth` is the time over k times that, 1 where the cost is linear. A
// shape that names its plain partner also reports `vsPlain`, its time over
// the partner's at the same size.
std::map<std::pair<int, int>, double> atN;
std::map<std::tuple<std::string, int, int>, double> bySize;  // name, backend, multiple

void run(benchmark::State& state, int shape, int backend) {
    const int multiple = static_cast<int>(state.range(0));
    const int n = kShapes[shape].n[backend] * multiple;
    double elapsed = 0;
    for (auto _ : state) {
        try {
            Model model(kBackends[backend], "shape");
            elapsed = kShapes[shape].run(model, n);
            state.SetIterationTime(elapsed);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["n"] = n;
    bySize[{kShapes[shape].name, backend, multiple}] = elapsed;
    if (const char* plain = kShapes[shape].plain) {
        auto partner = bySize.find({plain, backend, multiple});
        if (partner != bySize.end() && partner->second > 0) state.counters["vsPlain"] = elapsed / partner->second;
    }
    if (multiple == 1) atN[{shape, backend}] = elapsed;
    auto first = atN.find({shape, backend});
    if (first != atN.end() && first->second > 0) state.counters["growth"] = elapsed / (first->second * multiple);
}

const int registered = [] {
    for (int shape = 0; shape < static_cast<int>(sizeof kShapes / sizeof kShapes[0]); ++shape)
        for (int backend = 0; backend < 3; ++backend)
            benchmark::RegisterBenchmark((std::string(kShapes[shape].name) + kBackends[backend].extension).c_str(),
                                         [shape, backend](benchmark::State& state) { run(state, shape, backend); })
                ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    return 0;
}();

}  // namespace
