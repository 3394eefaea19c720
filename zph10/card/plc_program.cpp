/*
 * Gets PLC programs running and answers for PLC state from one of two sources. zph10.plc is packed
 * into one card record and sent; pc.plc goes to the PLC driver with four start values.
 * zplc_check_present sets the two presence flags, and zplc_load_and_start relies on them to set
 * zplc_active. That flag steers the rest: plc_get_byte and plc_get_bit ask the driver when it is
 * set and read the card's I/O image when it is not, while the state read and the analyser dump do
 * nothing without it.
 */
#include "zph10/card/plc_program.h"
#include "zph10/base/key_codes.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/setup/le_codec.h"

#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/hw/plc_requests.h"
#include "zph10/base/clock.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_report.h"
#include "zph10/setup/tool_files.h"

int zplc_file_present = 0;
int zplc_driver_present = 0;
int zplc_active = 0;
plc_symbol_tables_t plc_symbol_tables;
int plc_display_group = 0;
int plc_display_bit = 0;
uint8_t zplc_state[7544];

namespace {

constexpr int RECORD_HEADER = 16;

FILE* g_analyzer_file = nullptr;
bool g_analyzer_header_written = false;

int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = std::toupper(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The plain program's bytes into record; a message key on failure.
const char* read_plain_program(FILE* f, uint8_t* record, int* length) {
    // Digits pair up across spaces but not across lines, since pending restarts with each line:
    // "3A 0 F" gives 0x3A and 0x0F. A semicolon marks a comment only in the first column;
    // elsewhere it is a data error.
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == ';') continue;
        int pending = -1;
        for (const char* p = line; *p; ++p) {
            if (std::isspace(static_cast<unsigned char>(*p))) continue;
            int d = hex_digit(*p);
            if (d < 0) return "@PLC_FILE_DATA_ERROR";
            if (pending < 0) {
                pending = d;
                continue;
            }
            record[(*length)++] = uint8_t(pending * 16 + d);
            pending = -1;
            // Testing after each store keeps the next one inside the record, because a length that
            // reaches PLC_RECORD_MAX ends the read here.
            if (*length > PLC_RECORD_MAX - 1) return "@PLC_FILE_TOO_LONG_ERROR";
        }
    }
    if (std::ferror(f)) return "@PLC_FILE_READ_ERROR";
    if (*length == RECORD_HEADER) return "@PLC_FILE_DATA_ERROR";
    return nullptr;
}

} // namespace

// *status stays 1 when the file cannot be opened or read, since only send_card_record can change
// it afterwards.
void send_plc_program(int mode, int* status) {
    (void)mode;
    uint8_t record[PLC_RECORD_MAX] = {};
    int length = RECORD_HEADER;
    *status = 1;
    FILE* f = osi_fopen("zph10.plc", "r");
    if (!f) {
        card_show_message("@PLC_FILE_OPEN_ERROR", 3000);
        return;
    }
    if (const char* error = read_plain_program(f, record, &length)) {
        card_show_message(error, 3000);
        osi_fclose(f);
        return;
    }
    const int program_bytes = length - RECORD_HEADER;
    record[0] = 9;
    // Byte count, low byte first, without header or padding: 300 program bytes (0x012C) are stored
    // as 2C 01.
    record[14] = uint8_t(program_bytes);
    record[15] = uint8_t(program_bytes >> 8);
    // Rounds up to whole 16-byte blocks, padded by the zeroed record: with 20 program bytes the
    // length goes from 36 to 48. The class size follows it before the send, as program length
    // varies.
    length = (length + 15) / 16 * 16;
    card_set_class_size(9, length);
    send_card_record(record, status);
    if (*status != 0) card_show_message("@PLC_SEND_CANCELLED_MESSAGE", 2000);
    delay_ms(500);
    osi_fclose(f);
}

void zplc_check_present() {
    FILE* f = osi_fopen("pc.plc", "r");
    zplc_file_present = f != nullptr;
    if (f) osi_fclose(f);
    zplc_driver_present = plcdev_check_driver();
}

void zplc_stop() {
    zplc_check_present();
    zplc_active = 0;
    if (zplc_driver_present) plcdev_stop_program();
}

