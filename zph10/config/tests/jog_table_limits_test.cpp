// The jog parameter table's travel limits, typed and kept with F10: an axis
// whose limits are not both 0 has its travel limits in use, also when one of
// them stands at machine zero (Z -5 ... 0, X 0 ... 20); both set to 0 takes
// them out of use.
#include "zph10/base/tests/temp_root.h"
#include "zph10/card/dual_port.h"
#include "zph10/config/jog_table.h"
#include "zph10/config/machine_config.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/tests/menu_test_fixture.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

#include <memory>

namespace {

struct JogTableLimits : MenuFixture {
    TempRoot root;
    std::unique_ptr<cell_table> table = std::make_unique<cell_table>();
    cell_table* saved_menu = nullptr;
    // A card window that takes the machine setup F10 sends.
    uint8_t window[DP_SIZE] = {};
    uint8_t* saved_port = nullptr;
    wcs_data_t saved_wcs{};
    axis_info_t saved_axes[SETUP_AXES]{};

    void SetUp() override {
        MenuFixture::SetUp();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        cncreg_set_home_directory("c:\\zph10\\");
        saved_wcs = wcs_data;
        std::copy(std::begin(axis_info), std::end(axis_info), saved_axes);
        control_info.default_units_of_measure = 20;
        const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
        for (int a = 0; a < SETUP_AXES; ++a) {
            axis_info[a] = axis_info_t{};
            axis_info[a].label = letters[a];
            axis_info[a].encoder_counts = 8000;
            axis_info[a].pitch = 5;
            axis_info[a].slow_jog = 20;
            axis_info[a].fast_jog = 100;
            axis_info[a].max_rate = 100;
        }
        wcs_data = wcs_data_t{};
        saved_menu = jog_menu;
        jog_menu = table.get();
        saved_port = dual_port;
        dual_port = window;
    }
    void TearDown() override {
        dual_port = saved_port;
        jog_menu = saved_menu;
        wcs_data = saved_wcs;
        std::copy(std::begin(saved_axes), std::end(saved_axes), axis_info);
        MenuFixture::TearDown();
    }
};

TEST_F(JogTableLimits, OneLimitAtZeroPutsTheLimitsInUse) {
    const struct {
        int axis;
        double minus, plus; // as stored before
        const char *typed_minus, *typed_plus;
        int in_use;
    } cases[] = {
        {2, 0, 0, "-5", nullptr, 1},  // Z -5 ... 0
        {0, 0, 0, nullptr, "20", 1},  // X 0 ... 20
        {1, 0, 0, "-3", "4", 1},      // both
        {2, -5, 0, "0", nullptr, 0},  // both 0 again: not in use
        {0, 0, 20, nullptr, "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " " << (c.typed_minus ? c.typed_minus : "-")
                                        << " " << (c.typed_plus ? c.typed_plus : "-"));
        wcs_data.travel_limits[0][c.axis] = c.minus;
        wcs_data.travel_limits[1][c.axis] = c.plus;
        wcs_data.travel_limits_set[c.axis] = c.minus != 0 || c.plus != 0;
        jog_parameters_table(2);
        // The cursor starts on the first axis's slow jog (column 2).
        for (int a = 0; a < c.axis; ++a)
            keys({Q_DOWN});
        for (int col = 2; col < 7; ++col)
            keys({Q_RIGHT});
        if (c.typed_minus) {
            type(c.typed_minus);
            keys({Q_ENTER});
        }
        if (c.typed_plus) {
            if (!c.typed_minus) keys({Q_RIGHT});
            type(c.typed_plus);
            keys({Q_ENTER});
        }
        keys({Q_F10});
        jog_parameters_table(4);
        EXPECT_TRUE(script.empty());
        EXPECT_EQ(wcs_data.travel_limits_set[c.axis], c.in_use);
    }
}

} // namespace
