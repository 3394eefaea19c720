// The five listings of fixture files written byte by byte; listings write
// nothing.
#include "setupconv/tests/conv_harness.h"

#include <regex>

#include <gtest/gtest.h>

#include <cstring>

using namespace conv_test;

namespace {

// Values mostly grow with the axis index, so a listing that mixes up axes or columns no longer
// matches the golden text. The model goes into the header, where the tests use it to tell which
// file was read.
std::vector<uint8_t> config_image(const char* model) {
    Image im(4142);
    std::string header =
        std::string("ZPH10 ") + model + " v. 2.38 setup file for KRN4 serial number 1234 \r\n\x1a";
    im.text(0, header);
    const size_t body = 80;
    const char letters[] = "XYZAN";
    for (int i = 0; i < 5; ++i) {
        size_t a = body + size_t(i) * 112;
        im.u8(a, uint8_t(letters[i]));
        im.f64(a + 1, 10.0 + i);   // slow jog
        im.f64(a + 9, 200.0 + i);  // fast jog
        im.f64(a + 17, 400.0 + i); // maximum rate
        im.f64(a + 25, 4.0 + i);   // revolutions per unit
        im.f64(a + 33, 0.001 * i); // backlash
        im.f64(a + 41, 32000.0);
        im.f64(a + 49, 0.25);
        im.f64(a + 57, 2.0);
        im.f64(a + 65, 5.0);
        im.i16(a + 73, 8000 + i);
        im.u8(a + 75, uint8_t(i + 1));
        im.u8(a + 76, uint8_t(i + 11));
        im.u8(a + 77, uint8_t(i + 21));
        im.u8(a + 78, uint8_t(i + 31));
        // Each of these two flags is set for one axis only, a different one each time.
        im.u8(a + 79, i == 2);
        im.u8(a + 80, i == 0);
        // PID records are 46 bytes apart from body offset 1792, and only their first seven words
        // are filled here. The next table starts at 2680 with 50 bytes per axis.
        size_t p = body + 1792 + size_t(i) * 46;
        const int words[7] = {512, 100 + i, 200 + i, 32768 / 2, 300 + i, 768, 400 + i};
        for (int w = 0; w < 7; ++w)
            im.i16(p + size_t(w) * 2, words[w]);
        size_t d = body + 2680 + size_t(i) * 50;
        im.i16(d, 6);
        im.i16(d + 2, 10 + i);
        im.i16(d + 4, 30 * i);
        im.f64(d + 6, 1.5);
        im.f64(d + 14, 0.125);
        im.f64(d + 22, 2.25);
        im.f64(d + 30, 0.5);
        im.f64(d + 38, 0.0625);
    }
    size_t c = body + 2528;
    im.i16(c, 21);
    im.i16(c + 2, 20);
    im.i16(c + 4, 3);
    im.u8(c + 6, 0);
    im.u8(c + 7, 1);
    im.f64(c + 8, 100.0);
    im.f64(c + 16, 6000.0);
    im.i16(c + 26, 2);
    // Milliseconds, so 600000 is ten minutes.
    im.i32(c + 30, 600000);
    im.text(body + 2614, "e:\\jobs\\");
    // Has to come after the last change to the body: a byte set later would make the file fail its
    // check. The header is not covered, so any model name keeps the sum valid.
    uint16_t crc = word_crc(im.b.data() + body, 4060);
    im.i16(4140, crc);
    return im.b;
}

std::vector<uint8_t> parameter_image() {
    Image im(40 + 1600);
    im.text(0, "ZPH10 v. 2.38 parameters file\r\n\x1a");
    // Parameter n holds 1.5 * n, so a listed value shows which entry it came from: 30 belongs to
    // parameter 20.
    for (int n = 0; n < 200; ++n)
        im.f64(40 + size_t(n) * 8, n * 1.5);
    return im.b;
}

// level is the program stack level. The tables at p have 20 slots each: 20 names of 80 bytes fill
// p + 4 to p + 1603, and 4-byte entries follow in steps of 80 bytes. Level 1 therefore uses slots
// 0 and 1, and level 20 is one past the last slot.
std::vector<uint8_t> job_image(int level) {
    Image im(8935);
    im.text(0, "ZPH10 v. 2.38 job info file\r\n\x1a");
    im.text(40, "c:\\zph10\\ncfiles\\bracket.cnc");
    im.i16(120, 42); // part count
    im.i16(122, 90);
    im.f64(156, 0.2); // edge finder
    im.i16(164, 2);   // collection axis
    im.u8(166, 3);
    im.text(168, "CSV");
    // Five lines of 20 bytes fill 171 to 270, right up to the work coordinate block at 271.
    for (int i = 0; i < 5; ++i)
        im.text(171 + size_t(i) * 20, "G1 X" + std::to_string(i + 1));
    im.i16(271, 3); // work coordinate system
    for (int i = 0; i < 5; ++i) {
        im.f64(271 + 2 + 128 + size_t(i) * 8, 0.5 * i); // G52 shift
        im.i16(529 + size_t(i) * 2, i % 2);             // homed
        im.i16(636 + size_t(i) * 2, i < 2);             // reference set
        im.f64(668 + size_t(i) * 8, 1.25 + i);
    }
    const double first[] = {4.0, 3.0, 0.02, 0.03, 1.5, 0.2, 0.125};
    for (int i = 0; i < 7; ++i)
        im.f64(561 + size_t(i) * 8, first[i]);
    im.i16(561 + 56, 1);
    im.i16(561 + 60, 1);
    im.text(561 + 62, "DIGI1");
    im.f32(561 + 71, 3.0f);
    const double second[] = {2.0, 2.5, 0.01, 0.04};
    for (int i = 0; i < 4; ++i)
        im.f64(796 + size_t(i) * 8, second[i]);
    im.i16(796 + 32, 2);
    im.text(796 + 34, "DIGI2");
    im.f32(796 + 43, 6.0f);
    im.i16(796 + 47, 4);
    im.f64(796 + 49, 15.0);
    im.f64(796 + 57, 90.0);
    im.i16(796 + 65, 1);
    im.f64(796 + 67, 0.01);
    size_t p = 871;
    im.i32(p, level);
    im.text(p + 4, "c:\\zph10\\ncfiles\\main.cnc");
    im.text(p + 4 + 80, "c:\\zph10\\ncfiles\\sub.cnc");
    // 2023-06-15 14:30:20
    uint32_t t =
        (uint32_t(2023 - 1980) << 25) | (6u << 21) | (15u << 16) | (14u << 11) | (30u << 5) | 10u;
    // Packed date and time: the year counts from 1980, here 43, and seconds are stored halved, so
    // 20 is written as 10.
    im.i32(p + 1604, int32_t(t));
    im.i32(p + 1604 + 4, int32_t(t));
    im.i32(p + 1684, 3);
    im.i32(p + 1764, 1000);
    im.i32(p + 1764 + 4, 2000);
    im.i32(p + 1844, 120);
    im.i32(p + 1844 + 4, 7);
    im.i32(p + 1924, 4);
    im.i32(p + 1928, 2);
    im.i16(2837, 0); // forced tool change
    im.i16(6074, 1);
    size_t m = 6076;
    im.i16(m, 12);      // tool in spindle
    im.i16(m + 123, 5); // ATC error
    // Ten 4-byte reals from 0 to 2.25 take m + 125 to m + 164, so the next field starts at m +
    // 165.
    for (int i = 0; i < 10; ++i)
        im.f32(m + 125 + size_t(i) * 4, float(i) * 0.25f);
    im.i32(m + 165, 20000);
    return im.b;
}

// The tables follow each other without gaps: 4 rows of 128 bytes from 40, 2 from 552, 18 from 808,
// then 18 single reals from 3112 and 2 rows from 3256, ending at 3512. A row has room for 16
// reals, of which the first five are filled.
std::vector<uint8_t> wcs_image() {
    Image im(3512);
    im.text(0, "ZPH10 v. 2.38 coordinates file\r\n\x1a");
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 5; ++i)
            im.f64(40 + size_t(r) * 128 + size_t(i) * 8, r * 10.0 + i);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 5; ++i)
            im.f64(552 + size_t(r) * 128 + size_t(i) * 8, (r ? 20.0 : -20.0) - i);
    for (int s = 0; s < 18; ++s) {
        for (int i = 0; i < 5; ++i)
            im.f64(808 + size_t(s) * 128 + size_t(i) * 8, s + i * 0.1);
        im.f64(3112 + size_t(s) * 8, s * 0.01);
    }
    for (int i = 0; i < 5; ++i) {
        im.f64(3256 + size_t(i) * 8, -30.0 - i);
        im.f64(3256 + 128 + size_t(i) * 8, 30.0 + i);
    }
    return im.b;
}

