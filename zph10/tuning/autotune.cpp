/*
 * Derives an axis's friction gains, top rate and acceleration from captured motion records, and
 * keeps the results in a text report. The analysers read the capture and hand back values without
 * changing the setup; set_max_rate and compute_ka store into the shared axis_info and PID_info
 * tables. The report writer prints from those tables, so they must be up to date before it runs,
 * and compute_ka needs Kv1 in place first. The reader turns the report back into suggestions in
 * the current units.
 */
#include "zph10/tuning/autotune.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/data_capture.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/geometry/geometry.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

// Parameter of an axis: axes 0 to 3 the first number plus the axis, axis 4
// its own.
double axis_param(int first, int fifth, int axis) {
    // Without machine parameters the result is 0, which accel_gain_base replaces by its default.
    if (!machine_info) return 0;
    return machine_info->p[axis < 4 ? first + axis : fifth];
}

} // namespace

// A parameter outside 1 to 64 gives 48, so callers can divide by the result.
int accel_gain_base(int axis) {
    const int base = int(axis_param(87, 152, axis));
    return base >= 1 && base <= 64 ? base : 48;
}

double tuning_travel(int axis) {
    return axis_param(95, 156, axis);
}

// Averages w4 over the records strictly between the two times and takes off the midpoint 128: a
// mean of 150 gives 22. No record in the window gives 0.
double mean_pid_output(int count, long t_lo, long t_hi) {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const capture_record_t r = capture_record(i);
        if (r.time > t_lo && r.time < t_hi) {
            sum += r.w4;
            ++n;
        }
    }
    return n ? sum / n - 128 : 0;
}

// Half the difference of the two outputs is the part that changes sign with direction, half the
// sum the part that does not: 30 and -10 give kv1 20 and kg 10.
bool friction_gains(double m_plus, double m_minus, int* kv1, int* kg) {
    int v = round_to_int((m_plus - m_minus) / 2);
    int g = round_to_int((m_plus + m_minus) / 2);
    // Judged on the raw value, before the limits below can shrink it.
    const bool excessive = v > 35;
    g = std::clamp(g, -127, 127);
    if (v < 0) v = 0;
    // Keeps both kg - kv1 and kg + kv1 within -127 to 127 by giving up kv1: kg 120 with kv1 20
    // leaves kv1 7. kg is clamped first, so kv1 cannot turn negative here.
    if (g - v < -127) v = g + 127;
    if (g + v > 127) v = 127 - g;
    *kv1 = v;
    *kg = g;
    return excessive;
}

