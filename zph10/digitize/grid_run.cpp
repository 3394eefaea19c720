/*
 * Digitizes a rectangular patch with a touch probe, one grid point after another.
 * grid_digitize_run lets prepare check the settings, open the data file, write its header and
 * start the job; run_loop then repeats plunge, point line, lift and sideways step until the last
 * row ends. A grid_run carries file, target, limits and status through these helpers, while the
 * global wall_climb_count reports how much climbing the last sideways move needed. Targets are
 * kept in machine coordinates and turned into part coordinates when written. The file must be
 * closed before digitize_report_end, which may delete it.
 */
#include "zph10/digitize/grid_run.h"

#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/dual_port.h"
#include "zph10/digitize/dig_files.h"
#include "zph10/digitize/digitize_ports.h"
#include "zph10/digitize/digitize_ui.h"
#include "zph10/digitize/grid_settings.h"
#include "zph10/digitize/wall_moves.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/files/load_flow.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/probing/probe_moves.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

// Result of the last run, stored at the very end of grid_digitize_run. The point count is -1 when
// the run ended before its data file was ready.
int grid_last_status = 0;
long grid_last_points = 0;

namespace {

// Disk space reckoned per point line: a grid of 25 expected points asks for 650 bytes.
constexpr int BYTES_PER_POINT = 26;

// Does nothing when no progress port is installed, so a run doesn't depend on a display.
void progress(int activity, int32_t start, double percent) {
    if (auto f = installed_digitize_ports().run_progress) f(activity, start, percent);
}

// One grid run's state.
struct grid_run {
    FILE* f = nullptr;
    std::string path;
    bool created = false;
    int status = 0;
    // Stays -1 until the data file is ready, then counts the written points plus those passed over
    // by a traverse. A value below 1 means no data: the previous job is restored and a file made
    // by the run may be deleted.
    long points = -1;
    long expected = 0;
    int decimals = 4;
    double target[5] = {};
    // Grid limits in machine coordinates, lo below hi whatever the sign of the length: start 5 and
    // length -2 give 3 and 5.
    double lo[2] = {}, hi[2] = {};
    double start_z = 0, lowest_z = 0;
    int first = 0, second = 1; // grid axes: first moves along a row
    // Directions along a row and from row to row, from the signs of the lengths; 0 means that axis
    // is not travelled.
    double dF = 0, dS = 0;
    // J is the adaptive lift after a touch, q the factor that scales it and J_max its ceiling; L
    // is the lift last used, handed on to probe_wall_climb.
    double J = 0, L = 0, q = 1, J_max = 0.5, tol = 0.0001;
    // Counts touches reached without climbing; the fifth lowers q and starts the count again.
    int quiet = 0;
    // Z of the latest touches: h[1] the newest, h[2] and h[3] older, h[0] a copy of the newest.
    // Zero stands for no touch, so a nonzero h[3] tells that the history is filled.
    double h[4] = {};
    // Length of a row's shortened last step, kept so that the way back can start with it.
    double r = 0;
    // all_axes makes the next point line carry X, Y and Z; done and row_return are set by
    // next_target and acted on in run_loop.
    bool all_axes = true, done = false, row_return = false;
    int32_t run_start = 0;
    // Place in the file of the time line reserved after the header, filled in when the run ends.
    long pos_time = 0;
};

double step_of(int axis) {
    return axis == 0 ? digitize.x_step : digitize.y_step;
}

double length_of(int axis) {
    return axis == 0 ? digitize.x_length : digitize.y_length;
}

void here(double p[5]) {
    for (int a = 0; a < 5; ++a)
        p[a] = exec_info->position[a];
}

// The percentage is capped at 100, because the expected count is worked out beforehand from
// lengths and steps and the real count may differ.
void count_point(grid_run& g, long n) {
    g.points += n;
    double percent = g.expected > 0 ? double(g.points) / double(g.expected) * 100 : 100;
    progress(6, g.run_start, std::min(percent, 100.0));
}

// A point line: X and Y of the target (all three words at a row start), Z
// where the probe is, in part coordinates.
void write_point(grid_run& g) {
    const double* off = exec_ipmodal->total_offset;
    for (int a = 0; a < 3; ++a) {
        // Within a row the second grid axis does not change, so its word is left out and the
        // reader of the file keeps the last one.
        if (!(g.all_axes || a == g.first || a == 2)) continue;
        const double v = a == 2 ? exec_info->position[2] : g.target[a];
        dig_word(g.f, g.decimals, a, v - off[a]);
    }
    std::fputc('\n', g.f);
    g.all_axes = false;
    count_point(g, 1);
}

} // namespace

