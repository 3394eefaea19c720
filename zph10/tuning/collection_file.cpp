/*
 * Turns the capture buffer and the axis settings into the text of a collection file and writes it
 * to disk. The text is built whole in memory: five numbered move lines, the axis and tuning
 * values, a blank line, a column heading and one row per record. Velocities come from positions
 * several records apart, over times that are first put into a steadily summed form. A successful
 * save raises a flag that makes the data plot open the collection file on its next entry.
 */
#include "zph10/tuning/collection_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/data_capture.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"

bool collection_file_written = false;
char collection_file_name[16] = "";

namespace {

void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* format, ...) {
    // A piece longer than 255 characters is cut, its newline included, so each call has to stay a
    // short line.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

// Indexed by collection type: eleven columns for type 0, nine for the others, in the order of the
// row formats below. The plot splits this line at blanks, so a column name may not contain one.
const char* const HEADINGS[5] = {
    "Count  Time  Abs_E(n)  Exp_E(n)  Sum_Abs_E(n)  Delta  PID    Abs_Pos   Exp_Pos    Abs_Vel    "
    "Exp_Vel\n",
    "Count  Time    Steps  ADCinp_A  ADCinp_B  ADCinp_C   PID    Abs_Pos   Abs_Vel\n",
    "Count  Time    Steps  PIDreq_A  ADCinp_A  PIDadj_A   PID    Abs_Pos   Abs_Vel\n",
    "Count  Time    Steps  PIDreq_B  ADCinp_B  PIDadj_B   PID    Abs_Pos   Abs_Vel\n",
    "Count  Time    Steps  PIDreq_C  ADCinp_C  PIDadj_C   PID    Abs_Pos   Abs_Vel\n"};

} // namespace

bool make_collection_file_name(const char* typed, char* out, int size) {
    char text[64];
    std::snprintf(text, sizeof text, "%s", typed);
    if (char* dot = std::strchr(text, '.')) *dot = '\0';
    char word[64] = "";
    if (std::sscanf(text, " %63s ", word) != 1) return false;
    const size_t n = std::strlen(word);
    // Eight characters, ".pid" and the terminator take 13 bytes, which fit the 16 of
    // collection_file_name.
    if (n == 0 || n > 8) return false;
    for (size_t i = 0; i < n; ++i)
        if (!osi_is_filename_char(static_cast<unsigned char>(word[i])) || word[i] == '\\' ||
            word[i] == '/' || word[i] == ':')
            return false;
    std::snprintf(out, size_t(size), "%s.%s", word, "pid");
    return true;
}

void adjusted_times(const unsigned short* times, int count, long* out) {
    if (count <= 0) return;
    out[0] = times[0];
    for (int k = 1; k < count; ++k)
        out[k] = out[k - 1] + capture_time_step(times[k - 1], times[k]);
}

