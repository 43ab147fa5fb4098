// Talvex XML documents, read by the XML backend and validated against the
// schema they name.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ardofuzz::talvexDocument(data, size);
    return 0;
}
