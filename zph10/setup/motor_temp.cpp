/*
 * Estimates the heat of five axis motors from a balance: the square of the average servo output
 * warms a motor, its distance from ambient cools it. Samples collect in model and sample_count
 * until motor_temp_step closes a two-second window, updates motor_temperature and starts the next
 * window. Every tenth counted step also judges whether an axis works too hard without a job and
 * sets a flag that the release functions read and clear. machine_info must exist before
 * motor_temp_init, and that must run before the step. Loaded temperatures are first cooled by the
 * time since they were saved.
 */
#include "zph10/setup/motor_temp.h"
#include "zph10/base/clock.h"

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"

#include <sys/stat.h>

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

double motor_temperature[16];
int temperature_module_initialized = 0;

namespace {

constexpr const char* TEM_FILE = "zph10.tem";

// sample_sum covers one two-second window, ten_step_sum adds up the window averages of ten counted
// steps, and high_idle stays set until a release or an explicit clear.
struct axis_model {
    double sample_sum;
    double ten_step_sum;
    bool high_idle;
};

axis_model model[5];
int sample_count = 0;
// Starting at 0 makes the first step normally look like a gap, so it only opens a window.
uint32_t last_step_second = 0;
int idle_steps = 0;
int save_steps = 0;
bool job_active = false;

// Axes 0..3 use P21..P24; the fifth axis has its factor apart from them in P132. cooling follows
// the same pattern with P25..P28 and P136.
double heating(int axis) {
    return machine_info->p[axis == 4 ? 132 : 21 + axis];
}

double cooling(int axis) {
    return machine_info->p[axis == 4 ? 136 : 25 + axis];
}

// Sums and count are cleared together, because the average divides one by the other. The ten-step
// sums and the idle flags carry on.
void restart_sampling(uint32_t now_seconds) {
    for (auto& m : model)
        m.sample_sum = 0.0;
    sample_count = 0;
    last_step_second = now_seconds;
}

} // namespace

// Ambient goes in first because the load returns early on a missing or odd-sized file and then
// leaves the temperatures as they are.
void motor_temp_init(const char* dir) {
    assert(machine_info != nullptr);
    for (double& t : motor_temperature)
        t = machine_info->p[20];
    for (auto& m : model)
        m = axis_model{};
    sample_count = idle_steps = save_steps = 0;
    job_active = false;
    load_motor_temperatures(dir);
    temperature_module_initialized = 1;
}

void load_motor_temperatures(const char* dir) {
    FILE* f = osi_fopen(setup_path(dir, TEM_FILE).c_str(), "rb");
    if (!f) return;
    uint8_t buf[MOTOR_TEMP_FILE_SIZE] = {};
    size_t got = std::fread(buf, 1, sizeof buf, f);
    osi_fclose(f);
    // Without this check the unsigned subtraction below would wrap for a short file.
    if (got < SETUP_HEADER_SIZE + 4) return;
    // A file holds either 4 or 16 values. With 4, the fifth motor keeps the temperature it had
    // before the load.
    size_t doubles = (got - SETUP_HEADER_SIZE - 4) / 8;
    if (doubles != 4 && doubles != 16) return;
    double values[16];
    for (size_t i = 0; i < doubles; ++i)
        values[i] = le::get_f64(buf, SETUP_HEADER_SIZE + 4 + i * 8);
    uint32_t stamp = le::get_u32(buf, SETUP_HEADER_SIZE);
    std::time_t now = wall_clock_now();
    double ambient = machine_info->p[20];
    // A stamp in the future gives no usable cooling time, so the five motors fall back to ambient.
    if (now < std::time_t(stamp)) {
        char date[64];
        std::snprintf(date, sizeof date, "%s", std::ctime(&now));
        date[std::strcspn(date, "\n")] = 0;
        std::string text = std::string(tr("@INVALID_TIME_MSG")) + "  (" + date + ")";
        setup_report(SETUP_REPORT_STATUS, text.c_str());
        for (int a = 0; a < 5; ++a)
            motor_temperature[a] = ambient;
        return;
    }
    // Elapsed seconds become model steps of two seconds. One hour gives t = 1800; with a cooling
    // factor of 1, a motor saved at 80 with ambient 20 loads as 20 + exp(-1.8) * 60, about 29.9.
    double t = double(int64_t((int64_t(now) - int64_t(stamp)) / 2));
    for (size_t i = 0; i < doubles; ++i)
        motor_temperature[i] = values[i];
    for (int a = 0; a < 5; ++a)
        motor_temperature[a] =
            ambient + std::exp(-0.001 * cooling(a) * t) * (motor_temperature[a] - ambient);
}