// Ends the word with a space so that words can follow each other: with four decimals, 1.5 is
// written as the axis letter and 1.5000.
void dig_word(FILE* f, int decimals, int axis, double value) {
    std::fprintf(f, "%c%.*f ", axis_letter(axis), decimals, value);
}

// The stream's error flag stays set once a write has failed, so one check after a group of writes
// is enough. Without a failure, or without a file, the status is left as it was.
bool dig_write_failed(FILE* f, int* status) {
    if (f && std::ferror(f)) {
        *status = DIG_WRITE_ERROR;
        return true;
    }
    return false;
}

void dig_fill_common_header(dig_common_header& h) {
    const ipmodal* m = current_state_ipmodal;
    const int tool = m->tool_offset_number[2];
    // Without a tool library, or with a tool number outside the table, the diameter is recorded as
    // 0 instead of reading past the array.
    h.diameter = (tool >= 0 && tool < TOOL_COUNT && tool_library) ? tool_library->diameter_offsets[tool] : 0;
    h.probe_height = m->tool_length_offset[2];
    h.wcs_number = m->WCS_number;
    // WCS numbers count from 1 (G54).
    const int w = std::clamp(m->WCS_number - 1, 0, WCS_COUNT - 1);
    for (int a = 0; a < 5; ++a)
        h.wcs[a] = m->wcs_origin[w][a];
    for (int a = 0; a < 5; ++a)
        h.letters[a] = axis_letter(a);
    for (int k = 0; k < 2; ++k) {
        h.driven[k] = axis_is_driven(3 + k) != 0;
        h.angle[k] = exec_info->position[3 + k] - exec_ipmodal->total_offset[3 + k];
    }
    for (int k = 0; k < 4; ++k)
        h.parm[k] = machine_param(116 + k);
}

