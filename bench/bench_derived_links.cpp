// Links of archetypes that have copies, in the three backends: a write of an
// archetype's links reaches the copies that follow it, and should cost what
// it changes, not what the archetype or its copies hold.
//
// A ComponentType A holds n Actions and a Mode M; "with_subtype" runs add one
// subtype of A, made before the writes, whose copy of M follows M's members.
// Each iteration times the same steps on a model without the subtype and on
// one with it, and prints "vs_plain", the time with the subtype over the time
// without (one copy to follow should cost about one more write: wanted
// within 3):
// - BM_FillSet: M's members filled one at a time (read, add one, write);
// - BM_WriteSet: M's members written at once, 2 000 of them;
// - BM_AssignArchetype: the model with M full assigned to a new network of
//   the same backend;
// - BM_AddConnections: A holds 2 000 Actions and as many SubscribePorts,
//   and 2 000 SubscribeActions are made in A one at a time, each given a
//   port and an action (a new child of an archetype gets a copy in the
//   subtype, placed in turn with the archetype's own);
// - BM_SetChildren: A's 8 000 Actions given back to A as its list of Actions,
//   unchanged, at once (each finds the copy the subtype has of it);
// - BM_MoveBesideWrites: 200 Actions made in A one at a time, each given M
//   from its own side, and after each an unrelated ComponentType holding
//   8 000 Actions moved from one folder to another; the moves alone are
//   timed (a move should cost what is known of what it moves: wanted
//   within 2).
// BM_DeepDerive derives a subtype of a TaskInstance nested d deep (1 000 and
// 4 000; 200 and 800 in memory) in each iteration and prints "growth", the
// time per level at the deeper over that at the shallower (wanted near 1: a
// derive is linear in the archetype).
//
// Sizes per backend as the backends' own costs allow: MEM n = 1 000, XML
// n = 500, ".qarn" n = 300. The files live in /dev/shm where there is one.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cormel_bench_model.h"

