/*
 * Prints the stored configuration, job, parameter, tool and work coordinate data as text on
 * standard output. Each list function clears the shared setup_failed flag, calls a loader that
 * fills global records, and formats those records only once the load has been accepted. The result
 * is 0 after a full listing and 7 after a failure message. Labels and many printf formats are
 * looked up by key through conv_text and conv_format, so column widths partly depend on the
 * translated texts.
 */
#include "setupconv/listings.h"

#include "setupconv/conv_console.h"
#include "setupconv/conv_files.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Five letters to match the five-element axis arrays: the job listing walks the string to its zero
// byte for the heading, while the work coordinate listing indexes it from 0 to 4. A longer or
// shorter string would put headings and values out of step.
constexpr const char* WCS_AXIS_LETTERS = "XYZBN";

// Every failure in these listings ends here, so the caller sees the same result 7 whichever file
// was at fault; only the printed text tells them apart.
int load_failed(const char* key) {
    std::printf("%s\n", conv_text(key));
    return 7;
}

// The listings only read: where the control would create a missing file from
// its defaults, the converter says that the file is missing and creates
// nothing. True when the file is missing.
bool missing(const std::string& path) {
    if (osi_access(path.c_str(), 0) == 0) return false;
    std::printf("%s %s\n", conv_text("File not found, nothing to list:"), path.c_str());
    return true;
}

// A label padded with blanks to 40 characters.
void label(const char* key) {
    // The width pads but does not cut, so a translation longer than 40 characters pushes its value
    // to the right instead of losing text.
    std::printf("%-40s", conv_text(key));
}

void label_line(const char* key, const char* value) {
    label(key);
    std::printf("%s\n", value);
}

// Only 20 selects inches; every other code, including an unexpected one, is shown as millimetres.
const char* units_name(int code) {
    return conv_text(code == 20 ? "@INCHES_LABEL" : "@MM_NAME");
}

// The result points either at a text from conv_text or into the caller's buffer, so the buffer
// must stay alive and unchanged until the result is printed. Values other than 0 and 1 are shown
// as numbers, so an odd stored value stays visible.
const char* yes_no(int value, char* buffer, size_t size) {
    if (value == 1) return conv_text("@YES_MSG");
    if (value == 0) return conv_text("@NO_MSG");
    std::snprintf(buffer, size, "%d", value);
    return buffer;
}

// The pattern of a digitize setting read in a direction.
const char* pattern_name(int type, int direction, char* buffer, size_t size) {
    // The same type means different things in the two directions: 0 is one way in direction 0 but
    // counterclockwise in direction 1. Type 2 has a name only in direction 1; in direction 0 it is
    // printed as the number 2.
    if (type == 1) return conv_text("@ZIG_ZAG_LABEL");
    if (type == 0 && direction == 0) return conv_text("@ONE_WAY_LABEL");
    if (type == 2 && direction == 1) return conv_text("@CW_LABEL");
    if (type == 0 && direction == 1) return conv_text("@CCW_LABEL");
    std::snprintf(buffer, size, "%d", type);
    return buffer;
}

// Follows the same buffer rule as yes_no: an unknown mode is written into the caller's buffer,
// which must outlive the result.
const char* angle_mode_name(int mode, char* buffer, size_t size) {
    if (mode == 0) return conv_text("@FULL_ANGLE_LABEL");
    if (mode == 1) return conv_text("@PARTIAL_LABEL");
    std::snprintf(buffer, size, "%d", mode);
    return buffer;
}

// Text field of a digitize block, cut at its zero byte.
std::string block_text(const uint8_t* block, size_t offset, size_t size) {
    // The array starts zeroed, so a field that fills all its bytes still ends in a zero. Callers
    // must keep size below 32; the ones here pass 9.
    char text[32] = {};
    le::get_text(block, offset, text, size);
    return text;
}

} // namespace

