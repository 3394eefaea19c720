/*
 * Collects the servo samples of a test move into move_data, the one buffer that capture, decoding
 * and time rewriting share. prepare_card_for_capture stops the card and sends it the setup and
 * gains, ready_card_for_test_move brings it back to state 0, and capture_card_data then starts the
 * collection, empties the ring into the buffer and stops the card again. The tuning helpers stop a
 * move, choose a collection density and make the recorded times increase. The waits for a card
 * state are limited by CAPTURE_WAIT_MS, so a silent card cannot hold the control.
 */
#include "zph10/card/data_capture.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/setup_files.h"

uint8_t* move_data = nullptr;
bool capture_ended_as_expected = false;
int capture_status_1014 = 0;

namespace {

// Works once: the next real allocation fails and clears it. While a buffer is already held, the
// request stays pending.
bool g_fail_allocation = false;

void show(const char* key, int ms) {
    card_show_message(key, ms);
}

// Translates the format itself, because card_show_message looks up only text that begins with '@'.
// Text beyond 199 bytes is cut off.
void show_fmt(const char* key, int ms, int a, int b = 0, int c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, tr(key), a, b, c);
    card_show_message(text, ms);
}

void clear_message() {
    card_show_message("", -1);
}

int card_state_now() {
    return servo_poll_card_state(dual_card_index);
}

// One round of a card wait: the simulated card's tick in tests, the event
// pump otherwise.
void wait_round() {
    card_wait_round();
    // The wait may itself be running inside a background pass, and starting another one there
    // would nest them.
    if (!card_in_background_pass()) card_background_pass();
}

} // namespace

bool move_data_held() {
    return move_data != nullptr;
}

void capture_fail_next_allocation() {
    g_fail_allocation = true;
}

// A buffer already held is reused with its old contents, so after a capture only the first count
// records belong to it.
bool allocate_move_data() {
    if (move_data) return true;
    if (g_fail_allocation) {
        g_fail_allocation = false;
        return false;
    }
    move_data = static_cast<uint8_t*>(std::calloc(MOVE_DATA_SIZE, 1));
    return move_data != nullptr;
}

// Clearing the pointer makes a second release do nothing and lets the next capture allocate again.
void release_move_data() {
    std::free(move_data);
    move_data = nullptr;
}

// Needs a held buffer. Record 3, for example, starts at byte 48, with its time at byte 58 and its
// position at byte 60.
capture_record_t capture_record(int i) {
    assert(move_data != nullptr && i >= 0 && i < CAPTURE_RECORDS);
    const uint8_t* r = move_data + CAPTURE_RECORD_SIZE * i;
    return capture_record_t{le::get_i16(r, 0), le::get_i16(r, 2), le::get_i16(r, 4),
                            le::get_i16(r, 6), le::get_i16(r, 8), le::get_u16(r, 10),
                            le::get_i32(r, 12)};
}

void capture_record_put(int i, const capture_record_t& c) {
    assert(move_data != nullptr && i >= 0 && i < CAPTURE_RECORDS);
    uint8_t* r = move_data + CAPTURE_RECORD_SIZE * i;
    le::put_i16(r, 0, c.w0);
    le::put_i16(r, 2, c.w1);
    le::put_i16(r, 4, c.w2);
    le::put_i16(r, 6, c.w3);
    le::put_i16(r, 8, c.w4);
    le::put_u16(r, 10, c.time);
    le::put_i32(r, 12, c.position);
}

// Once capture_begin has been called, every way out goes through capture_end, also when the
// beginning itself fails. The status must not be null, since each step tests the result of the one
// before it.
void prepare_card_for_capture(int quiet, int* status) {
    const card_ports& link = installed_card_ports();
    link.capture_begin(status);
    if (*status != 0) {
        show_fmt("@STATUS_FMT", 3000, *status);
        link.capture_end();
        return;
    }
    link.clear_job_state();
    send_card_function(2, status);
    int state = card_state_now();
    // The card stops within a few milliseconds; one that never does must not
    // hold the control.
    const uint32_t start = ms_clock();
    // State 0 means the card has not stopped yet. A cancel only sets the status; the round is
    // finished before the loop condition sees it.
    while (*status == 0 && state == 0) {
        if (!quiet) show_fmt("@WAIT_STOP_FMT", 0, state);
        if (card_cancel_requested()) *status = STATUS_CANCEL;
        if (ms_since(start) > CAPTURE_WAIT_MS) {
            *status = STATUS_CARD_NO_ANSWER;
            show_fmt("@STATUS_FMT", 3000, *status);
            break;
        }
        wait_round();
        state = card_state_now();
    }
    if (*status == 0) {
        if (!quiet) show("@MSG_INS_SETUP_COMMAND", 0);
        send_machine_setup(status);
        // The gains follow only when the card link accepted the whole setup.
        if (*status == 0) {
            if (!quiet) show("@MSG_INS_PID_COMMAND", 0);
            send_pid_parameters(status);
            if (*status != 0) show("@ERR_SEND_PID", 3000);
        }
        clear_message();
    }
    link.capture_end();
}

