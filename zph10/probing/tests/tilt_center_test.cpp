// The tilt table screens as the machine builder uses them on the simulated
// machine: the centre finder's road (F3 MDI to bring the probe to the
// reference ball on the rotary axis, cycle start at three angles, the tram
// question, F10), and F10 of the tilt parameters moving the travel limits.
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "platform/ui/ui.h"
#include "zph10/base/clock.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/probing/tests/probing_fixture.h"
#include "zph10/probing/tilt_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/tests/screen_fixture.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

using probing_test::ProbingTest;
namespace fs = std::filesystem;

// What the operator does at the next key wait: an action beside the
// keyboard, then a key.
struct step {
    std::function<void()> act;
    int key;
};
std::deque<step> script;
std::function<void()> on_mdi;
int mdi_runs = 0;
bool in_pass = false;

// The key wait's background pass: a millisecond of the machine, and the next
// step once the screen has waited a while.
void operator_pass(int, int*) {
    sim_hardware::virtual_round();
    if (in_pass) return;
    static int idle = 0;
    if (++idle < 50) return;
    idle = 0;
    if (script.empty()) {
        key_queue_unget(KEY_ESC);
        return;
    }
    in_pass = true;
    step s = script.front();
    script.pop_front();
    if (s.act) s.act();
    in_pass = false;
    if (s.key) key_queue_unget(s.key);
}

class TiltTableTest : public ProbingTest, public attached_screen {
  protected:
    void SetUp() override {
        ProbingTest::SetUp();
        if (HasFatalFailure()) return;
        parm7 = 0;
        attach_window(640, 480);
        screen_blank(2);
        saved_screen = installed_screen_ports();
        screen_ports sp = saved_screen;
        sp.background_pass = operator_pass;
        install_screen_ports(sp);
        set_ms_clock_source(sim_hardware::spinning_clock, 0);
        saved_operation = installed_operation_ports();
        operation_ports op = saved_operation;
        // The MDI screen's stand-in: the operator's blocks are the moves the
        // test gives.
        op.idle_hot_keys = [](int* key, int state, int* redraw) {
            if (*key != 306 || state != 28) return;
            ++mdi_runs;
            if (on_mdi) on_mdi();
            if (redraw) *redraw = 1;
        };
        install_operation_ports(op);
        script.clear();
        on_mdi = nullptr;
        mdi_runs = 0;

        // A fourth axis A in degrees (1000 counts a degree), not a tilt axis.
        axis_info[3].label = 'A';
        axis_info[3].counts_per_unit = 1000;
        axis_info[3].encoder_counts = 8000;
        axis_info[3].max_rate = 3600;
        axis_info[3].slow_jog = 360;
        axis_info[3].accel = 0.2;
        machine_info->p[94] = 1;
        int status = 0;
        send_machine_setup(&status);
        ASSERT_EQ(status, 0);
        for (int i = 0; i < 5; ++i)
            sim_hardware::virtual_round();
        fs::create_directories(dir / "root" / "c" / "zph10");
        setenv("ZPH10_ROOT", ((dir / "root").string() + "/").c_str(), 1);
        cncreg_set_home_directory("c:\\zph10\\");
    }
    void TearDown() override {
        install_operation_ports(saved_operation);
        install_screen_ports(saved_screen);
        set_ms_clock_source(sim_hardware::virtual_clock, 0);
        detach();
        unsetenv("ZPH10_ROOT");
        script.clear();
        on_mdi = nullptr;
        machine_info->p[94] = 0;
        ProbingTest::TearDown();
    }

