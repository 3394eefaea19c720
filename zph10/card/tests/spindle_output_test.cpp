// Spindle output and the serial drive link: the drive commands that reach a
// pseudo-terminal standing in for the serial port, the PC's speed
// computation, a port that is missing, and serial writes into a full port.
#include "zph10/card/card_ports.h"
#include "zph10/card/spindle_output.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "card_fixture.h"
#include "platform/hw/serial_port.h"
#include "zph10/base/clock.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace fs = std::filesystem;

namespace {

spindle_exec_state_t g_state;
bool read_state(spindle_exec_state_t* s) {
    *s = g_state;
    return true;
}

std::vector<std::string> g_messages;
void capture(const char* text, int ms) {
    if (ms >= 0 && text[0]) g_messages.push_back(text);
}

// A pseudo-terminal behind serial port 0: the drive side reads what the
// control writes.
class SpindleLink : public card_test::CardTest {
  protected:
    int master = -1;
    int slave = -1;
    fs::path ports;

    void SetUp() override {
        CardTest::SetUp();
        ASSERT_EQ(machine_info_alloc(), 0);
        for (double& v : machine_info->p)
            v = 0;
        machine_info->p[31] = 1;
        machine_info->p[32] = 20000;
        machine_info->p[33] = 1;
        machine_info->p[65] = machine_info->p[66] = machine_info->p[67] = 1;
        control_info.spindle_min_high = 100;
        control_info.spindle_max_high = 5000;
        g_state = {};
        {
            card_ports p = installed_card_ports();
            p.spindle_read_state = read_state;
            install_card_ports(p);
        }
        g_messages.clear();
        {
            card_ports p = installed_card_ports();
            p.show_message = capture;
            install_card_ports(p);
        }
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        ports = dir / "dev";
        fs::create_directories(ports);
        fs::create_symlink(ttyname(slave), ports / "ttyS0");
        hw::serial_set_device_prefix((ports / "ttyS").string());
        doing_background_tasks = 1;
    }
    void TearDown() override {
        shutdown_spindle_control();
        doing_background_tasks = 0;
        hw::serial_set_device_prefix("");
        {
            card_ports p = installed_card_ports();
            p.spindle_read_state = nullptr;
            p.show_message = nullptr;
            install_card_ports(p);
        }
        // A card linked by a test is gone after it.
        dual_port = nullptr;
        dual_link_initialized = false;
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        CardTest::TearDown();
    }

