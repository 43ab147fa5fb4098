// What a model without derived objects pays for the rule that derived
// objects follow their archetype's links: nothing is derived here, so every
// step below should cost what it cost before the rule came.
//
// - BM_ModeFromMemberSide: in a ".qarn" project, each of n Actions of a
//   ComponentType (no subtype, no instance) is given its Mode from its own
//   side (`action.Mode = {mode}`). In the same iteration the environment
//   itself adds as many members to a second such Mode, one call each; the
//   floor of the write. Prints the time per write and "vs_env", the write's
//   time over the environment's call.
// - BM_AssignLinkRich: a model of ComponentTypes whose Actions are all in a
//   Mode and each the end of a SubscribeAction from a port, and of shortcuts
//   to every type, assigned to a new network (`out = in`): MEM into MEM, MEM
//   into XML and XML into MEM. In the same iteration the source is read
//   through the framework, every object's children and links; the floor of
//   a copy. Prints the time per object and "vs_read", the assignment's time
//   over the read's.
//
// The timed steps are functions of their own, so that callgrind counts their
// instructions alone, repeatable on a loaded machine:
//   valgrind --tool=callgrind --toggle-collect='*memberSideWrites*'
//     build/bin/bench_no_archetypes --benchmark_filter=ModeFromMemberSide
// and --toggle-collect='*assign*DataNetwork*' for the assignments.
#include <benchmark/benchmark.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ardo/object_implementation.h"
#include "ardo/owned_refs.h"
#include "ardobase/meta_memo.h"
#include "ardodravo/dravo_object.h"
#include "cormel_bench_model.h"

