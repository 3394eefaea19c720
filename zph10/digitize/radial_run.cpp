/*
 * Probes outward from a centre at a series of angles, level after level, and writes the contact
 * points as a replayable program. radial_digitize_run is the frame: open_data_file checks the
 * settings and writes the header, radial_contour_levels steps through Z and calls radial_contour
 * for each level, and recover brings a blocked probe back to the centre. They share
 * radial_run_state and pass trouble up through a status, where 0 means go on. The header must be
 * written before any motion and the start Z read before the first traverse. However the run ends,
 * it goes through the same closing steps.
 */
#include "zph10/digitize/radial_run.h"

#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/dual_port.h"
#include "zph10/digitize/dig_files.h"
#include "zph10/digitize/digitize_ports.h"
#include "zph10/digitize/digitize_ui.h"
#include "zph10/digitize/grid_run.h"
#include "zph10/digitize/grid_settings.h"
#include "zph10/digitize/radial_settings.h"
#include "zph10/digitize/wall_moves.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/lookahead.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/files/load_flow.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/probing/probe_moves.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

// Set as the last act of radial_digitize_run, also when the run was refused before any motion.
int radial_last_status = 0;
long radial_last_points = 0;
std::string radial_last_path;

namespace {

// Turns the expected point count into the file size asked for on opening: 1000 points ask for
// 26000 bytes.
constexpr int BYTES_PER_POINT = 26;

void progress(int activity, int32_t start, double percent) {
    if (auto f = installed_digitize_ports().run_progress) f(activity, start, percent);
}

void here(double p[5]) {
    for (int a = 0; a < 5; ++a)
        p[a] = exec_info->position[a];
}

struct radial_run_state {
    // A reference, not a copy: the file name and the angles that the run itself changes in the
    // shared settings are seen through it at once.
    const radial_digitize_settings_t& r = radial_digitize_settings;
    FILE* f = nullptr;
    std::string path;
    bool created = false;
    // Makes sure the end of the run is reported once, either from inside the job or during
    // closing.
    bool reported = false;
    int status = 0;
    long points = 0;
    int contours_expected = 1;
    int contours_done = 0;
    int decimals = 4;
    double start_z = 0;
    double clearance_level_z = 0; // the higher of the start Z and the patch's other end
    int32_t run_start = 0;
    long pos_time = 0;
};

void to_part(const double machine[5], double part[5]) {
    machine_to_part(machine, part, 5, exec_ipmodal);
}

void write_header(radial_run_state& g) {
    const radial_digitize_settings_t& r = g.r;
    // patch_merge looks for the words "containment radius" to leave a 5-axis section, so this text
    // is more than a remark to the reader.
    std::fprintf(g.f, "; containment radius = %.4f\n", r.containment_radius);
    std::fprintf(g.f, "; contour step = %.4f\n", r.contour_step);
    std::fprintf(g.f, "; z patch length = %.4f\n", r.z_length);
    std::fprintf(g.f, "; z step = %.4f\n", r.z_step);
    std::fprintf(g.f, "; full(0) or partial(1) = %d\n", r.full_partial);
    std::fprintf(g.f, "; start angle = %.4f\n", r.start_angle);
    std::fprintf(g.f, "; end angle = %.4f\n", r.end_angle);
    std::fprintf(g.f, "; clearance height = %.4f\n", r.clearance);
    std::fprintf(g.f, "; CCW (0) or Zig Zag (1) or CW (2) = %d\n", r.pattern);
    std::fprintf(g.f, "; filename = %s\n", r.file_name);
    std::fprintf(g.f, "; multiple patch = %d\n", digitize.multiple_patch);
    std::fprintf(g.f, "; Clearance (0) or Center (1) or Direct (2) = %d\n", r.move_between);
    std::fprintf(g.f, "; replay feedrate = %.4f\n", double(r.replay_feedrate));
    std::fprintf(g.f, "; fast feedrate = %.4f\n", machine_param(14));
    std::fprintf(g.f, "; slow feedrate = %.4f\n", machine_param(15));
    dig_common_header ch;
    dig_fill_common_header(ch);
    dig_write_common_header(g.f, ch);
    dig_reserve_time_line(g.f, &g.pos_time);
}

// The run's opening: checks, the data file and its header. False when the
// run ends here (g.status says why).
bool open_data_file(radial_run_state& g) {
    // Written as not greater than 0, the tests also refuse a NaN. A patch length of 0 means a
    // single level, for which no Z step is needed.
    const radial_digitize_settings_t& r = g.r;
    // Steps that never get anywhere are refused before anything moves.
    if (!(r.contour_step > 0) || !(r.containment_radius > 0) ||
        (parmnonzero(r.z_length) && !(r.z_step > 0))) {
        show_message(tr("@ERR_INVALID_VALUE"), 2000);
        g.status = PROBE_CANCELLED;
        return false;
    }
    g.contours_expected = radial_contours_expected(r.z_length, r.z_step);
    const long expected = radial_points_expected(r, g.contours_expected);
    if (machine_param_int(11) == 0) {
        show_message(tr("@PROBE_INPUT_NOT_SET_MESSAGE"), 3000);
        g.status = PROBE_NOT_PRESENT;
        return false;
    }
    // The ninth byte stays zero, so the name is terminated even when all eight characters are
    // used.
    char name[9] = {};
    std::memcpy(name, r.file_name, 8);
    g.path = dig_directory() + name + ".dig";
    // A single patch has to settle what happens to an existing file; with multiple patches the
    // file must already be there and be writable.
    if (!digitize.multiple_patch) {
        const int answer = resolve_existing_file(g.path, true, nullptr);
        if (answer != 0) {
            g.status = answer;
            return false;
        }
    } else if (osi_access(g.path.c_str(), 2) != 0) {
        g.status = DIG_PATCH_FILE_ERROR;
        return false;
    }
    std::string fname;
    osi_fnsplit(g.path.c_str(), nullptr, nullptr, &fname, nullptr);
    std::snprintf(radial_digitize_settings.file_name, sizeof radial_digitize_settings.file_name,
                  "%.8s", fname.c_str());
    // The job follows the file the answer chose, not the name first asked for.
    dig_set_current_job(g.path);
    // The radial file's patch line has a blank after the semicolon.
    g.status = dig_open_run_file(g.path, (long long)expected * BYTES_PER_POINT,
                                 digitize.multiple_patch, "; %s\n", &g.f, &g.created);
    if (g.status != 0) return false;
    write_header(g);
    return !dig_write_failed(g.f, &g.status);
}

// After a blocked move, back to the level centre c at the Z of target_z,
// the way machine parameter 123 chooses.
void recover(radial_run_state& g, const double c[5], double target_z, int* status) {
    double p[5];
    // 0 hands the probe to the operator, 1 goes over the top, and other values go straight back
    // across at the present height.
    const int mode = machine_param_int(123);
    if (mode == 0) {
        // The operator frees the probe by jogging and goes on with cycle start.
        do {
            int s = 0;
            send_card_function(7, &s);
            *status = jog_probe_stuck_prompt();
            if (*status != 0) return;
            send_card_function(8, status);
            if (*status != 0) return;
            decel_init();
            begin_card_motion(status);
            if (*status != 0) return;
            here(p);
            std::copy(c, c + 2, p);
            probe_feed_move(PROBE_APP_CYCLES, p, status);
            if (*status == 0) {
                p[2] = target_z;
                probe_feed_move(PROBE_APP_CYCLES, p, status);
            }
            // Another trip goes round again with a new prompt; other failures leave at once.
            if (*status != 0 && *status != PROBE_TRIPPED) return;
        } while (*status == PROBE_TRIPPED);
        return;
    }
    if (mode == 1) {
        // Over the top: up to the clearance level, across, down.
        here(p);
        // clearance_level_z is no lower than either end of the patch, so the traverse runs at or
        // above all the levels traced.
        p[2] = g.clearance_level_z;
        probe_feed_unarmed_move(p, status);
        if (*status != 0) return;
        std::copy(c, c + 2, p);
        probe_feed_move(PROBE_APP_CYCLES, p, status);
        if (*status == PROBE_TRIPPED) *status = WALL_TOO_HIGH;
        if (*status != 0) return;
        p[2] = target_z;
        probe_feed_move(PROBE_APP_CYCLES, p, status);
        if (*status == PROBE_TRIPPED) *status = WALL_TOUCHED_FIVE_TIMES;
        return;
    }
    here(p);
    std::copy(c, c + 2, p);
    probe_feed_unarmed_move(p, status);
    if (*status != 0) return;
    p[2] = target_z;
    probe_feed_move(PROBE_APP_CYCLES, p, status);
    if (*status == PROBE_TRIPPED) *status = WALL_TOUCHED_FIVE_TIMES;
}

// One contour of direction d round the level centre c.
void radial_contour(radial_run_state& g, int d, const double c[5], double percent_step,
                    int* status) {
    const radial_digitize_settings_t& r = g.r;
    assert((d == 1 || d == -1) && "direction == 1 || direction == -1");
    assert(g.f != nullptr && "rdig_datafilep != 0");
    double now[5];
    here(now);
    // The probe stands on the level it is to trace: Z and the further axes
    // as the centre has them, to the run's tolerance.
    for (int a = 2; a < 5; ++a)
        if (!parmeq(c[a], now[a])) {
            std::fprintf(g.f, "; probe off the contour's level\n");
            *status = RADIAL_LOST_LEVEL;
            return;
        }
    // A one-way sector starts at the same end on each level, so the file needs a linking move
    // between contours; full circles and zig-zag go on from where they stopped.
    const bool partial_way = r.full_partial == RADIAL_PARTIAL && r.pattern != RADIAL_ZIG_ZAG;
    // In part coordinates: a start Z of -2 with an offset of -5, a patch length of 1 and a
    // clearance of 0.5 give 4.5. A downward patch adds no length, since its start is its highest
    // level.
    const double clearance_z = g.start_z - exec_ipmodal->total_offset[2] +
                               (r.z_length >= 0 ? std::fabs(r.z_length) : 0) + r.clearance;
    const double percent_start = g.contours_done * percent_step;
    double theta = radial_start_angle(r, d);
    double first[5] = {};
    bool first_point = true, complete = false;
    for (;;) {
        double target[5], contact[5];
        radial_target(theta, c, r.containment_radius, target);
        probe_repeat_move(target, contact, first_point ? PROBE_APP_CYCLES : PROBE_APP_RADIAL, 0,
                          status);
        // No contact: the point is where the probe stopped on the circle.
        if (*status == PROBE_NO_CONTACT) {
            here(contact);
            *status = 0;
        }
        if (*status != 0) return;
        double p[5];
        to_part(contact, p);
        if (partial_way && first_point) {
            if (r.move_between == RADIAL_MOVE_CLEARANCE) {
                std::fprintf(g.f, "\nG0 ");
                dig_word(g.f, g.decimals, 0, p[0]);
                dig_word(g.f, g.decimals, 1, p[1]);
                dig_word(g.f, g.decimals, 2, clearance_z);
                std::fprintf(g.f, " ; %s %s\n", tr("@CLEARANCE_LABEL"), "NO DATA");
            } else if (r.move_between == RADIAL_MOVE_CENTER) {
                double cp[5];
                to_part(c, cp);
                std::fprintf(g.f, "\nG0 ");
                dig_word(g.f, g.decimals, 0, cp[0]);
                dig_word(g.f, g.decimals, 1, cp[1]);
                std::fprintf(g.f, "; %s %s\n", tr("@CENTER_LABEL"), "NO DATA");
                dig_word(g.f, g.decimals, 2, p[2]);
                std::fprintf(g.f, "; %s\n", "NO DATA");
            } else {
                std::fprintf(g.f, "; %s\n", tr("@DIRECT_LABEL"));
            }
            // G0 is modal, so the points need G1 restored after a linking move.
            std::fprintf(g.f, "G1\n");
        }
        // A full contour closes exactly on its first point.
        const double* written = (complete && r.full_partial == RADIAL_FULL) ? first : p;
        // If the first contact of a full circle was X1.0002 and the closing one X1.0004, X1.0002
        // is written again.
        for (int a = 0; a < 3; ++a)
            dig_word(g.f, g.decimals, a, written[a]);
        std::fprintf(g.f, "\n");
        if (first_point) {
            std::copy(p, p + 5, first);
            // Placed after the point, this leaves the approach to it at the halved feed written
            // when a previous contour ended: 20 for a replay feed of 40.
            std::fprintf(g.f, "F%.4f\n", double(r.replay_feedrate));
        }
        if (dig_write_failed(g.f, &g.status)) {
            *status = g.status;
            return;
        }
        first_point = false;
        ++g.points;
        // Backs off the contact before the arc to the next angle; the last point is cleared as
        // well, ahead of the level change.
        clearing_move(c, status, PROBE_APP_RADIAL);
        if (*status != 0) return;
        // radial_next_angle sets complete one pass earlier, so the end angle itself is still
        // probed and written before the contour ends.
        if (complete) {
            std::fprintf(g.f, "F%.4f\n", double(r.replay_feedrate) / 2);
            if (partial_way && r.move_between == RADIAL_MOVE_CLEARANCE) {
                std::fprintf(g.f, "G0 ");
                dig_word(g.f, g.decimals, 0, p[0]);
                dig_word(g.f, g.decimals, 1, p[1]);
                dig_word(g.f, g.decimals, 2, clearance_z);
                std::fprintf(g.f, "; %s\n", "NO DATA");
            }
            if (dig_write_failed(g.f, &g.status)) *status = g.status;
            return;
        }
        double fraction = 0;
        if (!radial_next_angle(r, contact, c, d, &theta, &complete, &fraction)) {
            // A touch on the centre itself: there is no way round from it.
            std::fprintf(g.f, "; contact at the center\n");
            *status = WALL_TOUCHED_FIVE_TIMES;
            return;
        }
        progress(6, g.run_start, std::min(percent_start + fraction * percent_step, 100.0));
        // Round to the next angle; blocked, back to the centre and on from
        // there at the same angle.
        probe_radial_arc_move(theta, c, status);
        if (*status == WALL_TOUCHED_FIVE_TIMES || *status == WALL_TOO_HIGH) {
            here(now);
            recover(g, c, now[2], status);
        }
        if (*status != 0) return;
    }
}

// The levels, from the start Z by Z steps to the end of the patch.
void radial_contour_levels(radial_run_state& g, int* status) {
    const radial_digitize_settings_t& r = g.r;
    int d = r.pattern == RADIAL_CW ? -1 : 1;
    const double zdir = r.z_length < 0 ? -1 : 1;
    const double top_z = g.start_z + r.z_length;
    double c[5];
    // The level centre takes X, Y and the further axes from where the probe stands after the
    // traverse; its Z is then moved on level by level.
    here(c);
    bool last = g.contours_expected == 1;
    const double percent_step = 100.0 / g.contours_expected;
    for (;;) {
        radial_contour(g, d, c, percent_step, status);
        if (*status != 0) return;
        ++g.contours_done;
        progress(6, g.run_start,
                 std::min(100.0 * g.contours_done / g.contours_expected, 100.0));
        if (last) {
            double centre[5];
            here(centre);
            std::copy(radial_centre, radial_centre + 2, centre);
            probe_feed_move(PROBE_APP_CYCLES, centre, status);
            if (*status != 0) {
                std::fprintf(g.f, "; final protected traverse to center returned status = %d\n",
                             *status);
                return;
            }
            *status = DIG_COMPLETE;
            return;
        }
        double p[5];
        here(p);
        // Start 0, length 1 and step 0.4 give levels 0, 0.4, 0.8 and 1: the fourth would be 1.2
        // and is cut back to the end. A step landing on the end within tolerance counts as
        // reached, so no sliver level follows.
        p[2] = c[2] + zdir * r.z_step;
        if (zdir > 0 ? parmge(p[2], top_z) : parmle(p[2], top_z)) {
            p[2] = top_z;
            last = true;
        }
        // c still holds the old level here, so recovery is given the new one.
        const double level_z = p[2];
        probe_plunge_move(p, c, status);
        if (*status == WALL_TOUCHED_FIVE_TIMES || *status == WALL_TOO_HIGH)
            recover(g, c, level_z, status);
        if (*status != 0) return;
        // Taken from the position reached, not the one asked for, because radial_contour refuses a
        // level whose centre differs from where the probe stands.
        c[2] = exec_info->position[2];
        if (r.pattern == RADIAL_ZIG_ZAG) {
            // Reversing lets the next level start at the end where this one stopped.
            d = -d;
        } else if (r.full_partial == RADIAL_PARTIAL) {
            // A sector starts at the same end every level: back by the centre.
            probe_climb_move(c, status);
            if (*status == WALL_TOUCHED_FIVE_TIMES) {
                // recover is used for modes 0 and 1; for other values one unarmed move straight to
                // the centre does, as c already holds this level's Z.
                if (machine_param_int(123) != 0 && machine_param_int(123) != 1)
                    probe_feed_unarmed_move(c, status);
                else
                    recover(g, c, c[2], status);
            }
            if (*status != 0) return;
        }
    }
}

} // namespace

