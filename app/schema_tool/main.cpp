// ArdoSchema: writes the XML Schema (or the DTD) that the XML model documents
// of a registered language need, so that models of that language can be kept
// as XML documents and read by the programs built on the framework.
//
//   ArdoSchema [--dtd | --inheritance] <Diagram> [<File>]
//
// The file defaults to the diagram's name followed by ".xsd" (".dtd"); it is
// written with CR LF line ends and replaced only when complete.
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "ardobase.h"
#include "platform/atomic_file.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "Usage: ArdoSchema [--dtd | --inheritance] <Diagram> [<File>]\n"
                 "Writes the XML Schema (flat, or with --inheritance one type per class extending its base)\n"
                 "or the DTD of the model documents of a language, e.g. ArdoSchema Cormel Cormel.xsd\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool dtd = false, inheritance = false;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--dtd")
            dtd = true;
        else if (arg == "--inheritance")
            inheritance = true;
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else
            names.push_back(arg);
    }
    if (names.empty() || names.size() > 2 || (dtd && inheritance)) return usage();
    const std::string file = names.size() == 2 ? names[1] : names[0] + (dtd ? ".dtd" : ".xsd");

    try {
        const Ardo::DiagramDescriptor& descriptor = Ardo::MetaDepository::findDiagram(names[0]);
        descriptor.initialiser();
        std::ostringstream text;
        if (dtd)
            Ardo::generateDtd(*descriptor.umldiagram, text);
        else
            Ardo::generateXsd(*descriptor.umldiagram, text, inheritance);
        platform::AtomicFile out(file);
        out.write(Ardo::schemaFileText(text.str()));
        out.commit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", file.c_str());
    return 0;
}
