/*
 * Builds parameter files byte by byte, has the setup code load them, and checks the numbers left
 * in machine_info and the files left in the home directory. The version in the header text decides
 * which layout and which migrations a load applies. Results live in global state, so where a test
 * loads twice, the second load has to replace or clear what the first one left.
 */
#include "setup_fixture.h"

#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

#include <climits>
#include <cmath>

namespace {

// A parameter file is a 40-byte header, `count` doubles and then ten-byte records, each a 16-bit
// parameter number and a double. With 200 values and two records that is 40 + 1600 + 20 = 1660
// bytes. Numbers in `values` index the array directly, so they must be below `count`; those in
// `extended` are written as given, in the order given.
std::vector<uint8_t> parameter_file(const std::string& header, int count,
                                    const std::vector<std::pair<int, double>>& values,
                                    const std::vector<std::pair<int, double>>& extended) {
    std::vector<double> p(size_t(count), 0.0);
    for (auto [n, v] : values)
        p[size_t(n)] = v;
    byte_writer w;
    w.text(header, 40);
    for (double v : p)
        w.f64(v);
    for (auto [n, v] : extended)
        w.i16(n).f64(v);
    return w.b;
}

} // namespace

using MachineParams = SetupTest;

TEST_F(MachineParams, AccessByNumber) {
    int status = -1;
    double value = 0;
    parm_set(machine_info, 296, 2.0, &status);
    EXPECT_EQ(status, 0);
    parm_get(machine_info, 296, &value, &status);
    EXPECT_EQ(status, 0);
    EXPECT_DOUBLE_EQ(value, 2.0);
    // An unknown number must leave the caller's value as it was, so a marker is set before the
    // failing read.
    value = 5.5;
    parm_get(machine_info, 300, &value, &status);
    EXPECT_EQ(status, STATUS_PARM_UNKNOWN);
    EXPECT_DOUBLE_EQ(value, 5.5);
    parm_set(machine_info, -1, 1.0, &status);
    EXPECT_EQ(status, STATUS_PARM_UNKNOWN);
    // The stored 257.4 counts as the integer 257, which is 0x101. The mask 0x102 shares only bit
    // 0x100 with it, and parm_bits_set is false because it wants every bit of the mask.
    parm_set(machine_info, 94, 257.4, &status);
    EXPECT_EQ(parm_masked_bits(94, 0x100), 0x100);
    EXPECT_TRUE(parm_has_bits(94, 0x101));
    EXPECT_FALSE(parm_bits_set(94, 0x102));
}

TEST(ParameterDefinitions, Columns) {
    struct {
        int n, unit_class, flags, axis;
    } cases[] = {
        {133, 3, 5, 1}, {132, 3, 5, 4}, {136, 0, 5, 4},  {139, 0, 5, 3},  {52, 1, 0, 1},
        {48, 0, 0, -2}, {13, 1, 1, 0},  {20, 2, 1, -2},  {22, 3, 5, 1},   {24, 3, 5, 3},
        {166, 0, 5, 4}, {169, 0, 5, 3}, {96, 1, 5, 1},   {157, 1, 5, 1},  {152, 0, 1, -1},
        {101, 1, 1, 2}, {37, 4, 0, -2}, {171, 0, 0, -2}, {170, 0, 0, -2}, {55, 0, 0, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parm_unit_class(c.n), c.unit_class) << c.n;
        EXPECT_EQ(parm_flags(c.n), c.flags) << c.n;
        EXPECT_EQ(parm_axis_index(c.n), c.axis) << c.n;
    }
}

TEST_F(MachineParams, Validation) {
    double* p = machine_info->p;
    p[39] = 0;   // default 120
    p[47] = 0;   // default 0 below the minimum 1
    p[0] = 3.6;  // rounded
    p[32] = 500; // raised to the minimum
    p[9] = 25;   // lowered to the maximum
    p[13] = 55;  // units-known row
    // The 0 says that the units are not known, so P13 keeps 55 here; the later call with 1 lowers
    // it to 9.9999.
    validate_machine_parameters(machine_info, 0);
    EXPECT_EQ(p[39], 120);
    EXPECT_EQ(p[47], 1);
    EXPECT_EQ(p[0], 4);
    EXPECT_EQ(p[32], 1200);
    EXPECT_EQ(p[9], 19);
    EXPECT_EQ(p[13], 55); // left alone without known units
    EXPECT_EQ(p[29], 0);

    p[20] = 100;
    p[29] = 90; // below P20: raised to it
    // P30 is compared with the P29 already corrected: 50 rises to 100, not to the 90 set above, so
    // P29 has to be handled first.
    p[30] = 50; // below P29: raised to it
    validate_machine_parameters(machine_info, 1);
    EXPECT_EQ(p[13], 9.9999);
    EXPECT_EQ(p[29], 100);
    EXPECT_EQ(p[30], 100);
    EXPECT_EQ(p[14], 10); // inch default

    control_info.default_units_of_measure = 21;
    p[14] = 0;
    p[13] = 0;
    validate_machine_parameters(machine_info, 1);
    EXPECT_EQ(p[14], 254);
    EXPECT_EQ(p[13], 1.27);
}

