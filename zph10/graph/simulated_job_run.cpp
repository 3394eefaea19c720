// The job run in the simulation environment: the least behaviour of the job
// run's simulated path until the owning unit lands (registration, begin of
// processing, the block loop line by line, end of processing).
#include "zph10/graph/graph_engine.h"

#include "zph10/executive/block_loop.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/setup/job_file.h"

void graph_sim_run_job(int search_mode, int* status) {
    *status = 0;
    jpm_reset_master_ipmodal();
    ipm_store(master_ipmodal, master_ipmodal->search_mode, search_mode ? 1 : 0);
    cncreg_clear();
    const int program = cncreg_register_file(job_data.current_job_path);
    jp_start_exec(1, program, 1, status);
    if (*status == 0) jp_start_parse(status);
    if (*status == 0) cncfs_open_program(job_stream->cncf_stream, program, status);
    if (*status == 0) parse_info->stack_program[0] = program;
    if (*status) {
        jp_reset_to_current_state();
        return;
    }
    bool finished = false;
    for (int line = 1;; line = parse_info->stack_line[0] + 1) {
        int offset = 0;
        char* text = cncfs_get_line(job_stream->cncf_stream, line, &offset, status);
        if (*status == 310) {
            *status = 0;
            finished = true;
            break;
        }
        if (*status) break;
        parse_info->stack_line[0] = line;
        parse_info->stack_line_offset[0] = offset;
        job_stream->block_text = text;
        process_blocks(status);
        if (*status == STATUS_M99 || *status == STATUS_END_OF_PROGRAM) {
            *status = 0;
            finished = true;
            break;
        }
        if (*status) break;
    }
    // After an error break, held segments are not flushed.
    if (finished) {
        flush_held_segments();
        jp_end_parse(status);
        if (*status == 0) jp_end_exec(status);
        // A 1 from either closing call counts as success, so the range check still runs.
        if (*status == 1) *status = 0;
        if (*status == 0 && graph_range.kind != 0 && !graph_range.started)
            job_message(EXEC_PHASE, "@BP_RANGE_INVALID_ERR");
    }
    // Status 3 out of the loop ends quietly, since finished is then false.
    if (*status != 0 && *status != 3)
        graph_show_job_message();
    else if (finished && graph_message[0])
        graph_show_job_message();
    jp_reset_to_current_state();
    jpm_reset_master_ipmodal();
}