void ready_card_for_test_move(int* status) {
    *status = send_card_function_sync(1);
    if (*status != 0) return;
    // The answer comes with the blocks that show its effect; the shadow the
    // executive reads is refreshed from them here.
    const uint32_t start = ms_clock();
    // The reverse of the wait in prepare_card_for_capture: here state 0 is the goal.
    while (card_state_now() != 0) {
        if (card_cancel_requested()) {
            *status = STATUS_CANCEL;
            return;
        }
        if (ms_since(start) > CAPTURE_WAIT_MS) {
            *status = STATUS_CARD_NO_ANSWER;
            return;
        }
        wait_round();
    }
}

// Has no status of its own: a cancel, timeout or failed step shows only as a count below
// CAPTURE_RECORDS. Once the buffer is held, every path ends with function 2.
void capture_card_data(int* count, int quiet) {
    const card_ports& link = installed_card_ports();
    int stored = 0, empty_waits = 0, nearly_full = 0;
    capture_ended_as_expected = false;
    *count = 0;
    if (!allocate_move_data()) {
        show("@OUT_OF_MEMORY", 2000);
        return;
    }
    const collection_settings_t& c = job_data.collection;
    // The collection settings number axes from 1; a number outside 1..SETUP_AXES falls back to the
    // first axis.
    const int axis = c.axis >= 1 && c.axis <= SETUP_AXES ? c.axis - 1 : 0;
    link.show_capture_settings(axis_info[axis].label, c.density == 0 ? 256 : c.density, c.type);
    const bool swap_words = c.type >= 1 && c.type <= 4;

    int status = 0;
    bool stop_only = false;
    queue_plc_command(65, 0, &status);
    // A failure here or at the next record skips the collection but still reaches the final stop.
    if (status != 0) stop_only = true;
    if (!stop_only) {
        if (!quiet) show("@MSG_END_OF_PROGRAM", 0);
        // Class 7 carries 16 bytes, so the array must be this long; the bytes not listed are zero.
        uint8_t end[16] = {7, 9};
        send_card_record(end, &status);
        if (status != 0) stop_only = true;
    }
    if (!stop_only) {
        if (!quiet) show("@MSG_DUMP_DECEL", 0);
        const uint32_t start = ms_clock();
        do {
            link.decel_flush(&status);
            // Only a full ring is tried again; any other status ends the loop at once.
            if (status == STATUS_RING_FULL) wait_round();
        } while (status == STATUS_RING_FULL && ms_since(start) < CAPTURE_WAIT_MS);
        clear_message();
        send_card_function(3, &status);

        // Until the card answers function 3 (mailbox 0) the ring still holds
        // the records just sent, and the state may read 0 from the move
        // already: reading then would take them back as collected data, and
        // the card would take the ring from under the reader. After the
        // answer the ring is the collection's; at state 0 the records come.
        bool given_up = status != 0;
        uint32_t start_wait = ms_clock();
        while (!given_up && (dual_read_mailbox() != 0 || card_state_now() != 0)) {
            if (card_cancel_requested() || ms_since(start_wait) > CAPTURE_WAIT_MS) given_up = true;
            else wait_round();
        }
        if (!given_up && !quiet) show("@MSG_RECEIVE_DATA", 0);
        start_wait = ms_clock();
        while (!given_up && stored < CAPTURE_RECORDS) {
            uint8_t rec[16];
            int result;
            card_ring_receive(rec, &result);
            if (result == STATUS_RING_EMPTY) {
                ++empty_waits;
                // Cancel and timeout are checked only when the ring is empty, so records already
                // waiting are taken first. The time runs from the last record received, not from
                // the start of the collection.
                if (card_cancel_requested() || ms_since(start_wait) > CAPTURE_WAIT_MS) {
                    given_up = true;
                    break;
                }
                wait_round();
                continue;
            }
            // The record is valid in this case too; the status only tells that the ring had little
            // room left.
            if (result == STATUS_RING_FULL) ++nearly_full;
            start_wait = ms_clock();
            uint8_t* to = move_data + CAPTURE_RECORD_SIZE * stored;
            for (int i = 0; i < 16; ++i)
                to[i] = rec[i];
            // Types 1 to 4 exchange the first and third 16-bit words: bytes 0 and 1 trade places
            // with bytes 4 and 5, so w0 = 16 and w2 = 32 are stored as w0 = 32 and w2 = 16.
            if (swap_words)
                for (int i = 0; i < 2; ++i) {
                    const uint8_t t = to[i];
                    to[i] = to[4 + i];
                    to[4 + i] = t;
                }
            ++stored;
        }
        // Only a full buffer can count as the expected end, and then only with run state 0 and
        // card state 7. The status is refreshed before it is read.
        if (stored == CAPTURE_RECORDS) {
            delay_ms(10);
            int run_state, card_state, third;
            servo_refresh_info(dual_card_index);
            servo_status_bytes(dual_card_index, &run_state, &card_state, &third);
            if (run_state == 0 && card_state == 7) {
                capture_ended_as_expected = true;
                capture_status_1014 = third;
            }
        }
        if (!quiet) show("@MSG_STOP_TEST", 0);
        send_card_function(2, &status);
        // The card drains what it still sends after a cancel.
        const uint32_t drain = ms_clock();
        // Normally this ends when the stop moves the card out of state 0. After a cancel, each
        // round removes one record, and an empty ring ends the wait early.
        while (card_state_now() == 0 && ms_since(drain) < CAPTURE_WAIT_MS) {
            if (card_cancel_requested()) {
                delay_ms(500);
                uint8_t rec[16];
                int result;
                card_ring_receive(rec, &result);
                if (result == STATUS_RING_EMPTY) break;
            }
            wait_round();
        }
    }
    // Sent on every path, because a failed preparation skips the stop above.
    send_card_function(2, &status);
    if (!quiet) {
        char text[200];
        std::snprintf(text, sizeof text, tr("@COUNT_REPORT_FMT"), stored, empty_waits, nearly_full);
        card_show_message(text, 2000);
    }
    *count = stored;
}

