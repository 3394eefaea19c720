// The job run: registration, the block loop line by line (or the MDI input),
// the end of the program with the part count and repeats, and the end
// processing that turns the final status into the operator's messages,
// saves the job state and leaves the machine idle.
#include "zph10/jobrun/run_job.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/base/lock_file.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/spindle_output.h"
#include "zph10/executive/block_loop.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_loop.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/job_search.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/lookahead.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/spindle_link.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/graph/backplot.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/jobrun/jobrun_ports.h"
#include "zph10/jobrun/mdi.h"
#include "zph10/jobrun/program_listing.h"
#include "zph10/jobrun/run_menu.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/jog.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/probing/offset_library.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/shell_state.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/motor_temp.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

int mdi_jog_request = 0;
int program_error = 0;
int16_t part_counter = 0;
int job_repeat_switch = 0;

namespace {

std::string g_job_prompts[4];

bool actual() {
    return jp_environment == JP_ENV_ACTUAL;
}

void status_display(int action) {
    exec_status_display(action, nullptr);
}

bool backplot_shown() {
    return installed_operation_ports().backplot_active &&
           installed_operation_ports().backplot_active();
}

void card_function(int function) {
    int status = 0;
    send_card_function(function, &status);
}

// A card command of class 7 with its code and bytes 12..15.
std::string home_path(const char* name) {
    return std::string(cncreg_home_directory()) + name;
}

} // namespace

// The homing program zph10m.hom in the home directory, written when missing
// or empty (an older zph10.hom takes the new name first). It is written
// through a temporary file, so that a full disk or a kill never leaves a
// program that homes nothing. False when it cannot be written.
bool prepare_homing_program() {
    const std::string old_name = home_path("zph10.hom");
    const std::string name = home_path("zph10m.hom");
    if (osi_file_exists(osi_native_path_str(old_name))) osi_rename(old_name.c_str(), name.c_str());
    if (osi_file_size(name.c_str()) > 0) return true;
    bool driven[5];
    char letters[5];
    for (int a = 0; a < 5; ++a) {
        driven[a] = axis_is_driven(a) != 0;
        letters[a] = axis_letter(a);
    }
    char text[200];
    homing_program_text(driven, letters, text, sizeof text);
    return setup_replace_file(cncreg_home_directory(), "zph10m.hom",
                              reinterpret_cast<const uint8_t*>(text), std::strlen(text)) ==
           SETUP_WRITE_OK;
}

