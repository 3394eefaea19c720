#include "zph10/executive/block_loop.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/card/card_link.h"
#include "zph10/executive/block_index.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/parser.h"
#include "zph10/executive/sub_calls.h"
#include "zph10/executive/user_file_names.h"

int block_delete_switch = 0;

namespace {

constexpr int FIRST_INLINE_PROGRAM = 9100;
constexpr int LAST_INLINE_PROGRAM = 9999;

bool is_inline_definition(const parse_block_rec* b) {
    return b->kind == 1 && (b->word_flags & PB_O_GIVEN) &&
           b->program_word >= FIRST_INLINE_PROGRAM && b->program_word <= LAST_INLINE_PROGRAM;
}

bool feed_in_limits(double feed) {
    if (machine_default_units() == 21) return feed >= 0.003 && feed <= 999999.999;
    return feed >= 0.0001 && feed <= 39370.0787;
}

void report_parse_status(int parse_status) {
    job_message(PARSE_PHASE, parse_status_text(parse_status));
}

// The graph's block range, followed in the simulation at level 0.
void follow_graph_range(int* status) {
    *status = 0;
    if (jp_environment != JP_ENV_SIMULATION || parse_info->top != 0 || graph_range.kind == 0)
        return;
    const int value =
        graph_range.kind == 1 ? parse_info->stack_line[0] : parse_info->stack_block_number[0];
    if (!graph_range.started) {
        if (value < graph_range.first) return;
        ipm_store(master_ipmodal, master_ipmodal->graph_suppress, 0);
        graph_range.started = 1;
        queue_graph_event(1, status);
        if (*status) return;
        // A range of one line ends on the line that starts it.
    }
    if (value == graph_range.last) {
        graph_range.end_reached = 1;
    } else if ((graph_range.end_reached || value > graph_range.last) && !graph_range.stopped) {
        // Past the last value, also when no block carries that value itself
        // (N10..N25 over N10, N20, N30 ends before N30).
        graph_range.end_reached = 1;
        ipm_store(master_ipmodal, master_ipmodal->graph_suppress, 1);
        graph_range.stopped = 1;
    }
}

// A rapid block (G0 given, or no motion word while G0 is modal) or an M25
// block, with no non-modal G code but G10, G28, G29, G30 and no active cycle,
// or any M6 block: the job continues after it rather than before it.
bool is_resume_block(const parse_block_rec* b) {
    if (b->m_code == 6) return true;
    const bool rapid =
        b->g_motion == 0 || (b->g_motion == PB_NOT_GIVEN && parse_info->move_mode == 0);
    if (!rapid && b->m_code != 25) return false;
    const int g = b->g_nonmodal;
    if (g != PB_NOT_GIVEN && g != 10 && g != 28 && g != 29 && g != 30) return false;
    const int cycle =
        b->g_canned_cycle != PB_NOT_GIVEN ? b->g_canned_cycle : parse_info->cycle_code;
    return cycle == 80;
}

bool cycle_active(const parse_block_rec* b) {
    if (b->kind != 1) return false;
    return b->g_canned_cycle != PB_NOT_GIVEN ? b->g_canned_cycle != 80
                                             : parse_info->cycle_code != 80;
}

} // namespace

bool is_block_delete_line() {
    const char* p = job_stream->block_text;
    if (!p) return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == '/';
}

double move_length_times(double k, double x, double y, double z) {
    return k * std::sqrt(x * x + y * y + z * z);
}

double inverse_time_feed_rate() {
    const parse_block_rec* b = parse_block;
    const int distance =
        b->g_distance_mode != PB_NOT_GIVEN ? b->g_distance_mode : parse_info->distance_mode;
    double v[3];
    for (int a = 0; a < 3; ++a) {
        const double here = parse_info->reached_position[a] - parse_info->parse_offsets[a];
        const bool given = (b->axis_mask & (1 << a)) != 0;
        if (distance == 91)
            v[a] = given ? b->axis_value[a] : 0.0;
        else
            v[a] = (given ? b->axis_value[a] : here) - here;
    }
    parse_info->inverse_time_feed = move_length_times(b->feed, v[0], v[1], v[2]);
    if (parse_info->inverse_time_feed == 0.0)
        parse_info->inverse_time_feed = parse_info->inverse_time_f;
    if (machine_param_int(56) & 8) return parse_info->inverse_time_feed;
    if (parse_info->inverse_time_f == 0.0) return 10.0;
    return 0.75 * parse_info->inverse_time_f + 0.25 * parse_info->inverse_time_feed;
}

