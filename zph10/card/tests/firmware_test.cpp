#include <unistd.h>

#include <fstream>
#include <sstream>

#include "card_fixture.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/firmware.h"
#include "zph10/setup/job_file.h"

namespace card_test {
namespace {

std::string record(std::vector<int> data, int address, int type, int checksum_delta = 0) {
    std::vector<int> b = {int(data.size()), address >> 8, address & 255, type};
    b.insert(b.end(), data.begin(), data.end());
    int sum = 0;
    for (int v : b)
        sum += v;
    b.push_back((-sum + checksum_delta) & 255);
    std::ostringstream s;
    s << ':';
    for (int v : b) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", v);
        s << hex;
    }
    return s.str();
}

// Ten sections of two data records each; section 9 ends with the end record.
std::string firmware_text(const char* version_line = "; Version 2.38") {
    std::ostringstream s;
    s << "; test firmware\n" << version_line << "\n";
    for (int section = 0; section < 10; ++section) {
        s << "; section " << section << "\n";
        for (int i = 0; i < 2; ++i)
            s << record({section, i, 0x12, 0x34}, 32 * section + 4 * i, 0) << "\n";
        s << (section < 9 ? record({0, 0, 0, section}, 0, 3) : record({}, 0, 1)) << "\n";
    }
    return s.str();
}

class FirmwareTest : public CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        getcwd(old_cwd, sizeof old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        chdir(old_cwd);
        CardTest::TearDown();
    }
    void write(const char* name, const std::string& text) { std::ofstream(dir / name) << text; }

    char old_cwd[4096];
};

TEST_F(FirmwareTest, DownloadBootsTheLoadingCard) {
    write("zph9.hex", firmware_text());
    sim::TSimCard card(false);
    link_card(card);
    EXPECT_EQ(download_card_firmware(""), FW_OK);
    EXPECT_TRUE(card.firmware_running());
    EXPECT_EQ(firmware_drive_type, 2);
    EXPECT_EQ(firmware_downloaded_at_startup, 1);
    // Row 0 sends sections 3, 4, 5 and 9 (with their comment lines) and the probe.
    EXPECT_EQ(card.loader_lines(), 1 + 4 * 4);
    int status;
    send_card_function(2, &status);
    EXPECT_EQ(wait_card_function_done(1500), 0);
}

TEST_F(FirmwareTest, ShippedFirmwareFileLoads) {
    std::ifstream in(std::string(ZPH_SOURCE_DIR) + "/data/firmware/zph9.hex");
    std::stringstream text;
    text << in.rdbuf();
    write("zph9.hex", text.str());
    sim::TSimCard card(false);
    link_card(card);
    EXPECT_EQ(download_card_firmware(""), FW_OK);
    EXPECT_TRUE(card.firmware_running());
}

TEST_F(FirmwareTest, RowOneWritesSectionZeroStraightIntoTheWindow) {
    write("zph9.hex", firmware_text());
    sim::TSimCard card(false);
    link_card(card);
    servo_card(1)->type = CARD_TYPE_PCI_5201;
    EXPECT_EQ(download_card_firmware(""), FW_OK);
    EXPECT_TRUE(card.firmware_running());
    // Section 0's second record lands at 4..7; its end record runs the
    // handshake of byte 1023; sections 1, 2 and 9 go line by line.
    EXPECT_EQ(dual_read_byte(5), 1);
    EXPECT_EQ(dual_read_byte(6), 0x12);
    EXPECT_EQ(dual_read_byte(7), 0x34);
    EXPECT_EQ(card.loader_sections(), 3);
    EXPECT_EQ(card.loader_lines(), 1 + 3 * 4);
}

TEST_F(FirmwareTest, LongLineIsSentCutTo75Characters) {
    // The file ends with a long comment line of section 3 (sent on row 0):
    // the card never boots, and its line stays in the buffer.
    std::string text = firmware_text();
    const size_t at = text.find("; section 3\n");
    write("zph9.hex", text.substr(0, at) + ";" + std::string(78, 'x') + "\n");
    sim::TSimCard card(false);
    link_card(card);
    EXPECT_EQ(download_card_firmware(""), FW_READ_ERROR);
    EXPECT_EQ(dual_read_byte(1019 - 74), 'x');
    EXPECT_EQ(dual_read_byte(944), 0);
}

