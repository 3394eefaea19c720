// The block parser and the expression evaluator on G-code: FUZZ_KIND 1 takes
// the input as one block, 2 as a whole program read through the line stream.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/evaluator.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/parser.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

// An inch mill with X, Y, Z and a rotary A, in the parse phase.
void init_executive() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz_root_init();
    machine_info_alloc();
    alloc_job_data();
    control_info.default_units_of_measure = 20;
    control_info.display_units_of_measure = 20;
    const char letters[5] = {'X', 'Y', 'Z', 'A', 'N'};
    for (int a = 0; a < 5; ++a)
        axis_info[a].label = letters[a];
    machine_info->p[35] = 7;
    if (jp_env_alloc() != 0) __builtin_trap();
    jp_set_environment(JP_ENV_ACTUAL);
    jp_set_master_phase(EXEC_PHASE);
    jp_set_master_phase(PARSE_PHASE);
    cncreg_init();
    cncreg_set_home_directory(fuzz_home());
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "c:\\zph10\\O0001.cnc");
}

void reset_block_state() {
    parse_ipmodal->WCS_number = 1;
    jpm_reset_parse();
    eval_init_variables();
    tg_set_tolerance(0.0001);
}

void parse_line(char* line) {
    job_stream->block_text = line;
    int status = 0;
    parse_block_text(1, &status);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    init_executive();
    reset_block_state();
    if (FUZZ_KIND == 1) {
        std::string line(reinterpret_cast<const char*>(data), std::min<size_t>(size, 1024));
        line.resize(std::strlen(line.c_str()));
        parse_line(line.data());
        return 0;
    }
    fuzz_write("c/zph10/O0001.cnc", data, size);
    int status = 0;
    cncf_stream_rec* stream = cncfs_create_stream(0, 1, &status);
    if (!stream) return 0;
    cncfs_open_program(stream, 1, &status);
    // A bounded number of lines: a program is read once, top to bottom.
    for (int n = 1; status == 0 && n <= 4000; ++n) {
        char* text = cncfs_get_line(stream, n, nullptr, &status);
        if (!text || status) break;
        std::string line(text);
        parse_line(line.data());
    }
    cncfs_destroy_stream(stream);
    return 0;
}
