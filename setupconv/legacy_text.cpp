/*
 * Parses the legacy text files ZPH10.CFG, ZPH10.TL and ZPH10.OL into the shared setup records, and
 * sets the defaults that lie under them. A LineReader goes through a file from top to bottom; the
 * configuration is split into section readers that must run in file order, since each starts where
 * the one before stopped. Small field readers move a pointer along the line as they succeed. The
 * version from the header decides which lines and fields a section expects. Values go straight
 * into the records, so a failure can leave them partly filled; the conversions then return without
 * saving.
 */
#include "setupconv/legacy_text.h"

#include "setupconv/conv_console.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int LINE_LIMIT = 100;
constexpr const char* NOT_SET_BUILTIN = "Not Set";
// The legacy files' not-set field is taken as seven characters wide.
constexpr size_t NOT_SET_WIDTH = 7;

// Lines of a legacy text file, at most LINE_LIMIT characters each (the rest
// of a longer line is dropped), without CR and LF.
class LineReader {
  public:
    // Takes over the open file: the destructor closes it, so the early returns of the readers need
    // no close of their own. Copying is deleted because two copies would close the file twice.
    explicit LineReader(FILE* f) : f_(f) {}
    ~LineReader() { osi_fclose(f_); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // False when the file has no further line.
    bool next() {
        // Counted even when no line follows, so an error about a missing line names the one after
        // the last.
        ++number;
        size_t n = 0;
        int c;
        bool any = false;
        while ((c = std::fgetc(f_)) != EOF) {
            // Tells an empty line, which returns true with empty text, from the end of the file. A
            // last line without a line feed still counts.
            any = true;
            if (c == '\n') break;
            // Characters past the limit are still consumed, so the next call starts at a new line
            // and not in the middle of this one.
            if (c != '\r' && n < LINE_LIMIT) text[n++] = char(c);
        }
        text[n] = 0;
        return any;
    }

    char text[LINE_LIMIT + 1] = {};
    int number = 0;

  private:
    FILE* f_;
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// On success p moves past the number; on failure it stays, so real_or_not_set can try the same
// place again. A null out checks a field without keeping it.
bool real(const char*& p, double* out) {
    char* end;
    double v = std::strtod(p, &end);
    if (end == p) return false;
    if (out) *out = v;
    p = end;
    return true;
}

// A decimal integer within [low, high] (the range of a C int unless the field
// is narrower); a number beyond it is no number, as a syntax error.
bool integer(const char*& p, long* out, long low = INT_MIN, long high = INT_MAX) {
    char* end;
    // strtol sets errno only on a range error and does not clear it, so an old ERANGE would reject
    // a good number. Parsing stops at a decimal point: "12.5" gives 12 and leaves ".5" for the
    // next field.
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < low || v > high) return false;
    if (out) *out = v;
    p = end;
    return true;
}

// The next character after blanks; false at the end of the line.
bool flag_char(const char*& p, char* c) {
    while (is_blank(*p))
        ++p;
    // A character handed out is therefore never zero, which the side check in read_z_reference
    // relies on.
    if (!*p) return false;
    *c = *p++;
    return true;
}

// Only the capitals count; a small y or t reads as no.
bool yes_flag(char c) {
    return c == 'Y' || c == 'T';
}

// Codes above 69 are moved down by 50, so 70 becomes 20 and 71 becomes 21, while 20 and 21 stay as
// they are.
int units_code(long code) {
    return int(code > 69 ? code - 50 : code);
}

// A real, or instead of it the not-set text somewhere in the rest of the
// line; present tells which.
bool real_or_not_set(const char*& p, double* out, bool* present) {
    if (real(p, out)) {
        if (present) *present = true;
        return true;
    }
    // The search covers the rest of the line, so whatever stands before the text is skipped with
    // it.
    const char* q = std::strstr(p, conv_text("@NOT_SET_TXT", NOT_SET_BUILTIN));
    if (!q) return false;
    // The smaller of the two lengths keeps p from passing the terminator when the text found is
    // shorter than seven characters.
    p = q + std::min(NOT_SET_WIDTH, std::strlen(q));
    if (present) *present = false;
    return true;
}

// A capital anywhere in the rest of the line wins over a small letter that stands before it.
const char* first_of(const char* p, char upper, char lower) {
    const char* q = std::strchr(p, upper);
    return q ? q : std::strchr(p, lower);
}

void say(const char* text) {
    std::printf("%s\n", text);
}

// Header: console model, version, kind of file, then the axis caption.
// LEGACY_OK, LEGACY_SYNTAX_ERROR, or the status of a file this reader does
// not convert, with its message.
int read_config_header(LineReader& in, char* console_name, size_t name_size, double* version,
                       std::string* message) {
    if (!in.next()) return LEGACY_SYNTAX_ERROR;
    {
        const char* h = in.text;
        const char* mc = std::strstr(h, "MC");
        const char* lc = std::strstr(h, "LC");
        // When both marks occur, the one further left is used.
        const char* marker = mc && (!lc || mc < lc) ? mc : lc;
        if (marker) {
            const char* p = marker + 2;
            long n;
            // The number is written back in plain form, so "MC 05" gives "MC5". Without a mark or
            // a number the caller's console name stays.
            if (integer(p, &n)) {
                if (n == 0) return LEGACY_SYNTAX_ERROR;
                std::snprintf(console_name, name_size, "%.2s%ld", marker, n);
            }
        }
    }
    const char* vmark = std::strstr(in.text, "v.");
    const double V = vmark ? std::strtod(vmark + 2, nullptr) : 0.0;
    *version = V;
    // Zero stands for a missing or unreadable version as well.
    if (V == 0.0) return LEGACY_SYNTAX_ERROR;
    // A file of exactly 3.995 passes, as the same digits give the same double; the sections below
    // have branches for it.
    if (V > 3.995) {
        *message = conv_text("@CUR_SETUP_FILE_MSG");
        return LEGACY_CURRENT_FILE;
    }
    if (std::strlen(in.text) > 18 && in.text[18] == 'b') {
        *message = conv_text("@BIN_FILE_MSG");
        return LEGACY_BINARY_FILE;
    }
    if (!in.next()) // caption
        return LEGACY_SYNTAX_ERROR;
    return LEGACY_OK;
}

// One line per axis: pitch, encoder, rates, limit and home inputs, direction.
bool read_axis_lines(LineReader& in, double V) {
    for (int axis = 0; axis < SETUP_AXES; ++axis) {
        // An empty line is an error too, because its first character is the axis label.
        if (!in.next() || !in.text[0]) return false;
        axis_info_t& a = axis_info[axis];
        a.label = in.text[0];
        const char* p = in.text + 1;
        long enc, lim_minus, lim_plus;
        if (!real(p, &a.pitch) || !integer(p, &enc)) return false;
        a.encoder_counts = uint16_t(enc);
        // 8000 counts with a pitch of 5.0 give 40000. The sign is added further down, once the
        // direction flag is known.
        a.counts_per_unit = double(enc) * a.pitch;
        if (!real(p, &a.slow_jog) || !real(p, &a.fast_jog) || !real(p, &a.max_rate) ||
            !real(p, &a.lash) || !integer(p, &lim_minus) || !integer(p, &lim_plus))
            return false;
        a.minus_limit_input = uint8_t(lim_minus);
        a.plus_limit_input = uint8_t(lim_plus);
        // Limits such as 2.215 lie between versions of two decimals: this one holds from 2.22 on,
        // and no rounding of the version can tip it.
        if (V > 2.215) {
            long home_minus, home_plus;
            if (!integer(p, &home_minus) || !integer(p, &home_plus)) return false;
            a.minus_home_input = uint8_t(home_minus);
            a.plus_home_input = uint8_t(home_plus);
        }
        char flag;
        // At least one number follows the flag in any version, so a line that ends here is
        // incomplete.
        if (!flag_char(p, &flag) || !*p) return false;
        a.direction_reversed = yes_flag(flag) ? 1 : 0;
        if (a.direction_reversed) a.counts_per_unit = -a.counts_per_unit;
        // Before 2.22 a number that is not kept follows the flag. Versions 2.20 and 2.21 have both
        // this number and the deadstart, in this order.
        if (V < 2.215 && !real(p, nullptr)) return false;
        if (V > 2.191 && !real(p, &a.deadstart)) return false;
    }
    return true;
}

// The caption, then one line of servo gains per axis (with the axis's
// acceleration in the later versions).
bool read_servo_lines(LineReader& in, double V) {
    if (!in.next()) // caption
        return false;
    for (int axis = 0; axis < SETUP_AXES; ++axis) {
        if (!in.next() || !in.text[0]) return false;
        // The label is skipped without comparing it; the lines are matched to the axes by their
        // order alone.
        const char* p = in.text + 1;
        long w0, w1, w3, w2, w5;
        // The file's order is not the number order of the variables: the third field goes to Ki
        // and the fourth to Kg.
        if (!integer(p, &w0) || !integer(p, &w1) || !integer(p, &w3) || !integer(p, &w2) ||
            !integer(p, &w5))
            return false;
        PID_info_t& pid = PID_info[axis];
        pid.Kp = int16_t(w0);
        pid.limit = int16_t(w1);
        // Stored 256 times larger in 16 bits, the same scale config_version_steps gives to old
        // binary files: 2 becomes 512.
        pid.Ki = int16_t(uint16_t(w3 * 256));
        pid.Kg = int16_t(w2);
        pid.Kd = int16_t(w5);
        if (V > 3.185) {
            long w4;
            if (!integer(p, &w4)) return false;
            pid.Kv1 = int16_t(w4);
        }
        // Versions before 3.21 keep these elsewhere: the acceleration in the general line, and
        // delta_vmax, from 3.15 on, in the line read by read_machine_lines.
        if (V > 3.205) {
            long w6;
            if (!real(p, &axis_info[axis].accel) || !real(p, &axis_info[axis].delta_vmax) ||
                !integer(p, &w6))
                return false;
            pid.Ka = int16_t(w6);
        }
    }
    return true;
}

// The caption of the general line, after the Z reference entry of the
// versions that have one.
bool read_z_reference(LineReader& in, double V) {
    if (V < 3.995) {
        if (!in.next()) return false;
        // Without the entry the line just read is already the caption. Either way this method ends
        // on the caption, so read_general_line can start with the next line.
        if (std::strstr(in.text, "Z Reference")) {
            // A Z reference entry: checked, not kept.
            if (!in.next()) return false;
            const char* p = in.text;
            char side;
            // strchr would also match the terminator of its list, but flag_char fails at the end
            // of the line and gives no zero.
            if (!real_or_not_set(p, nullptr, nullptr) || !real(p, nullptr) ||
                !real_or_not_set(p, nullptr, nullptr) || !flag_char(p, &side) ||
                !std::strchr("LlRr", side))
                return false;
            if (!in.next()) // caption
                return false;
        }
    } else if (!in.next()) { // caption of a 3.995 file
        return false;
    }
    return true;
}

// General line: units, edge finder, flags, accelerations, spindle maximum.
bool read_general_line(LineReader& in, double V) {
    if (!in.next()) return false;
    const char* p = in.text;
    long units;
    // The second number has to be there but is not kept.
    if (!integer(p, &units) || !real(p, nullptr) || !real(p, &job_data.edge_finder_diameter))
        return false;
    control_info.default_units_of_measure = int16_t(units_code(units));
    if (V < 3.995) {
        bool referenced = false;
        if (!real_or_not_set(p, nullptr, &referenced)) return false;
        // Only the fact that a number was present is kept. Index 2 is the axis that default_config
        // labels Z, and the mark was cleared there before.
        if (referenced) job_data.homed[2] = 1;
    }
    char yes1, yes2, unused;
    // The third flag must be present, or the fields after it would be read from the wrong place,
    // but its value is dropped.
    if (!flag_char(p, &yes1) || !flag_char(p, &yes2) || !flag_char(p, &unused)) return false;
    control_info.reserved_24 = yes_flag(yes1) ? 1 : 0;
    control_info.reserved_28 = yes_flag(yes2) ? 1 : 0;
    if (V < 3.205) {
        // Up to 2.19 a single acceleration serves all axes; from 2.20 to 3.20 there is one number
        // for each axis.
        if (V <= 2.195) {
            double accel;
            if (!real(p, &accel)) return false;
            for (auto& a : axis_info)
                a.accel = accel;
        } else {
            for (auto& a : axis_info)
                if (!real(p, &a.accel)) return false;
        }
    }
    if (V > 3.205) {
        long readout;
        if (!real(p, &control_info.spindle_max_high) || !integer(p, &readout)) return false;
        control_info.display_units_of_measure = int16_t(units_code(readout));
    }
    return true;
}

// The job path of the versions that keep one, after its caption.
bool read_job_path(LineReader& in, double V) {
    if (V < 3.995) {
        // The first line is the caption and the second holds the path.
        if (!in.next() || !in.next()) return false;
        std::string path = in.text;
        // A bare name gets the default folder in front; a name with a backslash or a colon is
        // taken as it stands.
        if (!std::strchr(in.text, '\\') && !std::strchr(in.text, ':'))
            path = "C:\\ZPH10\\NCFILES\\" + path;
        le::put_text(reinterpret_cast<uint8_t*>(job_data.current_job_path), 0, path.c_str(),
                     JOB_PATH_SIZE);
    }
    return true;
}

// Console line: the console's number and option, looked up with the model
// from the header.
bool read_console_line(LineReader& in, double V, const char* console_name) {
    if (!in.next()) return false;
    // These hold when a line has no '#' or no number after it. "#2 o" gives number 2 with the
    // option set.
    long number = 1;
    int option = 0;
    if (V >= 3.175) {
        if (const char* hash = std::strchr(in.text, '#')) {
            const char* p = hash + 1;
            long n;
            if (integer(p, &n)) {
                number = n;
                char c = 0;
                option = flag_char(p, &c) && (c == 'o' || c == 'O') ? 1 : 0;
            }
        }
    } else {
        // Before 3.175 the line has no number to read, and the option is the letter o at index 10.
        // The length test keeps the read inside the present text.
        option = std::strlen(in.text) > 10 && (in.text[10] == 'o' || in.text[10] == 'O');
    }
    control_info.console_option = uint8_t(option);
    // The lookup also gives back a console name, which becomes cfg_model, so the index and the
    // model come from the same lookup.
    char found[CONSOLE_NAME_MAX + 1];
    control_info.console_index =
        uint8_t(console_lookup_by_name_and_type(console_name, int(number), found));
    std::snprintf(cfg_model, sizeof cfg_model, "%s", found);
    return true;
}

// PLC line: the kind of PLC from the letter after its name.
bool read_plc_line(LineReader& in, double V) {
    if (!in.next()) return false;
    // Zero stands for a line too short to have the letter. Before 3.14 anything but p then gives
    // type 2; in later versions an unknown letter leaves the type as it was.
    char c = std::strlen(in.text) > 4 ? in.text[4] : 0;
    if (c == 'p' || c == 'P')
        control_info.plc_type = 1;
    else if (V < 3.135)
        control_info.plc_type = 2;
    else if (c == 'l' || c == 'L')
        control_info.plc_type = 2;
    else if (c == 'd' || c == 'D')
        control_info.plc_type = 3;
    else if (c == 'a' || c == 'A')
        control_info.plc_type = 0;
    return true;
}

// Spindle line, the line after it and the screen blank minutes.
bool read_spindle_lines(LineReader& in, double V) {
    if (!in.next()) return false;
    const char* p = in.text;
    // From 3.21 on the spindle maximum comes from read_general_line, and this line is passed over.
    if (V < 3.205 && !real(p, &control_info.spindle_max_high)) return false;
    if (V > 2.195) {
        if (!in.next()) return false;
        p = in.text;
        if (!real(p, nullptr)) return false;
    }
    if (V > 3.025) {
        // Versions 3.03 to 3.20 have the minutes on a line of their own; later ones put them on
        // the line just read, after the number that is not kept.
        if (V < 3.205) {
            if (!in.next()) return false;
            p = in.text;
        }
        // Minutes whose milliseconds fit the stored 32-bit field.
        long minutes;
        if (!integer(p, &minutes, -(INT32_MAX / 60000), INT32_MAX / 60000)) return false;
        // The bound is 35791 minutes: times 60000 that is 2147460000, just under the 32-bit
        // maximum of 2147483647. More minutes were refused above as a syntax error.
        control_info.screen_blank_ms = int32_t(minutes * 60000);
    }
    return true;
}

// The machine parameters the later versions keep in the file, and the
// velocity steps of the versions before the servo lines held them.
bool read_machine_lines(LineReader& in, double V) {
    const char* p;
    if (V > 3.135) {
        if (V > 3.205 && !in.next()) // caption
            return false;
        if (!in.next()) return false;
        p = in.text;
        double* P = machine_info->p;
        // Needs machine_info to be allocated. Entries that a version does not list keep the values
        // from default_parameters, such as 4.0 in P[74] before 3.19.
        if (!real(p, &P[73]) || !real(p, &P[83])) return false;
        long value;
        if (V > 3.145) {
            if (!integer(p, &value)) return false;
            P[81] = double(value);
        }
        if (V > 3.185) {
            if (!integer(p, &value)) return false;
            P[74] = double(value);
            if (!integer(p, &value)) return false;
            P[84] = double(value);
        }
    }
    // From 3.21 on read_servo_lines takes these values; before 3.15 the file has none and the 3.0
    // of default_config stays.
    if (V > 3.145 && V < 3.205) {
        if (!in.next()) return false;
        p = in.text;
        for (auto& a : axis_info)
            if (!real(p, &a.delta_vmax)) return false;
    }
    return true;
}

// The numbered sections of ZPH10.CFG in file order; 0 or a failure status.
int parse_config(LineReader& in, std::string* message) {
    auto syntax = [&]() {
        char text[300];
        // in.number is the line last read, so the message names the line on which the failing
        // section stopped.
        std::snprintf(text, sizeof text,
                      conv_format("@SYNTAX_ERROR_FMT", "Syntax error in line %d of ZPH10.CFG"),
                      in.number);
        *message = text;
        return int(LEGACY_SYNTAX_ERROR);
    };
    char console_name[32];
    // The present model is the fallback when the header names no console.
    std::snprintf(console_name, sizeof console_name, "%s", cfg_model);
    double V = 0.0;
    const int header = read_config_header(in, console_name, sizeof console_name, &V, message);
    if (header == LEGACY_SYNTAX_ERROR) return syntax();
    // These files already have their own message from the header reader, which a syntax message
    // would overwrite.
    if (header != LEGACY_OK) return header;
    // The order of the calls is the order of the file, and the first failure ends the chain, which
    // keeps in.number at the bad line.
    if (!read_axis_lines(in, V) || !read_servo_lines(in, V) || !read_z_reference(in, V) ||
        !read_general_line(in, V) || !read_job_path(in, V) ||
        !read_console_line(in, V, console_name) || !read_plc_line(in, V) ||
        !read_spindle_lines(in, V) || !read_machine_lines(in, V))
        return syntax();
    return LEGACY_OK;
}

// Version of a legacy tool or offset header: the number after "v.", 0 when
// there is none.
double header_version(const char* text) {
    // A header without a version gives 0 and so passes the test for files that are too new.
    const char* v = std::strstr(text, "v.");
    return v ? std::strtod(v + 2, nullptr) : 0.0;
}

// "%hd": a number in 16 bits after optional white space.
bool short_number(const char*& p, short* out) {
    long v;
    // A number outside 16 bits is refused and not wrapped, so 65537 cannot pass as 1.
    if (!integer(p, &v) || v < -32768 || v > 32767) return false;
    *out = short(v);
    return true;
}

} // namespace

