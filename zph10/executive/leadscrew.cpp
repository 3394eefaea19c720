/*
 * Turns text files of screw-error values into integer count tables, one forward and one backward
 * per axis, and writes them back in the newest file layout. Loading goes from header to limit
 * checks, allocation and body, and the axis's screw_comp flag records the outcome. The count
 * tables belong to each axis, but the unconverted file values sit in one scratch pair shared by
 * all axes. Saving writes from that pair, so it must follow a load or allocation of the same axis,
 * before another axis replaces the values.
 */
#include "zph10/executive/leadscrew.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/card/card_link.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"
#include "zph10/setup/wcs_file.h"

// Indexed by axis. forward_table owns one block that holds both directions; backward_table points
// into its second half and must not be deleted itself.
lead_screw_info_t lead_screw_info[5];

namespace {

// File values of the table allocated last (n + 3 each).
double* forward_values = nullptr;
double* backward_values = nullptr;
// Length of each scratch array, 0 when there are none. leadscrew_save_table checks it so that an
// entry count grown since the allocation cannot read past the end.
int scratch_entries = 0;

constexpr int HEADER_MAX = 200;

void free_scratch() {
    delete[] forward_values;
    delete[] backward_values;
    forward_values = backward_values = nullptr;
    scratch_entries = 0;
}

// The message text with the file name put into its format.
void show_format_error(const char* file) {
    char text[400];
    std::snprintf(text, sizeof text, tr("@INV_LEADSCREW_FILE_FORMAT_FMT"), file);
    card_show_message(text, 3000);
}

// One line of the file without its line end; false at the end of the file.
bool read_line(FILE* f, char* line, int size) {
    // A line longer than the buffer arrives in pieces: its remainder is returned by the next call
    // as if it were a line of its own.
    if (!std::fgets(line, size, f)) return false;
    line[std::strcspn(line, "\r\n")] = '\0';
    return true;
}

bool read_value(FILE* f, double* v) {
    char line[HEADER_MAX + 1];
    // Text after the number is ignored, but a blank line or one that does not start with a number
    // fails, which makes read_body refuse the table.
    return read_line(f, line, sizeof line) && std::sscanf(line, "%lf", v) == 1;
}

// The integer table entry of one file value (file units 20 inch, any other
// millimetre) for this machine's units.
int32_t table_entry(double v, double lash, double cpu, int file_units, bool forward) {
    // Values are ten-thousandths of an inch or thousandths of a millimetre, and only the forward
    // direction gets the lash. For a millimetre file and machine with v 12.5, lash 0.01 and 1000
    // counts per unit, forward gives 0.0225 * 1000 = 22.5, cut to 22, and backward gives 12.5, cut
    // to 12.
    const bool file_inch = file_units == 20;
    const bool machine_inch = units_index() == 0;
    const double add = forward ? lash : 0.0;
    double r;
    if (file_inch && machine_inch)
        r = std::trunc((0.0001 * v + add) * cpu);
    else if (file_inch)
        r = std::trunc((0.0001 * v + add) * (cpu * 25.4)) + 1;
    else if (machine_inch)
        r = std::trunc((0.001 * v + add) * cpu * 0.0393700787401575);
    else
        r = std::trunc((0.001 * v + add) * cpu);
    // The test is written negated so that a NaN also lands here; casting such a value or one out
    // of range to int32_t would be undefined. The result is clamped to plus or minus INT_MAX by
    // the sign of v.
    if (!(r > INT_MIN && r < INT_MAX)) return v < 0 ? -INT_MAX : INT_MAX;
    return static_cast<int32_t>(r);
}

struct header_t {
    int version;
    long long n;
    double interval;
    int units;
    long long total_length;
    double offset;
};

// Recognises the header in the order version 2, 1, 0.
bool parse_header(const char* line, int axis, header_t* h) {
    int version = 0, n = 0, units = 0;
    long long total = 0;
    double interval = 0.0;
    float offset = 0.0f;
    // The newest layout has to be tried first, because the shorter patterns accept the start of a
    // longer line: "2 100 0.5 21 50000 0.0" would also pass the last pattern, as 2 points with a
    // length of 100.
    if (std::sscanf(line, "%d %d %lf %d %lld %f", &version, &n, &interval, &units, &total,
                    &offset) == 6 &&
        version == 2) {
        *h = {2, n, interval, units, total, offset};
        return true;
    }
    if (std::sscanf(line, "%d %lf %d %lld", &n, &interval, &units, &total) == 4) {
        *h = {1, n, interval, units, total, 0.0};
        return true;
    }
    if (std::sscanf(line, "%d %lld", &n, &total) == 2) {
        // A version 0 line holds only the count and the length in counts, so the interval is
        // derived. "10 50000" at 1000 counts per unit gives 50000 / 10 = 5000 counts, an interval
        // of 5.0. The inner division is in integers and drops any remainder.
        const double cpu = axis_info[axis].counts_per_unit;
        // Only a positive count divides: fewer than two intervals are
        // refused later, and the least count over -1 does not fit.
        const double per = n > 0 ? static_cast<double>(total / n) : 0.0;
        *h = {0,     n,  cpu != 0.0 ? per / cpu : 0.0, control_info.default_units_of_measure,
              total, 0.0};
        return true;
    }
    return false;
}

// Reads the table body into the axis's record; false on a format error.
bool read_body(FILE* f, int axis, const header_t& h) {
    lead_screw_info_t& ls = lead_screw_info[axis];
    const axis_info_t& info = axis_info[axis];
    // Needs total_entries, total_length and counts_increase already set and the arrays freshly
    // allocated. n is at least 2, and neither cpu nor the length is zero, because load_table has
    // refused other headers; the divisions below rely on it.
    const int n = ls.total_entries;
    const double cpu = info.counts_per_unit;
    const bool old = h.version < 2;
    int32_t* fwd = ls.forward_table;
    int32_t* bwd = ls.backward_table;

    // Points run from 0 to n, so a version 2 file has n + 1 values per direction. Older files have
    // n: with n = 10, forward covers points 1 to 10 and backward 0 to 9. The points left out stay
    // at the zero the allocation gave them until they are derived below.
    for (int i = old ? 1 : 0; i <= n; ++i) {
        double v;
        if (!read_value(f, &v)) return false;
        if (h.version == 0) v = v / cpu * 10000.0;
        forward_values[i] = v;
        fwd[i] = table_entry(v, info.lash, cpu, h.units, true);
    }
    char line[HEADER_MAX + 1];
    bool reversed = false;
    // This consumes the line after the last forward value, which is the separator
    // leadscrew_save_table writes. At the end of the file, or with any other text there, the
    // forward data serves both directions.
    if (read_line(f, line, sizeof line) && std::strstr(line, "backward")) {
        for (int i = 0; i <= (old ? n - 1 : n); ++i) {
            double v;
            if (!read_value(f, &v)) return false;
            backward_values[i] = v;
            bwd[i] = table_entry(v, info.lash, cpu, h.units, false);
        }
    } else {
        // Without a backward section a table measured against the axis's
        // direction is turned round; point 0 stays.
        if ((ls.total_length < 0 && info.direction_reversed == 0) ||
            (ls.total_length > 0 && info.direction_reversed != 0)) {
            reversed = true;
            // With n = 4 the points 1, 2, 3, 4 become 4, 3, 2, 1. The raw values are swapped along
            // with the counts so that a later save writes the same order, and this comes before
            // the copy so that backward receives it too.
            for (int lo = 1, hi = n; lo < hi; ++lo, --hi) {
                std::swap(fwd[lo], fwd[hi]);
                std::swap(forward_values[lo], forward_values[hi]);
            }
        }
        for (int i = 0; i <= n; ++i) {
            bwd[i] = fwd[i];
            backward_values[i] = forward_values[i];
        }
    }
    // Ten intervals over 50000 counts at 1000 counts per unit give 0.2 entries per unit and 5000
    // counts per interval. The latter turns negative when counts fall from the lower to the upper
    // travel limit.
    ls.entries_per_unit = std::fabs(n * cpu / ls.total_length);
    ls.counts_per_interval = std::fabs(static_cast<double>(ls.total_length) / n);
    if (!ls.counts_increase) ls.counts_per_interval = -ls.counts_per_interval;
    if (old) {
        // Old files lack forward point 0 and backward point n. They are
        // derived in 64 bits: entries near the 32-bit limits overflow their
        // sum, and a derived entry beyond them refuses the table.
        const int64_t first = int64_t{bwd[0]} + fwd[1] - bwd[1];
        const int64_t last = int64_t{fwd[n]} + (int64_t{bwd[n - 1]} - fwd[n - 1]);
        if (first < INT32_MIN || first > INT32_MAX || last < INT32_MIN || last > INT32_MAX)
            return false;
        fwd[0] = static_cast<int32_t>(first);
        bwd[n] = static_cast<int32_t>(last);
        forward_values[0] = backward_values[0] + forward_values[1] - backward_values[1];
        backward_values[n] = forward_values[n] + (backward_values[n - 1] - forward_values[n - 1]);
        if (h.version == 0) {
            const int z = reversed ? n : 0;
            fwd[z] = bwd[z] = 0;
            forward_values[z] = backward_values[z] = 0.0;
        }
    }
    return true;
}

} // namespace

