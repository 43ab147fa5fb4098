// Cormel XML documents, read by the XML backend and validated against the
// schema generated from the Cormel diagram.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ardofuzz::cormelDocument(data, size);
    return 0;
}
