#include "zph10/digitize/cam_run.h"

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/digitize/cam_chain.h"
#include "zph10/digitize/cam_settings.h"
#include "zph10/digitize/dig_files.h"
#include "zph10/digitize/digitize_ports.h"
#include "zph10/digitize/digitize_ui.h"
#include "zph10/digitize/grid_run.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/files/load_flow.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/probing/probe_moves.h"
#include "zph10/probing/probing_cycles.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

double cam_centre[5] = {};
bool cam_centre_set = false;
int cam_last_status = 0;
long cam_last_points = 0;

namespace {

constexpr int X = 0, Y = 1, Z = 2;
// The run's status activity: the status window shows the run time.
constexpr int CAM_ACTIVITY = 12;
// How often the card is asked to leave job motion before the run gives up.
constexpr int CARD_RELEASE_TRIES = 100;
// How long the stuck recovery waits for the probe to read clear.
constexpr uint32_t CLEAR_WAIT_MS = 100;

// Per-unit constants (inch, millimetre).
struct unit_constants {
    double shift_inc, backoff_limit, shift_limit, spacing, tolerance;
};
const unit_constants UNITS[2] = {{0.0005, 0.004, 0.0025, 0.002, 0.0001},
                                 {0.0127, 0.1016, 0.0635, 0.0508, 0.00254}};

struct cam_run_t {
    cam_settings_t& s = cam_settings;
    int type = CAM_TYPE_CAM;
    unit_constants k = UNITS[0];
    int units = 0;
    FILE* f = nullptr;
    std::string path;
    int status = 0;
    bool started = false;
    double start[5] = {}, T[5] = {};
    double origin[2] = {};
    double lo[2] = {}, hi[2] = {};
    int axis = X;
    int d[2] = {1, 1};
    bool inside = false;
    int wall_side = 0;
    int comp = 42;
    double z_level = 0, final_z = 0;
    bool last_level = false, finished = false;
    long counted = 0;
    bool have_first = false;
    double first_part[5] = {};
    double loop_ref[2] = {};
    double last_rec[2] = {}, prev_rec[2] = {};
    int returns = 0;
    int last_shift[2] = {0, 0};
    long pos_time = 0;
    uint32_t run_start = 0;
};

void progress(int activity, int32_t start) {
    if (auto f = installed_digitize_ports().run_progress) f(activity, start, 0);
}

int frame_rate(int fps) {
    auto f = installed_digitize_ports().frame_rate;
    return f ? f(fps) : 0;
}

void here(double p[5]) {
    for (int a = 0; a < 5; ++a)
        p[a] = exec_info->position[a];
}

void part_of(const double machine[5], double part[5]) {
    machine_to_part(machine, part, 5, exec_ipmodal);
}

double xy_distance(const double* a, const double* b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// printf into the run's file; a failed write sets status 203.
bool put(cam_run_t& r, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(r.f, format, args);
    va_end(args);
    if (n < 0 || std::ferror(r.f)) {
        r.status = STATUS_OUTPUT_WRITE;
        return false;
    }
    return true;
}

// An axis word of the contour, with the unit's decimals.
bool word(cam_run_t& r, int axis, double v) {
    return put(r, "%c%.*f ", axis_letter(axis), r.units == 1 ? 3 : 4, v);
}

// A straight move at the fast probing feed with the probe not armed, then
// the wait until the machine stands.
int unarmed(const double target[5]) {
    int st = 0;
    // Where the machine already stands (within a count) nothing moves: the
    // card is given no empty move to wait for.
    bool there = true;
    for (int a = 0; a < 5; ++a)
        there = there && std::fabs(target[a] - exec_info->position[a]) < 0.00001;
    if (there) return 0;
    probe_feed_unarmed_move(target, &st);
    if (st == 0) wait_motion_stop(1, &st);
    return st;
}

// The probe may need a moment after a move to read clear: up to 100 ms, in
// the card's wait rounds (at most one a millisecond).
bool tripped_after_wait() {
    const uint32_t t0 = ms_clock();
    for (uint32_t round = 0; cam_probe_tripped(); ++round) {
        if (ms_since(t0) >= CLEAR_WAIT_MS || round >= CLEAR_WAIT_MS) return true;
        card_wait_round();
    }
    return false;
}

// The grid line behind the probe on the current axis, at the run's Z level.
int back_target(cam_run_t& r, double t[5]) {
    here(t);
    t[Z] = r.z_level;
    double v = 0;
    const int st = cam_grid_back(t[r.axis], r.origin[r.axis], r.s.step, r.d[r.axis], &v);
    if (st == 0) t[r.axis] = v;
    return st;
}

// One step ahead on the current axis; refused outside the digitizing box.
int next_target(cam_run_t& r, double p[5]) {
    here(p);
    p[Z] = r.z_level;
    double v = 0;
    const int st = cam_grid_next(p[r.axis], r.origin[r.axis], r.s.step, r.d[r.axis], &v);
    if (st) return st;
    p[r.axis] = v;
    for (int a = X; a <= Y; ++a)
        if (parmlt(p[a], r.lo[a]) || parmgt(p[a], r.hi[a])) return CAM_OUT_OF_GRID;
    return 0;
}

bool write_header(cam_run_t& r) {
    put(r, "; ************************** CAM Digitize Info ****************************\n"
           "; Patch lengths X axis = %.4f, Y axis = %.4f\n"
           "; Step Amount  = %.4f, Probe Diameter = %.4f\n"
           "; Fast feedrate Parm 14 = %.4f, Slow feedrate Parm 15 = %.4f\n",
        r.s.x_length, r.s.y_length, r.s.step, r.s.probe_diam, machine_param(14),
        machine_param(15));
    put(r, r.type == CAM_TYPE_WALL  ? "; Copy Type was Wall\n"
           : r.type == CAM_TYPE_CAM ? "; Copy Type was CAM\n"
                                    : "; Copy Type was Z Depth Wall\n");
    dig_common_header h;
    dig_fill_common_header(h);
    if (dig_write_common_header(r.f, h) != 0 || dig_reserve_time_line(r.f, &r.pos_time) != 0)
        r.status = STATUS_OUTPUT_WRITE;
    if (r.status == 0 && r.type == CAM_TYPE_DEPTH_WALL) {
        put(r, "G0 %c%.4lf\n", axis_letter(Z), r.s.z_clear);
        put(r, "G1 F%d \n", int(r.s.replay_feed));
    }
    return r.status == 0;
}

// Finds the first wall from the start position; false ends the run.
bool find_wall(cam_run_t& r) {
    here(r.start);
    r.run_start = ms_clock();
    progress(CAM_ACTIVITY, int32_t(r.run_start));
    r.z_level = r.start[Z];
    r.origin[X] = r.start[X];
    r.origin[Y] = r.start[Y];
    r.final_z = r.start[Z] - r.s.z_depth;
    r.d[X] = parmle(r.start[X], cam_centre[X]) ? 1 : -1;
    r.d[Y] = parmle(r.start[Y], cam_centre[Y]) ? 1 : -1;
    const bool above = r.start[Y] > cam_centre[Y];
    r.comp = r.d[X] == r.d[Y] ? 42 : 41;
    const double half[2] = {0.75 * r.s.x_length, 0.75 * r.s.y_length};
    for (int a = X; a <= Y; ++a) {
        r.lo[a] = cam_centre[a] - half[a];
        r.hi[a] = cam_centre[a] + half[a];
    }
    r.inside = false;
    r.axis = X;
    double target[5], contact[5] = {};
    std::copy(r.start, r.start + 5, target);
    target[X] = cam_centre[X];
    int st = 0;
    measuring_move(target, contact, PROBE_APP_SURFACE, 0, &st);
    if (st == 0) {
        r.wall_side = cam_centre[X] < exec_info->position[X] ? 0 : 1;
    } else if (st == PROBE_NO_CONTACT) {
        r.axis = Y;
        target[X] = cam_centre[X];
        target[Y] = cam_centre[Y];
        measuring_move(target, contact, PROBE_APP_SURFACE, 0, &st);
        if (st == 0) r.wall_side = cam_centre[Y] < exec_info->position[Y] ? 2 : 3;
    }
    if (st == PROBE_NO_CONTACT) {
        // Nothing between the start and the centre: inside a cavity.
        r.inside = true;
        r.wall_side = 1;
        r.comp = 41;
        r.d[X] = 1;
        r.d[Y] = above ? -1 : 1;
        r.axis = X;
        here(target);
        target[X] = cam_centre[X] + 0.5 * r.s.x_length;
        measuring_move(target, contact, PROBE_APP_SURFACE, 0, &st);
        if (st == PROBE_NO_CONTACT) st = CAM_OUT_OF_GRID;
    }
    if (st) {
        r.status = st;
        return false;
    }
    double ref[5];
    here(ref);
    r.loop_ref[X] = ref[X];
    r.loop_ref[Y] = ref[Y];
    // Back to the grid line behind the contact, as far as it takes to clear.
    here(r.T);
    r.T[Z] = r.z_level;
    back_target(r, r.T);
    for (;;) {
        double now[5];
        here(now);
        if (!cam_probe_tripped() || !(xy_distance(now, ref) < r.k.backoff_limit)) break;
        if ((st = back_target(r, r.T)) != 0 || (st = unarmed(r.T)) != 0) {
            r.status = st;
            return false;
        }
    }
    if (r.type == CAM_TYPE_DEPTH_WALL) {
        double m[5], p[5];
        here(m);
        part_of(m, p);
        if (!put(r, "%c%.4lf\n", axis_letter(Z), p[Z])) return false;
    }
    return true;
}

// Frees a probe left deflected at T by small shifts of the grid; false ends
// the run (a failed move, or the operator's Esc in the stuck-probe dialog).
bool stuck_recovery(cam_run_t& r) {
    double saved[5];
    std::copy(r.T, r.T + 5, saved);
    int n = 0;
    double shift = 0;
    int st = 0;
    while (cam_probe_tripped() && n < 4) {
        if (parmge(shift, r.k.shift_limit)) {
            std::copy(saved, saved + 5, r.T);
            if ((st = unarmed(r.T)) != 0) break;
            shift = 0;
            ++n;
            if (n == 1) r.d[X] = -r.d[X], r.d[Y] = -r.d[Y];
            if (n == 2) r.d[X] = -r.d[X];
            if (n == 3) r.d[Y] = -r.d[Y];
            if (n == 4) break;
        }
        shift += r.k.shift_inc;
        for (int a = X; a <= Y; ++a) {
            const double by = r.d[a] == 1 ? -shift : shift;
            r.origin[a] += by;
            r.T[a] += by;
            r.last_shift[a] = by < 0 ? -1 : 1;
        }
        if ((st = unarmed(r.T)) != 0) break;
        if (!tripped_after_wait()) break;
    }
    if (st) {
        r.status = st;
        return false;
    }
    if (cam_probe_tripped()) {
        // The operator frees the probe; Esc there ends the run.
        st = probe_stuck_dialog();
        if (st) {
            r.status = st;
            return false;
        }
    }
    return true;
}

// Changes to the next Z level of a Z Depth Wall run (B the point behind the
// wall); 0 or the status that ends the run.
int next_z_level(cam_run_t& r, double b[5]) {
    b[Z] -= r.s.z_inc;
    if (!parmgt(b[Z], r.final_z)) {
        b[Z] = r.final_z;
        r.last_level = true;
    }
    double s[5];
    here(s);
    for (;;) {
        int st = 0;
        probe_feed_move(PROBE_APP_CYCLES, b, &st);
        if (st == 0) {
            double sp[5], bp[5];
            part_of(s, sp);
            part_of(b, bp);
            put(r, "\nX%.4lf  Y%.4lf \n", sp[X], sp[Y]);
            put(r, "Z%.4lf F%d; Move to next Z level\n\n", bp[Z], int(r.s.plunge_feed));
            put(r, "F%d \n", int(r.s.replay_feed));
            put(r, ";Current Axis %d Last X dir %d Last Y dir %d\n", r.axis, r.d[X], r.d[Y]);
            return r.status;
        }
        if (st != PROBE_TRIPPED) return st;
        // The plunge met the part: back off and try one step further out.
        clearing_move(s, &st, PROBE_APP_RADIAL);
        if (st == 0) st = unarmed(s);
        if (cam_probe_tripped()) return CAM_PROBE_NOT_CLEAR;
        if (st) return st;
        const int a = r.wall_side < 2 ? X : Y;
        const double by = (r.wall_side % 2 == 0 ? 1 : -1) * r.s.step;
        b[a] += by;
        s[a] += by;
    }
}

// A Z Depth Wall level closed: the first point again, then down to the next
// level or, after the last, back to the start.
bool level_end(cam_run_t& r) {
    if (!put(r, "%c%.4f %c%.4f %c%.4f\n", axis_letter(X), r.first_part[X], axis_letter(Y),
             r.first_part[Y], axis_letter(Z), r.first_part[Z]))
        return false;
    r.have_first = false;
    r.counted = 0;
    double b[5];
    back_target(r, b);
    int st = 0;
    clearing_move(b, &st, PROBE_APP_RADIAL);
    if (st == 0) st = unarmed(b);
    if (cam_probe_tripped()) {
        put(r, ";Probe still in contact\n");
        r.status = CAM_PROBE_NOT_CLEAR;
        return false;
    }
    if (st) {
        r.status = st;
        return false;
    }
    if (r.last_level) {
        r.finished = true;
        double p[5];
        std::copy(r.start, r.start + 5, p);
        p[Z] = b[Z];
        for (const double* t : {static_cast<const double*>(p), static_cast<const double*>(r.start)}) {
            probe_feed_move(PROBE_APP_CYCLES, t, &st);
            if (st) {
                r.status = st == PROBE_TRIPPED ? CAM_UNEXPECTED_CONTACT : st;
                return false;
            }
        }
        // The next step returns to T: the start, where the machine stands.
        here(r.T);
        r.status = STATUS_FINISHED;
        return true;
    }
    if ((st = next_z_level(r, b)) != 0) {
        r.status = st;
        return false;
    }
    here(r.T);
    r.z_level = r.T[Z];
    return true;
}

// Records the point of a contact at the position the probe stands; false
// ends the run.
bool record_point(cam_run_t& r) {
    double m[5], p[5];
    if (r.type == CAM_TYPE_CAM) {
        double c[5];
        here(c);
        c[Z] = r.z_level;
        double rel[2];
        cam_release_point(cam_centre, c, r.inside, rel);
        double target[5];
        std::copy(c, c + 5, target);
        target[X] = rel[X];
        target[Y] = rel[Y];
        // The release at a twentieth of the slow feed marks the surface.
        ipm_store(master_ipmodal, master_ipmodal->feedrate, 0.05 * machine_param(15));
        int st = 0;
        probe_release_move(target, PROBE_APP_CYCLES, &st);
        ipm_store(master_ipmodal, master_ipmodal->feedrate, machine_param(15));
        if (st) {
            r.status = st;
            return false;
        }
        here(m);
        part_of(m, p);
        if (!r.have_first) {
            std::copy(p, p + 5, r.first_part);
            r.have_first = true;
        }
        if (!(r.counted > 2 && xy_distance(m, r.last_rec) < r.k.spacing)) {
            r.last_rec[X] = m[X];
            r.last_rec[Y] = m[Y];
            if (cam_add_segment(p) != 0) {
                r.status = STATUS_NO_MEMORY;
                return false;
            }
        }
        if ((st = unarmed(c)) != 0) {
            r.status = st;
            return false;
        }
        return true;
    }
    here(m);
    part_of(m, p);
    if (r.counted > 2 && (xy_distance(m, r.last_rec) < r.k.spacing ||
                          xy_distance(m, r.prev_rec) < xy_distance(r.last_rec, r.prev_rec)))
        return true;
    r.prev_rec[X] = r.last_rec[X];
    r.prev_rec[Y] = r.last_rec[Y];
    r.last_rec[X] = m[X];
    r.last_rec[Y] = m[Y];
    if (!r.have_first) {
        std::copy(p, p + 5, r.first_part);
        r.loop_ref[X] = m[X];
        r.loop_ref[Y] = m[Y];
        r.have_first = true;
    }
    if (r.status == STATUS_OUTPUT_WRITE) return false;
    if (r.type == CAM_TYPE_WALL) {
        if (cam_add_segment(p) != 0) {
            r.status = STATUS_NO_MEMORY;
            return false;
        }
        return true;
    }
    return put(r, "%c%.4f %c%.4f %c%.4f\n", axis_letter(X), p[X], axis_letter(Y), p[Y],
               axis_letter(Z), r.z_level - current_state_ipmodal->total_offset[Z]);
}

// Tries the four ways round from T until a contact; false ends the run.
bool attempt(cam_run_t& r) {
    for (int k = 0;;) {
        here(r.T);
        r.T[Z] = r.z_level;
        double p[5], contact[5] = {};
        int st = next_target(r, p);
        if (st == 0) measuring_move(p, contact, PROBE_APP_SURFACE, 0, &st);
        bool touched = false;
        if (st == PROBE_NO_CONTACT) {
            if (r.axis == X) {
                r.axis = Y;
                r.d[X] = -r.d[X];
            } else {
                r.axis = X;
                r.d[Y] = -r.d[Y];
            }
        } else if (st == 0) {
            touched = true;
            ++r.counted;
            if (!record_point(r)) return false;
            if (r.axis == X)
                r.d[Y] = -r.d[Y];
            else
                r.d[X] = -r.d[X];
            double now[5];
            here(now);
            if (parmlt(std::fabs(now[X] - r.loop_ref[X]), r.s.step) &&
                parmlt(std::fabs(now[Y] - r.loop_ref[Y]), r.s.step) && r.counted > 4) {
                if (r.type == CAM_TYPE_DEPTH_WALL) return level_end(r);
                r.finished = true;
                r.status = STATUS_FINISHED;
            }
        } else {
            r.status = st;
            return false;
        }
        if (k == 3) {
            k = 0;
            // Four ways without a contact: back to T, the other way round;
            // every fourth time a little off the grid.
            if (++r.returns % 4 == 0) {
                for (int a = X; a <= Y; ++a) {
                    const double by = r.last_shift[a] < 0 ? r.k.shift_inc : -r.k.shift_inc;
                    r.origin[a] += by;
                    r.T[a] += by;
                }
            }
            if ((st = unarmed(r.T)) != 0) {
                r.status = st;
                return false;
            }
            r.d[Y] = -r.d[Y];
            r.d[X] = -r.d[X];
        }
        ++k;
        if (touched) return true;
    }
}

void follow_wall(cam_run_t& r) {
    for (;;) {
        int st = unarmed(r.T);
        if (st) {
            r.status = st;
            return;
        }
        const int kept[2] = {r.d[X], r.d[Y]};
        if (cam_probe_tripped() && !stuck_recovery(r)) return;
        if (r.finished) {
            for (int i = 0; i < 2; ++i)
                    if (!word(r, X, r.first_part[X]) || !word(r, Y, r.first_part[Y])) return;
            r.status = STATUS_FINISHED;
            return;
        }
        r.d[X] = kept[X];
        r.d[Y] = kept[Y];
        r.axis = r.axis == X ? Y : X;
        if (!attempt(r)) return;
    }
}

// The outcome in the operator status window.
void report(int status) {
    const char* text = nullptr;
    switch (status) {
    case 0: break;
    case STATUS_FINISHED:
        text = tr("@DIGITIZE_COMPLETE_MESSAGE");
        break;
    case CAM_UNEXPECTED_CONTACT:
        text = tr("Unexpected probe contact moving to start point");
        break;
    case CAM_PROBE_NOT_CLEAR:
        text = tr("Probe not clear after clearing move");
        break;
    case CAM_OUT_OF_GRID: text = tr("@TRAVEL_OUT_OF_GRID_MSG"); break;
    case STATUS_OUTPUT_WRITE:
        text = tr("@DIGITIZE_DISK_FULL_MESSAGE");
        break;
    case STATUS_COMP: text = tr("@COMP_ERROR_MESSAGE"); break;
    default: text = tr("@DIGITIZE_CANCELLED_MESSAGE"); break;
    }
    if (text) oper_op_window(11, text);
}

// Opens <name>.cam after the operator's answer to a clash; false ends the run.
bool open_file(cam_run_t& r) {
    char name[9] = {};
    std::memcpy(name, r.s.file_name, 8);
    r.path = dig_directory() + name + ".cam";
    if (const int st = resolve_existing_file(r.path, true, nullptr)) {
        r.status = st;
        return false;
    }
    // The answer may have named another file: that one is the job.
    std::string fname;
    osi_fnsplit(r.path.c_str(), nullptr, nullptr, &fname, nullptr);
    std::snprintf(r.s.file_name, sizeof r.s.file_name, "%.8s", fname.c_str());
    dig_set_current_job(r.path);
    r.f = hd2_fopen(r.path.c_str(), "w");
    if (!r.f) {
        r.status = STATUS_OUTPUT_OPEN;
        return false;
    }
    return true;
}

} // namespace

bool cam_probe_tripped() {
    const int n = round_to_int(machine_param(11));
    if (n == 0 || n > 240 || n < -240) return false;
    return n > 0 ? plc_get_bit(n) == 1 : plc_get_bit(-n) == 0;
}

int cam_grid_back(double p, double o, double s, int dir, double* out) {
    // The nearest grid index; the smallest one that lies within half a step.
    if (!(std::fabs(s) > 0) || !std::isfinite(p - o)) return CAM_NO_GRID_POINT;
    const double q = std::floor((p - o) / s + 0.5);
    for (double k = q - 1; k <= q + 1; ++k) {
        if (k < -99999 || k > 100000) continue;
        if (!parmlt(std::fabs(p - (o + k * s)), s / 2)) continue;
        const double d = p - (o + k * s);
        if (d == 0) return CAM_NO_GRID_POINT;
        if (dir < 0)
            *out = d < 0 ? o + k * s : o + (k + 1) * s;
        else
            *out = d < 0 ? o + (k - 1) * s : o + k * s;
        return 0;
    }
    return CAM_NO_GRID_POINT;
}

int cam_grid_next(double p, double o, double s, int dir, double* out) {
    // The nearest grid index (of two at the same distance, the higher).
    if (!(std::fabs(s) > 0) || !std::isfinite(p - o)) return CAM_NO_GRID_POINT;
    const double q = std::floor((p - o) / s + 0.5);
    double nearest = q;
    for (double k = q - 1; k <= q + 1; ++k)
        if (std::fabs(p - (o + k * s)) <= std::fabs(p - (o + nearest * s))) nearest = k;
    if (nearest < -49999 || nearest > 99999) return CAM_NO_GRID_POINT;
    *out = o + (dir > 0 ? nearest + 1 : nearest - 1) * s;
    return 0;
}

void cam_release_point(const double centre[2], const double p[2], bool inside, double out[2]) {
    const double r = std::hypot(p[0] - centre[0], p[1] - centre[1]);
    out[0] = p[0];
    out[1] = p[1];
    if (parmzero(r)) return;
    for (int a = 0; a < 2; ++a) {
        const double delta = p[a] - centre[a];
        const double by = std::fabs(delta) * (r + 0.05) / r - std::fabs(delta);
        // Outward is the side of the centre offset; inside mode goes back.
        const double away = delta >= 0 ? by : -by;
        out[a] += inside ? -away : away;
    }
}

int cam_release_card(void (*send)(int function, int* status), int tries) {
    int s = 0;
    for (int i = 0; i < tries; ++i) {
        send(7, &s);
        if (s != STATUS_CANCEL) return s;
    }
    show_message(tr("@CPU_TIMEOUT_MESSAGE"), 3000);
    return CAM_CARD_NO_ANSWER;
}

void cam_digitize_run() {
    cam_run_t r;
    r.units = units_index() == 1 ? 1 : 0;
    r.k = UNITS[r.units];
    r.type = cam_settings.copy_type;
    cam_last_points = 0;
    const std::string saved_job = dig_current_job();
    if (cam_probe_tripped()) {
        const char* lines[2] = {tr("@PROBE_STUCK_PROMPT_LN1"), tr("@PROBE_STUCK_PROMPT_LN2")};
        message_window_lines(lines, 2, 1);
        oper_op_window(11, lines[0]);
        cam_last_status = PROBE_TRIPPED;
        return;
    }
    handwheels_off();
    const int saved_rate = frame_rate(0);
    bool opened = false, header_written = false;
    {
        const tg_tolerance_scope fine(1e-8);
        if ((r.status = probe_input_check()) == 0 && open_file(r)) {
            opened = true;
            cam_chain_begin(42, r.s.probe_diam / 2);
            header_written = write_header(r);
        }
    }
    // From its header on the run works at the units' tolerance.
    const tg_tolerance_scope run_tolerance(header_written ? r.k.tolerance : 1e-8);
    if (header_written) {
        run_state.control_mode = CAM_ACTIVITY;
        progress(CAM_ACTIVITY, int32_t(ms_clock()));
        int st = 0;
        send_card_function(8, &st);
        frame_rate(2);
        if (st == 0) jp_start_exec(1, 0, 0, &st);
        r.status = st;
        r.started = true;
        if (st == 0 && find_wall(r)) {
            cam_chain_begin(r.comp, r.s.probe_diam / 2);
            follow_wall(r);
        }
    }
    if (opened) {
        // The replay program of what was followed, even after an abort.
        if (r.counted > 3 && r.type != CAM_TYPE_DEPTH_WALL && r.status != STATUS_OUTPUT_WRITE) {
            // The side of the start's quadrant holds only for a wall met
            // along X at a right angle: the contour's own turn decides.
            cam_chain_set_part_side(r.inside);
            const int st = cam_write_gcode(r.f, r.s, r.units);
            // A contour refused by the compensation (no outline the probe
            // fits) does not hide why a run that did not finish ended.
            const bool ended_early = r.status != 0 && r.status != STATUS_FINISHED;
            if (st != 0 && !(st == STATUS_COMP && ended_early)) r.status = st;
        }
        cam_chain_release();
        if (r.started) jp_reset_to_current_state();
        if (r.status != STATUS_OUTPUT_WRITE) {
            if (r.type == CAM_TYPE_DEPTH_WALL) {
                double sp[5];
                part_of(r.start, sp);
                put(r, "G1 %c%.4lf %c%.4lf ; Move to start point\n", axis_letter(X), sp[X],
                    axis_letter(Y), sp[Y]);
            }
            put(r, "M25\n");
            if (r.status != STATUS_OUTPUT_WRITE &&
                dig_fill_time_line(r.f, r.pos_time, ms_since(r.run_start)) != 0)
                r.status = STATUS_OUTPUT_WRITE;
        }
        if (hd2_fclose(r.f) != 0 && r.status != STATUS_OUTPUT_WRITE) r.status = STATUS_OUTPUT_WRITE;
        r.f = nullptr;
    }
    if (r.status != PROBE_NOT_PRESENT) {
        report(r.status);
        const int st = cam_release_card(send_card_function, CARD_RELEASE_TRIES);
        if (st == CAM_CARD_NO_ANSWER && (r.status == 0 || r.status == STATUS_FINISHED))
            r.status = st;
    }
    r.s.current_axis = int16_t(r.axis);
    store_cam_settings();
    if (r.counted >= 1) {
        save_job_file(cncreg_home_directory());
    } else {
        dig_set_current_job(saved_job);
    }
    run_state.control_mode = 0;
    progress(0, 0);
    if (saved_rate > 0) frame_rate(saved_rate);
    oper_statwin_update(2);
    handwheels_rearm();
    cam_last_status = r.status;
    cam_last_points = r.counted;
}