// Differentiates w2 twice, finds the peak of the smoothed acceleration and takes the speed where
// it has fallen off as the top rate. Returns -1 when the capture cannot be used, and then leaves
// both outputs untouched.
int analyse_max_rate(int axis, double start, double* max_rate, double* accel) {
    const int N = CAPTURE_RECORDS;
    std::vector<capture_record_t> r(N);
    for (int i = 0; i < N; ++i)
        r[size_t(i)] = capture_record(i);
    auto t = [&](int i) { return double(r[size_t(i)].time); };
    std::vector<double> v(N, 0.0), a(N, 0.0), s(N, 0.0);
    // Differences span 40 records. The zero-time test here also covers the divisions of the
    // acceleration loop, which use the same spans.
    for (int i = 20; i < N - 20; ++i) {
        const double dt = t(i + 20) - t(i - 20);
        if (parmzero(dt)) return -1;
        v[size_t(i)] = -(r[size_t(i + 20)].w2 - r[size_t(i - 20)].w2) / dt;
    }
    // E is the first record where w4 has crossed to the other side of the middle, looked for only
    // if it began near one end of its range; 0 means no crossing was found.
    int E = 0;
    if (r[1].w4 >= 226) {
        for (int i = 1; i < N && !E; ++i)
            if (r[size_t(i)].w4 < 129) E = i;
    } else if (r[1].w4 < 30) {
        for (int i = 1; i < N && !E; ++i)
            if (r[size_t(i)].w4 >= 129) E = i;
    }
    for (int i = 40; i < N - 40; ++i)
        a[size_t(i)] = std::fabs((v[size_t(i + 20)] - v[size_t(i - 20)]) / (t(i + 20) - t(i - 20)));
    for (int i = 45; i < 1900; ++i) {
        double sum = 0;
        for (int k = 0; k < 30; ++k)
            sum += a[size_t(i + k)];
        s[size_t(i)] = sum / 30;
    }
    // s[i] averages records i to i + 29, so stopping 30 short of E keeps the averaging window
    // ahead of the crossing.
    const int L = E == 0 ? 1900 : E - 30;
    double amax = 0;
    int h = 5;
    for (int i = 45; i < std::min(L, 1900); ++i)
        if (s[size_t(i)] > amax) {
            amax = s[size_t(i)];
            h = i;
        }
    int S = -1;
    double vmax = 0;
    // Starts at the peak, since the rise before it also lies under 70 percent and would match too
    // early.
    for (int i = std::max(h, 45); i < 1900; ++i)
        if (s[size_t(i)] < 0.7 * amax) {
            S = i + 55;
            vmax = v[size_t(std::min(S, N - 1))];
            break;
        }
    if (S < 0 && E != 0) {
        show_message(tr("@AUTOTUNE_BACKSIDE_MSG"), 2000);
        // The deceleration side: a running window value that carries over
        // from one step to the next, as the card's program computes it.
        const int from = E + 10 + 40;
        double value = 0, first = -1;
        for (int k = 0;; ++k) {
            if (k > 1900 || from + k + 30 >= N) return -1;
            double sum = 0;
            for (int j = 0; j < 30; ++j)
                sum += a[size_t(from + k + j)];
            value = (value + sum) / 30;
            // The sums are of absolute values, so first is negative only until the first window
            // has been stored.
            if (first < 0) {
                first = value;
                continue;
            }
            if (std::fabs(value) < std::fabs(first)) {
                amax = value;
                S = k + 55;
                vmax = v[size_t(S)];
                break;
            }
        }
    }
    // amax divides under the square root below, so a zero must leave here.
    if (S < 0 || parmzero(amax)) return -1;
    vmax = std::clamp(vmax, -120.0, 120.0);
    const axis_info_t& ax = axis_info[axis];
    if (parmzero(ax.counts_per_unit)) return -1;
    // A vmax of 10 at 8000 counts per unit gives 10 * 240000 / 8000 = 300.
    double rate = vmax * 4000 * 60 / ax.counts_per_unit;
    if (ax.direction_reversed) rate = -rate;
    // Drops to a multiple of 5 towards zero, for either sign: 303 becomes 300 and -303 becomes
    // -300.
    rate -= std::fmod(rate, 5.0);
    const double w = std::fabs(std::fabs(start * ax.counts_per_unit) -
                               std::fabs(double(r[0].position) - r[0].w0));
    // Time to cover w from rest at constant acceleration, from w = amax * B * B / 2: w 50 and amax
    // 0.01 give 100. It makes up for motion before the first record.
    const double B = std::sqrt(2 * w / amax);
    double acc = (t(std::min(S, N - 1)) + B) * 2 * 0.00025 * 64 / accel_gain_base(axis);
    acc -= std::fmod(acc, 0.01);
    *max_rate = rate;
    *accel = std::min(acc, 1.0);
    return 0;
}

// Works from actual position, position less w0, during the stretch of constant output. Returns -1
// for unusable scaling or times, and -2 when that stretch is too short.
int analyse_max_rate_drive(int axis, double* max_rate, double* accel) {
    const int N = CAPTURE_RECORDS;
    const axis_info_t& ax = axis_info[axis];
    if (parmzero(ax.counts_per_unit)) return -1;
    const double f = 240000.0 / ax.counts_per_unit;
    std::vector<capture_record_t> r(N);
    for (int i = 0; i < N; ++i)
        r[size_t(i)] = capture_record(i);
    auto act = [&](int i) { return double(r[size_t(i)].position) - r[size_t(i)].w0; };
    std::vector<double> vel(N, 0.0);
    for (int i = 21; i < N - 20; ++i) {
        if (r[size_t(i + 20)].time == r[size_t(i - 20)].time) return -1;
        const double dt = double(r[size_t(i + 20)].time) - r[size_t(i - 21)].time;
        vel[size_t(i)] = (act(i + 20) - act(i - 21)) * f / dt;
    }
    int end = 22;
    while (end < 1980 && r[size_t(end)].w4 == r[22].w4)
        ++end;
    // The mean below needs 20 records inside the constant stretch.
    if (end - 22 < 20) return -2;
    double mean = 0;
    for (int i = end - 20; i < end; ++i)
        mean += vel[size_t(i)];
    // Takes 80 percent of the mean speed: a sum of 10000 over 20 records is a mean of 500 and
    // gives 400.
    double g = 0.8 * mean / 20;
    const double limit = 28800000.0 / (double(ax.encoder_counts) * ax.pitch);
    // A zero encoder count or pitch makes the limit infinite, and the clamp is then skipped.
    if (std::isfinite(limit)) g = std::clamp(g, -limit, limit);
    int j = 21;
    // The strict comparison keeps the earliest of equally close records; j = 199 gives an
    // acceleration time of 0.1.
    for (int i = 21; i < end; ++i)
        if (std::fabs(vel[size_t(i)] - g) < std::fabs(vel[size_t(j)] - g)) j = i;
    *accel = (j + 1) * 0.0005;
    *max_rate = std::fabs(g) - std::fmod(std::fabs(g), 5.0);
    return 0;
}

