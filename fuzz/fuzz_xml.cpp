// Talvex XML documents, read by the XML backend and validated against the
// schema they name.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "open_model.h"
#include "talvex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ardofuzz::openWalkAndClose(Talvex::diagram, ardofuzz::inputFile("model.xml", data, size));
    return 0;
}
