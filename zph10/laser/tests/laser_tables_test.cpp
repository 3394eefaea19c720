// Tables from the laser instrument's data: every dialect, the outlier rule,
// the zero at the machine's zero, a compensated second run, and the files
// that are refused.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "laser_model_fixture.h"
#include "zph10/base/safe_write.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/tests/exec_fixture.h"
#include "zph10/executive/units_counts.h"
#include "zph10/laser/laser_ports.h"
#include "zph10/laser/laser_tables.h"
#include "zph10/setup/wcs_file.h"

namespace {

std::vector<std::string> asked, reported;
int answer = 324; // F10

int ask(const char* const* lines, int count) {
    std::string all;
    for (int i = 0; i < count; ++i)
        all += std::string(lines[i]) + "\n";
    asked.push_back(all);
    return answer;
}
void report(const char* text) {
    reported.push_back(text);
}

class LaserTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup(20);
        cncreg_set_home_directory("c:\\zph10\\");
        root.write("c/zph10/.keep", "");
        wcs_data = wcs_data_t{};
        for (int a = 0; a < 5; ++a) {
            axis_info[a].counts_per_unit = a < 3 ? 10000.0 : 0.0;
            axis_info[a].lash = 0.0;
            axis_info[a].direction_reversed = 0;
            axis_info[a].screw_comp = 0;
            axis_info[a].pitch = 0.2;
            wcs_data.travel_limits[1][a] = 10.0;
            wcs_data.travel_limits_set[a] = 1;
        }
        control_info.home_at_powerup = 0;
        {
            struct laser_ports ports;
            ports.ask = ask;
            ports.report = report;
            install_laser_ports(ports);
        }
        asked.clear();
        reported.clear();
        answer = 324;
        info = laser_info_t{0, 0, 0, 0.0, 10.0, 0.5, 0.0, 10.0, 2, 3.0, 100.0};
    }
    void TearDown() override {
        for (int a = 0; a < 5; ++a) {
            leadscrew_free_table(a);
            axis_info[a].screw_comp = 0;
            axis_info[a].counts_per_unit = 0.0;
        }
    }
    // Writes the model's reading as a data file and reads it.
    int read(const laser_model::reading_t& r, int dialect, bool file_mm, bool run = false) {
        root.write("c/zph10/laser.txt", laser_model::write_file(r, dialect, true, file_mm));
        info.laser_software = dialect;
        return laser_read_data_file(root.path("c/zph10/laser.txt").c_str(), &info, run);
    }
    int read_text(const std::string& text, int dialect = 0) {
        root.write("c/zph10/laser.txt", text);
        info.laser_software = dialect;
        return laser_read_data_file(root.path("c/zph10/laser.txt").c_str(), &info, false);
    }
    std::string last_report() const { return reported.empty() ? "" : reported.back(); }

    TempRoot root;
    laser_info_t info{};
    laser_model::curve_t curve;
};

// The table entry (counts) that cancels the model's error at x, zero at the
// machine's zero (the start).
double expected_counts(const laser_model::curve_t& c, double x, bool backward) {
    return -(c.at(x) + (backward ? c.backlash : 0.0) - c.at(0.0)) * 10000.0;
}

TEST_F(LaserTablesTest, EveryDialectGivesTheModelsCurve) {
    const auto passes = laser_model::plain_passes(0.0, 10.0, 0.5, 2);
    const auto reading = laser_model::measure(curve, passes);
    for (int dialect = 0; dialect < 3; ++dialect)
        for (bool file_mm : {false, true}) {
            SCOPED_TRACE("dialect " + std::to_string(dialect) + (file_mm ? " mm" : " inch"));
            leadscrew_free_table(0);
            axis_info[0].screw_comp = 0;
            info = laser_info_t{dialect, 0, 0, 0.0, 10.0, 0.5, 0.0, 10.0, 2, 3.0, 100.0};
            asked.clear();
            ASSERT_EQ(read(reading, dialect, file_mm), 1) << last_report();
            EXPECT_EQ(laser_data.n_points, 21);
            EXPECT_EQ(laser_data.n_runs, 4); // two runs: four passes
            EXPECT_EQ(asked.size(), 1u);     // the review only
            EXPECT_EQ(axis_info[0].screw_comp, 1);
            EXPECT_EQ(lead_screw_info[0].total_entries, 20);
            EXPECT_DOUBLE_EQ(lead_screw_info[0].interval, 0.5);
            EXPECT_EQ(lead_screw_info[0].total_length, 100000);
            EXPECT_NEAR(info.end_position, 10.0, 1e-6);
            EXPECT_EQ(info.units, file_mm ? 1 : 0);
            // Within the noise of two readings and the file's rounding.
            const double band = 4 * curve.noise * 10000.0 + 2.0;
            for (int k = 0; k <= 20; ++k) {
                const double x = 0.5 * k;
                EXPECT_NEAR(leadscrew_entry(0, 1, k), expected_counts(curve, x, false), band) << k;
                // The backward pass's turning point is extrapolated.
                if (k < 20) {
                    EXPECT_NEAR(leadscrew_entry(0, -1, k), expected_counts(curve, x, true), band)
                        << k;
                }
            }
        }
    // The plot program of the errors.
    const std::string plot = root.read("c/zph10/laser_x.out");
    EXPECT_EQ(plot.rfind("\n; ", 0), 0u);
    EXPECT_NE(plot.find("G0 X0 Y0 F10\n\n"), std::string::npos);
    EXPECT_NE(plot.find("G1 X   0.5000 Y"), std::string::npos) << plot.substr(0, 300);
}

