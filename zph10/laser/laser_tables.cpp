/*
 * Turns a laser instrument's data file into new values for an axis's leadscrew tables.
 * laser_read_data_file parses the file into laser_data in machine units, checks it against the
 * settings and any table in use, then calls laser_build_tables. That function corrects and fits
 * the errors in place, leaves the fit in laser_fit and asks the operator before it touches the
 * tables. Two indexes are in play: the stored order within a pass, which runs from the far end in
 * odd passes, and the position index that pos_index works out. A return of 0 means that no new
 * tables were saved.
 */
#include "zph10/laser/laser_tables.h"

#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/laser/laser_ports.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Shared by both public functions and left filled after a build. laser_build_tables changes it in
// place: it clears valid flags, replaces the first error of each backward pass and shifts the
// errors to the machine's zero.
laser_data_t laser_data;
// Reset as a whole by every fit_line call, so a value added after a fit, such as corrected_pitch,
// is lost if the fit is run again.
laser_fit_t laser_fit;

namespace {

constexpr int LINE_CHARS = 79;
// A reading larger than this many points over all passes is refused before
// anything is allocated.
constexpr long MAX_READING_POINTS = 1000000;

// The final call with no lines takes the window down again once a key has come, so the caller gets
// back a clear screen along with the key.
int default_ask(const char* const* lines, int count) {
    message_window_lines(lines, count, 1);
    int key = 0;
    wait_for_key(&key);
    message_window_lines(nullptr, 0, 0);
    return key;
}

void default_report(const char* text) {
    show_message_wait_key(text);
}

int operator_ask(const char* const* lines, int count) {
    return laser_ports().ask ? laser_ports().ask(lines, count) : default_ask(lines, count);
}

void operator_report(const char* text) {
    if (laser_ports().report)
        laser_ports().report(text);
    else
        default_report(text);
}

// The continue answer of "@F10_CONT_OTHER_CANCEL_MSG": F10 or the yes key.
bool continues(int key) {
    return key == KEY_F10 || is_yes_key(key);
}

// The program's own English formats: a translation must take the same
// arguments.
struct builtin_format {
    const char* key;
    const char* text;
};
// The arguments passed by report and the snprintf calls must agree with these texts in number and
// type, because the key is looked up at run time and the compiler cannot compare them.
constexpr builtin_format FORMATS[] = {
    {"@FILE_NOT_FOUND_FMT", "File %s not found. Try again?"},
    {"@UNEXPECTED_EOF_LINE_FMT", "Unexpected end of file %s at line %d"},
    {"@COULD_NOT_DET_NO_RUNS_FMT", "Could not determine the number of runs in %s"},
    {"@COULD_NOT_DET_NO_PTS_FMT", "Could not determine the number of points in %s"},
    {"@CORRUPT_LASER_FILE_FMT", "Corrupt laser file %s at line %d"},
    {"@NOT_ENOUGH_DATA_FMT", "Not enough data in %s at line %d"},
    {"@LASER_TABLE_TOO_LARGE_FMT", "The table of %s is too large or has no length"},
    {"@LASER_RUN_MISMATCH_FMT", "%s does not match the run: %d points in %d passes expected"},
    {"@COULD_NOT_OPEN_CNC_FILE_FMT", "Could not open the file %s"},
    {"@LARGE_ERROR_LINE2_FMT", "%c axis at %.4f, run %d"},
    {"@LASER_REVIEW_FILE_CREATE_FMT", "The table file %s will be written."},
    {"@LASER_COULD_NOT_SAVE_FILE_FMT", "Could not save the file %s"},
};

// A key missing from the table gives a plain %s, so the first argument of the call must then be a
// string.
const char* fmt(const char* key) {
    for (const builtin_format& f : FORMATS)
        if (std::strcmp(f.key, key) == 0) return get_translated_format(key, f.text);
    return "%s";
}

// Reports a translated format with its arguments until a key comes.
void report(const char* key, ...) {
    // A longer message is cut to the buffer by vsnprintf, which still ends it with a null.
    char text[1400];
    va_list ap;
    va_start(ap, key);
    std::vsnprintf(text, sizeof text, fmt(key), ap);
    va_end(ap);
    operator_report(text);
}

// Only the value 20 selects inches here; any other setting is treated as millimetres.
bool machine_inch() {
    return control_info.default_units_of_measure == 20;
}

// Half the unit tolerance of the machine's units.
double half_unit_tolerance() {
    return machine_inch() ? 0.00005 : 0.00127;
}

// Factor from a file's units (0 inch, 1 millimetre) to the machine's.
double to_machine(int file_units) {
    const int machine = machine_inch() ? 0 : 1;
    if (file_units == machine) return 1.0;
    return file_units == 0 ? 25.4 : 1.0 / 25.4;
}

// One line of at most LINE_CHARS characters (the rest of a longer line is
// dropped); false at the end of the file.
bool read_line(FILE* f, std::string& line, int& line_no) {
    // A last line without a newline still counts as a line, and an empty line returns true with
    // empty text. line_no rises by one for each line returned, so it starts at 1 and can be shown
    // in messages as it is.
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c != '\r' && static_cast<int>(line.size()) < LINE_CHARS) line += static_cast<char>(c);
    }
    if (!any) return false;
    ++line_no;
    return true;
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A finite number at p; p moves past it.
bool take_number(const char*& p, double* v) {
    // strtod also accepts words such as inf and nan, hence the finite test. On failure neither p
    // nor the result is changed beyond the blanks already skipped.
    p = skip_blanks(p);
    char* end = nullptr;
    const double d = std::strtod(p, &end);
    if (end == p || !std::isfinite(d)) return false;
    *v = d;
    p = end;
    return true;
}

