// Serial program transfer over a pseudo-terminal with a peer process: a
// 100 kB program received and sent back with both flow controls, a cancelled
// reception that leaves the existing file, silence rules, and the settings
// that parameters 180 to 185 give.
#include "zph10/files/files_ports.h"
#include "zph10/files/serial_transfer.h"

#include "platform/hw/serial_port.h"
#include "zph10/base/base_ports.h"
#include "zph10/files/tests/files_fixture.h"
#include "zph10/screen/drawing.h"
#include "zph10/setup/machine_params.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <atomic>
#include <functional>
#include <string>

namespace {

std::atomic<int> g_cancel_after{-1};
bool cancel_soon() {
    return g_cancel_after >= 0 && --g_cancel_after < 0;
}

struct SerialTransfer : RootFixture {
    int master = -1, slave = -1;
    pid_t peer = -1;
    int saved_graphics = 0;
    void SetUp() override {
        RootFixture::SetUp();
        // Progress messages go to standard output, so that they take no time.
        saved_graphics = scr_graphics_started;
        scr_graphics_started = 0;
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        for (int n = 180; n <= 185; ++n)
            machine_info->p[n] = 0;
        machine_info->p[180] = 1;
        machine_info->p[181] = 115.2;
        machine_info->p[182] = 801;
        machine_info->p[184] = 5;
        machine_info->p[185] = 3; // carriage returns and line ends travel as they are
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        tcgetattr(master, &raw);
        cfmakeraw(&raw);
        tcsetattr(master, TCSANOW, &raw);
        fs::create_directories(root / "dev");
        fs::create_symlink(ttyname(slave), root / "dev" / "ttyS0");
        hw::serial_set_device_prefix((root / "dev" / "ttyS").string());
        g_cancel_after = -1;
        files_ports ports;
        ports.transfer_cancelled = cancel_soon;
        install_files_ports(ports);
    }
    void TearDown() override {
        if (peer > 0) {
            kill(peer, SIGKILL);
            waitpid(peer, nullptr, 0);
        }
        install_files_ports(files_ports{});
        hw::serial_set_device_prefix("");
        close(master);
        close(slave);
        scr_graphics_started = saved_graphics;
        RootFixture::TearDown();
    }
    // A peer process that writes data to the line in paced blocks, after a
    // delay, and then keeps the line open.
    void send_from_peer(const std::string& data, int delay_ms) {
        peer = fork();
        ASSERT_GE(peer, 0);
        if (peer == 0) {
            usleep(delay_ms * 1000);
            for (size_t done = 0; done < data.size();) {
                const size_t n = std::min<size_t>(1024, data.size() - done);
                const ssize_t w = ::write(master, data.data() + done, n);
                if (w > 0) done += static_cast<size_t>(w);
                usleep(10000);
            }
            pause();
            _exit(0);
        }
    }
    // What a peer process reads from the line until it stays quiet for a second.
    std::string receive_in_peer(const std::function<void()>& transfer) {
        int pipefd[2];
        EXPECT_EQ(pipe(pipefd), 0);
        peer = fork();
        if (peer == 0) {
            close(pipefd[0]);
            // Kept until the line is quiet: the test reads the pipe only afterwards.
            std::string line;
            char buf[4096];
            for (;;) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 1500) <= 0) break;
                const ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) break;
                line.append(buf, static_cast<size_t>(n));
            }
            for (size_t done = 0; done < line.size();) {
                const ssize_t w = ::write(pipefd[1], line.data() + done, line.size() - done);
                if (w <= 0) break;
                done += static_cast<size_t>(w);
            }
            _exit(0);
        }
        close(pipefd[1]);
        transfer();
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        close(pipefd[0]);
        waitpid(peer, nullptr, 0);
        peer = -1;
        return got;
    }
};

std::string program_of(size_t size) {
    std::string s;
    for (int n = 1; s.size() < size; ++n)
        s += "N" + std::to_string(n) + " G1 X" + std::to_string(n % 97) + ".125 Y-" +
             std::to_string(n % 13) + " F300\r\n";
    s.resize(size);
    return s;
}

TEST_F(SerialTransfer, ProgramTravelsBothWaysWithEitherFlowControl) {
    for (double flow : {1.0, 2.0}) {
        SCOPED_TRACE(flow);
        machine_info->p[183] = flow;
        const std::string program = program_of(100 * 1024);
        make_file("c/zph10/ncfiles/big.cnc", "an older program\n");
        send_from_peer(program, 200);
        EXPECT_EQ(serial_receive_file("big.cnc"), 0);
        kill(peer, SIGKILL);
        waitpid(peer, nullptr, 0);
        peer = -1;
        EXPECT_EQ(slurp(root / "c/zph10/ncfiles/big.cnc"), program);
        // Upload sends it back unchanged.
        const std::string back =
            receive_in_peer([&] { EXPECT_EQ(serial_send_file("big.cnc"), 0); });
        EXPECT_EQ(back, program);
    }
}