// Sets the status on each path and leaves the message empty on success. The records should hold
// defaults beforehand, because fields a version lacks are not written.
void read_legacy_config(int* status, std::string* message) {
    message->clear();
    FILE* f = osi_fopen("ZPH10.CFG", "r");
    if (!f) {
        *status = LEGACY_OPEN_ERROR;
        *message = conv_text("@OPEN_ERROR_MSG");
        return;
    }
    LineReader in(f);
    *status = parse_config(in, message);
}

// Returns 0 when all 200 tools are read, 1 when the file cannot be opened, 2 for a bad or missing
// line and 3 for a newer version. Each failure prints its text here, and the caller adds its own.
int read_legacy_tools() {
    FILE* f = osi_fopen("ZPH10.TL", "r");
    if (!f) {
        say(conv_text("@COULD_NOT_OPEN_TL_ASCII_MSG"));
        return 1;
    }
    LineReader in(f);
    if (!in.next()) {
        say(conv_text("@ERROR_READING_HEADER_TL_MSG"));
        return 2;
    }
    if (header_version(in.text) > 3.995) {
        say(conv_text("@INCORRECT_TL_FILE_MSG"));
        return 3;
    }
    for (int n = 1; n <= 200; ++n) {
        short t, h, d;
        const char* p = in.next() ? first_of(in.text, 'T', 't') : nullptr;
        // Tools must come in order without gaps: the line for n = 5 has to start its entry with
        // T5. The increment steps over the letter to the number.
        bool ok = p && short_number(++p, &t) && t == n;
        // Each search starts behind the field before it, so H is looked for after the T number and
        // D after the H number. A null pointer carries a failure through to the single test below.
        const char* hp = ok ? first_of(p, 'H', 'h') : nullptr;
        ok = hp && short_number(++hp, &h) && h >= 1 && h <= 200;
        const char* dp = ok ? first_of(hp, 'D', 'd') : nullptr;
        // A separate pointer takes the number, so that dp still marks the D where the description
        // search begins.
        const char* number = dp ? dp + 1 : nullptr;
        ok = dp && short_number(number, &d) && d >= 1 && d <= 200;
        if (!ok) {
            say(conv_text("@ERROR_READING_TL_FILE_MSG"));
            return 2;
        }
        const char* text = dp + 1;
        // Passes the D number and the blanks: "T5 H5 D5 DRILL" leaves "DRILL".
        while (std::isdigit((unsigned char)*text) || is_blank(*text))
            ++text;
        tool_record_t& rec = tool_library->tools[n];
        rec.h_number = h;
        rec.d_number = d;
        // The whole field is cleared first, so nothing of a longer earlier description stays
        // behind the new one.
        std::memset(rec.description, 0, sizeof rec.description);
        std::snprintf(rec.description, sizeof rec.description, "%.19s", text);
    }
    return 0;
}