std::vector<uint8_t> tool_image(const char* version) {
    Image im(8080);
    // Generation-7 header: its version is the bare number.
    im.text(0, std::string("ZPH7 v. ") + version + " tool file\r\n\x1a");
    for (int n = 0; n <= 200; ++n) {
        size_t r = 40 + size_t(n) * 40;
        im.i16(r, n);
        im.i16(r + 2, n);
        // Tools 1 to 3 get a code of their own and the others 9, so the listing shows several
        // coolant settings.
        im.i16(r + 4, n == 1 ? 7 : n == 2 ? 8 : n == 3 ? 12 : 9);
        im.i16(r + 6, n == 1 ? 3 : n == 2 ? 4 : 5);
        im.i32(r + 8, n * 100);
        // Tool 4 alone has bin data. With a version that predates these fields the listing must
        // ignore the 6 stored here.
        im.i16(r + 12, n == 4 ? 6 : -1);
        im.i16(r + 14, n == 4 ? 7 : 0);
        im.text(r + 20, n == 1 ? "END MILL 1/2" : "TOOL");
    }
    return im.b;
}

std::vector<uint8_t> offset_image() {
    Image im(1640);
    im.text(0, "ZPH10 v. 2.38 offset file\r\n\x1a");
    for (int n = 1; n <= 200; ++n) {
        // Tool n is stored at place n - 1. Multiples of 0.5 and 0.125 are exact in a 4-byte real,
        // so no rounding gets into the golden text.
        im.f32(40 + size_t(n - 1) * 8, n * 0.5f);
        im.f32(40 + size_t(n - 1) * 8 + 4, n * 0.125f);
    }
    return im.b;
}