// The fixture files the tool wrote: one run from 0 to 5 inch by 0.5 inch.
TEST_F(LaserTablesTest, FixtureFilesOfEachDialectRead) {
    for (int dialect = 0; dialect < 3; ++dialect) {
        SCOPED_TRACE(dialect);
        leadscrew_free_table(0);
        axis_info[0].screw_comp = 0;
        std::filesystem::remove(root.path("c/zph10/zph10x.tab"));
        info = laser_info_t{dialect, 0, 0, 0.0, 5.0, 0.5, 0.0, 5.0, 1, 3.0, 100.0};
        std::ifstream in(std::string(ZPH_SOURCE_DIR) + "/zph10/laser/tests/data/dialect" +
                         std::to_string(dialect) + ".txt");
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_FALSE(text.str().empty());
        root.write("c/zph10/laser.txt", text.str());
        ASSERT_EQ(laser_read_data_file("c:\\zph10\\laser.txt", &info, true), 1) << last_report();
        EXPECT_EQ(laser_data.n_points, 11);
        EXPECT_EQ(laser_data.n_runs, 2);
        EXPECT_NEAR(laser_data.passes[0][1].position, 0.5, 1e-9);
        EXPECT_NEAR(laser_data.passes[1][0].position, 5.0, 1e-9);
        EXPECT_EQ(lead_screw_info[0].total_entries, 10);
        const double band = 4 * curve.noise * 10000.0 + 2.0;
        for (int k = 0; k <= 10; ++k)
            EXPECT_NEAR(leadscrew_entry(0, 1, k), expected_counts(curve, 0.5 * k, false), band);
    }
}

TEST_F(LaserTablesTest, CompensatedSecondRunMeasuresFlat) {
    auto passes = laser_model::plain_passes(0.0, 10.0, 0.5, 2);
    ASSERT_EQ(read(laser_model::measure(curve, passes), 0, false), 1) << last_report();
    // The machine now goes where the tables send it.
    for (size_t p = 0; p < passes.size(); ++p)
        for (size_t k = 0; k < passes[p].targets.size(); ++k)
            passes[p].commanded[k] =
                units_to_counts(passes[p].targets[k], 0, p % 2 == 0 ? 1.0 : -1.0) / 10000.0;
    laser_model::curve_t second = curve;
    second.seed = 99;
    const std::vector<int32_t> before = [] {
        std::vector<int32_t> v;
        for (int k = 0; k <= 20; ++k)
            v.push_back(leadscrew_entry(0, 1, k));
        return v;
    }();
    ASSERT_EQ(read(laser_model::measure(second, passes), 0, false), 1) << last_report();
    // Every error of the compensated run lies within 0.00015 inch of zero:
    // one count of the table (entries are truncated counts, 0.0001 inch)
    // and five times the noise.
    for (int p = 0; p < laser_data.n_runs; ++p)
        for (int j = 0; j < laser_data.n_points - (p % 2); ++j)
            EXPECT_NEAR(laser_data.passes[p][j].error, 0.0, 0.00015) << p << " " << j;
    for (int k = 0; k <= 20; ++k)
        EXPECT_NEAR(leadscrew_entry(0, 1, k), before[k], 2.0) << k;
}

