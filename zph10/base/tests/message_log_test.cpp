#include "zph10/base/base_ports.h"
#include "zph10/base/message_log.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"

#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <vector>

namespace {

std::map<int, double> params;
bool read_param(int number, double* value) {
    auto it = params.find(number);
    if (it == params.end()) return false;
    *value = it->second;
    return true;
}
std::vector<std::string> shown;
void record_show(const char* text, int ms) {
    shown.push_back(std::string(text) + "/" + std::to_string(ms));
}

const char* const HOME = "c:\\zph10\\";

struct MessageLog : ::testing::Test {
    TempRoot root;
    void SetUp() override {
        params = {{140, 1}, {141, 100}, {142, 50}};
        shown.clear();
        {
            base_ports p = installed_base_ports();
            p.log_param = read_param;
            p.log_show = record_show;
            install_base_ports(p);
        }
        msg_log_reset_state();
    }
    void TearDown() override {
        {
            base_ports p = installed_base_ports();
            p.log_param = nullptr;
            p.log_show = nullptr;
            install_base_ports(p);
        }
        msg_log_reset_state();
    }
    std::vector<std::string> log_lines() {
        std::istringstream in(root.read("c/zph10/msg_log.txt"));
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    // The message part of a log line, after "mm-dd-yyyy hh:mm:ss ".
    static std::string message(const std::string& line) { return line.substr(20); }
};

} // namespace

TEST_F(MessageLog, LevelsAndNumberedMessages) {
    log_message("plain text", 1, HOME);
    EXPECT_FALSE(std::filesystem::exists(root.path("c/zph10/msg_log.txt")));
    log_message("487: Invalid tilt table parameters", 1, HOME);
    params[140] = 2;
    log_message("level three", 3, HOME);
    log_message("a\ttab and a line\nfeed that is much longer than forty-eight characters", 2, HOME);
    params[140] = 3;
    log_message("level three", 3, HOME);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(message(lines[0]), "487: Invalid tilt table parameters              ");
    EXPECT_EQ(message(lines[1]), "Log Level set to 2                              ");
    EXPECT_EQ(message(lines[2]),
              "a tab and a line feed that is much longer than forty-eight characters");
    EXPECT_EQ(message(lines[3]), "Log Level set to 3                              ");
    EXPECT_EQ(message(lines[4]), "level three                                     ");
    EXPECT_EQ(lines[0][2], '-');
    EXPECT_EQ(lines[0].size(), 20u + 48u);
    const int32_t* counts = msg_counters();
    EXPECT_EQ(counts[MSG_COUNT_OTHER], 1);
    EXPECT_EQ(counts[MSG_COUNT_TOTAL], 1);
}

TEST_F(MessageLog, NothingBeforeTheParametersAreLoaded) {
    {
        base_ports p = installed_base_ports();
        p.log_param = nullptr;
        install_base_ports(p);
    }
    log_message("101 graphics", 1, HOME);
    EXPECT_FALSE(std::filesystem::exists(root.path("c/zph10/msg_log.txt")));
}

TEST_F(MessageLog, CounterFile) {
    root.write("c/zph10/msg_cnt.err", std::string(100, '\x7f')); // short: replaced by zeros
    log_message("101 graphics failed", 1, HOME);
    log_message("  -5 odd", 1, HOME);
    std::string bytes = root.read("c/zph10/msg_cnt.err");
    ASSERT_EQ(bytes.size(), 408u);
    auto counter = [&](int i) {
        return uint32_t(uint8_t(bytes[i * 4])) | uint32_t(uint8_t(bytes[i * 4 + 1])) << 8 |
               uint32_t(uint8_t(bytes[i * 4 + 2])) << 16 |
               uint32_t(uint8_t(bytes[i * 4 + 3])) << 24;
    };
    EXPECT_EQ(counter(0), 1u);
    EXPECT_EQ(counter(1), 0u);
    EXPECT_EQ(counter(MSG_COUNT_OTHER), 1u);
    EXPECT_EQ(counter(MSG_COUNT_TOTAL), 2u);

    // A full file is read back, counts stop at the largest int32.
    std::string full(408, '\0');
    full[0] = 7;
    for (int b = 0; b < 4; ++b)
        full[MSG_COUNT_TOTAL * 4 + b] = b == 3 ? '\x7f' : '\xff';
    root.write("c/zph10/msg_cnt.err", full);
    msg_log_reset_state();
    log_message("101 again", 1, HOME);
    EXPECT_EQ(msg_counters()[0], 8);
    EXPECT_EQ(msg_counters()[MSG_COUNT_TOTAL], INT32_MAX);
    EXPECT_TRUE(shown.empty());
}

TEST_F(MessageLog, CounterWriteErrorIsShown) {
    safe_write_fault(SAFE_FAULT_CLOSE);
    log_message("102 card", 1, HOME);
    safe_write_fault(SAFE_FAULT_NONE);
    ASSERT_EQ(shown.size(), 2u); // once for the reset, once for the count
    // No language file is read here: the English text, not the key.
    EXPECT_EQ(shown[0], "Cannot write the error counter file msg_cnt.err/2000");
}

TEST_F(MessageLog, TrimKeepsTheNewestLines) {
    std::string log;
    for (int i = 0; i < 150; ++i)
        log += "line " + std::to_string(i) + "\n";
    root.write("c/zph10/msg_log.txt", log);
    msg_log_init(HOME); // first call: counts only
    EXPECT_EQ(root.read("c/zph10/msg_log.txt"), log);
    msg_log_init(HOME);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 99u);
    EXPECT_EQ(lines.front(), "line 51");
    EXPECT_EQ(lines.back(), "line 149");
    for (const auto& e : std::filesystem::directory_iterator(root.path("c/zph10")))
        EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
    params[140] = 2;
    for (int i = 0; i < 50; ++i)
        log_message("more", 2, HOME); // 99 + 50 lines: below 150
    msg_log_init(HOME);
    EXPECT_EQ(log_lines().size(), 149u);
    log_message("one more", 2, HOME);
    msg_log_init(HOME);
    EXPECT_EQ(log_lines().size(), 99u);
}