int list_config() {
    std::string listed = setup_load_path("", "cfg", setup_file_name("cfg"));
    // The flag is shared by all loaders, so it is cleared just before the load. A value left from
    // an earlier step would otherwise make a good file count as failed.
    setup_failed = 0;
    int status = load_config_file("");
    if (status != CFG_LOADED || setup_failed) return load_failed("@COULD_NOT_LOAD_CONFIG_BIN_MSG");
    print_header_line(listed, CFG_HEADER_SIZE);

    const control_info_t& c = control_info;
    label_line("@DRO_UNITS_LABEL", units_name(c.display_units_of_measure));
    label_line("@MACHINE_UNITS_LABEL", units_name(c.default_units_of_measure));
    label("@MAX_HIGH_SPINDLE_LABEL");
    std::printf("%4.1f\n", c.spindle_max_high);
    label("@MIN_HIGH_SPINDLE_LABEL");
    std::printf("%4.1f\n", c.spindle_min_high);
    // There is no numeric fallback here: any value other than 0 or 1 is shown with the third
    // label.
    const char* home = c.home_at_powerup == 0   ? "@JOG_BUTTON"
                       : c.home_at_powerup == 1 ? "@HOME_TYPE_LABEL2"
                                                : "@HOME_TYPE_LABEL3";
    label_line("@HOME_AT_PWRUP_LABEL", conv_text(home));
    // Indexed directly by plc_type, so the order of the names is the meaning of the stored values
    // 0 to 3. A new name also needs the upper bound in the test below raised.
    static const char* const PLC_NAMES[] = {"@PLC_ABSENT_SYMBOL", "@PLC_NORMAL_SYMBOL",
                                            "@PLC_LITE_SYMBOL", "@PLC_DUAL_SYMBOL"};
    char number[32];
    // Prepared in advance for a type outside the table: a stored 5 is listed as "5" instead of
    // indexing past the names.
    std::snprintf(number, sizeof number, "%d", c.plc_type);
    label_line("@PLC_TYPE_LABEL",
               c.plc_type >= 0 && c.plc_type <= 3 ? conv_text(PLC_NAMES[c.plc_type]) : number);
    label("@JOG_TYPE_LABEL");
    std::printf("%s \n", c.console_index < CONSOLE_ROWS ? console_info[c.console_index].name : "");
    // The option is stored the opposite way round from its label: a nonzero value prints the no
    // text, zero the yes text.
    label_line("@JOG_OPT_LABEL", conv_text(c.console_option ? "@NO_MSG" : "@YES_MSG"));
    label("@SCREEN_BLANK_LABEL");
    // Milliseconds to whole minutes with the remainder dropped: 600000 prints 10 and 90000 prints
    // 1.
    std::printf("%d\n", int(c.screen_blank_ms / 60000));
    label_line("@RS232_DIR_LABEL", lan_path);

    // Selects the unit headings of the two axis tables only. The values are printed as stored,
    // without conversion.
    bool inch = c.default_units_of_measure == 20;
    std::printf("\n\nAxis   %s   %s   %s   %s   %s\n", conv_text("@SLOW_JOG_LABEL"),
                conv_text("@FAST_JOG_LABEL"), conv_text("@MAX_RATE_LABEL"),
                conv_text("@DEADSTART_LABEL"), conv_text("@DELTA_VMAX_LABEL"));
    std::printf(inch ? "       (in/min)   (in/min)   (in/min)   (in/min)    (in/min)\n"
                     : "       (mm/min)   (mm/min)   (mm/min)   (mm/min)    (mm/min)\n");
    // A translated format must take the same arguments in the same order as the fallback, here one
    // character and five doubles, because printf cannot check them. The same holds for every
    // conv_format call below.
    const char* format1 =
        conv_format("@MOTOR_PARAM_FORMAT1", " %c    %9.3f  %9.3f  %9.3f  %9.3f   %9.3f\n");
    for (int i = 0; i < SETUP_AXES; ++i) {
        const axis_info_t& a = axis_info[i];
        // The axis number is made as a character, '1' for index 0, to suit the %c in the format.
        // This gives a digit only for the first nine axes.
        std::printf(format1, '1' + i, a.slow_jog, a.fast_jog, a.max_rate, a.deadstart,
                    a.delta_vmax);
    }

    std::printf("\n\nAxis   %s   %s     %s       %s   %s   %s  %s  %s\n", conv_text("@LABEL_LABEL"),
                conv_text("@MOTOR_LABEL"), conv_text("@ENCODER_LABEL"),
                conv_text("@LASH_COMP_LABEL"), conv_text("@LIMIT_LABEL"), conv_text("@HOME_LABEL"),
                conv_text("@DIRECTION_REVERSED_LABEL_1"), conv_text("@SCREW_COMP_LABEL_1"));
    std::printf(
        inch ? "               revs/in   counts/rev.   (inches)     -  +     -  +   Rev  Comp\n"
             : "               revs/mm   counts/rev.   (mm)         -  +     -  +   Rev  Comp\n");
    const char* format2 =
        conv_format("@MOTOR_PARAM_FORMAT2",
                    " %c     %c   %9.4f   %9d   %9.4f   %2d %2d   %2d %2d    %c     %c\n");
    for (int i = 0; i < SETUP_AXES; ++i) {
        const axis_info_t& a = axis_info[i];
        std::printf(format2, '1' + i, a.label, a.pitch, int(a.encoder_counts), a.lash,
                    int(a.minus_limit_input), int(a.plus_limit_input), int(a.minus_home_input),
                    int(a.plus_home_input), a.direction_reversed ? 'Y' : 'N',
                    a.screw_comp ? 'Y' : 'N');
    }

    std::printf("\n\n");
    conv_print("@PID_PARAM_TITLE");
    std::printf("\n");
    const char* pid_format =
        conv_format("@PID_PARAM_FORMAT", " %c   %8.3f  %9.5f  %8.3f  %6d  %6d  %6d  %6d  %8.4f\n");
    for (int i = 0; i < SETUP_AXES; ++i) {
        const PID_info_t& p = PID_info[i];
        // The gains are stored scaled and are divided back for display: a Kp of 384 prints 1.500
        // and a Ki of 16384 prints 0.25000. The last column is not part of the PID record but
        // comes from the axis record of the same index.
        std::printf(pid_format, axis_info[i].label, p.Kp / 256.0, p.Ki / 65536.0, p.Kd / 256.0,
                    int(p.limit), int(p.Kg), int(p.Kv1), int(p.Ka), axis_info[i].accel);
    }

    std::printf("\n\n");
    std::printf("Axis Motor  Drive  Drive    Kp      Ki        Kd      Feed Forward     Encoder\n");
    std::printf(
        "     Poles  Curr.  Angle                             Fixed      /RPM   cnts/rev\n");
    for (int i = 0; i < SETUP_AXES; ++i) {
        const drive_info_t& d = drive_info[i];
        // The row joins two records by axis index: the label and encoder counts come from
        // axis_info, the rest from drive_info. The heading above is fixed text, so a change of a
        // width here must be matched there by hand.
        std::printf("%c  %5d  %5d  %5d  %7.3f  %7.5f  %7.3f  %8.4f  %8.4f %6d\n",
                    axis_info[i].label, int(d.motor_poles), int(d.drive_current),
                    int(d.offset_angle), d.pwm_kp, d.pwm_ki, d.pwm_kd, d.abrupt_kp, d.ff_kp,
                    int(axis_info[i].encoder_counts));
    }
    return 0;
}

