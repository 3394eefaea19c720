// The PLC compilers on one source file: FUZZ_KIND 1 LADCOMP, 2 ZLADCOMP.
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plctools/ladcomp.h"
#include "plctools/zladcomp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    // Relative names: the working directory is the home directory.
    const std::string source = "fuzz.src";
    const std::string output = "fuzz.plc";
    fuzz_write("c/zph10/fuzz.src", data, size);
    std::ostringstream console;
    if (FUZZ_KIND == 1)
        ladcomp_run({source, output}, console);
    else
        zladcomp_run({"ZLADCOMP", source, output}, console);
    return 0;
}
