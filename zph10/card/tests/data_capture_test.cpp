// Servo data capture: the density of a tuning move, the time stamps made
// increasing (also across the card clock's wrap), and a whole capture from
// the simulated card through the ring, with the word exchange of the drive
// collection types, a cancel and a buffer that cannot be had.
#include <array>
#include <cstring>
#include <vector>

#include "capture_fixture.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/data_capture.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace card_test {
namespace {

TEST(TuneMoveDensity, Table) {
    struct Case {
        double d, v, max_rate, accel;
        int density;
    } cases[] = {
        {1.0, 60, 100, 0.1, 3},     // 4240 ticks
        {-1.0, 60, 100, 0.1, 3},    // the sign does not count
        {0.0, 60, 100, 0.1, 1},     // no move
        {100.0, 10, 100, 0.5, 20},  // ten minutes: at most 20
        {0.001, 60, 60, 0.5, 1},    // too short to reach the rate
        {0.5, 60, 60, 0.5, 1},      // sqrt(4 x 0.5 x 0.5 / 1) x 4000 = 4000 ticks: 2 ... at the bound
    };
    for (const Case& c : cases) {
        int expect = c.density;
        if (c.d == 0.5) expect = 2;
        EXPECT_EQ(tune_move_density(c.d, c.v, c.max_rate, c.accel), expect) << c.d << " " << c.v;
    }
}

void stamps(const std::vector<uint16_t>& in) {
    ASSERT_TRUE(allocate_move_data());
    for (size_t i = 0; i < in.size(); ++i)
        capture_record_put(int(i), capture_record_t{0, 0, 0, 0, 128, in[i], 0});
}

TEST(MoveDataUnwrapTimes, Table) {
    struct Case {
        std::vector<uint16_t> in, out;
    } cases[] = {
        {{100, 90, 95}, {0, 1, 6}},                 // a step back counts one tick
        {{0, 0, 3}, {0, 1, 4}},                     // the first stamp 0 stays 0
        {{65530, 4, 10}, {0, 10, 16}},              // the wrap keeps the true difference
        {{65535, 0, 1}, {0, 1, 2}},
        {{500, 502, 502, 504}, {0, 2, 3, 5}},
    };
    for (const Case& c : cases) {
        stamps(c.in);
        move_data_unwrap_times(int(c.in.size()));
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(capture_record(int(i)).time, c.out[i]) << i;
    }
    release_move_data();
}

class CaptureTest : public CaptureFixture {
  protected:
    // The PID record names the collection; a move of X follows.
    void start_move(int density, int type) {
        job_data.collection.axis = 1;
        job_data.collection.density = uint8_t(density);
        job_data.collection.type = uint8_t(type);
        int status = -1;
        send_pid_parameters(&status);
        ASSERT_EQ(status, 0);
        send_x_feed(10000);
    }
};

TEST_F(CaptureTest, TwoThousandRecordsWithTheirStampsAndTheEndState) {
    start_move(2, 0);
    int count = -1;
    capture_card_data(&count, 1);
    ASSERT_EQ(count, CAPTURE_RECORDS);
    EXPECT_TRUE(capture_ended_as_expected);
    int lag = 0;
    for (int i = 1; i < CAPTURE_RECORDS; ++i) {
        ASSERT_EQ(uint16_t(capture_record(i).time - capture_record(i - 1).time), 2) << i;
        lag = std::max<int>(lag, capture_record(i).w0);
    }
    EXPECT_GT(lag, 0);
    EXPECT_GT(capture_record(CAPTURE_RECORDS - 1).position, capture_record(0).position);
    EXPECT_EQ(servo_poll_card_state(1), 1); // stopped by function 2
}

// A tuning move leaves the preparation's stop first, so the card reads state
// 0 before function 3 is even taken: the records that end the sequence are
// still in the ring then, and must not come back as collected data.
TEST_F(CaptureTest, RecordsAfterLeavingTheStopAreTheCollectionOnly) {
    int status = -1;
    ready_card_for_test_move(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(servo_poll_card_state(1), 0);
    start_move(2, 0);
    int count = -1;
    capture_card_data(&count, 1);
    ASSERT_EQ(count, CAPTURE_RECORDS);
    EXPECT_TRUE(capture_ended_as_expected);
    for (int i = 1; i < CAPTURE_RECORDS; ++i) {
        const capture_record_t r = capture_record(i), p = capture_record(i - 1);
        ASSERT_EQ(uint16_t(r.time - p.time), 2) << i;
        // Type 0: the first and third words are both the following error.
        ASSERT_EQ(r.w0, r.w2) << i;
        ASSERT_GE(r.position, p.position) << i;
    }
    EXPECT_EQ(capture_record(0).w0, capture_record(0).w2);
    EXPECT_GT(capture_record(CAPTURE_RECORDS - 1).position, capture_record(0).position);
}

// Types 1 to 4: the card sends the first and third words exchanged; put
// back, the third minus the first are the commanded steps of the sample.
TEST_F(CaptureTest, DriveTypesHaveTheirWordsExchanged) {
    start_move(1, 2);
    int count = -1;
    capture_card_data(&count, 1);
    ASSERT_EQ(count, CAPTURE_RECORDS);
    int steps = 0;
    for (int i = 1; i < CAPTURE_RECORDS; ++i) {
        const capture_record_t r = capture_record(i);
        const int commanded = capture_record(i).position - capture_record(i - 1).position;
        ASSERT_EQ(r.w2 - r.w0, commanded) << i;
        steps += commanded;
    }
    EXPECT_GT(steps, 0);
}

TEST_F(CaptureTest, CancelBeforeTheCardSendsStoresNothing) {
    start_move(2, 0);
    card_ports cancel = installed_card_ports();
    cancel.cancel_requested = [] { return true; };
    install_card_ports(cancel);
    int count = -1;
    capture_card_data(&count, 1);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(capture_ended_as_expected);
}

TEST_F(CaptureTest, NoMemoryForTheBufferCapturesNothing) {
    capture_fail_next_allocation();
    int count = -1;
    capture_card_data(&count, 1);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(move_data_held());
}

// The card stops; a wait for it ends at once with status 0.
TEST_F(CaptureTest, WaitForStop) {
    int status = -1;
    tune_wait_for_stop(&status);
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace card_test