// strtol saturates when the digits do not fit a long, so callers must still check the range, as
// the HP branch does for the pass and the point.
bool take_int(const char*& p, long* v) {
    p = skip_blanks(p);
    char* end = nullptr;
    const long d = std::strtol(p, &end, 10);
    if (end == p) return false;
    *v = d;
    p = end;
    return true;
}

bool at_line_end(const char* p) {
    return *skip_blanks(p) == '\0';
}

// "target , measured": two finite numbers and nothing else.
bool parse_pair(const std::string& line, double* a, double* b) {
    const char* p = line.c_str();
    if (!take_number(p, a)) return false;
    p = skip_blanks(p);
    if (*p != ',') return false;
    ++p;
    return take_number(p, b) && at_line_end(p);
}

// "run point position error".
bool parse_quad(const std::string& line, long* run, long* point, double* pos, double* err) {
    const char* p = line.c_str();
    return take_int(p, run) && take_int(p, point) && take_number(p, pos) && take_number(p, err) &&
           at_line_end(p);
}

// The whole number after `key` in a line, when the line holds the key.
bool number_after(const std::string& line, const char* key, long* v) {
    const size_t at = line.find(key);
    if (at == std::string::npos) return false;
    const char* p = line.c_str() + at + std::strlen(key);
    double d = 0;
    // A key with a missing or oversized number still returns true, but with 0. The count then
    // fails the caller's minimum check instead of keeping an earlier value. The bound is tested
    // before the cast because converting an oversized double to long is undefined.
    if (!take_number(p, &d) || d < -2e9 || d > 2e9) {
        *v = 0;
        return true;
    }
    *v = static_cast<long>(d);
    return true;
}

bool contains(const std::string& line, const char* what) {
    return line.find(what) != std::string::npos;
}

struct header_t {
    long points = 0;
    long runs = 0;        // passes
    int error_units = 0;  // 0 inch, 1 millimetre
    int position_units = 0;
};

enum read_result { READ_OK, READ_EOF, READ_FAILED };