namespace {

using Ardo::ObjectHandle;

struct Backend {
    const char* extension;
    const char* metaLocator;
    int n;                    // actions in the archetype
    int shallow, deep;        // depths of the derived TaskInstances
};

// The in-memory store copies an archetype's subtree one level per call, and
// refuses more than 1 000 levels.
const Backend kBackends[] = {{".mem", "", 1000, 200, 800},
                             {".xml", "Cormel.xsd", 500, 1000, 4000},
                             {".qarn", "Cormel", 300, 1000, 4000}};

using CormelBench::Model;

using CormelBench::make;
using CormelBench::seconds;

// A with n Actions and an empty Mode M, and with the subtype when asked.
struct Archetype {
    ObjectHandle mode;
    std::vector<ObjectHandle> actions;
};

Archetype buildArchetype(Model& model, int n, bool subtype) {
    ObjectHandle types = make(model.root(), Cormel::ComponentTypes::metaClass, "Types");
    ObjectHandle a = make(types, Cormel::ComponentType::metaClass, "A");
    Archetype made;
    for (int i = 0; i < n; ++i) made.actions.push_back(make(a, Cormel::Action::metaClass, "act" + std::to_string(i)));
    made.mode = make(a, Cormel::Mode::metaClass, "M");
    if (subtype) types.CreateChildOfClass(Cormel::ComponentType::metaClass, a, true).SetStrValue("name", "D");
    return made;
}

void fill(Archetype a) {
    for (const ObjectHandle& act : a.actions) {
        std::set<ObjectHandle> members = a.mode.getAssociation(Cormel::Mode::metaRole_members);
        members.insert(act);
        a.mode.setAssociation(Cormel::Mode::metaRole_members, members);
    }
}

// Times `run(model, subtype)` without and with the subtype, on new models;
// `run` returns the seconds of the part it times.
template <class Run>
void compare(benchmark::State& state, Run&& run) {
    const Backend& backend = kBackends[state.range(0)];
    double plain = 0, withSubtype = 0;
    for (auto _ : state) {
        for (bool subtype : {false, true}) {
            try {
                Model model(backend, subtype ? "derived" : "plain");
                double s = run(model, backend, subtype);
                (subtype ? withSubtype : plain) += s;
                state.SetIterationTime(s);
            } catch (const std::exception& e) {
                state.SkipWithError(e.what());
                return;
            }
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plain / iterations * 1e3;
    state.counters["with_subtype_ms"] = withSubtype / iterations * 1e3;
    state.counters["vs_plain"] = withSubtype / plain;
    state.SetLabel(backend.extension);
}

void BM_FillSet(benchmark::State& state) {
    compare(state, [](Model& model, const Backend& backend, bool subtype) {
        Archetype a = buildArchetype(model, backend.n, subtype);
        return seconds([&] { fill(a); });
    });
}
BENCHMARK(BM_FillSet)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WriteSet(benchmark::State& state) {
    compare(state, [](Model& model, const Backend&, bool subtype) {
        Archetype a = buildArchetype(model, 2000, subtype);
        const std::set<ObjectHandle> all(a.actions.begin(), a.actions.end());
        return seconds([&] { a.mode.setAssociation(Cormel::Mode::metaRole_members, all); });
    });
}
BENCHMARK(BM_WriteSet)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AssignArchetype(benchmark::State& state) {
    compare(state, [](Model& model, const Backend& backend, bool subtype) {
        fill(buildArchetype(model, backend.n, subtype));
        Model target(backend, "target");
        return seconds([&] { target.network() = model.network(); });
    });
}
BENCHMARK(BM_AssignArchetype)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AddConnections(benchmark::State& state) {
    compare(state, [](Model& model, const Backend&, bool subtype) {
        const int n = 2000;
        Archetype a = buildArchetype(model, n, false);
        ObjectHandle type = a.mode.parent();
        std::vector<ObjectHandle> ports;
        for (int i = 0; i < n; ++i)
            ports.push_back(make(type, Cormel::SubscribePort::metaClass, "port" + std::to_string(i)));
        if (subtype) type.parent().CreateChildOfClass(Cormel::ComponentType::metaClass, type, true);
        return seconds([&] {
            for (int i = 0; i < n; ++i) {
                ObjectHandle link = type.CreateChildOfClass(Cormel::SubscribeAction::metaClass, Ardo::null, false);
                link.setAssociation(Cormel::SubscribeAction::metaEnd_SubscribePort_src, {ports[i]}, Ardo::TARGETFROMCLASS);
                link.setAssociation(Cormel::SubscribeAction::metaEnd_Action_dst, {a.actions[i]}, Ardo::TARGETFROMCLASS);
            }
        });
    });
}
BENCHMARK(BM_AddConnections)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SetChildren(benchmark::State& state) {
    compare(state, [](Model& model, const Backend&, bool subtype) {
        Archetype a = buildArchetype(model, 8000, subtype);
        ObjectHandle type = a.mode.parent();
        std::vector<Ardo::ObjectImplementation*> list;
        for (const ObjectHandle& act : a.actions) list.push_back(act.implementation());
        return seconds([&] {
            type.implementation()->setChildren(Cormel::ComponentType::metaChildRole_Action, list, true);
        });
    });
}
BENCHMARK(BM_SetChildren)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The timed moves, in functions of their own, so that
// `valgrind --tool=callgrind --toggle-collect='*moveBesideTheSubtype*'` (or
// `'*moveWithoutTheSubtype*'`) counts their instructions alone.
__attribute__((noinline)) void moveBesideTheSubtype(const ObjectHandle& moved, const ObjectHandle& folder) {
    moved.implementation()->setParent(folder.implementation(), Ardo::noParentRole, true);
}
__attribute__((noinline)) void moveWithoutTheSubtype(const ObjectHandle& moved, const ObjectHandle& folder) {
    moved.implementation()->setParent(folder.implementation(), Ardo::noParentRole, true);
}

void BM_MoveBesideWrites(benchmark::State& state) {
    compare(state, [](Model& model, const Backend& backend, bool subtype) {
        Archetype a = buildArchetype(model, 0, subtype);
        const ObjectHandle type = a.mode.parent();
        // The environment moves objects into models alone: there, between
        // two InteractionModels.
        const bool intoModels = std::string(backend.extension) == ".qarn";
        const ObjectHandle interactions =
            intoModels ? make(model.root(), Cormel::Interactions::metaClass, "I") : ObjectHandle();
        ObjectHandle folders[2];
        for (int i = 0; i < 2; ++i)
            folders[i] = intoModels ? make(interactions, Cormel::InteractionModel::metaClass, "IM" + std::to_string(i))
                                    : make(model.root(), Cormel::ComponentTypes::metaClass, "F" + std::to_string(i));
        const ObjectHandle big = make(folders[0], Cormel::ComponentType::metaClass, "Big");
        for (int i = 0; i < 8000; ++i) make(big, Cormel::Action::metaClass, "act" + std::to_string(i));
        double moves = 0;
        for (int i = 0; i < 200; ++i) {
            make(type, Cormel::Action::metaClass, "act" + std::to_string(i))
                .setAssociation(Cormel::ModeMembers::metaRole_Mode, {a.mode});
            moves += seconds([&] {
                (subtype ? moveBesideTheSubtype : moveWithoutTheSubtype)(big, folders[(i + 1) % 2]);
            });
        }
        if (big.parent() != folders[0] || a.mode.getAssociation(Cormel::Mode::metaRole_members).size() != 200)
            throw std::runtime_error("the moves or the writes were not taken");
        return moves;
    });
}
BENCHMARK(BM_MoveBesideWrites)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// TaskInstances nested `depth` deep under a TaskNetworks folder; the derive
// of the outermost is timed.
double deepDerive(const Backend& backend, int depth) {
    Model model(backend, "deep");
    ObjectHandle tna = make(model.root(), Cormel::TNA::metaClass, "TNA");
    ObjectHandle networks = make(tna, Cormel::TaskNetworks::metaClass, "Networks");
    ObjectHandle top = make(networks, Cormel::TaskInstance::metaClass, "t0");
    ObjectHandle at = top;
    for (int level = 1; level < depth; ++level)
        at = make(at, Cormel::TaskInstance::metaClass, "t" + std::to_string(level));
    return seconds([&] { networks.CreateChildOfClass(Cormel::TaskInstance::metaClass, top, true); });
}

void BM_DeepDerive(benchmark::State& state) {
    const Backend& backend = kBackends[state.range(0)];
    const int small = backend.shallow, large = backend.deep;
    double atSmall = 0, atLarge = 0;
    for (auto _ : state) {
        double s = deepDerive(backend, small), l = deepDerive(backend, large);
        atSmall += s;
        atLarge += l;
        state.SetIterationTime(s + l);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ms_shallow"] = atSmall / iterations * 1e3;
    state.counters["ms_deep"] = atLarge / iterations * 1e3;
    state.counters["growth"] = (atLarge / large) / (atSmall / small);
    state.SetLabel(backend.extension);
}
BENCHMARK(BM_DeepDerive)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