// The listing without the title line.
std::string listing(const WorkDir& dir, const char* sw) {
    RunResult r = dir.run({sw});
    // Does not stop the test on failure, so the golden comparison still shows what was printed.
    EXPECT_EQ(r.status, 0) << sw << "\n" << r.out;
    // The title line carries the converter's version; left in, it would change the golden texts
    // with each new version.
    auto before = r.out.find('\n');
    return before == std::string::npos ? r.out : r.out.substr(before + 1);
}

} // namespace

TEST(Listings, EachListingOfAFixture) {
    WorkDir dir;
    dir.write("zph10m.cfg", config_image("MC-4"));
    dir.write("zph10m.prm", parameter_image());
    dir.write("zph10m.job", job_image(1));
    dir.write("zph10m.wcs", wcs_image());
    dir.write("zph10m.tl", tool_image("8.05"));
    dir.write("zph10m.ol", offset_image());
    // Taken after the last write, so the comparison at the end covers the listings alone.
    auto before = dir.snapshot();
    expect_golden("list_config.txt", listing(dir, "-dc"));
    expect_golden("list_parameters.txt", listing(dir, "-dp"));
    expect_golden("list_job.txt", listing(dir, "-dj"));
    expect_golden("list_wcs.txt", listing(dir, "-dw"));
    // Version 8.05 predates the ATC fields: every bin lists as -1.
    expect_golden("list_tools.txt", listing(dir, "/DT"));
    EXPECT_EQ(dir.snapshot(), before);
}

TEST(Listings, EdgeCasesOfTheListedFiles) {
    WorkDir dir;
    dir.write("zph10m.cfg", config_image("MC-4"));
    // Level 20 is outside slots 0 to 19, so the listing has to print the message instead of a
    // program stack.
    dir.write("zph10m.job", job_image(20));
    dir.write("zph10m.prm", parameter_image());
    EXPECT_NE(listing(dir, "-dj").find("No Job Progress Recorded.  Program Stack Level (PSL) = 20"),
              std::string::npos);
    // The listing places parameters 20 apart side by side: the first row has 0, 20, 40, 60 and 80,
    // with 80 * 1.5 = 120 at its end.
    std::string params = listing(dir, "-dp");
    EXPECT_NE(
        params.find(
            "\n  00     0.0000|  20    30.0000|  40    60.0000|  60    90.0000|  80   120.0000\n"),
        std::string::npos)
        << params;

    // Without zph10m.cfg the lathe set is listed; a legacy zph10.cfg comes first.
    WorkDir lathe;
    lathe.write("zph10t.cfg", config_image("MC-4"));
    EXPECT_NE(listing(lathe, "-dc").find("ZPH10 MC-4 v. 2.38"), std::string::npos);
    // The other model name shows which of the two files was read, as the contents are otherwise
    // equal.
    lathe.write("zph10.cfg", config_image("LC-5"));
    auto before = lathe.snapshot();
    std::string legacy = listing(lathe, "-dc");
    EXPECT_NE(legacy.find("ZPH10 LC-5 v. 2.38"), std::string::npos) << legacy;
    EXPECT_EQ(lathe.snapshot(), before);
}

TEST(Listings, DamagedFilesFailAndStayUntouched) {
    WorkDir dir;
    std::vector<uint8_t> cfg = config_image("MC-4");
    // Byte 200 is in the body, so one flipped bit makes the stored CRC wrong while the size stays
    // right.
    cfg[200] ^= 1;
    dir.write("zph10m.cfg", cfg);
    std::vector<uint8_t> wcs = wcs_image();
    // Cuts the 3512-byte file in the middle of its tables.
    wcs.resize(1000);
    dir.write("zph10m.wcs", wcs);
    auto before = dir.snapshot();
    RunResult r = dir.run({"-dc"});
    EXPECT_EQ(r.status, 7);
    EXPECT_NE(r.out.find("Could not load the binary configuration file"), std::string::npos);
    r = dir.run({"-dw"});
    EXPECT_EQ(r.status, 7) << r.out;
    // Damaged files must be left as they are, neither repaired nor replaced by defaults.
    EXPECT_EQ(dir.snapshot(), before);
}

