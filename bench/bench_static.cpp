// The in-memory store at scale. The models are meta diagrams held as
// models over the meta-model Uml (classes with attributes, linked by
// inheritance), so no test language is needed.
//
// - Deleting an object with n children and linking n peers to one object:
//   time per child or per link should stay flat from 10^3 to 10^5.
// - MEM save and load of 10^4 to 10^6 objects: objects per second, the bytes
//   per object in use (heap and store slabs) around building and loading, and
//   "growth": the time per object at a size over that at 10^4, same run
//   (the load timed after one untimed load of each size).
// - Network assignment of 10^4 and 10^5 objects next to a plain copy.
// - A copy of 100 objects refused and taken back in models of 10^3 to 10^5
//   objects, next to the same in a model of 100: "ratio" should stay near 1.
// - A list of 20 000 links written 50 times in a run that is taken back, next
//   to the same writes outside a run: time and peak memory.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ardo/copier.h"
#include "ardo/static_store.h"
#include "ardo/uml.h"
#include "ardobase/static_object.h"
#include "temp_folder.h"

namespace {

using Ardo::ObjectHandle;
using Ardo::StaticDataNetwork;

// Heap bytes in use, also in blocks the heap mapped on their own, and the
// bytes of the store's slabs in use, which it maps itself.
size_t heapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd + Ardo::store::slabBytesInUse();
}