bool leadscrew_table_in_use(int axis) {
    // Both tests are needed: when memory runs out, load_table leaves the flag as it was although
    // the axis has no table.
    return axis_info[axis].screw_comp == 1 && lead_screw_info[axis].forward_table != nullptr;
}

int32_t leadscrew_entry(int axis, int direction, int i) {
    const lead_screw_info_t& ls = lead_screw_info[axis];
    // Nothing is checked here, so call it only while leadscrew_table_in_use holds and keep i
    // within the table. Direction 0 reads the forward table.
    return (direction >= 0 ? ls.forward_table : ls.backward_table)[i];
}

double* leadscrew_forward_values() {
    // Null until an allocation succeeds. The pointer goes stale as soon as a table of any axis is
    // allocated or freed through leadscrew_free_table.
    return forward_values;
}
double* leadscrew_backward_values() {
    return backward_values;
}

void leadscrew_file_name(int axis, char* out, int size) {
    const char letter =
        static_cast<char>(std::tolower(static_cast<unsigned char>(axis_letter(axis))));
    // The directory is joined without a separator, so it has to bring its own. Axis X gives
    // "zph10x.tab".
    std::snprintf(out, size, "%szph10%c%s", cncreg_home_directory(), letter, ".tab");
}

void leadscrew_free_table(int axis) {
    delete[] lead_screw_info[axis].forward_table;
    lead_screw_info[axis].forward_table = nullptr;
    lead_screw_info[axis].backward_table = nullptr;
    // Drops the shared file values too, even when they were loaded for another axis.
    free_scratch();
}

