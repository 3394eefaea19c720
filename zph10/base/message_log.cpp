#include "zph10/base/message_log.h"
#include "zph10/base/clock.h"

#include "zph10/base/base_ports.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct counted_message {
    int32_t number;
    const char* key;
};

// Numbered messages with a counter of their own; the row index is the
// counter's index in msg_cnt.err.
const counted_message COUNTED[] = {
    {101, "@ERR_INIT_GRAPH_MESSAGE"},
    {102, "@ERR_INIT_KRN4_MESSAGE"},
    {103, "@ERR_SEND_SETUP"},
    {104, "@ERR_SEND_PID"},
    {105, "@ERR_READ_PLC_MESSAGE"},
    {106, "@INVALID_TIME_MSG"},
    {401, "@PLC_FAULT_MESSAGE"},
    {404, "@SPINDLE_FAULT_MESSAGE"},
    {405, "@LUBE_LOW_MESSAGE"},
    {406, "@E_STOP_DET_MESSAGE"},
    {407, "@LIMIT_TRIPPED_RMSG"},
    {408, "@TIMER_EXPIRED_MESSAGE"},
    {409, "@LAG_RMSG"},
    {410, "@POSITION_ERROR_RMSG"},
    {411, "@FULL_POWER_RMSG"},
    {412, "@ENCODER_COUNT_ERROR_RMSG"},
    {413, "@CPU_TIMEOUT_MESSAGE"},
    {414, "@CPU_OFFLINE_MESSAGE"},
    {415, "@CPU_FAULT_RMSG"},
    {416, "@MOTION_FAULT_RMSG"},
    {417, "@ABNORMAL_STOP_MESSAGE"},
    {418, "@SEARCH_LINE_NOT_FOUND_MESSAGE"},
    {419, "@SEARCH_FOUND_LINE_IN_SUB_MESSAGE"},
    {420, "@AXIS_OVERTEMP_RMSG"},
    {421, "@OVERTEMP_CANCEL_MESSAGE"},
    {422, "@CHECK_JOG_CABLE_MESSAGE"},
    {428, "@CHECK_MPG_CABLE_MESSAGE"},
    {434, "@HIGH_IDLE_RELEASE_RMSG"},
    {435, "@POWER_OFF_RUNAWAY_RMSG"},
    {436, "@SERVO_DRIVE_SHUTDOWN_MESSAGE"},
    {437, "@SERVO_POWER_REMOVED_MESSAGE"},
    {449, "@MANUAL_MOVEMENT_MESSAGE"},
    {-1, ""},
};
static_assert(sizeof(COUNTED) / sizeof(COUNTED[0]) - 1 <= MSG_COUNT_OTHER);

constexpr int COUNTER_FILE_BYTES = MSG_COUNTERS * 4;
static_assert(COUNTER_FILE_BYTES == 408);

int32_t line_count = -1;
// After a trim that could not replace the log, the next try waits until the
// log has grown by another P142 lines: the log is not read again on every
// pass of the main menu while the disk stays full or read-only.
int32_t trim_retry_at = 0;
int32_t last_level = INT32_MAX;
int32_t counters[MSG_COUNTERS] = {-1};

bool param(int number, double* value) {
    const auto read = installed_base_ports().log_param;
    return read && read(number, value);
}

// `english` stands in while the language file is not read (a command line
// answered before start-up, the end of the program).
void show(const char* key, const char* english, int ms) {
    const char* text = tr(key);
    if (std::strcmp(text, key) == 0) text = english;
    if (installed_base_ports().log_show)
        installed_base_ports().log_show(text, ms);
    else
        std::fprintf(stderr, "%s\n", text);
}

std::string in_dir(const char* dir, const char* name) {
    return std::string(dir ? dir : "") + name;
}

void blank_controls(char* text) {
    for (char* p = text; *p; ++p)
        if (*p == '\n' || *p == '\t') *p = ' ';
}

// Appends one dated line to the log; failures are silent.
void append_line(const char* dir, const char* text) {
    time_t now = wall_clock_now();
    tm t{};
    localtime_r(&now, &t);
    // Short texts are padded to the 48-character column; a longer one is
    // kept whole (up to 170 characters, so a line stays within what the
    // trimming reads as one line) instead of losing its end.
    char line[256];
    std::snprintf(line, sizeof line, "%02d-%02d-%04d %2d:%02d:%02d %-48.170s", t.tm_mon + 1,
                  t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, text ? text : "");
    blank_controls(line);
    std::strcat(line, "\n");
    // Written whole or not at all: a torn line would run into the next entry.
    const bool ok =
        osi_append_whole(in_dir(dir, "msg_log.txt").c_str(), line, std::strlen(line)) == 0;
    if (ok && line_count >= 0) ++line_count;
}

// Writes a whole file through the one writer, so a failed write leaves the
// old one in place.
template <typename Writer> bool replace_file(const char* dir, const char* name, Writer write) {
    safe_write_struct w;
    FILE* f = safe_write_open(&w, in_dir(dir, name).c_str());
    if (!f) return false;
    bool ok = write(f);
    return safe_write_finish(&w, ok) == 0;
}

void write_counters(const char* dir) {
    bool ok = replace_file(dir, "msg_cnt.err", [](FILE* f) {
        unsigned char bytes[COUNTER_FILE_BYTES];
        for (int i = 0; i < MSG_COUNTERS; ++i) {
            uint32_t v = static_cast<uint32_t>(counters[i]);
            for (int b = 0; b < 4; ++b)
                bytes[i * 4 + b] = static_cast<unsigned char>(v >> (8 * b));
        }
        return std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    });
    if (!ok) show("@COUNTER_WRITE_ERROR", "Cannot write the error counter file msg_cnt.err", 2000);
}