std::unique_ptr<StaticDataNetwork> openModel(const std::string& name = "bench.mem") {
    auto n = std::make_unique<StaticDataNetwork>(Uml::diagram);
    n->CreateNew(name, "", Uml::Diagram::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    return n;
}

Uml::Class addClass(const ObjectHandle& root, int i) {
    Uml::Class c = Uml::Class::Create(root, Uml::Diagram::metaChildRole_classes);
    c.name() = "Class" + std::to_string(i);
    c.isAbstract() = false;
    return c;
}

void addAttributes(const Uml::Class& c, int count) {
    for (int k = 0; k < count; ++k) {
        Uml::Attribute a = Uml::Attribute::Create(c, Uml::Class::metaChildRole_attributes);
        a.name() = "attr" + std::to_string(k);
        a.type() = "String";
        a.min() = 0;
        a.max() = 1;
    }
}

void link(const ObjectHandle& o, const Uml::AssociationRole& role, const std::vector<ObjectHandle>& peers) {
    std::vector<Ardo::ObjectImplementation*> impls;
    for (const ObjectHandle& p : peers) impls.push_back(p.implementation());
    o.implementation()->setAssociation(role, impls, Ardo::PEERS, true);
}

void BM_DeleteObjectWithChildren(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto model = openModel();
        Uml::Class parent = addClass(model->GetRootObject(), 0);
        for (int i = 0; i < n; ++i) Uml::Attribute::Create(parent, Uml::Class::metaChildRole_attributes);
        state.ResumeTiming();
        parent.implementation()->detach();
        state.PauseTiming();
        parent = Uml::Class();
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DeleteObjectWithChildren)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// A hub class and n other classes, made while the timer is paused.
struct HubModel {
    std::unique_ptr<StaticDataNetwork> model = openModel();
    Uml::Class hub;
    std::vector<Uml::Class> classes;

    explicit HubModel(int n) {
        ObjectHandle root = model->GetRootObject();
        hub = addClass(root, 0);
        for (int i = 1; i <= n; ++i) classes.push_back(addClass(root, i));
    }
    void linkAll() {
        for (const Uml::Class& c : classes) link(c, Uml::Class::metaRole_baseTypes, {hub});
    }
    ~HubModel() {
        classes.clear();
        hub = Uml::Class();
        model.reset();
    }
};

// Each of n classes takes the same base class: n links at one object.
void BM_LinkPeersToOneObject(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<HubModel>(n);
        state.ResumeTiming();
        m->linkAll();
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LinkPeersToOneObject)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// Half of those links taken apart one by one, then the hub deleted with the
// other half still linked.
void BM_UnlinkPeersAndDeleteHub(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<HubModel>(n);
        m->linkAll();
        state.ResumeTiming();
        for (int i = 0; i < n / 2; ++i) link(m->classes[i], Uml::Class::metaRole_baseTypes, {});
        m->hub.implementation()->detach();
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_UnlinkPeersAndDeleteHub)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// A model of about `objects` objects: classes of four attributes each, every
// class deriving from the one before it.
struct BigModel {
    // Goes last, after the network.
    ArdoTest::TempFolder dir{"benchstatic"};
    std::string path = dir.file("model.mem");
    std::unique_ptr<StaticDataNetwork> network;
    size_t objects = 0;
    double bytesPerObject = 0;

    explicit BigModel(int64_t wanted) {
        size_t before = heapInUse();
        network = openModel(path);
        ObjectHandle root = network->GetRootObject();
        Uml::Class previous;
        for (int i = 0; static_cast<int64_t>(objects) < wanted; ++i) {
            Uml::Class c = addClass(root, i);
            addAttributes(c, 4);
            if (previous) link(c, Uml::Class::metaRole_baseTypes, {previous});
            previous = c;
            objects += 5;
        }
        bytesPerObject = double(heapInUse() - before) / double(objects);
    }
};

// Heap bytes per object of a model whose objects each hold two attribute
// values: classes (name, isAbstract) of 100 attributes (name, type).
double twoAttributeBytesPerObject(int64_t wanted) {
    size_t before = heapInUse();
    auto network = openModel();
    ObjectHandle root = network->GetRootObject();
    size_t objects = 0;
    for (int i = 0; static_cast<int64_t>(objects) < wanted; ++i) {
        Uml::Class c = addClass(root, i);
        ++objects;
        for (int k = 0; k < 100; ++k, ++objects) {
            Uml::Attribute a = Uml::Attribute::Create(c, Uml::Class::metaChildRole_attributes);
            a.name() = "attr" + std::to_string(k);
            a.type() = "String";
        }
    }
    return double(heapInUse() - before) / double(objects);
}

// Records the time per object of one size and, from the second size on,
// "growth": that time over the time per object at the smallest size run.
void reportGrowth(benchmark::State& state, std::map<int64_t, double>& perObject, int64_t size, double seconds,
                  size_t objects) {
    double t = seconds / static_cast<double>(state.iterations()) / static_cast<double>(objects);
    perObject[size] = t;
    if (perObject.size() > 1) state.counters["growth"] = t / perObject.begin()->second;
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// MEM save: objects per second, the heap bytes per object of the model saved
// and of a model of two-attribute objects of the same size.
void BM_MemSave(benchmark::State& state) {
    static std::map<int64_t, double> perObject;
    BigModel model(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        model.network->SaveAs(model.path);
        seconds += since(t0);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(model.objects));
    state.counters["bytes_per_object"] = model.bytesPerObject;
    state.counters["bytes_per_2attr_object"] = twoAttributeBytesPerObject(state.range(0));
    reportGrowth(state, perObject, state.range(0), seconds, model.objects);
}
BENCHMARK(BM_MemSave)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// MEM load: objects per second, heap bytes per object of the loaded model.
//
// Google Benchmark repeats the small sizes, so they run on a heap that has
// held their model, while 10^6 runs once, on pages fresh from the kernel.
// One untimed load first gives every size the warm start; its time is kept
// as "cold_us_per_object", the figure of a process loading a file once.
//
// Google Benchmark may run a size a second time with more iterations; only
// the first run's untimed load is cold (the second finds the memory the
// first run's models gave back), so the first one's figure is kept.
void BM_MemLoad(benchmark::State& state) {
    static std::map<int64_t, double> perObject;
    static std::map<int64_t, double> coldPerObject;
    BigModel model(state.range(0));
    model.network->SaveAs(model.path);
    {
        Clock::time_point t0 = Clock::now();
        auto loaded = std::make_unique<StaticDataNetwork>(Uml::diagram);
        loaded->OpenExisting(model.path, "", Ardo::CHANGES_LOST_DEFAULT);
        coldPerObject.emplace(state.range(0), since(t0) * 1e6 / double(model.objects));
        state.counters["cold_us_per_object"] = coldPerObject[state.range(0)];
    }
    double bytesPerObject = 0;
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        size_t before = heapInUse();
        auto loaded = std::make_unique<StaticDataNetwork>(Uml::diagram);
        loaded->OpenExisting(model.path, "", Ardo::CHANGES_LOST_DEFAULT);
        seconds += since(t0);
        state.PauseTiming();
        bytesPerObject = double(heapInUse() - before) / double(model.objects);
        loaded.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(model.objects));
    state.counters["bytes_per_object"] = bytesPerObject;
    reportGrowth(state, perObject, state.range(0), seconds, model.objects);
}
BENCHMARK(BM_MemLoad)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// MEM load growth, steadier than BM_MemLoad's. Each size is first loaded once
// untimed; that load's time per object is printed as
// "cold_us_per_object_<size>". Then every iteration loads 10^6 objects of
// each size, the sizes interleaved: ten rounds, each loading the 10^5 file
// once and the 10^4 file ten times, with the one load of the 10^6 file
// after the fifth round, so that a change in the machine's load within an
// iteration falls on every size alike. Prints the median over iterations of
// each size's time per object ("us_per_object_<size>"), the objects per
// second at 10^6 from its median, and "growth": the median over iterations
// of that iteration's time per object at 10^6 over its time per object at
// 10^4 (wanted within 1.3).
void BM_MemLoadGrowth(benchmark::State& state) {
    const int64_t sizes[] = {10000, 100000, 1000000};
    constexpr size_t kSizes = 3;
    std::vector<std::unique_ptr<BigModel>> models;
    for (int64_t size : sizes) {
        models.push_back(std::make_unique<BigModel>(size));
        models.back()->network->SaveAs(models.back()->path);
    }
    // Seconds of one load of size i.
    auto load = [&](size_t i) {
        Clock::time_point t0 = Clock::now();
        auto loaded = std::make_unique<StaticDataNetwork>(Uml::diagram);
        loaded->OpenExisting(models[i]->path, "", Ardo::CHANGES_LOST_DEFAULT);
        double seconds = since(t0);
        loaded.reset();
        return seconds;
    };
    for (size_t i = 0; i < kSizes; ++i)
        state.counters["cold_us_per_object_" + std::to_string(sizes[i])] =
            load(i) * 1e6 / double(models[i]->objects);

    std::vector<double> perObject[kSizes];
    std::vector<double> ratios;
    for (auto _ : state) {
        double seconds[kSizes] = {};
        for (int round = 0; round < 10; ++round) {
            seconds[1] += load(1);
            for (int r = 0; r < 10; ++r) seconds[0] += load(0);
            if (round == 4) seconds[2] += load(2);
        }
        const int64_t loads[kSizes] = {100, 10, 1};
        double t[kSizes];
        for (size_t i = 0; i < kSizes; ++i) {
            t[i] = seconds[i] / double(loads[i]) / double(models[i]->objects);
            perObject[i].push_back(t[i]);
        }
        ratios.push_back(t[kSizes - 1] / t[0]);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (size_t i = 0; i < kSizes; ++i)
        state.counters["us_per_object_" + std::to_string(sizes[i])] = median(perObject[i]) * 1e6;
    state.counters["growth"] = median(ratios);
    state.counters["M_per_s_1000000"] = 1e-6 / median(perObject[kSizes - 1]);
}
BENCHMARK(BM_MemLoadGrowth)->Iterations(5)->Unit(benchmark::kMillisecond);

// Network assignment against the copier's plain copy of the same model into
// a new network, both in each iteration: "vs_copy" is the assignment's time
// over the copy's. An assignment copies twice (once on a scratch model, so
// that a refused copy leaves its target alone), and empties its target.
void BM_AssignNetwork(benchmark::State& state) {
    BigModel model(state.range(0));
    double assignSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        auto target = openModel();
        Clock::time_point t0 = Clock::now();
        *target = *model.network;
        assignSeconds += since(t0);
        target.reset();
        auto copy = openModel();
        ObjectHandle root = copy->GetRootObject();
        Ardo::AssociationMap copies;
        t0 = Clock::now();
        Ardo::copyObjectHierarchy(model.network->rootImplementation(), root.implementation(), copy.get(), copies);
        copySeconds += since(t0);
    }
    state.counters["us_per_object"] =
        1e6 * assignSeconds / static_cast<double>(state.iterations()) / static_cast<double>(model.objects);
    state.counters["vs_copy"] = assignSeconds / copySeconds;
}
BENCHMARK(BM_AssignNetwork)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A class of 99 attributes copied by the model copier into a new class of
// the same model, run all or nothing and refused at its end: the copy and
// its taking back cost what the copy changed, whatever the model around it.
double refusedCopy(StaticDataNetwork& network, const ObjectHandle& source) {
    ObjectHandle root = network.GetRootObject();
    Clock::time_point t0 = Clock::now();
    try {
        network.allOrNothing([&] {
            Uml::Class target = addClass(root, -1);
            Ardo::AssociationMap copies;
            Ardo::copyObjectHierarchy(source.implementation(), target.implementation(), &network, copies);
            throw Ardo::ardo_exception("refused");
        });
    } catch (const Ardo::ardo_exception&) {
    }
    return since(t0);
}

// "ratio": the time in a model of the size over that in a model of 100
// objects, in the same iterations; near 1 where the cost follows the copy.
void BM_RefusedCopy(benchmark::State& state) {
    BigModel large(state.range(0)), small(100);
    std::vector<ObjectHandle> sources;
    for (BigModel* m : {&large, &small}) {
        Uml::Class c = addClass(m->network->GetRootObject(), -2);
        addAttributes(c, 99);
        sources.push_back(c);
    }
    refusedCopy(*large.network, sources[0]);
    refusedCopy(*small.network, sources[1]);
    double inLarge = 0, inSmall = 0;
    for (auto _ : state) {
        const double l = refusedCopy(*large.network, sources[0]);
        inSmall += refusedCopy(*small.network, sources[1]);
        inLarge += l;
        state.SetIterationTime(l);
    }
    sources.clear();
    const double n = static_cast<double>(state.iterations());
    state.counters["large_ms"] = inLarge / n * 1e3;
    state.counters["small_ms"] = inSmall / n * 1e3;
    state.counters["ratio"] = inLarge / inSmall;
}
BENCHMARK(BM_RefusedCopy)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same list of n links written again and again: a hub's n subtypes
// taken away and given back 50 times. `vs_plain` is the time of the writes
// in a run that then fails and is taken back over that of the same writes
// outside any run, in the same iteration; `peak_mb` and `peak_mb_plain` the
// most heap either took on top of the model while it ran. A run notes each
// list once, so its memory follows what it changed, not how often.
double rewriteLinks(HubModel& m, int rounds, size_t& peak) {
    const size_t before = heapInUse();
    peak = 0;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::vector<ObjectHandle> peers;
        if (i % 2) peers.assign(m.classes.begin(), m.classes.end());
        link(m.hub, Uml::Class::metaRole_subTypes, peers);
        peak = std::max(peak, heapInUse() - std::min(before, heapInUse()));
    }
    return since(t0);
}

void BM_RewrittenLinksInARun(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    constexpr int rounds = 50;
    HubModel inRun(n), plain(n);
    inRun.linkAll();
    plain.linkAll();
    double run = 0, outside = 0;
    size_t peak = 0, peakPlain = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        try {
            inRun.model->allOrNothing([&] {
                size_t p = 0;
                rewriteLinks(inRun, rounds, p);
                peak = std::max(peak, p);
                throw Ardo::ardo_exception("refused");
            });
        } catch (const Ardo::ardo_exception&) {
        }
        const double r = since(t0);
        size_t p = 0;
        outside += rewriteLinks(plain, rounds, p);
        peakPlain = std::max(peakPlain, p);
        run += r;
        state.SetIterationTime(r);
    }
    state.counters["vs_plain"] = run / outside;
    state.counters["peak_mb"] = double(peak) / 1e6;
    state.counters["peak_mb_plain"] = double(peakPlain) / 1e6;
}
BENCHMARK(BM_RewrittenLinksInARun)->Arg(20000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