int leadscrew_alloc_table(int axis) {
    // The old table goes first, so a return of 0 leaves the axis with none. The caller sets
    // total_entries beforehand.
    leadscrew_free_table(axis);
    lead_screw_info_t& ls = lead_screw_info[axis];
    const int n = ls.total_entries;
    if (n < 0 || n > LEADSCREW_MAX_ENTRIES) return 0;
    const size_t entries = static_cast<size_t>(n) + 3;
    // One zeroed block serves both directions: for n = 10 it has 26 entries, with backward
    // starting at index 13.
    int32_t* table = new (std::nothrow) int32_t[2 * entries]();
    forward_values = new (std::nothrow) double[entries]();
    backward_values = new (std::nothrow) double[entries]();
    if (!table || !forward_values || !backward_values) {
        delete[] table;
        free_scratch();
        card_show_message("@OUT_OF_MEMORY", 3000);
        return 0;
    }
    scratch_entries = static_cast<int>(entries);
    ls.forward_table = table;
    ls.backward_table = table + entries;
    return 1;
}

void leadscrew_disable_axis(int axis) {
    if (axis_info[axis].screw_comp) {
        delete[] lead_screw_info[axis].forward_table;
        lead_screw_info[axis].forward_table = nullptr;
        lead_screw_info[axis].backward_table = nullptr;
    }
    axis_info[axis].screw_comp = 0;
}

