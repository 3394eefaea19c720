/*
 * Gets the motion card running its firmware. The first firmware file that opens is checked for its
 * version, then function 255 is posted: a card that answers keeps what it runs and nothing is
 * sent. Otherwise the file goes out record by record, through a line buffer in the dual port or
 * straight into that memory, as a table row picked for the card decides for each section. The
 * handshakes wait up to FW_WAIT_MS for the card to change a byte. A TDownload carries the line
 * number and the card's complaint back to the caller, which marks the card offline on failure.
 */
#include "zph10/card/firmware.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/setup/job_file.h"

int firmware_drive_type = 0;

namespace {

// The line lies backwards in memory: character 0 is at 1019, character 1 at 1018, and the
// terminating 0 of a full line at 944.
constexpr int LINE_END = 1019;
constexpr int LINE_CHARS = 76; // 75 characters and a terminating 0
constexpr int SECTION_FLAG = 1023;
constexpr int MESSAGE_SIZE = 81;

enum TMode { SKIP, LINE, DIRECT };
// The row comes from choose_row, the column is the section number. With row 1, section 0 is
// written directly, sections 1 and 2 go through the line buffer and 3 to 8 are checked but not
// sent. Section 9 is sent as lines in all three rows.
constexpr TMode ROWS[3][10] = {
    {SKIP, SKIP, SKIP, LINE, LINE, LINE, SKIP, SKIP, SKIP, LINE},
    {DIRECT, LINE, LINE, SKIP, SKIP, SKIP, SKIP, SKIP, SKIP, LINE},
    {SKIP, SKIP, SKIP, SKIP, SKIP, SKIP, DIRECT, LINE, LINE, LINE},
};

struct TDownload {
    FILE* file = nullptr;
    std::string name;
    int line_counter = 0;
    bool lines_sent = false;
    const char* card_message = nullptr;
};

// Returns -1 for a character that is no hex digit. send_file accepts lower case in the four header
// bytes but only upper case in the data and checksum.
int hex_digit(char c, bool upper_only) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (!upper_only && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Waits while byte LINE_END holds one of the two marks; true when it changed.
bool wait_line_taken() {
    const uint32_t start = ms_clock();
    for (;;) {
        int b = dual_read_byte(LINE_END);
        if (b != ':' && b != ';') return true;
        if (ms_since(start) >= FW_WAIT_MS) return false;
        card_wait_round();
    }
}

bool wait_byte_zero(int offset) {
    const uint32_t start = ms_clock();
    while (dual_read_byte(offset) != 0) {
        if (ms_since(start) >= FW_WAIT_MS) return false;
        card_wait_round();
    }
    return true;
}

// Sends one text line through the line buffer and checks the card's answer.
int send_line(TDownload& d, const char* line) {
    // The zero fill and the cut at 75 characters keep the text terminated. A record of 32 data
    // bytes has 1 + 8 + 64 + 2 = 75 characters and just fits.
    char buffer[LINE_CHARS] = {};
    std::strncpy(buffer, line, LINE_CHARS - 1);
    // Runs from offset 944 up to 1019, so the leading ':' or ';' arrives last. That mark announces
    // the line; written earlier, it could be seen while the rest of the buffer still held old
    // text.
    for (int i = LINE_CHARS - 1; i >= 0; --i)
        dual_write_byte(LINE_END - i, buffer[i]);
    d.lines_sent = true;
    if (!wait_line_taken()) return FW_LINE_TIMEOUT;
    // The card puts its answer over the mark. 0 and 1 both accept the line; other values become a
    // message key that download_card_firmware shows.
    int answer = dual_read_byte(LINE_END);
    switch (answer) {
    case 0:
    case 1:
        return 0;
    case 2:
        d.card_message = "@KRN4_CSUM_ERROR_MESSAGE";
        return FW_CARD_ERROR;
    case 3:
        d.card_message = "@DSP_CSUM_ERROR_MESSAGE";
        return FW_CARD_ERROR;
    case 4:
        d.card_message = "@DSP_DEAD_MESSAGE";
        return FW_CARD_ERROR;
    case 5:
        d.card_message = "@DSP_ACK_ERROR_MESSAGE";
        return FW_CARD_ERROR;
    case 6:
        d.card_message = "@DSP_DP_ERROR_MESSAGE";
        return FW_CARD_ERROR;
    default:
        d.card_message = "@KRN4_ACK_ERROR_MESSAGE";
        return FW_CARD_ERROR;
    }
}

int choose_row(int card_type) {
    if (card_type == CARD_TYPE_PCI_5201) return 1;
    if (card_type == CARD_TYPE_PCI_9050_1) return 2;
    // Other card types are told apart by the ';' that the caller left at LINE_END. If it turns
    // into 0 or 1 in time, row 0 applies; if not, row 1, the same as for CARD_TYPE_PCI_5201.
    const uint32_t start = ms_clock();
    for (;;) {
        int b = dual_read_byte(LINE_END);
        if (b == 0 || b == 1) return 0;
        if (ms_since(start) >= FW_WAIT_MS) return 1;
        card_wait_round();
    }
}

void report(const char* text) {
    card_show_message(text, 3000);
    std::printf("%s\n", text);
}

// A translated format with one argument, cut to the message room.
// `builtin` is the program's own format for the key, with the conversions
// the arguments fill.
std::string format_message(const char* key, const char* builtin, const char* arg1,
                           const char* arg2 = nullptr) {
    char buffer[MESSAGE_SIZE];
    const char* fmt = get_translated_format(key, builtin);
    if (arg2)
        std::snprintf(buffer, sizeof buffer, fmt, arg1, arg2);
    else
        std::snprintf(buffer, sizeof buffer, fmt, arg1);
    return buffer;
}

std::string format_number(const char* key, const char* builtin, int n) {
    char buffer[MESSAGE_SIZE];
    std::snprintf(buffer, sizeof buffer, get_translated_format(key, builtin), n);
    return buffer;
}

// Sends the file's records, each section in the mode its row of the download
// table gives: comment lines through the loader's line buffer, hex records
// checked and sent line by line or written straight into the dual port.
int send_file(TDownload& d, int row) {
    int section = 0;
    char line[128];
    while (std::fgets(line, 82, d.file)) {
        ++d.line_counter;
        size_t n = std::strcspn(line, "\r\n");
        line[n] = 0;
        // Blank lines are skipped but already counted, so the line number in a message matches the
        // file.
        if (n == 0) continue;
        const TMode mode = ROWS[row][section];
        if (line[0] == ';') {
            if (mode == LINE) {
                int r = send_line(d, line);
                if (r != 0) return r;
            }
            continue;
        }
        // The shortest record, such as :00000001FF, has 11 characters: the colon, four header
        // bytes and the checksum.
        if (line[0] != ':' || n <= 10) return FW_BAD_LINE;
        int head[4];
        for (int i = 0; i < 4; ++i) {
            int hi = hex_digit(line[1 + 2 * i], false), lo = hex_digit(line[2 + 2 * i], false);
            if (hi < 0 || lo < 0) return FW_BAD_LINE;
            head[i] = hi * 16 + lo;
        }
        const int count = head[0];
        const int address = head[1] * 256 + head[2];
        const int type = head[3];
        // Ties the length to the count byte. With 16 data bytes n is 43, and 43 - 9 = 34 = 2 * 16
        // + 2.
        if (int(n) - 9 != 2 * count + 2) return FW_BAD_LINE;
        int sum = head[0] + head[1] + head[2] + head[3];
        uint8_t data[256];
        // Goes one past the count to add the checksum byte, which is not stored. For :00000001FF
        // the sum is 1 + 255 = 256, whose low byte is 0 as required.
        for (int i = 0; i <= count; ++i) {
            int hi = hex_digit(line[9 + 2 * i], true), lo = hex_digit(line[10 + 2 * i], true);
            if (hi < 0 || lo < 0) return FW_BAD_LINE;
            sum += hi * 16 + lo;
            if (i < count) data[i] = uint8_t(hi * 16 + lo);
        }
        // A sum of 1024 still passes, since the last byte written is then 1023.
        if (mode == DIRECT && address + count >= 1025) return FW_BAD_LINE;
        // A record that does not add up is never sent: the card would refuse
        // it, and in direct mode its data would land in the card's memory.
        if ((sum & 0xFF) != 0) {
            card_show_message(format_number("@FILE_CSUM_ERROR_FMT",
                                            "Firmware file checksum error in line %d",
                                            d.line_counter)
                                  .c_str(),
                              3000);
            return FW_FILE_CHECKSUM;
        }
        if (mode == LINE) {
            int r = send_line(d, line);
            if (r != 0) return r;
        } else if (mode == DIRECT) {
            for (int i = 0; i < count; ++i)
                dual_write_byte(address + i, data[i]);
        }
        // Any type other than 0 closes the section, after the record itself was handled in the old
        // mode. In direct mode the card must clear SECTION_FLAG before the next section may start.
        if (type != 0) {
            if (mode == DIRECT) {
                dual_write_byte(SECTION_FLAG, 1);
                if (!wait_byte_zero(SECTION_FLAG)) return FW_LINE_TIMEOUT;
            }
            if (section < 9) ++section;
        }
    }
    // send_line also accepts a 1, so the end of the download waits until the byte is 0.
    if (!wait_byte_zero(LINE_END)) return FW_READ_ERROR;
    return 0;
}

} // namespace

int download_card_firmware(const char* hex_file_path) {
    const size_t len = std::strlen(hex_file_path);
    assert(len == 0 || hex_file_path[len - 1] == ':' || hex_file_path[len - 1] == '\\');
    firmware_downloaded_at_startup = 0;

    static const struct {
        const char* name;
        int kind;
    } FILES[3] = {{"zph9.hex", 2}, {"zph8.hex", 1}, {"zph7.hex", 0}};
    TDownload d;
    // The order matters: the first file that opens wins and sets firmware_drive_type, which
    // build_setup_limits_record reads later. If none opens, the type keeps its value and the error
    // names zph7.hex.
    for (const auto& f : FILES) {
        d.name = std::string(hex_file_path) + f.name;
        d.file = osi_fopen(d.name.c_str(), "r");
        if (d.file) {
            firmware_drive_type = f.kind;
            break;
        }
    }

    int result = 0;
    char line[128];
    if (!d.file) {
        d.name = std::string(hex_file_path) + FILES[2].name;
        result = FW_NO_FILE;
    } else if (!std::fgets(line, 82, d.file) || !std::fgets(line, 82, d.file)) {
        result = FW_READ_ERROR;
    } else if (!std::strstr(line, "Version 2.38")) {
        result = FW_BAD_VERSION;
    } else {
        dual_write_mailbox(255);
        card_show_message("@CHECK_STATUS_MESSAGE", 0);
        // A zero answer skips the download and leaves result at 0. Only
        // firmware_downloaded_at_startup tells that case from a completed download.
        if (wait_card_function_done(FW_WAIT_MS) != 0) {
            card_show_message("@INITIALIZING_MESSAGE", 0);
            // The version check used up two lines; they have to be sent as well, and the count
            // must start at 1.
            std::rewind(d.file);
            dual_write_byte(1018, 0);
            dual_write_byte(LINE_END, 0);
            // Together with the 0 at 1018 this forms a comment line without text, which choose_row
            // watches for a reply.
            dual_write_byte(LINE_END, ';');
            const int row = choose_row(servo_card_type(dual_card_index));
            result = send_file(d, row);
            if (result == 0) firmware_downloaded_at_startup = 1;
        }
    }

    if (result != 0) {
        servo_mark_offline(dual_card_index);
        dual_set_card_state(STATUS_CARD_NO_ANSWER);
        switch (result) {
        case FW_LINE_TIMEOUT:
            report("Timeout: 64180 not responding");
            break;
        case FW_BAD_LINE:
            report(format_message("@HEX_FILE_BAD_LINE_ERROR", "Bad line in firmware file %s",
                                  d.name.c_str())
                       .c_str());
            break;
        case FW_CARD_ERROR:
            report(tr(d.card_message));
            break;
        case FW_NO_FILE:
            report(format_message("@HEX_FILE_OPEN_ERROR", "Cannot open firmware file %s",
                                  d.name.c_str())
                       .c_str());
            break;
        case FW_READ_ERROR:
            report(format_message("@HEX_FILE_READ_ERROR", "Cannot read firmware file %s",
                                  d.name.c_str())
                       .c_str());
            break;
        case FW_BAD_VERSION:
            report(format_message("@HEX_FILE_VERSION_ERROR", "Firmware file %s is not version %s",
                                  d.name.c_str(), "2.38")
                       .c_str());
            break;
        default:
            break;
        }
        if (d.lines_sent)
            report(format_number("@SENDING_LINE_FMT", "while sending line %d", d.line_counter)
                       .c_str());
    }
    if (d.file) osi_fclose(d.file);
    card_show_message("", -1);
    return result;
}