TEST_F(MessageLog, MissingLogIsInitialised) {
    msg_log_init(HOME);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(message(lines[0]).substr(0, 20), "Log file initialized");
}

TEST_F(MessageLog, FailedTrimKeepsTheOldLog) {
    std::string log;
    for (int i = 0; i < 200; ++i)
        log += "entry " + std::to_string(i) + "\n";
    root.write("c/zph10/msg_log.txt", log);
    msg_log_init(HOME);
    // The trimmed log cannot be synced: the old one stays.
    safe_write_fault(SAFE_FAULT_SYNC);
    msg_log_init(HOME);
    safe_write_fault(SAFE_FAULT_NONE);
    EXPECT_EQ(root.read("c/zph10/msg_log.txt"), log);

    // The next main-menu passes do not try (and read the log) again until it
    // has grown by P142 lines, even once the trim could succeed.
    msg_log_init(HOME);
    EXPECT_EQ(log_lines().size(), 200u);
    params[140] = 2;
    for (int i = 0; i < 49; ++i)
        log_message("more", 2, HOME);
    msg_log_init(HOME);
    EXPECT_EQ(log_lines().size(), 249u);
    log_message("one more", 2, HOME);
    msg_log_init(HOME);
    EXPECT_EQ(log_lines().size(), 99u);
}