TEST_F(LaserTablesTest, OutliersInsideTheFitRangeAreAskedOutsideDropped) {
    const auto passes = laser_model::plain_passes(0.0, 10.0, 0.5, 2);
    // Inside the fit range: the operator is asked once, the point is left out.
    ASSERT_EQ(read(laser_model::measure(curve, passes, 2, 10, 0.01), 0, false), 1);
    ASSERT_EQ(asked.size(), 2u);
    
    EXPECT_NE(asked[0].find("X axis at 5.0000, run 2"), std::string::npos) << asked[0];
    EXPECT_FALSE(laser_data.passes[2][10].valid);
    EXPECT_NEAR(leadscrew_entry(0, 1, 10), expected_counts(curve, 5.0, false), 6.0);

    // Outside the fit range (fit 2..8, the outlier at 9.5): dropped silently.
    leadscrew_free_table(0);
    axis_info[0].screw_comp = 0;
    asked.clear();
    info.fit_start = 2.0;
    info.fit_end = 8.0;
    ASSERT_EQ(read(laser_model::measure(curve, passes, 0, 19, 0.01), 0, false), 1);
    EXPECT_EQ(asked.size(), 1u); // the review only
    EXPECT_FALSE(laser_data.passes[0][19].valid);

    // Any answer but F10 to the outlier leaves everything as it was.
    leadscrew_free_table(0);
    axis_info[0].screw_comp = 0;
    std::filesystem::remove(root.path("c/zph10/zph10x.tab"));
    asked.clear();
    answer = 27;
    info.fit_start = 0.0;
    info.fit_end = 10.0;
    EXPECT_EQ(read(laser_model::measure(curve, passes, 2, 10, 0.01), 0, false), 0);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(axis_info[0].screw_comp, 0);
    EXPECT_FALSE(std::filesystem::exists(root.path("c/zph10/zph10x.tab")));
}

// On noisy data a reading 2.5 standard errors off the fitted line stays in
// the tables unasked; one 4 standard errors off is asked about and left out.
TEST_F(LaserTablesTest, OutlierBetweenTwoAndThreeStandardErrorsIsKept) {
    laser_model::curve_t noisy;
    noisy.wave = 0.0;
    noisy.backlash = 0.0;
    noisy.noise = 0.0002;
    const auto passes = laser_model::plain_passes(0.0, 10.0, 0.5, 2);
    const auto clean = laser_model::measure(noisy, passes);
    ASSERT_EQ(read(clean, 0, false), 1) << last_report();
    ASSERT_EQ(asked.size(), 1u) << "the noise alone has no outlier";
    const double sigma = laser_fit.std_error;
    ASSERT_GT(sigma, 0.5 * noisy.noise);
    // The reading's own distance from the line, so that the added offset
    // puts it where wanted.
    const double t = clean.target[2][10];
    const double own = clean.measured[2][10] - t - (laser_fit.intercept + laser_fit.slope * t);
    for (const double off : {2.5, -2.5, 4.0, -4.0}) {
        SCOPED_TRACE(off);
        leadscrew_free_table(0);
        axis_info[0].screw_comp = 0;
        std::filesystem::remove(root.path("c/zph10/zph10x.tab"));
        asked.clear();
        const auto reading = laser_model::measure(noisy, passes, 2, 10, off * sigma - own);
        ASSERT_EQ(read(reading, 0, false), 1) << last_report();
        const bool kept = std::fabs(off) < 3;
        EXPECT_EQ(laser_data.passes[2][10].valid, kept ? 1 : 0);
        EXPECT_EQ(asked.size(), kept ? 1u : 2u);
    }
}

// The backward pass's first reading is taken where the axis turned round,
// still approached forward: without backlash. Its table entry continues the
// backward pass's slope from the forward pass, so it gets the backlash like
// every other backward entry. Noise-free, so each entry is the curve's to
// the count.
TEST_F(LaserTablesTest, BackwardEntryAtTheTurnRoundPoint) {
    laser_model::curve_t exact;
    exact.noise = 0.0;
    const auto passes = laser_model::plain_passes(0.0, 10.0, 0.5, 2);
    auto reading = laser_model::measure(exact, passes);
    for (size_t p = 1; p < reading.measured.size(); p += 2)
        reading.measured[p][0] -= exact.backlash;
    ASSERT_EQ(read(reading, 0, false), 1) << last_report();
    for (int k = 0; k <= 20; ++k) {
        EXPECT_NEAR(leadscrew_entry(0, 1, k), expected_counts(exact, 0.5 * k, false), 1.0) << k;
        EXPECT_NEAR(leadscrew_entry(0, -1, k), expected_counts(exact, 0.5 * k, true), 1.0) << k;
    }
}

