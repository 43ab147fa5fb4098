// MEM files of the Cormel language, read by the in-memory store.
#include <cstddef>
#include <cstdint>

#include "cormel.h"
#include "fuzz_support.h"
#include "open_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ardofuzz::openWalkAndClose(Cormel::diagram, ardofuzz::inputFile("model.mem", data, size));
    return 0;
}
