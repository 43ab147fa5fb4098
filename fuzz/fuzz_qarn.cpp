// Projects of the modeling environment (".qarn" files) of the Cormel
// language, read by the environment backend.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ardofuzz::qarnProject(data, size);
    return 0;
}