    screen_ports saved_screen{};
    operation_ports saved_operation{};
};

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The ball of diameter 1.0 sits R from the A axis's line of rotation through
// (Y, Z) = (yc, zc); at three angles the probe finds its centre, and the
// circle through them is that line. A tilted axis moves the ball along X at
// the third angle: the tram question comes, and the answer decides whether
// the points are kept.
TEST_F(TiltTableTest, CentreOfRotationFromThreeBallPointsTheTramQuestionAndTheSave) {
    const struct {
        double yc, zc, r;
        double angles[3];
        double tram; // X shift of the ball at the third angle
        int answer;  // to the tram question
    } cases[] = {
        {0.0, -5.0, 2.0, {0, 30, -30}, 0, 0},
        {1.5, -4.0, 2.5, {-20, 15, 50}, 0.02, 'y'},
        {-0.5, -6.0, 1.8, {10, 40, -25}, 0.01, 'n'},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        fs::remove("tiltdata.out");
        machine_info->p[116] = machine_info->p[117] = 99;
        const double bx = 4.0;
        auto ball_world = [&](double x_shift) {
            char text[160];
            // The probe touched off at the bottom of its tip, as its length
            // offset is set on a machine: Z reads where the tip touches.
            std::snprintf(text, sizeof text,
                          "tip 0.125 -0.0625\nball %g %g %g 0.5 rotary %g %g\n", bx + x_shift,
                          c.yc, c.zc + c.r, c.yc, c.zc);
            world(text);
        };
        ball_world(0);
        // The ball's centre at angle a (the world turns it about X).
        auto centre = [&](double a, double* y, double* z) {
            const double t = a * M_PI / 180;
            *y = c.yc - c.r * std::sin(t);
            *z = c.zc + c.r * std::cos(t);
        };
        int point = 0;
        for (int p = 0; p < 3; ++p) {
            // MDI: turn A and bring the probe beside the ball at its equator.
            script.push_back({[&, p] {
                                  on_mdi = [&, p] {
                                      if (p == 2 && c.tram != 0) ball_world(c.tram);
                                      double y = 0, z = 0;
                                      centre(c.angles[p], &y, &z);
                                      go(bx - 0.8, y, z + 0.7, c.angles[p]);
                                      go(bx - 0.8, y, z, c.angles[p]);
                                  };
                              },
                              KEY_F3});
            script.push_back({nullptr, KEY_CONSOLE_START});
            if (p < 2) script.push_back({[&] { ++point; }, KEY_F2});
        }
        if (c.tram != 0) script.push_back({nullptr, c.answer});
        script.push_back({nullptr, KEY_F10});
        script.push_back({nullptr, KEY_ESC});
        tilt_center_menu();
        EXPECT_EQ(mdi_runs, 3 * (n + 1));
        EXPECT_EQ(point, 2);

        const std::string log = read_text("tiltdata.out");
        SCOPED_TRACE(log);
        // A date line per measurement, a ball line per point.
        size_t dates = 0, balls = 0;
        for (size_t at = 0; (at = log.find("@date ", at)) != std::string::npos; ++at)
            ++dates;
        for (size_t at = 0; (at = log.find("Ball Center Point ", at)) != std::string::npos; ++at)
            ++balls;
        EXPECT_EQ(dates, 3u);
        EXPECT_EQ(balls, 3u);
        EXPECT_EQ(log.find("Center of rotation being found for A axis") == std::string::npos,
                  n != 0); // named once while the axis stays
        const bool kept = c.tram == 0 || c.answer == 'y';
        EXPECT_EQ(log.find("A axis out of tram by") != std::string::npos, c.tram != 0);
        if (kept) {
            const size_t at = log.find("Rotation Center Y: ");
            ASSERT_NE(at, std::string::npos);
            double y = 0, z = 0;
            ASSERT_EQ(std::sscanf(log.c_str() + at, "Rotation Center Y: %lf Z: %lf", &y, &z), 2);
            EXPECT_NEAR(y, c.yc, 0.002);
            EXPECT_NEAR(z, c.zc, 0.002);
            EXPECT_NEAR(machine_info->p[116], c.yc, 0.002);
            EXPECT_NEAR(machine_info->p[117], c.zc, 0.002);
            // The parameter file in the home directory holds the centre.
            ASSERT_TRUE(fs::exists(dir / "root" / "c" / "zph10" / "zph10m.prm"));
        } else {
            EXPECT_EQ(log.find("Rotation Center"), std::string::npos);
            EXPECT_EQ(machine_info->p[116], 99);
            EXPECT_EQ(machine_info->p[117], 99);
        }
        fs::remove(dir / "root" / "c" / "zph10" / "zph10m.prm");
        // The next case starts over: F4 is what clears a kept axis.
        script.push_back({nullptr, 318});
        script.push_back({nullptr, KEY_ESC});
        tilt_center_menu();
        ++n;
    }
}

// The measurement log is appended through a stream that never follows a
// link: a link planted at its name, to a file or to nowhere, leaves the
// target as it was, and cycle start measures nothing.
TEST_F(TiltTableTest, ALinkAtTheMeasurementLogsNameLeavesItsTargetAlone) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling);
        const fs::path target = dir / (dangling ? "nowhere.txt" : "kept.txt");
        if (!dangling) std::ofstream(target) << "operator's file\n";
        fs::remove("tiltdata.out");
        fs::create_symlink(target, "tiltdata.out");
        world("tip 0.125 -0.0625\nball 4 0 -3 0.5 rotary 0 -5\n");
        script.push_back({[this] { on_mdi = [this] { go(3.2, 0, -3.0, 0); }; }, KEY_F3});
        script.push_back({nullptr, KEY_CONSOLE_START});
        script.push_back({nullptr, KEY_F10});
        script.push_back({nullptr, KEY_ESC});
        tilt_center_menu();
        EXPECT_GE(mdi_runs, 1);
        EXPECT_TRUE(fs::is_symlink("tiltdata.out"));
        if (dangling)
            EXPECT_FALSE(fs::exists(target));
        else
            EXPECT_EQ(read_text(target), "operator's file\n");
        fs::remove("tiltdata.out");
        mdi_runs = 0;
    }
}

// F10 of the tilt parameters takes the new triangle into the travel limits
// of the tilt axis at once; Esc leaves them.
TEST_F(TiltTableTest, AcceptedSidesMoveTheTiltAxisTravelLimits) {
    machine_info->p[94] = 256; // A is the tilt axis
    const struct {
        double a, b, c;
        int key;
    } cases[] = {{5, 4, 3, KEY_F10}, {6, 5, 4, KEY_F10}, {4, 3, 2, KEY_ESC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a * 100 + c.b * 10 + c.c);
        wcs_data.travel_limits_set[3] = 0;
        wcs_data.travel_limits[0][3] = wcs_data.travel_limits[1][3] = 0;
        axis_info[3].tilt_a = c.a;
        axis_info[3].tilt_b = c.b;
        axis_info[3].tilt_c = c.c;
        script.push_back({nullptr, c.key});
        tilt_table_parameters_menu();
        if (c.key == KEY_ESC) {
            EXPECT_EQ(wcs_data.travel_limits_set[3], 0);
            continue;
        }
        const double rest = std::acos((c.a * c.a + c.b * c.b - c.c * c.c) / (2 * c.a * c.b)) *
                            180 / M_PI;
        ASSERT_EQ(wcs_data.travel_limits_set[3], 1);
        EXPECT_NEAR(wcs_data.travel_limits[0][3], -rest, 1e-9);
        EXPECT_NEAR(wcs_data.travel_limits[1][3], 180 - rest, 1e-9);
        EXPECT_EQ(axis_info[3].label, 'A');
    }
    wcs_data.travel_limits_set[3] = 0;
}

} // namespace
