// The converter's legacy text setup files: FUZZ_KIND 1 ZPH10.CFG, 2 ZPH10.TL,
// 3 ZPH10.OL.
#include <string>

#include "fuzz/fuzz_support.h"
#include "setupconv/legacy_text.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/tool_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    // Kept between inputs, so only a null pointer leads to allocation; the two calls below run for
    // every input.
    if (!machine_info) machine_info_alloc();
    alloc_job_data();
    alloc_tool_tables();
    switch (FUZZ_KIND) {
    // The braces end the scope of status and message here; without them the later case labels
    // would jump past their initialization, which C++ rejects.
    case 1: {
        fuzz_write("c/zph10/ZPH10.CFG", data, size);
        int status = 0;
        std::string message;
        read_legacy_config(&status, &message);
        break;
    }
    case 2:
        fuzz_write("c/zph10/ZPH10.TL", data, size);
        read_legacy_tools();
        break;
    case 3:
        fuzz_write("c/zph10/ZPH10.OL", data, size);
        read_legacy_offsets();
        break;
    }
    return 0;
}