int list_job() {
    std::string listed = setup_load_path("", "job", setup_file_name("job"));
    // Tested before the load, because loading a missing file could create it from defaults. Two
    // lines are then printed: the path that was not found and the general load message.
    if (missing(listed)) return load_failed("@COULD_NOT_LOAD_JOB_FILE_MSG");
    setup_failed = 0;
    // The result is not looked at; setup_failed is the only sign of a failed load, which is why it
    // is cleared just before.
    load_job_file("");
    if (setup_failed) return load_failed("@COULD_NOT_LOAD_JOB_FILE_MSG");
    print_header_line(listed, SETUP_HEADER_SIZE);

    const job_data_t& j = job_data;
    const misc_job_data_t& m = *misc_job_data;
    char value[64];
    std::printf(conv_format("@LAST_JOB_FILE_FMT", "Last job file: %s\n"), j.current_job_path);

    // Part count in a 40-column field, then the edge finder diameter. The two
    // are printed apart so that a long translation or a huge stored value
    // widens the line instead of overrunning a buffer.
    const int part_count_width =
        std::printf(conv_format("@PART_COUNT_FMT", "Part count: %d"), int(j.part_count));
    // printf returns the number of characters written, or a negative value on error, and padding
    // is added only for 0 to 39. "Part count: 12" takes 14 characters, so 26 blanks follow.
    if (part_count_width >= 0 && part_count_width < 40)
        std::printf("%*s", 40 - part_count_width, "");
    std::printf(conv_format("@EDGE_FINDER_DIAM_FMT", "Edge finder diameter: %.4f\n"),
                j.edge_finder_diameter);

    std::printf(conv_format("@AXIS_DENSITY_EXT_FMT",
                            "Data collection axis: %d   Density: %d   File extension: %s\n"),
                int(j.collection.axis), int(j.collection.density), j.collection.extension);

    const char* moves = conv_text("@PID_COLLECTION_MOVE_MSG");
    int moves_width = int(std::strlen(moves));
    for (int i = 0; i < 5; ++i) {
        if (i == 0) std::fputs(moves, stdout);
        // The first row follows the label with no padding; the other four are indented by the
        // label's length, so the numbers 1 to 5 stand under each other.
        std::printf("%*s %d %s\n", i == 0 ? 0 : moves_width, "", i + 1, j.collection.move_lines[i]);
    }

    // The length of this text sets the width of the label column, although the text itself is not
    // printed. The shift, home and reference labels below are printed without padding, so the
    // columns line up only if their translations have this same length.
    int width = int(std::strlen(conv_text("@G92_SHIFT_DIST_MSG")));
    int shown = std::printf(conv_format("@WORKPIECE_COORD_SYS_FMT", "Work coordinate system %d"),
                            int(j.wcs_number));
    // The width is held at zero or more because printf reads a negative * width as left alignment
    // and pads to its absolute value. A heading 6 characters too long would otherwise gain 6
    // blanks.
    std::printf("%*s", shown < width ? width - shown : 0, "");
    const char* axis_format = conv_format("@AXIS_LABEL_FMT", "  %9c");
    for (const char* p = WCS_AXIS_LETTERS; *p; ++p)
        std::printf(axis_format, *p);
    std::printf("\n");
    std::fputs(conv_text("@G52_SHIFT_DIST_MSG"), stdout);
    for (int i = 0; i < 5; ++i)
        std::printf("  %9.4f", j.g52_shift[i]);
    std::printf("\n");
    std::fputs(conv_text("@HOME_STATE_MSG"), stdout);
    for (int i = 0; i < 5; ++i)
        std::printf("  %9s", conv_text(j.homed[i] ? "@SET_BUTTON" : "@NOT_SET_TXT"));
    std::printf("\n");
    std::fputs(conv_text("@REF_STATE_MSG"), stdout);
    for (int i = 0; i < 5; ++i) {
        // A position is printed only for an axis whose reference is set; otherwise a text of the
        // same width keeps the columns in place.
        if (j.reference_set[i])
            std::printf("  %9.4f", j.reference_position[i]);
        else
            std::printf("  %9s", conv_text("@NOT_SET_TXT"));
    }
    std::printf("\n");

    // Both blocks are raw bytes with packed fields, so values are fetched by byte offset and not
    // through a struct. In the first, the 9-byte name at 62 is followed directly by a float at 71;
    // in the second, the name at 34 is followed by a float at 43. Changing the size of one field
    // would move all those after it.
    const uint8_t* d1 = j.digitize1;
    const uint8_t* d2 = j.digitize2;
    // Two buffers are needed because both pattern names go into one printf call; with a shared
    // buffer, two unknown types would both show the number written last.
    char b1[32], b2[32];
    std::printf("%s\n", conv_text("@DIGITIZE_HEADER_MSG"));
    // The strings returned by block_text are temporaries that live until the end of the full
    // statement, so their c_str pointers are valid for this call but must not be kept.
    std::printf(
        conv_format("@DIGITIZE_FILE_PATCH_FMT", "  File: %s   Second file: %s   Patch: %s\n"),
        block_text(d1, 62, 9).c_str(), block_text(d2, 34, 9).c_str(),
        yes_no(le::get_i16(d1, 60), value, sizeof value));
    std::printf(
        conv_format("@DIGITIZE_RATE_PATTERN_FMT", "  Rates: %.2f %.2f   Patterns: %s, %s\n"),
        double(le::get_f32(d1, 71)), double(le::get_f32(d2, 43)),
        pattern_name(le::get_i16(d1, 56), 0, b1, sizeof b1),
        pattern_name(le::get_i16(d2, 32), 1, b2, sizeof b2));
    std::printf(
        conv_format("@DIGITIZE_ENV_STEP_1_FMT", "  Envelope: %.4f %.4f   Steps: %.4f %.4f\n"),
        le::get_f64(d1, 0), le::get_f64(d1, 8), le::get_f64(d1, 16), le::get_f64(d1, 24));
    std::printf(
        conv_format("@DIGITIZE_ENV_STEP_2_FMT", "  Height: %.4f   Step: %.4f   Probe: %.4f\n"),
        le::get_f64(d1, 32), le::get_f64(d1, 40), le::get_f64(d1, 48));
    std::printf(conv_format("@DIGITIZE_ENV_STEP_3_FMT", "  Start angle: %.4f\n"),
                le::get_f64(d2, 49));
    std::printf(
        conv_format("@DIGITIZE_Z_DEPTH_STEP_FMT", "  Z depth: %.4f %.4f   Steps: %.4f %.4f\n"),
        le::get_f64(d2, 0), le::get_f64(d2, 8), le::get_f64(d2, 16), le::get_f64(d2, 24));
    std::printf(conv_format("@DIGITIZE_MISC_FMT", "  Mode: %d   Angle: %s %.4f\n"),
                int(le::get_i16(d2, 47)), angle_mode_name(le::get_i16(d2, 65), value, sizeof value),
                le::get_f64(d2, 57));

    const job_progress_t& p = j.progress;
    // A level outside 0 to JOB_LEVELS - 1 means that no progress is recorded. The test also bounds
    // the index into the per-level arrays below.
    if (p.level >= 0 && p.level < JOB_LEVELS) {
        std::printf("Job Progress Recorded.  Program Stack Level (PSL) = %d\n", int(p.level));
        std::printf("      Prog  Line     Repeat  File Date/Time\n");
        std::printf("  PSL Num   Number   Countdn YYYYMMDDHHMMSS File Path\n");
        // The level itself is included, so level 0 gives one row and level 2 gives three.
        for (int level = 0; level <= p.level; ++level) {
            // The time is a packed DOS date and time: from the top, 7 bits of years since 1980, 4
            // of month, 5 of day, 5 of hour, 6 of minute and 5 of two-second steps. A year field
            // of 20 prints 2000 and a seconds field of 15 prints 30. The unsigned type keeps the
            // year shift from bringing in sign bits once the top bit is set, from 2044 on.
            uint32_t t = uint32_t(p.file_times[level]);
            char path[81];
            // Limits the printed path to 80 characters; a longer one is cut.
            std::snprintf(path, sizeof path, "%s", p.paths[level]);
            std::printf("  %02ld  %05ld %08ld %05ld   %04u%02u%02u%02u%02u%02u %s\n", long(level),
                        long(p.program_numbers[level]), long(p.line_numbers[level]),
                        long(p.repeat_counts[level]), (t >> 25) + 1980, (t >> 21) & 0xF,
                        (t >> 16) & 0x1F, (t >> 11) & 0x1F, (t >> 5) & 0x3F, (t & 0x1F) * 2, path);
        }
        std::printf("  Canned Cycle Repeat Countdown = %ld,  Canned Cycle Progress = %ld\n",
                    long(p.cycle_repeat_count), long(p.cycle_progress));
    } else {
        std::printf("No Job Progress Recorded.  Program Stack Level (PSL) = %d\n", int(p.level));
    }

    std::printf("Perform 'Forced' Tool Change: %s\n",
                yes_no(j.forced_tool_change, value, sizeof value));
    std::printf("Tool in spindle: %d\n", int(m.tool_in_spindle));
    std::printf("ATC Error code: %d\n", int(m.atc_error));
    std::printf("Saved user variable values:\n");
    // The ten values are listed under the numbers #150 to #159, index 0 being #150.
    for (int i = 0; i < 10; ++i)
        std::printf("#%3d = %9.4f\n", 150 + i, double(m.user_variables[i]));
    return 0;
}

