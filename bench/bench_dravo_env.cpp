// The modeling environment's project files: opening and saving generated
// projects of 1 000, 10 000 and 100 000 objects.
//
// BM_Open and BM_Save report the time per object ("us_per_object"). Each
// size of BM_Open first opens its project once untimed, so that every size is
// timed on a heap that has held a project of its size (Google Benchmark runs
// the largest size only once, which would otherwise time it alone on fresh
// memory); that first open is printed too ("cold_us_per_object"): it is what
// a process opening one project pays. BM_Open also parses the same file with
// the plain parser library in the same iteration, once without a handler (the
// parser's own floor) and once into a DOM, and reports "vs_plain_sax" and
// "vs_plain_dom" = ours / plain (wanted within 2 of a plain parse).
// BM_Save saves as many objects at every size in each iteration: the
// largest project once, and of a smaller size as many projects as make up
// the largest, all open at once and saved in turn. Saving one small project
// over and over would time it alone in the processor's caches, where a
// large one never fits; so every size is saved from as much memory. Each
// project is saved once untimed first; that first save after opening is
// printed too ("cold_us_per_object"), and "growth" is the time per object
// over that of the smallest size (wanted within 1.3).
// BM_Growth opens and saves projects of every size in each iteration, the
// smaller ones repeated so that every size handles as many objects, and
// reports the spread of the time per object across the sizes (slowest /
// fastest; wanted within 1.3) of opening ("open_growth"), of saving
// ("save_growth") and of both ("growth"), and opening the largest project
// against a plain parse of it ("open_vs_plain_sax", "open_vs_plain_dom").
// In each iteration the largest size is opened once untimed right before
// its timed open: the heap shrinks when a project closes, and the largest
// size, following the smaller ones, would otherwise alone be timed on
// memory the system has to hand out afresh.
//
// The files live in /dev/shm when there is one (else in $TMPDIR or /tmp):
// syncing a saved file to a disk is a fixed cost per save that varies with
// the machine's load and would hide the time per object.
// Each size saves over a file of its own, as a project saved again replaces
// its previous version: replacing a file frees the old content, which costs
// in proportion to that file, and a file shared by all sizes would charge
// freeing a large project's file to the small project saved next.
//
// A project holds Systems of 100 units; a unit is a Component with four
// attributes and three positioned Ports joined by a Flow, a reference to the
// Component in the System, a Group holding the reference, and a Flow in the
// System between two of the Component's Ports reached through the reference:
// eight objects, every kind of link the format has.
// BM_OpenInstances opens projects of 1 000 to 16 000 instances of one
// Component, whose inherited copies take their links from their archetype,
// and reports the time per instance and its growth over the smallest size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "dravo/paradigm.h"
#include "dravo/qarn.h"
#include "temp_folder.h"

using namespace Dravo;

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

constexpr int kObjectsPerUnit = 8;
constexpr int kUnitsPerSystem = 100;
constexpr int kLargest = 100000;  // objects in the largest project

Paradigm benchParadigm() {
    Paradigm p;
    p.name = "BenchPlant";
    p.version = "1";
    p.root.name = "RootFolder";
    p.root.rootObjects = {"System"};
    KindDef port;
    port.name = "Port";
    port.objType = OBJTYPE_ATOM;
    KindDef flow;
    flow.name = "Flow";
    flow.objType = OBJTYPE_CONNECTION;
    flow.srcKinds = flow.dstKinds = {"Port"};
    KindDef component;
    component.name = "Component";
    component.objType = OBJTYPE_MODEL;
    component.attributes = {{"period", AttrType::Integer, "10"},
                            {"rate", AttrType::Real, "0.5"},
                            {"active", AttrType::Boolean, "true"},
                            {"label", AttrType::String, ""}};
    component.roles = {{"Port", "Port"}, {"Flow", "Flow"}};
    KindDef ref;
    ref.name = "ComponentRef";
    ref.objType = OBJTYPE_REFERENCE;
    ref.referable = {"Component"};
    KindDef group;
    group.name = "Group";
    group.objType = OBJTYPE_SET;
    group.memberKinds = {"ComponentRef"};
    KindDef system;
    system.name = "System";
    system.objType = OBJTYPE_MODEL;
    system.roles = {{"Component", "Component"}, {"Ref", "ComponentRef"}, {"Group", "Group"}, {"Flow", "Flow"}};
    p.root.kinds = {port, flow, component, ref, group, system};
    return p;
}

