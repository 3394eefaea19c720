/*
 * Checks the millisecond clock, the delays and the day-number calendar. The clock tests mostly run
 * on fake_now, a time that moves only when a test or the pump adds to it, so readings can be
 * compared exactly. The replaced time source and the delay pump are process-wide, so each test
 * that sets them must have them put back before the next one runs.
 */
#include "zph10/base/base_ports.h"
#include "zph10/base/clock.h"
#include "zph10/base/tests/fixed_day.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint64_t fake_now = 0;
uint64_t fake_clock() {
    return fake_now;
}
int pump_calls = 0;
// Moves the fake time on from inside delay_ms; with a source that stood still the delay could not
// end.
void pump_advancing_10ms() {
    ++pump_calls;
    fake_now += 10;
}

// Puts the real clock back and takes the pump out after each test, also after a failed one. The
// installed ports are read, changed in one field and installed again, so the other ports stay as
// they were.
struct FakeClock : ::testing::Test {
    void TearDown() override {
        set_ms_clock_source(nullptr, 0);
        {
            base_ports p = installed_base_ports();
            p.delay_pump = nullptr;
            install_base_ports(p);
        }
    }
};

} // namespace

TEST_F(FakeClock, ContinuesAcrossMidnightAndWrap) {
    fake_now = 5000;
    // The second argument is the reading at this moment: fake time 5000 reads as 86,399,000, and
    // 2000 later as 86,401,000, past the 86,400,000 of a full day without starting again.
    set_ms_clock_source(fake_clock, 86'399'000); // one second before midnight
    EXPECT_EQ(ms_clock(), 86'399'000u);
    fake_now += 2000;
    EXPECT_EQ(ms_clock(), 86'401'000u);

    fake_now = 0;
    set_ms_clock_source(fake_clock, 0);
    // The source was set at fake time 0 with reading 0, so start is 4,294,967,196. Adding 300
    // passes 2^32 and reads 200, yet the elapsed time must still be 300.
    fake_now = 0xFFFFFFFFull - 99;
    uint32_t start = ms_clock();
    fake_now += 300;
    EXPECT_LT(ms_clock(), start); // wrapped
    EXPECT_EQ(ms_since(start), 300u);
}

TEST_F(FakeClock, DelayRunsThePumpUntilTheTimeHasPassed) {
    fake_now = 1000;
    set_ms_clock_source(fake_clock, 0);
    {
        base_ports p = installed_base_ports();
        p.delay_pump = pump_advancing_10ms;
        install_base_ports(p);
    }
    pump_calls = 0;
    delay_ms(0);
    EXPECT_EQ(pump_calls, 0);
    delay_ms(100);
    // At 10 ms a call, 100 ms takes exactly ten calls; one pump call too many would show as 11.
    EXPECT_EQ(pump_calls, 10);
}

TEST(Clock, DelayWithoutPumpWaitsOnTheRealClock) {
    uint32_t start = ms_clock();
    delay_ms(20);
    EXPECT_GE(ms_since(start), 20u);
}

// The tick reading runs on the same time line as the full one, at most a
// tick behind it, and follows a replaced time source exactly.
TEST(Clock, CoarseReadingTrailsTheFullOneByLessThanATick) {
    // Full readings taken just before and just after bracket the coarse one,
    // so the check holds however long the thread is held up between them.
    for (int i = 0; i < 5; ++i) {
        const uint32_t before = ms_clock();
        const uint32_t coarse = ms_clock_coarse();
        const uint32_t after = ms_clock();
        // The difference is taken as signed because coarse may be later than before: 100 - 101
        // must count as -1, not as a huge unsigned number.
        EXPECT_LE(static_cast<int32_t>(before - coarse), 20) << "more than a tick behind";
        EXPECT_GE(static_cast<int32_t>(after - coarse), 0) << "ahead of the full reading";
        delay_ms(3);
    }
    fake_now = 77'000;
    set_ms_clock_source(fake_clock, 1234);
    EXPECT_EQ(ms_clock_coarse(), 1234u);
    fake_now += 55;
    EXPECT_EQ(ms_clock_coarse(), 1289u);
    // This test has no fixture to put the real clock back, so it does so itself.
    set_ms_clock_source(nullptr, 0);
}

