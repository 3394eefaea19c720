// Paired axes: positions taken relative to a partner axis, readout hiding,
// and the watch over hand-driven encoder axes ('M') while a job runs.
// Machine parameter 75 holds one digit per axis (axis 0 the units digit).
#pragma once

#include <cstdint>

struct axis_pairing_rec {
    int32_t partner; // axis this axis's positions are relative to; -1 none
    int32_t link;    // the other axis of the pair, on both axes; -1 none
    int32_t secondary;
    int32_t show_on_own_drift;
    int32_t show_on_partner_drift;
    double lower_offset;
    double upper_offset;
    double sent_lower_offset;
    double sent_upper_offset;
    double last_position;
};

extern axis_pairing_rec axis_pairing[5];

// Decodes parameter 75 when it changed since the last decode. A parameter
// whose partners form a loop (two axes each the other's partner) pairs
// nothing and shows a message.
void decode_axis_pairing();
// Whether the records hold the decode of a parameter 75 whose value has
// these bits: decode_axis_pairing has nothing to do then. For a caller that
// reads the parameter anyway and asks once a move.
bool axis_pairing_decoded_from(uint64_t bits);
// The axes whose record has a partner (bit 1 << axis): those whose
// axis_pairing_record(axis).partner is not -1.
unsigned axis_partnered_axes();
// The record of an axis after decoding.
const axis_pairing_rec& axis_pairing_record(int axis);
// The machine position of the axis's partner, 0 without one.
double paired_axis_position(int axis);
// The background check: 241 when a hand-driven axis moved while the card ran
// a job outside its free window, else 0.
int check_paired_axes(int flag);
void pairing_mark_readout(int on, int axis);
void pairing_slave_window(int axis, double* low, double* high);
void pairing_resync_limits(int axis);
