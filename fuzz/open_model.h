// Opens a model file of a language through the framework's normal path (the
// dispatching network picks the backend by extension), walks it and closes
// it without saving. Only the framework's own errors count as a clean
// refusal; anything else escapes and libFuzzer reports it. Answers whether
// the file opened (the seed corpora are expected to).
#pragma once

#include <string>

#include "ardo/data_network.h"
#include "walk.h"

namespace ardofuzz {

inline bool openWalkAndClose(const Ardo::DiagramDescriptor& diagram, const std::string& path) {
    Ardo::DispatchingDataNetwork network(diagram);
    try {
        network.OpenExisting(path, "", Ardo::CHANGES_LOST_DEFAULT);
    } catch (const Ardo::ardo_exception&) {
        return false;
    }
    walkModel(network.GetRootObject());
    network.CloseNoUpdate();
    return true;
}

}  // namespace ardofuzz
