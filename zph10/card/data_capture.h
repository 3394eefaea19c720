// Servo data capture on the motion card: a short test move during which the
// card records servo samples and hands them back through the command ring as
// 16-byte records, and the helpers of the tuning moves (waiting for the card
// to stop, the collection density of a move, the time stamps made
// increasing).
#pragma once

#include <cstdint>

#include "zph10/base/job_status.h"

constexpr int CAPTURE_RECORDS = 2000;
constexpr int CAPTURE_RECORD_SIZE = 16;
constexpr int MOVE_DATA_SIZE = CAPTURE_RECORDS * CAPTURE_RECORD_SIZE;
// A card that does not reach the state a capture waits for within this time
// ends the capture with STATUS_CARD_NO_ANSWER.
constexpr uint32_t CAPTURE_WAIT_MS = 30000;

// The capture buffer: allocated by the first capture, overwritten by each.
extern uint8_t* move_data;
// The last capture of 2000 records ended with the card at rest in state 7;
// byte 1014 at that moment.
extern bool capture_ended_as_expected;
extern int capture_status_1014;

// One record of the buffer, decoded (little-endian).
struct capture_record_t {
    int16_t w0, w1, w2, w3, w4;
    uint16_t time;
    int32_t position;
};
capture_record_t capture_record(int index);
void capture_record_put(int index, const capture_record_t& r);
bool move_data_held();
void release_move_data();
// Takes a buffer of 32000 bytes; false when there is no memory (a test may
// make the next allocation fail).
bool allocate_move_data();
void capture_fail_next_allocation();

// Status 0, 3 operator cancel, or the status of a failed step.
void prepare_card_for_capture(int quiet, int* status);
// The preparation leaves the card stopped; the test move needs it ready, or
// the executive's run checks take the stop for the end. Function 1, and the
// wait until the card has performed it and its state reads so: a move sent
// while the card still shows the stop fails at once.
void ready_card_for_test_move(int* status);
// Collects the prepared move's records; count out: records stored.
void capture_card_data(int* count, int quiet);
// Status 0 stopped, 1 cancelled with Esc (254 when the card never stops).
void tune_wait_for_stop(int* status);
// Collection density 1..20 of a move of distance d at rate v (units per
// minute) on an axis of maximum rate max_rate and acceleration time T (s).
int tune_move_density(double d, double v, double max_rate, double accel_time);
// Rewrites the first count time stamps: the first becomes 0, each next one
// increases by the true modular difference, a stamp that does not increase
// becomes its predecessor's plus 1.
void move_data_unwrap_times(int count);
// Ticks from one recorded stamp to the next: their 16-bit difference when
// that is a forward step of less than half the clock's range, else 1.
int capture_time_step(uint16_t previous, uint16_t t);
