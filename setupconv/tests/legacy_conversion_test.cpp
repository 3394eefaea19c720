// -uc and -ut on hand-made legacy text files of several versions.
#include "setupconv/tests/conv_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace conv_test;

namespace {

// A ZPH10.CFG of version v, written line by line from the old controls'
// layout: axis i has pitch 5 + i, 8000 counts, limits 1 2, homes 3 4 (from
// 2.22), axis 1 reversed, deadstart 2.5 (from 2.192).
std::string legacy_cfg(double v, bool z_reference = true) {
    // The layout limits such as 2.215 and 3.205 lie between version numbers, so a comparison never
    // depends on how a decimal like 2.2 is rounded. Most values differ from one another, so a
    // field read from the wrong column shows up in the checks.
    std::ostringstream s;
    char version[16];
    // %g drops trailing zeros, so 3.5 is written as 3.5 and 2.2 as 2.2, without padding.
    std::snprintf(version, sizeof version, "%g", v);
    s << "ZPH10 MC-2 v. " << version << " setup file\n";
    s << "Axis  Pitch Counts Slow Fast Max Lash Limits Homes Rev Deadstart\n";
    const char letters[] = "XYZBN";
    for (int i = 0; i < 5; ++i) {
        // The addition binds tighter than the stream operator: axis 0 gets 5.0 and axis 4 gets
        // 9.0.
        s << letters[i] << " " << 5 + i << ".0 8000 1.5 100.0 300.0 0.001 1 2";
        if (v > 2.215) s << " 3 4";
        s << (i == 1 ? " Y" : " N");
        // Older files have one more column here. Version 2.19 thus ends its axis lines with 9.9,
        // version 2.2 with 9.9 2.5, and version 3.5 with 2.5 alone after the homes.
        if (v < 2.215) s << " 9.9";
        if (v > 2.191) s << " 2.5";
        s << "\n";
    }
    s << "PID caption\n";
    for (int i = 0; i < 5; ++i) {
        s << letters[i] << " 300 32000 2 7 3840";
        if (v > 3.185) s << " 11";
        // From here on the acceleration and the velocity step are on the PID line: 0.75 and 4.5
        // are the values expected for 3.5.
        if (v > 3.205) s << " 0.75 4.5 13";
        s << "\n";
    }
    if (v < 3.995) {
        // Files before 3.995 may have a Z reference block ahead of the general caption or leave it
        // out; z_reference selects which of the two forms is written.
        if (z_reference)
            s << "Z Reference\n  Not Set 2.0 1.5 L\nGeneral caption\n";
        else
            s << "General caption\n";
    } else {
        s << "General caption\n";
    }
    s << "71 0.0 0.25";
    if (v < 3.995) s << " 1.0";
    s << " Y N X";
    // Up to 2.195 a single 0.6 serves all axes. After that there are five values, one per axis, so
    // axis 4 is expected to get 0.5. From 3.205 they are gone from this line.
    if (v < 3.205) {
        if (v <= 2.195)
            s << " 0.6";
        else
            s << " 0.1 0.2 0.3 0.4 0.5";
    }
    // The maximum spindle speed moves here from the spindle line further down, with a different
    // value, 4500 instead of 2500, so the test can tell which line was read.
    if (v > 3.205) s << " 4500.0 70";
    s << "\n";
    if (v < 3.995) s << "Program caption\nPART1.NC\n";
    // The console is a number from 3.175 on and a blank column before.
    if (v >= 3.175)
        s << "Console #4 o\n";
    else
        s << "Console   o\n";
    s << "PLC L\n";
    s << (v < 3.205 ? "2500.0 spindle\n" : "spindle\n");
    // The 15 blanking minutes follow the 1.0 on the same line from 3.205 on. Version 3.15 has them
    // on a line of their own, and 2.2 has none, hence the 0 expected for it.
    if (v > 2.195) s << "1.0" << (v >= 3.205 ? " 15" : "") << "\n";
    if (v > 3.025 && v < 3.205) s << "15\n";
    // Version 3.15 writes 0.1 0.2 5, version 3.5 a caption and then 0.1 0.2 5 6 7. The 0.1 ends up
    // in parameter 73 and the 5 in parameter 81.
    if (v > 3.135) {
        if (v > 3.205) s << "Clearance caption\n";
        s << "0.1 0.2";
        if (v > 3.145) s << " 5";
        if (v > 3.185) s << " 6 7";
        s << "\n";
    }
    // Only this range has the five velocity steps on a line of their own, which gives the 4.0
    // expected for 3.15.
    if (v > 3.145 && v < 3.205) s << "4.0 4.0 4.0 4.0 4.0\n";
    return s.str();
}

constexpr size_t BODY = 80;
// The control block starts at byte 2608 of the file; offsets given with CONTROL count from there.
constexpr size_t CONTROL = BODY + 2528;

double axis_f64(const std::vector<uint8_t>& b, int axis, size_t off) {
    // Axis 4, offset 49 is byte 80 + 448 + 49 = 577.
    return get_f64(b, BODY + size_t(axis) * 112 + off);
}

} // namespace

