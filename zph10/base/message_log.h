// Message log msg_log.txt and the counters of numbered messages (msg_cnt.err,
// report msg_cnt.txt). dir is the home directory in drive-letter form with a
// final backslash.
#pragma once

#include <cstdint>

constexpr int MSG_COUNTERS = 102;
constexpr int MSG_COUNT_OTHER = 100;
constexpr int MSG_COUNT_TOTAL = 101;

// The log reads its parameters and shows its messages through the base
// port record (base_ports.h).

// Logs an entry when level <= parameter 140; texts that begin with a number
// are counted and always written.
void log_message(const char* text, int level, const char* dir);
// True when the environment variable ZPH10_DEBUG is set (not empty or "0"):
// start-up's diagnostic lines then go to standard output as well as the log.
bool debug_output_on();
// Counts the lines of the log on the first call, trims it to its newest
// lines once it reaches parameter 141 + 142 lines.
void msg_log_init(const char* dir);
// Writes msg_cnt.txt from the counters.
void msg_count_report(const char* dir);

// The counters (see MSG_COUNT_*), loaded on the first counted message;
// entry 0 is -1 until then.
const int32_t* msg_counters();
// Forgets the line count, counters and log level (a fresh start).
void msg_log_reset_state();
