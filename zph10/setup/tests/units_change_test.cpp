/*
 * Checks that convert_setup_units rescales axis data, parameters, tool offsets, coordinates, job
 * values and motor temperatures, and saves the results. The fixture loads default data, plants a
 * few round numbers in it, swaps in ports that record calls, and deletes the files so that finding
 * them again proves they were written. One test follows a single change to millimetres, the other
 * two changes in a row to inches.
 */
#include "setup_fixture.h"

#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/motor_temp.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/units_change.h"
#include "zph10/setup/wcs_file.h"

#include <cstring>

namespace {

int lead_screw_axes = 0;
int search_resets = 0;

setup_ports recording_executive() {
    setup_ports hooks{};
    // The recorder installed by SetupTest::SetUp is carried over, so the base set-up has to run
    // before this is called.
    hooks.report = installed_setup_ports().report;
    hooks.jsearch_reset = [] { ++search_resets; };
    hooks.axis_is_slave = [](int axis) { return axis == 1; };
    hooks.convert_lead_screw = [](int axis, double) { lead_screw_axes |= 1 << axis; };
    return hooks;
}

class UnitsChange : public SetupTest {
  protected:
    void SetUp() override {
        SetupTest::SetUp();
        // The loads come before the values are planted: they allocate the tool tables and fill in
        // defaults, which would overwrite anything set earlier.
        load_job_file(HOME);
        load_tool_libraries(HOME);
        double* p = machine_info->p;
        p[35] = 7;
        p[94] = 1;      // axis 3 rotary
        p[166] = 0x101; // axis 4 a tilt axis
        for (int a = 0; a < 5; ++a) {
            axis_info[a].label = "XYZAB"[a];
            axis_info[a].slow_jog = 100;
            axis_info[a].pitch = 5;
            axis_info[a].counts_per_unit = 8000;
            wcs_data.return_points[1][a] = 2;
        }
        p[20] = 212; // temperature
        p[21] = 9;   // per degree
        p[13] = 1;   // length, axis 0
        p[52] = 1;   // length, axis 1
        p[98] = 1;   // length of axis 3 (rotary): kept
        p[37] = 10;  // unit-bearing, left alone
        // Entry 0 belongs to no stored tool; it is given a value to show that the conversion
        // passes it over.
        tool_library->length_offsets[0] = 1;
        tool_library->length_offsets[1] = 1;
        tool_library->diameter_offsets[200] = 2;
        job_data.edge_finder_diameter = 0.5;
        job_data.reference_position[0] = 1;
        double probe_length = 2.0;
        // Record 7 of 22 bytes, at offset 8, is byte 162. That is no multiple of 8, so the double
        // is copied in and not written through a pointer.
        std::memcpy(job_data.digitize4 + 22 * 7 + 8, &probe_length, 8);
        lead_screw_axes = 0;
        search_resets = 0;
        install_setup_ports(recording_executive());
        for (const char* f : {"zph10m.job", "zph10m.wcs", "zph10m.tl", "zph10m.ol", "zph10m.prm"})
            std::remove(native(f).c_str());
    }
    void TearDown() override {
        install_setup_ports(setup_ports{});
        SetupTest::TearDown();
    }
};

} // namespace

TEST_F(UnitsChange, InchToMillimetre) {
    control_info.default_units_of_measure = 21;
    motor_temp_init(HOME);
    motor_temperature[0] = 212;
    convert_setup_units(HOME);

    EXPECT_DOUBLE_EQ(axis_info[0].slow_jog, 2540);
    // Values counted per unit of length are divided where lengths are multiplied: 8000 counts per
    // inch become about 315 per millimetre.
    EXPECT_DOUBLE_EQ(axis_info[0].counts_per_unit, 8000 / 25.4);
    EXPECT_DOUBLE_EQ(axis_info[0].pitch, 5 / 25.4);
    EXPECT_DOUBLE_EQ(axis_info[1].pitch, 5);       // slaved axis
    EXPECT_DOUBLE_EQ(axis_info[3].slow_jog, 100);  // rotary
    EXPECT_DOUBLE_EQ(axis_info[4].slow_jog, 2540); // tilt axis converted
    // Bits 0, 1, 2 and 4 are set. Slaved axis 1 keeps its pitch but still has its lead screw
    // converted; only rotary axis 3 is left out.
    EXPECT_EQ(lead_screw_axes, 0b10111);
    EXPECT_EQ(search_resets, 1);

    const double* p = machine_info->p;
    // A temperature loses its offset as well, (212 - 32) / 1.8 = 100, while a rate per degree is
    // only scaled, 9 / 1.8 = 5.
    EXPECT_NEAR(p[20], 100, 1e-9);
    EXPECT_NEAR(p[21], 5, 1e-9);
    EXPECT_DOUBLE_EQ(p[13], 25.4);
    EXPECT_DOUBLE_EQ(p[52], 25.4);
    EXPECT_DOUBLE_EQ(p[98], 1);
    EXPECT_DOUBLE_EQ(p[37], 10);

    EXPECT_FLOAT_EQ(tool_library->length_offsets[0], 1);
    EXPECT_FLOAT_EQ(tool_library->length_offsets[1], 25.4f);
    EXPECT_FLOAT_EQ(tool_library->diameter_offsets[200], 50.8f);
    EXPECT_DOUBLE_EQ(wcs_data.return_points[1][0], 50.8);
    EXPECT_DOUBLE_EQ(wcs_data.return_points[1][3], 2);
    EXPECT_DOUBLE_EQ(job_data.edge_finder_diameter, 12.7);
    EXPECT_DOUBLE_EQ(job_data.reference_position[0], 25.4);
    EXPECT_DOUBLE_EQ(
        read_f64(std::vector<uint8_t>(job_data.digitize4, job_data.digitize4 + 176), 22 * 7 + 8),
        50.8);
    EXPECT_NEAR(motor_temperature[0], 100, 1e-9);

    for (const char* f :
         {"zph10m.job", "zph10m.wcs", "zph10m.tl", "zph10m.ol", "zph10m.prm", "zph10m.cfg"})
        EXPECT_TRUE(exists(f)) << f;
    // The file must hold the converted slow jog, so the configuration has to be saved after the
    // axes are converted.
    EXPECT_DOUBLE_EQ(read_f64(read_file("zph10m.cfg"), 80 + 1), 2540);
}

TEST_F(UnitsChange, ConvertsAgainWhenCalledTwice) {
    control_info.default_units_of_measure = 20; // millimetre to inch
    convert_setup_units(HOME);
    convert_setup_units(HOME);
    // The direction depends on the unit setting alone, and earlier calls are not remembered: 100
    // becomes about 3.94 and then about 0.155.
    EXPECT_DOUBLE_EQ(axis_info[0].slow_jog, 100 / 25.4 / 25.4);
    EXPECT_NEAR(machine_info->p[21], 9 * 1.8 * 1.8, 1e-9);
}
