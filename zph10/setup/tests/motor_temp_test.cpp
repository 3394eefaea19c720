/*
 * Runs the motor temperature model on a fixed clock: feed supplies servo output samples,
 * motor_temp_step turns them into heat, and the results are read from motor_temperature, status
 * codes, masks and message text. Each test calls motor_temp_init before it sets or reads
 * temperatures, because that call fills them from zph10.tem or with ambient. A step needs an
 * interval of exactly two seconds and enough samples, so step times and feed calls must be changed
 * together.
 */
#include "setup_fixture.h"
#include "zph10/base/tests/fixed_day.h"

#include "zph10/setup/machine_params.h"
#include "zph10/setup/motor_temp.h"
#include "zph10/setup/setup_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

// The layout is a 40-byte header, a 32-bit time stamp at offset 40 and doubles from offset 44, so
// axis 3 sits at 44 + 24 = 68.
std::vector<uint8_t> tem_file(uint32_t stamp, const std::vector<double>& temps) {
    byte_writer w;
    w.text("ZPH10 v. 2.38 motor temperature file\r\n", 40).i32(long(stamp));
    for (double t : temps)
        w.f64(t);
    return w.b;
}

class MotorTemp : public SetupTest {
  protected:
    FixedDay day;
    void SetUp() override {
        SetupTest::SetUp();
        const char labels[] = "XYZAB";
        for (int a = 0; a < 5; ++a)
            axis_info[a].label = labels[a];
        double* p = machine_info->p;
        p[35] = 7;
        p[20] = 70;
        p[29] = 150;
        p[30] = 180;
        p[63] = 1.5;
        // Axes 0 to 3 take their heating factor from P21 to P24 and their cooling factor from P25
        // to P28; axis 4 has P132 and P136 instead. P20 is ambient, P29 the warning temperature
        // and P30 the limit.
        for (int a = 0; a < 4; ++a) {
            p[21 + a] = 1.0;
            p[25 + a] = 5.0;
        }
        p[132] = 1.0;
        p[136] = 5.0;
        temperature_module_initialized = 0;
    }

    // Feeds `count` samples of one servo output to every axis.
    void feed(int count, int output) {
        for (int i = 0; i < count; ++i) {
            for (int a = 0; a < 5; ++a)
                motor_temp_add_sample(a, output);
            motor_temp_count_sample();
        }
    }
};

} // namespace

TEST_F(MotorTemp, FileCoolsByTheTimeTheControlWasOff) {
    const uint32_t now = uint32_t(FixedDay::NOON);
    std::vector<double> temps(16, 70.0);
    temps[0] = 110.0;
    temps[15] = 33.0;
    write_file("zph10.tem", tem_file(now - 1000, temps));
    motor_temp_init(HOME);
    // A cooling factor of 5 removes 0.005 of the excess per two-second step, or 0.0025 per second,
    // so 1000 seconds give exp(-2.5) and 110 falls to about 73.3. Entry 15 lies beyond the five
    // axes and is not cooled.
    EXPECT_NEAR(motor_temperature[0], 70.0 + 40.0 * std::exp(-2.5), 1e-9);
    EXPECT_EQ(motor_temperature[1], 70.0);
    EXPECT_EQ(motor_temperature[15], 33.0);

    // A stamp in the future: ambient for axes 0..4.
    write_file("zph10.tem", tem_file(now + 100000, temps));
    motor_temp_init(HOME);
    EXPECT_EQ(motor_temperature[0], 70.0);
    EXPECT_TRUE(reported("@INVALID_TIME_MSG"));

    // Five doubles is neither form: ignored.
    write_file("zph10.tem", tem_file(now - 10, {120, 120, 120, 120, 120}));
    motor_temp_init(HOME);
    EXPECT_EQ(motor_temperature[0], 70.0);
}

TEST_F(MotorTemp, SaveWritesHeaderStampAndSixteenValues) {
    motor_temp_init(HOME);
    motor_temperature[3] = 99.5;
    save_motor_temperatures(HOME);
    auto bytes = read_file("zph10.tem");
    ASSERT_EQ(bytes.size(), MOTOR_TEMP_FILE_SIZE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())),
              "ZPH10 v. 2.38 motor temperature file\r\n");
    const uint32_t stamp = uint32_t(bytes[40]) | uint32_t(bytes[41]) << 8 |
                           uint32_t(bytes[42]) << 16 | uint32_t(bytes[43]) << 24;
    EXPECT_EQ(stamp, uint32_t(FixedDay::NOON));
    EXPECT_EQ(read_f64(bytes, 44 + 3 * 8), 99.5);
}

