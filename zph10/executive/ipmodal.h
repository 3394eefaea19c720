// The interpreter's modal-state record. Each phase keeps its own copy; only
// the byte range changed since a record was last passed on travels to the
// next phase (as a modal-bytes op), so field offsets are fixed.
#pragma once

#include "zph10/executive/job_run.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int IPMODAL_SIZE = 1088;
constexpr int IPMODAL_FIRST_FIELD = 8; // the change range starts after itself
constexpr int WCS_COUNT = 18;

struct ipmodal {
    int32_t changed_first; // IPMODAL_SIZE = nothing changed
    int32_t changed_end;   // 0 = nothing changed
    int32_t mfunc_macro_level;
    int32_t WCS_number;
    int32_t wcs_rotation_active;
    int32_t reserved_20;
    double wcs_rotation_sin;
    double wcs_rotation_cos;
    double wcs_origin[WCS_COUNT][5];
    double local_offset[5];
    int32_t tool_offset_number[5];
    int32_t tool_offset_direction[5];
    double tool_length_offset[5];
    double total_offset[5];
    int32_t last_oneshot_g_code;
    int32_t motion_mode;
    int32_t distance_mode;
    int32_t envelope_mode;
    int32_t card_move_mode;
    int32_t reserved_940;
    double feedrate;
    double spindle_speed;
    int32_t tool_number;
    int32_t spindle_mode;
    int32_t coolant_mode;
    int32_t m10_mode;
    double thread_pitch;
    int32_t repeat_count[20];
    int32_t canned_repeats_left;
    int32_t peck_count;
    int32_t enable_mask;
    int32_t rigid_tap_active;
    int32_t search_mode;
    int32_t graph_suppress;
};

static_assert(sizeof(ipmodal) == IPMODAL_SIZE);
static_assert(offsetof(ipmodal, mfunc_macro_level) == 8);
static_assert(offsetof(ipmodal, WCS_number) == 12);
static_assert(offsetof(ipmodal, wcs_rotation_active) == 16);
static_assert(offsetof(ipmodal, wcs_rotation_sin) == 24);
static_assert(offsetof(ipmodal, wcs_rotation_cos) == 32);
static_assert(offsetof(ipmodal, wcs_origin) == 40);
static_assert(offsetof(ipmodal, local_offset) == 760);
static_assert(offsetof(ipmodal, tool_offset_number) == 800);
static_assert(offsetof(ipmodal, tool_offset_direction) == 820);
static_assert(offsetof(ipmodal, tool_length_offset) == 840);
static_assert(offsetof(ipmodal, total_offset) == 880);
static_assert(offsetof(ipmodal, last_oneshot_g_code) == 920);
static_assert(offsetof(ipmodal, motion_mode) == 924);
static_assert(offsetof(ipmodal, distance_mode) == 928);
static_assert(offsetof(ipmodal, envelope_mode) == 932);
static_assert(offsetof(ipmodal, card_move_mode) == 936);
static_assert(offsetof(ipmodal, feedrate) == 944);
static_assert(offsetof(ipmodal, spindle_speed) == 952);
static_assert(offsetof(ipmodal, tool_number) == 960);
static_assert(offsetof(ipmodal, spindle_mode) == 964);
static_assert(offsetof(ipmodal, coolant_mode) == 968);
static_assert(offsetof(ipmodal, m10_mode) == 972);
static_assert(offsetof(ipmodal, thread_pitch) == 976);
static_assert(offsetof(ipmodal, repeat_count) == 984);
static_assert(offsetof(ipmodal, canned_repeats_left) == 1064);
static_assert(offsetof(ipmodal, peck_count) == 1068);
static_assert(offsetof(ipmodal, enable_mask) == 1072);
static_assert(offsetof(ipmodal, rigid_tap_active) == 1076);
static_assert(offsetof(ipmodal, search_mode) == 1080);
static_assert(offsetof(ipmodal, graph_suppress) == 1084);

// Byte image of a record (the modal-bytes op copies ranges of it).
inline unsigned char* ipmodal_bytes(ipmodal* m) {
    return reinterpret_cast<unsigned char*>(m);
}
inline const unsigned char* ipmodal_bytes(const ipmodal* m) {
    return reinterpret_cast<const unsigned char*>(m);
}

void ipmodal_mark_unchanged(ipmodal* m);
void ipmodal_mark_all_changed(ipmodal* m);
bool ipmodal_is_unchanged(const ipmodal* m);
// Widens the change range to cover [offset, offset + width).
void ipmodal_mark_changed(ipmodal* m, int offset, int width);
// Copies `length` bytes at `offset` into a record (modal-bytes op applied).
void ipmodal_apply_bytes(ipmodal* m, int offset, int length, const unsigned char* bytes);
// Where `length` bytes at `offset` lie in the record, the range checked as
// ipmodal_apply_bytes checks it: a modal-bytes op copies its payload there
// without a copy in between.
unsigned char* ipmodal_range(ipmodal* m, int offset, int length);

// Stores a value into a field of a record when it differs and widens the
// change range over the field; true when it changed.
template <class T> bool ipm_store(ipmodal* m, T& field, T value) {
    if (field == value) return false;
    field = value;
    const int offset =
        static_cast<int>(reinterpret_cast<unsigned char*>(&field) - ipmodal_bytes(m));
    ipmodal_mark_changed(m, offset, static_cast<int>(sizeof(T)));
    return true;
}


// Modal-state operations on master_ipmodal (modal_update.cpp).
void jpm_reset_master_ipmodal();
void jpm_update_work_offsets();
void jpm_update_tool_offsets();
void jpm_update_from_block(int* status);
// The same for a block of plain words (parse_block_rec::plain_words): only
// its motion code, if any, and the checks that hold whatever the block.
void jpm_update_motion_from_block(int* status);
void jpm_load_current_state();
void jpm_save_current_state();
void jpm_load_wcs_table();
void jpm_save_wcs_table();
// Gives the units change of the setup files the executive's part of it: the
// current-state offsets and their copy back into the job and work records.
struct setup_ports;
void jpm_units_change_ports(setup_ports& ports);
