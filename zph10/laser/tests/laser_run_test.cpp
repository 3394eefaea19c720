// The measurement run on the simulated card: X from 0 to 10 inch by 0.5
// inch, two runs. The laser model reads where the axis dwelt, the tables are
// built from its file, and a second run with the tables loaded measures
// flat.
#include <string>
#include <vector>

#include "laser_model_fixture.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/laser/laser_ports.h"
#include "zph10/laser/laser_calibration.h"
#include "zph10/laser/laser_tables.h"
#include "zph10/operation/tests/card_fixture.h"

namespace {

int answer_f10(const char* const*, int) {
    return 324;
}
std::string last_report;
void keep_report(const char* text) {
    last_report = text;
}

class LaserRunTest : public oper_test::CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        cncreg_set_home_directory("c:\\zph10\\");
        root.write("c/zph10/.keep", "");
        for (int a = 0; a < 3; ++a) {
            wcs_data.travel_limits[0][a] = 0.0;
            wcs_data.travel_limits[1][a] = 10.0;
            wcs_data.travel_limits_set[a] = 1;
        }
        {
            struct laser_ports ports;
            ports.ask = answer_f10;
            ports.report = keep_report;
            install_laser_ports(ports);
        }
        card.set_dwell_listener([this] { stood.push_back(card.position(0) / 10000.0); });
        info = laser_info_t{0, 0, 0, 0.0, 10.0, 0.5, 0.0, 10.0, 2, 0.1, 100.0};
    }
    void TearDown() override {
        card.set_dwell_listener(nullptr);
        leadscrew_free_table(0);
        axis_info[0].screw_comp = 0;
        CardTest::TearDown();
    }
    // One run, then the model's file read as the run's data file.
    int run_and_read(const laser_model::curve_t& curve) {
        stood.clear();
        if (laser_measure(info) != 0) return -1;
        const auto passes = laser_model::passes_from_dwells(0.0, 10.0, 0.5, 2, stood);
        if (passes.empty()) return -2;
        root.write("c/zph10/laser.txt",
                   laser_model::write_file(laser_model::measure(curve, passes), 0, true, false));
        laser_info_t copy = info;
        return laser_read_data_file(root.path("c/zph10/laser.txt").c_str(), &copy, true);
    }
    TempRoot root;
    laser_info_t info{};
    std::vector<double> stood;
};

TEST_F(LaserRunTest, RunsMeasureAndACompensatedRunIsFlat) {
    laser_model::curve_t curve;
    ASSERT_EQ(run_and_read(curve), 1) << last_report;
    // Forward passes dwell at 0.5 .. 10, backward ones at 9.5 .. 0.
    ASSERT_EQ(stood.size(), 80u);
    EXPECT_DOUBLE_EQ(stood[0], 0.5);
    EXPECT_DOUBLE_EQ(stood[19], 10.0);
    EXPECT_DOUBLE_EQ(stood[20], 9.5);
    EXPECT_DOUBLE_EQ(stood[39], 0.0);
    ASSERT_EQ(axis_info[0].screw_comp, 1);
    const double band = 4 * curve.noise * 10000.0 + 2.0;
    for (int k = 0; k <= 20; ++k)
        EXPECT_NEAR(leadscrew_entry(0, 1, k), -(curve.at(0.5 * k) - curve.at(0.0)) * 10000.0, band)
            << k;

    // With the tables loaded every error lies within 0.00015 inch of zero.
    curve.seed = 11;
    ASSERT_EQ(run_and_read(curve), 1) << last_report;
    for (int p = 0; p < laser_data.n_runs; ++p)
        for (int j = p % 2; j < laser_data.n_points; ++j)
            EXPECT_NEAR(laser_data.passes[p][j].error, 0.0, 0.00015) << p << " " << j;
}

} // namespace