// The save changes no mode through a link planted at the file's name.
TEST_F(MotorTemp, SaveLeavesALinkedFilesTargetAlone) {
    motor_temp_init(HOME);
    ASSERT_EQ(mkdir(native("out").c_str(), 0700), 0);
    write_file("out/secret", std::vector<uint8_t>{7});
    ASSERT_EQ(chmod(native("out/secret").c_str(), 0400), 0);
    // The name must be free for symlink; ENOENT is accepted because no file need exist yet.
    ASSERT_EQ(unlink(native("zph10.tem").c_str()) == 0 || errno == ENOENT, true);
    ASSERT_EQ(symlink(native("out/secret").c_str(), native("zph10.tem").c_str()), 0);
    save_motor_temperatures(HOME);
    struct stat st {};
    ASSERT_EQ(stat(native("out/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    EXPECT_EQ(read_file("out/secret"), (std::vector<uint8_t>{7}));
    EXPECT_EQ(read_file("zph10.tem").size(), MOTOR_TEMP_FILE_SIZE);
}

TEST_F(MotorTemp, ModelStepRunsOnlyAfterExactlyTwoSeconds) {
    motor_temp_init(HOME);
    motor_temp_step({100, false, false, false}, HOME); // start of the sampling
    feed(10, -20);
    // The three-second gap restarts the interval at 103, which is why 105 then closes exactly two
    // seconds.
    EXPECT_EQ(motor_temp_step({103, false, false, false}, HOME), 0); // gap: no step
    EXPECT_EQ(motor_temperature[0], 70.0);
    feed(10, -20);
    EXPECT_EQ(motor_temp_step({105, false, true, false}, HOME), 0);
    // T += 0.001 * 1 * 20^2 - 0.001 * 5 * 0
    EXPECT_NEAR(motor_temperature[0], 70.4, 1e-9);
    // Halving the output before it is squared quarters the heat: 0.001 * 10^2 = 0.1.
    EXPECT_NEAR(motor_temperature[2], 70.1, 1e-9); // axis 2 halved
    feed(5, 20);                                   // too few samples
    motor_temp_step({107, false, false, false}, HOME);
    EXPECT_NEAR(motor_temperature[0], 70.4, 1e-9);
}

TEST_F(MotorTemp, LimitStatusAndLevels) {
    motor_temp_init(HOME);
    motor_temperature[1] = 149.0;
    motor_temperature[2] = 175.0;
    EXPECT_EQ(motor_temperature_level(), 1);
    motor_temp_step({10, false, false, false}, HOME);
    feed(10, 100); // +10 degrees in one step
    // Axis 2 goes from 175 to about 184.5, above the limit of 180. Axis 1 goes from 149 to about
    // 158.6 and gives the one report; axis 2 was already past 150 and gives none.
    EXPECT_EQ(motor_temp_step({12, false, false, false}, HOME), STATUS_MOTOR_OVERTEMP);
    EXPECT_EQ(motor_temperature_level(), 2);
    EXPECT_EQ(setup_reports.size(), 1u); // axis 1 crossed the warning temperature
}

TEST_F(MotorTemp, HighIdleNeedsTheFlagAboveFactor128) {
    for (bool forced : {false, true}) {
        motor_temp_init(HOME);
        machine_info->p[63] = 200;
        uint32_t t = 1000;
        motor_temp_step({t, false, false, forced}, HOME);
        for (int step = 0; step < 10; ++step) {
            feed(10, 127);
            t += 2;
            motor_temp_step({t, false, false, forced}, HOME);
            // A step adds 0.001 * 127^2, about 16 degrees, so ten steps without this reset would
            // pass the limit of 180 and overheating would hide the idle case.
            for (double& temp : motor_temperature)
                temp = 70.0; // keep the motors cool
        }
        EXPECT_EQ(motor_temp_high_idle_mask() != 0, forced);
    }
    // The idle axes are freed once; a hot axis takes precedence.
    char text[100];
    motor_temperature[1] = 185;
    // The loop's last pass, with the flag on, left all five idle bits set. Releasing the hot axis
    // does not clear its idle bit, so freeing X and Z afterwards leaves 0b11010.
    EXPECT_EQ(motor_temp_axes_to_release(0b11111, text, sizeof text), 0b00010);
    EXPECT_STREQ(text, "Y @OVERTEMP_RELEASE_MSG");
    motor_temperature[1] = 70;
    EXPECT_EQ(motor_temp_axes_to_release(0b00101, text, sizeof text), 0b00101);
    EXPECT_STREQ(text, "X Z @HIGH_IDLE_RELEASE_MSG");
    EXPECT_EQ(motor_temp_axes_to_release(0b00101, text, sizeof text), 0);
    EXPECT_EQ(motor_temp_high_idle_mask(), 0b11010);
}

TEST_F(MotorTemp, DisplayTextAndConversion) {
    motor_temp_init(HOME);
    // An axis labelled N is left out of the text, while one temperature out of range replaces the
    // whole line.
    axis_info[3].label = 'N';
    axis_info[4].label = 'N';
    char text[200];
    format_motor_temperatures(text, sizeof text);
    EXPECT_STREQ(text, "Temps:  X=70.0\xb0  Y=70.0\xb0  Z=70.0\xb0");
    motor_temperature[1] = 1200;
    format_motor_temperatures(text, sizeof text);
    EXPECT_STREQ(text, "invalid temperature!!!");
    motor_temperature[1] = 212;
    convert_motor_temperatures(20, 21);
    EXPECT_NEAR(motor_temperature[1], 100.0, 1e-9);
}