double leadscrew_table_start(int axis, double interval) {
    const double a = std::fabs(interval);
    const tg_tolerance_scope half((units_index() == 0 ? TG_TOL_INCH : TG_TOL_MM) / 2.0);
    const double lower = wcs_data.travel_limits[0][axis];
    const double upper = wcs_data.travel_limits[1][axis];
    double start = lower;
    if (!parmzero(lower) && parmzero(upper) && a != 0.0) {
        // With the upper limit at zero, the start is moved to a whole number of intervals below
        // it, inside the travel. A lower limit of -12.3 and an interval of 5 give trunc(2.46) = 2,
        // so the table starts at -10. In other cases it starts at the lower limit itself.
        const double d = std::trunc(std::fabs(lower / a));
        start = -d * a;
    }
    return start;
}

namespace {

// Loads the table of `path`; with `keep` a successful load saves the
// configuration and an old version is rewritten as version 2.
int load_table(int axis, const char* path, bool keep) {
    if (!axis_is_driven(axis)) {
        leadscrew_disable_axis(axis);
        card_show_message("", -1);
        return axis_info[axis].screw_comp;
    }
    lead_screw_info_t& ls = lead_screw_info[axis];
    const double cpu = axis_info[axis].counts_per_unit;
    // Set before read_body, which takes the sign of counts_per_interval from it. A negative scale
    // makes it false even when the limits are in ascending order.
    ls.counts_increase =
        (wcs_data.travel_limits[1][axis] * cpu - cpu * wcs_data.travel_limits[0][axis]) > 0;

    FILE* f = keep ? osi_fopen(path, "rt") : std::fopen(path, "r");
    if (!f) {
        // The configuration asks for the table: without it the axis runs
        // uncompensated, which the start names like a setup file's fault.
        if (keep && axis_info[axis].screw_comp)
            setup_report_file_fault(path, setup_file_problem_of(path, 0, false),
                                    SETUP_FAULT_UNCOMPENSATED);
        axis_info[axis].screw_comp = 0;
        card_show_message("", -1);
        return 0;
    }
    char line[HEADER_MAX + 1];
    header_t h{};
    const bool header = read_line(f, line, sizeof line) && parse_header(line, axis, &h);
    bool ok = header;
    // A table the conversions cannot use is refused: too few or too many
    // points, a length beyond 32 bits or of zero counts (it is a divisor).
    ok = ok && h.n >= 2 && h.n <= LEADSCREW_MAX_ENTRIES && h.total_length != 0 &&
         h.total_length >= INT32_MIN && h.total_length <= INT32_MAX && cpu != 0.0 &&
         std::isfinite(h.interval);
    bool loaded = false;
    if (ok) {
        ls.total_entries = static_cast<int32_t>(h.n);
        ls.total_length = static_cast<int32_t>(h.total_length);
        // The sign is dropped, and the interval is brought to machine units before the table start
        // is computed from it: 0.5 in an inch file becomes 12.7 on a millimetre machine.
        double interval = std::fabs(h.interval);
        const bool machine_mm = units_index() == 1;
        if (h.units == 20 && machine_mm)
            interval *= 25.4;
        else if (h.units == 21 && !machine_mm)
            interval *= 0.039370078740157;
        ls.interval = interval;
        ls.table_start = leadscrew_table_start(axis, interval);
        if (leadscrew_alloc_table(axis)) {
            ok = read_body(f, axis, h);
            loaded = ok;
        } else {
            ok = true; // out of memory: already reported, the flag stays
        }
    }
    if (loaded) {
        axis_info[axis].screw_comp = 1;
        if (keep) save_config_file(cncreg_home_directory());
    } else if (!ok) {
        show_format_error(path);
        // A table whose values end before its header's count is cut short.
        if (keep)
            setup_report_file_fault(path,
                                    header && std::feof(f) ? SETUP_FILE_CUT_SHORT
                                                           : setup_file_problem_of(path, 0),
                                    SETUP_FAULT_UNCOMPENSATED);
        axis_info[axis].screw_comp = 0;
    }
    if (keep)
        osi_fclose(f);
    else
        std::fclose(f);
    // Runs after the close because it replaces the file just read. Its result is not checked: if
    // the rewrite fails, the table in memory stays in use.
    if (keep && loaded && h.version < 2) leadscrew_save_table(axis);
    // Covers a refused body and also a bad header, where the table of an earlier load is still
    // attached.
    if (axis_info[axis].screw_comp == 0 && ls.forward_table) {
        delete[] ls.forward_table;
        ls.forward_table = nullptr;
        ls.backward_table = nullptr;
    }
    card_show_message("", -1);
    return axis_info[axis].screw_comp;
}

} // namespace