// A card that is already out of state 0 after the post returns at once with status 0 and no
// message. A cancel gives 1 here, not STATUS_CANCEL.
void tune_wait_for_stop(int* status) {
    *status = 0;
    // A function still unanswered would have its answer (mailbox 0) wipe
    // the posted stop: the mailbox is free first.
    wait_card_function_done(CAPTURE_WAIT_MS);
    post_card_function_2();
    if (card_state_now() != 0) return;
    show("@MSG_WAITING_FOR_STOP", 0);
    const uint32_t start = ms_clock();
    while (card_state_now() == 0) {
        // Nothing collects records during this wait, so whatever lies in the ring is dropped each
        // round.
        card_ring_flush();
        if (card_cancel_requested()) {
            *status = 1;
            break;
        }
        if (ms_since(start) > CAPTURE_WAIT_MS) {
            *status = STATUS_CARD_NO_ANSWER;
            break;
        }
        wait_round();
        servo_refresh_info(dual_card_index);
    }
    clear_message();
}

// Estimates the duration of the move in ticks of 1/4000 s and returns the smallest density that,
// times 2000, covers it. With d = 10, v = 600, max_rate = 1200 and accel_time = 0.2, h is 0.1 s
// and the move takes 1 + 0.1 s, or 4400 ticks, which gives density 3.
int tune_move_density(double d, double v, double max_rate, double accel_time) {
    d = std::fabs(d);
    // Written as negations so that a NaN rate also gives density 1.
    if (!(v > 0) || !(max_rate > 0)) return 1;
    const double h = accel_time * v / max_rate;
    double ticks;
    // Speeding up and slowing down together need h * v / 60. A shorter move never reaches v and
    // takes the time of a triangular speed profile: d = 0.25 with v = 600 and h = 0.1 takes about
    // 0.1 s.
    if (h * v / 60.0 > d)
        ticks = std::trunc(std::sqrt(4.0 * h * d / (v / 60.0)) * 4000.0);
    else
        ticks = std::trunc((d / (v / 60.0) + h) * 4000.0);
    // Keeps the conversion to int and the added 1999 within range.
    if (ticks > 1e9) ticks = 1e9;
    const int density = (int(ticks) + 1999) / 2000;
    return density < 1 ? 1 : density > 20 ? 20 : density;
}

// Raw stamps 65530, 65535, 4, 4 become 0, 5, 10, 11: the third step crosses the wrap, and the
// repeated stamp counts as one tick. The new stamps are 16 bits as well, so they increase only
// while the steps add up to less than 65536. A second run over the same records changes nothing
// while that holds and each step stays below half the range.
void move_data_unwrap_times(int count) {
    assert(move_data != 0 && "move_data!=0");
    if (count > CAPTURE_RECORDS) count = CAPTURE_RECORDS;
    if (count <= 0) return;
    uint16_t previous = le::get_u16(move_data, 10);
    uint16_t stamp = 0;
    le::put_u16(move_data, 10, 0);
    for (int i = 1; i < count; ++i) {
        uint8_t* r = move_data + CAPTURE_RECORD_SIZE * i;
        const uint16_t t = le::get_u16(r, 10);
        stamp = uint16_t(stamp + capture_time_step(previous, t));
        le::put_u16(r, 10, stamp);
        // The next step is measured from the raw stamp, not from the rewritten one in the buffer.
        previous = t;
    }
}

int capture_time_step(uint16_t previous, uint16_t t) {
    // The card's clock wraps at 16 bits: a forward step of less than half
    // the range is the true elapsed time, also across the wrap; anything else
    // (no step, or a step back) counts as one tick.
    const uint16_t d = uint16_t(t - previous);
    // From 65530 to 4 the difference is 10; from 100 back to 90 it is 65526, which counts as 1.
    return d != 0 && d < 0x8000 ? d : 1;
}
