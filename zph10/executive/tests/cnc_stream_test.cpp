#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exec_fixture.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/setup/job_file.h"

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
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      "c:\\jobs\\part.cnc");
        cncreg_set_home_directory("c:\\");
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
    // Too long to hold whole: refused, not cut; only a listing sees what
    // was held of it.
    const char* held = cncfs_get_line(s, 2, nullptr, &status);
    EXPECT_EQ(status, CNCF_LINE_REFUSED);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(std::string(held), long_line.substr(0, CNCF_LINE_SIZE - 1));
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

// Programs resolve against the directory of the current job path, which
// follows the job that is loaded; a home directory that leaves no room for
// the macro file name gives no path at all, never a cut-off one.
TEST_F(CncStreamTest, ProgramPathsFollowTheJobPath) {
    char path[CNCREG_PATH_SIZE + 1];
    cncreg_program_path(120, path);
    EXPECT_STREQ(path, "c:\\jobs\\O0120.cnc");
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "d:\\other\\x.cnc");
    cncreg_program_path(12, path);
    EXPECT_STREQ(path, "d:\\other\\O0012.cnc");
    EXPECT_EQ(cncreg_register_file("d:\\other\\O0013.cnc"), 13);
    EXPECT_EQ(cncreg_register_file("c:\\jobs\\O0013.cnc"), 10000); // not the job's directory

    const std::string deep = "c:\\" + std::string(CNCREG_PATH_SIZE - 8, 'd') + "\\";
    cncreg_set_home_directory(deep.c_str());
    cncreg_program_path(10190, path);
    EXPECT_STREQ(path, "");
    cncreg_set_home_directory("c:\\zph10\\");
    cncreg_program_path(10100, path);
    EXPECT_STREQ(path, "c:\\zph10\\zph10.m0");
}

// The ring holds backward + forward + 1 lines: a step back within the
// backward allowance is served from it, one further back rewinds the file.
TEST_F(CncStreamTest, BackwardAllowanceAndReadAhead) {
    write_program(9, "L1\nL2\r\nL3\nL4\nL5\nL6\nL7\n");
    int status = 0;
    cncf_stream_rec* s = cncfs_create_stream(2, 1, &status);
    ASSERT_EQ(s->max_buff_entries, 4);
    cncfs_open_program(s, 9, &status);
    ASSERT_EQ(status, 0);
    cncf_file* f = s->current_file;
    EXPECT_STREQ(cncfs_get_line(s, 2, nullptr, &status), "L2\r"); // CR stays in the text
    EXPECT_EQ(f->first_line_number, 1);
    EXPECT_EQ(f->lines_held, 3); // one line read ahead
    EXPECT_STREQ(cncfs_get_line(s, 6, nullptr, &status), "L6");
    EXPECT_EQ(f->first_line_number, 4);
    EXPECT_EQ(f->lines_held, 4);
    const long position = std::ftell(f->CNC_input_file);
    EXPECT_STREQ(cncfs_get_line(s, 4, nullptr, &status), "L4");
    EXPECT_EQ(std::ftell(f->CNC_input_file), position); // from the ring
    EXPECT_STREQ(cncfs_get_line(s, 3, nullptr, &status), "L3");
    EXPECT_EQ(f->first_line_number, 1); // rewound and read from line 1
    EXPECT_EQ(f->lines_held, 4);
    // The last line: the read-ahead meets the end and the call still succeeds.
    EXPECT_STREQ(cncfs_get_line(s, 7, nullptr, &status), "L7");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(f->first_line_number + f->lines_held - 1, 7);
    EXPECT_EQ(cncfs_get_line(s, 8, nullptr, &status), nullptr);
    EXPECT_EQ(status, 310);
    cncfs_destroy_stream(s);
}

// Walking forward through a program many times the ring's size, each line
// and the two before it come from the ring in every wrapped position.
TEST_F(CncStreamTest, RingKeepsTheRightLinesAcrossWraps) {
    std::string text;
    for (int i = 1; i <= 50; ++i)
        text += "N" + std::to_string(i) + "\n";
    write_program(12, text);
    int status = 0;
    cncf_stream_rec* s = cncfs_create_stream(2, 1, &status);
    cncfs_open_program(s, 12, &status);
    ASSERT_EQ(status, 0);
    for (int n = 1; n <= 50; ++n) {
        for (int back = 0; back <= 2 && back < n; ++back) {
            const int line = n - back;
            const char* got = cncfs_get_line(s, line, nullptr, &status);
            ASSERT_NE(got, nullptr) << line;
            EXPECT_EQ(std::string(got), "N" + std::to_string(line));
        }
        EXPECT_EQ(s->current_file->first_line_number, std::max(1, n - 2)); // never rewound
    }
    cncfs_destroy_stream(s);
}