int list_parameters() {
    std::string listed = setup_load_path("", "prm", setup_file_name("prm"));
    setup_failed = 0;
    // Success needs both a zero result and a clear setup_failed flag; either sign of trouble stops
    // the listing before anything is printed from the records.
    if (load_parameter_file("") != 0 || setup_failed)
        return load_failed("@COULD_NOT_LOAD_PARAM_FILE_MSG");
    print_header_line(listed, SETUP_HEADER_SIZE);
    for (int block = 0; block < 2; ++block) {
        for (int line = 0; line < 20; ++line) {
            for (int column = 0; column < 5; ++column) {
                int n = block * 100 + column * 20 + line;
                // The precision gives at least two digits within three places, so 5 prints as "
                // 05" and 105 in full.
                std::printf(" %3.2d %10.4f", n, machine_info->p[n]);
                std::putchar(column < 4 ? '|' : '\n');
            }
        }
        std::printf("\n");
    }
    return 0;
}

namespace {

// The first matching code wins, and a value that matches none is printed as a number. Names and
// numbers are both padded to six places, so the next column keeps its position unless a
// translation is longer.
void print_code(int value, int a, const char* a_key, int b, const char* b_key, int c,
                const char* c_key) {
    if (value == a)
        std::printf("%-6s ", conv_text(a_key));
    else if (value == b)
        std::printf("%-6s ", conv_text(b_key));
    else if (value == c)
        std::printf("%-6s ", conv_text(c_key));
    else
        std::printf("%-6d ", value);
}

void print_lines(const char* const* keys, int count) {
    for (int i = 0; i < count; ++i)
        std::printf("%s\n", conv_text(keys[i]));
}

void list_mill_tools() {
    static const char* const HEADER[] = {"@TOOL_INFO2", "@TOOL_INFO3", "@TOOL_INFO4",
                                         "@TOOL_INFO5"};
    print_lines(HEADER, 4);
    // Index 0 is skipped, here and in the ATC table. The offsets are taken by row number and not
    // through the tool's own H and D numbers: row 3 shows length offset 3 even if its H number is
    // 12.
    for (int n = 1; n < TOOL_COUNT; ++n) {
        const tool_record_t& t = tool_library->tools[n];
        std::printf("%03d %9.4f %9.4f H%03hd   D%03hd   ", n,
                    double(tool_library->length_offsets[n]),
                    double(tool_library->diameter_offsets[n]), t.h_number, t.d_number);
        print_code(t.coolant, 7, "@MIST_TXT", 8, "@FLOOD_TXT", 9, "@OFF_TXT");
        print_code(t.spindle, 3, "@CW", 4, "@CCW", 5, "@OFF_TXT");
        std::printf("%6ld %s\n", long(t.speed), t.description);
    }
    std::printf("\nATC Tool Library Info\nTool\tBin\tPutback\n");
    for (int n = 1; n < TOOL_COUNT; ++n) {
        const tool_record_t& t = tool_library->tools[n];
        // Only a tool with bin -1 and putback bin 0 is left out; a difference in either value is
        // enough to list it.
        if (t.atc_bin != -1 || t.atc_putback_bin != 0)
            std::printf("%03d\t%03d\t%03d\n", n, int(t.atc_bin), int(t.atc_putback_bin));
    }
}

// Lathe libraries older than 8.1095 take a tool word from P1. The parameter
// file is read first without any message: a missing one only leaves P1 clear.
void load_parameters_quietly() {
    // The installed ports are copied, only report is replaced by a function that does nothing, and
    // the copy is put back after the load. Without that last step later loaders would fail
    // silently. The load result is ignored, and list_tools clears setup_failed afterwards, so a
    // failure here does not count against the tool files.
    const setup_ports previous = installed_setup_ports();
    setup_ports quiet = previous;
    quiet.report = [](int, const char*) {};
    install_setup_ports(quiet);
    load_parameter_file("");
    install_setup_ports(previous);
}

void list_lathe_tools() {
    static const char* const HEADER[] = {"@LATHE_INFO2", "@LATHE_INFO3", "@LATHE_INFO4",
                                         "@LATHE_INFO5"};
    print_lines(HEADER, 4);
    for (int n = 1; n < LATHE_TOOLS; ++n) {
        // A record is raw bytes read by offset, and the columns do not follow the stored order:
        // the float at 4 is printed before the one at 0.
        const uint8_t* r = lathe_tools->records[n];
        std::printf("%03d %10.5f %10.5f %10.5f    %1hd     ", n, double(le::get_f32(r, 4)),
                    double(le::get_f32(r, 0)), double(le::get_f32(r, 16)), le::get_i16(r, 36));
        print_code(le::get_i16(r, 44), 7, "@MIST_TXT", 8, "@FLOOD_TXT", 9, "@OFF_TXT");
        // One byte more than the 20 requested, leaving room for the closing zero.
        char description[21];
        le::get_text(r, 54, description, 20);
        std::printf("%s\n", description);
    }
}

} // namespace

