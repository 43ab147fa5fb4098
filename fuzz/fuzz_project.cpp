// Project archives (zip files holding a project document and its member
// networks), opened as a project with changes lost.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ardofuzz::projectArchive(data, size);
    return 0;
}
