// Translation time per component placement for generated models of 100,
// 1 000 and 10 000 placements, and for a wide fan-in placed 10 to 100 times.
// The time per placement should stay flat: no pass of the translator may
// grow faster than the model. Each per-size benchmark prints
// "per_placement_us", its mean over the iterations, and, at its larger sizes,
// "growth": that figure over the one of its smallest size in the same run;
// all but the MEM-copy comparison also print "cold_per_placement_us", that of
// a first translation made before the iterations. The Growth benchmarks
// translate all sizes interleaved in every iteration and print each size's
// cold and median time per placement and "growth": the median over the
// iterations of each iteration's own ratio of the time per placement at the
// largest size to that at the smallest (10 000 and 100 placements; 100 and 10
// for the wide fan-in with XML output).
//
// Each model has ten component types wired in a ring (events, invocations,
// timers), placed round-robin on processors of 20 placements each, with
// communication ports, a chain of links, port maps, threads and two fault
// managers. The input is read from a MEM file or from a generated project
// (".qarn"); the output is a Talvex network in memory or an XML document,
// dropped unwritten after each translation.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fstream>

#include "cormel2talvex.h"
#include "cormel_project.h"
#include "model_builder.h"
#include "temp_folder.h"

namespace {

using Cormel2Talvex::CormelModelBuilder;

constexpr int typeCount = 10;
constexpr int placementsPerProcessor = 20;
constexpr int processesPerProcessor = 2;

struct TypeParts {
    Cormel::ComponentType type;
    Cormel::PublishPort out;
    Cormel::SubscribePort in;
    Cormel::SubscribePort tick;
    Cormel::Facet provided;
    Cormel::Receptacle required;
};

void buildModel(const std::string& path, int placements) {
    CormelModelBuilder m(path);
    std::vector<Cormel::Interface> interfaces;
    std::vector<Cormel::Method> methods;
    for (int i = 0; i < typeCount; ++i) {
        interfaces.push_back(m.interface("Api" + std::to_string(i)));
        methods.push_back(m.method(interfaces.back(), "call" + std::to_string(i)));
    }
    std::vector<Cormel::EventType> events;
    for (int i = 0; i < typeCount; ++i) events.push_back(m.eventType("Event" + std::to_string(i)));
    Cormel::EventType tick = m.eventType("Tick");
    m.publish(m.timer("Clock", "10"), tick);

    std::vector<TypeParts> types;
    for (int i = 0; i < typeCount; ++i) {
        const int next = (i + 1) % typeCount;
        TypeParts t;
        t.type = m.componentType("Type" + std::to_string(i));
        t.out = m.publishPort(t.type, "out");
        t.in = m.subscribePort(t.type, "in");
        t.tick = m.subscribePort(t.type, "tick");
        Cormel::Facet facet = m.facet(t.type, "provided", interfaces[i]);
        Cormel::Receptacle receptacle = m.receptacle(t.type, "required", interfaces[next]);
        Cormel::Action onEvent = m.action(t.type, "onEvent", "0.5");
        m.subscribeAction(t.in, onEvent, "fromIn", {"0.5", "20", "20", "1"});
        m.actionPublish(onEvent, t.out);
        m.callOut(onEvent, methods[next], "callNext");
        Cormel::Action onTick = m.action(t.type, "onTick", "0.1");
        m.subscribeAction(t.tick, onTick, "fromTick", {"0.1", "10", "10", "2"});
        Cormel::Action serve = m.action(t.type, "serve", "0.2");
        m.facetTrigger(methods[i], serve, "fromCall", {"0.2", "", "5", "3"});
        Cormel::Mode run = m.mode(t.type, "Run", true);
        Cormel::Mode hold = m.mode(t.type, "Hold");
        for (const Cormel::ModeMembers& member : std::vector<Cormel::ModeMembers>{onEvent, onTick, serve, facet})
            run.members() += member;
        m.transition(t.type, "pause", run, hold);
        m.transition(t.type, "resume", hold, run);
        m.publish(t.out, events[i]);
        m.subscribe(tick, t.tick);
        t.provided = facet;
        t.required = receptacle;
        types.push_back(t);
    }
    // Each type listens to the previous type's event and calls the next one.
    for (int i = 0; i < typeCount; ++i) {
        const int next = (i + 1) % typeCount;
        m.subscribe(events[i], types[next].in);
        m.invoke(types[i].required, types[next].provided, "invoke" + std::to_string(i));
    }

    Cormel::Configuration configuration = m.configuration("Plant");
    const int processorCount = (placements + placementsPerProcessor - 1) / placementsPerProcessor;
    std::vector<Cormel::Processor> processors;
    std::vector<Cormel::CommPort> ports;
    std::vector<std::vector<Cormel::Process>> processes;
    std::vector<std::vector<Cormel::ThreadRef>> threads;
    for (int p = 0; p < processorCount; ++p) {
        processors.push_back(m.processor(configuration, "cpu" + std::to_string(p)));
        ports.push_back(m.commPort(processors.back(), "bus" + std::to_string(p)));
        processes.emplace_back();
        threads.emplace_back();
        for (int q = 0; q < processesPerProcessor; ++q) {
            Cormel::Process process = m.process(processors.back(), "proc" + std::to_string(q));
            processes.back().push_back(process);
            Cormel::Thread thread = m.thread(processors.back(), "thread" + std::to_string(q), "50", "1");
            threads.back().push_back(m.threadRef(process, thread));
        }
    }
    for (int p = 0; p + 1 < processorCount; ++p)
        m.link(configuration, "link" + std::to_string(p), ports[p], ports[p + 1]);

    std::vector<Cormel::NormalComponent> placed;
    for (int n = 0; n < placements; ++n) {
        const int p = n / placementsPerProcessor;
        const int q = n % processesPerProcessor;
        const TypeParts& t = types[n % typeCount];
        placed.push_back(m.place(processes[p][q], t.type, "c" + std::to_string(n)));
    }
    // One port map and thread connection per type and process.
    for (int p = 0; p < processorCount; ++p)
        for (int q = 0; q < processesPerProcessor; ++q)
            for (const TypeParts& t : types) {
                m.portmap(processes[p][q], t.out, ports[p]);
                m.threadConnection(processes[p][q], t.in, threads[p][q]);
            }

    Cormel::FaultMgmt loseFirst = m.faultManager(configuration, "LoseFirstProcessor");
    m.failProcessor(loseFirst, processors[0]);
    Cormel::FaultMgmt disableSome = m.faultManager(configuration, "DisableSome");
    for (size_t n = 0; n < placed.size(); n += 7) m.disable(disableSome, placed[n]);
    m.save();
}

class ModelFile {
public:
    template <class Build>
    explicit ModelFile(Build build, const std::string& name = "model.qarn.mem") : path_(dir_.file(name)) {
        build(path_);
    }
    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_.path(); }

private:
    ArdoTest::TempFolder dir_{"bench-c2t-"};
    std::string path_;
};

