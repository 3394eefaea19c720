// The small command records: PLC flag, synchronisation marker, enable mask,
// axis flags, rigid-tapping marker and dwell.
#include <cassert>
#include <cmath>

#include "zph10/card/card_commands.h"
#include "zph10/card/card_ports.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"

namespace {

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, where floor(v + 0.5)
// alone would give -2.
int round_half_away(double v) {
    return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// Call this before filling in anything else: it zeroes the whole record, so the callers below set
// just the bytes that differ from zero.
void short_command(uint8_t* c, int record_class, int code) {
    for (int i = 0; i < CARD_COMMAND_SIZE; ++i)
        c[i] = 0;
    c[0] = uint8_t(record_class);
    c[1] = uint8_t(code);
}

void pass_status(int* status, int value) {
    if (status) *status = value;
}

} // namespace

void queue_plc_command(int flag, int value, int* status) {
    uint8_t c[CARD_COMMAND_SIZE];
    short_command(c, 7, 1);
    c[12] = uint8_t(flag);
    c[13] = uint8_t(value);
    c[14] = 255;
    c[15] = 255;
    int s = 0;
    installed_card_ports().queue_card_command(c, &s);
    pass_status(status, s);
}

void send_laser_pass_command(int* status) {
    uint8_t c[CARD_COMMAND_SIZE];
    short_command(c, 7, 3);
    c[14] = 255;
    c[15] = 0;
    int s = 0;
    installed_card_ports().send_card_command(c, &s);
    pass_status(status, s);
}

void send_sync_command(int* status) {
    uint8_t c[CARD_COMMAND_SIZE];
    short_command(c, 7, 9);
    c[15] = 255;
    int s = 0;
    installed_card_ports().send_card_command(c, &s);
    pass_status(status, s);
}

void queue_enable_mask(uint32_t mask, int action, int* status) {
    assert(action == 1 || action == 0);
    auto& link = installed_card_ports();
    // In exec mode a disable leaves bits 0 and 2 alone: a mask of 7 shrinks to 2, for the stored
    // mask and the record alike.
    if (action == 0 && link.exec_mode_flag()) mask &= ~uint32_t(5);
    const uint32_t old_mask = link.enable_mask();
    const uint32_t new_mask = action == 1 ? old_mask | mask : old_mask & ~mask;
    if (new_mask != old_mask) link.set_enable_mask(new_mask);
    int s = 0;
    // The record carries the low eight bits. A mask with higher bits alone changes the stored
    // mask, queues nothing and reports 0; a mask already in force is still queued.
    if (mask & 0xFF) {
        uint8_t c[CARD_COMMAND_SIZE];
        short_command(c, 7, 15);
        c[13] = uint8_t(action);
        c[14] = uint8_t(mask & 0xFF);
        link.queue_card_command(c, &s);
    }
    pass_status(status, s);
}

void restore_enable_mask() {
    installed_card_ports().restore_enable_mask();
}

void send_axis_flags(int* status) {
    uint8_t c[CARD_COMMAND_SIZE];
    short_command(c, 10, 11);
    // Each axis has two 16-bit words, axis 0 at bytes 2 and 4, axis 4 at 18 and 20; those of an
    // undriven axis stay 0.
    for (int a = 0; a < 5; ++a)
        if (axis_is_driven(a)) {
            le::put_i16(c, 2 + 4 * a, 1);
            le::put_i16(c, 4 + 4 * a, 1);
        }
    int s = 0;
    installed_card_ports().send_card_command(c, &s);
    pass_status(status, s);
}

void queue_tap_sync_segment(int line_number, int* status) {
    auto& link = installed_card_ports();
    if (link.exec_mode_flag()) {
        pass_status(status, 0);
        return;
    }
    uint8_t c[CARD_COMMAND_SIZE];
    short_command(c, 10, 14);
    c[8] = uint8_t(line_number);
    c[9] = uint8_t(line_number >> 8);
    c[10] = uint8_t(line_number >> 16);
    c[11] = uint8_t(0xA0 + (round_half_away(machine_info->p[35]) & 7));
    c[24] = 0x20;
    int s = 0;
    link.queue_card_command(c, &s);
    pass_status(status, s);
}

// Counts hundredths of the dwell time; 0 means the block has no dwell. A given P is used up here,
// so a second call on the same block falls back to the default 0.01, a count of 1. With bit 2 of
// parameter 2 set, P500 becomes 0.5 and counts 50.
int dwell_count(TDwellBlock& block) {
    if (block.modal_code != 4 && block.modal_code != 9 && block.motion_mode != 61) return 0;
    double time = 0.01;
    if (block.modal_code == 4 && block.p_given) {
        time = block.p_value;
        if (round_half_away(machine_info->p[2]) & 4) time *= 0.001;
        block.p_given = false;
    }
    long count = std::lround(time * 100);
    // At least 1, since 0 would read as no dwell, and at most what the record's signed 16-bit
    // field holds.
    return int(count < 1 ? 1 : count > 32767 ? 32767 : count);
}

void queue_dwell(TDwellBlock& block, int argument, int* status) {
    const int count = dwell_count(block);
    if (count == 0) {
        pass_status(status, 0);
        return;
    }
    uint8_t c[CARD_COMMAND_SIZE];
    short_command(c, 7, 4);
    le::put_i16(c, 12, int16_t(count));
    c[14] = 255;
    c[15] = uint8_t(argument);
    int s = 0;
    installed_card_ports().queue_card_command(c, &s);
    pass_status(status, s);
}
