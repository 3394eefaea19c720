/*
 * Hands the command line, argv[0] included, to zladcomp_run, printing on standard output.
 */
#include "plctools/zladcomp.h"

#include <iostream>

int main(int argc, char** argv) {
    return zladcomp_run(std::vector<std::string>(argv, argv + argc), std::cout);
}