void process_blocks(int* status) {
    *status = 0;
    job_stream->catch_up_pending = 0;
    const int top = parse_info->top;
    for (;;) {
        // Block delete: the switch is read once the machine has reached the
        // first "/" line of a run.
        bool deleted = false;
        if (!is_block_delete_line()) {
            parse_info->loop_state = 0;
        } else {
            if (!parse_info->loop_state) {
                if (!parse_info->branch_state) {
                    // Inside a held compensated run the machine has not
                    // reached this line: reading the switch now would be
                    // reading it early.
                    if (cc_run_is_held()) return cc_refuse_live_read(status);
                    wait_motion_stop(0, status);
                    if (*status) return;
                }
                parse_info->loop_state = 1;
            }
            if (block_delete_switch) {
                clear_parse_block();
                deleted = true;
            }
        }

        if (!deleted) {
            int ps = 0;
            if (parse_info->branch_state > 0) {
                parse_block_text(0, &ps);
                ps = 0;
            } else {
                parse_block_text(1, &ps);
            }
            // Lines passed over by a branch scan leave the feed history alone.
            // Inverse time (rarely on) is tested first.
            if (parse_info->inverse_time && (ps == 0 || ps == 1) && !parse_info->branch_state &&
                parse_block->kind == 1 && (parse_block->word_flags & PB_F_GIVEN)) {
                const double feed = inverse_time_feed_rate();
                if (!feed_in_limits(feed)) {
                    ps = PARSE_INVALID_VALUE;
                } else {
                    parse_block->feed = feed;
                    parse_info->inverse_time_f = feed;
                }
            }
            if (ps == PARSE_LIVE_VALUE) {
                // A live value: let execution catch up, then parse again.
                // A held compensated run has sent none of its moves: the
                // machine would report where it stood before the run.
                if (cc_run_is_held()) return cc_refuse_live_read(status);
                wait_motion_stop(0, status);
                if (*status) return;
                clear_parse_block();
                continue;
            }
            if (ps != 0 && ps != 1) {
                report_parse_status(ps);
                *status = STATUS_REPORTED;
                return;
            }
        }

        const parse_block_rec* b = parse_block;
        if (is_inline_definition(b) && !(run_state.run_mode == 2 && top == 0) &&
            b->program_word != parse_info->stack_program[top]) {
            extract_program(status);
            return;
        }

        if (b->word_flags & PB_N_GIVEN) {
            parse_info->stack_block_number[top] = b->block_number;
            record_block_number(status);
            if (*status) return;
        }
        if (parse_info->branch_state) return;

        follow_graph_range(status);
        if (*status) return;

        // Block search: at the target the job continues from this block, or
        // after it when the block itself restores the state (a resume block).
        bool resume_after = false;
        int resume_tool_change = 0;
        if (parse_ipmodal->search_mode != 0 && search_target_reached()) {
            if (b->kind == 1 && is_resume_block(b)) {
                resume_after = true;
                resume_tool_change = b->m_code == 6 ? 1 : 0;
            } else if (!cycle_active(b)) {
                queue_job_continue(0, status);
                if (*status) return;
            }
        }

        if (block_mode_active) {
            queue_mfunc_wait_op(254, status);
            if (*status) return;
        }

        if (b->kind != 1) {
            if (jp_environment == JP_ENV_SIMULATION && (b->limit_minus_mask | b->limit_plus_mask) &&
                installed_executive_ports().graph_apply_program_limits) {
                installed_executive_ports().graph_apply_program_limits(status);
                if (*status) return;
            }
            if (resume_after) queue_job_continue(resume_tool_change, status);
            return;
        }

        execute_block(status);
        if (*status) return;
        if (resume_after) {
            queue_job_continue(resume_tool_change, status);
            if (*status) return;
        }
        // A branch scan parses other lines into this level's block: keep what
        // the end of the block needs.
        const int m_code = b->m_code;
        // Only an M code (M98 or a macro M code) or G65 calls a program, and
        // only a GOTO branches: a block with none of them skips both.
        if (parse_block->m_code != PB_NOT_GIVEN || parse_block->g_macro_call != PB_NOT_GIVEN) {
            process_subprogram_call(status);
            if (*status) return;
        }
        if (parse_block->word_flags & PB_GOTO_GIVEN) {
            branch_to_block(status);
            if (*status) return;
        }
        if (jp_environment == JP_ENV_ACTUAL) {
            run_keys_check(parse_ipmodal->search_mode == 0 ? 2 : 0, status);
        } else if (const auto poll_keys = installed_executive_ports().graph_poll_keys) {
            poll_keys(status);
        }
        if (*status) return;
        if (m_code != PB_NOT_GIVEN) {
            if (m_code == 99) {
                *status = STATUS_M99;
                return;
            }
            if (m_code == 2 || m_code == 30 || m_code == 102) {
                *status = STATUS_END_OF_PROGRAM;
                return;
            }
        }
        execute_queued_ops(status);
        if (*status) return;
        card_show_message("", -1);
        if (parse_info->cutter_comp == 40) parse_info->chain_comp = 40;
        return;
    }
}

