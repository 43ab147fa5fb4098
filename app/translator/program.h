// The command-line program: arguments, the two data networks, the report on
// the console and the exit code. main only forwards to runProgram, so tests
// can run the whole program in-process.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace Cormel2Talvex {

// The name of the document for an input model: the input name with its first
// ".qarn" (or, when it has none, its first ".QARN") replaced by
// "_Talvex.xml". Empty when the name has neither.
std::optional<std::string> derivedOutputName(const std::string& inputName);

// The output name given on the command line: used as given when it contains
// ".xml" anywhere, otherwise with ".xml" appended.
std::string explicitOutputName(const std::string& argument);

// Runs the program. Returns the process exit code: 0 after success, 1 for a
// usage or extension error and for an output that is the input file, -1 when the translation failed (the output file
// is then left as it was before the run).
int runProgram(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace Cormel2Talvex