namespace {

void show_search_message(int mode) {
    char text[160];
    switch (mode) {
    case 1:
    case 2:
    case 3: {
        static const char* const keys[4] = {"", "@SEARCHING_FOR_LINE_FMT",
                                            "@SEARCHING_FOR_BLOCK_FMT", "@SEARCHING_FOR_TOOL_FMT"};
        static const char* const builtin[4] = {"", "Searching for line %d", "Searching for N%d",
                                               "Searching for T%d"};
        std::snprintf(text, sizeof text, get_translated_format(keys[mode], builtin[mode]),
                      search_target);
        break;
    }
    default:
        std::snprintf(text, sizeof text, "%s", tr("@SEARCHING_FOR_JCON_POINT"));
        break;
    }
    show_message(text, 0);
    oper_op_window(11, text);
}

// The block loop of a job through the executive's: the MDI blocks from the
// MDI screen, a program line that cannot be read reported.
int run_block_loop(int run_mode) {
    job_loop_watch watch;
    watch.next_mdi_block = mdi_next_block;
    const int status = job_block_loop(run_mode, &watch);
    if (status == JOB_LOOP_READ_ERROR) show_message(tr("@ERR_READ_FILE"), 3000);
    return status;
}

bool at_job_start() {
    const current_state_info_rec* s = current_state_info;
    return s->stack_level <= 0 && s->program[0] == CNCF_MEMORY_PROGRAM && s->line[0] <= 1 &&
           current_state_ipmodal->canned_repeats_left == 0 &&
           current_state_ipmodal->peck_count == 0;
}

// Counts the part of a finished run; true when the job runs again.
bool count_part() {
    const int setting = job_data.part_count;
    if (setting >= 0)
        ++part_counter;
    else if (part_counter >= 1)
        --part_counter;
    job_data_changed = 1;
    oper_statwin_update(2);
    if (!job_repeat_switch) return false;
    return (setting < 0 && part_counter >= 1) || (setting >= 1 && part_counter < setting);
}

// A tool change that never reported its end: the operator checks the tool
// library before the machine moves. False when the run is to end.
bool atc_fault_cleared() {
    if (!job_data.forced_tool_change || machine_param(160) == 0.0 || !misc_job_data) return true;
    char text[320];
    std::snprintf(text, sizeof text,
                  "***** WARNING: Possible ATC Fault *****\nThe PLC system reports carousel bin "
                  "%d.\nThe tool in the spindle is T%d.\nThe tool library should be "
                  "checked.\nTo clear the fault and continue press Y.",
                  misc_job_data->atc_bin, misc_job_data->tool_in_spindle);
    const int key = show_message_wait_key(text);
    if (key != 'Y' && key != 'y') return false;
    job_data.forced_tool_change = 0;
    job_data_changed = 1;
    return true;
}

// Background passes until one reports a status.
int pass_until_status() {
    int s = 0;
    do
        exec_background_pass(0, &s);
    while (s == 0);
    return s;
}

// The card after an operator cancel: held for a resume when the run was
// interrupted, else stopped. A status while the feed comes to rest gives up
// the resume.
void stop_card_for_cancel() {
    if (!job_interrupted || current_state_ipmodal->rigid_tap_active) {
        card_function(2);
        return;
    }
    card_function(4);
    for (;;) {
        int s = 0;
        exec_background_pass(0, &s);
        if (s) {
            card_function(2);
            job_interrupted = 0;
            return;
        }
        // Idle, or held at rest (this card's paused state 3).
        const int motion = current_state_info->run_state;
        if (motion == 0 || motion == 2 || motion == 3) return;
    }
}

// An interrupted job: the card drops what it still holds behind the point
// the machine reached and the executive forgets what was queued, so that
// the stopped machine and the records agree and the job can be resumed.
void end_interrupted_stop(int status) {
    if (!job_interrupted || current_state_ipmodal->rigid_tap_active || status != STATUS_CANCEL ||
        (master_phase != EXEC_PHASE && master_phase != PARSE_PHASE))
        return;
    card_function(37);
    int s = pass_until_status();
    if (s == 13) {
        card_function(1);
        do
            exec_background_pass(0, &s);
        while (s == 13);
    }
    parse_info->cutter_comp = 40;
    parse_info->chain_comp = 40;
    for (int channel = 0; channel < MAX_PARSE_CHANNELS; ++channel)
        saqs_clear(jp_channel_saqs(channel));
    op_buffer_clear(post_exec_queue);
    decel_init();
    // A level the card has not reported yet (negative) names no line.
    const int level = current_state_info->stack_level;
    exec_info->stack_level = level;
    if (level >= 0 && level < JP_STACK_LEVELS) {
        exec_info->line_number = current_state_info->line[level];
        exec_info->program_number = current_state_info->program[level];
    }
    std::memcpy(exec_ipmodal, current_state_ipmodal, sizeof(ipmodal));
    ipmodal_mark_unchanged(exec_ipmodal);
    if (s == 0) {
        card_function(5);
        end_card_motion(&s);
        if (s == STATUS_FINISHED) s = 0;
    }
    if (s) {
        card_function(2);
        job_interrupted = 0;
    }
}

// The keys queued during a job run were its run keys: they go. An MDI
// run's are the keys typed ahead of the next block, or of the menu below
// when MDI was left: they stay, so that the keys give the same blocks
// whether they are typed during a block or after it.
void save_job_state(bool keep_keys) {
    int status = 0;
    const char* home = cncreg_home_directory();
    send_machine_setup(&status);
    if (!keep_keys) key_queue_flush();
    send_card_function(255, &status);
    jpm_save_current_state();
    save_job_file(home);
    if (wcs_data.wcs_file_resave) {
        jpm_save_wcs_table();
        save_wcs_file(home);
    }
    if (tool_library) {
        tool_descriptor_t& d = tool_library->sett_struct_ptr;
        if (d.offset_library_state && save_offset_library(home)) d.offset_library_state = 0;
        if (d.tool_library_state && save_tool_library(home)) d.tool_library_state = 0;
    }
    if (parameters_changed) save_parameter_file(home);
    dro_update(4);
    if (!keep_keys) key_queue_flush();
    restore_enable_mask();
    screen_blank(2);
    if (jog_panel_shown()) hide_jog_panel();
}

} // namespace