std::string projectText(int objects) {
    int units = objects / kObjectsPerUnit;
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qarn paradigm=\"BenchPlant\" version=\"1\">\n"
                    "  <folder kind=\"RootFolder\">\n";
    for (int u = 0; u < units; ++u) {
        std::string n = std::to_string(u);
        if (u % kUnitsPerSystem == 0) t += "    <model kind=\"System\" name=\"system " + n + "\">\n";
        t += "      <model kind=\"Component\" key=\"c" + n + "\" name=\"component " + n + "\">\n";
        t += "        <attr name=\"period\">" + std::to_string(u % 97 + 1) + "</attr>\n";
        t += "        <attr name=\"rate\">0.25</attr>\n";
        t += "        <attr name=\"active\">false</attr>\n";
        t += "        <attr name=\"label\">unit &amp; " + n + "</attr>\n";
        for (int p = 0; p < 3; ++p)
            t += "        <atom kind=\"Port\" key=\"p" + n + "." + std::to_string(p) + "\" name=\"port " +
                 std::to_string(p) + "\" pos=\"(" + std::to_string(10 * p) + "," + std::to_string(u % 500) + ")\"/>\n";
        t += "        <connection kind=\"Flow\" src=\"p" + n + ".0\" dst=\"p" + n + ".1\"/>\n";
        t += "      </model>\n";
        t += "      <reference kind=\"ComponentRef\" key=\"r" + n + "\" name=\"ref " + n + "\" referred=\"c" + n + "\"/>\n";
        t += "      <set kind=\"Group\" name=\"group " + n + "\" members=\"r" + n + "\"/>\n";
        t += "      <connection kind=\"Flow\" src=\"p" + n + ".1\" src-chain=\"r" + n + "\" dst=\"p" + n +
             ".2\" dst-chain=\"r" + n + "\"/>\n";
        if (u % kUnitsPerSystem == kUnitsPerSystem - 1 || u == units - 1) t += "    </model>\n";
    }
    t += "  </folder>\n</qarn>\n";
    return t;
}

// A System holding one Component and `instances` instances of it, each with
// the inherited copies of its three Ports and its Flow, whose ends the file
// leaves to the archetype.
std::string instancesText(int instances) {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qarn paradigm=\"BenchPlant\" version=\"1\">\n"
                    "  <folder kind=\"RootFolder\">\n    <model kind=\"System\" name=\"system\">\n"
                    "      <model kind=\"Component\" key=\"base\" name=\"base\">\n";
    for (int p = 0; p < 3; ++p)
        t += "        <atom kind=\"Port\" key=\"p" + std::to_string(p) + "\" name=\"port " + std::to_string(p) + "\"/>\n";
    t += "        <connection kind=\"Flow\" key=\"flow\" src=\"p0\" dst=\"p1\"/>\n      </model>\n";
    for (int i = 0; i < instances; ++i) {
        t += "      <model kind=\"Component\" name=\"unit " + std::to_string(i) +
             "\" archetype=\"base\" instance=\"true\">\n";
        for (int p = 0; p < 3; ++p)
            t += "        <atom kind=\"Port\" archetype=\"p" + std::to_string(p) + "\" inherited=\"true\"/>\n";
        t += "        <connection kind=\"Flow\" archetype=\"flow\" inherited=\"true\"/>\n      </model>\n";
    }
    t += "    </model>\n  </folder>\n</qarn>\n";
    return t;
}

class Workspace {
public:
    Workspace() {
        registerParadigm(benchParadigm());
        xercesc::XMLPlatformUtils::Initialize();
    }
    const std::string& file(int objects) {
        std::string& f = files_[objects];
        if (f.empty()) {
            f = folder_.file("project" + std::to_string(objects) + ".qarn");
            std::ofstream(f, std::ios::binary) << projectText(objects);
        }
        return f;
    }
    // A project of instances of one Component (instancesText).
    const std::string& instancesFile(int instances) {
        std::string& f = files_[-instances];
        if (f.empty()) {
            f = folder_.file("instances" + std::to_string(instances) + ".qarn");
            std::ofstream(f, std::ios::binary) << instancesText(instances);
        }
        return f;
    }
    // Where a project of that size is saved.
    std::string saved(int objects) const { return folder_.file("saved" + std::to_string(objects) + ".qarn"); }

private:
    // Removed when the program ends, also through an exception no one
    // caught: each run would otherwise leave its folder, in memory.
    ArdoTest::TempFolder folder_{"bench_dravo_", true};
    std::map<int, std::string> files_;
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

void check(HRESULT hr, const char* what) {
    if (hr == S_OK) return;
    ComPtr<IErrorInfo> info;
    BStr d;
    if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) info->GetDescription(&d);
    throw std::runtime_error(std::string(what) + " failed: " + d.utf8());
}

