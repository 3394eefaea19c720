// Switches, exit statuses and the default configuration (-cc).
#include "setupconv/tests/conv_harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace conv_test;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// The table pins the exit statuses: 0 for help, 1 for no switch or an unknown one, 2 for a wrong
// word after a known switch, 7 for a file that cannot be loaded or opened. The args leave out the
// program name, because run() puts it in front.
TEST(CommandLine, SwitchesAndWordsGiveTheirStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* shows;
    } cases[] = {
        {{}, 1, "Usage:  ZPH10CONV <switch>"},
        {{"-h"}, 0, "-uc [cfg]    Update ZPH10.CFG"},
        {{"/?"}, 0, "Usage:"},
        {{"dc"}, 1, "Invalid arguments"},
        {{"-xx"}, 1, "Invalid arguments"},
        {{"-cc", "mill"}, 2, "Invalid argument after -cc"},
        {{"-ut", "tools"}, 2, "Invalid argument after -ut"},
        {{"-uc", "job"}, 2, "Invalid argument after -uc"},
        {{"-dc"}, 7, "Could not load the binary configuration file"},
        {{"-dp"}, 7, "Could not load the parameter file"},
        {{"-dj"}, 7, "Could not load the job file"},
        {{"-dt"}, 7, "Could not load the tool library"},
        {{"-dw"}, 7, "Could not load the work coordinate file"},
        {{"-uc"}, 7, "Could not open ZPH10.CFG"},
        {{"-ut", "ol"}, 7, "Could not open ZPH10.OL"},
    };
    for (const Case& c : cases) {
        // A new directory per case: a file left behind by one case could turn the 7 of the next
        // into a success. The last check wants the title line on failures too.
        WorkDir dir;
        RunResult r = dir.run(c.args);
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, c.shows)) << what << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, "ZPH10CONV setup file converter v2.38")) << r.out;
    }
}

TEST(DefaultConfig, WritesAValidConfigurationWithoutSerialNumber) {
    WorkDir dir;
    RunResult r = dir.run({"-cc"});
    ASSERT_EQ(r.status, 0) << r.out;
    // Without zph10m.cfg the lathe set is chosen.
    ASSERT_TRUE(dir.exists("zph10t.cfg"));
    std::vector<uint8_t> b = dir.read("zph10t.cfg");
    // 4142 bytes are an 80-byte header, 4060 bytes of body and a 2-byte CRC.
    ASSERT_EQ(b.size(), 4142u);
    // The string ends at the first zero byte, so its size is the length of the header text and the
    // loop below checks the padding from there up to byte 80.
    std::string header(reinterpret_cast<const char*>(b.data()));
    EXPECT_EQ(header, "ZPH10 Trionpanel-2 v. 2.38 setup file for KRN4 serial number "
                      "????????????\r\n\x1a");
    for (size_t i = header.size(); i < 80; ++i)
        EXPECT_EQ(b[i], 0) << i;
    // The CRC is stored low byte first and covers bytes 80 to 4139 only; the header text is
    // outside it.
    uint16_t stored = uint16_t(b[4140] | (b[4141] << 8));
    EXPECT_EQ(word_crc(b.data() + 80, 4060), stored);

    const size_t body = 80;
    EXPECT_EQ(b[body + 0], 'X');
    // Axis records are 112 bytes apart, so the letter of axis 3 is at 80 + 336 = 416.
    EXPECT_EQ(b[body + 3 * 112], 'B');
    // Counts per unit: 40000 is 5 revolutions times the 8000 counts checked in the next line.
    EXPECT_DOUBLE_EQ(get_f64(b, body + 41), 40000.0);
    EXPECT_EQ(get_i16(b, body + 73), 8000);
    EXPECT_EQ(get_i16(b, body + 1792 + 10), 3840);          // Kd
    EXPECT_EQ(get_i16(b, body + 2528 + 2), 20);             // machine units
    EXPECT_EQ(b[body + 2528 + 6], 15);                      // console row Trionpanel-2
    EXPECT_DOUBLE_EQ(get_f64(b, body + 2528 + 16), 3000.0); // maximum spindle speed
    // Nothing but the configuration and the language file.
    EXPECT_EQ(dir.snapshot().size(), 2u);
}

