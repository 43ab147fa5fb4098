// Cormel2Talvex: translates a Cormel model into a Talvex document.
#include <iostream>

#include "program.h"

int main(int argc, char** argv) { return Cormel2Talvex::runProgram(argc, argv, std::cout, std::cerr); }
