/*
 * Checks loading and saving of the coordinates file: the current layout, an older and shorter one,
 * a truncated file, a missing one and one under the legacy name. The builder takes the record
 * width and count, so it can imitate both the 16-double and the 4-double layout. Each test loads
 * the image into wcs_data and compares values, flags, reports and the file then on disk.
 */
#include "setup_fixture.h"

#include "zph10/setup/wcs_file.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

namespace {

// Records of n doubles: value = record * 10 + axis + 1.
std::vector<uint8_t> wcs_file(const std::string& header, int n, int records, bool rotations,
                              bool envelope) {
    byte_writer w;
    w.text(header, 40);
    // The value names its place: record 5, axis 4 holds 55. Records 4 and 5 are the travel limits
    // and the origins start at record 6, so origin 17, axis 2 is record 23 and holds 233.
    for (int r = 0; r < records; ++r)
        for (int a = 0; a < n; ++a)
            w.f64(a < 5 ? r * 10 + a + 1 : 0.0);
    if (rotations)
        for (int s = 0; s < 18; ++s)
            w.f64(0.5 * s);
    // Odd axes get -1 and -2. Even axes get a negative zero, which must count as not set and still
    // keep its sign bit through the round trip.
    if (envelope)
        for (int r = 0; r < 2; ++r)
            for (int a = 0; a < n; ++a)
                w.f64(a < 5 ? -(r + 1.0) * (a % 2) : 0.0);
    return w.b;
}

} // namespace

using WcsFile = SetupTest;

TEST_F(WcsFile, CurrentFileRoundTripsByteForByte) {
    auto bytes = wcs_file("ZPH10 v. 2.38 coordinates file\r\n\x1a", 16, 24, true, true);
    ASSERT_EQ(bytes.size(), WCS_FILE_SIZE);
    write_file("zph10m.wcs", bytes);
    load_wcs_file(HOME);
    EXPECT_TRUE(setup_reports.empty());
    EXPECT_EQ(wcs_data.return_points[0][0], 1.0);
    EXPECT_EQ(wcs_data.travel_limits[1][4], 55.0);
    EXPECT_EQ(wcs_data.wcs_origins[17][2], 233.0);
    EXPECT_EQ(wcs_data.wcs_rotation[17], 8.5);
    EXPECT_EQ(wcs_data.travel_limits_set[0], 1);
    EXPECT_EQ(wcs_data.envelope_minus_set[0], 0);
    EXPECT_EQ(wcs_data.envelope_plus_set[1], 1);
    EXPECT_EQ(wcs_data.wcs_file_resave, 0);
    ASSERT_TRUE(save_wcs_file(HOME));
    EXPECT_EQ(read_file("zph10m.wcs"), bytes);
}

TEST_F(WcsFile, OldFileEndingAfterSystemSixIsRewrittenInTheCurrentLayout) {
    // Twelve records of four doubles end after the sixth origin. Groups that are absent as a whole
    // are no read error and come out as zeros.
    write_file("zph10m.wcs", wcs_file("ZPH7 v. 8.10 coordinates file", 4, 12, false, false));
    load_wcs_file(HOME);
    EXPECT_FALSE(reported("@READ_ERROR_LOADING_WCS_MESSAGE"));
    EXPECT_EQ(wcs_data.wcs_origins[5][3], 114.0);
    EXPECT_EQ(wcs_data.wcs_origins[5][4], 0.0);
    EXPECT_EQ(wcs_data.wcs_origins[6][0], 0.0);
    EXPECT_EQ(wcs_data.wcs_rotation[0], 0.0);
    auto written = read_file("zph10m.wcs");
    ASSERT_EQ(written.size(), WCS_FILE_SIZE);
    // The origins start at 40 + 6 * 128 = 808. In the new layout a record takes 128 bytes, though
    // the old file used 32.
    EXPECT_EQ(read_f64(written, 808 + 5 * 128 + 3 * 8), 114.0);
    EXPECT_EQ(wcs_data.wcs_file_resave, 0);
}

TEST_F(WcsFile, PartlyPresentGroupIsAReadError) {
    auto bytes = wcs_file("ZPH10 v. 2.38 coordinates file", 16, 24, true, true);
    // Eight origins are complete and the ninth has only 40 of its 128 bytes. A group that is begun
    // but not finished must be reported, unlike one that is absent.
    bytes.resize(808 + 8 * 128 + 40); // ends inside system 9
    write_file("zph10m.wcs", bytes);
    load_wcs_file(HOME);
    EXPECT_TRUE(reported("@READ_ERROR_LOADING_WCS_MESSAGE"));
    EXPECT_EQ(read_file("zph10m.wcs").size(), WCS_FILE_SIZE); // rewritten
}

TEST_F(WcsFile, ZeroLimitsAreNotSetAndMissingFileIsCreated) {
    load_wcs_file(HOME);
    EXPECT_TRUE(reported("@CREATING_DEFAULT_WCS_MESSAGE"));
    EXPECT_EQ(wcs_data.travel_limits_set[2], 0);
    EXPECT_EQ(read_file("zph10m.wcs").size(), WCS_FILE_SIZE);
    struct stat st;
    ASSERT_EQ(stat(native("zph10m.wcs").c_str(), &st), 0);
    // Created as any new file is, like the other setup files.
    const mode_t mask = umask(0);
    // umask returns the current mask only by setting another, so the value read is put back at
    // once. With a mask of 022 the file must have mode 0644.
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(WcsFile, LegacyFileIsConvertedAndRemoved) {
    // The image already has the current layout, so the old name is what this test is about.
    write_file("zph10.wcs", wcs_file("ZPH10 v. 2.38 coordinates file", 16, 24, true, true));
    load_wcs_file(HOME);
    EXPECT_FALSE(exists("zph10.wcs"));
    EXPECT_EQ(read_file("zph10m.wcs").size(), WCS_FILE_SIZE);
}

// An axis's travel limits are in use when either of them is not 0: one limit
// at machine zero (Z -5 ... 0, X 0 ... 20) still bounds the axis.
TEST_F(WcsFile, OneLimitAtZeroStillSetsTheTravelLimits) {
    const struct {
        double minus, plus;
        int set;
    } cases[] = {{-5.0, 0.0, 1}, {0.0, 20.0, 1}, {-5.0, 3.0, 1}, {0.0, 0.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minus << " ... " << c.plus);
        auto bytes = wcs_file("ZPH10 v. 2.38 coordinates file", 16, 24, true, true);
        // The minus limits are the fifth record of 16 doubles, the plus
        // limits the sixth; Z is the third double of each.
        for (const auto& [record, value] : {std::pair{4, c.minus}, std::pair{5, c.plus}})
            std::memcpy(bytes.data() + 40 + record * 128 + 2 * 8, &value, 8);
        write_file("zph10m.wcs", bytes);
        load_wcs_file(HOME);
        EXPECT_EQ(wcs_data.travel_limits[0][2], c.minus);
        EXPECT_EQ(wcs_data.travel_limits[1][2], c.plus);
        EXPECT_EQ(wcs_data.travel_limits_set[2], c.set);
    }
}