// Lines of exactly the buffer size and an over-long last line without a line
// end keep their first 1024 characters and do not shift the line numbers.
// A line that fits whole is read; one longer than a line's place or holding a
// NUL byte is refused with its own status (cutting it would drop words of the
// block), also when it was read ahead of the lines before it.
TEST_F(CncStreamTest, LinesAtTheBufferSize) {
    const std::string exact(1024, 'A'), longer(1025, 'B'), last(3000, 'C');
    const std::string blanks = "G0 X5" + std::string(2000, ' ') + "Y7";
    write_program(10, exact + "\n" + longer + "\nN3\n" + exact + "\r\n" + std::string(1023, 'D') +
                          "\r\n" + blanks + "\n" + std::string("G0 X1\0Y2", 9) + "\nN8\n" + last);
    for (int ahead : {1, 4}) {
        SCOPED_TRACE(ahead);
        int status = 0;
        cncf_stream_rec* s = cncfs_create_stream(0, ahead, &status);
        cncfs_open_program(s, 10, &status);
        struct {
            int line;
            bool fits;
        } expect[] = {{1, true},  {2, false}, {3, true}, {4, true}, {5, true},
                      {6, false}, {7, false}, {8, true}, {9, false}};
        // A full line's carriage return is all that may fall off.
        const std::string whole[] = {exact, "", "N3", exact, std::string(1023, 'D') + "\r"};
        for (const auto& e : expect) {
            const char* got = cncfs_get_line(s, e.line, nullptr, &status);
            if (e.fits) {
                ASSERT_NE(got, nullptr) << e.line;
                EXPECT_EQ(status, 0) << e.line;
                if (e.line <= 5) {
                    EXPECT_EQ(std::string(got), whole[e.line - 1]) << e.line;
                }
            } else {
                EXPECT_EQ(status, CNCF_LINE_REFUSED) << e.line;
                ASSERT_NE(got, nullptr) << e.line;
                // What was held: up to the buffer's size, or up to a NUL.
                EXPECT_LE(std::strlen(got), size_t(CNCF_LINE_SIZE - 1)) << e.line;
            }
        }
        EXPECT_EQ(cncfs_get_line(s, 10, nullptr, &status), nullptr);
        EXPECT_EQ(status, 310);
        cncfs_destroy_stream(s);
    }
    // An over-long first line: its place in the ring is at offset 0, and it is
    // refused all the same, also when read again after a rewind.
    write_program(11, longer + "\nN2\n" + exact + "\n");
    for (int ahead : {1, 4}) {
        SCOPED_TRACE(ahead);
        int status = 0;
        cncf_stream_rec* s = cncfs_create_stream(0, ahead, &status);
        cncfs_open_program(s, 11, &status);
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_NE(cncfs_get_line(s, 1, nullptr, &status), nullptr);
            EXPECT_EQ(status, CNCF_LINE_REFUSED);
            int offset = -1;
            EXPECT_STREQ(cncfs_get_line(s, 2, &offset, &status), "N2");
            EXPECT_EQ(status, 0);
            EXPECT_EQ(offset, 1026);
            EXPECT_EQ(std::string(cncfs_get_line(s, 3, nullptr, &status)), exact);
            EXPECT_EQ(status, 0);
        }
        cncfs_destroy_stream(s);
    }
}

// Every line's offset is the byte position of its start, also after a NUL
// byte in a line and lines longer than the file's read buffer.
TEST_F(CncStreamTest, LineOffsetsCountEveryByte) {
    std::vector<std::string> lines = {"N1 G0", std::string("A\0B", 3), std::string(9000, 'L'), ""};
    for (int i = 0; i < 3000; ++i)
        lines.push_back("G1 X" + std::to_string(i));
    std::string text;
    std::vector<int> starts;
    for (const std::string& line : lines) {
        starts.push_back(static_cast<int>(text.size()));
        text += line + "\n";
    }
    write_program(11, text);
    int status = 0;
    cncf_stream_rec* s = cncfs_create_stream(0, 1, &status);
    cncfs_open_program(s, 11, &status);
    ASSERT_EQ(status, 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        int offset = -1;
        const char* got = cncfs_get_line(s, static_cast<int>(i) + 1, &offset, &status);
        if (lines[i].size() > 1024 || lines[i].find('\0') != std::string::npos) {
            EXPECT_EQ(status, CNCF_LINE_REFUSED) << i;
            ASSERT_NE(got, nullptr) << i;
            const size_t held = std::min(lines[i].find('\0'), size_t(CNCF_LINE_SIZE - 1));
            EXPECT_EQ(std::string(got), lines[i].substr(0, held)) << i;
            continue;
        }
        ASSERT_NE(got, nullptr) << i;
        EXPECT_EQ(offset, starts[i]) << i;
        EXPECT_EQ(std::string(got), lines[i]) << i;
    }
    EXPECT_EQ(cncfs_get_line(s, static_cast<int>(lines.size()) + 1, nullptr, &status), nullptr);
    EXPECT_EQ(status, 310);
    cncfs_destroy_stream(s);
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
    // Negative values print as their unsigned 32-bit form.
    parse_info->local_vars[0][0] = -1.0;
    expand_variable_refs("P#1.CNC", out, sizeof out, &status);
    EXPECT_STREQ(out, "P4294967295.CNC");
    EXPECT_EQ(status, 0);
}

} // namespace
