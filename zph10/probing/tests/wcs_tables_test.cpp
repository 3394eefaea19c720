// The return point and work envelope tables behind the work coordinate
// configuration, with scripted keys: typed lengths are taken, a length out
// of range is refused and typed again, F10 keeps the table in the work
// coordinate file, Esc drops it.
#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/probing/wcs_config.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/tests/menu_test_fixture.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

#include <string>

namespace {

struct WcsTables : MenuFixture {
    TempRoot root;
    wcs_data_t saved_wcs{};
    int16_t saved_units = 0;

    void SetUp() override {
        MenuFixture::SetUp();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        saved_units = control_info.default_units_of_measure;
        control_info.default_units_of_measure = 20;
        cncreg_set_home_directory("c:\\zph10\\");
        saved_wcs = wcs_data;
        wcs_data = wcs_data_t{};
    }
    void TearDown() override {
        wcs_data = saved_wcs;
        control_info.default_units_of_measure = saved_units;
        MenuFixture::TearDown();
    }
    // The table as the file keeps it.
    wcs_data_t saved_file() {
        const wcs_data_t shown = wcs_data;
        wcs_data = wcs_data_t{};
        load_wcs_file(cncreg_home_directory());
        const wcs_data_t file = wcs_data;
        wcs_data = shown;
        return file;
    }
};

TEST_F(WcsTables, EnvelopeTakesTypedLimitsAndRefusesOneOutOfRange) {
    // X: minus side, then plus side (out of range first); F10 keeps both.
    // Enter accepts and moves on to the next cell.
    type("-5");
    keys({Q_ENTER});
    type("12000");
    keys({Q_ENTER});
    type("7.5000"); // over the cell's "0.0000", shown again for the retry
    keys({Q_F10});
    work_envelope_menu();
    EXPECT_TRUE(saw_message(tr("@ERR_INVALID_VALUE")));
    EXPECT_DOUBLE_EQ(wcs_data.work_envelope[0][0], -5);
    EXPECT_DOUBLE_EQ(wcs_data.work_envelope[1][0], 7.5);
    EXPECT_EQ(std::string(menu.value[3][1]), "    7.5000");
    EXPECT_DOUBLE_EQ(saved_file().work_envelope[1][0], 7.5);

    // Esc leaves the table as it was.
    type("3");
    keys({Q_ENTER, Q_ESC});
    work_envelope_menu();
    EXPECT_DOUBLE_EQ(wcs_data.work_envelope[0][0], -5);
}

TEST_F(WcsTables, ReturnPointsSayTheRangeOfARefusedValue) {
    return_points_table(2);
    // X of G28, then of G30 (out of range first).
    type("1.25");
    keys({Q_ENTER});
    type("-12000");
    keys({Q_ENTER});
    type("-2.0000");
    keys({Q_F10});
    return_points_table(4);
    EXPECT_TRUE(saw_message("-9999.9999")) << "the refusal names the range";
    EXPECT_DOUBLE_EQ(wcs_data.return_points[0][0], 1.25);
    EXPECT_DOUBLE_EQ(wcs_data.return_points[1][0], -2);
    EXPECT_DOUBLE_EQ(saved_file().return_points[1][0], -2);

    // Edits dropped with Esc are refilled from the table, and the operator is told.
    return_points_table(2);
    type("4");
    keys({Q_ENTER, Q_ESC});
    return_points_table(4);
    EXPECT_DOUBLE_EQ(wcs_data.return_points[0][0], 1.25);
    EXPECT_EQ(std::string(menu.value[2][1]), "     1.2500");
    EXPECT_TRUE(saw_message(tr("@MSG_CHANGES_LOST")));
}

// With parameter 6 = 1 the G30 point of Z is the tool change position: a new
// value is asked for and kept only on a yes; other parameters, other axes and
// other points take the value without a question.
TEST_F(WcsTables, G30OfZIsAskedForWhenItIsTheToolChangePosition) {
    const char* const question = "Accept change to G30 Z axis position";
    const struct {
        double p6;
        int axis, point; // the cell typed into
        const char* answer; // nullptr: no question
        double kept;
    } cases[] = {
        {1, 2, 1, "y", 3.5}, {1, 2, 1, "n", 0.0},  {1, 2, 1, "Y", 3.5},
        {0, 2, 1, nullptr, 3.5}, {2, 2, 1, nullptr, 3.5},
        {1, 0, 1, nullptr, 3.5}, {1, 2, 0, nullptr, 3.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "P6 " << c.p6 << " axis " << c.axis << " point " << c.point
                                        << " answer " << (c.answer ? c.answer : "none"));
        machine_info->p[6] = c.p6;
        wcs_data = wcs_data_t{};
        messages.clear();
        return_points_table(2);
        // A row an axis, a column a point.
        for (int i = 0; i < c.axis; ++i)
            keys({Q_DOWN});
        for (int i = 0; i < c.point; ++i)
            keys({Q_RIGHT});
        type("3.5");
        keys({Q_ENTER, Q_F10});
        if (c.answer) type(c.answer);
        return_points_table(4);
        EXPECT_TRUE(script.empty());
        EXPECT_EQ(saw_message(question), c.answer != nullptr);
        EXPECT_DOUBLE_EQ(wcs_data.return_points[c.point][c.axis], c.kept);
        EXPECT_DOUBLE_EQ(saved_file().return_points[c.point][c.axis], c.kept);
    }
    machine_info->p[6] = 0;
}

} // namespace