// Leaves the file placed at the first data line. Counts that were not found stay 0, and the caller
// refuses them. READ_EOF is returned when the header ends before its closing mark or its last
// fixed line.
read_result read_header(FILE* f, const char* name, int dialect, header_t& h, int& line_no) {
    std::string line;
    if (dialect == LASER_SW_OPTODYNE) {
        for (;;) {
            if (!read_line(f, line, line_no)) return READ_EOF;
            if (line.rfind("Optodyne", 0) == 0) return READ_OK;
            long v = 0;
            if (number_after(line, "NumPoints=", &v)) h.points = v;
            else if (number_after(line, "NumRuns=", &v)) h.runs = v > 0 && v < 1000000 ? 2 * v : 0;
            const size_t u = line.find("Unit=");
            if (u != std::string::npos) {
                // When nothing follows the equals sign, the index is the string's length, where
                // std::string gives a null character, and the unit is taken as inch.
                h.error_units = line[u + 5] == 'M' ? 1 : 0;
                h.position_units = h.error_units;
            }
        }
    }
    if (dialect == LASER_SW_HP) {
        for (;;) {
            if (!read_line(f, line, line_no)) return READ_EOF;
            if (line.rfind("Run #", 0) == 0) return READ_OK;
            if (contains(line, "Position Value Units:"))
                h.position_units = contains(line, "inches") ? 0 : 1;
            else if (contains(line, "Error Value Units -"))
                h.error_units = contains(line, "inches") ? 0 : 1;
            else if (contains(line, "Number of Target Positions:"))
                number_after(line, ":", &h.points);
            else if (contains(line, "Number of total data runs:"))
                number_after(line, ":", &h.runs);
        }
    }
    // Fixed lines: the units on line 5, the counts on line 9, data after
    // line 11.
    while (line_no < 11) {
        if (!read_line(f, line, line_no)) return READ_EOF;
        if (line_no == 5) {
            h.error_units = !line.empty() && line[0] == 'M' ? 1 : 0;
            h.position_units = h.error_units;
        } else if (line_no == 9) {
            const char* p = line.c_str();
            double skip = 0, pts = 0, runs = 0;
            // The conditions run left to right, each number moving p up to the next comma and the
            // +1 stepping over it. Both counts are stored only when the whole chain holds;
            // otherwise they stay 0.
            if (take_number(p, &skip) && *skip_blanks(p) == ',' &&
                take_number(p = skip_blanks(p) + 1, &pts) && *skip_blanks(p) == ',' &&
                take_number(p = skip_blanks(p) + 1, &runs) && pts >= 0 && pts < 2e9 && runs >= 0 &&
                runs < 1e6) {
                h.points = static_cast<long>(pts);
                h.runs = 2 * static_cast<long>(runs);
            }
        }
    }
    (void)name;
    return READ_OK;
}

void free_reading() {
    laser_data = laser_data_t{};
}

// Position index (0 at the start of the measured range) of the point stored
// at j in pass p: backward passes are stored from the far end.
int pos_index(int p, int j) {
    // With 5 points, stored index 0 of pass 1 is position 4 and stored index 4 is position 0. The
    // mapping is its own inverse, so it also turns a position index into a stored one.
    return p % 2 == 0 ? j : laser_data.n_points - 1 - j;
}