void save_motor_temperatures(const char* dir) {
    // Before initialization the array holds zeros, which must not replace the stored temperatures.
    if (!temperature_module_initialized) return;
    uint8_t buf[MOTOR_TEMP_FILE_SIZE] = {};
    setup_print_header(buf, SETUP_HEADER_SIZE, "ZPH10 v. %s motor temperature file\r\n",
                       ZPH_VERSION_TEXT);
    le::put_u32(buf, SETUP_HEADER_SIZE, uint32_t(wall_clock_now()));
    for (int i = 0; i < 16; ++i)
        le::put_f64(buf, SETUP_HEADER_SIZE + 4 + size_t(i) * 8, motor_temperature[i]);
    std::string path = setup_path(dir, TEM_FILE);
    osi_chmod(path.c_str(), S_IRUSR | S_IWUSR);
    setup_replace_file(dir, TEM_FILE, buf, sizeof buf);
}

// The sign is dropped since either direction of drive heats the motor.
void motor_temp_add_sample(int axis, int servo_output) {
    assert(servo_output >= -128 && servo_output <= 127);
    assert(axis >= 0 && axis < 5);
    model[axis].sample_sum += std::abs(servo_output);
}

// One count serves all axes, so each block must bring at most one sample per axis for the averages
// to hold.
void motor_temp_count_sample() {
    ++sample_count;
}

void motor_temp_mark_job_active() {
    job_active = true;
}

int motor_temp_step(const motor_temp_step_inputs& in, const char* dir) {
    assert(temperature_module_initialized);
    // A clock that went back (the millisecond clock wraps) counts as a gap.
    if (in.now_seconds >= last_step_second && in.now_seconds < last_step_second + 2) return 0;
    int status = 0;
    const double* p = machine_info->p;
    // Only a window of exactly two seconds with at least six blocks feeds the model. After a
    // longer gap or a backward clock the samples are dropped.
    if (in.now_seconds == last_step_second + 2 && sample_count > 5) {
        for (int a = 0; a < 5; ++a) {
            if (!axis_is_driven(a)) continue;
            double avg = model[a].sample_sum / sample_count;
            // Heating goes with the square, so half the output means a quarter of the heat.
            if (a == 2 && in.halve_axis2) avg /= 2.0;
            double before = motor_temperature[a];
            // With heating 2, cooling 5, average 10, motor 50 and ambient 20, the step adds 0.2
            // and takes 0.15, giving 50.05. At constant load the motor settles at 20 + 2 * 100 / 5
            // = 60.
            motor_temperature[a] += 0.001 * heating(a) * avg * avg -
                                    0.001 * cooling(a) * (motor_temperature[a] - p[20]);
            // Comparing with the earlier value reports the crossing of P29 once, not at every step
            // above it.
            if (motor_temperature[a] >= p[29] && before < p[29]) {
                char text[200];
                std::snprintf(text, sizeof text,
                              setup_format("@AXIS_OVERTEMP_FMT", "%c axis motor is running hot"),
                              axis_letter(a));
                setup_report(SETUP_REPORT_STATUS, text);
            }
            if (motor_temperature[a] > p[30]) status = STATUS_MOTOR_OVERTEMP;
            model[a].ten_step_sum += avg;
        }
        if (++idle_steps >= 10) {
            for (int a = 0; a < 5; ++a) {
                // u is the allowed average output per step, at least 20. A gain sum of 2 and P63
                // at 30 give 60, so the ten averages must total more than 600 to set the flag.
                double u = (std::abs(PID_info[a].Kg) + PID_info[a].Kv1) * p[63];
                if (u < 20) u = 20;
                if (10 * u < model[a].ten_step_sum && !job_active &&
                    (p[63] < 128 || in.idle_check_forced))
                    model[a].high_idle = true;
                model[a].ten_step_sum = 0.0;
            }
            idle_steps = 0;
            // A job seen at any time in the ten steps blocks the check for that whole window, so
            // the mark is dropped only here.
            job_active = false;
        }
        // 300 counted steps are at least ten minutes. The counter restarts even when a running job
        // prevents the save, which then waits for the next round.
        if (++save_steps >= 300) {
            save_steps = 0;
            if (!in.job_running) save_motor_temperatures(dir);
        }
    }
    restart_sampling(in.now_seconds);
    return status;
}

