#include "setupconv/command_line.h"

#include <cstdlib>

int main(int argc, char** argv) {
    // The converter works on the files of its working folder, the host's
    // own: without a control root the drive root is the file system's root.
    if (!std::getenv("ZPH10_ROOT")) setenv("ZPH10_ROOT", "/", 1);
    return conv_main(argc, argv);
}
