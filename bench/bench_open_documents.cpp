// Opening small Talvex documents one after another, as a run over many
// models does. Our open (which reuses the schema it built for the previous
// document) against the plain library's validating parse of the same file,
// which builds the schema's grammar every time. Reports documents per second
// of each and "ratio" = our time / plain time, measured in the same run: it
// stays well below 1 while the schema is reused.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "ardo/data_network.h"
#include "model_builder.h"
#include "platform/resources.h"
#include "program.h"
#include "talvex.h"
#include "temp_folder.h"

using namespace xercesc;

namespace {

// A private folder holding the schema and one small document translated from
// a model of one processor with one process.
struct Workspace {
    explicit Workspace(const std::string& folder) {
        if (chdir(folder.c_str()) != 0) throw std::runtime_error("no work folder");
        setenv("PATH", "", 1);
        const platform::Resource* schema = platform::findResource("XSD", "Talvex.xsd");
        if (!schema) throw std::runtime_error("no Talvex schema");
        std::ofstream("Talvex.xsd", std::ios::binary)
            .write(reinterpret_cast<const char*>(schema->data), static_cast<std::streamsize>(schema->size));
        {
            Cormel2Talvex::CormelModelBuilder m("model.qarn.mem");
            m.process(m.processor(m.configuration("C"), "cpu"), "p");
            m.save();
        }
        std::ostringstream out, err;
        const char* argv[] = {"Cormel2Talvex", "model.qarn.mem", "doc.xml"};
        if (Cormel2Talvex::runProgram(3, argv, out, err) != 0) throw std::runtime_error("no document: " + out.str());
    }
};

const Workspace& workspace() {
    // The folder goes when the program ends, also through an exception no
    // one caught; the workspace itself is never destroyed.
    static const ArdoTest::TempFolder folder("benchopen");
    static Workspace* w = new Workspace(folder.path());
    return *w;
}

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void plainParse(const char* file) {
    XercesDOMParser parser;
    parser.setValidationScheme(XercesDOMParser::Val_Always);
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    parser.parse(file);
    if (parser.getErrorCount()) throw std::runtime_error("plain parse failed");
}

void BM_OpenSmallDocuments(benchmark::State& state) {
    workspace();
    double ours = 0, plain = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        {
            Ardo::DispatchingDataNetwork network(Talvex::diagram);
            network.OpenExisting("doc.xml", "", Ardo::CHANGES_LOST_DEFAULT);
            network.CloseNoUpdate();
        }
        Clock::time_point t1 = Clock::now();
        plainParse("doc.xml");
        Clock::time_point t2 = Clock::now();
        ours += seconds(t0, t1);
        plain += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_per_s"] = ours > 0 ? n / ours : 0;
    state.counters["plain_per_s"] = plain > 0 ? n / plain : 0;
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
}

BENCHMARK(BM_OpenSmallDocuments)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
