// Cormel2Talvex: translates a Cormel model into a Talvex document.
#include <csignal>
#include <iostream>

#include "program.h"

int main(int argc, char** argv) {
    // Past a file-size limit the signal would end the process at once,
    // silently and with the temporary files of the output left behind;
    // ignored, the write fails and the run reports it and cleans up.
    std::signal(SIGXFSZ, SIG_IGN);
    return Cormel2Talvex::runProgram(argc, argv, std::cout, std::cerr);
}