namespace {

// Traverse along the row at the lowest Z after a plunge that found nothing.
void protected_traverse_at_max_z(grid_run& g, long* skipped, int* status) {
    assert(g.f != nullptr && "digt_datafilep != 0");
    const int a = g.first;
    const double remembered = g.target[a];
    const double step = step_of(a);
    // Aims for the far end of the row; where the probe stops on the way decides how many columns
    // were passed.
    g.target[a] = g.dF > 0 ? g.hi[a] : g.lo[a];
    g.target[2] = exec_info->position[2];
    probe_stuck_silent = 1;
    measuring_move(g.target, nullptr, PROBE_APP_CYCLES, 0, status);
    probe_stuck_silent = 0;
    *skipped = 0;
    // The way along the row is blocked: go back to the column it started from and, if that move
    // succeeds, report PROBE_TRIPPED so that run_loop lifts to the start height and goes on. No
    // columns count as skipped.
    if (*status == WALL_TOUCHED_FIVE_TIMES) {
        g.target[a] = remembered;
        linear_move(0, g.target, status);
        if (*status == 0) *status = PROBE_TRIPPED;
        return;
    }
    if (*status != 0 && *status != PROBE_TRIPPED && *status != PROBE_NO_CONTACT) return;
    // No contact means that the traverse reached the row's end freely, which is a normal result
    // here.
    if (*status == PROBE_NO_CONTACT) *status = 0;
    // Back to the last grid column the traverse passed.
    const double now = exec_info->position[a];
    // Columns are counted from the side where the row began. With step 3 and 7.4 travelled, 2.47 +
    // 0.01 rounds down to 2, so the probe returns to 6. The 0.01 keeps a position a hair short of
    // a column from falling back a whole step.
    const double n = std::floor((g.dF > 0 ? (now - g.lo[a]) : (g.hi[a] - now)) / step + 0.01);
    g.target[a] = g.dF > 0 ? g.lo[a] + n * step : g.hi[a] - n * step;
    // The move back gets a status of its own, so that whether the traverse tripped is still known
    // to the caller.
    const int keep = *status;
    int s = 0;
    linear_move(0, g.target, &s);
    if (s != 0) {
        *status = s;
        return;
    }
    *status = keep;
    const double reached = exec_info->position[a];
    *skipped = round_to_long((g.dF > 0 ? reached - remembered : remembered - reached) / step);
    // Less than one whole column gained: the point line already written for this column is enough.
    if (*skipped < 1) return;
    double machine[5], part[5];
    here(machine);
    machine_to_part(machine, part, 5, exec_ipmodal);
    // One line at the far end stands for the whole flat stretch; run_loop adds the skipped columns
    // to the point count, which can therefore exceed the number of lines.
    for (int k = 0; k < 3; ++k)
        dig_word(g.f, g.decimals, k, part[k]);
    std::fputc('\n', g.f);
}

bool prepare(grid_run& g, bool& job_started) {
    g.decimals = units_index() == 1 ? 3 : 4;
    // A step of zero (or less) along a travelled axis would never get anywhere.
    for (int a = 0; a < 2; ++a)
        if (parmnonzero(length_of(a)) && !(step_of(a) > 0)) {
            show_message(tr("@ERR_INVALID_VALUE"), 2000);
            g.status = PROBE_CANCELLED;
            return false;
        }
    const long nx = grid_points_on_axis(digitize.x_length, digitize.x_step);
    const long ny = grid_points_on_axis(digitize.y_length, digitize.y_step);
    g.expected = nx * ny;
    assert(g.expected != 0 && "points_expected != 0");
    // Checked before the data file is touched. The message shown here is the final one, as
    // grid_digitize_run skips its end report for PROBE_NOT_PRESENT.
    if (machine_param_int(11) == 0) {
        show_message(tr("@PROBE_INPUT_NOT_SET_MESSAGE"), 3000);
        g.status = PROBE_NOT_PRESENT;
        return false;
    }
    // Nine zeroed bytes keep the name terminated even when all eight characters are used.
    char name[9] = {};
    std::memcpy(name, digitize.file_name, 8);
    g.path = dig_directory() + name + ".dig";
    const bool existed = osi_access(g.path.c_str(), 0) == 0;
    if (!digitize.multiple_patch) {
        // A new grid may not simply replace an existing file; a nonzero answer ends the run before
        // anything is opened.
        if (existed && resolve_existing_file(g.path, true, nullptr) != 0) {
            g.status = DIG_OPEN_ERROR;
            return false;
        }
    } else if (osi_access(g.path.c_str(), 2) != 0) {
        g.status = DIG_PATCH_FILE_ERROR;
        return false;
    }
    std::string fname;
    osi_fnsplit(g.path.c_str(), nullptr, nullptr, &fname, nullptr);
    // The setting is written back from the final path, cut to eight characters.
    std::snprintf(digitize.file_name, sizeof digitize.file_name, "%.8s", fname.c_str());
    dig_set_current_job(g.path);
    // Room for the points on the data file's drive.
    g.status = dig_open_run_file(g.path, int64_t(g.expected) * BYTES_PER_POINT,
                                 digitize.multiple_patch, ";%s\n", &g.f, &g.created);
    if (g.status != 0) return false;
    // The defaults 0.5 and 0.0001 multiplied by 25.4 for metric units.
    if (units_index() == 1) {
        g.J_max = 12.7;
        g.tol = 0.00254;
    }
    g.points = 0;
    update_positions(21);
    dig_grid_header gh;
    dig_common_header ch;
    dig_fill_common_header(ch);
    for (int a = 0; a < 3; ++a)
        gh.start[a] = exec_info->position[a] - exec_ipmodal->total_offset[a];
    gh.x_length = digitize.x_length;
    gh.y_length = digitize.y_length;
    gh.x_step = digitize.x_step;
    gh.y_step = digitize.y_step;
    gh.z_depth = digitize.z_depth;
    gh.z_step_up = digitize.z_step_up;
    gh.probe_diam = digitize.probe_diam;
    gh.fast_feed = machine_param(14);
    gh.slow_feed = machine_param(15);
    gh.first_axis = digitize.first_axis;
    gh.replay_pattern = digitize.replay_pattern;
    dig_write_grid_header(g.f, gh, ch);
    // The duration is unknown until the end, so its line is reserved now and its position
    // remembered.
    dig_reserve_time_line(g.f, &g.pos_time);
    std::fprintf(g.f, "M25 \nG0 ");
    dig_word(g.f, g.decimals, 0, gh.start[0]);
    dig_word(g.f, g.decimals, 1, gh.start[1]);
    dig_word(g.f, g.decimals, 2, gh.start[2] + machine_param(48));
    // Marks a positioning move, so that its coordinates are not taken for a probed point.
    std::fprintf(g.f, "; %s\n", "NO DATA");
    std::fprintf(g.f, "G1 F%.4f\n", double(digitize.replay_feedrate));
    if (dig_write_failed(g.f, &g.status)) return false;

    assert((digitize.first_axis == 0 || digitize.first_axis == 1) &&
           "digitize.first_axis == 0 || digitize.first_axis == 1");
    g.first = digitize.first_axis;
    g.second = 1 - g.first;
    g.run_start = int32_t(ms_clock());
    // The status window shows the run's time and percent while the mode is 6.
    run_state.control_mode = 6;
    progress(6, g.run_start, 0);
    int s = 0;
    send_card_function(8, &s);
    jp_start_exec(1, 0, 0, &g.status);
    if (g.status != 0) return false;
    // Set only after a successful start, as it decides whether grid_digitize_run resets the job
    // state afterwards.
    job_started = true;
    g.dF = sign_of(length_of(g.first));
    g.dS = sign_of(length_of(g.second));
    here(g.target);
    for (int a = 0; a < 2; ++a) {
        g.lo[a] = std::min(g.target[a], g.target[a] + length_of(a));
        g.hi[a] = std::max(g.target[a], g.target[a] + length_of(a));
    }
    g.start_z = g.target[2];
    g.lowest_z = g.start_z - digitize.z_depth;
    digitize_top_z = g.start_z;
    double plunge[5];
    std::copy(g.target, g.target + 5, plunge);
    plunge[2] = g.lowest_z;
    // Finds the surface below the start point before the loop begins. No contact down to the
    // lowest Z is accepted, since run_loop plunges again here and deals with that case.
    measuring_move(plunge, nullptr, PROBE_APP_CYCLES, 1, &g.status);
    if (g.status != 0 && g.status != PROBE_NO_CONTACT) return false;
    return true;
}

// Lift before the next sideways move, adapted to how much climbing the
// last one needed.
void adapt_lift(grid_run& g) {
    const int c = wall_climb_count;
    // Reached after heavy climbing, and after a plunge without contact, for which run_loop sets
    // the count to the largest int. The old slope says nothing about the surface here, so the
    // history restarts level at the present Z. Returning early also keeps c + 1 below from
    // overflowing.
    if (c >= 12) {
        g.q = 1;
        for (double& v : g.h)
            v = exec_info->position[2];
        return;
    }
    // Too few touches for a slope yet; run_loop lifts by z_step_up in the meantime.
    if (g.h[3] == 0) return;
    if (c == 0) {
        if (++g.quiet > 4) {
            g.q *= 0.95;
            g.quiet = 0;
        }
    } else {
        // Raises q by 1.2 once more than the number of climbs: two climbs give a factor of 1.728.
        // Growth is far quicker than the 5 % decrease after five quiet touches.
        for (int i = 0; i < c + 1; ++i)
            g.q *= 1.2;
        g.quiet = 0;
    }
    // The limits apply while the last two touches before this one were level or rising; on a
    // falling surface q may leave them.
    if (g.h[1] - g.h[2] >= 0) g.q = std::clamp(g.q, 0.5, 5.0);
    // With q = 1 and a step of 0.1 the lift is 0.0025. The lower limit from parameter 121 is
    // applied last and so wins over J_max.
    g.J = std::fabs(g.q * 0.025 * step_of(g.first));
    g.J = std::min(g.J, g.J_max);
    g.J = std::max(g.J, machine_param(121));
}

// Moves the target to the next grid point; sets done or the row return.
void next_target(grid_run& g) {
    const int a = g.first, b = g.second;
    const double now = exec_info->position[a];
    // Judged by where the probe really stands, not by the target. An axis without travel ends its
    // row at once, which gives a single column.
    const bool row_end = g.dF == 0 || (g.dF > 0 && parmeq(now, g.hi[a])) ||
                         (g.dF < 0 && parmeq(now, g.lo[a]));
    if (row_end) {
        const double s = exec_info->position[b];
        if (g.dS == 0 || (g.dS > 0 && parmeq(s, g.hi[b])) || (g.dS < 0 && parmeq(s, g.lo[b]))) {
            g.done = true;
            return;
        }
        if (digitize.replay_pattern == 1)
            g.dF = -g.dF;
        else
            g.row_return = true;
        // The last row may be closer than a full step: with width 10 and step 3, the row after 9
        // lies at 10, not at 12.
        g.target[b] = std::clamp(g.target[b] + g.dS * step_of(b), g.lo[b], g.hi[b]);
        g.all_axes = true;
        if (digitize.replay_pattern == 1) {
            // Levels the history so that the slope along the old row is not applied to the
            // sideways step into the next one.
            g.h[1] = g.h[2] = g.h[3] = g.h[0];
        } else {
            // The next row starts far from the last touch, so lift, factor and history begin
            // afresh.
            g.J = 0.002;
            g.q = 1;
            for (double& v : g.h)
                v = 0;
        }
        return;
    }
    const double previous = g.target[a];
    // With length 10 and step 3 a row has columns 0, 3, 6, 9 and 10, leaving r = 1. The way back
    // first moves 1 to 9 and then full steps, so it meets the same columns.
    const double move = (g.r != 0 && digitize.replay_pattern == 1) ? g.r : step_of(a);
    g.target[a] += g.dF * move;
    g.r = 0;
    if (g.dF > 0 && g.target[a] > g.hi[a]) {
        g.r = g.hi[a] - previous;
        g.target[a] = g.hi[a];
    } else if (g.dF < 0 && g.target[a] < g.lo[a]) {
        g.r = previous - g.lo[a];
        g.target[a] = g.lo[a];
    }
}

void run_loop(grid_run& g) {
    for (;;) {
        if (g.done) {
            jp_end_exec(&g.status);
            return;
        }
        // Plunge: first at most one probe diameter below the traverse, then
        // on to the lowest Z; after heavy climbing straight to the lowest Z.
        double plunge[5];
        std::copy(g.target, g.target + 5, plunge);
        if (wall_climb_count < 12) {
            plunge[2] = std::max(exec_info->position[2] - digitize.probe_diam, g.lowest_z);
            measuring_move(plunge, nullptr, PROBE_APP_CYCLES, 0, &g.status);
            if (g.status == PROBE_NO_CONTACT) {
                plunge[2] = g.lowest_z;
                measuring_move(plunge, nullptr, PROBE_APP_SURFACE, 0, &g.status);
            }
        } else {
            plunge[2] = g.lowest_z;
            measuring_move(plunge, nullptr, PROBE_APP_CYCLES, 0, &g.status);
        }
        // Makes adapt_lift take its restart branch; the count is cleared again after next_target.
        if (g.status == PROBE_NO_CONTACT) wall_climb_count = 2147483647;
        if (g.status != 0 && g.status != PROBE_NO_CONTACT) return;
        // Has to run before the history is shifted below, as it compares the two touches before
        // this one.
        adapt_lift(g);
        write_point(g);
        if (dig_write_failed(g.f, &g.status)) return;
        if (g.status == 0) {
            g.h[3] = g.h[2];
            g.h[2] = g.h[1];
            g.h[0] = g.h[1] = exec_info->position[2];
            const double lift = g.h[3] != 0 ? g.J : digitize.z_step_up;
            g.L = lift;
            double up[5];
            std::copy(g.target, g.target + 5, up);
            // The lift is capped at the start height, the upper limit of the run.
            up[2] = std::min(exec_info->position[2] + lift, g.start_z);
            clearing_move(up, &g.status, PROBE_APP_SURFACE);
            if (g.status != 0) {
                std::fprintf(g.f, "; clearing_move returned status = %d\n", g.status);
                return;
            }
        } else {
            long skipped = 0;
            protected_traverse_at_max_z(g, &skipped, &g.status);
            if (g.status != 0 && g.status != PROBE_TRIPPED) {
                std::fprintf(g.f, "; protected_traverse_at_max_z returned status =%d\n", g.status);
                return;
            }
            count_point(g, skipped);
            if (dig_write_failed(g.f, &g.status)) return;
            // The traverse met material, so the probe rises to the start height at its present
            // column before the next sideways step.
            if (g.status == PROBE_TRIPPED) {
                double up[5];
                std::copy(g.target, g.target + 5, up);
                up[2] = g.start_z;
                clearing_move(up, &g.status, PROBE_APP_SURFACE);
                if (g.status != 0) {
                    std::fprintf(g.f, "; clearing_move returned status = %d\n", g.status);
                    return;
                }
            }
        }
        next_target(g);
        // Cleared before probe_wall_climb, so that the next pass sees only the climbing of the
        // coming move.
        wall_climb_count = 0;
        if (g.done || g.row_return) {
            double up[5];
            here(up);
            up[2] = g.start_z;
            probe_fast_move(up, &g.status);
            if (g.status != 0) return;
            if (g.done) {
                // Set only once the final retract has succeeded; the top of the loop then ends the
                // execution.
                g.status = DIG_COMPLETE;
                continue;
            }
            g.row_return = false;
            // One-way pattern: every row starts at the same side, reached at the start height and
            // recorded as a move without data.
            g.target[g.first] = g.dF > 0 ? g.lo[g.first] : g.hi[g.first];
            g.target[2] = g.start_z;
            probe_fast_move(g.target, &g.status);
            if (g.status != 0) return;
            const double* off = exec_ipmodal->total_offset;
            std::fprintf(g.f, "G0 ");
            dig_word(g.f, g.decimals, 0, g.target[0] - off[0]);
            dig_word(g.f, g.decimals, 1, g.target[1] - off[1]);
            dig_word(g.f, g.decimals, 2, exec_info->position[2] - off[2]);
            std::fprintf(g.f, "; %s\nG1\n", "NO DATA");
            if (dig_write_failed(g.f, &g.status)) return;
            continue;
        }
        g.target[2] = exec_info->position[2];
        // Expects the surface to go on as between the last two touches: 1.00 followed by 1.02
        // raises the target by another 0.02, a falling surface lowers it. The next line keeps it
        // at or below the start height.
        if (g.h[3] != 0) g.target[2] += g.h[1] - g.h[2];
        g.target[2] = std::min(g.target[2], g.start_z);
        probe_wall_climb(g.target, g.start_z, g.L, &g.status);
        if (g.status != 0) return;
    }
}

} // namespace