// The corrected pitch comes from the fitted slope b as pitch / (1 + b), when
// the errors lie on a line (correlation above 0.8) or the slope is large;
// a wave without slope gives none.
TEST_F(LaserTablesTest, CorrectedPitchFromTheFittedSlope) {
    struct pitch_case {
        double slope, wave, pitch, corrected;
    };
    const pitch_case cases[] = {
        {0.002, 0.0, 0.2, 0.2 / 1.002},       // a large slope
        {0.0005, 0.0, 0.2, 0.2 / 1.0005},     // a small one on a straight line
        {-0.0008, 0.0, 0.25, 0.25 / 0.9992},  // a short screw
        {0.0, 0.0004, 0.2, 0.0},              // no line in the errors
    };
    for (const pitch_case& c : cases) {
        SCOPED_TRACE(c.slope);
        leadscrew_free_table(0);
        axis_info[0].screw_comp = 0;
        std::filesystem::remove(root.path("c/zph10/zph10x.tab"));
        axis_info[0].pitch = c.pitch;
        laser_model::curve_t line;
        line.slope = c.slope;
        line.wave = c.wave;
        line.backlash = 0.0;
        line.noise = 0.0;
        const auto passes = laser_model::plain_passes(0.0, 10.0, 0.5, 1);
        ASSERT_EQ(read(laser_model::measure(line, passes), 0, false), 1) << last_report();
        EXPECT_NEAR(laser_fit.corrected_pitch, c.corrected, 5e-9);
    }
}

TEST_F(LaserTablesTest, TableIsZeroAtTheMachinesZero) {
    // Travel from -2 to 10 measured from -2: the machine's zero lies at
    // point 4, so the forward entry there is 0 and the others follow the
    // curve from there.
    wcs_data.travel_limits[0][0] = -2.0;
    control_info.home_at_powerup = 2;
    const auto passes = laser_model::plain_passes(-2.0, 10.0, 0.5, 1);
    info = laser_info_t{0, 0, 0, -2.0, 10.0, 0.5, -2.0, 10.0, 1, 3.0, 100.0};
    ASSERT_EQ(read(laser_model::measure(curve, passes), 0, false), 1) << last_report();
    EXPECT_DOUBLE_EQ(lead_screw_info[0].table_start, -2.0);
    EXPECT_NEAR(leadscrew_forward_values()[4], 0.0, 1e-9);
    const double band = 4 * curve.noise * 10000.0 + 2.0;
    EXPECT_NEAR(leadscrew_entry(0, 1, 8), -(curve.at(2.0) - curve.at(0.0)) * 10000.0, band);

    // Half way between two points the reference is interpolated.
    leadscrew_free_table(0);
    axis_info[0].screw_comp = 0;
    wcs_data.travel_limits[0][0] = -2.25;
    const auto offset = laser_model::plain_passes(-2.25, 9.75, 0.5, 1);
    info = laser_info_t{0, 0, 0, -2.25, 9.75, 0.5, -2.25, 9.75, 1, 3.0, 100.0};
    ASSERT_EQ(read(laser_model::measure(curve, offset), 0, false), 1) << last_report();
    const double* fv = leadscrew_forward_values();
    EXPECT_NEAR(fv[4] + fv[5], 0.0, 1e-6);
}

TEST_F(LaserTablesTest, BadFilesAreRefusedWithTheirLine) {
    const std::string head = "NumPoints=3\nNumRuns=1\nUnit=Inch\nOptodyne\n";
    struct bad_case {
        const char* name;
        std::string text;
        const char* expected;
    } cases[] = {
        {"letters", head + "0 , 0\n0.5 , 0.5x\n", "Not enough data in"},
        {"not finite", head + "0 , 0\n0.5 , nan\n", "line 6"},
        {"infinite", head + "0 , 0\n0.5 , inf\n", "Not enough data"},
        {"one value", head + "0 , 0\n0.5\n", "line 6"},
        {"short file", head + "0 , 0\n0.5 , 0.5\n1 , 1\n", "Unexpected end"},
        {"no data start", "NumPoints=3\nNumRuns=1\n", "Unexpected end"},
        {"no runs", "NumPoints=3\nOptodyne\n", "number of runs"},
        {"two points", "NumPoints=2\nNumRuns=1\nOptodyne\n", "number of points"},
        {"inner zero", head + "0 , 0\n0.5 , 0\n", "Corrupt"},
        {"first not at 0", head + "0.5 , 0.5\n", "Corrupt"},
        {"too many points", "NumPoints=2000000000\nNumRuns=1\nOptodyne\n", "too large"},
        {"no length", head + "0 , 0\n0 , 0.001\n0 , 0.002\n0 , 0\n0 , 0.001\n0 , 0\n", "too large"},
    };
    for (const bad_case& c : cases) {
        reported.clear();
        EXPECT_EQ(read_text(c.text), 0) << c.name;
        EXPECT_NE(last_report().find(c.expected), std::string::npos)
            << c.name << ": " << last_report();
        EXPECT_EQ(axis_info[0].screw_comp, 0) << c.name;
        EXPECT_TRUE(laser_data.passes.empty()) << c.name;
    }
    // Dialect 1 lines naming a pass or point that does not exist.
    reported.clear();
    EXPECT_EQ(read_text("Number of Target Positions: 3\nNumber of total data runs: 2\nRun #\n"
                        "1 1 0 0\n1 4 0.5 0\n",
                        1),
              0);
    EXPECT_NE(last_report().find("Corrupt"), std::string::npos) << last_report();
}