TEST(Listings, TranslatedFormatWithOtherConversionsIsNotUsed) {
    WorkDir dir;
    std::vector<uint8_t> lang = dir.read("language.msg");
    std::string text(lang.begin(), lang.end());
    // The format receives a file name, so %d in first place does not fit. The entry is added at
    // the end under its own section, and the listing must still print the usual text.
    text += "\n[TEST]\neng: @LAST_JOB_FILE_FMT = \"Last job %d %s\\n\"\n";
    dir.write_text("language.msg", text);
    dir.write("zph10m.cfg", config_image("MC-4"));
    dir.write("zph10m.job", job_image(1));
    std::string out = listing(dir, "-dj");
    EXPECT_NE(out.find("Last job file: c:\\zph10\\ncfiles\\bracket.cnc"), std::string::npos) << out;
}

TEST(Listings, LongValuesAndTranslationsWidenTheLineInsteadOfAborting) {
    WorkDir dir;
    std::vector<uint8_t> lang = dir.read("language.msg");
    std::string text(lang.begin(), lang.end());
    // A 46-character part count text, a field width no printf can fill in
    // reasonable time, and a format whose conversions differ.
    auto replace_text = [&](const std::string& key, const std::string& value) {
        // The first group keeps everything up to the opening quote, so only the quoted English
        // text is replaced.
        const std::regex entry("(eng: " + key + " = )\"[^\"]*\"");
        text = std::regex_replace(text, entry, "$1\"" + value + "\"");
    };
    // This text has no line break at its end, so the next item follows directly after the 42.
    replace_text("@PART_COUNT_FMT", "Number of parts finished in this job so far %d");
    replace_text("@EDGE_FINDER_DIAM_FMT", "Edge %.2147483647f\\n");
    // Eight string conversions, which do not match what the listing passes; the run must still end
    // with status 0.
    replace_text("@AXIS_DENSITY_EXT_FMT", "%s%s%s%s%s%s%s%s");
    dir.write_text("language.msg", text);
    dir.write("zph10m.cfg", config_image("MC-4"));
    std::vector<uint8_t> job = job_image(1);
    // The finished job is put back into an Image to reuse its f64 writer for one changed field.
    Image im(job.size());
    im.b = job;
    im.f64(156, 1e11);
    dir.write("zph10m.job", im.b);
    std::string out = listing(dir, "-dj");
    // The count format is used as given, while the edge finder line shows its usual text with four
    // decimals: the format with the huge precision was passed over.
    EXPECT_NE(out.find("Number of parts finished in this job so far 42"
                       "Edge finder diameter: 100000000000.0000"),
              std::string::npos)
        << out;
    // Comes after the edge finder, so the listing went on past the long values.
    EXPECT_NE(out.find("Data collection axis:"), std::string::npos) << out;
}

TEST(Listings, LegacyNamedAndOldFilesAreListedAsStored) {
    WorkDir dir;
    dir.write("zph10m.cfg", config_image("MC-4"));
    // Only the configuration has a mill name; the other files are present under the zph10 names
    // alone, so the listings have to fall back on those.
    dir.write("zph10.job", job_image(1));
    dir.write("zph10.wcs", wcs_image());
    dir.write("zph10.tl", tool_image("8.05"));
    dir.write("zph10.ol", offset_image());
    // Version 5.10: the control would move P50 to P55 and set P35 to 4.
    Image prm(40 + 800);
    prm.text(0, "ZPH7 v. 5.10 parameters file\r\n\x1a");
    prm.f64(40 + 35 * 8, 9.0);
    prm.f64(40 + 50 * 8, 5.0);
    dir.write("zph10.prm", prm.b);
    auto before = dir.snapshot();
    // The same golden texts as for the zph10m names: the file name must make no difference to the
    // listing.
    expect_golden("list_job.txt", listing(dir, "-dj"));
    expect_golden("list_wcs.txt", listing(dir, "-dw"));
    expect_golden("list_tools.txt", listing(dir, "-dt"));
    std::string params = listing(dir, "-dp");
    // 35 keeps its 9 and 50 its 5, while 55 stays zero, so the listing shows the stored values and
    // not the converted ones.
    for (const char* entry : {"35     9.0000", "50     5.0000", "55     0.0000", "100     0.0000"})
        EXPECT_NE(params.find(entry), std::string::npos) << entry << "\n" << params;
    EXPECT_EQ(dir.snapshot(), before);
}
