// Homing one axis on the simulated card.
#include "card_fixture.h"

#include <cstdio>
#include <fstream>

#include "platform/ui/ui.h"
#include "zph10/executive/block_execution.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/parser.h"
#include "zph10/screen/key_queue.h"
#include "zph10/setup/tool_files.h"

namespace {

using CardHomeTest = oper_test::CardTest;

// Seeking the switch (or only the index mark), from either end: each search
// ends on an index mark as a whole short job, with nothing left queued.
TEST_F(CardHomeTest, HomeOneAxisEndsOnAnIndexMarkWithTheQueuesEmpty) {
    struct {
        int end, powerup, input;
        int32_t world;
    } const cases[] = {
        {91, 0, 1, -16000}, // switch 2 1/3 turns below, back off, next mark
        {92, 0, 2, 16000},  // and above
        {91, 0, 1, -16000}, // the same home again
        {91, 2, 1, -24000}, // home type 2: the index mark alone
        {92, 0, 0, -16000}, // no switch: on to the next mark above
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end << " type " << c.powerup << " input " << c.input);
        control_info.home_at_powerup = int16_t(c.powerup);
        axis_info[0].minus_home_input = axis_info[0].plus_home_input = uint8_t(c.input);
        int status = -1;
        home_one_axis(0, c.end, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(master_phase, CURRENT_STATE);
        EXPECT_TRUE(decel_ring_empty());
        EXPECT_TRUE(op_buffer_is_empty(post_exec_queue));
        EXPECT_EQ(dual_ring_read_pos(), dual_ring_write_pos());
        EXPECT_EQ(run_state.control_mode, 0);
        EXPECT_EQ(card.world_position(0), c.world);
    }
}

} // namespace

namespace {

namespace fs = std::filesystem;

// The homing program's lines run as a job, the home log's question answered
// from the key queue.
class HomeLogJobTest : public oper_test::CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        ui_app();
        if (!zph10keys_initialized) key_queue_init();
        key_queue_flush();
        saved_tools = tool_library;
        saved_misc = misc_job_data;
        tool_library = &tools;
        misc_job_data = &misc;
        job_defaults();
        cncreg_init();
        old_dir = fs::current_path();
        fs::current_path(dir);
        {
            executive_ports p = installed_executive_ports();
            p.zero_machine_position = [](int axis) {
                int status = 0;
                zero_machine_position(axis, &status);
            };
            install_executive_ports(p);
        }
        {
            executive_ports p = installed_executive_ports();
            p.check_home_against_log = home_log_accepts;
            p.homed_flags_changed = update_all_homed_flag;
            install_executive_ports(p);
        }
        control_info.home_at_powerup = 1;
    }
    void TearDown() override {
        install_executive_ports({});
        fs::current_path(old_dir);
        tool_library = saved_tools;
        misc_job_data = saved_misc;
        key_queue_flush();
        CardTest::TearDown();
    }

    // Homes X toward its minus switch and makes it machine zero; the job's
    // end status (1 for a normal end).
    int home_x() {
        for (auto& h : job_data.homed)
            h = 0;
        int status = 0;
        run_state.control_mode = 1;
        jp_start_exec(1, cncreg_register_file("*"), 1, &status);
        if (status == 0) jp_start_parse(&status);
        int line = 0;
        for (const char* text : {"M91/X", "M26/X"}) {
            if (status) break;
            parse_info->stack_line[parse_info->top] = ++line;
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%s", text);
            job_stream->block_text = buffer;
            parse_block_text(1, &status);
            if (status == 0 && parse_block->kind == 1) execute_block(&status);
            if (status == 0) execute_queued_ops(&status);
        }
        if (status == 0) flush_held_segments();
        if (status == 0) jp_end_parse(&status);
        if (status == 0) jp_end_exec(&status);
        jp_reset_to_current_state();
        run_state.control_mode = 0;
        return status;
    }

    long x_reference() {
        std::ifstream f(dir / "homelog.txt");
        double tolerance = 0;
        long count = -1;
        f >> tolerance >> count;
        return count;
    }

    tool_library_t tools{};
    misc_job_data_t misc{};
    tool_library_t* saved_tools = nullptr;
    misc_job_data_t* saved_misc = nullptr;
    fs::path old_dir;
};

TEST_F(HomeLogJobTest, ASecondHomingAfterTheSwitchMovedReportsTheHomeDiffers) {
    // First homing: the new log's reference 0 lies more than a quarter
    // revolution from the index search's distance: asked, and accepted.
    key_queue_unget('y');
    ASSERT_EQ(home_x(), 1);
    EXPECT_FALSE(key_queue_contains('y')) << "the home log asked";
    const long first = x_reference();
    EXPECT_GT(first, 2000);
    EXPECT_LT(first, 3000);
    EXPECT_EQ(card.world_position(0), -16000);
    EXPECT_TRUE(job_data.homed[0]);

    // The same home again: nothing asked, nothing written.
    key_queue_unget('n');
    EXPECT_EQ(home_x(), 1);
    EXPECT_TRUE(key_queue_contains('n')) << "no question within the tolerance";
    key_queue_flush();
    EXPECT_EQ(x_reference(), first);

    // The switch moved 3000 counts up: the search ends a revolution later,
    // the home differs; 'n' rejects it and the job stops.
    card.set_home_switch_shift(0, 3000);
    key_queue_unget('n');
    EXPECT_NE(home_x(), 1);
    EXPECT_FALSE(key_queue_contains('n')) << "the home log asked";
    EXPECT_EQ(x_reference(), first);
    EXPECT_FALSE(job_data.homed[0]);
    // Asked again and accepted: the new reference is 5000 counts on.
    key_queue_unget('y');
    EXPECT_EQ(home_x(), 1);
    EXPECT_NEAR(x_reference() - first, 5000, 2);
    EXPECT_TRUE(job_data.homed[0]);
}

} // namespace