run_end_message run_end_message_for(int status) {
    const status_message& m = status_message_for(status);
    return {m.detail, m.cancel, m.stop, m.error};
}

void homing_program_text(const bool driven[5], const char letters[5], char* out, int size) {
    std::string text;
    char line[40];
    if (driven[2]) {
        std::snprintf(line, sizeof line, "M92/%c\nM26/%c\n", letters[2], letters[2]);
        text += line;
    }
    for (int a : {0, 1, 3, 4}) {
        if (!driven[a]) continue;
        std::snprintf(line, sizeof line, "M%2d/%c\nM26/%c\n", a == 1 ? 92 : 91, letters[a],
                      letters[a]);
        text += line;
    }
    std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

namespace {

// What one run keeps between its start, its repeats and its end.
struct run_record {
    int run_mode = 0;
    int search = 0;
    const char* extra_path = nullptr;
    int status = 0;
    bool started = true;
    std::string saved_job_path;
    std::string lock_path;
};

// Start of the run: the run state, the homing program of a home run, the
// spindle, the run screen and the work offsets kept for a resume.
void run_job_start(run_record& r) {
    const int run_mode = r.run_mode;
    const int search = r.search;
    int& status = r.status;
    handwheels_off();
    feed_override_limit_reset();
    mdi_jog_request = 0;
    cycle_start_requested = 0;
    job_interrupted = 0;
    program_error = 0;
    // The line a job message of this run names, 0 while none has.
    last_job_error.line_number = 0;
    run_state.control_mode = run_mode;
    run_state.search_mode = search;
    run_state.global_search_mode = search;
    run_state.run_mode = run_mode;
    if (run_mode == 5) {
        r.saved_job_path = job_data.current_job_path;
        run_state.control_mode = 1;
        show_rapid_override_key();
        if (installed_executive_ports().waterjet_active &&
            installed_executive_ports().waterjet_active()) {
            status = STATUS_WATERJET_HOME;
        } else if (!prepare_homing_program()) {
            show_message(tr("@ERR_OPEN_FILE"), 3000);
            r.started = false;
        } else {
            std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                          home_path("zph10m.hom").c_str());
        }
    }
    if (r.started && status == 0) {
        if (actual()) init_spindle_control(&status);
    }
    if (r.started && status == 0) {
        if (installed_jobrun_ports().run_clock_start) installed_jobrun_ports().run_clock_start();
        block_mode_active = run_mode == 1 && (block_mode_setting || plc_get_bit(158) == 1);
        // The run screen, unless the backplot has the screen.
        if (!backplot_shown()) {
            if (run_mode == 5) {
                softkey_clear_all();
                show_rapid_override_key();
            } else {
                show_run_soft_keys();
            }
            oper_op_window(10, "");
            // The body is the listing's: the run menu's texts go.
            scr_set_viewport(region_body);
            scr_clear_viewport();
            status_display(2);
        }
        if (search != 4) {
            set_resume_wcs_table_flag(0);
            for (int w = 0; w < JOB_WCS_SETS; ++w)
                for (int a = 0; a < 5; ++a)
                    job_data.saved_work_offsets[w][a] = current_state_ipmodal->wcs_origin[w][a];
        } else if (resume_wcs_table_flag()) {
            for (int w = 0; w < JOB_WCS_SETS; ++w)
                for (int a = 0; a < 5; ++a)
                    current_state_ipmodal->wcs_origin[w][a] = job_data.saved_work_offsets[w][a];
        }
    }
}

// The run, repeated while the job repeats.
// The program of the run: a job on the removable drive, with the drive's
// cache on, runs from its local copy (refreshed when the source is newer).
int register_run_program(int run_mode, const char* extra_path) {
    const char* job = job_data.current_job_path;
    if (run_mode == 2 || conversational_preview_active || !hd2_cache_enabled() ||
        !is_removable_drive_path(job))
        return job_register_program(run_mode, extra_path);
    cncreg_clear();
    std::string path = hd2_cached_name(job);
    if (extra_path) path += extra_path;
    return cncreg_register_file(path.c_str());
}

void run_job_repeats(run_record& r) {
    const int run_mode = r.run_mode;
    const int search = r.search;
    int& status = r.status;
    bool repeating = false;
    while (r.started && status == 0) {
        if (installed_jobrun_ports().run_clock_start) installed_jobrun_ports().run_clock_start();
        if (actual() && motor_temperature_level() >= 1) {
            status = STATUS_MOTOR_OVERTEMP;
            break;
        }
        const int program = register_run_program(run_mode, r.extra_path);
        if (program < 0) {
            status = STATUS_OPEN_ERROR;
            break;
        }
        if (run_mode != 2) {
            r.lock_path = osi_native_path_str(job_data.current_job_path);
            create_lock_file(r.lock_path);
        }
        job_begin(run_mode, program, &status);
        if (status) break;
        if (run_mode == 2) {
            mdi_begin();
        } else {
            job_begin_motion(search, &status);
            if (status) break;
            if (search)
                show_search_message(search);
            else
                program_listing_display(1);
        }
        if (actual() && !atc_fault_cleared()) {
            status = STATUS_CANCEL;
            break;
        }
        if (run_mode != 2) {
            // The older consoles run the first block without the start stop.
            const bool start_stop = !repeating && !search && run_mode != 5 &&
                                    !block_mode_active && !control_info.console_option;
            job_begin_first_block(start_stop, &status);
            if (status) break;
        }
        status = run_block_loop(run_mode);
        if (status == STATUS_CANCEL) break;
        const bool repeat_asked = status == STATUS_END_OF_PROGRAM;
        if (status != 0 && status != STATUS_END_OF_PROGRAM) break;
        status = job_end_of_program();
        if (status == STATUS_CANCEL) break;
        if (search && run_state.global_search_mode != 0) {
            if (status == STATUS_FINISHED)
                status = search == 4 ? STATUS_RESUME_NOT_FOUND : STATUS_SEARCH_LINE_NOT_FOUND;
            break;
        }
        if (status != STATUS_FINISHED) break;
        if (run_mode == 1 && count_part() && !repeat_asked) {
            repeating = true;
            msg_log_init(cncreg_home_directory());
            if (!r.lock_path.empty()) remove_lock_file(r.lock_path);
            status = 0;
            continue;
        }
        if (run_mode == 1 && repeat_asked && job_repeat_switch &&
            ((job_data.part_count < 0 && part_counter >= 1) ||
             (job_data.part_count >= 1 && part_counter < job_data.part_count))) {
            repeating = true;
            msg_log_init(cncreg_home_directory());
            status = 0;
            continue;
        }
        break;
    }
}

// End processing of a run that started: the card's state, the resume point,
// the end message and the retract of an interrupted job.
void run_job_end(const run_record& r) {
    const int run_mode = r.run_mode;
    const int search = r.search;
    const int status = r.status;
    if (spindle_started == 1) delay_ms(100);
    spindle_started = 0;
    if (actual()) {
        if (status == STATUS_CANCEL) stop_card_for_cancel();
        delay_ms(100);
        ucs_read_card_state();
        ucs_apply_executed_ops();
        // A run started by a search is a job run like any other once the
        // search has found its point: it can be resumed too.
        if (run_mode == 1 && (!search || run_state.global_search_mode == 0) && !r.saved_job_path.size()) {
            if (!at_job_start()) jsearch_save_resume_point();
        }
        end_interrupted_stop(status);
    }
    // A finished job leaves nothing to resume, also when it was itself a
    // resume: offering it again would cut the rest of the part twice.
    if (status == STATUS_FINISHED && run_mode == 1 && actual() &&
        (!search || run_state.global_search_mode == 0) && r.saved_job_path.empty())
        jsearch_reset();
    const run_end_message m = run_end_message_for(status);
    // A job refused by compensation lists the line its message names, as a
    // parse error does, not the line where the job stood.
    const bool refused_line = status == STATUS_COMP && run_mode == 1 && last_job_error.line_number > 0;
    if (m.error || refused_line) program_error = job_listing_pending = 1;
    oper_op_window(12, "");
    if (status == STATUS_OPEN_ERROR) {
        // The file is the job, named in drive-letter form.
        char text[OSI_PATH_MAX + 100];
        std::snprintf(text, sizeof text, tr(m.detail),
                      osi_dos_path_str(job_data.current_job_path).c_str());
        oper_op_window(11, text);
    } else if (m.detail) {
        oper_op_window(11, tr(m.detail));
    }
    // A stop the operator can resume is said to be one, not a cancel.
    const bool resumable = actual() && job_interrupted && status == STATUS_CANCEL && run_mode == 1;
    // Leaving MDI with Esc ends no job: nothing is said about one.
    const bool mdi_left = run_mode == 2 && status == STATUS_CANCEL;
    if (resumable)
        oper_op_window(11, tr("@JOB_INTERRUPTED_MESSAGE"));
    else if (m.cancel && !mdi_left)
        oper_op_window(11, tr(m.cancel));
    // An interrupted job leaves the tool clear of the part.
    if (actual() && job_interrupted && !current_state_ipmodal->rigid_tap_active &&
        run_mode == 1) {
        oper_op_window(13, "");
        tool_check_retract(1);
        oper_op_window(14, "");
    }
    if (m.stop && actual()) {
        card_function(2);
        delay_ms(100);
    }
    jp_reset_to_current_state();
}

// Always, also when the run did not start: the screen and the run state
// back to the menus'.
void run_job_restore(const run_record& r) {
    const int run_mode = r.run_mode;
    if (run_mode == 2) {
        mdi_end();
        if (installed_jobrun_ports().lay_out_screen) installed_jobrun_ports().lay_out_screen();
    } else {
        if (r.search) show_message("", -1);
        program_listing_display(0);
    }
    if (run_mode == 5) {
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      r.saved_job_path.c_str());
        oper_statwin_update(2);
    }
    block_mode_setting = 0;
    stops_setting = 0;
    run_state.control_mode = 0;
    run_state.search_mode = 0;
    run_state.global_search_mode = 0;
    jpm_reset_master_ipmodal();
    if (actual()) save_job_state(run_mode == 2);
    if (!r.lock_path.empty()) remove_lock_file(r.lock_path);
    // The main menu opens the run menu at once for the resume.
    if (job_interrupted) reenter_run_menu = 1;
    run_state.control_mode = 0;
    handwheels_rearm();
}

} // namespace