// The order matters: the tables must exist before a loader fills them, and the parameters must be
// in place before the lathe library is read, since an older one may need P1. The lathe library is
// tried first, and a result that is neither failed nor loaded leads on to the mill files.
int list_tools() {
    alloc_tool_tables();
    load_parameters_quietly();
    setup_failed = 0;
    int lathe = load_lathe_tool_file("");
    if (lathe == LATHE_FAILED || setup_failed) return load_failed("@COULD_NOT_LOAD_TOOL_FILE_MSG");
    if (lathe == LATHE_LOADED) {
        print_header_line(setup_load_path("", "ttl", "zph10t.ttl"), SETUP_HEADER_SIZE);
        list_lathe_tools();
        return 0;
    }

    // A legacy-named file loads but counts as not loaded: the control would
    // write it under the current name. Here it is only listed.
    bool legacy_tools = false;
    bool legacy_offsets = false;
    std::string listed = setup_load_path("", "tl", "zph10m.tl", &legacy_tools);
    const std::string offsets_path = setup_load_path("", "ol", "zph10m.ol", &legacy_offsets);
    // Looked up on its own line, with the offsets tested first below, so that both missing files
    // are named; a plain || of the two calls would stop at the first.
    const bool no_tools = missing(listed);
    if (missing(offsets_path) || no_tools) return load_failed("@COULD_NOT_LOAD_TOOL_FILE_MSG");
    tool_library_kind = 1;
    int tools = load_tool_file(TOOL_CONTROL_LIBRARY, "");
    int offsets = load_tool_file(TOOL_CONTROL_OFFSETS, "");
    // A result of 0 is an error only for a file under its current name; for a legacy name it is
    // the expected answer. setup_failed rejects the load in either case.
    if (setup_failed || (tools == 0 && !legacy_tools) || (offsets == 0 && !legacy_offsets))
        return load_failed("@COULD_NOT_LOAD_TOOL_FILE_MSG");
    print_header_line(listed, SETUP_HEADER_SIZE);
    list_mill_tools();
    return 0;
}