// Jog speeds are only ever lowered to the new rate; raising the rate leaves them as they are.
void set_max_rate(double rate, int axis) {
    axis_info_t& a = axis_info[axis];
    a.max_rate = rate;
    if (a.fast_jog > rate) a.fast_jog = rate;
    if (a.slow_jog > rate) a.slow_jog = rate;
}

double max_tuned_accel(const double accel[5]) {
    double m = 0;
    for (int a = 0; a < SETUP_AXES; ++a)
        if (axis_is_driven(a) && accel[a] > m) m = accel[a];
    return std::min(m, 1.0);
}

void compute_ka(const double accel[5], double max_accel) {
    for (int a = 0; a < SETUP_AXES; ++a) {
        if (!axis_is_driven(a) || !(accel[a] > 0) || !(max_accel > 0)) continue;
        const double k = std::max(0.0, (accel_gain_base(a) - PID_info[a].Kv1) * accel[a] / max_accel);
        PID_info[a].Ka = int16_t(std::min(64, round_to_int(k)));
    }
}

// Adds a block to the existing text and replaces the file with the whole; the column header is
// written only when no file could be opened.
bool write_autotune_file(const char* name, const char* time_text) {
    std::string text;
    if (FILE* f = osi_fopen(name, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        osi_fclose(f);
    } else {
        text = "Axis  Kg     Kv1     Ka    Fmax   Deadstart  SA    Units\n";
    }
    char line[160];
    std::snprintf(line, sizeof line, "; %24.24s v. %s\n", time_text, "2.38");
    text += line;
    for (int a = 0; a < SETUP_AXES; ++a) {
        if (!axis_is_driven(a)) continue;
        const axis_info_t& x = axis_info[a];
        const PID_info_t& p = PID_info[a];
        // The eight fields and their order must match the sscanf in read_autotune_file.
        std::snprintf(line, sizeof line, "%c %5d %7d %7d %8.1f %8.3f %8.3f %3d\n", x.label, p.Kg,
                      p.Kv1, p.Ka, x.max_rate, x.deadstart, x.accel, units_index());
        text += line;
    }
    return setup_replace_file("", name, reinterpret_cast<const uint8_t*>(text.data()),
                              text.size()) == SETUP_WRITE_OK;
}

// Later lines overwrite earlier ones for the same axis, so the newest block wins. Returns 1 on
// success, 0 if the file is absent or a line for a known axis does not parse.
int read_autotune_file(autotune_suggestion* out) {
    *out = autotune_suggestion{};
    FILE* f = osi_fopen(AUTOTUNE_FILE, "r");
    if (!f) return 0;
    char line[256];
    bool first = true, ok = true;
    while (std::fgets(line, sizeof line, f)) {
        if (first) {
            first = false;
            continue;
        }
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0] == ';') {
            out->comment = line;
            out->comment[0] = ' ';
            continue;
        }
        for (int a = 0; a < SETUP_AXES; ++a) {
            if (axis_info[a].label != line[0]) continue;
            char letter;
            int kg, kv1, ka, units;
            double fmax, deadstart, sa;
            if (std::sscanf(line, "%c %d %d %d %lf %lf %lf %d", &letter, &kg, &kv1, &ka, &fmax,
                            &deadstart, &sa, &units) != 8) {
                ok = false;
                break;
            }
            out->sa[a] = sa;
            // Converts from the units noted on the line to those in use now.
            out->max_rate[a] = fmax * units_factor(units + 20, units_index() + 20);
            out->ka[a] = ka;
            out->kv1[a] = kv1;
            out->kg[a] = kg;
            // Scales the acceleration time to the rate now set: sa 0.5 tuned at 400 suggests 0.25
            // for an axis set to 200.
            out->suggest_accel[a] =
                out->max_rate[a] != 0 ? sa * axis_info[a].max_rate / out->max_rate[a] : 0;
        }
        if (!ok) break;
    }
    osi_fclose(f);
    // One bad line discards everything read so far, so the caller gets no half-filled suggestion.
    if (!ok) {
        *out = autotune_suggestion{};
        return 0;
    }
    return 1;
}
