/*
 * Checks loading numbered messages from a text file, looking them up, and splitting a message code
 * into kind and number. The fixture makes a temporary folder the working directory and ties the
 * PLC-active port to a flag tests can flip. Tests write plcmsg.txt, load it, then look up;
 * teardown frees the messages and clears the ports.
 */
#include "zph10/base/base_ports.h"
#include "zph10/base/plc_messages.h"

#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

bool zplc_active = true;
bool is_active() {
    return zplc_active;
}

struct PlcMessages : ::testing::Test {
    TempRoot root;
    void SetUp() override {
        std::filesystem::create_directories(root.path("c/zph10"));
        ASSERT_EQ(chdir(root.path("c/zph10").c_str()), 0);
        zplc_active = true;
        // Starting from the installed ports keeps their other members; just plc_active is
        // replaced.
        base_ports ports = installed_base_ports();
        ports.plc_active = is_active;
        install_base_ports(ports);
    }
    void TearDown() override {
        plc_msg_free();
        install_base_ports({});
    }
};

} // namespace

TEST_F(PlcMessages, LoadAndLookup) {
    const std::string long_text(100, 'x');
    root.write("c/zph10/plcmsg.txt", "12 Coolant low\n"
                                     "\n"
                                     "  -3\tNegative number\r\n"
                                     "12 Coolant tank empty\n"
                                     "40 " +
                                         long_text +
                                         "\n"
                                         "41 last line without end");
    EXPECT_EQ(plc_msg_load(), 0);
    EXPECT_TRUE(plc_msg_file_read());
    // The later entry for 12 wins, and the line ending stays in the text.
    EXPECT_STREQ(plc_msg_lookup(12), "Coolant tank empty\n");
    EXPECT_STREQ(plc_msg_lookup(-3), "Negative number\r\n");
    // Text is cut at 80 characters, so this entry loses its newline too.
    EXPECT_EQ(std::string(plc_msg_lookup(40)), std::string(80, 'x'));
    EXPECT_STREQ(plc_msg_lookup(41), "last line without end");
    EXPECT_EQ(plc_msg_lookup(13), nullptr);

    zplc_active = false;
    EXPECT_EQ(plc_msg_lookup(12), nullptr);
    install_base_ports({});
    EXPECT_EQ(plc_msg_lookup(12), nullptr);
}

TEST_F(PlcMessages, MissingFileAndBadLine) {
    EXPECT_EQ(plc_msg_load(), 0);
    EXPECT_EQ(plc_msg_lookup(1), nullptr);

    root.write("c/zph10/plcmsg.txt", "1 first\nSpindle 2 bad\n3 third\n");
    // One line without a leading number fails the load and drops even entry 1 before it.
    EXPECT_EQ(plc_msg_load(), 1);
    EXPECT_EQ(plc_msg_lookup(1), nullptr);
    EXPECT_FALSE(plc_msg_file_read());
}

TEST_F(PlcMessages, OverlongLineIsOneLine) {
    root.write("c/zph10/plcmsg.txt", "5 " + std::string(1500, 'y') + "\n6 next\n");
    EXPECT_EQ(plc_msg_load(), 0);
    EXPECT_EQ(std::string(plc_msg_lookup(5)), std::string(80, 'y'));
    EXPECT_STREQ(plc_msg_lookup(6), "next\n");
}

TEST(PlcMessageCode, KindAndNumber) {
    EXPECT_EQ(plc_msg_kind(0x1201), 1);
    EXPECT_EQ(plc_msg_number(0x1201), 0x12);
    // In 32 bits -255 is 0xFFFFFF01: low byte 1, upper part -1, where dividing by 256 would give
    // 0.
    EXPECT_EQ(plc_msg_kind(-255), 1);
    EXPECT_EQ(plc_msg_number(-256), -1);
    EXPECT_EQ(plc_msg_number(-255), -1);
}
