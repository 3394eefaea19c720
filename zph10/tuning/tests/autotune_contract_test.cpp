// What a cancelled automatic tuning leaves on the real-time card: every
// cancel puts the axis records, the gains and the acceleration time back as
// they were, says what failed and writes no autotune.out.
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/tuning/tests/autotune_realtime_fixture.h"

namespace tuning_test {
namespace {

// Cancels the next capture the moment it starts: the tuning move brings
// none of its records.
void (*tuning_show_settings)(char, int, int) = nullptr;
bool cancel_armed = false;
void show_settings_then_cancel(char label, int density, int type) {
    if (tuning_show_settings) tuning_show_settings(label, density, type);
    cancel_armed = true;
}
bool capture_cancel() {
    const bool c = cancel_armed;
    cancel_armed = false;
    return c;
}

std::string fmt(const char* key, char letter, int value = 0) {
    char text[200];
    std::snprintf(text, sizeof text, tr(key), letter, value);
    return text;
}
std::string fmt_number(const char* key, int value) {
    char text[200];
    std::snprintf(text, sizeof text, tr(key), value);
    return text;
}

struct cancel_case {
    const char* name;
    int firmware;
    void (*arrange)();
    std::string (*why)();
};

void PrintTo(const cancel_case& c, std::ostream* os) {
    *os << c.name;
}

// One table: each case runs on a fresh machine and card.
const cancel_case CANCELS[] = {
    // Slow jog 1000 in/min over one inch: v / k x 1 s / 6 stays above the
    // travel up to k = 100.
    {"DivisorOver100", 0, [] { axis_info[0].slow_jog = 1000; },
     [] { return fmt("@AUTOTUNE_FAIL_DIVISOR_FMT", 'X'); }},
    // The capture of the first friction move is cancelled as it starts.
    {"ShortCapture", 0,
     [] {
         card_ports p = installed_card_ports();
         tuning_show_settings = p.show_capture_settings;
         p.show_capture_settings = show_settings_then_cancel;
         p.cancel_requested = capture_cancel;
         install_card_ports(p);
     },
     [] { return fmt("@AUTOTUNE_FAIL_CAPTURE_FMT", 'X', 0); }},
    // A travel of 0.002 in: the full-effort move back is over before its
    // output has been saturated for 20 records.
    {"DistanceError", 2, [] { machine_info->p[95] = 0.002; },
     [] { return fmt_number("@AUTO_DIST_ERR", 95); }},
};

struct AutotuneCancel : AutotuneRealTimeFixture,
                        ::testing::WithParamInterface<cancel_case> {
    void TearDown() override {
        cancel_armed = false;
        AutotuneRealTimeFixture::TearDown();
    }
};

TEST_P(AutotuneCancel, PutsTheGainsBackAndWritesNoResultFile) {
    const cancel_case& c = GetParam();
    firmware_drive_type = c.firmware;
    c.arrange();
    PID_info[0].Kv1 = 7;
    PID_info[2].Kg = 13;
    axis_info_t axes[5];
    PID_info_t pid[5];
    std::memcpy(axes, axis_info, sizeof axes);
    std::memcpy(pid, PID_info, sizeof pid);
    const double accel = max_accel_time;

    EXPECT_EQ(autotune_run(dir.c_str()), 0);
    EXPECT_EQ(autotune_failure(), c.why());
    EXPECT_FALSE(fs::exists(dir / AUTOTUNE_FILE));
    EXPECT_EQ(max_accel_time, accel);
    for (int a = 0; a < 5; ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(axis_info[a].deadstart, axes[a].deadstart);
        EXPECT_EQ(axis_info[a].lash, axes[a].lash);
        EXPECT_EQ(axis_info[a].max_rate, axes[a].max_rate);
        EXPECT_EQ(axis_info[a].slow_jog, axes[a].slow_jog);
        EXPECT_EQ(axis_info[a].fast_jog, axes[a].fast_jog);
        EXPECT_EQ(axis_info[a].accel, axes[a].accel);
        EXPECT_EQ(PID_info[a].Kv1, pid[a].Kv1);
        EXPECT_EQ(PID_info[a].Kg, pid[a].Kg);
        EXPECT_EQ(PID_info[a].Ka, pid[a].Ka);
    }
}

INSTANTIATE_TEST_SUITE_P(Cancels, AutotuneCancel, ::testing::ValuesIn(CANCELS),
                         [](const ::testing::TestParamInfo<cancel_case>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
} // namespace tuning_test