TEST_F(FirmwareTest, RunningCardGetsNothingButTheKindIsSet) {
    write("zph7.hex", firmware_text());
    sim::TSimCard card(true);
    link_card(card);
    firmware_drive_type = 2;
    EXPECT_EQ(download_card_firmware(""), FW_OK);
    EXPECT_EQ(firmware_drive_type, 0);
    EXPECT_EQ(card.loader_lines(), 0);
    EXPECT_EQ(firmware_downloaded_at_startup, 0);
}

TEST_F(FirmwareTest, FailuresLeaveTheCardOffline) {
    const std::string good = firmware_text();
    std::string lower = good;
    const size_t data = lower.find("; section 3\n") + 12;
    lower[data + 9] = 'a'; // a data digit in lower case (section 3 is sent)
    const struct {
        const char* name;
        std::string text;
        int result;
    } cases[] = {
        {"wrong version", firmware_text("; Version 2.37"), FW_BAD_VERSION},
        {"colon after Version", firmware_text("; Version:2.38"), FW_BAD_VERSION},
        {"one line", "; only\n", FW_READ_ERROR},
        {"lower-case digits", lower, FW_BAD_LINE},
        {"bad first character", good + "x\n", FW_BAD_LINE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("zph9.hex", c.text);
        sim::TSimCard card(false);
        link_card(card);
        EXPECT_EQ(download_card_firmware(""), c.result);
        EXPECT_EQ(dual_read_byte(DP_CARD_STATE), STATUS_CARD_NO_ANSWER);
        EXPECT_EQ(static_cast<ServoKRN4*>(servo_card(1))->offline, 1);
    }
    std::filesystem::remove(dir / "zph9.hex");
    sim::TSimCard card(false);
    link_card(card);
    EXPECT_EQ(download_card_firmware(""), FW_NO_FILE);
}

TEST_F(FirmwareTest, ChecksumErrorsStopTheDownload) {
    // A record whose checksum the control finds wrong itself is not sent; the
    // download stops with the line's message and fails.
    std::string text = firmware_text();
    const size_t at = text.find("; section 4\n") + 12;
    const size_t end = text.find('\n', at);
    text.replace(at, end - at, record({4, 0, 0x12, 0x34}, 128, 0, 1));
    write("zph9.hex", text);
    {
        sim::TSimCard card(false);
        link_card(card);
        static std::vector<std::pair<std::string, int>> shown;
        shown.clear();
        {
            card_ports p = installed_card_ports();
            p.show_message = [](const char* t, int ms) { shown.emplace_back(t, ms); };
            install_card_ports(p);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(download_card_firmware(""), FW_FILE_CHECKSUM);
        const std::string out = testing::internal::GetCapturedStdout();
        {
            card_ports p = installed_card_ports();
            p.show_message = nullptr;
            install_card_ports(p);
        }
        EXPECT_FALSE(card.firmware_running());
        EXPECT_EQ(firmware_downloaded_at_startup, 0);
        // The probe, section 3 (comment and three records) and section 4's
        // comment reached the loader; the bad record did not.
        EXPECT_EQ(card.loader_lines(), 1 + 4 + 1);
        // Shown for 3000 ms with its line number, not printed.
        const auto csum = std::find_if(shown.begin(), shown.end(), [](const auto& m) {
            return m.first.find("checksum") != std::string::npos ||
                   m.first.find("FILE_CSUM") != std::string::npos;
        });
        ASSERT_NE(csum, shown.end());
        EXPECT_EQ(csum->second, 3000);
        EXPECT_EQ(out.find(csum->first), std::string::npos);
    }
    // A record the card refuses (answer 2) stops it as the card's error.
    write("zph9.hex", firmware_text());
    sim::TSimCard card(false);
    card.set_loader_fault(3, 2);
    link_card(card);
    EXPECT_EQ(download_card_firmware(""), FW_CARD_ERROR);
    EXPECT_FALSE(card.firmware_running());
}

TEST_F(FirmwareTest, SilentLoaderTimesOut) {
    write("zph9.hex", firmware_text());
    sim::TSimCard card(false);
    link_card(card);
    stepped_card = nullptr; // nothing answers: row 1, then the first sent line times out
    EXPECT_EQ(download_card_firmware(""), FW_LINE_TIMEOUT);
}

} // namespace
} // namespace card_test