TEST_F(LaserTablesTest, FileMustMatchTheRunAndTheLoadedTable) {
    const auto passes = laser_model::plain_passes(0.0, 10.0, 0.5, 2);
    const auto reading = laser_model::measure(curve, passes);
    // A run of one pass pair does not match a file of two.
    info.number_runs = 1;
    EXPECT_EQ(read(reading, 0, false, true), 0);
    EXPECT_NE(last_report().find("does not match the run"), std::string::npos) << last_report();
    info.number_runs = 2;
    ASSERT_EQ(read(reading, 0, false, true), 1) << last_report();

    // A file of one point more than the loaded table is refused; the table
    // stays.
    const std::string table = root.read("c/zph10/zph10x.tab");
    const auto longer = laser_model::measure(curve, laser_model::plain_passes(0.0, 10.5, 0.5, 2));
    info.end_position = 10.5;
    EXPECT_EQ(read(longer, 0, false), 0);
    EXPECT_EQ(last_report(), "Laser configuration does not match currently loaded laser table.");
    EXPECT_EQ(root.read("c/zph10/zph10x.tab"), table);
    EXPECT_EQ(axis_info[0].screw_comp, 1);
}

TEST_F(LaserTablesTest, FailedTableWriteKeepsTheOldTable) {
    const auto passes = laser_model::plain_passes(0.0, 10.0, 0.5, 2);
    ASSERT_EQ(read(laser_model::measure(curve, passes), 0, false), 1);
    const std::string table = root.read("c/zph10/zph10x.tab");
    const int32_t entry = leadscrew_entry(0, 1, 10);
    // The new table cannot be closed: the old one stays.
    safe_write_fault(SAFE_FAULT_CLOSE);
    laser_model::curve_t other = curve;
    other.wave = 0.001;
    EXPECT_EQ(read(laser_model::measure(other, passes), 0, false), 0);
    safe_write_fault(SAFE_FAULT_NONE);
    EXPECT_NE(last_report().find("Could not save"), std::string::npos) << last_report();
    EXPECT_EQ(root.read("c/zph10/zph10x.tab"), table);
    EXPECT_EQ(leadscrew_entry(0, 1, 10), entry);
    EXPECT_EQ(axis_info[0].screw_comp, 1);

    // Without an old table, a failed write leaves the axis without one.
    leadscrew_free_table(0);
    axis_info[0].screw_comp = 0;
    std::filesystem::remove(root.path("c/zph10/zph10x.tab"));
    safe_write_fault(SAFE_FAULT_RENAME);
    EXPECT_EQ(read(laser_model::measure(curve, passes), 0, false), 0);
    safe_write_fault(SAFE_FAULT_NONE);
    EXPECT_EQ(lead_screw_info[0].forward_table, nullptr);
    EXPECT_EQ(axis_info[0].screw_comp, 0);
}

// Links planted at the table's name and at its old temporary name are never
// written through: the table replaces the link.
TEST_F(LaserTablesTest, TableWriteNeverFollowsAPlantedLink) {
    root.write("outside/secret", "keep\n");
    const std::string secret = root.path("outside/secret");
    ASSERT_EQ(symlink(secret.c_str(), root.path("c/zph10/zph10x.tab").c_str()), 0);
    ASSERT_EQ(symlink(secret.c_str(), root.path("c/zph10/zph10x.tab.tmp").c_str()), 0);
    const auto passes = laser_model::plain_passes(0.0, 10.0, 0.5, 2);
    read(laser_model::measure(curve, passes), 0, false);
    EXPECT_EQ(root.read("outside/secret"), "keep\n");
    EXPECT_FALSE(std::filesystem::is_symlink(root.path("c/zph10/zph10x.tab")));
}

} // namespace