// The line fit over the valid points whose position index lies within
// first..last; every valid point gets its fitted error.
void fit_line(int first, int last) {
    // Least squares in two rounds: the first finds the means, the second sums the products of the
    // deviations from them. Points outside the range do not shape the line but still get a fitted
    // error, so the caller can test them as outliers too.
    double sum_p = 0, sum_e = 0;
    int n = 0;
    for (int p = 0; p < laser_data.n_runs; ++p)
        for (int j = 0; j < laser_data.n_points; ++j) {
            const laser_point& pt = laser_data.passes[p][j];
            const int k = pos_index(p, j);
            if (!pt.valid || k < first || k > last) continue;
            sum_p += pt.position;
            sum_e += pt.error;
            ++n;
        }
    laser_fit = laser_fit_t{};
    laser_fit.count = n;
    if (n == 0) return;
    const double mean_p = sum_p / n, mean_e = sum_e / n;
    double sxy = 0, sxx = 0, syy = 0;
    for (int p = 0; p < laser_data.n_runs; ++p)
        for (int j = 0; j < laser_data.n_points; ++j) {
            laser_point& pt = laser_data.passes[p][j];
            pt.dev_position = pt.position - mean_p;
            pt.dev_error = pt.error - mean_e;
            const int k = pos_index(p, j);
            if (!pt.valid || k < first || k > last) continue;
            sxy += pt.dev_position * pt.dev_error;
            sxx += pt.dev_position * pt.dev_position;
            syy += pt.dev_error * pt.dev_error;
        }
    // When the chosen points all share one position there is no slope to find, so it is 0 and the
    // correlation below is set to 1.
    const double b = sxx > 0 ? sxy / sxx : 0.0;
    laser_fit.slope = b;
    laser_fit.intercept = mean_e - b * mean_p;
    // The absolute value is kept, so a falling line scores as well as a rising one. The sign of
    // the trend is found only in slope.
    laser_fit.correlation = sxx > 0 && syy > 0 ? std::fabs(sxy / (std::sqrt(syy) * std::sqrt(sxx)))
                                               : 1.0;
    for (auto& pass : laser_data.passes)
        for (laser_point& pt : pass)
            if (pt.valid) pt.fitted = laser_fit.intercept + b * pt.position;
    const double r = laser_fit.correlation;
    // Spread of the errors about the line, with two degrees of freedom used by slope and
    // intercept. For n = 12, r = 0.6 and syy = 0.001 it is sqrt(0.64 * 0.001 / 10) = 0.008. fmax
    // guards the root against a tiny negative value from rounding when r is close to 1.
    laser_fit.std_error = n > 2 ? std::sqrt(std::fmax(0.0, (1 - r * r) * syy / (n - 2))) : 0.0;
}

// Mean error at stored index j over the passes of one parity (0 forward, 1
// backward); valid points only, all of them when none is valid.
double mean_error(int j, int parity) {
    // Index j is the stored one, so for parity 1 the caller must count from the far end. With 4
    // passes, parity 1 averages passes 1 and 3.
    double sum = 0, all = 0;
    int n = 0, n_all = 0;
    for (int p = parity; p < laser_data.n_runs; p += 2) {
        const laser_point& pt = laser_data.passes[p][j];
        all += pt.error;
        ++n_all;
        if (pt.valid) {
            sum += pt.error;
            ++n;
        }
    }
    if (n > 0) return sum / n;
    return n_all > 0 ? all / n_all : 0.0;
}

// Writes the plot program of the errors (G1 forward, G0 backward, errors x
// 1000 on the second axis) through a temporary file.
void write_plot(const char* file_name, int axis) {
    char path[OSI_PATH_MAX];
    laser_plot_file_name(axis, path, sizeof path);
    safe_write_struct w;
    FILE* f = safe_write_open(&w, path);
    bool ok = f != nullptr;
    const char a0 = axis_letter(0), a1 = axis_letter(1);
    if (ok) ok = std::fprintf(f, "\n; %s\n", file_name) > 0;
    if (ok) ok = std::fprintf(f, "G0 %c0 %c0 F10\n\n", a0, a1) > 0;
    for (int p = 0; ok && p < laser_data.n_runs; ++p)
        for (int j = 0; ok && j < laser_data.n_points; ++j) {
            const laser_point& pt = laser_data.passes[p][j];
            ok = std::fprintf(f, "G%d %c%9.4f %c%9.4f\n", p % 2 == 0 ? 1 : 0, a0, pt.position, a1,
                              pt.error * 1000.0) > 0;
        }
    // An opened file is finished even after a failed print, with ok passing on the outcome. A
    // failure is reported but not returned, so the analysis goes on without the plot.
    if (f) ok = safe_write_finish(&w, ok) == 0;
    if (!ok) {
        report("@COULD_NOT_OPEN_CNC_FILE_FMT", path);
    }
}

// Asks about one outlier inside the fit range; true when F10 keeps going.
bool ask_outlier(int axis, double absolute, int pair, bool near_end) {
    // The position is passed in as an absolute machine coordinate and pair as a run number from 1,
    // since both are shown to the operator as they are.
    char line2[200];
    std::snprintf(line2, sizeof line2, fmt("@LARGE_ERROR_LINE2_FMT"), axis_letter(axis), absolute,
                  pair);
    const char* lines[4] = {tr("@LARGE_ERROR_LINE1"), line2,
                            tr(near_end ? "@LARGE_ERROR_LINE3A" : "@LARGE_ERROR_LINE3B"),
                            tr("@F10_CONT_OTHER_CANCEL_MSG")};
    return continues(operator_ask(lines, 4));
}