// Expects zplc_check_present to have run, as the presence flags are used here without a fresh
// check. The old program is stopped before a new one is loaded, and the start values go to the
// driver before the run request.
void zplc_load_and_start() {
    int status = 0;
    if (zplc_file_present && !zplc_driver_present) {
        card_show_message("@PLC_DRIVER_NOT_INSTALLED", 2000);
    } else {
        plcdev_stop_program();
        if (zplc_file_present) {
            uint8_t record[hw::PLC_PROGRAM_RECORD_SIZE] = {};
            le::put_u32(record, hw::PLC_PROG_ONE, 1);
            status = plcdev_load_program_file(record, osi_native_path_str("pc.plc").c_str());
            if (status == -9) card_show_message("ZPLC PROGRAM TOO LONG", 2000);
            if (status >= 0) {
                int32_t values[4] = {0, 0, 0, 0};
                const double p160 = machine_info->p[160];
                // Parameter 160 chooses values[1]: 1 passes the 16-bit field at offset 14 of tool
                // t's record, 2 passes t itself. At 0 all four values stay 0. Without job data
                // misc is all zero, so t is 0 and values[1] stays 0 too.
                if (p160 != 0) {
                    uint8_t misc[MISC_JOB_DATA_SIZE] = {};
                    if (misc_job_data) encode_misc_job_data(*misc_job_data, misc);
                    const int t = le::get_i16(misc, 0);
                    if (t >= 1 && t <= 200) {
                        if (p160 == 1 && tool_library) {
                            uint8_t tool[TOOL_RECORD_SIZE];
                            encode_tool_record(tool_library->tools[t], tool);
                            values[1] = le::get_i16(tool, 14);
                        } else if (p160 == 2) {
                            values[1] = t;
                        }
                    }
                    values[2] = parm_int(machine_info->p[161]);
                    values[3] = le::get_i16(misc, 121);
                }
                plcdev_set_start_values(values);
                plcdev_run_program();
            }
        }
    }
    plcdev_request_3();
    // All three are needed: with no pc.plc nothing was loaded, yet status is still 0.
    zplc_active = status == 0 && zplc_file_present && zplc_driver_present;
    if (zplc_active) plcdev_load_watch_list();
}

void zplc_send_parameters() {
    for (int i = 0; i < 10; ++i)
        plcdev_set_parameter(0, i, round_to_int(machine_info->p[170 + i]));
}

void zplc_read_state() {
    if (zplc_active) plcdev_read_state(zplc_state);
}

int zplc_set_bit(int kind, int index, int value) {
    return plcdev_set_bit(kind, index, value);
}

int zplc_get_bit(int kind, int index) {
    int32_t v = 0;
    plcdev_get_bit(kind, index, &v);
    return v;
}

int zplc_get_byte(int group, int byte_number) {
    int32_t v = 0;
    plcdev_get_byte(group, byte_number, &v);
    return v;
}

int plc_get_byte(int group, int byte_number) {
    assert((group >= 0) && (group <= PLC_MAX_GROUPS));
    if (zplc_active) {
        assert((byte_number >= 0) && (byte_number <= 15));
        return zplc_get_byte(group, byte_number);
    }
    // The card's image has three groups of 80 bits, 10 bytes each, so group 2, byte 3 is at offset
    // 23. The driver path above takes byte numbers up to 15.
    assert((byte_number >= 0) && (byte_number <= 9));
    assert(group <= 2);
    return dual_read_byte(DP_IO_IMAGE + 10 * group + byte_number);
}

int plc_get_bit(int bit_code) {
    assert(bit_code > 0 && bit_code <= 240);
    // Codes count from 1 in runs of 80. Code 95 is group 1, position 14; in the card's image that
    // is byte 10 + 1 = 11, bit 6.
    const int group = (bit_code - 1) / 80;
    const int position = (bit_code - 1) % 80;
    if (zplc_active) return zplc_get_bit(group, position);
    return (dual_read_byte(DP_IO_IMAGE + 10 * group + position / 8) >> (position % 8)) & 1;
}

// plc.sym is read first and is the only one with fill_defaults set; zplc.sym then goes into the
// same tables without asking for defaults over the names just read.
void load_plc_symbol_files() {
    // Both are optional: none keeps the default names, one that is there and
    // cannot be opened is named in the start's report.
    for (const char* name : {"plc.sym", "zplc.sym"})
        if (plcdev_read_symbol_file(osi_native_path_str(name).c_str(), plc_symbol_tables,
                                    name[0] == 'p') != 0 &&
            osi_file_exists(name))
            setup_report_file_fault(name, SETUP_FILE_UNREADABLE);
}