// One version is taken from each stretch of the layout, and the table lists only the fields whose
// place or default depends on the version. The checks without a table column must hold for all of
// them.
TEST(LegacyConfig, VersionsConvertFieldByField) {
    struct Case {
        double v;
        double accel_axis4; // byte-49 real of axis 4
        double delta_vmax;  // axis 0
        int ki;             // PID word 3
        int kv1;            // PID word 4
        int home_minus;
        int console_row;
        double spindle_max;
        int blank_minutes;
        double p81;
        int display_units;
    } cases[] = {
        // 2.19: one byte-49 real for all axes, no home inputs. Console MC-2 by
        // number: 1 before 3.175 (no MC-2 row of type 1: row 0), 4 after (row 1).
        {2.19, 0.6, 3.0, 512, 0, 0, 0, 2500.0, 0, 0.0, 20},
        {2.2, 0.5, 3.0, 512, 0, 0, 0, 2500.0, 0, 0.0, 20},
        {3.15, 0.5, 4.0, 512, 0, 3, 0, 2500.0, 15, 5.0, 20},
        {3.5, 0.75, 4.5, 512, 11, 3, 1, 4500.0, 15, 5.0, 20},
    };
    for (const Case& c : cases) {
        WorkDir dir;
        // Selects the mill set; the conversion then writes the real configuration under the same
        // name.
        dir.write("zph10m.cfg", {});
        dir.write_text("ZPH10.CFG", legacy_cfg(c.v));
        // This is no job format, yet the conversion succeeds: the new job takes its program name
        // from ZPH10.CFG, and this file only has to turn up as a backup.
        dir.write_text("ZPH10.JOB", "old job");
        RunResult r = dir.run({"-uc"});
        ASSERT_EQ(r.status, 0) << c.v << "\n" << r.out;
        std::vector<uint8_t> b = dir.read("zph10m.cfg");
        ASSERT_EQ(b.size(), 4142u) << c.v;
        EXPECT_EQ(uint16_t(b[4140] | (b[4141] << 8)), word_crc(b.data() + BODY, 4060)) << c.v;
        EXPECT_EQ(b[BODY + 112], 'Y') << c.v;
        EXPECT_DOUBLE_EQ(axis_f64(b, 1, 25), 6.0) << c.v;
        // Pitch 6 times 8000 counts is 48000, negative because axis 1 has Y in the Rev column.
        EXPECT_DOUBLE_EQ(axis_f64(b, 1, 41), -48000.0) << c.v; // reversed
        EXPECT_DOUBLE_EQ(axis_f64(b, 0, 41), 40000.0) << c.v;
        EXPECT_DOUBLE_EQ(axis_f64(b, 4, 49), c.accel_axis4) << c.v;
        EXPECT_DOUBLE_EQ(axis_f64(b, 0, 65), c.delta_vmax) << c.v;
        EXPECT_EQ(b[BODY + 77], c.home_minus) << c.v;
        EXPECT_EQ(get_i16(b, BODY + 1792 + 6), c.ki) << c.v;
        EXPECT_EQ(get_i16(b, BODY + 1792 + 8), c.kv1) << c.v;
        EXPECT_EQ(get_i16(b, CONTROL + 2), 21) << c.v; // 71 - 50
        EXPECT_EQ(get_i16(b, CONTROL + 0), c.display_units) << c.v;
        EXPECT_EQ(get_i16(b, CONTROL + 4), 2) << c.v; // PLC lite
        EXPECT_EQ(b[CONTROL + 6], c.console_row) << c.v;
        EXPECT_EQ(b[CONTROL + 7], 1) << c.v; // console option
        EXPECT_DOUBLE_EQ(get_f64(b, CONTROL + 16), c.spindle_max) << c.v;
        // Minutes are stored as milliseconds: 15 becomes 900000.
        EXPECT_EQ(get_i32(b, CONTROL + 30), c.blank_minutes * 60000) << c.v;

        std::vector<uint8_t> job = dir.read("zph10m.job");
        ASSERT_EQ(job.size(), 8935u) << c.v;
        // The text has the bare name PART1.NC; a name without a drive gets the program directory
        // in front.
        EXPECT_STREQ(reinterpret_cast<const char*>(job.data() + 40),
                     "C:\\ZPH10\\NCFILES\\PART1.NC");
        EXPECT_DOUBLE_EQ(get_f64(job, 156), 0.25) << c.v; // edge finder
        EXPECT_EQ(get_i16(job, 529 + 4), 1) << c.v;       // Z referenced

        std::vector<uint8_t> prm = dir.read("zph10m.prm");
        // A 40-byte header and 200 reals of 8 bytes make 1640; parameter n is at 40 + 8 * n.
        ASSERT_GE(prm.size(), 1640u) << c.v;
        EXPECT_DOUBLE_EQ(get_f64(prm, 40 + 8 * 8), 2.0) << c.v;
        // Files up to 3.145 have no such value, so -1 is expected and the 0.0 in the table is not
        // used for them.
        EXPECT_DOUBLE_EQ(get_f64(prm, 40 + 81 * 8), c.v > 3.145 ? c.p81 : -1.0) << c.v;
        // Without the clearance line, which begins after 3.135, the default 0.05 applies.
        EXPECT_DOUBLE_EQ(get_f64(prm, 40 + 73 * 8), c.v > 3.135 ? 0.1 : 0.05) << c.v;

        // The text files are kept as backups.
        EXPECT_FALSE(dir.exists("ZPH10.CFG")) << c.v;
        // The backup name joins the old name and extension: ZPH10.CFG becomes ZPH10CFG.BAK.
        EXPECT_TRUE(dir.exists("ZPH10CFG.BAK")) << c.v;
        EXPECT_TRUE(dir.exists("ZPH10JOB.BAK")) << c.v;
    }
}