void run_job(int run_mode, int search, const char* extra_path) {
    if (!(run_mode == 1 || run_mode == 5 || run_mode == 2) || search < 0 || search > 4) return;
    run_record r;
    r.run_mode = run_mode;
    r.search = search;
    r.extra_path = extra_path;
    run_job_start(r);
    run_job_repeats(r);
    if (r.started) run_job_end(r);
    run_job_restore(r);
    // An interrupted job stands with the tool clear of the part for the
    // operator to check it: the spindle and the coolant stop. The resume
    // starts them again before it moves back.
    if (r.started && run_mode == 1 && job_interrupted && actual()) {
        run_machine_function(5, -1);
        run_machine_function(9, -1);
    }
}

void show_run_soft_keys() {
    const TColor text = scr_colors[SC_SOFTKEY_TEXT], back = scr_colors[SC_BACKGROUND],
                 frame = scr_colors[SC_FRAME];
    softkey_clear_all();
    const bool feed_keys = console_info[console_row()].flags[3] != 0;
    if (feed_keys) {
        softkey_set_cell(1, "\\Feed\\-1%", text, back, frame);
        softkey_set_cell(2, "\\Feed\\+1%", text, back, frame);
    }
    if (run_state.control_mode == 2) {
        softkey_set_cell(1, tr("@ESC_EXIT_BUTTON"), text, back, frame);
    } else {
        softkey_set_cell(3,
                         tr(job_repeat_switch ? "@JOB_REPEAT_ON_BUTTON" : "@JOB_REPEAT_OFF_BUTTON"),
                         text, back, frame);
        softkey_set_cell(
            4, tr(block_delete_switch ? "@BLOCK_SKIPS_ON_BUTTON" : "@BLOCK_SKIPS_OFF_BUTTON"), text,
            back, frame);
        if (block_mode_active && plc_get_bit(158) != 1)
            softkey_set_cell(5, tr("@AUTO"), text, back, frame);
        if (stops_setting) softkey_set_cell(6, tr("@RUN_STOPS_BUTTON"), text, back, frame);
        if (runtime_backplot) softkey_set_cell(8, "Graph", text, back, frame);
        softkey_set_cell(10, tr("@EDIT_BUTTON"), text, back, frame);
    }
    if (feed_keys) softkey_set_cell(7, "\\Feed\\Hold", text, back, frame);
    show_rapid_override_key();
}