void read_counters(const char* dir) {
    unsigned char bytes[COUNTER_FILE_BYTES];
    size_t n = 0;
    if (FILE* f = osi_fopen(in_dir(dir, "msg_cnt.err").c_str(), "rb")) {
        n = std::fread(bytes, 1, sizeof bytes, f);
        osi_fclose(f);
    }
    if (n < sizeof bytes) {
        for (int32_t& c : counters)
            c = 0;
        write_counters(dir);
        return;
    }
    for (int i = 0; i < MSG_COUNTERS; ++i) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v |= static_cast<uint32_t>(bytes[i * 4 + b]) << (8 * b);
        counters[i] = static_cast<int32_t>(v);
    }
}

void count_message(const char* dir, long number) {
    if (counters[0] < 0) read_counters(dir);
    int index = MSG_COUNT_OTHER;
    for (int row = 0; COUNTED[row].number >= 0; ++row) {
        if (COUNTED[row].number == number) {
            index = row;
            break;
        }
    }
    if (counters[MSG_COUNT_TOTAL] < INT32_MAX) ++counters[MSG_COUNT_TOTAL];
    if (counters[index] < INT32_MAX) ++counters[index];
    write_counters(dir);
}

// True when the text begins with an integer (after blanks, with a sign).
bool leading_number(const char* text, long* number) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    const char* digits = p + ((*p == '+' || *p == '-') ? 1 : 0);
    if (*digits < '0' || *digits > '9') return false;
    errno = 0;
    *number = std::strtol(p, nullptr, 10);
    return true;
}

void reset_log(const char* dir) {
    // Emptied through the one writer: a link at the name is replaced, not
    // written through.
    safe_write_file(in_dir(dir, "msg_log.txt").c_str(), "", 0);
    line_count = 0;
    append_line(dir, tr("Log file initialized"));
}

} // namespace

const int32_t* msg_counters() {
    return counters;
}

void msg_log_reset_state() {
    line_count = -1;
    trim_retry_at = 0;
    last_level = INT32_MAX;
    for (int32_t& c : counters)
        c = 0;
    counters[0] = -1;
}

void log_message(const char* text, int level, const char* dir) {
    double p140 = 0;
    if (!param(140, &p140) || level > p140) return;
    int32_t log_level = static_cast<int32_t>(p140);
    if (log_level != last_level) {
        if (last_level != INT32_MAX) {
            char note[40];
            std::snprintf(note, sizeof note, "Log Level set to %d", log_level);
            append_line(dir, note);
        }
        last_level = log_level;
    }
    long number = 0;
    bool numbered = leading_number(text, &number);
    if (p140 > 1 || numbered) {
        if (numbered) count_message(dir, number);
        append_line(dir, text);
    }
}

void msg_log_init(const char* dir) {
    double keep = 0, extra = 0;
    if (!param(141, &keep) || !param(142, &extra)) return;
    if (line_count >= 0 && (line_count < keep + extra || line_count < trim_retry_at)) return;
    const auto failed = [&](int32_t lines) {
        line_count = lines;
        trim_retry_at = lines + std::max<int32_t>(1, static_cast<int32_t>(extra));
    };

    // A link at the log's name is no log of the control's: what it points
    // at is never read into the log; a fresh log replaces the link.
    const std::string log = in_dir(dir, "msg_log.txt");
    FILE* in = osi_is_link(log.c_str()) ? nullptr : osi_fopen(log.c_str(), "r");
    if (!in) {
        reset_log(dir);
        return;
    }
    // The trimmed log replaces the log only when complete: a full disk leaves
    // the old log as it was.
    char buf[201];
    safe_write_struct w;
    FILE* out = safe_write_open(&w, in_dir(dir, "msg_log.txt").c_str());
    if (!out) {
        int32_t lines = 0;
        while (std::fgets(buf, sizeof buf, in))
            ++lines;
        osi_fclose(in);
        failed(lines);
        return;
    }
    int32_t count = line_count;
    int32_t skipped = 0;
    if (count >= 0)
        while (count >= keep && std::fgets(buf, sizeof buf, in)) {
            --count;
            ++skipped;
        }
    count = 0;
    bool ok = true;
    while (ok && std::fgets(buf, sizeof buf, in)) {
        ok = std::fputs(buf, out) >= 0;
        ++count;
    }
    if (std::ferror(in)) ok = false;
    osi_fclose(in);
    if (safe_write_finish(&w, ok) == 0) {
        line_count = count;
        trim_retry_at = 0;
        return;
    }
    // The log is as it was: all its lines are still there.
    failed(skipped + count);
}

void msg_count_report(const char* dir) {
    if (counters[0] < 0) read_counters(dir);
    bool ok = replace_file(dir, "msg_cnt.txt", [](FILE* f) {
        auto line = [f](const char* key, int32_t count) {
            char text[64];
            std::snprintf(text, sizeof text, "%s", tr(key));
            blank_controls(text);
            return std::fprintf(f, "%-50.50s%9ld\n", text, static_cast<long>(count)) > 0;
        };
        bool good = true;
        for (int row = 0; COUNTED[row].number >= 0; ++row)
            good = good && line(COUNTED[row].key, counters[row]);
        good = good && std::fputs("\n", f) >= 0;
        good = good && line("Other errors logged", counters[MSG_COUNT_OTHER]);
        good = good && line("Total errors logged", counters[MSG_COUNT_TOTAL]);
        return good;
    });
    if (!ok) show("@REPORT_WRITE_ERROR", "Cannot write the error report msg_cnt.txt", 2000);
}

bool debug_output_on() {
    const char* v = std::getenv("ZPH10_DEBUG");
    return v && *v && std::strcmp(v, "0") != 0;
}