// Works like read_legacy_tools with the same return values, but each line holds a length after H
// and a diameter after D. Entries read before a bad line are already changed in the table.
int read_legacy_offsets() {
    FILE* f = osi_fopen("ZPH10.OL", "r");
    if (!f) {
        say(conv_text("@COULD_NOT_OPEN_OL_ASCII_MSG"));
        return 1;
    }
    LineReader in(f);
    if (!in.next()) {
        say(conv_text("@ERROR_READING_HEADER_OL_MSG"));
        return 2;
    }
    if (header_version(in.text) > 3.995) {
        say(conv_text("@INCORRECT_OL_FILE_MSG"));
        return 3;
    }
    for (int n = 1; n <= 200; ++n) {
        if (!in.next()) {
            say(conv_text("@ERROR_READING_OL_FILE_MSG"));
            return 2;
        }
        short number;
        double length, diameter;
        const char* h = first_of(in.text, 'H', 'h');
        const char* p = h ? h + 1 : nullptr;
        // The number is compared with n, so a missing or repeated line is caught at once and
        // cannot shift the offsets after it.
        if (!p || !short_number(p, &number) || !real(p, &length) || number != n) {
            // Shows the text from the H on, or the whole line when there is no H, to help find the
            // bad entry.
            say(h ? h : in.text);
            say(conv_text("@ERROR_READING_OL_FILE_MSG"));
            return 2;
        }
        const char* d = first_of(p, 'D', 'd');
        p = d ? d + 1 : nullptr;
        // The D number has to equal n as well, so both offsets of a line belong to the same entry.
        if (!p || !short_number(p, &number) || !real(p, &diameter) || number != n) {
            say(conv_text("@ERROR_READING_OL_FILE_MSG"));
            return 2;
        }
        tool_library->length_offsets[n] = float(length);
        tool_library->diameter_offsets[n] = float(diameter);
    }
    return 0;
}

