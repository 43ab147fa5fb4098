// Helpers of the language tests: a private temp folder, meta queries by name,
// and the sets they compare.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ardo/uml.h"
#include "temp_folder.h"

namespace langtest {

using TempDir = ArdoTest::TempFolder;

inline std::set<std::string> names(const std::set<::Uml::Class>& classes) {
    std::set<std::string> out;
    for (const ::Uml::Class& c : classes) out.insert(c.name());
    return out;
}

inline ::Uml::Class classNamed(const ::Uml::Diagram& diagram, const std::string& name) {
    for (const ::Uml::Class& c : std::set<::Uml::Class>(diagram.classes()))
        if (std::string(c.name()) == name) return c;
    return ::Uml::Class();
}

// Handles in the given order have strictly ascending unique ids.
template <class H>
bool ascendingIds(const std::vector<const H*>& handles) {
    for (size_t i = 1; i < handles.size(); ++i)
        if (!(*handles[i - 1] < *handles[i])) return false;
    return true;
}

}  // namespace langtest
