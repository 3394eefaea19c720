/*
 * Tests two kinds of PLC program: the plain hex file sent to the card as a class 9 record, and the
 * compiled one loaded into a driver, along with the bits, symbols, messages and analyzer dump
 * around them. The fixture makes its own directory both the working directory and ZPH10_ROOT, so
 * tests write the files they need by relative name. While zplc_active is set, bits come from the
 * driver's PLC; otherwise they come from the shared window. That flag and the message list are
 * global, so TearDown resets them.
 */
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "card_fixture.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/plc_program.h"
#include "zph10/setup/machine_params.h"

namespace card_test {
namespace {

class PlcTest : public CardTest {
  protected:
    void SetUp() override {
        // The base class goes first because the lines below use its directory.
        CardTest::SetUp();
        getcwd(old_cwd, sizeof old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        setenv("ZPH10_ROOT", dir.c_str(), 1);
    }
    void TearDown() override {
        free_plc_messages();
        zplc_active = 0;
        unsetenv("ZPH10_ROOT");
        chdir(old_cwd);
        CardTest::TearDown();
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
    }
    // Gives n program bytes, 16 to a line, after a comment line that adds none.
    std::string program_bytes(int n) {
        std::ostringstream s;
        s << "; plain PLC program\n";
        for (int i = 0; i < n; ++i)
            s << "5A" << (i % 16 == 15 ? "\n" : " ");
        return s.str() + "\n";
    }
    char old_cwd[4096];
};

TEST_F(PlcTest, PlainProgramGoesOutAsClassNine) {
    sim::TSimCard card(true);
    link_card(card);
    // substr(20) cuts off the helper's comment line, 20 characters with its newline. The program
    // is then 3 + 1 + 17 = 21 bytes; the 0A inside the comment does not count.
    write("zph10.plc", "; comment 0A\n0A 1b ff\n0A1\n" + program_bytes(17).substr(20));
    int status = -1;
    send_plc_program(1, &status);
    ASSERT_EQ(status, 0);
    step_for(2);
    EXPECT_EQ(card.records_taken(9), 1);
    ASSERT_EQ(card.plc_program().size(), 21u);
    EXPECT_EQ(card.plc_program()[0], 0x0A);
    EXPECT_EQ(card.plc_program()[1], 0x1B);
    EXPECT_EQ(card.plc_program()[2], 0xFF);
    EXPECT_EQ(card.plc_program()[3], 0x0A); // the odd digit of "0A1" is dropped
    // The class size is a multiple of 16 with room beyond the program itself: 21 bytes give 48,
    // and 767 give 784 in the next test.
    EXPECT_EQ(card_class_size(9), 48);
}

TEST_F(PlcTest, PlainProgramLimitsAndErrors) {
    sim::TSimCard card(true);
    link_card(card);
    // 767 bytes is the longest program taken. One byte more, a character that is not a hex digit,
    // or a file with no bytes gives status 1. A class_size of 0 means the size is not checked.
    const struct {
        std::string text;
        int status, class_size;
    } cases[] = {
        {program_bytes(20), 0, 48}, {program_bytes(767), 0, 784}, {program_bytes(768), 1, 0},
        {"0A G1\n", 1, 0},          {"; nothing\n", 1, 0},
    };
    for (const auto& c : cases) {
        write("zph10.plc", c.text);
        // Set a size that none of the cases expects, so a value left by the case before cannot
        // pass for a new one.
        card_set_class_size(9, 32);
        int status = -1;
        send_plc_program(1, &status);
        EXPECT_EQ(status, c.status) << c.text.size();
        if (c.class_size) {
            EXPECT_EQ(card_class_size(9), c.class_size);
        }
        step_for(2);
    }
    std::filesystem::remove(dir / "zph10.plc");
    int status = -1;
    send_plc_program(1, &status);
    EXPECT_EQ(status, 1);
}

TEST_F(PlcTest, DriverRequestsWithoutTheDevice) {
    EXPECT_EQ(plcdev_check_driver(), 0);
    uint8_t region[36] = {};
    EXPECT_EQ(plcdev_register_region(region), -1);
    // Without the device the calls fail in different ways: -1, a positive ENOENT and -3. A caller
    // cannot test them all for a negative result.
    EXPECT_EQ(plcdev_stop_program(), ENOENT);
    uint8_t record[20] = {};
    EXPECT_EQ(plcdev_load_program_words(record), -3);
}

TEST_F(PlcTest, CompiledProgramFileLoadsIntoTheDriver) {
    driver.set_installed(true);
    EXPECT_EQ(plcdev_check_driver(), 1);
    // Words count up from 0x1000, so a lost or shifted word shows in the last one. They are read
    // only after a line starting with #; without it the loader finds an empty program and returns
    // -8.
    auto program = [](int words, bool header) {
        std::ostringstream s;
        s << "ZPLC\n" << (header ? "# words\n" : "");
        for (int i = 0; i < words; ++i)
            s << std::hex << (0x1000 + i) << "\n";
        return s.str();
    };
    uint8_t record[20] = {};
    record[12] = 1;
    write("pc.plc", program(4095, true));
    EXPECT_EQ(plcdev_load_program_file(record, "pc.plc"), 0);
    ASSERT_EQ(driver.program().size(), 4095u);
    EXPECT_EQ(driver.program()[4094], 0x1000u + 4094);
    // 4095 words is the most a program may have; the next one gives -9.
    write("pc.plc", program(4096, true));
    EXPECT_EQ(plcdev_load_program_file(record, "pc.plc"), -9);
    write("pc.plc", program(10, false));
    EXPECT_EQ(plcdev_load_program_file(record, "pc.plc"), -8); // an empty program
    EXPECT_EQ(plcdev_load_program_file(record, "missing.plc"), -7);
    // The failed loads must close the device as well as the good one.
    EXPECT_EQ(driver.open_descriptors(), 0);
}

TEST_F(PlcTest, ExtendedPlcStartsAndServesBits) {
    driver.set_installed(true);
    ASSERT_EQ(machine_info_alloc(), 0);
    // Halves round away from zero: 2.5 is sent as 3 and -2.5 as -3.
    machine_info->p[172] = 2.5;
    machine_info->p[173] = -2.5;
    write("pc.plc", "# program\n1\n2\n3\n");
    write("zplc.la", "I5\nx\nm12\nT3\n");
    zplc_stop();
    zplc_load_and_start();
    EXPECT_EQ(zplc_active, 1);
    EXPECT_TRUE(driver.running());
    EXPECT_EQ(driver.requests_3(), 1);
    // Three of the four lines in zplc.la become watch entries. Entries are byte pairs from 512, a
    // letter and a number counted from 0, so I5 is stored as 'I' and 4.
    EXPECT_EQ(driver.analyzer()[576], 3);
    EXPECT_EQ(driver.analyzer()[512], 'I');
    EXPECT_EQ(driver.analyzer()[513], 4);
    zplc_send_parameters();
    EXPECT_EQ(driver.parameter(0, 2), 3);
    EXPECT_EQ(driver.parameter(0, 3), -3);

    zplc_set_bit(1, 9, 1);
    // Flat bit numbers start at 1 and run 80 to a group, so bit 9 of group 1 is 81 + 9 = 90. In
    // the group's bytes it is bit 1 of byte 1, value 2.
    EXPECT_EQ(plc_get_bit(81 + 9), 1);
    EXPECT_EQ(plc_get_byte(1, 1), 2);
    plc_display_group = 0;
    plc_display_key(328);
    EXPECT_EQ(plc_display_group, 3);
}

TEST_F(PlcTest, BitsComeFromTheImageWhileTheExtendedPlcIsInactive) {
    dual_init(0, 0);
    zplc_active = 0;
    dual_write_byte(978, 0x01);
    EXPECT_EQ(plc_get_bit(81), 1);
    EXPECT_EQ(plc_get_bit(82), 0);
    EXPECT_EQ(plc_get_byte(1, 0), 1);
    plc_display_group = 2;
    plc_display_key(336);
    // With the extended PLC inactive the group wraps from 2 to 0, giving three groups; while it
    // was active, stepping back from 0 gave 3, a fourth.
    EXPECT_EQ(plc_display_group, 0);
    plc_display_bit = 0;
    plc_display_key(331);
    EXPECT_EQ(plc_display_bit, 79);
}

TEST_F(PlcTest, SymbolFiles) {
    // Numbers in the file count from 0 but the default names count from 1, so entry 4 of table 1
    // is OUT5. Index 300 lies past the last entry, 255, and is skipped without ending the load.
    write("plc.sym", "DoorSwitch 0 4\nTooFar 0 300\nLamp 1 5\nbroken line\n");
    load_plc_symbol_files();
    EXPECT_STREQ(plc_symbol_tables[0][4], "DoorSwitch");
    EXPECT_STREQ(plc_symbol_tables[1][5], "Lamp");
    EXPECT_STREQ(plc_symbol_tables[1][4], "OUT5");
    EXPECT_STREQ(plc_symbol_tables[3][255], "STG256");
}

TEST_F(PlcTest, AnalyzerDumpWritesSamplesAndRefusesAnOversizedWatchList) {
    driver.set_installed(true);
    zplc_active = 1;
    std::filesystem::create_directories(dir / "c" / "zph10");
    const auto out = dir / "c" / "zph10" / "zplclao.out";

    uint8_t block[584] = {};
    // Entries take two bytes each between 512 and the count at 576, so 32 fit. A count of 64 must
    // stop the dump before it creates the file.
    block[576] = 64; // more entries than the block holds
    plcdev_write_analyzer(block);
    driver.add_analyzer_sample(0x10, 5);
    zplc_logic_analyzer_dump();
    EXPECT_FALSE(std::filesystem::exists(out));

    block[512] = 'I', block[513] = 4, block[514] = 'P', block[515] = 1;
    block[576] = 2;
    // A link at the output's name is not written through.
    write("elsewhere", "keep\n");
    std::filesystem::create_symlink(dir / "elsewhere", out);
    plcdev_write_analyzer(block);
    driver.add_analyzer_sample(0x1A2B, 0x80000001);
    zplc_logic_analyzer_dump();
    std::ifstream kept(dir / "elsewhere");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep\n");
    std::filesystem::remove(out);

    // Load the block and the sample again, so this dump does not depend on what the one before
    // left behind.
    plcdev_write_analyzer(block);
    // A value with only its top and bottom bits set shows that the dump writes all 32 digits,
    // leading zeros included.
    driver.add_analyzer_sample(0x1A2B, 0x80000001);
    zplc_logic_analyzer_dump();
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Number of watch bits = 2\n"), std::string::npos);
    EXPECT_NE(text.str().find("Bit0\t\tI4\t\tINP5\n"), std::string::npos);
    EXPECT_NE(text.str().find("Bit1\t\tP1\t\t\n"), std::string::npos);
    EXPECT_NE(text.str().find("00001A2B        10000000000000000000000000000001\n"),
              std::string::npos);
    EXPECT_EQ(driver.analyzer()[0], 0); // the capture was emptied
}

TEST_F(PlcTest, ExtendedMessages) {
    // Indented lines, lower-case names, quotes and blank lines are accepted. MEM 41 becomes bit
    // 160 + 41 = 201, past the 80 inputs and 80 outputs.
    write("zph10xmsg.txt", "; messages\n  inp 5\n\"Door open\"\n\nMEM 41\nLube low\n");
    load_plc_message_file("");
    ASSERT_NE(plc_bit_message(5), nullptr);
    EXPECT_STREQ(plc_bit_message(5), "Door open");
    EXPECT_STREQ(plc_bit_message(201), "Lube low");
    EXPECT_EQ(plc_message_bits, 1u);
    EXPECT_EQ(plc_bit_message(6), nullptr);
    free_plc_messages();

    // Bit numbers start at 1, so OUT 0 is an error, and it takes the valid INP 5 before it down
    // too.
    write("zph10xmsg.txt", "INP 5\nok\nOUT 0\nnever\n");
    load_plc_message_file("");
    EXPECT_EQ(plc_bit_message(5), nullptr); // the whole list goes on an error
    // A text of 61 characters is too long and is refused, not cut short.
    write("zph10xmsg.txt", "INP 5\n" + std::string(61, 'x') + "\n");
    load_plc_message_file("");
    EXPECT_EQ(plc_bit_message(5), nullptr);
}

} // namespace
} // namespace card_test
