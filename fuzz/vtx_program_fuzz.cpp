// Conversational program files read (with the conversion of every older
// version) and recomputed: FUZZ_KIND 1 then checks the program and writes it
// again; 2 gives it to the control's Post command, which writes the program
// again, checks it and generates its G-code into the post directory of the
// scratch drive.
#include <climits>
#include <cstdio>
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/vantorix/operation_lists.h"
#if FUZZ_KIND == 2
#include "zph10/toolpath/post_commands.h"
#include "zph10/toolpath/post_output.h"
#endif

namespace {

void init_once() {
    static bool once = [] {
        if (!machine_info) machine_info_alloc();
        control_info.default_units_of_measure = 20;
        vtx_lists_init();
#if FUZZ_KIND == 2
        std::filesystem::create_directories(fuzz_native("c/zph10/post"));
        std::snprintf(vtx_post_path, sizeof vtx_post_path, "%s", "c:\\zph10\\post\\");
#endif
        return true;
    }();
    (void)once;
}

// What follows a clean read: checked and saved, or posted.
void use_program() {
#if FUZZ_KIND == 2
    vtx_post_program();
    fuzz_remove("c/zph10/post/fuzz.cnc");
    // Posting makes the posted program the current job; the next input
    // starts without one.
    job_data.current_job_path[0] = '\0';
#else
    vtx_check_program(VTX_LIST_PROGRAM);
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", "c:\\zph10\\out.vtx");
    vtx_save_program(VTX_LIST_PROGRAM);
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    init_once();
    fuzz_write("c/zph10/fuzz.vtx", data, size);
    vm_init_setup_values();
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", "c:\\zph10\\fuzz.vtx");
    vtx_load_program(VTX_LIST_PROGRAM, INT_MAX);
    if (!vtx_error_text[0]) {
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        vm_init_setup_values();
        use_program();
    }
    for (int list = 0; list < VTX_LIST_COUNT; ++list)
        vtx_list_clear(list);
    return 0;
}