// The targets a run with these settings visits: whole increments in the
// travel, one more when the rest reaches a whole increment within half the
// tolerance.
int run_targets(const laser_info_t& info) {
    // With inches, a travel of 9.99997 and an increment of 1 first give 9. The rest reaches 10 -
    // 0.00005, so the result is 10. The starting position is not counted, which is why callers add
    // 1 to compare with a number of points.
    const double travel = std::fabs(info.end_position - info.start_position);
    const double inc = std::fabs(info.move_increment);
    if (inc <= 0) return 0;
    int n = static_cast<int>(travel / inc);
    if (travel >= (n + 1) * inc - half_unit_tolerance()) ++n;
    return n;
}

} // namespace

void laser_plot_file_name(int axis, char* out, int size) {
    const char letter =
        static_cast<char>(std::tolower(static_cast<unsigned char>(axis_letter(axis))));
    std::snprintf(out, size, "%slaser_%c.out", cncreg_home_directory(), letter);
}

int laser_read_data_file(const char* file_name, laser_info_t* info, bool run) {
    free_reading();
    const int dialect = info->laser_software;
    if (dialect < 0 || dialect > 2) return 0;
    FILE* f = nullptr;
    // Each yes tries the same name again, so the operator can supply the file in the meantime. Any
    // other key gives up with 0. The previous reading is already gone by then.
    while (!(f = osi_fopen(file_name, "r"))) {
        char text[OSI_PATH_MAX + 200];
        std::snprintf(text, sizeof text, fmt("@FILE_NOT_FOUND_FMT"), file_name);
        const char* lines[1] = {text};
        const int key = operator_ask(lines, 1);
        if (!is_yes_key(key)) return 0;
    }
    int line_no = 0;
    header_t h;
    const read_result hr = read_header(f, file_name, dialect, h, line_no);
    // Common exit for errors found while the file is open: it closes the file, drops the partial
    // reading and then reports. with_line must be true exactly for the formats that take a line
    // number. After the osi_fclose further down it must not be used, as it would close the file
    // twice.
    const auto fail = [&](const char* key, bool with_line) {
        osi_fclose(f);
        free_reading();
        if (with_line) report(key, file_name, line_no);
        else report(key, file_name);
        return 0;
    };
    if (hr == READ_EOF) return fail("@UNEXPECTED_EOF_LINE_FMT", true);
    if (h.runs <= 0) return fail("@COULD_NOT_DET_NO_RUNS_FMT", false);
    // Three points at least: the fit needs a degree of freedom.
    if (h.points < 3) return fail("@COULD_NOT_DET_NO_PTS_FMT", false);
    // Only the HP header can give an odd number, as the other two dialects double their run count.
    // Later steps pair each backward pass with the forward pass before it and rely on an even
    // count.
    if (h.runs % 2 != 0) return fail("@CORRUPT_LASER_FILE_FMT", true);
    if (h.points > LEADSCREW_MAX_ENTRIES + 1 || h.points * h.runs > MAX_READING_POINTS)
        return fail("@LASER_TABLE_TOO_LARGE_FMT", false);
    const int n_points = static_cast<int>(h.points), n_runs = static_cast<int>(h.runs);
    // The file must belong to the measurement just made: 10 increments mean 11 points, because the
    // start is measured too, and each run has two passes.
    if (run && (n_points != run_targets(*info) + 1 || n_runs != 2 * info->number_runs)) {
        osi_fclose(f);
        free_reading();
        char text[OSI_PATH_MAX + 200];
        std::snprintf(text, sizeof text, fmt("@LASER_RUN_MISMATCH_FMT"), file_name,
                      run_targets(*info) + 1, 2 * info->number_runs);
        operator_report(text);
        return 0;
    }
    laser_data.n_points = n_points;
    laser_data.n_runs = n_runs;
    laser_data.passes.assign(n_runs, std::vector<laser_point>(n_points, laser_point{}));

    const double direction = info->start_position >= info->end_position ? -1.0 : 1.0;
    const double factor = to_machine(h.error_units);
    std::string line;
    if (dialect == LASER_SW_HP) {
        // Each line names its pass and point; backward passes number their
        // points from the other end.
        const double pos_factor = h.position_units == h.error_units
                                      ? 1.0
                                      : (h.position_units == 0 ? 25.4 : 1.0 / 25.4);
        // One flag per point. The loop reads exactly points times runs lines and refuses a repeat,
        // so reaching its end proves that every slot was filled, in whatever order the lines came.
        std::vector<char> seen(static_cast<size_t>(n_runs) * n_points, 0);
        for (long i = 0; i < h.points * h.runs; ++i) {
            if (!read_line(f, line, line_no)) return fail("@UNEXPECTED_EOF_LINE_FMT", true);
            long r = 0, pt = 0;
            double pos = 0, err = 0;
            if (!parse_quad(line, &r, &pt, &pos, &err)) return fail("@NOT_ENOUGH_DATA_FMT", true);
            if (r < 1 || r > n_runs || pt < 1 || pt > n_points)
                return fail("@CORRUPT_LASER_FILE_FMT", true);
            // Converts to the order of measurement used in laser_data: with 11 points, point 11 of
            // pass 2 becomes 1 and is stored at index 0.
            if (r % 2 == 0) pt = n_points - pt + 1;
            const size_t at = static_cast<size_t>(r - 1) * n_points + (pt - 1);
            if (seen[at]) return fail("@CORRUPT_LASER_FILE_FMT", true);
            seen[at] = 1;
            laser_point& p = laser_data.passes[r - 1][pt - 1];
            p.valid = 1;
            p.position = pos * pos_factor * factor;
            p.error = err * factor;
        }
    } else {
        for (int p = 0; p < n_runs; ++p)
            for (int j = 0; j < n_points; ++j) {
                if (!read_line(f, line, line_no)) return fail("@UNEXPECTED_EOF_LINE_FMT", true);
                double target = 0, measured = 0;
                if (!parse_pair(line, &target, &measured))
                    return fail("@NOT_ENOUGH_DATA_FMT", true);
                // Gives the target the sign of the travel. Both values are negated, so the error
                // changes sign with them: for negative travel, 5 and 5.001 become -5 and -5.001,
                // and the error is -0.001.
                if ((direction < 0 && target > 0) || (direction > 0 && target < 0)) {
                    target = -target;
                    measured = -measured;
                }
                const bool inner = j > 0 && j < n_points - 1;
                // An exact zero between the ends is treated as a bad reading, and the first target
                // of the first pass must be zero, since positions are measured from the start of
                // the run.
                if ((inner && measured == 0.0) || (p == 0 && j == 0 && target != 0.0))
                    return fail("@CORRUPT_LASER_FILE_FMT", true);
                laser_point& pt = laser_data.passes[p][j];
                pt.valid = 1;
                pt.position = target * factor;
                pt.error = (measured - target) * factor;
            }
    }
    osi_fclose(f);

    const auto& first_pass = laser_data.passes[0];
    double length = first_pass[n_points - 1].position - first_pass[0].position;
    if (direction > 0) length = std::fabs(length);
    const double increment = std::fabs(first_pass[1].position - first_pass[0].position);
    const double cpu = axis_info[info->axis].counts_per_unit;
    const double length_counts = length * cpu;
    // The executive keeps the table length in 32-bit counts and divides by
    // it: a length of no count or beyond 32 bits cannot make a table.
    if (!(std::fabs(length_counts) >= 1.0) || std::fabs(length_counts) > 2147483647.0 ||
        !(increment > 0)) {
        free_reading();
        report("@LASER_TABLE_TOO_LARGE_FMT", file_name);
        return 0;
    }
    laser_data.table_length = length;

    const lead_screw_info_t& ls = lead_screw_info[info->axis];
    if (axis_info[info->axis].screw_comp && ls.forward_table) {
        const tg_tolerance_scope half(half_unit_tolerance());
        // New errors are added entry by entry to the table in use, so both must have the same
        // spacing and the reading one point more than the table has intervals.
        if (n_points != ls.total_entries + 1 || !parmeq(increment, ls.interval)) {
            free_reading();
            operator_report(
                tr("Laser configuration does not match currently loaded laser table."));
            return 0;
        }
    }
    const tg_tolerance_scope fine(5e-9);
    // The settings are changed before the analysis, and they keep these values even if the
    // operator cancels in laser_build_tables.
    info->end_position = info->start_position + length;
    info->move_increment = increment;
    info->units = h.error_units;
    return laser_build_tables(file_name, info);
}