// Counts both ends and a shortened last step: length 10 and step 3 give 4 whole-step points plus
// one for the remainder, 5 in total. An axis without length still has one point, so the product of
// both axes doesn't become zero.
int grid_points_on_axis(double length, double step) {
    if (parmzero(length)) return 1;
    // A zero step would never reach the end: one point per end.
    if (!(std::fabs(step) > 0)) return 2;
    int n = int(std::fabs(length) / step + 1);
    if (parmnonzero(std::fmod(std::fabs(length), step))) ++n;
    return n;
}

void grid_digitize_run() {
    grid_run g;
    g.J = g.L = digitize.z_step_up;
    probe_stuck_silent = 0;
    wall_climb_count = 0;
    handwheels_off();
    // prepare makes the data file the current job; this name brings the old one back if no point
    // is recorded.
    const std::string saved_job = dig_current_job();
    const tg_tolerance_scope fine(1e-8);
    bool job_started = false;
    if (prepare(g, job_started)) {
        // Replaces the fine tolerance for the length of run_loop only, with the value prepare
        // chose for the units.
        const tg_tolerance_scope run_tolerance(g.tol);
        run_loop(g);
    }
    if (job_started) jp_reset_to_current_state();
    if (g.f) {
        // After a write error nothing more is added to the file.
        if (g.status != DIG_WRITE_ERROR) {
            std::fprintf(g.f, "M25\n");
            dig_fill_time_line(g.f, g.pos_time, ms_since(uint32_t(g.run_start)));
            if (std::ferror(g.f)) g.status = DIG_WRITE_ERROR;
        }
        // Buffered data may fail to reach the disk until the close, which turns a complete run
        // into a write error; another status is kept as the earlier cause.
        if (hd2_fclose(g.f) != 0 && g.status == DIG_COMPLETE) g.status = DIG_WRITE_ERROR;
        g.f = nullptr;
    }
    if (g.status != PROBE_NOT_PRESENT) {
        digitize_report_end(0, g.points, g.path.c_str(), g.status, g.created);
        dig_release_card();
    }
    if (g.points >= 1)
        save_job_file(cncreg_home_directory());
    else
        dig_set_current_job(saved_job);
    run_state.control_mode = 0;
    progress(0, 0, 0);
    handwheels_rearm();
    grid_last_status = g.status;
    grid_last_points = g.points;
}