int motor_temp_axes_to_release(int status_mask, char* text, size_t size) {
    int hot = 0;
    int idle = 0;
    for (int a = 0; a < 5; ++a) {
        if (!(status_mask & (1 << a))) continue;
        if (motor_temperature[a] >= machine_info->p[30])
            hot |= 1 << a;
        else if (model[a].high_idle)
            idle |= 1 << a;
    }
    // Hot motors go first. If axis 0 is hot and axis 1 only flagged idle, the result is 1 and axis
    // 1 keeps its flag for a later call.
    int mask = hot ? hot : idle;
    text[0] = 0;
    if (!mask) return 0;
    std::string names;
    for (int a = 0; a < 5; ++a)
        if (mask & (1 << a)) {
            names += axis_letter(a);
            names += ' ';
            if (!hot) model[a].high_idle = false;
        }
    names += tr(hot ? "@OVERTEMP_RELEASE_MSG" : "@HIGH_IDLE_RELEASE_MSG");
    std::snprintf(text, size, "%s", names.c_str());
    return mask;
}

int motor_temp_high_idle_mask() {
    int mask = 0;
    for (int a = 0; a < 5; ++a)
        if (model[a].high_idle) mask |= 1 << a;
    return mask;
}

void motor_temp_clear_high_idle(int axis) {
    model[axis].high_idle = false;
}

// P20, P29 and P30 are not converted here, yet the model compares against them, so they must end
// up in the same unit.
void convert_motor_temperatures(int from, int to) {
    assert(temperature_module_initialized);
    for (double& t : motor_temperature)
        t = convert_temperature(t, from, to);
}

int motor_temperature_level() {
    assert(temperature_module_initialized);
    int level = 0;
    for (int a = 0; a < 5; ++a) {
        if (!axis_is_driven(a)) continue;
        // Nothing ranks above 2, so the search can stop; level 1 must go on, as a later axis may
        // be hotter.
        if (motor_temperature[a] > machine_info->p[30]) return 2;
        if (motor_temperature[a] >= machine_info->p[29]) level = 1;
    }
    return level;
}

void format_motor_temperatures(char* out, size_t size) {
    std::string text = "Temps:";
    for (int a = 0; a < 5; ++a) {
        if (!axis_is_driven(a)) continue;
        double t = motor_temperature[a];
        // One value out of range replaces the whole line, including axes already added.
        if (t < -99 || t > 999) {
            text = "invalid temperature!!!";
            break;
        }
        char part[40];
        // The degree sign is the single Latin-1 byte, not UTF-8.
        std::snprintf(part, sizeof part, "  %c=%.1f\xb0", axis_letter(a), t);
        text += part;
    }
    std::snprintf(out, size, "%s", text.c_str());
}

void show_motor_temperatures() {
    char text[200];
    format_motor_temperatures(text, sizeof text);
    setup_report(SETUP_REPORT_STATUS, text);
}