namespace {

// The copy of an inline definition: through the one writer, on the machine
// and in a job simulation alike, so that it replaces its file only once
// complete; for a graph preview a file of the program stream's own outside
// the job's directory (preview_program); none while passing over lines.
struct extract_file {
    FILE* file = nullptr;
    safe_write_struct write;
    int preview_program = -1;
};

bool write_line(extract_file& out, const char* text) {
    if (!out.file) return true;
    return std::fputs(text, out.file) >= 0 && std::fputc('\n', out.file) != EOF;
}

void discard(extract_file& out) {
    if (!out.file) return;
    if (out.preview_program >= 0) {
        cncreg_preview_definition_done(out.preview_program, out.file, false);
        out.file = nullptr;
        return;
    }
    safe_write_finish(&out.write, false);
    out.file = nullptr;
}

void show_in_status_window(const char* text) {
    if (installed_executive_ports().job_message_display)
        installed_executive_ports().job_message_display(text);
}

} // namespace

void extract_program(int* status) {
    *status = 0;
    const int top = parse_info->top;
    extract_file out;
    // A branch scan passes over the lines; a graph preview keeps its copy
    // outside the job's directory, where a later call of the number finds it.
    const bool preview = jp_environment != JP_ENV_ACTUAL &&
                         installed_executive_ports().simulation_file_open == nullptr;
    if (!parse_info->branch_state && preview) {
        int ps = 0;
        parse_block_text(0, &ps);
        out.preview_program = parse_block->program_word;
        out.file = cncreg_preview_definition_begin(out.preview_program);
        if (!out.file) {
            job_message(PARSE_PHASE, tr("@ERR_WRITE_FILE"));
            *status = STATUS_REPORTED;
            return;
        }
    } else if (!parse_info->branch_state) {
        int ps = 0;
        parse_block_text(0, &ps);
        char path[CNCREG_PATH_SIZE + 1];
        cncreg_program_path(parse_block->program_word, path);
        if (path[0] && osi_is_user_dir(path)) {
            out.file = safe_write_open(&out.write, path);
            // A job simulation harness learns which files the job writes.
            const executive_ports& ports = installed_executive_ports();
            if (out.file && jp_environment != JP_ENV_ACTUAL && ports.simulation_file_written)
                ports.simulation_file_written(path);
        }
        if (!out.file) {
            char text[JOB_MESSAGE_SIZE];
            could_not_open_text(path[0] ? path : "", text, sizeof text);
            show_in_status_window(text);
            *status = STATUS_REPORTED;
            return;
        }
    }
    if (!write_line(out, job_stream->block_text)) {
        discard(out);
        job_message(PARSE_PHASE, tr("@ERR_WRITE_FILE"));
        *status = STATUS_REPORTED;
        return;
    }
    int depth = parse_block->m_code == 99 ? 0 : 1;
    while (depth > 0) {
        const int search = parse_ipmodal->search_mode;
        if (search >= 1 && search <= 3 && search_target_reached()) {
            discard(out);
            *status = STATUS_SEARCH_IN_EXTRACT;
            return;
        }
        ++parse_info->stack_line[top];
        int offset = 0;
        int s = 0;
        char* text =
            cncfs_get_line(job_stream->cncf_stream, parse_info->stack_line[top], &offset, &s);
        report_refused_line(&s);
        if (s == STATUS_END_OF_FILE) {
            // The definition runs to the end of the program: what was copied
            // stays, and the job ends here.
            *status = STATUS_END_OF_FILE;
            break;
        }
        if (s != 0) {
            discard(out);
            job_message(PARSE_PHASE, tr("@ERR_READ_FILE"));
            *status = STATUS_REPORTED;
            return;
        }
        parse_info->stack_line_offset[top] = offset;
        job_stream->block_text = text;
        if (!write_line(out, text)) {
            discard(out);
            job_message(PARSE_PHASE, tr("@ERR_WRITE_FILE"));
            *status = STATUS_REPORTED;
            return;
        }
        int ps = 0;
        parse_block_text(0, &ps);
        if (is_inline_definition(parse_block)) ++depth;
        if (parse_block->m_code == 99) --depth;
    }
    if (out.file && out.preview_program >= 0) {
        const bool kept = cncreg_preview_definition_done(out.preview_program, out.file, true);
        out.file = nullptr;
        if (!kept) {
            job_message(PARSE_PHASE, tr("@ERR_WRITE_FILE"));
            *status = STATUS_REPORTED;
        }
    } else if (out.file) {
        out.file = nullptr;
        if (safe_write_finish(&out.write, true) != 0) {
            job_message(PARSE_PHASE, tr("@ERR_WRITE_FILE"));
            *status = STATUS_REPORTED;
        }
    }
}