int laser_build_tables(const char* file_name, laser_info_t* info) {
    const int n = laser_data.n_points;
    const int axis = info->axis;
    if (n < 3 || laser_data.n_runs < 2 || info->move_increment <= 0) return 0;
    const double inc = info->move_increment;
    // Turns the fit limits into position indexes, kept inside the reading and at least one apart.
    // With a start of 0, an increment of 0.5 and limits of 1.0 and 4.2, the range is 2 to 8.
    int first = static_cast<int>(std::lround(std::fabs(info->fit_start - info->start_position) / inc));
    first = std::min(first, n - 2);
    int last = static_cast<int>(std::lround(std::fabs(info->fit_end - info->start_position) / inc));
    last = std::min(std::max(last, first + 1), n - 1);

    // Must come before the corrections below, so that the plot shows the errors as they were read.
    write_plot(file_name, axis);

    // The first point of a backward pass is where the axis turned round, not
    // approached backward: it continues the pass's slope from the forward
    // pass before it.
    for (int p = 1; p < laser_data.n_runs; p += 2) {
        const auto& fwd = laser_data.passes[p - 1];
        auto& bwd = laser_data.passes[p];
        // Stored points 0 and 1 of a backward pass lie at the same positions as the last two of
        // the forward pass. If those read 0.012 and 0.010 and the backward neighbour 0.015, the
        // replaced value is 0.017.
        bwd[0].error = bwd[1].error + (fwd[n - 1].error - fwd[n - 2].error);
    }

    fit_line(first, last);
    // The limit and the fitted values stay those of the first fit through the whole loop, so the
    // order in which points are rejected does not affect which others are.
    const double limit = 3.0 * laser_fit.std_error;
    bool rejected = false;
    // A fit that leaves no spread rejects nothing.
    if (laser_fit.std_error > 1e-12) {
        for (int p = 0; p < laser_data.n_runs; ++p)
            for (int j = 0; j < n; ++j) {
                laser_point& pt = laser_data.passes[p][j];
                if (!pt.valid || std::fabs(pt.fitted - pt.error) <= limit) continue;
                pt.valid = 0;
                rejected = true;
                const int k = pos_index(p, j);
                // Outliers outside the fit range are dropped without a question. Inside it the
                // operator can stop the whole build. Passes are shown as runs: passes 2 and 3 are
                // both run 2.
                if (k < first || k > last) continue;
                const bool near_end = k <= 1 || k >= n - 2;
                if (!ask_outlier(axis, info->start_position + pt.position, p / 2 + 1, near_end))
                    return 0;
            }
    }
    if (rejected) fit_line(first, last);

    const double b = laser_fit.slope;
    if ((laser_fit.correlation > 0.8 || std::fabs(b) > 0.001) && b > -1) {
        // The bound on b keeps the divisor positive. A pitch of 5 and a slope of 0.002 give 5 /
        // 1.002 = 4.990020. The value is logged and kept in laser_fit; the axis's own pitch is not
        // changed. It is set after the last fit because fit_line clears it.
        laser_fit.corrected_pitch = axis_info[axis].pitch / (b + 1);
        char text[120];
        std::snprintf(text, sizeof text, "Laser %c axis corrected pitch %.6f", axis_letter(axis),
                      laser_fit.corrected_pitch);
        log_message(text, 1, "");
    }

    // Zero at the machine's zero: the mean error there, interpolated between
    // its two points, comes off every error.
    const double m = (0.0 - info->start_position) / inc;
    int k = static_cast<int>(m);
    double fraction = m - k;
    if (k < 0) {
        k = 0;
        fraction = 0.0;
    } else if (k > n - 1) {
        k = n - 1;
        fraction = 0.0;
    }
    const bool forward_side =
        control_info.home_at_powerup == 2 || wcs_data.travel_limits[0][axis] == 0.0;
    const int parity = forward_side ? 0 : 1;
    // Backward passes are stored from the far end, so the next higher position is one index lower.
    // With 21 points and k = 6, the backward values are taken at 14 and 13.
    const int at = forward_side ? k : n - 1 - k;
    const int next = forward_side ? at + 1 : at - 1;
    double reference = mean_error(at, parity);
    // At the last point there is no neighbour to interpolate with, and the bounds test keeps the
    // mean of that point alone.
    if (fraction != 0.0 && next >= 0 && next < n)
        reference += fraction * (mean_error(next, parity) - reference);
    for (auto& pass : laser_data.passes)
        for (laser_point& pt : pass)
            pt.error -= reference;

    char table_path[OSI_PATH_MAX];
    leadscrew_file_name(axis, table_path, sizeof table_path);
    {
        char line2[OSI_PATH_MAX + 200];
        std::snprintf(line2, sizeof line2, fmt("@LASER_REVIEW_FILE_CREATE_FMT"), table_path);
        const char* lines[4] = {tr("@LASER_REVIEW_LINE1"), line2, tr("@LASER_REVIEW_QUESTION"),
                                tr("@F10_CONT_OTHER_CANCEL_MSG")};
        // Up to here the axis's tables and settings are untouched, so cancelling needs nothing
        // undone.
        if (!continues(operator_ask(lines, 4))) return 0;
    }

    lead_screw_info_t& ls = lead_screw_info[axis];
    // Kept for the ways out below. Its table pointers are not reused when it is copied back; they
    // are set to null, because the allocation may have replaced the memory they name.
    const lead_screw_info_t old = ls;
    const bool had_tables = axis_info[axis].screw_comp && ls.forward_table;
    const double cpu = axis_info[axis].counts_per_unit;
    if (had_tables) {
        // The scratch values of the last allocation must be this axis's.
        if (!leadscrew_load_table(axis)) return 0;
    } else {
        ls.total_entries = n - 1;
        ls.interval = inc;
        // The cast relies on the 32-bit check in laser_read_data_file. A caller that fills
        // laser_data itself must keep to the same limit.
        ls.total_length = static_cast<int32_t>(laser_data.table_length * cpu);
        ls.table_start = leadscrew_table_start(axis, inc);
        if (!leadscrew_alloc_table(axis)) {
            ls = old;
            ls.forward_table = ls.backward_table = nullptr;
            return 0;
        }
    }
    double* fv = leadscrew_forward_values();
    double* bv = leadscrew_backward_values();
    const double scale = machine_inch() ? 10000.0 : 1000.0;
    for (int j = 0; j < n && j <= ls.total_entries; ++j) {
        // The table holds corrections, so the mean error goes in negated, scaled to
        // ten-thousandths of an inch or to microns: 0.0003 inch adds -3.0. Adding, not assigning,
        // lets a later measurement refine the table already in use. Both columns are indexed by
        // position, hence the reversed index for the backward values.
        fv[j] += -mean_error(j, 0) * scale;
        bv[n - 1 - j] += -mean_error(j, 1) * scale;
    }
    if (!leadscrew_save_table(axis)) {
        // The old file is untouched: the tables in memory go back to it.
        if (had_tables) {
            leadscrew_load_table(axis);
        } else {
            leadscrew_free_table(axis);
            ls = old;
            ls.forward_table = ls.backward_table = nullptr;
        }
        report("@LASER_COULD_NOT_SAVE_FILE_FMT", table_path);
        return 0;
    }
    show_message(tr("@LASER_OPERATION_COMPLETE_MSG"), 2000);
    // Loading sets the axis's compensation flag and writes the configuration.
    leadscrew_load_table(axis);
    return 1;
}