// Application 3 gets no message on completion or cancelling, and after wall errors it neither
// deletes the file nor posts the card function.
void digitize_report_end(int application, long points, const char* data_filename, int status,
                         bool created_by_run) {
    assert((application == 0 || application == 1 || application == 3) &&
           "application==0 || application==1 || application==3");
    const bool single = digitize.multiple_patch == 0;
    const bool a3 = application == 3;
    const char* message = nullptr;
    bool remove = false, post = true;
    switch (status) {
    case DIG_COMPLETE:
        if (a3) {
            post = false;
            break;
        }
        message = single ? "@DIGITIZE_COMPLETE_MESSAGE" : "@DIGITIZE_PATCH_COMPLETE_MESSAGE";
        break;
    case DIG_OPEN_ERROR:
        // With no points in a single-patch run the opening step has already dealt with the
        // operator, so the end is reported as a cancel.
        message = (!a3 && points < 1 && single) ? "@DIGITIZE_CANCELLED_MESSAGE" : "@ERR_OPEN_FILE";
        break;
    case DIG_WRITE_ERROR:
        message = "@DIGITIZE_DISK_FULL_MESSAGE";
        remove = true;
        break;
    case DIG_PATCH_FILE_ERROR:
        message = "@MULTIPLE_PATCH_FILE_ERR";
        break;
    case WALL_TOUCHED_FIVE_TIMES:
        message = "@PROBE_CONTACT_NOT_EXPECTED_MSG";
        remove = !a3;
        post = !a3;
        break;
    case WALL_TOO_HIGH:
        message = application == 0 ? "@DIGITIZE_WALL_TOO_HIGH" : "@RADIAL_WALL_TOO_HIGH";
        remove = !a3;
        post = !a3;
        break;
    default:
        if (a3) {
            post = false;
            break;
        }
        message = "@DIGITIZE_CANCELLED_MESSAGE";
        remove = true;
        break;
    }
    if (message) oper_op_window(11, tr(message));
    // Only a file this run made is removed: one the operator agreed to
    // overwrite, or a multiple-patch file, stays.
    if (remove && points < 1 && single && created_by_run) {
        assert(data_filename != nullptr && "data_filename != 0");
        osi_unlink(data_filename);
    }
    if (post) post_card_function_2();
}

// On PROBE_CANCELLED the file is already open and stays in *f, so the caller must close it. A
// failure before that leaves *f null and *created untouched.
int dig_open_run_file(const std::string& path, long long room, bool further_patch,
                      const char* patch_line_format, FILE** f, bool* created) {
    *f = nullptr;
    const int room_status = dig_room_check(path, room);
    if (room_status != 0) return room_status;
    // Must be asked before hd2_fopen, which creates a missing file and would make it look as if it
    // had been there.
    const bool fresh = osi_access(path.c_str(), 0) != 0;
    *f = hd2_fopen(path.c_str(), further_patch ? "a" : "w");
    if (!*f) {
        // For a further patch no message is shown here, because digitize_report_end has one for
        // DIG_PATCH_FILE_ERROR.
        if (!further_patch) oper_op_window(11, tr("@ERR_OPEN_FILE"));
        return further_patch ? DIG_PATCH_FILE_ERROR : DIG_OPEN_ERROR;
    }
    *created = fresh;
    if (further_patch && !dig_begin_further_patch(*f, patch_line_format)) return PROBE_CANCELLED;
    return 0;
}