namespace {

using Ardo::ObjectHandle;
using CormelBench::make;
using CormelBench::Model;
using CormelBench::seconds;

const struct {
    const char* extension;
    const char* metaLocator;
} kMem{".mem", ""}, kXml{".xml", "Cormel.xsd"}, kQarn{".qarn", "Cormel"};

// A ComponentType with n Actions and a Mode M, in folder `types`.
struct Type {
    ObjectHandle mode;
    std::vector<ObjectHandle> actions;
};

Type buildType(const ObjectHandle& types, const std::string& name, int n) {
    ObjectHandle a = make(types, Cormel::ComponentType::metaClass, name);
    Type t;
    for (int i = 0; i < n; ++i) t.actions.push_back(make(a, Cormel::Action::metaClass, "act" + std::to_string(i)));
    t.mode = make(a, Cormel::Mode::metaClass, "M");
    return t;
}

__attribute__((noinline)) void memberSideWrites(Type& t) {
    for (ObjectHandle& act : t.actions) act.setAssociation(Cormel::ModeMembers::metaRole_Mode, {t.mode});
}

Dravo::IQarnFCO* environmentObject(const ObjectHandle& o) {
    return Ardo::ArdoDravo::DravoObject::of(o.implementation(), "The object")->self();
}

__attribute__((noinline)) void environmentAddMembers(Dravo::IQarnSet* set, const std::vector<Dravo::IQarnFCO*>& members) {
    for (Dravo::IQarnFCO* m : members)
        if (Dravo::FAILED(set->AddMember(m))) throw std::runtime_error("AddMember failed");
}

void BM_ModeFromMemberSide(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double framework = 0, environment = 0;
    for (auto _ : state) {
        Model model(kQarn, "member");
        ObjectHandle types = make(model.root(), Cormel::ComponentTypes::metaClass, "Types");
        Type written = buildType(types, "A", n);
        const Type floor = buildType(types, "B", n);
        Dravo::ComPtr<Dravo::IQarnSet> set;
        if (Dravo::FAILED(Dravo::ComPtr<Dravo::IQarnFCO>(environmentObject(floor.mode)).As(&set)))
            throw std::runtime_error("a Mode is no set");
        std::vector<Dravo::IQarnFCO*> members;
        for (const ObjectHandle& act : floor.actions) members.push_back(environmentObject(act));

        const double s = seconds([&] { memberSideWrites(written); });
        framework += s;
        environment += seconds([&] { environmentAddMembers(set.Get(), members); });
        state.SetIterationTime(s);
    }
    const double writes = static_cast<double>(state.iterations()) * n;
    state.counters["us_per_write"] = framework / writes * 1e6;
    state.counters["env_us_per_write"] = environment / writes * 1e6;
    state.counters["vs_env"] = framework / environment;
}
BENCHMARK(BM_ModeFromMemberSide)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// `types` ComponentTypes of `actions` Actions each, every link kind of a
// component type filled; returns the objects made.
int buildLinkRich(Model& model, int types, int actions) {
    ObjectHandle folder = make(model.root(), Cormel::ComponentTypes::metaClass, "Types");
    ObjectHandle interactions = make(model.root(), Cormel::Interactions::metaClass, "I");
    ObjectHandle im = make(interactions, Cormel::InteractionModel::metaClass, "IM");
    int objects = 4;
    for (int k = 0; k < types; ++k) {
        ObjectHandle type = make(folder, Cormel::ComponentType::metaClass, "T" + std::to_string(k));
        ObjectHandle mode = make(type, Cormel::Mode::metaClass, "M");
        std::set<ObjectHandle> all;
        for (int i = 0; i < actions; ++i) {
            ObjectHandle act = make(type, Cormel::Action::metaClass, "act" + std::to_string(i));
            ObjectHandle port = make(type, Cormel::SubscribePort::metaClass, "port" + std::to_string(i));
            ObjectHandle link = type.CreateChildOfClass(Cormel::SubscribeAction::metaClass, Ardo::null, false);
            link.setAssociation(Cormel::SubscribeAction::metaEnd_SubscribePort_src, {port}, Ardo::TARGETFROMCLASS);
            link.setAssociation(Cormel::SubscribeAction::metaEnd_Action_dst, {act}, Ardo::TARGETFROMCLASS);
            all.insert(act);
        }
        mode.setAssociation(Cormel::Mode::metaRole_members, all);
        make(im, Cormel::ComponentShortcut::metaClass, "s" + std::to_string(k))
            .setAssociation(Cormel::ComponentShortcut::metaRole_ref, {type});
        objects += 2 + 3 * actions + 1;
    }
    return objects;
}

// Every object's children and links, as a copy reads them.
__attribute__((noinline)) size_t readModel(const ObjectHandle& root) {
    size_t seen = 0;
    std::vector<ObjectHandle> stack{root};
    while (!stack.empty()) {
        ObjectHandle o = stack.back();
        stack.pop_back();
        auto walk = Ardo::metamemo::associationWalk(o.type());
        for (const Ardo::metamemo::RolePair& rp : *walk)
            seen += Ardo::OwnedRefs(o.implementation()->getAssociation(rp.peer, rp.assocClass ? Ardo::LINKS : Ardo::PEERS))
                        .size();
        for (const ObjectHandle& c : o.GetAllChildren()) stack.push_back(c);
        ++seen;
    }
    return seen;
}

__attribute__((noinline)) void assign(Ardo::DataNetwork& to, const Ardo::DataNetwork& from) { to = from; }

template <class From, class To>
void assignLinkRich(benchmark::State& state, const From& from, const To& to) {
    double assignment = 0, read = 0;
    int objects = 0;
    for (auto _ : state) {
        Model source(from, "source");
        objects = buildLinkRich(source, 50, 20);
        Model target(to, "target");
        const double s = seconds([&] { assign(target.network(), source.network()); });
        assignment += s;
        read += seconds([&] { benchmark::DoNotOptimize(readModel(source.root())); });
        state.SetIterationTime(s);
    }
    state.counters["us_per_object"] = assignment / static_cast<double>(state.iterations()) / objects * 1e6;
    state.counters["vs_read"] = assignment / read;
}
void BM_AssignLinkRich_MemToMem(benchmark::State& state) { assignLinkRich(state, kMem, kMem); }
void BM_AssignLinkRich_MemToXml(benchmark::State& state) { assignLinkRich(state, kMem, kXml); }
void BM_AssignLinkRich_XmlToMem(benchmark::State& state) { assignLinkRich(state, kXml, kMem); }
BENCHMARK(BM_AssignLinkRich_MemToMem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AssignLinkRich_MemToXml)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AssignLinkRich_XmlToMem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
