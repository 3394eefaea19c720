// The digitize file tools on fixture files: time line, merge to a view
// program and a DXF drawing, inverse-time conversion and text export.
#include "digitize_fixture.h"

#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/digitize/dig_files.h"
#include "zph10/digitize/dig_text.h"
#include "zph10/digitize/inverse_time.h"
#include "zph10/digitize/patch_merge.h"
#include "zph10/digitize/patch_table.h"
#include "zph10/screen/key_queue.h"
#include "zph10/setup/job_file.h"

#include <cmath>

using namespace dig_test;

namespace {

TEST(DigTimeLine, FillsTheReservedLineInPlace) {
    struct {
        uint32_t ms;
        const char* time;
    } cases[] = {{0, "  0:00:00"}, {3723999, "  1:02:03"}, {359999000, " 99:59:59"}};
    for (const auto& c : cases) {
        const std::string text = dig_time_text(c.ms);
        EXPECT_EQ(text.size(), 113u);
        EXPECT_EQ(text.substr(0, 38), std::string("; Elapsed Digitizing Time = ") + c.time + "\n");
        EXPECT_EQ(text.substr(38), "; " + std::string(73, '*'));
    }
    // In a file: the reserved 126 bytes keep their length, the rest follows.
    FILE* f = std::tmpfile();
    std::fputs("head\n", f);
    long pos = 0;
    ASSERT_EQ(dig_reserve_time_line(f, &pos), 0);
    std::fputs("M25 \n", f);
    ASSERT_EQ(dig_fill_time_line(f, pos, 3723000), 0);
    std::fputs("M25\n", f);
    std::rewind(f);
    std::string all;
    for (int c; (c = std::fgetc(f)) != EOF;)
        all.push_back(char(c));
    std::fclose(f);
    EXPECT_EQ(all, "head\n" + dig_time_text(3723000) + std::string(12, ' ') + "\nM25 \nM25\n");
    // A run of more than 999 hours still fits.
    EXPECT_LE(dig_time_text(4000u * 3600u * 1000u).size(), 126u);
}

struct MergeTest : DigDirTest {
    void SetUp() override {
        DigDirTest::SetUp();
        fixture("patch_a.dig");
        fixture("patch_b.dig");
        patch_table_clear();
        patch_table_add("patch_a.dig", 3, 7);
        patch_table_add("patch_b.dig", 12, 2);
    }
    void TearDown() override {
        patch_table_clear();
        DigDirTest::TearDown();
    }
    // The directory in the output replaced by a fixed name.
    std::string masked(std::string text) {
        const std::string d = dir.string() + "/";
        for (size_t at; (at = text.find(d)) != std::string::npos;)
            text.replace(at, d.size(), "<dig>/");
        return text;
    }
};

TEST_F(MergeTest, TwoPatchesMergeToAViewProgram) {
    int status = -5;
    patch_merge((dir / "two.out").string(), MERGE_VIEW, &status, 0);
    EXPECT_EQ(status, 0);
    const std::string out = masked(slurp(dir / "two.out"));
    expect_golden(out, "two.out");
    // One colour line per patch, each after its patch's origin line.
    const size_t a = out.find(";Original file: <dig>/patch_a.dig\nM1003  ; Backplot color\n");
    const size_t b = out.find(";Original file: <dig>/patch_b.dig\nM1012  ; Backplot color\n");
    EXPECT_NE(a, std::string::npos);
    EXPECT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
}

TEST_F(MergeTest, TwoPatchesMergeToADxfDrawingWithLayerAndColour) {
    int status = -5;
    patch_merge((dir / "two.dxf").string(), MERGE_DXF, &status, 0);
    EXPECT_EQ(status, 0);
    const std::string dxf = slurp(dir / "two.dxf");
    expect_golden(dxf, "two.dxf");
    EXPECT_EQ(dxf.rfind("  0\nENDSEC\n  0\nEOF\n"), dxf.size() - 19);
    // Patch a: the row X0 -> X0.25 -> X0.5 on layer 7 in colour 3.
    EXPECT_NE(dxf.find("  8\n7\n  62\n3\n  6\nCONTINUOUS\n  10\n   0.0000\n  20\n   0.0000\n  30\n"
                       "  -0.2000\n  11\n   0.2500\n  21\n   0.0000\n  31\n  -0.2100\n"),
              std::string::npos);
    // Patch b was digitized with A at 90 degrees about Y1 Z0 (work Y offset 1):
    // its point (0.25, 0.25, -0.15) turns back to Y 0.15, Z 0.25.
    EXPECT_NE(dxf.find("  8\n2\n  62\n12\n  6\nCONTINUOUS\n  10\n   0.0000\n  20\n   0.1000\n"
                       "  30\n   0.2500\n  11\n   0.2500\n  21\n   0.1500\n  31\n   0.2500\n"),
              std::string::npos);
}

TEST_F(MergeTest, OutputFailuresAreReportedAndNoTruncatedDrawingStays) {
    // A missing patch: the old drawing stays as it was, the failure is the status.
    make("two.dxf", "old drawing");
    patch_table_add("missing.dig", 1, 1);
    key_queue_init();
    key_queue_unget(' ');
    int status = 0;
    patch_merge((dir / "two.dxf").string(), MERGE_DXF, &status, 0);
    EXPECT_NE(status, 0);
    EXPECT_EQ(slurp(dir / "two.dxf"), "old drawing");
    EXPECT_FALSE(fs::exists(dir / "two.dxf.tmp"));
    // An output that cannot be opened is not a success.
    status = 0;
    patch_table_remove(2);
    patch_merge((dir / "nodir" / "two.out").string(), MERGE_VIEW, &status, 0);
    EXPECT_EQ(status, 201);
    // A write that fails leaves no output.
    osi_fault_disk_space(100);
    patch_merge((dir / "full.dxf").string(), MERGE_DXF, &status, 0);
    osi_fault_disk_space(-1);
    EXPECT_EQ(status, 203);
    EXPECT_FALSE(fs::exists(dir / "full.dxf"));
}

struct InverseTimeTest : DigDirTest {};

TEST_F(InverseTimeTest, ConvertsTheExampleAndKeepsEveryBlockOnItsLine) {
    const fs::path in = fixture("inv_example.nc");
    job_data.current_job_path[0] = 0;
    int status = -1;
    convert_to_inverse_time(in.string(), 0, &status);
    EXPECT_EQ(status, 0);
    const std::string out = slurp(in.string() + ".inv");
    expect_golden(out, "inv_example.nc.inv");
    // After the G93 block s = 10; a move of 2 at F10 gives raw 20, s = 12.5.
    EXPECT_NE(out.find("G1 X0.0 Y0.0 Z0.0 F10.000000\nX2.000000 F12.5000  \n"), std::string::npos);
    // A block without F stays a block of its own.
    EXPECT_NE(out.find("\nX2.000000 Y1.000000 \nY3.000000 F"), std::string::npos);
    // G94 stays; after it a move with Z is copied, one without is dropped.
    EXPECT_NE(out.find("G94\nZ1.0\n"), std::string::npos);
    EXPECT_EQ(out.find("X5.0"), std::string::npos);
    EXPECT_EQ(std::string(job_data.current_job_path), in.string() + ".inv");
}

// A block that goes nowhere (the same point again, also right after the
// G93 block) has no length: it keeps the smoothed feed instead of pulling
// it towards zero, and the next move smooths on from there.
TEST_F(InverseTimeTest, ARepeatedPointKeepsTheSmoothedFeed) {
    FILE* in = std::tmpfile();
    FILE* out = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    std::fputs("G1 G93 X0.0 Y0.0 Z0.0\nX0.0 F10\nX2.0 F10\nX2.0 F10\nY0.0 Z0.0 F10\nX4.0 F10\n", in);
    std::rewind(in);
    inverse_time_stream(in, out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;)
        text += char(c);
    std::fclose(in);
    std::fclose(out);
    // s = 10 after G93; repeated: 10; a move of 2 at F10: 0.75 x 10 + 0.25 x 20
    // = 12.5; repeated twice: 12.5; 2 more: 0.75 x 12.5 + 0.25 x 20 = 14.375.
    EXPECT_EQ(text, "G1 X0.0 Y0.0 Z0.0 F10.000000\n"
                    "X0.000000 F10.0000  \n"
                    "X2.000000 F12.5000  \n"
                    "X2.000000 F12.5000  \n"
                    "Y0.000000 Z0.000000 F12.5000  \n"
                    "X4.000000 F14.3750  \n");
}

TEST_F(InverseTimeTest, FilesThatCannotBeOpenedAreReported) {
    int status = 0;
    convert_to_inverse_time((dir / "none.nc").string(), 0, &status);
    EXPECT_EQ(status, 201);
    EXPECT_FALSE(fs::exists(dir / "none.nc.inv"));
    const fs::path in = fixture("inv_example.nc");
    // A link planted at the output's old temporary name is never written through.
    std::ofstream(dir / "secret") << "keep\n";
    fs::create_symlink(dir / "secret", dir / "inv_example.nc.inv.tmp");
    convert_to_inverse_time(in.string(), 0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(dir / "secret"), "keep\n");
    fs::remove(dir / "inv_example.nc.inv.tmp");
    fs::remove(dir / "inv_example.nc.inv");
    osi_fault_disk_space(20);
    convert_to_inverse_time(in.string(), 0, &status);
    osi_fault_disk_space(-1);
    EXPECT_EQ(status, 203);
    EXPECT_FALSE(fs::exists(dir / "inv_example.nc.inv"));
}

struct TextExportTest : DigDirTest {};

TEST_F(TextExportTest, RotationsUndoneRowsBrokenAndGapsFilled) {
    const fs::path in = fixture("patch_b.dig");
    ASSERT_TRUE(is_digitize_file(in.string()));
    dig_header h;
    ASSERT_TRUE(read_dig_header(in.string(), &h));
    EXPECT_EQ(h.type, 0);
    EXPECT_EQ(h.first_x, 1);
    EXPECT_DOUBLE_EQ(h.x_step, 0.25);
    EXPECT_DOUBLE_EQ(h.a_angle, 90);
    EXPECT_DOUBLE_EQ(h.a_centre_y, 1);
    EXPECT_DOUBLE_EQ(h.wcs[1], 1);
    EXPECT_EQ(export_dig_text((dir / "patch_b.txt").string(), in.string()), 0);
    const std::string out = slurp(dir / "patch_b.txt");
    expect_golden(out, "patch_b.txt");
    // The traverse at the lowest Z from X0 to X0.75 skipped X0.25 and X0.5.
    EXPECT_NE(out.find("\n      X0.250000 "), std::string::npos);
    EXPECT_NE(out.find("\n      X0.500000 "), std::string::npos);
    // The second row starts after an empty line; Y 0.25 at Z -0.1 turns to Y 0.1, Z 0.25.
    EXPECT_NE(out.find("\n\nX0.000000  Y0.100000  Z0.250000 \n"), std::string::npos);
}

TEST_F(TextExportTest, NumberWordsAndPointWords) {
    struct {
        const char* text;
        bool ok;
        double value;
    } numbers[] = {{" -1.25 x", true, -1.25}, {"+.5", true, 0.5}, {"12", true, 12},
                   {"3.5y", true, 3.5},       {"- = 1", false, 0},  {"1.2.3", false, 0},
                   {"--1", false, 0},         {"", false, 0}};
    for (const auto& c : numbers) {
        double v = -99;
        EXPECT_EQ(parse_number_word(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    dig_point p{1, 2, 3, 4, 5};
    parse_point_words(&p, "x0.5 z-1.5 ");
    EXPECT_DOUBLE_EQ(p.x, 0.5);
    EXPECT_DOUBLE_EQ(p.y, 2);
    EXPECT_DOUBLE_EQ(p.z, -1.5);
    parse_point_words(&p, "g0 x9 y9 z9 ; no data");
    parse_point_words(&p, "  ; x7");
    EXPECT_DOUBLE_EQ(p.x, 0.5);
}

TEST_F(TextExportTest, TransformUndoesRotationsAtManyAngles) {
    // A point turned by A about the A centre comes back to where it was.
    for (double a = -180; a <= 180; a += 22.5) {
        dig_header h;
        h.a_centre_y = 0.7;
        h.a_centre_z = -0.3;
        h.wcs[1] = 2.0;
        h.wcs[2] = 0.5;
        const double cy = h.wcs[1] - h.a_centre_y, cz = h.wcs[2] - h.a_centre_z;
        const double y = 1.3, z = -0.4, r = a * M_PI / 180;
        // Turned by -A: what the probe saw with the axis at A.
        const double ys = cy + std::cos(-r) * (y - cy) - std::sin(-r) * (z - cz);
        const double zs = cz + std::cos(-r) * (z - cz) + std::sin(-r) * (y - cy);
        dig_point out;
        transform_point(h, dig_point{0.25, ys, zs, a, 0}, &out);
        EXPECT_NEAR(out.x, 0.25, 1e-12) << a;
        EXPECT_NEAR(out.y, y, 1e-12) << a;
        EXPECT_NEAR(out.z, z, 1e-12) << a;
    }
}

TEST_F(TextExportTest, NeverWritesOverItsInputAndZeroStepsEnd) {
    const fs::path txt = make("points.txt", "; containment radius = 1.0\nX1 Y2 Z3\n");
    EXPECT_EQ(export_dig_text(txt.string(), txt.string()), 3);
    const fs::path plain = make("plain.txt", "1 2 3\n");
    EXPECT_TRUE(text_export_onto_input(plain.string(), (dir / "." / "plain.txt").string()));
    EXPECT_FALSE(text_export_onto_input((dir / "plain2.txt").string(), plain.string()));
    EXPECT_EQ(slurp(txt), "; containment radius = 1.0\nX1 Y2 Z3\n");
    // A grid header with a zero step: a gap cannot loop without progress.
    const fs::path zero = make("zero.dig",
                               "; **************************** Graph Info *****\n"
                               "; Step Amount X axis = 0.0000, Step Amount Y axis = 0.0000\n"
                               "; Axis to move first is X axis\nG1 F3\nX0 Y0 Z-1 \nX0.1 Y0 Z-1 \n"
                               "X5 Y0 Z-1 \n");
    EXPECT_EQ(export_dig_text((dir / "zero.txt").string(), zero.string()), 0);
    EXPECT_EQ(export_dig_text((dir / "x.txt").string(), (dir / "none.dig").string()), 1);
    EXPECT_EQ(export_dig_text((dir / "nodir" / "x.txt").string(), zero.string()), 2);
}

} // namespace