ComPtr<IQarnProject> newProject() {
    CLSID clsid;
    check(CLSIDFromProgID("Qarn.QarnProject", &clsid), "CLSIDFromProgID");
    ComPtr<IQarnProject> p;
    check(CoCreateInstance(clsid, &p), "CoCreateInstance");
    return p;
}

BStr conn(const std::string& path) { return BStr::fromUtf8("QARN=" + path); }

void openProject(const ComPtr<IQarnProject>& p, const std::string& file) {
    VARIANT_BOOL readOnly;
    check(p->Open(conn(file), &readOnly), "Open");
}

double openAndClose(const std::string& file) {
    ComPtr<IQarnProject> p = newProject();
    Clock::time_point t0 = Clock::now();
    openProject(p, file);
    check(p->Close(VARIANT_TRUE), "Close");
    return seconds(t0, Clock::now());
}

double save(const ComPtr<IQarnProject>& p, int objects) {
    Clock::time_point t0 = Clock::now();
    check(p->Save(conn(workspace().saved(objects)), VARIANT_TRUE), "Save");
    return seconds(t0, Clock::now());
}

double plainDom(const std::string& file) {
    Clock::time_point t0 = Clock::now();
    {
        xercesc::XercesDOMParser parser;
        parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
        parser.setDoNamespaces(false);
        parser.setLoadExternalDTD(false);
        parser.parse(file.c_str());
        if (parser.getErrorCount()) throw std::runtime_error("plain parse failed");
    }
    return seconds(t0, Clock::now());
}

// The parser alone: every element and attribute scanned, nothing kept.
double plainSax(const std::string& file) {
    Clock::time_point t0 = Clock::now();
    {
        std::unique_ptr<xercesc::SAX2XMLReader> parser(xercesc::XMLReaderFactory::createXMLReader());
        parser->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, false);
        parser->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
        parser->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
        xercesc::DefaultHandler handler;
        parser->setContentHandler(&handler);
        parser->setErrorHandler(&handler);
        parser->parse(file.c_str());
        if (parser->getErrorCount()) throw std::runtime_error("plain parse failed");
    }
    return seconds(t0, Clock::now());
}