void plc_display_key(int key) {
    const int last_group = zplc_active ? 3 : 2;
    switch (key) {
    case KEY_UP:
        plc_display_group = plc_display_group <= 0 ? last_group : plc_display_group - 1;
        break;
    case KEY_DOWN:
        // The >= also covers a cursor left on group 3 when the extended PLC stops: last_group is
        // then 2 and the cursor goes to 0.
        plc_display_group = plc_display_group >= last_group ? 0 : plc_display_group + 1;
        break;
    case KEY_LEFT:
        plc_display_bit = plc_display_bit <= 0 ? 79 : plc_display_bit - 1;
        break;
    case KEY_RIGHT:
        plc_display_bit = plc_display_bit >= 79 ? 0 : plc_display_bit + 1;
        break;
    default:
        break;
    }
}

// Fills the part of the block behind the samples: 32 two-byte entries from 512, then the count at
// 576, which is why reading stops at ANALYZER_WATCH_MAX. A file that cannot be opened gives a
// count of 0.
int zplc_read_watch_list(const char* path, uint8_t* block) {
    int count = 0;
    if (FILE* f = osi_fopen_read_native(path)) {
        char line[256];
        while (count < ANALYZER_WATCH_MAX && std::fgets(line, 255, f)) {
            const char letter = char(std::toupper(static_cast<unsigned char>(line[0])));
            // strchr also finds the terminating zero, so a zero letter needs its own test.
            if (!std::strchr("IMOPST", letter) || letter == 0) continue;
            int number = 0;
            std::sscanf(line + 1, "%d", &number);
            block[512 + 2 * count] = uint8_t(letter);
            // Numbers count from 1 in the file and from 0 in the block: M12 is stored as 'M', 11.
            block[513 + 2 * count] = uint8_t(number - 1);
            ++count;
        }
        std::fclose(f);
    }
    block[576] = uint8_t(count);
    block[577] = uint8_t(count >> 8);
    return count;
}

void zplc_logic_analyzer_dump() {
    if (!zplc_active) return;
    uint8_t block[hw::PLC_ANALYZER_SIZE];
    if (plcdev_read_analyzer(block) != 0) return;
    uint8_t cleared[hw::PLC_ANALYZER_SIZE];
    std::memcpy(cleared, block, sizeof cleared);
    // Only the samples are zeroed; the watch list and count go back as read. A zero time stamp
    // marks an empty slot below, so the next dump does not write these samples twice.
    std::memset(cleared, 0, 8 * ANALYZER_SAMPLES);
    plcdev_write_analyzer(cleared);

    const int watches = block[576] | block[577] << 8;
    // The block holds 32 watch entries; a larger count is not a watch list.
    if (watches == 0 || watches > ANALYZER_WATCH_MAX) return;
    if (!g_analyzer_file) {
        const std::string path = osi_native_path_str("c:\\zph10\\zplclao.out");
        const bool existed = osi_file_exists(path);
        g_analyzer_file = osi_fopen(path.c_str(), "a+");
        if (!g_analyzer_file) return;
        if (!existed && !g_analyzer_header_written) {
            g_analyzer_header_written = true;
            load_plc_symbol_files();
            std::fprintf(g_analyzer_file, "PLC Logic Analyzer Output\n-------------------------\n");
            std::fprintf(g_analyzer_file, "Number of watch bits = %d\n", watches);
            for (int i = 0; i < watches; ++i) {
                const char letter = char(block[512 + 2 * i]);
                const int number = block[513 + 2 * i];
                std::fprintf(g_analyzer_file, "Bit%d\t\t%c%d\t\t", i, letter, number);
                // P and T may be watched too but have no symbol table, so they are listed without
                // a name.
                const int kind = letter == 'I'   ? 0
                                 : letter == 'O' ? 1
                                 : letter == 'M' ? 2
                                 : letter == 'S' ? 3
                                                 : -1;
                if (kind >= 0)
                    std::fprintf(g_analyzer_file, "%s\n", plc_symbol_tables[kind][number]);
                else
                    std::fprintf(g_analyzer_file, "\n");
            }
            std::fprintf(g_analyzer_file, "Time Stamp       State\n");
        }
    }
    bool wrote = false;
    for (int s = 0; s < ANALYZER_SAMPLES; ++s) {
        const uint32_t stamp = le::get_u32(block, 8 * s);
        if (stamp == 0) continue;
        const uint32_t state = le::get_u32(block, 8 * s + 4);
        char bits[33];
        // Highest bit first, so state bit 0 is the rightmost character: state 5 prints as 29 zeros
        // and then 101.
        for (int b = 31; b >= 0; --b)
            bits[31 - b] = state >> b & 1 ? '1' : '0';
        bits[32] = 0;
        std::fprintf(g_analyzer_file, "%08lX        %s\n", static_cast<unsigned long>(stamp), bits);
        wrote = true;
    }
    if (wrote) std::fflush(g_analyzer_file);
}