int list_wcs() {
    std::string listed = setup_load_path("", "wcs", setup_file_name("wcs"));
    // Takes the same steps as list_job: the missing file is caught before the loader can act on
    // it, and setup_failed alone then tells whether the load worked.
    if (missing(listed)) return load_failed("@COULD_NOT_LOAD_WCS_FILE_MSG");
    setup_failed = 0;
    load_wcs_file("");
    if (setup_failed) return load_failed("@COULD_NOT_LOAD_WCS_FILE_MSG");
    print_header_line(listed, SETUP_HEADER_SIZE);

    const wcs_data_t& w = wcs_data;
    std::printf("%s\n", conv_text("@WCS_CONFIG_TITLE2"));
    std::printf("%s\n", conv_text("@WCS_CONFIG_TITLE3"));
    for (int i = 0; i < 5; ++i) {
        std::printf(" %c   ", WCS_AXIS_LETTERS[i]);
        std::printf("%9.4f ", w.return_points[0][i]);
        std::printf("%9.4f ", w.return_points[1][i]);
        std::printf("%10.5f ", w.return_points[2][i]);
        std::printf("%10.5f ", w.return_points[3][i]);
        std::printf("%10.5f ", w.travel_limits[0][i]);
        std::printf("%10.5f ", w.travel_limits[1][i]);
        std::printf("\n");
    }
    std::printf("\n");

    static const char* const NUMBERS[] = {
        "        #1(G54)   #2(G55)   #3(G56)   #4(G57)   #5(G58)   #6(G59)\n",
        "        #7        #8        #9        #10       #11       #12\n",
        "        #13       #14       #15       #16       #17       #18\n"};
    // The 18 origins are shown six to a block, with index block * 6 + s: block 2, column 3 reads
    // index 15, which stands under the heading #16.
    for (int block = 0; block < 3; ++block) {
        std::printf("Axis    Origin    Origin    Origin    Origin    Origin    Origin\n");
        std::fputs(NUMBERS[block], stdout);
        for (int i = 0; i < 5; ++i) {
            std::printf(" %c   ", WCS_AXIS_LETTERS[i]);
            for (int s = 0; s < 6; ++s)
                std::printf("%10.5f ", w.wcs_origins[block * 6 + s][i]);
            std::printf("\n");
        }
        std::printf("CSR  ");
        // The rotation is stored in radians and shown in degrees: 0.5 prints 28.647900.
        for (int s = 0; s < 6; ++s)
            std::printf("%7.6f ", w.wcs_rotation[block * 6 + s] * 57.2958);
        std::printf("\n\n");
    }

    std::printf("       Work Envelope    \n");
    std::printf("Axis      -           +\n");
    // The first index of the envelope selects the side, 0 for minus and 1 for plus, matching the
    // heading above.
    for (int i = 0; i < 5; ++i)
        std::printf(" %c  %9.4f   %9.4f\n", WCS_AXIS_LETTERS[i], w.work_envelope[0][i],
                    w.work_envelope[1][i]);
    return 0;
}