void show_rapid_override_key() {
    const TColor text = scr_colors[SC_SOFTKEY_TEXT], back = scr_colors[SC_BACKGROUND],
                 frame = scr_colors[SC_FRAME];
    softkey_set_cell(9, plc_get_bit(159) == 1 ? "\\Rapid\\Off" : "\\Rapid\\On", text, back, frame);
}

void toggle_rapid_override() {
    rapid_override_on = !rapid_override_on;
    card_function(rapid_override_on ? 40 : 41);
    const uint32_t start = ms_clock();
    while (ms_since(start) < 100 && (plc_get_bit(159) == 1) != (rapid_override_on != 0))
        delay_ms(1);
    if (run_state.control_mode == 1 || run_state.control_mode == 2)
        show_run_soft_keys();
    else
        show_rapid_override_key();
}

void sync_rapid_override() {
    const int bit = plc_get_bit(159);
    if (bit < 0) return;
    if ((bit == 1) != (rapid_override_on != 0)) toggle_rapid_override();
}

void build_job_start_prompts() {
    static const char* const keys[4] = {"", "@RESTART_JOB_FMT", "@RESUME_JOB_FMT",
                                        "@CYCLE_START_BEGIN_FMT"};
    const char* name = console_info[console_row()].start_key_name;
    for (int i = 1; i < 4; ++i) {
        char buf[160];
        std::snprintf(buf, sizeof buf, get_translated_format(keys[i], "Press %s"),
                      name ? name : "");
        g_job_prompts[i] = buf;
    }
}