TEST_F(MessageLog, CountsReport) {
    log_message("101 x", 1, HOME);
    log_message("449 manual", 1, HOME);
    log_message("449 manual", 1, HOME);
    log_message("999 machine parameter", 1, HOME);
    msg_count_report(HOME);
    std::istringstream in(root.read("c/zph10/msg_cnt.txt"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[0],
              std::string("@ERR_INIT_GRAPH_MESSAGE") + std::string(27, ' ') + "        1");
    EXPECT_EQ(lines[31].substr(50), "        2");
    EXPECT_EQ(lines[32], "");
    EXPECT_EQ(lines[33].substr(0, 19), "Other errors logged");
    EXPECT_EQ(lines[33].substr(50), "        1");
    EXPECT_EQ(lines[34].substr(50), "        4");

    safe_write_fault(SAFE_FAULT_WRITE);
    msg_count_report(HOME);
    safe_write_fault(SAFE_FAULT_NONE);
    EXPECT_EQ(shown.back(), "Cannot write the error report msg_cnt.txt/2000");
}

// Links planted at the names the log's files were once written through, and at
// the files themselves, never carry a write outside the home.
TEST_F(MessageLog, PlantedLinksAreNotWrittenThrough) {
    root.write("outside/secret", "keep\n");
    const std::string secret = root.path("outside/secret");
    std::string log;
    for (int i = 0; i < 200; ++i)
        log += "entry " + std::to_string(i) + "\n";
    root.write("c/zph10/msg_log.txt", log);
    for (const char* name : {"msg_log.tmp", "msg_cnt.err.tmp", "msg_cnt.txt.tmp", "msg_cnt.txt"})
        ASSERT_EQ(symlink(secret.c_str(), root.path(std::string("c/zph10/") + name).c_str()), 0);
    log_message("101 x", 1, HOME);
    msg_count_report(HOME);
    msg_log_init(HOME);
    msg_log_init(HOME);
    EXPECT_EQ(root.read("outside/secret"), "keep\n");
    EXPECT_EQ(log_lines().size(), 99u);
    EXPECT_FALSE(std::filesystem::is_symlink(root.path("c/zph10/msg_cnt.txt")));
    EXPECT_EQ(root.read("c/zph10/msg_cnt.err").size(), 408u);
}

// On a full disk the writers keep the file they would replace: the counter
// file, the counts report and the trimmed log, each at budgets that fail
// inside the buffer, at its flush and part-way through.
TEST_F(MessageLog, FullDiskKeepsEveryFile) {
    std::string log;
    for (int i = 0; i < 200; ++i)
        log += "entry " + std::to_string(i) + "\n";
    std::string counters(408, '\0');
    counters[0] = 3;
    for (long long budget : {0LL, 1LL, 100LL, 407LL}) {
        SCOPED_TRACE(budget);
        msg_log_reset_state();
        root.write("c/zph10/msg_log.txt", log);
        root.write("c/zph10/msg_cnt.err", counters);
        root.write("c/zph10/msg_cnt.txt", "old report\n");
        msg_log_init(HOME); // counts the lines
        osi_fault_disk_space(budget);
        log_message("101 graphics failed", 1, HOME);
        msg_count_report(HOME);
        msg_log_init(HOME); // trims
        osi_fault_disk_space(-1);
        EXPECT_EQ(root.read("c/zph10/msg_cnt.err"), counters);
        EXPECT_EQ(root.read("c/zph10/msg_cnt.txt"), "old report\n");
        EXPECT_EQ(root.read("c/zph10/msg_log.txt").substr(0, log.size()), log);
    }
}

// The line a refused post leaves in the log, written on a full disk: none of
// it, or all of it, never a torn line that the next entry would run into.
// The counter file (408 bytes) is written before the line, so the budgets
// fail the line before its first byte, after one byte and half-way.
TEST_F(MessageLog, ALineThatCannotBeWrittenWholeLeavesNothingOfIt) {
    const char* const refusal = "320 Program not posted: The tool path leaves floor uncut, block N0040";
    log_message("101 graphics failed", 1, HOME); // the counters are read and in place
    const std::string before = root.read("c/zph10/msg_log.txt");
    ASSERT_EQ(log_lines().size(), 1u);
    for (long long budget : {0LL, 408LL, 409LL, 408LL + 40}) {
        SCOPED_TRACE(budget);
        osi_fault_disk_space(budget);
        log_message(refusal, 1, HOME);
        osi_fault_disk_space(-1);
        EXPECT_EQ(root.read("c/zph10/msg_log.txt"), before);
    }
    log_message(refusal, 1, HOME);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(message(lines[1]), refusal);
}

// Links at the log's name and in place of the home folder: the refusal's line
// and the counters it bumps are never written through them.
TEST_F(MessageLog, ARefusalLineNeverGoesThroughALink) {
    const char* const refusal = "320 Program not posted: wall cut, block N0010";
    root.write("outside/secret", "keep\n");
    ASSERT_EQ(symlink(root.path("outside/secret").c_str(), root.path("c/zph10/msg_log.txt").c_str()),
              0);
    log_message(refusal, 1, HOME);
    EXPECT_EQ(root.read("outside/secret"), "keep\n");
    EXPECT_TRUE(std::filesystem::is_symlink(root.path("c/zph10/msg_log.txt")));

    // The home folder swapped for a link to a folder outside the drive.
    std::filesystem::create_directories(root.path("elsewhere"));
    std::filesystem::rename(root.path("c/zph10"), root.path("home_moved"));
    ASSERT_EQ(symlink(root.path("elsewhere").c_str(), root.path("c/zph10").c_str()), 0);
    msg_log_reset_state();
    log_message(refusal, 1, HOME);
    msg_log_init(HOME);
    msg_count_report(HOME);
    EXPECT_TRUE(std::filesystem::is_empty(root.path("elsewhere")));
}
