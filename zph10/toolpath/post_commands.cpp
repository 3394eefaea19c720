#include "zph10/toolpath/post_commands.h"

#include <cstdio>
#include <cstring>

#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/job_messages.h"
#include "zph10/files/load_flow.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/vantorix/operation_lists.h"

std::string vtx_post_output_path() {
    if (oneshot_mode) return std::string(vtx_post_path) + "oneshot.cnc";
    std::string name;
    osi_fnsplit(vtx_program_path, nullptr, nullptr, &name, nullptr);
    return std::string(vtx_post_path) + name + ".cnc";
}

std::string vtx_graph_output_path() {
    return std::string(vtx_post_path) + "convgraf._nc";
}

int vtx_check_and_post(const char* output_path) {
    if (!vtx_check_program(VTX_LIST_PROGRAM))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, vtx_last_error_text);
    // A long post (a large clean-out's computation) ends at Esc, leaving no
    // file; the program stays as it is.
    return vtx_post_to_file(output_path, true);
}

int vtx_post_program() {
    if (vtx_save_program(VTX_LIST_PROGRAM) != 0)
        return vtx_post_error(VTX_POST_FILE_ERROR,
                              vtx_error_text[0] ? vtx_error_text : tr("Error saving file"));
    vtx_program_modified = 0;
    vtx_backup_delete();
    const int status = vtx_check_and_post(vtx_post_output_path().c_str());
    if (status == 0) add_load_history(job_data.current_job_path);
    // A generator's refusal of a block (a tool path that would cut a wall)
    // waits for a key, goes to the message log, and the editor opens that
    // block as it does for the check's refusals. The log keeps only numbered
    // messages at the default log level, so the entry carries the post's
    // failure number.
    if (status != 0 && status != VTX_POST_CANCELLED && vtx_post_refused_block != 0 && vtx_checked_block == 0) {
        char entry[sizeof vtx_post_error_msg + 64];
        std::snprintf(entry, sizeof entry,
                      tr("@POST_REFUSED_LOG_FMT"),
                      vtx_post_error_msg);
        log_message(entry, 1, cncreg_home_directory());
        // A caller without the keyboard (a headless post) has no key to wait for.
        if (zph10keys_initialized) show_message_wait_key(vtx_post_error_msg);
        vtx_checked_block = vtx_post_refused_block;
    }
    return status;
}

int vtx_post_graph_file() {
    graph_state.vtx_graph_preview = 1;
    const int status = vtx_check_and_post(vtx_graph_output_path().c_str());
    graph_state.vtx_graph_preview = 0;
    return status;
}

int vtx_graph_program(int view) {
    const int status = vtx_post_graph_file();
    if (status != 0) return status;
    // The job run takes the preview file instead of the current job while
    // this is set.
    const int was_active = conversational_preview_active;
    conversational_preview_active = 1;
    graph_state.vtx_graph_preview = 1;
    // The graph is titled with the edited program, not the current job.
    std::snprintf(graph_state.vtx_graph_preview_path, sizeof graph_state.vtx_graph_preview_path,
                  "%s", vtx_program_path);
    graph_screen(1, 0, view);
    graph_state.vtx_graph_preview = 0;
    conversational_preview_active = was_active;
    return 0;
}