int leadscrew_load_table(int axis) {
    char path[OSI_PATH_MAX];
    leadscrew_file_name(axis, path, sizeof path);
    return load_table(axis, path, true);
}

int leadscrew_load_table_file(int axis, const char* path) {
    return load_table(axis, path, false);
}

int leadscrew_save_table(int axis) {
    const lead_screw_info_t& ls = lead_screw_info[axis];
    const int n = ls.total_entries;
    char path[OSI_PATH_MAX];
    leadscrew_file_name(axis, path, sizeof path);
    // A failed write keeps the old table.
    safe_write_struct w;
    // Only the size of the scratch arrays is checked, not which axis they were loaded for.
    FILE* f = forward_values && n + 3 <= scratch_entries ? safe_write_open(&w, path) : nullptr;
    if (!f) {
        char text[OSI_PATH_MAX + 200];
        std::snprintf(text, sizeof text, tr("@LASER_COULD_NOT_CREATE_FILE_FMT"), path);
        card_show_message(text, 0);
        return 0;
    }
    bool ok =
        std::fprintf(f, "%d %d %lf %d %ld %f ; Ver. %d compensation tables for %c axis\n", 2, n,
                     ls.interval, control_info.default_units_of_measure,
                     static_cast<long>(ls.total_length),
                     ls.table_start - wcs_data.travel_limits[0][axis], 2, axis_letter(axis)) > 0;
    // The raw values are written, not the counts, so the next load applies lash and scale once
    // more from the start instead of on top of themselves.
    for (int i = 0; i <= n && ok; ++i)
        ok = std::fprintf(f, "%8.4f\n", forward_values[i]) > 0;
    ok = ok && std::fprintf(f, "; backward data\n") > 0;
    for (int i = 0; i <= n && ok; ++i)
        ok = std::fprintf(f, "%8.4f\n", backward_values[i]) > 0;
    if (safe_write_finish(&w, ok) != 0) {
        char text[OSI_PATH_MAX + 200];
        std::snprintf(text, sizeof text, tr("@LASER_COULD_NOT_CREATE_FILE_FMT"), path);
        card_show_message(text, 0);
        return 0;
    }
    return 1;
}

void leadscrew_convert_units(int axis, double g) {
    lead_screw_info_t& ls = lead_screw_info[axis];
    if (g == 0.0) return;
    // g is the number of new units in one old unit. For inch to millimetre, 25.4 turns an interval
    // of 0.5 into 12.7 and 2 entries per unit into about 0.079. The table entries and
    // counts_per_interval are in counts and stay as they are.
    ls.entries_per_unit /= g;
    ls.interval *= g;
    ls.table_start *= g;
}
