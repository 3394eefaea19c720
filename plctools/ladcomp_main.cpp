/*
 * Passes the arguments after the program name to ladcomp_run and exits with its status.
 */
#include "plctools/ladcomp.h"

#include <iostream>

int main(int argc, char** argv) {
    return ladcomp_run(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