void radial_digitize_run() {
    radial_run_state g;
    radial_digitize_settings_t& r = radial_digitize_settings;
    handwheels_off();
    // open_data_file changes the current job, so the old name is kept in case no point gets
    // recorded.
    const std::string saved_job = dig_current_job();
    // Units index 1 gets three decimals, and further down a tolerance of 0.00254, which is 0.0001
    // times 25.4, the same length in millimetres.
    g.decimals = units_index() == 1 ? 3 : 4;
    radial_contour_step = r.contour_step;
    bool opened = false;
    {
        // The settings are checked at a fine tolerance; this scope closes before the run's own one
        // is made.
        const tg_tolerance_scope fine(1e-8);
        opened = open_data_file(g);
    }
    // From its open file on the run works at the units' tolerance.
    const tg_tolerance_scope run_tolerance(!opened ? 1e-8 : units_index() == 1 ? 0.00254 : 0.0001);
    bool job_started = false;
    if (opened) {
        run_state.control_mode = 6;
        int s = 0;
        send_card_function(8, &s);
        jp_start_exec(1, 0, 0, &g.status);
        if (g.status == 0) {
            job_started = true;
            g.run_start = int32_t(ms_clock());
            progress(6, g.run_start, 0);
            double now[5];
            here(now);
            // The end level, the clearance level and the clearance height in the file are all
            // worked out from this Z.
            g.start_z = now[2];
            // From a start of 2, a length of 3 gives 5, and a length of -3 gives 2.
            g.clearance_level_z = std::max(g.start_z, g.start_z + r.z_length);
            // A guarded traverse at the start Z over to the centre.
            double centre[5];
            std::copy(now, now + 5, centre);
            std::copy(radial_centre, radial_centre + 2, centre);
            probe_feed_move(PROBE_APP_CYCLES, centre, &g.status);
            if (g.status == PROBE_TRIPPED) g.status = WALL_TOUCHED_FIVE_TIMES;
            if (g.status != 0) {
                std::fprintf(g.f, "; initial protected traverse to center returned status = %d\n",
                             g.status);
            } else {
                double part[5];
                here(now);
                to_part(now, part);
                std::fprintf(g.f, "M25\nG0 ");
                for (int a = 0; a < 3; ++a)
                    dig_word(g.f, g.decimals, a, part[a]);
                std::fprintf(g.f, "; %s\n", "NO DATA");
                std::fprintf(g.f, "G1 F%.4f\n", double(r.replay_feedrate));
                if (!dig_write_failed(g.f, &g.status)) {
                    if (r.full_partial == RADIAL_FULL) {
                        // radial_contour reads its angles from the shared settings, so a full
                        // circle sets them here: 0 to 360, or 360 to 0 clockwise.
                        r.start_angle = r.pattern == RADIAL_CW ? 360 : 0;
                        r.end_angle = r.pattern == RADIAL_CW ? 0 : 360;
                    }
                    radial_contour_levels(g, &g.status);
                }
            }
            // Reported while a finished run's status is still DIG_COMPLETE, before it is turned
            // into 0 below.
            digitize_report_end(1, g.points, g.path.c_str(), g.status, g.created);
            g.reported = true;
            // After a write error nothing more is written, neither here nor to the time line.
            if (g.status != DIG_WRITE_ERROR) {
                double part[5];
                to_part(radial_centre, part);
                std::fprintf(g.f, "; G0 ");
                dig_word(g.f, g.decimals, 0, part[0]);
                dig_word(g.f, g.decimals, 1, part[1]);
                std::fprintf(g.f, "; %s\nM25\n", "NO DATA");
            }
            if (g.status == DIG_COMPLETE) {
                int end = 0;
                jp_end_exec(&end);
                g.status = 0;
            }
        }
    }
    if (job_started) jp_reset_to_current_state();
    if (g.f) {
        if (g.status != DIG_WRITE_ERROR && g.pos_time > 0)
            dig_fill_time_line(g.f, g.pos_time, ms_since(uint32_t(g.run_start)));
        // Buffered data may fail to reach the disk as late as the close, so its result counts as a
        // write error, but it does not cover up an earlier status.
        if (hd2_fclose(g.f) != 0 && g.status == 0) {
            g.status = DIG_WRITE_ERROR;
            oper_op_window(11, tr("@DIGITIZE_DISK_FULL_MESSAGE"));
        }
        g.f = nullptr;
    }
    if (!g.reported) digitize_report_end(1, g.points, g.path.c_str(), g.status, g.created);
    run_state.control_mode = 0;
    progress(0, 0, 0);
    dig_release_card();
    // Settings and job are stored when at least one point was recorded, even from a run broken
    // off; otherwise the previous job name returns.
    if (g.points > 0) {
        store_radial_settings();
        save_job_file(cncreg_home_directory());
    } else {
        dig_set_current_job(saved_job);
    }
    handwheels_rearm();
    radial_last_status = g.status;
    radial_last_points = g.points;
    radial_last_path = g.path;
}
