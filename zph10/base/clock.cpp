/*
 * Reads milliseconds and calendar time from the sources in the installed port record, or from the
 * system's clocks when none is set, and converts dates to and from day numbers. A millisecond
 * reading is an anchor's time of day plus the monotonic time since that anchor, and delays and
 * elapsed times build on it. The system anchor is taken once; a replaced source is read for its
 * anchor while it is being set, so it must be callable by then.
 */
#include "zph10/base/clock.h"

#include "zph10/base/base_ports.h"
#include "zph10/base/messages.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

int doing_background_tasks = 0;

namespace {

constexpr uint32_t MS_PER_DAY = 86400000u;

uint64_t system_monotonic_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The same monotonic clock as steady_clock, at the kernel's tick.
uint64_t system_coarse_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t system_time_of_day_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    // The modulo matters for a leap second: 23:59:60 gives 86400000, which becomes 0.
    return static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
                                 ts.tv_nsec / 1000000) %
           MS_PER_DAY;
}

struct clock_anchor {
    uint64_t monotonic;
    uint32_t time_of_day;
};

// Taken on the first use (thread-safe: the simulated card's thread may read
// the clock too).
const clock_anchor& system_anchor() {
    static const clock_anchor anchor{system_monotonic_ms(), system_time_of_day_ms()};
    return anchor;
}

// Where a replaced monotonic source started, and the time of day it stands for.
clock_anchor test_anchor{};

const char* const MONTHS_EN[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

void set_ms_clock_source(uint64_t (*monotonic_ms)(), uint32_t start_time_of_day_ms) {
    // With the source at 5000 and a start of 1000, a later source reading of 5250 makes ms_clock()
    // return 1250. Null leaves the old anchor, which is not read while the system's clock is in
    // use.
    if (monotonic_ms) test_anchor = {monotonic_ms(), start_time_of_day_ms};
    // Starting from the installed record keeps the other ports, since an install replaces them
    // all.
    base_ports ports = installed_base_ports();
    ports.monotonic_ms = monotonic_ms;
    install_base_ports(ports);
}

uint32_t ms_clock() {
    if (const auto source = installed_base_ports().monotonic_ms)
        return static_cast<uint32_t>(test_anchor.time_of_day + (source() - test_anchor.monotonic));
    const clock_anchor& anchor = system_anchor();
    return static_cast<uint32_t>(anchor.time_of_day + (system_monotonic_ms() - anchor.monotonic));
}

uint32_t ms_clock_coarse() {
    if (installed_base_ports().monotonic_ms) return ms_clock();
    const clock_anchor& anchor = system_anchor();
    // The tick may lag behind the anchor's finer reading; the 64-bit difference then wraps, and
    // the cut to 32 bits still gives the right value modulo 2^32.
    return static_cast<uint32_t>(anchor.time_of_day + (system_coarse_ms() - anchor.monotonic));
}

uint32_t ms_since(uint32_t start) {
    return ms_clock() - start;
}

void delay_ms(uint32_t ms) {
    uint32_t start = ms_clock();
    while (ms_since(start) < ms) {
        // Looked up on every round, so a pump installed during the delay takes effect.
        if (installed_base_ports().delay_pump)
            installed_base_ports().delay_pump();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

int32_t date_to_day_number(const date_rec& date) {
    int32_t m = date.month;
    int32_t y = date.year;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    // (153 * m - 457) / 5 is the number of days from 1 March to the start of month m: 0 for March,
    // 31 for April, 306 for January. Subtracting 306 makes 1 January of year 1 day 1.
    return date.day + (153 * m - 457) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 306;
}

void day_number_to_date(int32_t n, date_rec* date) {
    // Inverse of the formula above: years start on 1 March, z counts from there.
    auto year_start = [](int64_t y) { return 365 * y + y / 4 - y / 100 + y / 400; };
    int64_t z = static_cast<int64_t>(n) + 305;
    // 400 years have 146097 days, so this estimate is close; the loops below settle on the last
    // year start not after z.
    int64_t y = z * 400 / 146097;
    while (year_start(y + 1) <= z)
        ++y;
    while (y > 0 && year_start(y) > z)
        --y;
    int64_t doy = z - year_start(y);
    // For n = 1, doy is 306 and mi is 10, which gives day 1, month 1 of year 0 + 1.
    int64_t mi = (5 * doy + 2) / 153; // 0 = March
    date->day = static_cast<int8_t>(doy - (153 * mi + 2) / 5 + 1);
    date->month = static_cast<int8_t>(mi < 10 ? mi + 3 : mi - 9);
    date->year = static_cast<int16_t>(y + (mi >= 10 ? 1 : 0));
}

int32_t ctime_to_day_number(const char* text) {
    // 24 characters reach through the year at offsets 20 to 23; the newline may be absent.
    if (!text || std::strlen(text) < 24) return 0;
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(text + 4, MONTHS_EN[i], 3) == 0) {
            month = i + 1;
            break;
        }
    }
    if (month == 0) return 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // ctime pads a one-digit day with a blank.
    char d0 = text[8] == ' ' ? '0' : text[8];
    if (!digit(d0) || !digit(text[9])) return 0;
    int day = (d0 - '0') * 10 + (text[9] - '0');
    int year = 0;
    for (int i = 20; i < 24; ++i) {
        if (!digit(text[i])) return 0;
        year = year * 10 + (text[i] - '0');
    }
    if (day < 1 || day > 31 || year < 1970) return 0;
    date_rec d{static_cast<int16_t>(year), static_cast<int8_t>(day), static_cast<int8_t>(month)};
    return date_to_day_number(d);
}

const char* month_abbreviation(int month) {
    if (month < 1 || month > 12) return "---";
    return tr(MONTHS_EN[month - 1]);
}

void format_day_number(int32_t n, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    if (n <= 0) {
        std::snprintf(buffer, static_cast<size_t>(size), "%s", "---");
        return;
    }
    date_rec d{};
    day_number_to_date(n, &d);
    std::snprintf(buffer, static_cast<size_t>(size), "%02d-%s-%04d", d.day,
                  month_abbreviation(d.month), d.year);
}

std::time_t wall_clock_now() {
    const auto source = installed_base_ports().wall_clock;
    return source ? source() : std::time(nullptr);
}

void set_wall_clock_source(std::time_t (*now)()) {
    base_ports ports = installed_base_ports();
    ports.wall_clock = now;
    install_base_ports(ports);
}

void get_today(date_rec* date) {
    time_t now = wall_clock_now();
    tm local{};
    localtime_r(&now, &local);
    date->year = static_cast<int16_t>(local.tm_year + 1900);
    date->month = static_cast<int8_t>(local.tm_mon + 1);
    date->day = static_cast<int8_t>(local.tm_mday);
}