// Gives the axis, control and console records a full set of values, so it has to run before
// read_legacy_config, which overwrites only what the text holds. Machine parameters are left to
// default_parameters.
void default_config(bool readout_only) {
    const char letters[SETUP_AXES] = {'X', 'Y', 'Z', 'B', 'N'};
    for (int i = 0; i < SETUP_AXES; ++i) {
        axis_info_t& a = axis_info[i];
        a = axis_info_t{};
        a.label = letters[i];
        a.slow_jog = 1.0;
        a.fast_jog = 100.0;
        a.max_rate = 300.0;
        a.pitch = 5.0;
        a.lash = 0.0;
        // The 8000 encoder counts times the pitch of 5.0, the same product that read_axis_lines
        // forms.
        a.counts_per_unit = 40000.0;
        a.accel = 0.5;
        a.deadstart = 3.0;
        a.delta_vmax = 3.0;
        a.encoder_counts = 8000;
        PID_info[i] = PID_info_t{256, 32000, 0, 256, 0, 3840, 0};
        drive_info[i] = drive_info_t{};
        job_data.homed[i] = 0;
        job_data.reference_set[i] = 0;
        job_data.reference_position[i] = 0.0;
    }
    job_data.edge_finder_diameter = 0.0;
    std::snprintf(job_data.current_job_path, JOB_PATH_SIZE, "%s", "C:\\ZPH10\\NCFILES\\TEST.CNC");

    control_info = control_info_t{};
    control_info.display_units_of_measure = 20;
    control_info.default_units_of_measure = 20;
    control_info.spindle_max_high = 3000.0;
    std::memset(lan_path, 0, sizeof lan_path);
    const char* console = "Trionpanel-2";
    if (readout_only) {
        // The fourth axis loses its B label and gets N, the label old_body_to_current gives to
        // axes that are not fitted.
        axis_info[3].label = 'N';
        axis_info[0].pitch = 9.1667;
        axis_info[1].pitch = 9.375;
        for (auto& a : axis_info) {
            a.slow_jog = 10.0;
            a.max_rate = 150.0;
        }
        console = "DROCON";
    }
    char found[CONSOLE_NAME_MAX + 1];
    // The index and the name come from one lookup, so control_info and cfg_model name the same
    // console.
    control_info.console_index = uint8_t(console_lookup(console, found));
    std::snprintf(cfg_model, sizeof cfg_model, "%s", found);
}

// Needs machine_info to be allocated and sets the first 100 entries only. Entries 73, 74, 81, 83
// and 84 are the ones read_machine_lines may replace afterwards; entry 8 keeps its 2.0.
void default_parameters() {
    double* P = machine_info->p;
    for (int i = 0; i < 100; ++i)
        P[i] = 0.0;
    P[8] = 2.0;
    P[73] = 0.05;
    P[74] = 4.0;
    P[81] = -1.0;
    P[83] = 0.05;
    P[84] = 3.0;
}
