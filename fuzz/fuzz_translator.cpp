// The program end to end on a MEM model: it writes its XML document or
// refuses the model, and ends only with one of its documented exit codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "fuzz_support.h"
#include "program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = ardofuzz::inputFile("model.qarn.mem", data, size);
    const std::string output = ardofuzz::workFolder() + "/out.xml";
    std::ostringstream out, err;
    const char* argv[] = {"Cormel2Talvex", input.c_str(), output.c_str()};
    const int code = Cormel2Talvex::runProgram(3, argv, out, err);
    // 0 after success, -1 for a model it refuses; 1 is for the command line,
    // which is always right here.
    if (code != 0 && code != -1) std::abort();
    // "Caught unknown exception" means something other than the framework's
    // own errors escaped the translation.
    if (err.str().find("Caught unknown exception") != std::string::npos) std::abort();
    return 0;
}