TEST_F(MachineParams, CurrentFileRoundTripsByteForByte) {
    // The header's control bytes and the zeros count too: P47 is 0 here and must be saved as 0,
    // although validate_machine_parameters would make it 1.
    auto bytes = parameter_file("ZPH10 v. 2.38 parameters file\r\n\x1a", 200,
                                {{9, 2}, {39, 150}, {143, 2}, {199, 7}}, {{295, 1.5}, {296, 3}});
    write_file("zph10m.prm", bytes);
    ASSERT_EQ(load_parameter_file(HOME), 0);
    EXPECT_EQ(machine_info->p[39], 150);
    EXPECT_EQ(machine_info->p[143], 2); // no migration for a current file
    double value = 0;
    int status = 0;
    parm_get(machine_info, 295, &value, &status);
    EXPECT_EQ(value, 1.5);
    EXPECT_TRUE(setup_reports.empty());
    ASSERT_TRUE(save_parameter_file(HOME));
    EXPECT_EQ(read_file("zph10m.prm"), bytes);
}

TEST_F(MachineParams, OldFilesAreMigrated) {
    // Version 5.10: 100 values, every migration applies.
    write_file("zph10m.prm",
               parameter_file("ZPH7 v. 5.10 parameters file", 100,
                              {{50, 5}, {51, 1}, {52, 2}, {53, 3}, {35, 9}, {39, 110}, {99, 4}},
                              {{296, 6}, {500, 1}}));
    ASSERT_EQ(load_parameter_file(HOME), 0);
    const double* p = machine_info->p;
    // The old P51, P52 and P53 move to P31, P32 and P33, and P50 moves to P55; the sources are
    // then cleared. P296 is 6 in the file but ends as P199, which is 0 because this file has only
    // 100 values.
    EXPECT_EQ(p[31], 1);
    EXPECT_EQ(p[32], 2);
    EXPECT_EQ(p[33], 3);
    EXPECT_EQ(p[55], 5);
    EXPECT_EQ(p[50] + p[51] + p[52] + p[53], 0);
    EXPECT_EQ(p[99], 4);
    EXPECT_EQ(p[100], 1);
    EXPECT_EQ(p[101], 0.1);
    EXPECT_EQ(p[102], 3);
    EXPECT_EQ(p[103], 50);
    EXPECT_EQ(p[106], 1);
    EXPECT_EQ(p[39], 200);
    EXPECT_EQ(p[35], 4);
    for (int n = 107; n < 200; ++n)
        EXPECT_EQ(p[n], 0) << n;
    EXPECT_EQ(machine_info->ext[1].value, 0); // P296 := P199

    // Version 8.10: 200 values; only the 8.2 row and P143 apply.
    write_file("zph10m.prm", parameter_file("ZPH7 v. 8.00 parameters file", 200,
                                            {{143, 2}, {199, 5}, {39, 110}}, {{296, 1}}));
    ASSERT_EQ(load_parameter_file(HOME), 0);
    EXPECT_EQ(machine_info->p[143], 3);
    EXPECT_EQ(machine_info->p[39], 110);
    EXPECT_EQ(machine_info->ext[1].value, 5);
}

TEST_F(MachineParams, MissingOrDamagedFileGivesDefaultsAndAFreshFile) {
    ASSERT_EQ(load_parameter_file(HOME), 0);
    EXPECT_TRUE(reported("Could not open zph10.prm"));
    EXPECT_TRUE(reported("Using defaults"));
    EXPECT_EQ(machine_info->p[8], 2);
    EXPECT_EQ(machine_info->p[74], 4);
    EXPECT_EQ(machine_info->p[81], -1);
    EXPECT_EQ(machine_info->p[84], 3);
    EXPECT_EQ(machine_info->p[39], 120);
    EXPECT_EQ(read_file("zph10m.prm").size(), 1640u + 20u);

    setup_reports.clear();
    auto truncated = parameter_file("ZPH10 v. 2.38 parameters file", 200, {{39, 150}}, {});
    // The 860 bytes after the header hold 107 doubles and half of another. P39 at offset 352 is
    // intact, yet its 150 is dropped: a short file is rejected as a whole and defaults take its
    // place.
    truncated.resize(900);
    write_file("zph10m.prm", truncated);
    ASSERT_EQ(load_parameter_file(HOME), 0);
    EXPECT_TRUE(reported("Could not read zph10.prm"));
    EXPECT_EQ(machine_info->p[39], 120);
    EXPECT_EQ(read_file("zph10m.prm").size(), 1660u);
}

