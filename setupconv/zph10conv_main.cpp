/*
 * Hands the command line to conv_main and returns its result as the exit status.
 */
#include "setupconv/command_line.h"

int main(int argc, char** argv) {
    return conv_main(argc, argv);
}
