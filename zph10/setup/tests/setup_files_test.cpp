#include "setup_fixture.h"

#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/setup/setup_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

TEST(SetupCrc, KnownValueAndWordOrder) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(setup_crc16(digits, 9), 0x4CF6);
    // Odd tail fed alone; even bodies match the bitwise reference.
    std::vector<uint8_t> body(4060);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 7 + 3);
    EXPECT_EQ(setup_crc16(body.data(), body.size()), reference_crc(body));
    body.resize(4059);
    EXPECT_EQ(setup_crc16(body.data(), body.size()), reference_crc(body));
}

TEST(SetupHeader, Versions) {
    struct {
        const char* header;
        double version;
    } cases[] = {
        {"ZPH10 Dazi v. 2.38 setup file", 1002.38},
        {"ZPH7 Dazi v. 5.10 setup file", 5.10},
        {"ZPH10 v. 2.38 parameters file", 1002.38},
        {"ZPH7 v. 8.20 job info file", 8.20},
        {"Dazi v. 2.38", -1.0},
        {"ZPH10 Dazi 2.38", -1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(parse_header_version(c.header), c.version, 1e-9) << c.header;
}

TEST(SetupHeader, VersionBelowIgnoresBinaryError) {
    EXPECT_FALSE(version_below(5.1099999, 5.11));
    EXPECT_TRUE(version_below(5.10, 5.11));
    EXPECT_TRUE(version_below(8.19, 8.195));
    EXPECT_FALSE(version_below(8.20, 8.195));
    EXPECT_FALSE(version_below(8.20, 8.2));
    EXPECT_FALSE(version_below(1002.38, 1001.095));
}

TEST(SetupHeader, ModelText) {
    char model[13];
    parse_header_model("ZPH10 MC-2 v. 2.38 setup file", model);
    EXPECT_STREQ(model, "MC-2");
    parse_header_model("ZPH10 MC-2  9.4\" v. 2.38 setup", model);
    EXPECT_STREQ(model, "MC-2  9.4\"");
    parse_header_model("ZPH10 v. 2.38 parameters file", model);
    EXPECT_STREQ(model, "");
    parse_header_model("ZPH10 A-very-long-model-name v. 2.38", model);
    EXPECT_STREQ(model, "A-very-long-");
    parse_header_model("ZPH10 MC-2 2.38", model);
    EXPECT_STREQ(model, "");
}

TEST(SetupHeader, ProductTexts) {
    EXPECT_STREQ(product_name(), "ZPH10 Dazi");
    EXPECT_STREQ(make_version_string("Mill"), "Mill v2.38");
    EXPECT_STREQ(make_version_string(product_name()), "ZPH10 Dazi v2.38");
}

using SetupWrite = SetupTest;

TEST_F(SetupWrite, ReplaceLeavesOldFileWhenTheWriteFails) {
    write_file("x.bin", {1, 2, 3});
    const uint8_t data[] = {9, 9};
    ASSERT_EQ(setup_replace_file(HOME, "x.bin", data, 2), SETUP_WRITE_OK);
    EXPECT_EQ(read_file("x.bin"), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(home_listing(), std::vector<std::string>{"x.bin"}); // no temporary left

    // A write that fails at the sync or the rename: the old file survives.
    for (safe_write_fault_t step : {SAFE_FAULT_SYNC, SAFE_FAULT_RENAME}) {
        safe_write_fault(step);
        EXPECT_EQ(setup_replace_file(HOME, "x.bin", data, 1), SETUP_WRITE_ERROR);
        safe_write_fault(SAFE_FAULT_NONE);
        EXPECT_EQ(read_file("x.bin"), (std::vector<uint8_t>{9, 9}));
        EXPECT_EQ(home_listing(), std::vector<std::string>{"x.bin"});
    }
    // A missing directory: the file cannot be opened.
    EXPECT_EQ(setup_replace_file("c:\\nowhere\\", "x.bin", data, 1), SETUP_WRITE_OPEN_ERROR);
    // A link planted at the file's name and at its old temporary name: both
    // stay untouched, the file is replaced.
    ASSERT_EQ(mkdir(native("out").c_str(), 0700), 0);
    write_file("out/secret", std::vector<uint8_t>{7});
    ASSERT_EQ(symlink(native("out/secret").c_str(), native("y.bin").c_str()), 0);
    ASSERT_EQ(symlink(native("out/secret").c_str(), native("y.bin.tmp").c_str()), 0);
    ASSERT_EQ(setup_replace_file(HOME, "y.bin", data, 2), SETUP_WRITE_OK);
    EXPECT_EQ(read_file("out/secret"), (std::vector<uint8_t>{7}));
    EXPECT_EQ(read_file("y.bin"), (std::vector<uint8_t>{9, 9}));
}

// A full disk fails the write and keeps the old file; a replaced file keeps
// its mode (group and other bits too, and a read-only file stays read-only).
TEST_F(SetupWrite, FullDiskAndModesOfTheReplacedFile) {
    const uint8_t data[64] = {7};
    write_file("x.bin", {1, 2, 3});
    for (long long budget : {0LL, 10LL, 63LL}) {
        osi_fault_disk_space(budget);
        EXPECT_EQ(setup_replace_file(HOME, "x.bin", data, sizeof data), SETUP_WRITE_ERROR)
            << budget;
        osi_fault_disk_space(-1);
        EXPECT_EQ(read_file("x.bin"), (std::vector<uint8_t>{1, 2, 3})) << budget;
        EXPECT_EQ(home_listing(), std::vector<std::string>{"x.bin"}) << budget;
    }
    for (mode_t mode : {0644, 0664, 0600, 0444, 0640}) {
        ASSERT_EQ(chmod(native("x.bin").c_str(), mode), 0);
        EXPECT_EQ(setup_replace_with_attributes(HOME, "x.bin", data, sizeof data, "change",
                                                "restore"),
                  SETUP_WRITE_OK);
        struct stat st {};
        ASSERT_EQ(stat(native("x.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    }
}

// A link at a setup file's name: it is replaced like a missing file, and
// what it points at keeps its content and its mode.
TEST_F(SetupWrite, ALinkedSetupFilesTargetKeepsItsMode) {
    const uint8_t data[8] = {5};
    ASSERT_EQ(mkdir(native("out").c_str(), 0700), 0);
    write_file("out/secret", std::vector<uint8_t>{7});
    ASSERT_EQ(chmod(native("out/secret").c_str(), 0400), 0);
    ASSERT_EQ(symlink(native("out/secret").c_str(), native("l.bin").c_str()), 0);
    EXPECT_EQ(setup_replace_with_attributes(HOME, "l.bin", data, sizeof data, "change", "restore"),
              SETUP_WRITE_OK);
    struct stat st {};
    ASSERT_EQ(stat(native("out/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    EXPECT_EQ(read_file("out/secret"), (std::vector<uint8_t>{7}));
    ASSERT_EQ(lstat(native("l.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file("l.bin").size(), sizeof data);
}
