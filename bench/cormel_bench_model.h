// A new Cormel model for a benchmark, in the backend its extension names. Its
// file lies in a private folder (in /dev/shm where there is one), which is
// the current directory of the run, holds the schema of Cormel documents and
// goes when the run ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ardo/data_network.h"
#include "ardo/schema_generators.h"
#include "cormel.h"
#include "temp_folder.h"

namespace CormelBench {

inline const std::string& folder() {
    // Removed when the program ends, also through an exception no one
    // caught: each run would otherwise leave its folder, in memory.
    static const ArdoTest::TempFolder scratch("ardobench", true);
    static const bool ready = [] {
        if (chdir(scratch.path().c_str()) != 0) throw std::runtime_error("cannot enter " + scratch.path());
        Ardo::DispatchingDataNetwork bootstrap(Cormel::diagram);  // builds the meta diagram
        std::ostringstream schema;
        Ardo::generateXsd(*Cormel::diagram.umldiagram, schema, false);
        std::ofstream("Cormel.xsd", std::ios::binary) << schema.str();
        return true;
    }();
    (void)ready;
    return scratch.path();
}

class Model {
public:
    // `metaLocator`: "" for MEM, "Cormel.xsd" for XML, "Cormel" for ".qarn".
    Model(const char* extension, const char* metaLocator, const std::string& stem)
        : extension_(extension), metaLocator_(metaLocator), network_(Cormel::diagram) {
        static int serial = 0;
        path_ = folder() + "/" + stem + std::to_string(++serial) + extension;
        network_.CreateNew(path_, metaLocator, Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    }
    template <class Backend>
    Model(const Backend& backend, const std::string& stem) : Model(backend.extension, backend.metaLocator, stem) {}
    // Another new model in this one's backend.
    Model(const Model& like, const std::string& stem) : Model(like.extension_, like.metaLocator_, stem) {}
    Model& operator=(const Model&) = delete;
    ~Model() {
        network_.CloseNoUpdate();
        unlink(path_.c_str());
    }
    Ardo::ObjectHandle root() const { return network_.GetRootObject(); }
    Ardo::DispatchingDataNetwork& network() { return network_; }

private:
    const char* extension_;
    const char* metaLocator_;
    Ardo::DispatchingDataNetwork network_;
    std::string path_;
};

inline Ardo::ObjectHandle make(Ardo::ObjectHandle parent, const Uml::Class& cls, const std::string& name,
                               const Ardo::ObjectHandle& archetype = Ardo::null, bool subtype = true) {
    Ardo::ObjectHandle made = parent.CreateChildOfClass(cls, archetype, subtype);
    made.SetStrValue("name", name);
    return made;
}

// With PERF_CTL_FIFO naming the control fifo of `perf record --control
// fifo:<fifo> -D -1`, perf samples the timed steps alone, not the models
// built for them.
inline void perfControl(const char* command) {
    static const char* fifo = getenv("PERF_CTL_FIFO");
    if (fifo) std::ofstream(fifo) << command << std::endl;
}

// The seconds `step()` takes.
template <class Step>
double seconds(Step&& step) {
    using Clock = std::chrono::steady_clock;
    perfControl("enable");
    const auto start = Clock::now();
    step();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    perfControl("disable");
    return elapsed;
}

}  // namespace CormelBench