TEST(Dates, ConsecutiveDaysAcrossLeapDayAndYearEnd) {
    struct Case {
        // The fields run year, day, month: {2000, 29, 2} is 29 February.
        date_rec a, b;
    };
    const Case cases[] = {
        {{2000, 29, 2}, {2000, 1, 3}},  {{2000, 28, 2}, {2000, 29, 2}},
        {{1999, 31, 12}, {2000, 1, 1}}, {{1900, 28, 2}, {1900, 1, 3}}, // 1900 was no leap year
        {{2024, 29, 2}, {2024, 1, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(date_to_day_number(c.b) - date_to_day_number(c.a), 1)
            << c.a.year << "-" << int(c.a.month) << "-" << int(c.a.day);
}

TEST(Dates, DayNumberRoundTripsEveryDay) {
    date_rec first{1970, 1, 1};
    int32_t start = date_to_day_number(first);
    date_rec prev{};
    day_number_to_date(start, &prev);
    EXPECT_EQ(prev.year, 1970);
    EXPECT_EQ(prev.month, 1);
    EXPECT_EQ(prev.day, 1);
    // The 60,000 days reach past 2100, a century year without a leap day. The round trip alone
    // would pass if both conversions shared an error, so each date must also follow the one before
    // it.
    for (int32_t n = start + 1; n < start + 60000; ++n) {
        date_rec d{};
        day_number_to_date(n, &d);
        ASSERT_EQ(date_to_day_number(d), n);
        bool next_day = d.year == prev.year && d.month == prev.month && d.day == prev.day + 1;
        bool next_month = d.year == prev.year && d.month == prev.month + 1 && d.day == 1;
        bool next_year = d.year == prev.year + 1 && d.month == 1 && d.day == 1 && prev.month == 12;
        ASSERT_TRUE(next_day || next_month || next_year) << n;
        prev = d;
    }
}

TEST(Dates, FormatDayNumber) {
    char buf[32];
    format_day_number(0, buf, sizeof buf);
    EXPECT_STREQ(buf, "---");
    format_day_number(date_to_day_number({2000, 29, 2}), buf, sizeof buf);
    EXPECT_STREQ(buf, "29-Feb-2000");
    // The size counts the terminator, so 6 leaves room for five characters.
    format_day_number(date_to_day_number({2000, 29, 2}), buf, 6);
    EXPECT_STREQ(buf, "29-Fe");
    EXPECT_STREQ(month_abbreviation(0), "---");
    EXPECT_STREQ(month_abbreviation(13), "---");
    EXPECT_STREQ(month_abbreviation(12), "Dec");
}

TEST(Dates, CtimeToDayNumber) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Text that gives no valid day yields 0: an unknown or lower-case month, a date before 1970,
    // day 0 or 32, a letter in the year, or a text cut short. The closing newline is optional.
    const Case cases[] = {
        {"Mon Jun 30 21:49:08 2003\n", date_to_day_number({2003, 30, 6})},
        {"Thu Jan  1 00:00:00 1970\n", date_to_day_number({1970, 1, 1})},
        {"Sat Feb 29 12:00:00 2020", date_to_day_number({2020, 29, 2})},
        {"Mon Jux 30 21:49:08 2003\n", 0},
        {"Mon jun 30 21:49:08 2003\n", 0},
        {"Wed Dec 31 23:59:59 1969\n", 0},
        {"Mon Jun 32 21:49:08 2003\n", 0},
        {"Mon Jun 00 21:49:08 2003\n", 0},
        {"Mon Jun 30 21:49:08 20x3\n", 0},
        {"Mon Jun 30", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ctime_to_day_number(c.text), c.expected) << c.text;
}

TEST(Dates, TodayAndStampsComeFromTheCalendarSource) {
    FixedDay day;
    EXPECT_EQ(wall_clock_now(), FixedDay::NOON);
    date_rec today{};
    get_today(&today);
    char text[32];
    format_day_number(date_to_day_number(today), text, sizeof text);
    EXPECT_STREQ(text, "13-Dec-2026");
}