// Reports the time per placement in microseconds and, once the sizes run so
// far span more than one, "growth": that time at the largest size over the
// time at the smallest, both from this run.
double reportPerPlacement(benchmark::State& state, std::map<int, double>& perPlacement, int placements,
                          double seconds) {
    double us = seconds / static_cast<double>(state.iterations()) / placements * 1e6;
    perPlacement[placements] = us;
    state.counters["per_placement_us"] = us;
    if (perPlacement.size() > 1) state.counters["growth"] = us / perPlacement.begin()->second;
    return us;
}

// Translates `input` once into an output network of the backend that serves
// `outputPath`, dropped unwritten; returns the seconds it took.
double translateOnce(Ardo::DataNetwork& input, const std::string& outputPath) {
    const auto t0 = std::chrono::steady_clock::now();
    std::ostringstream warnings;
    Cormel2Talvex::Translator translator(warnings, "bench.qarn.mem");
    Ardo::DispatchingDataNetwork output(Talvex::diagram);
    output.CreateNew(outputPath, "Talvex.xsd", Talvex::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    translator.translateModel(input, output);
    translator.resetTranslator();
    output.CloseNoUpdate();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Translates the model `build` writes, with `placements` placements, into an
// output network of the backend that serves `outputName`, dropped unwritten
// after each iteration.
//
// Google Benchmark drops its first, cold run only where a run is short
// enough to be repeated; the largest sizes are timed on that one run. An
// untimed translation first gives every size the same start: a heap that
// has held one translation of its size, so that growth compares the same
// work at each size, not the kernel handing out fresh pages at one. That
// first translation is what a run of the program pays; its time per
// placement is printed as "cold_per_placement_us".
template <class Build>
double translatePlacements(benchmark::State& state, Build build, const std::string& outputName,
                           std::map<int, double>& perPlacement, const std::string& inputName = "model.qarn.mem") {
    const int placements = static_cast<int>(state.range(0));
    ModelFile model([&](const std::string& path) { build(path, placements); }, inputName);
    Ardo::DispatchingDataNetwork input(Cormel::diagram);
    input.OpenExisting(model.path(), "", Ardo::CHANGES_LOST_DEFAULT);
    const std::string output = model.dir() + "/" + outputName;
    state.counters["cold_per_placement_us"] = translateOnce(input, output) / placements * 1e6;
    double seconds = 0;
    for (auto _ : state) seconds += translateOnce(input, output);
    input.CloseNoUpdate();
    return reportPerPlacement(state, perPlacement, placements, seconds);
}

// False, and the benchmark skipped, where no XML backend is registered.
bool xmlBackendRegistered(benchmark::State& state) {
    if (Ardo::backendNames().find(" DOM") != std::string::npos) return true;
    state.SkipWithError("no XML backend registered");
    return false;
}

// The translation alone: the output is an in-memory network.
void BM_TranslatePlacements(benchmark::State& state) {
    static std::map<int, double> perPlacement;
    translatePlacements(state, buildModel, "out.xml.mem", perPlacement);
}

// The program's road: the output is an XML document (not written).
void BM_TranslatePlacementsToXml(benchmark::State& state) {
    if (!xmlBackendRegistered(state)) return;
    static std::map<int, double> perPlacement;
    translatePlacements(state, buildModel, "out.xml", perPlacement);
}

// One component type with one publish port and `subscribers` subscribe
// ports, all listening to the event the publish port sends, placed
// `placements` times in one process: every placement multiplies the
// subscriptions the translator resolves inside that process.
void buildWideFanIn(const std::string& path, int placements, int subscribers) {
    CormelModelBuilder m(path);
    Cormel::EventType event = m.eventType("Fan");
    Cormel::ComponentType type = m.componentType("Wide");
    Cormel::PublishPort out = m.publishPort(type, "out");
    Cormel::Action emit = m.action(type, "emit", "0.1");
    m.actionPublish(emit, out);
    m.publish(out, event);
    Cormel::Action onEvent = m.action(type, "onEvent", "0.1");
    for (int s = 0; s < subscribers; ++s) {
        Cormel::SubscribePort in = m.subscribePort(type, "in" + std::to_string(s));
        m.subscribeAction(in, onEvent, "from" + std::to_string(s), {"0.1", "20", "20", "1"});
        m.subscribe(event, in);
    }
    Cormel::Mode run = m.mode(type, "Run", true);
    for (const Cormel::ModeMembers& member : std::vector<Cormel::ModeMembers>{emit, onEvent}) run.members() += member;
    Cormel::Configuration configuration = m.configuration("Plant");
    Cormel::Processor processor = m.processor(configuration, "cpu");
    m.commPort(processor, "bus");
    Cormel::Process process = m.process(processor, "proc");
    Cormel::Thread thread = m.thread(processor, "thread", "50", "1");
    m.threadRef(process, thread);
    for (int n = 0; n < placements; ++n) m.place(process, type, "c" + std::to_string(n));
    m.save();
}

// Per placement of the wide type (3 000 subscribe ports); the "growth"
// counter of the largest size is its time per placement over that of the
// smallest, measured in the same run.
void BM_TranslateWideFanIn(benchmark::State& state) {
    static std::map<int, double> perPlacement;
    auto build = [](const std::string& path, int placements) { buildWideFanIn(path, placements, 3000); };
    translatePlacements(state, build, "out.xml.mem", perPlacement);
}

// The same with the program's output, an XML document.
void BM_TranslateWideFanInToXml(benchmark::State& state) {
    if (!xmlBackendRegistered(state)) return;
    static std::map<int, double> perPlacement;
    auto build = [](const std::string& path, int placements) { buildWideFanIn(path, placements, 3000); };
    translatePlacements(state, build, "out.xml", perPlacement);
}

// A generated project of the modeling environment, and the same model copied
// into a MEM file with the framework's copier.
void writeProject(const std::string& path, int placements) {
    std::ofstream(path, std::ios::binary) << testsupport::cormelProjectText(placements);
}

void copyProjectToMem(const std::string& mem, int placements) {
    const std::string project = mem + ".source.qarn";
    writeProject(project, placements);
    testsupport::copyCormelModel(project, mem);
    unlink(project.c_str());
}

void BM_TranslateProject(benchmark::State& state) {
    static std::map<int, double> perPlacement;
    translatePlacements(state, writeProject, "out.xml.mem", perPlacement, "model.qarn");
}

// The copy in a MEM file, and "vs_mem": the project's time per placement over
// the copy's. Each iteration translates the copy and then the project, so
// both times are taken under the same load.
void BM_TranslateProjectCopyInMem(benchmark::State& state) {
    static std::map<int, double> perPlacement;
    const int placements = static_cast<int>(state.range(0));
    ModelFile project([&](const std::string& path) { writeProject(path, placements); }, "model.qarn");
    ModelFile copy([&](const std::string& path) { copyProjectToMem(path, placements); });
    Ardo::DispatchingDataNetwork projectInput(Cormel::diagram);
    projectInput.OpenExisting(project.path(), "", Ardo::CHANGES_LOST_DEFAULT);
    Ardo::DispatchingDataNetwork copyInput(Cormel::diagram);
    copyInput.OpenExisting(copy.path(), "", Ardo::CHANGES_LOST_DEFAULT);
    const std::string output = copy.dir() + "/out.xml.mem";
    translateOnce(copyInput, output);
    translateOnce(projectInput, output);
    double copySeconds = 0, projectSeconds = 0;
    for (auto _ : state) {
        copySeconds += translateOnce(copyInput, output);
        projectSeconds += translateOnce(projectInput, output);
    }
    copyInput.CloseNoUpdate();
    projectInput.CloseNoUpdate();
    reportPerPlacement(state, perPlacement, placements, copySeconds);
    state.counters["vs_mem"] = projectSeconds / copySeconds;
}

// Middle value of `values` (mean of the two middle ones for an even count).
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Every size in each iteration, interleaved so that a change in the
// machine's load hits all of them alike, each size translating about as many
// placements as the largest model holds: the smallest model once in each
// round, a larger one at rounds spread evenly over the iteration (for 100,
// 1 000 and 10 000 placements: that of 100 in each of 100 rounds, that of
// 1 000 every tenth round, that of 10 000 once halfway). The largest size is
// translated once untimed right before its timed run, as the per-size
// benchmarks do: following the smaller ones, it would otherwise alone be
// timed on memory the system hands out afresh.
//
// Each iteration yields its own ratio: the time per placement at the largest
// size over that at the smallest, both measured in that iteration. "growth"
// is the median of these ratios, so that neither size gains from a
// disturbance the other happened to meet. "us_per_placement_N" is size N's
// median time per placement over the iterations. Before the iterations, each
// size is translated once in turn, smallest first; that first translation's
// time per placement, what a run of the program pays for a model of that
// size, is printed as "cold_per_placement_us_N".
template <class Build>
void translateGrowth(benchmark::State& state, Build build, const std::string& inputName,
                     const std::vector<int>& sizes, const std::string& outputName) {
    const size_t kSizes = sizes.size();
    const int largest = sizes.back();
    const int rounds = largest / sizes.front();
    std::vector<std::unique_ptr<ModelFile>> models;
    std::vector<std::unique_ptr<Ardo::DispatchingDataNetwork>> inputs;
    // The rounds in which each size runs: its k-th run in the middle of the
    // k-th of as many equal stretches of the rounds as it has runs.
    std::vector<std::vector<bool>> runsIn(kSizes, std::vector<bool>(rounds, false));
    std::vector<int> placements(kSizes);
    for (size_t i = 0; i < kSizes; ++i) {
        const int runs = std::max(1, largest / sizes[i]);
        const double step = static_cast<double>(rounds) / runs;
        for (int k = 0; k < runs; ++k) runsIn[i][static_cast<int>(k * step + (step - 1) / 2)] = true;
        placements[i] = runs * sizes[i];
    }
    for (int size : sizes) {
        models.push_back(std::make_unique<ModelFile>([&](const std::string& path) { build(path, size); }, inputName));
        inputs.push_back(std::make_unique<Ardo::DispatchingDataNetwork>(Cormel::diagram));
        inputs.back()->OpenExisting(models.back()->path(), "", Ardo::CHANGES_LOST_DEFAULT);
    }
    const std::string output = models[0]->dir() + "/" + outputName;
    for (size_t i = 0; i < kSizes; ++i)
        state.counters["cold_per_placement_us_" + std::to_string(sizes[i])] = translateOnce(*inputs[i], output) / sizes[i] * 1e6;
    std::vector<std::vector<double>> perPlacement(kSizes);
    std::vector<double> ratios;
    for (auto _ : state) {
        std::vector<double> now(kSizes, 0.0);
        for (int r = 0; r < rounds; ++r) {
            for (size_t i = 0; i < kSizes; ++i) {
                if (!runsIn[i][r]) continue;
                if (i + 1 == kSizes) translateOnce(*inputs[i], output);
                now[i] += translateOnce(*inputs[i], output);
            }
        }
        for (size_t i = 0; i < kSizes; ++i) perPlacement[i].push_back(now[i] / placements[i]);
        ratios.push_back(perPlacement[kSizes - 1].back() / perPlacement[0].back());
    }
    for (auto& input : inputs) input->CloseNoUpdate();
    for (size_t i = 0; i < kSizes; ++i)
        state.counters["us_per_placement_" + std::to_string(sizes[i])] = median(perPlacement[i]) * 1e6;
    state.counters["growth"] = median(ratios);
}

const std::vector<int> growthSizes{100, 1000, 10000};

void BM_TranslateGrowth(benchmark::State& state) {
    translateGrowth(state, buildModel, "model.qarn.mem", growthSizes, "out.xml.mem");
}

void BM_TranslateProjectGrowth(benchmark::State& state) {
    translateGrowth(state, writeProject, "model.qarn", growthSizes, "out.xml.mem");
}

// The wide fan-in with the program's output, an XML document: the one event
// collects a list of 3 000 subscriptions per placement, which every new
// subscription extends. 10, 30 and 100 placements, interleaved as above.
void BM_TranslateWideFanInToXmlGrowth(benchmark::State& state) {
    if (!xmlBackendRegistered(state)) return;
    auto build = [](const std::string& path, int placements) { buildWideFanIn(path, placements, 3000); };
    translateGrowth(state, build, "model.qarn.mem", {10, 30, 100}, "out.xml");
}

BENCHMARK(BM_TranslatePlacements)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslatePlacementsToXml)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateWideFanIn)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TranslateWideFanInToXml)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TranslateProject)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateProjectCopyInMem)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateGrowth)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateProjectGrowth)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateWideFanInToXmlGrowth)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