TEST_F(MachineParams, LegacyFileIsConvertedAndRemoved) {
    // A partial last extended record is ignored.
    auto legacy = parameter_file("ZPH10 v. 2.38 parameters file", 200, {{39, 130}}, {{296, 4}});
    legacy.resize(legacy.size() + 5);
    write_file("zph10.prm", legacy);
    ASSERT_EQ(load_parameter_file(HOME), 0);
    EXPECT_EQ(machine_info->p[39], 130);
    EXPECT_EQ(machine_info->ext[1].value, 4);
    EXPECT_FALSE(exists("zph10.prm"));
    ASSERT_TRUE(exists("zph10m.prm"));
    EXPECT_EQ(read_f64(read_file("zph10m.prm"), 40 + 39 * 8), 130);
}

TEST_F(MachineParams, AsStoredReadsWithoutStepsAndClearsOnFailure) {
    setup_load_options.as_stored = true;
    setup_load_options.write_back = false;
    auto old = parameter_file("ZPH7 v. 5.10 parameters file", 100,
                              {{50, 5}, {35, 9}, {39, 110}, {99, 4}}, {});
    write_file("zph10m.prm", old);
    ASSERT_EQ(load_parameter_file(HOME), 0);
    EXPECT_EQ(machine_info->p[50], 5);
    EXPECT_EQ(machine_info->p[55], 0);
    EXPECT_EQ(machine_info->p[35], 9);
    EXPECT_EQ(machine_info->p[39], 110);
    EXPECT_EQ(machine_info->p[99], 4);
    EXPECT_EQ(machine_info->p[100], 0); // 100 values before 5.255
    EXPECT_EQ(read_file("zph10m.prm"), old);

    // The first load left 5 in P50 and 9 in P35, so the zeros checked below show that a failed
    // load clears the numbers. With write_back off, no new file appears either.
    std::remove(native("zph10m.prm").c_str());
    ASSERT_EQ(load_parameter_file(HOME), 0);
    EXPECT_TRUE(reported("Could not open zph10.prm"));
    for (int n = 0; n < MAX_MACHINE_PARMS; ++n)
        ASSERT_EQ(machine_info->p[n], 0) << n; // no defaults
    EXPECT_TRUE(home_listing().empty());
}

TEST_F(MachineParams, NonFiniteValuesAreInvalidAndGetTheirDefaults) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    auto bytes = parameter_file("ZPH10 v. 2.38 parameters file\r\n\x1a", 200,
                                {{11, nan}, {20, nan}, {29, inf}, {34, -inf}, {39, nan}},
                                {{295, nan}});
    write_file("zph10m.prm", bytes);
    ASSERT_EQ(load_parameter_file(HOME), 0);
    for (int n : {11, 20, 29, 34, 39})
        EXPECT_TRUE(std::isfinite(machine_info->p[n])) << n;
    double value = 1;
    int status = 0;
    parm_get(machine_info, 295, &value, &status);
    EXPECT_EQ(value, 0);

    // Validation alone, also with the minimum taken from a NaN parameter.
    double* p = machine_info->p;
    // Ordered comparisons with NaN are false, so a plain range check would let it pass. P20 is
    // also the lower limit of P29, so P29 can end up right only if P20 is made finite.
    p[20] = nan;
    p[29] = nan;
    p[39] = nan;
    validate_machine_parameters(machine_info, 1);
    EXPECT_TRUE(std::isfinite(p[20]));
    EXPECT_GE(p[29], p[20]);
    EXPECT_EQ(p[39], 120);
}

// Converting a double outside the range of int is undefined behaviour in C++, so the value has to
// be limited before any cast: 1e300 gives INT_MAX. Fractions drop toward zero, -3.9 to -3, and NaN
// gives 0.
TEST(ParmInt, TruncatesAndSaturates) {
    struct Case {
        double in;
        int out;
    } cases[] = {{0.0, 0},        {3.9, 3},           {-3.9, -3},          {std::nan(""), 0},
                 {1e300, INT_MAX}, {-1e300, INT_MIN}, {HUGE_VAL, INT_MAX}, {2147483647.0, INT_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(parm_int(c.in), c.out) << c.in;
}