std::string collection_file_text() {
    std::string out;
    if (!move_data_held()) return out;
    const collection_settings_t& c = job_data.collection;
    const int axis = c.axis >= 1 && c.axis <= SETUP_AXES ? c.axis - 1 : 0;
    const axis_info_t& a = axis_info[axis];
    const PID_info_t& p = PID_info[axis];
    const drive_info_t& d = drive_info[axis];
    // The leading number keeps an empty move line from being blank, which would end the header
    // early for the plot's reader.
    for (int i = 0; i < 5; ++i)
        add(out, " %4d %s\n", i + 1, c.move_lines[i]);
    add(out, "%c axis data collection, density = %2d, type = %3d\n", a.label, c.density, c.type);
    add(out, " Max. rate = %10.4f  Accel. time = %6.4f\n", a.max_rate, max_accel_time);
    const bool inch = units_index() == 0;
    add(out, " Screw pitch (%s) = ", inch ? "revs/in" : "revs/mm");
    add(out, inch ? "%9.5f" : "%9.6f", a.pitch);
    add(out, "\n Encoder counts/rev = %5hu\n", a.encoder_counts);
    add(out, " \"Kg = %6d Kv1 = %6d Ka = %6d\"\n", p.Kg, p.Kv1, p.Ka);
    // The gains are stored as scaled integers: a Kp of 384 prints as 1.500, a Ki of 16384 as
    // 0.25000.
    add(out, " \"Kp = %7.3f\"\n", p.Kp / 256.0);
    add(out, " \"Ki = %7.5f\"\n", p.Ki / 65536.0);
    add(out, " \"Kd = %7.3f\"\n", p.Kd / 256.0);
    add(out, " \"Il = %10d\"\n", p.limit);
    add(out, " \"Motor Poles = %d\"\n", d.motor_poles);
    add(out, " \"Drive Current = %d\"\n", d.drive_current);
    add(out, " \"Drive Offset Angle = %d\"\n", d.offset_angle);
    add(out, " \"Current Feedback Kp = %6.3f\"\n", d.pwm_kp);
    add(out, " \"Current Feedback Ki = %7.5f\"\n", d.pwm_ki);
    add(out, " \"Current Feedback Kd = %6.3f\"\n", d.pwm_kd);
    add(out, " \"Feed Forward Fixed = %7.5f\"\n", d.abrupt_kp);
    add(out, " \"Feed Forward RPM = %7.5f\"\n", d.ff_kp);
    // The plot's reader ends the header at this blank line and takes the next line as column
    // names.
    out += "\n";
    out += HEADINGS[c.type <= 4 ? c.type : 0];

    std::vector<capture_record_t> r(CAPTURE_RECORDS);
    std::vector<unsigned short> times(CAPTURE_RECORDS);
    for (int i = 0; i < CAPTURE_RECORDS; ++i) {
        r[size_t(i)] = capture_record(i);
        times[size_t(i)] = r[size_t(i)].time;
    }
    std::vector<long> t(CAPTURE_RECORDS);
    adjusted_times(times.data(), CAPTURE_RECORDS, t.data());
    // Counts per tick into units per minute; zero when the axis has no scale.
    const float scale = float(double(a.encoder_counts) * a.pitch);
    // With 4000 counts and a pitch of 5, f is 240000 / 20000 = 12; 700 counts over 7 ticks then
    // give 1200.
    const float f = scale != 0 ? float(240000.0 / double(scale)) : 0.0f;
    auto actual = [&](int i) { return long(r[size_t(i)].position) - r[size_t(i)].w0; };
    for (int i = 0; i < CAPTURE_RECORDS; ++i) {
        const capture_record_t& x = r[size_t(i)];
        long vel = 0, exp_vel = 0;
        // The velocity spans records i - 4 to i + 3, so the first four and last four rows keep 0.
        if (i > 3 && i < CAPTURE_RECORDS - 4) {
            // Equal times would divide by zero, so such a row keeps 0 as well.
            const long dt = t[size_t(i + 3)] - t[size_t(i - 4)];
            if (dt != 0) {
                vel = long(double(actual(i + 3) - actual(i - 4)) * f / double(dt));
                exp_vel = long(double(long(r[size_t(i + 3)].position) - r[size_t(i - 4)].position) *
                               f / double(dt));
            }
        }
        // The time column is the recorded one; the adjusted times serve the velocities only. A w4
        // of 128 prints as 0.
        if (c.type == 0)
            add(out, "%4d %6u %8d %9d %10d %9d %5d %10ld %10ld %10ld %10ld\n", i + 1, x.time, x.w2,
                x.w0, x.w1, x.w3, x.w4 - 128, actual(i), long(x.position), vel, exp_vel);
        else
            add(out, "%4d %6u %8d %9d %9d %9d %5d %10ld %10ld\n", i + 1, x.time, x.w2 - x.w0, x.w0,
                x.w1, x.w3, x.w4 - 128, actual(i), vel);
    }
    return out;
}

bool save_collection_file(const char* name) {
    if (!move_data_held()) return false;
    show_message(tr("@MSG_SAVING_DATA"), 0);
    const std::string text = collection_file_text();
    const int status = setup_replace_file("", name, reinterpret_cast<const uint8_t*>(text.data()),
                                          text.size());
    show_message("", -1);
    if (status != SETUP_WRITE_OK) {
        show_message(tr("@ERR_OPEN_FILE"), 3000);
        return false;
    }
    // The plot opens collection_file_name, not the name passed here, so the two must agree for
    // this file to appear.
    collection_file_written = true;
    return true;
}