TEST_F(SerialTransfer, CancelledOrSilentReceptionLeavesTheExistingFile) {
    make_file("c/zph10/ncfiles/keep.cnc", "G0 X1\n");
    // The sender starts, then the operator cancels: the old file stays.
    send_from_peer(program_of(20000), 100);
    g_cancel_after = 300;
    EXPECT_EQ(serial_receive_file("keep.cnc"), -1);
    EXPECT_EQ(slurp(root / "c/zph10/ncfiles/keep.cnc"), "G0 X1\n");
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    peer = -1;
    // Nothing arrives within parameter 184's wait: -1, the file as it was, no leftovers.
    machine_info->p[184] = 0.3;
    EXPECT_EQ(serial_receive_file("keep.cnc"), -1);
    EXPECT_EQ(slurp(root / "c/zph10/ncfiles/keep.cnc"), "G0 X1\n");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(root / "c/zph10/ncfiles")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    // A missing port: -1 at once.
    machine_info->p[180] = 3;
    EXPECT_EQ(serial_receive_file("keep.cnc"), -1);
    EXPECT_EQ(serial_send_file("keep.cnc"), -1);
}

// A port that cannot be opened is the transfer's cause: named with its
// device and logged, in both directions.
TEST_F(SerialTransfer, AMissingPortIsNamedAndLogged) {
    make_file("c/zph10/ncfiles/keep.cnc", "G0 X1\n");
    base_ports saved = installed_base_ports(), logging = saved;
    logging.log_param = [](int number, double* value) {
        *value = number == 140 ? 5 : 1000;
        return true;
    };
    install_base_ports(logging);
    machine_info->p[180] = 3; // COM3: nothing behind it
    const std::string device = (root / "dev" / "ttyS2").string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(serial_receive_file("rx.cnc"), -1);
    EXPECT_EQ(serial_send_file("keep.cnc"), -1);
    const std::string shown = testing::internal::GetCapturedStdout();
    install_base_ports(saved);
    const std::string named = "Serial port COM3 (" + device + ") cannot be opened";
    size_t first = shown.find(named);
    EXPECT_NE(first, std::string::npos) << shown;
    EXPECT_NE(shown.find(named, first + 1), std::string::npos) << "the upload names it too";
    EXPECT_NE(shown.find("No such file or directory"), std::string::npos) << shown;
    const std::string log = slurp(root / "c/zph10/msg_log.txt"); // the home's log
    EXPECT_NE(log.find(named), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(root / "c/zph10/ncfiles/rx.cnc"));
}

// A typed name that climbs out of the current directory, names a drive or a
// directory is refused before anything is received or written.
TEST_F(SerialTransfer, ReceptionTakesPlainNamesOfTheCurrentDirectoryOnly) {
    const char* refused[] = {"../../../x.cnc", "..\\..\\w.cnc", "c:\\..\\..\\w.cnc", "sub/a.cnc",
                             "c:w.cnc", "..", ".", ""};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(serial_plain_name(name));
        send_from_peer("G0 X1\r\n", 50);
        EXPECT_EQ(serial_receive_file(name), -1);
        kill(peer, SIGKILL);
        waitpid(peer, nullptr, 0);
        peer = -1;
    }
    for (const auto& e : fs::recursive_directory_iterator(root.parent_path() / root.filename())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name != "x.cnc" && name != "w.cnc" && name != "a.cnc") << e.path();
    }
    EXPECT_FALSE(fs::exists(root.parent_path() / "w.cnc"));
    for (const char* name : {"a.cnc", "..a.cnc", "prog"})
        EXPECT_TRUE(serial_plain_name(name)) << name;
}

// A file planted as a link under the received name is replaced, its target kept.
TEST_F(SerialTransfer, ReceptionReplacesALinkAtTheName) {
    make_file("outside/secret", "keep\n");
    fs::create_symlink(root / "outside/secret", root / "c/zph10/ncfiles/rx.cnc");
    send_from_peer("G0 X1\r\n", 100);
    EXPECT_EQ(serial_receive_file("rx.cnc"), 0);
    EXPECT_EQ(slurp(root / "outside/secret"), "keep\n");
    EXPECT_FALSE(fs::is_symlink(root / "c/zph10/ncfiles/rx.cnc"));
    EXPECT_EQ(slurp(root / "c/zph10/ncfiles/rx.cnc"), "G0 X1\r\n");
}

TEST_F(SerialTransfer, ParametersGiveThePortAndTheDescription) {
    struct {
        double port;
        int index;
    } ports[] = {{0, 0}, {1, 0}, {1.6, 1}, {2, 1}, {3, 2}, {3.49, 2}, {4, 3}, {7, 3}};
    for (const auto& c : ports) {
        machine_info->p[180] = c.port;
        EXPECT_EQ(serial_port_index(), c.index) << c.port;
    }
    struct {
        double speed, framing, flow;
        const char* text;
    } settings[] = {
        {0.3, 800, 0, "19200 8N1 no flow control"},
        {115.2, 712, 1, "115200 7O2 software (XON/XOFF) flow control"},
        {9.6, 821, 2, "9600 8E1 hardware (CTS/RTS) flow control"},
        {57.6, 401, 7, "57600 8N1 hardware (CTS/RTS) flow control"},
        {2.4, 601, 0, "2400 6N1 no flow control"},
        {1.1999, 500, 0, "1200 5N1 no flow control"},
    };
    for (const auto& c : settings) {
        machine_info->p[181] = c.speed;
        machine_info->p[182] = c.framing;
        machine_info->p[183] = c.flow;
        std::string text;
        ASSERT_EQ(serial_set_options(slave, &text), 0);
        EXPECT_EQ(text, c.text);
    }
}

} // namespace