    // Everything the drive side has received so far.
    std::string received() {
        std::string out;
        char buf[256];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 50) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    void pass() {
        int status = -1;
        update_pc_spindle_output(&status);
        EXPECT_EQ(status, 0);
    }
};

TEST_F(SpindleLink, StartSendsWakeUpAndRangeAt19200ForAnUnknownRate) {
    int status = -1;
    init_spindle_control(&status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(using_comm_port);
    EXPECT_EQ(received(), "\r\rV0\rE\rECHO_OFF\rP2002 100\rP2003 5000\r");
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
    // Started once: a second start sends nothing.
    init_spindle_control(&status);
    EXPECT_EQ(received(), "");
}

TEST_F(SpindleLink, ReversedDriveWakesUpInTheMinusDirection) {
    g_state.reversed = 1;
    init_spindle_control();
    EXPECT_EQ(received().substr(0, 8), "\r\rV-0\rE\r");
}

TEST_F(SpindleLink, ProgrammedSpeedsReachTheDrive) {
    init_spindle_control();
    received();
    g_state.on = 1;
    g_state.speed_mode = 1;
    g_state.programmed_speed = 1200;
    pass();
    EXPECT_EQ(received(), "V1200\r");
    EXPECT_EQ(pc_spindle_output, 1200);
    pass(); // nothing changed: nothing sent
    EXPECT_EQ(received(), "");
    g_state.reversed = 1;
    pass();
    EXPECT_EQ(received(), "V-1200\r");
    // Off with the drive enabled: disabled once, then quiet.
    g_state.on = 0;
    pass();
    EXPECT_EQ(received(), "D\rV-0\r");
    EXPECT_EQ(pc_spindle_output, 0);
    pass();
    EXPECT_EQ(received(), "");
    // On again: the drive is enabled before the speed.
    g_state.on = 1;
    g_state.reversed = 0;
    pass();
    EXPECT_EQ(received(), "V0\rE\rV1200\r");
    shutdown_spindle_control();
    EXPECT_EQ(received(), "V0\rD\r\r");
    EXPECT_FALSE(using_comm_port);
}

// The largest speeds the setup accepts, scaled by P33, reach the drive whole.
TEST_F(SpindleLink, FullSpeedScaledAndReversedIsSentWhole) {
    machine_info->p[33] = 5;
    control_info.spindle_max_high = 24000;
    init_spindle_control();
    EXPECT_NE(received().find("P2002 500\rP2003 120000\r"), std::string::npos);
    g_state.on = 1;
    g_state.reversed = 1;
    g_state.speed_mode = 1;
    g_state.programmed_speed = 24000;
    pass();
    EXPECT_EQ(received(), "V-120000\r");
    g_state.reversed = 0;
    pass();
    EXPECT_EQ(received(), "V120000\r");
}

TEST_F(SpindleLink, SpeedComputation) {
    init_spindle_control();
    struct row {
        int speed_mode, override_enabled, override_percent;
        double s, gear_factor;
        long output;
    } rows[] = {
        {1, 0, 0, 50, 1.0, 100},     // below the range: raised to its minimum
        {1, 0, 0, 9000, 1.0, 5000},  // above: limited to the maximum
        {1, 1, 50, 2100, 1.0, 1100}, // (2100 - 100) x 0.5 + 100
        {1, 1, 1, 2100, 1.0, 140},   // 1 percent counts as 2: 2000 x 0.02 + 100
        {1, 0, 0, 2000, 0.5, 1000},  // a tapping ratio halves the speed
        {1, 0, 0, 2000, 3.0, 2000},  // ratios above 1 count as 1
        {0, 1, 100, 0, 1.0, 2550},   // manual: half the range at full override
    };
    g_state.on = 1;
    for (const row& r : rows) {
        g_state.speed_mode = r.speed_mode;
        g_state.override_enabled = r.override_enabled;
        g_state.override_percent = r.override_percent;
        g_state.programmed_speed = r.s;
        g_state.gear_factor = r.gear_factor;
        pass();
        EXPECT_EQ(pc_spindle_output, r.output) << r.s << " " << r.override_percent;
    }
    // Gear range 1 takes P67: the drive speed is divided, the shown output not.
    machine_info->p[67] = 2;
    shutdown_spindle_control();
    init_spindle_control();
    received();
    g_state = {};
    g_state.on = g_state.speed_mode = 1;
    g_state.gear_range = 1;
    g_state.programmed_speed = 3000;
    pass();
    EXPECT_EQ(received(), "V1500\r");
    EXPECT_EQ(pc_spindle_output, 3000);
    EXPECT_DOUBLE_EQ(spindle_range_ratio(1), 2.0);
}

TEST_F(SpindleLink, BusyMailboxSendsTheSameSpeedAgain) {
    sim::TSimCard card;
    link_card(card);
    init_spindle_control();
    received();
    card_test::stepped_card = nullptr; // the card stops answering
    dual_write_mailbox(77);
    g_state.on = g_state.speed_mode = 1;
    g_state.programmed_speed = 1000;
    pass();
    EXPECT_EQ(received(), "V1000\r");
    pass();
    EXPECT_EQ(received(), "V1000\r"); // the analog value was not taken: again
    dual_write_mailbox(0);            // the card took its function
    pass();
    EXPECT_EQ(received(), "V1000\r");
    EXPECT_EQ(dual_read_mailbox(), 34);
    // (1000 - 100) / (5000 - 100) x 4095
    EXPECT_EQ(dual_read_byte(DP_ARGUMENT) | dual_read_byte(DP_ARGUMENT + 1) << 8, 752);
    dual_write_mailbox(0);
    pass();
    EXPECT_EQ(received(), ""); // taken: quiet again
}

TEST_F(SpindleLink, MissingPortIsReportedAndTheControlGoesOn) {
    hw::serial_set_device_prefix((dir / "nowhere" / "ttyS").string());
    int status = -1;
    init_spindle_control(&status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(using_comm_port);
    EXPECT_TRUE(spindle_control_initialized);
    ASSERT_FALSE(g_messages.empty());
    EXPECT_NE(g_messages.back().find("nowhere/ttyS0"), std::string::npos) << g_messages.back();
    g_state.on = 1;
    pass(); // no port, no hang
    EXPECT_GT(pc_spindle_output, 0);
}

TEST(SerialPort, BaudRates) {
    const struct {
        int baud;
        speed_t code;
    } rows[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
                {20000, B19200}, {0, B19200}};
    for (const auto& r : rows)
        EXPECT_EQ(baud_code(r.baud), static_cast<unsigned>(r.code)) << r.baud;
}

// A port whose output buffer fills: the writer waits while the drive side
// drains slowly, so every byte arrives in order; a port nobody reads ends
// with an error after the time limit instead of hanging.
TEST(SerialPort, WritesGoOnAfterPartialWritesAndAFullBuffer) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
    std::string blob(256 * 1024, 0);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<char>('A' + i % 26);
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        while (got.size() < blob.size()) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            usleep(200);
        }
    });
    EXPECT_EQ(hw::serial_write_all(slave, blob.data(), blob.size(), 20000), 0);
    reader.join();
    EXPECT_TRUE(got == blob);
    // Nobody reads any more: the buffer fills and the write gives up.
    EXPECT_EQ(hw::serial_write_all(slave, blob.data(), blob.size(), 200), -1);
    EXPECT_EQ(hw::serial_write_all(slave, nullptr, 4, 200), -1);
    close(master);
    close(slave);
}

} // namespace
