#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "exec_fixture.h"
#include "zph10/executive/cnc_stream.h"

namespace {

class CncStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup();
        root_ =
            std::filesystem::temp_directory_path() / ("exec_stream_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_ / "c" / "jobs");
        setenv("ZPH10_ROOT", (root_.string() + "/").c_str(), 1);
        ASSERT_EQ(cncreg_init(), 0);
        cncreg_clear();
        cncreg_set_directories("c:\\jobs\\", "c:\\");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void write_program(int number, const std::string& text) {
        char name[32];
        std::snprintf(name, sizeof name, "O%04d.cnc", number);
        FILE* f = std::fopen((root_ / "c" / "jobs" / name).c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    std::filesystem::path root_;
};

TEST_F(CncStreamTest, LongAndUnterminatedLinesAndSeeks) {
    const std::string long_line(1500, 'X');
    write_program(7, "N1 G0\n" + long_line + "\nN3 X1\nN4 Y2"); // last line without a line end
    int status = 0;
    cncf_stream_rec* s = cncfs_create_stream(0, 1, &status);
    cncfs_open_program(s, 7, &status);
    ASSERT_EQ(status, 0);
    int off1 = -1, off3 = -1;
    EXPECT_STREQ(cncfs_get_line(s, 1, &off1, &status), "N1 G0");
    EXPECT_EQ(std::string(cncfs_get_line(s, 2, nullptr, &status)), long_line.substr(0, 1024));
    EXPECT_STREQ(cncfs_get_line(s, 3, &off3, &status), "N3 X1");
    EXPECT_STREQ(cncfs_get_line(s, 4, nullptr, &status), "N4 Y2");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cncfs_get_line(s, 5, nullptr, &status), nullptr);
    EXPECT_EQ(status, 310);

    // A line behind the ring rewinds; a seek goes straight to the kept offset.
    EXPECT_STREQ(cncfs_get_line(s, 1, nullptr, &status), "N1 G0");
    cncfs_seek_line(s, 3, off3, &status);
    EXPECT_STREQ(cncfs_get_line(s, 3, nullptr, &status), "N3 X1");
    EXPECT_EQ(off1, 0);
    EXPECT_EQ(off3, 6 + 1501);
    cncfs_destroy_stream(s);
}

TEST_F(CncStreamTest, MissingProgramCanBeOpenedLater) {
    int status = 0;
    cncf_stream_rec* s = cncfs_create_stream(0, 1, &status);
    cncfs_open_program(s, 8, &status);
    EXPECT_EQ(status, 312);
    write_program(8, "G1\n");
    cncfs_open_program(s, 8, &status);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(cncfs_get_line(s, 1, nullptr, &status), "G1");
    cncfs_destroy_stream(s);
}

TEST_F(CncStreamTest, RegistryNumbersAndFullRegistry) {
    EXPECT_EQ(cncreg_register_file("c:\\jobs\\O0120.cnc"), 120);
    EXPECT_EQ(cncreg_register_file("O0120.cnc"), 120);
    const int a = cncreg_register_file("O12.cnc");
    EXPECT_EQ(a, 10000);
    EXPECT_EQ(cncreg_register_file("O12.cnc"), a);
    EXPECT_EQ(cncreg_register_file("o0120.cnc"), 10001);
    EXPECT_EQ(cncreg_register_file(""), 10002); // the in-memory program "*"
    parse_info->local_vars[0][4] = 7.0;
    const int b = cncreg_register_file("PART#5.CNC");
    char path[CNCREG_PATH_SIZE + 1];
    cncreg_program_path(b, path);
    EXPECT_STREQ(path, "c:\\jobs\\PART7.CNC");
    for (int i = 0; i < 60; ++i)
        cncreg_register_file(("p" + std::to_string(i) + ".cnc").c_str());
    // A full registry is an error, never program 0.
    EXPECT_EQ(cncreg_register_file("one-more.cnc"), CNCREG_FULL);
    cncreg_program_path(10190, path);
    EXPECT_STREQ(path, "c:\\zph10.m90");
}

// A directory that leaves no room for the file name gives no path at all,
// never the cut-off directory as a program.
TEST_F(CncStreamTest, ProgramPathThatDoesNotFitIsEmpty) {
    const std::string deep = "c:\\" + std::string(CNCREG_PATH_SIZE - 8, 'd') + "\\";
    cncreg_set_directories(deep.c_str(), deep.c_str());
    char path[CNCREG_PATH_SIZE + 1];
    for (int n : {120, 10190}) {
        cncreg_program_path(n, path);
        EXPECT_STREQ(path, "") << n;
    }
    cncreg_set_directories("c:\\", "c:\\");
    cncreg_program_path(120, path);
    EXPECT_STREQ(path, "c:\\O0120.cnc");
    cncreg_set_directories("c:\\jobs\\", "c:\\");
}

TEST_F(CncStreamTest, VariableReferencesInNames) {
    char out[64];
    int status = 0;
    parse_info->local_vars[0][0] = 12.9;
    expand_variable_refs("A#1B#", out, sizeof out, &status);
    EXPECT_STREQ(out, "A12B#");
    EXPECT_EQ(status, 106);
    parse_info->common_vars[0] = 1e20;
    expand_variable_refs("X#100", out, 8, &status);
    EXPECT_STREQ(out, "X429496"); // saturated value, cut to the buffer
}

} // namespace
