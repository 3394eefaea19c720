// Millisecond clock, delays that keep events flowing, and date routines.
#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds: the time of day at the first call plus the time elapsed since,
// measured on a monotonic clock so that a step of the wall clock moves no
// time-out. Wraps after about 49.7 days; take differences in uint32.
uint32_t ms_clock();
// ms_clock() read from the kernel's tick clock: up to a tick (1-10 ms) behind
// ms_clock(), for a poll asked on every block that only wants to know whether
// tens of milliseconds have passed; a full reading costs several times more.
// With a replaced time source it is ms_clock().
uint32_t ms_clock_coarse();
// ms_clock() - start in uint32 arithmetic (correct across midnight and wrap).
uint32_t ms_since(uint32_t start);

// Set while the background pass runs; delays and the fault handler read it.
extern int doing_background_tasks;

// Returns once ms_since(start) >= ms, running the base ports' event pump on
// every round.
void delay_ms(uint32_t ms);

// Replaces the clock's time source (milliseconds of a monotonic clock, kept in
// the base port record) and the time of day the clock starts from; null
// restores the system's clock. For tests.
void set_ms_clock_source(uint64_t (*monotonic_ms)(), uint32_t start_time_of_day_ms);

// Seconds since the epoch: the system's calendar clock, or the source a test
// set. Every date or time the control stamps into a file or shows comes from
// here, so that a run on a fixed day writes the same bytes.
std::time_t wall_clock_now();
// Replaces the calendar clock's source (kept in the base port record); null
// restores the system's. For tests.
void set_wall_clock_source(std::time_t (*now)());

struct date_rec {
    int16_t year;
    int8_t day;
    int8_t month;
};

// Days counted so that consecutive dates differ by 1; 0 and below mean no date.
int32_t date_to_day_number(const date_rec& date);
void day_number_to_date(int32_t day_number, date_rec* date);
// Day number of a ctime text ("Wed Jun 30 21:49:08 1993\n"), 0 when malformed
// or before 1970.
int32_t ctime_to_day_number(const char* text);
// Translated "Jan".."Dec" for 1..12, "---" otherwise.
const char* month_abbreviation(int month);
// "%02d-%s-%04d" (day, month abbreviation, year), "---" for n <= 0; cut to
// size - 1 characters and always terminated.
void format_day_number(int32_t day_number, char* buffer, int size);
void get_today(date_rec* date);
