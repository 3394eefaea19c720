// Holds the calendar clock at one fixed day while it lives, so that files
// stamped with a date (posted programs, reports, logs) compare with their
// goldens on any day the tests run.
#pragma once

#include <ctime>

#include "zph10/base/clock.h"

struct FixedDay {
    // 13-Dec-2026 12:00 UTC: the same calendar day in every time zone
    // within twelve hours of UTC.
    static constexpr std::time_t NOON = 1797163200;
    static std::time_t now() { return NOON; }

    FixedDay() { set_wall_clock_source(&FixedDay::now); }
    ~FixedDay() { set_wall_clock_source(nullptr); }
    FixedDay(const FixedDay&) = delete;
    FixedDay& operator=(const FixedDay&) = delete;
};