TEST(DefaultConfig, ReadoutVariantAndMillSet) {
    WorkDir dir;
    // An empty file is enough: the existence of zph10m.cfg selects the mill set, and -cc then
    // replaces it with a full one.
    dir.write("zph10m.cfg", {});
    // Upper case on purpose: switch and word must be accepted in either case.
    RunResult r = dir.run({"-CC", "DRO"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<uint8_t> b = dir.read("zph10m.cfg");
    ASSERT_EQ(b.size(), 4142u);
    EXPECT_FALSE(dir.exists("zph10t.cfg"));
    // The readout variant names axis 3 N, where the plain default above has B.
    EXPECT_EQ(b[80 + 3 * 112], 'N');
    EXPECT_DOUBLE_EQ(get_f64(b, 80 + 25), 9.1667);
    EXPECT_DOUBLE_EQ(get_f64(b, 80 + 112 + 25), 9.375);
    EXPECT_DOUBLE_EQ(get_f64(b, 80 + 2 * 112 + 17), 150.0);
}

TEST(DefaultConfig, WorksWithoutLanguageFile) {
    // No language.msg is copied here. The converter must report that and still finish with status
    // 0.
    WorkDir dir(false);
    RunResult r = dir.run({"-cc"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Unable to load language file language.msg")) << r.out;
    // Only that line: a missing file is not a read error.
    EXPECT_FALSE(contains(r.out, "Error reading line")) << r.out;
    EXPECT_EQ(dir.read("zph10t.cfg").size(), 4142u);
}

// The listings create nothing: a missing file is said to be missing, not
// "created from defaults".
TEST(CommandLine, ListingsOfMissingFilesCreateNothing) {
    for (const char* sw : {"-dt", "-dj", "-dw"}) {
        WorkDir dir;
        // With the empty marker in place the mill set is looked for, and the directory holds
        // exactly two files before the run.
        dir.write("zph10m.cfg", {});
        RunResult r = dir.run({sw});
        EXPECT_EQ(r.status, 7) << sw << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, "not found")) << sw << "\n" << r.out;
        EXPECT_FALSE(contains(r.out, "creating a default")) << sw << "\n" << r.out;
        EXPECT_EQ(dir.snapshot().size(), 2u) << sw; // the configuration and the language file
    }
    // A tool library without its offset file names the one that is missing.
    WorkDir dir;
    dir.write("zph10m.cfg", {});
    // After this the directory has a valid mill configuration, so the listing below fails because
    // of the tool files and not the configuration.
    ASSERT_EQ(dir.run({"-cc"}).status, 0);
    dir.write("zph10m.tl", {});
    RunResult r = dir.run({"-dt"});
    EXPECT_EQ(r.status, 7) << r.out;
    EXPECT_TRUE(contains(r.out, "zph10m.ol")) << r.out;
    // The empty library exists, so it must not be the file reported as missing.
    EXPECT_FALSE(contains(r.out, "not found, nothing to list: zph10m.tl")) << r.out;
}

TEST(DefaultConfig, ReplacesTheFileByRenameAndBacksUpTheOldText) {
    WorkDir dir;
    dir.write_text("ZPH10.CFG", "old text configuration\n");
    // A second name of the old file: written in place, it would change too.
    dir.write_text("other", "untouched");
    // The hard link also makes zph10m.cfg exist, which selects the mill set. A rename gives that
    // name to a new file and leaves the bytes shared with "other" alone.
    ASSERT_EQ(link((dir / "other").c_str(), (dir / "zph10m.cfg").c_str()), 0);
    RunResult r = dir.run({"-cc"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("zph10m.cfg").size(), 4142u);
    std::vector<uint8_t> other = dir.read("other");
    EXPECT_EQ(std::string(other.begin(), other.end()), "untouched");
    EXPECT_FALSE(dir.exists("ZPH10.CFG"));
    std::vector<uint8_t> bak = dir.read("ZPH10CFG.BAK");
    EXPECT_EQ(std::string(bak.begin(), bak.end()), "old text configuration\n");
}

TEST(DefaultConfig, FailuresLeaveTheOldFilesInPlace) {
    {
        // An old backup is never overwritten.
        WorkDir dir;
        dir.write_text("ZPH10.CFG", "text");
        dir.write_text("ZPH10CFG.BAK", "older");
        RunResult r = dir.run({"-cc"});
        EXPECT_EQ(r.status, 7);
        EXPECT_TRUE(contains(r.out, "Backup file ZPH10CFG.BAK already exists.")) << r.out;
        EXPECT_TRUE(dir.exists("ZPH10.CFG"));
        // The backup step comes first, so its failure must leave no new configuration behind.
        EXPECT_FALSE(dir.exists("zph10t.cfg"));
    }
    {
        // The configuration cannot be written: the backup goes back.
        WorkDir dir;
        dir.write_text("ZPH10.CFG", "text");
        // A directory that is not empty cannot be replaced by renaming a file onto it, whatever
        // rights the user has, so the save fails even when the tests run as root. Its name also
        // selects the mill set.
        fs::create_directory(dir / "zph10m.cfg");
        dir.write_text("zph10m.cfg/keep", "x");
        RunResult r = dir.run({"-cc"});
        EXPECT_EQ(r.status, 7) << r.out;
        EXPECT_TRUE(contains(r.out, "Could not save the binary configuration file")) << r.out;
        // By the time the save fails the text file has already been renamed, so finding it under
        // its old name shows that the rename was undone.
        EXPECT_TRUE(dir.exists("ZPH10.CFG"));
        EXPECT_FALSE(dir.exists("ZPH10CFG.BAK"));
    }
}
