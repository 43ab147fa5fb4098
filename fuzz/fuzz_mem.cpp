// MEM files of the Cormel language, read by the in-memory store.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ardofuzz::memFile(data, size);
    return 0;
}