// Links planted at the setup files' names: the conversion changes no mode
// through them, and what they point at stays as it was.
TEST(LegacyConfig, LinkedSetupFilesKeepTheirTargetsModes) {
    WorkDir dir;
    dir.write_text("ZPH10.CFG", legacy_cfg(3.5));
    // The targets are inside the work directory, so the destructor removes them as well.
    fs::create_directories(dir / "outside");
    for (const char* name : {"ZPH10.JOB", "ZPH10.PRM"}) {
        const fs::path target = dir / "outside" / name;
        std::ofstream(target) << "not the converter's\n";
        // Read-only for the owner and nothing else. A mode change made through the link would show
        // up in the comparison after the run.
        fs::permissions(target, fs::perms::owner_read);
        fs::create_symlink(target, dir / name);
    }
    RunResult r = dir.run({"-uc"});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* name : {"ZPH10.JOB", "ZPH10.PRM"}) {
        SCOPED_TRACE(name);
        const fs::path target = dir / "outside" / name;
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read);
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not the converter's\n");
    }
}

// With no zph10m.cfg present the lathe names are used. Version 3.995 also covers the layout
// without a Z reference, a program name and the fourth general value.
TEST(LegacyConfig, LatheSetAndConfigurationOnly) {
    WorkDir dir;
    dir.write_text("ZPH10.CFG", legacy_cfg(3.995));
    RunResult r = dir.run({"-uc", "cfg"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("zph10t.cfg").size(), 4142u);
    EXPECT_FALSE(dir.exists("zph10t.job"));
    EXPECT_FALSE(dir.exists("zph10t.prm"));

    // A second directory is needed because the first run has already renamed ZPH10.CFG to its
    // backup.
    WorkDir full;
    full.write_text("ZPH10.CFG", legacy_cfg(3.995));
    r = full.run({"-uc"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(full.read("zph10t.job").size(), 8935u);
    EXPECT_GE(full.read("zph10t.prm").size(), 1640u);
    EXPECT_FALSE(full.exists("zph10m.job"));
    EXPECT_FALSE(full.exists("zph10m.prm"));
    // With position 0, rfind matches only at the start of the name, so this looks for leftover
    // work files with that prefix.
    for (const auto& [name, bytes] : full.snapshot())
        EXPECT_EQ(name.rfind(".zph10conv", 0), std::string::npos) << name;
}

TEST(LegacyConfig, RefusedFilesEndWithStatusSeven) {
    struct Case {
        std::string text;
        const char* shows;
    } cases[] = {
        {"ZPH10 MC-2 v. 4.5 setup\n", "ZPH10.CFG is a current setup file"},
        {"ZPH10 MC-2 v. 3.0 b setup\n", "ZPH10.CFG is a binary file"},
        {"ZPH10 MC-0 v. 3.0 setup\n", "Syntax error in line 1 of ZPH10.CFG"},
        {"no version here\n", "Syntax error in line 1 of ZPH10.CFG"},
        {legacy_cfg(3.5).substr(0, legacy_cfg(3.5).find("PID caption")), "Syntax error in line 8"},
    };
    for (const Case& c : cases) {
        WorkDir dir;
        dir.write_text("ZPH10.CFG", c.text);
        RunResult r = dir.run({"-uc"});
        EXPECT_EQ(r.status, 7) << c.shows << "\n" << r.out;
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Could not load the text configuration file"), std::string::npos);
        // Loading comes before the backup, so a refused file keeps its name.
        EXPECT_TRUE(dir.exists("ZPH10.CFG"));
        EXPECT_FALSE(dir.exists("ZPH10CFG.BAK"));
    }
}

TEST(LegacyConfig, ProgramPathWithDriveIsKept) {
    WorkDir dir;
    dir.write("zph10m.cfg", {});
    // Without the Z reference block, so this run also covers the other form of the general
    // section.
    std::string text = legacy_cfg(3.5, false);
    // 8 is the length of PART1.NC. The drive letter alone must keep the program directory from
    // being put in front.
    text.replace(text.find("PART1.NC"), 8, "D:PART1.NC");
    dir.write_text("ZPH10.CFG", text);
    RunResult r = dir.run({"-uc"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<uint8_t> job = dir.read("zph10m.job");
    EXPECT_STREQ(reinterpret_cast<const char*>(job.data() + 40), "D:PART1.NC");
}

TEST(LegacyConfig, SecondRunStopsAtTheExistingBackup) {
    WorkDir dir;
    dir.write("zph10m.cfg", {});
    dir.write_text("ZPH10.CFG", legacy_cfg(3.5));
    dir.write_text("ZPH10.PRM", "old parameters");
    ASSERT_EQ(dir.run({"-uc"}).status, 0);
    // Both text files are put back, with a different parameter text, so the comparison at the end
    // would notice if the second run had renamed or replaced either of them.
    dir.write_text("ZPH10.CFG", legacy_cfg(3.5));
    dir.write_text("ZPH10.PRM", "new parameters");
    auto before = dir.snapshot();
    RunResult r = dir.run({"-uc"});
    EXPECT_EQ(r.status, 7);
    for (const char* text : {"Backup file ZPH10CFG.BAK already exists.", "Remove or rename it",
                             "Could not back up the setup files"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // Equal snapshots mean that the run stopped before changing anything, including the binary
    // files of the first run.
    EXPECT_EQ(dir.snapshot(), before);
}

namespace {

// H counts down from 200 while T and D count up, so swapped columns are noticed. Tool 17 has
// spaces instead of a tab before its name, and a name too long for its field.
std::string legacy_tl(const char* version) {
    std::ostringstream s;
    s << "ZPH10 v. " << version << " tool table\n";
    for (int n = 1; n <= 200; ++n) {
        if (n == 17)
            s << "T17 H17 D17 FACE MILL 3IN DIA LONG\n";
        else
            s << "T" << n << " H" << 201 - n << " D" << n << "\tDRILL " << n << "\n";
    }
    return s.str();
}

// Length and diameter have different factors, 0.5 and 0.01, so that the two cannot be confused.
std::string legacy_ol() {
    std::ostringstream s;
    s << "ZPH10 v. 3.5 offset table\n";
    for (int n = 1; n <= 200; ++n)
        s << "H" << n << " " << n * 0.5 << " D" << n << " " << n * 0.01 << "\n";
    return s.str();
}

} // namespace

TEST(LegacyTools, ToolsAndOffsetsBecomeBinaryLibraries) {
    WorkDir dir;
    dir.write_text("ZPH10.TL", legacy_tl("3.2"));
    dir.write_text("ZPH10.OL", legacy_ol());
    RunResult r = dir.run({"-ut"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<uint8_t> tl = dir.read("zph10m.tl");
    // 40 header bytes and 201 records of 40 bytes: record 0 exists although the text starts at T1.
    // Record 17 is thus at 40 + 680 = 720.
    ASSERT_EQ(tl.size(), 8080u);
    auto rec = [&](int n) { return size_t(40 + n * 40); };
    EXPECT_EQ(get_i16(tl, rec(17) + 2), 17);
    // The name field keeps 19 characters and a terminating zero, which cuts LONG down to L.
    EXPECT_STREQ(reinterpret_cast<const char*>(tl.data() + rec(17) + 20), "FACE MILL 3IN DIA L");
    EXPECT_EQ(get_i16(tl, rec(1) + 2), 200); // H
    EXPECT_EQ(get_i16(tl, rec(1) + 0), 1);   // D
    EXPECT_STREQ(reinterpret_cast<const char*>(tl.data() + rec(5) + 20), "DRILL 5");
    EXPECT_EQ(get_i16(tl, rec(5) + 4), 9);   // coolant off
    EXPECT_EQ(get_i16(tl, rec(5) + 12), -1); // no bin
    std::vector<uint8_t> ol = dir.read("zph10m.ol");
    // 40 header bytes and 200 pairs of 4-byte reals. There is no record 0 here, so tool n is at 40
    // + (n - 1) * 8.
    ASSERT_EQ(ol.size(), 1640u);
    EXPECT_FLOAT_EQ(get_f32(ol, 40 + 9 * 8), 5.0f);     // tool 10 length
    EXPECT_FLOAT_EQ(get_f32(ol, 40 + 9 * 8 + 4), 0.1f); // tool 10 diameter
    EXPECT_TRUE(dir.exists("ZPH10TL.BAK"));
    EXPECT_TRUE(dir.exists("ZPH10OL.BAK"));
    EXPECT_FALSE(dir.exists("ZPH10.TL"));
}

TEST(LegacyTools, OnlyTheNamedTableAndItsFailures) {
    {
        WorkDir dir;
        dir.write_text("ZPH10.TL", legacy_tl("3.2"));
        dir.write_text("ZPH10.OL", legacy_ol());
        ASSERT_EQ(dir.run({"-ut", "ol"}).status, 0);
        EXPECT_TRUE(dir.exists("zph10m.ol"));
        EXPECT_FALSE(dir.exists("zph10m.tl"));
        // The word ol limits the run to the offsets; the tool table is neither converted nor
        // renamed.
        EXPECT_TRUE(dir.exists("ZPH10.TL"));
    }
    // The cases are a version too new, a table cut off after 500 characters, an empty file, and a
    // length that is not a number, where the message has to quote the line.
    struct Case {
        std::string file, text, word, shows;
    } cases[] = {
        {"ZPH10.TL", legacy_tl("4.2"), "tl", "ZPH10.TL is not an old text tool table"},
        {"ZPH10.TL", legacy_tl("3.2").substr(0, 500), "tl", "Error reading ZPH10.TL"},
        {"ZPH10.TL", "", "tl", "Error reading the header of ZPH10.TL"},
        {"ZPH10.OL", "ZPH10 v. 3.5\nH1 x D1 0.1\n", "ol", "H1 x D1 0.1"},
    };
    for (const Case& c : cases) {
        WorkDir dir;
        dir.write_text(c.file, c.text);
        RunResult r = dir.run({"-ut", c.word});
        EXPECT_EQ(r.status, 7) << c.shows;
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
        // A failed conversion must keep the text file and leave no half-written library.
        EXPECT_TRUE(dir.exists(c.file));
        EXPECT_FALSE(dir.exists("zph10m.tl"));
        EXPECT_FALSE(dir.exists("zph10m.ol"));
    }
}