const char* job_start_prompt(int which) {
    return which >= 1 && which <= 3 ? g_job_prompts[which].c_str() : "";
}

namespace {
// The operator at a program stop: the start prompt until cycle start (0),
// Esc (3), the console cancel (514) or a fault (3).
int program_stop_wait() {
    show_message(job_start_prompt(2), 0);
    int answer = 0;
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        if (key == KEY_ESC) {
            answer = STATUS_CANCEL;
            break;
        }
        if (key == KEY_CONSOLE_CANCEL) {
            answer = KEY_CONSOLE_CANCEL;
            break;
        }
        if (key == KEY_CONSOLE_START || key == KEY_ALT_S) break;
        if (key == ' ') feed_hold();
        if (key == KEY_UP) continue;
        if (cycle_start_requested) {
            cycle_start_requested = 0;
            break;
        }
    }
    show_message("", -1);
    return answer;
}
} // namespace

void jobrun_executive_ports(executive_ports& ports) {
    // At the continue of a search the search message gives way to the listing.
    ports.job_continue_display = [] {
        show_message("", -1);
        program_listing_display(1);
    };
    ports.program_stop_wait = program_stop_wait;
}

void jobrun_graph_ports(graph_ports& ports) {
    ports.register_job_program = [] { return register_run_program(1, nullptr); };
}
