// Conversational program files: read (with the conversion of every older
// version), then recomputed, checked and written again.
#include <climits>
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/vantorix/operation_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    static bool once = [] {
        if (!machine_info) machine_info_alloc();
        control_info.default_units_of_measure = 20;
        vtx_lists_init();
        return true;
    }();
    (void)once;
    fuzz_write("c/zph10/fuzz.vtx", data, size);
    vm_init_setup_values();
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", "c:\\zph10\\fuzz.vtx");
    vtx_load_program(VTX_LIST_PROGRAM, INT_MAX);
    if (!vtx_error_text[0]) {
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        vm_init_setup_values();
        vtx_check_program(VTX_LIST_PROGRAM);
        std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", "c:\\zph10\\out.vtx");
        vtx_save_program(VTX_LIST_PROGRAM);
    }
    for (int list = 0; list < VTX_LIST_COUNT; ++list)
        vtx_list_clear(list);
    return 0;
}