void BM_Open(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    const std::string& file = workspace().file(objects);
    const double cold = openAndClose(file);
    double ours = 0, sax = 0, dom = 0;
    for (auto _ : state) {
        double t = openAndClose(file);
        ours += t;
        sax += plainSax(file);
        dom += plainDom(file);
        state.SetIterationTime(t);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["us_per_object"] = ours / n / objects * 1e6;
    state.counters["cold_us_per_object"] = cold / objects * 1e6;
    state.counters["vs_plain_sax"] = sax > 0 ? ours / sax : 0;
    state.counters["vs_plain_dom"] = dom > 0 ? ours / dom : 0;
}

void BM_Save(benchmark::State& state) {
    static std::map<int, double> perObject;  // by size, this run
    const int objects = static_cast<int>(state.range(0));
    const std::string& file = workspace().file(objects);
    std::vector<ComPtr<IQarnProject>> projects(kLargest / objects);
    for (ComPtr<IQarnProject>& p : projects) {
        p = newProject();
        openProject(p, file);
    }
    const double saved = static_cast<double>(kLargest);  // objects per pass
    double cold = 0;
    for (const ComPtr<IQarnProject>& p : projects) cold += save(p, objects);
    double ours = 0;
    for (auto _ : state) {
        double t = 0;
        for (const ComPtr<IQarnProject>& p : projects) t += save(p, objects);
        ours += t;
        state.SetIterationTime(t);
    }
    for (const ComPtr<IQarnProject>& p : projects) check(p->Close(VARIANT_TRUE), "Close");
    double t = ours / static_cast<double>(state.iterations()) / saved * 1e6;
    perObject[objects] = t;
    state.counters["us_per_object"] = t;
    state.counters["cold_us_per_object"] = cold / saved * 1e6;
    if (perObject.size() > 1) state.counters["growth"] = t / perObject.begin()->second;
}

// Opening projects of many instances of one archetype, whose copies take
// their links from it: the time per instance, and its growth over the
// smallest size in the same run.
void BM_OpenInstances(benchmark::State& state) {
    static std::map<int, double> perInstance;  // by size, this run
    const int instances = static_cast<int>(state.range(0));
    const std::string& file = workspace().instancesFile(instances);
    const double cold = openAndClose(file);
    double ours = 0;
    for (auto _ : state) {
        double t = openAndClose(file);
        ours += t;
        state.SetIterationTime(t);
    }
    double t = ours / static_cast<double>(state.iterations()) / instances * 1e6;
    perInstance[instances] = t;
    state.counters["us_per_instance"] = t;
    state.counters["cold_us_per_instance"] = cold / instances * 1e6;
    if (perInstance.size() > 1) state.counters["growth"] = t / perInstance.begin()->second;
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Every size in each iteration, interleaved so that a change in the
// machine's load hits all of them alike: a project of the smallest size in
// each of 100 rounds, one of the middle size every tenth round, the largest
// halfway. Closing, which frees what opening built, counts as opening. Each
// size counts the mean of its runs' times per object, which every size's
// runs, as long together, weigh alike: a median or a minimum would favour
// the many short runs of the small sizes, which mostly escape what else the
// machine runs, over the few long runs of the largest, which never do.
void BM_Growth(benchmark::State& state) {
    const int sizes[] = {1000, 10000, kLargest};
    constexpr int kSizes = 3;
    std::vector<double> open[kSizes], saved[kSizes], both[kSizes], sax, dom;  // seconds per object
    for (int s : sizes) workspace().file(s);
    for (auto _ : state) {
        auto run = [&](int i) {
            ComPtr<IQarnProject> p = newProject();
            Clock::time_point t0 = Clock::now();
            openProject(p, workspace().file(sizes[i]));
            Clock::time_point t1 = Clock::now();
            check(p->Save(conn(workspace().saved(sizes[i])), VARIANT_TRUE), "Save");
            Clock::time_point t2 = Clock::now();
            check(p->Close(VARIANT_TRUE), "Close");
            double opening = seconds(t0, t1) + seconds(t2, Clock::now()), saving = seconds(t1, t2);
            open[i].push_back(opening / sizes[i]);
            saved[i].push_back(saving / sizes[i]);
            both[i].push_back((opening + saving) / sizes[i]);
        };
        for (int r = 0; r < kLargest / sizes[0]; ++r) {
            run(0);
            if (r % 10 == 4) run(1);
            if (r == 49) {
                openAndClose(workspace().file(kLargest));
                run(2);
            }
        }
        sax.push_back(plainSax(workspace().file(kLargest)) / kLargest);
        dom.push_back(plainDom(workspace().file(kLargest)) / kLargest);
    }
    auto spread = [&](const std::vector<double>* times) {
        double lo = mean(times[0]), hi = lo;
        for (int i = 1; i < kSizes; ++i) {
            lo = std::min(lo, mean(times[i]));
            hi = std::max(hi, mean(times[i]));
        }
        return lo > 0 ? hi / lo : 0;
    };
    state.counters["open_growth"] = spread(open);
    state.counters["save_growth"] = spread(saved);
    state.counters["growth"] = spread(both);
    for (int i = 0; i < kSizes; ++i) {
        std::string n = std::to_string(sizes[i]);
        state.counters["open_us_" + n] = mean(open[i]) * 1e6;
        state.counters["save_us_" + n] = mean(saved[i]) * 1e6;
    }
    state.counters["open_vs_plain_sax"] = mean(open[kSizes - 1]) / mean(sax);
    state.counters["open_vs_plain_dom"] = mean(open[kSizes - 1]) / mean(dom);
}

BENCHMARK(BM_Open)->Arg(1000)->Arg(10000)->Arg(kLargest)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(kLargest)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Growth)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenInstances)->Arg(1000)->Arg(4000)->Arg(16000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
