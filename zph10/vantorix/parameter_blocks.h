// Parameter blocks of the operation types: the byte offset of every field in
// the packed little-endian block (the same bytes as in the program file), and
// typed accessors that read and write a field at its offset. An accessor
// outside the operation's block is an internal error.
#pragma once

#include <cstdint>

#include "zph10/vantorix/operation_lists.h"

// The accessor must match the field's width, because an offset carries no type: a double read with
// vp_i16 would yield two of its bytes.
double vp_f64(const vtx_operation* op, int offset);
void vp_set_f64(vtx_operation* op, int offset, double value);
int16_t vp_i16(const vtx_operation* op, int offset);
void vp_set_i16(vtx_operation* op, int offset, int16_t value);
uint16_t vp_u16(const vtx_operation* op, int offset);
void vp_set_u16(vtx_operation* op, int offset, uint16_t value);
int32_t vp_i32(const vtx_operation* op, int offset);
void vp_set_i32(vtx_operation* op, int offset, int32_t value);
uint32_t vp_u32(const vtx_operation* op, int offset);
void vp_set_u32(vtx_operation* op, int offset, uint32_t value);
uint8_t vp_u8(const vtx_operation* op, int offset);
void vp_set_u8(vtx_operation* op, int offset, uint8_t value);
// Text field of `size` bytes: copies at most size - 1 characters and
// zero-fills the rest; reading gives the text up to its terminator or size.
void vp_set_text(vtx_operation* op, int offset, int size, const char* text);
void vp_text(const vtx_operation* op, int offset, int size, char* out); // out: size + 1

// Rate modes.
enum : int16_t { VM_RATE_NONE = 0, VM_RATE_MODAL = 1, VM_RATE_FIXED = 2 };

// Rapid Traverse (1) and island start (49), 104 bytes.
namespace rapid_p {
// END is three doubles at 0, 8 and 16, with one flag byte per axis at 100 to 102. Code that
// handles a point adds 8 * axis to the value offset and the bare axis to the flag offset.
constexpr int END = 0, ANGLE = 24, LENGTH = 32, ROTARY_ANGLE = 56, END_INC = 100, ROTARY_INC = 103;
}
// Linear (2), 116 bytes.
namespace line_p {
// The flags for END fill 112 to 114, just before the rotary flag in the last byte.
constexpr int END = 0, ANGLE = 24, LENGTH = 32, CONNECT_RADIUS = 40, FEEDRATE = 48,
              ROTARY_ANGLE = 56, FEEDRATE_MODE = 96, END_INC = 112, ROTARY_INC = 115;
}
// Arc (3), 152 bytes.
namespace arc_p {
// The leading type byte shifts the doubles to odd offsets. END, MID and CENTER take 24 bytes each,
// and their flag triples follow in the same order from 129. vm_arc_complete treats some of these
// fields as input and overwrites the rest, depending on ARC_TYPE.
constexpr int ARC_TYPE = 0, END = 1, MID = 25, CENTER = 49, ANGLE = 73, RADIUS = 81,
              CONNECT_RADIUS = 89, FEEDRATE = 97, END_INC = 129, MID_INC = 132, CENTER_INC = 135,
              PLANE_DIR = 138, OVER_180 = 139, FEEDRATE_MODE = 140;
}
// Arc types and the plane_dir byte.
enum { ARC_EP_R = 0, ARC_CP_A = 1, ARC_CP_EP = 2, ARC_3_POINT = 3 };
// The low five bits hold the plane number, for example 17, 18 or 19.
inline int arc_plane(uint8_t plane_dir) {
    return plane_dir & 0x1F;
}
// Bits 5 and 6 hold the direction: 2 clockwise, 3 counter-clockwise.
inline int arc_direction(uint8_t plane_dir) {
    return (plane_dir >> 5) & 0x03;
}
// Plane 17 with direction 2 packs to 17 + 64 = 81. Bit 7 comes out as zero, so a byte that uses it
// cannot be rebuilt from these two values.
inline uint8_t arc_plane_dir(int plane, int direction) {
    return uint8_t((plane & 0x1F) | ((direction & 3) << 5));
}
// Comment (4) and M & G Codes (29), 41 bytes.
namespace text_p {
// SIZE is a length, not an offset, and covers the whole block.
constexpr int TEXT = 0, SIZE = 41;
}
namespace comp_p {
constexpr int COMP = 0;
}
namespace coolant_p {
// Read and written as an unsigned 32-bit value.
constexpr int COOLANT = 0;
}
// Tool Change (20), 50 bytes.
namespace tool_p {
constexpr int POSITION = 0, TOOL_NUMBER = 38, ACTUAL_CHANGE = 39, POSITION_INC = 40;
}
// Header (25), 172 bytes.
namespace header_p {
// The _SIZE names are byte counts mixed in with offsets. Each text runs up to the next field: 20 +
// 21 = 41, 41 + 29 = 70 and 74 + 26 = 100.
constexpr int UNITS = 0, PROGRAMMER = 20, PROGRAMMER_SIZE = 21, DESCRIPTION = 41,
              DESCRIPTION_SIZE = 29, DATE_DAY = 70, DATE_TEXT = 74, DATE_TEXT_SIZE = 26,
              RESERVED = 100;
}
// Move Rotary Axis (36), 33 bytes.
namespace rotary_p {
constexpr int ROTARY_ANGLE = 0, ANGLE_INC = 24;
}
// Drilling (6, 7, 40, 41), 236 bytes.
namespace drill_p {
// ARRAY_COUNT is a pair of 16-bit counts, the second at 130, and START_BLOCK follows at 132.
// SKIP_LIST takes the last 96 bytes of the block, 140 to 235.
constexpr int CYCLE_TYPE = 0, POSITION = 1, SURFACE = 17, CLEARANCE = 25, RAPID_DEPTH = 33,
              DEPTH = 41, PECK_INCREMENT = 49, PECK_CLEARANCE = 57, PLUNGE_RATE = 65, DWELL = 73,
              BHC_RADIUS = 81, BHC_START_ANGLE = 89, ARRAY_INCREMENT = 97, NUM_HOLES = 121,
              POSITION_INC = 123, Z_INC = 125, CLEARANCE_INC = 126, RAPID_DEPTH_INC = 127,
              ARRAY_COUNT = 128, START_BLOCK = 132, END_BLOCK = 134, PLUNGE_RATE_MODE = 136,
              SKIP_LIST = 140;
}
// Boring (8, 9, 42, 43), 219 bytes.
namespace bore_p {
// Unlike in drilling, the skip list lies in the middle: 111 + 96 = 207, where ARRAY_COUNT begins.
constexpr int POSITION = 0, SURFACE = 16, CLEARANCE = 24, RAPID_DEPTH = 32, DEPTH = 40,
              PLUNGE_RATE = 48, DWELL = 56, BHC_RADIUS = 64, BHC_START_ANGLE = 72,
              ARRAY_INCREMENT = 80, NUM_HOLES = 104, POSITION_INC = 106, Z_INC = 108,
              CLEARANCE_INC = 109, RAPID_DEPTH_INC = 110, SKIP_LIST = 111, ARRAY_COUNT = 207,
              START_BLOCK = 211, END_BLOCK = 213, PLUNGE_RATE_MODE = 215;
}
// Tapping (10, 11, 44, 45), 231 bytes.
namespace tap_p {
// There is no plunge rate here, which is why recomputing a tap applies no rate rule. The skip list
// ends at 123 + 96 = 219.
constexpr int POSITION = 0, SURFACE = 16, CLEARANCE = 24, RAPID_DEPTH = 32, DEPTH = 40,
              THREADS = 48, PECK_INCREMENT = 56, DWELL = 72, BHC_RADIUS = 80,
              BHC_START_ANGLE = 88, ARRAY_INCREMENT = 96, TAP_HEAD = 112, NUM_HOLES = 116,
              POSITION_INC = 118, Z_INC = 120, CLEARANCE_INC = 121, RAPID_DEPTH_INC = 122,
              SKIP_LIST = 123, ARRAY_COUNT = 219, START_BLOCK = 223, END_BLOCK = 225;
}
// Face (12), 123 bytes.
namespace face_p {
// The rate modes are 16-bit values, so 104 and 106 are adjacent fields.
constexpr int POSITION = 0, SURFACE = 16, LENGTH = 24, WIDTH = 32, DEPTH = 40, STEP = 48,
              FEEDRATE = 56, PLUNGE_RATE = 64, PLUNGE_RATE_MODE = 104, FEEDRATE_MODE = 106,
              POSITION_INC = 120, Z_INC = 122;
}
// Rectangular Pocket (13), 165 bytes.
namespace rpoc_p {
// CORNER and CENTER describe the same rectangle; POSITION_TYPE 0 makes the centre the input,
// another value the corner. CORNER_SIGN is two 16-bit values at 151 and 153, directly before the
// flag bytes at 155.
constexpr int CENTER = 0, SURFACE = 16, LENGTH = 24, WIDTH = 32, CORNER_RADIUS = 40, DEPTH = 48,
              DEPTH_PER_PASS = 56, PLUNGE_RATE = 64, PLUNGE_ANGLE = 72, STEPOVER = 80,
              ROUGH_FEED = 88, FINISH_AMOUNT = 96, FINISH_FEED = 104, CORNER = 112,
              CREATED_AT = 128, PLUNGE_RATE_MODE = 144, ROUGH_FEED_MODE = 146,
              FINISH_FEED_MODE = 148, POSITION_TYPE = 150, CORNER_SIGN = 151, CORNER_INC = 155,
              CENTER_INC = 157, Z_INC = 159, PLUNGE_TYPE = 163, CUT_BITS = 164;
}
// Circular Pocket (14), 137 bytes.
namespace cpoc_p {
// The three rate modes lie at odd offsets, two bytes apart from 125.
constexpr int CENTER = 0, SURFACE = 16, DIAMETER = 24, DEPTH = 32, DEPTH_PER_PASS = 40,
              PLUNGE_RATE = 48, PLUNGE_ANGLE = 56, STEPOVER = 64, ROUGH_FEED = 72,
              FINISH_AMOUNT = 80, FINISH_FEED = 88, CENTER_INC = 120, Z_INC = 122,
              PLUNGE_TYPE = 123, CUT_BITS = 124, PLUNGE_RATE_MODE = 125, ROUGH_FEED_MODE = 127,
              FINISH_FEED_MODE = 129;
}
// Frame (15), 129 bytes.
namespace frame_p {
// The centre and corner fields have the same meaning as in the rectangular pocket but other
// offsets, so the two layouts cannot be interchanged. FRAME_BITS packs the cut in bits 0-1 and the
// frame type in bits 2-5.
constexpr int CENTER = 0, SURFACE = 16, LENGTH = 24, WIDTH = 32, CORNER_RADIUS = 40, DEPTH = 48,
              DEPTH_PER_PASS = 56, PLUNGE_RATE = 64, PLUNGE_ANGLE = 72, FEEDRATE = 80,
              CLEARANCE_AMOUNT = 88, CORNER = 96, CENTER_INC = 112, Z_INC = 114,
              PLUNGE_TYPE = 115, FRAME_BITS = 116, PLUNGE_RATE_MODE = 117, FEEDRATE_MODE = 119,
              ENTRANCE_TYPE = 121, POSITION_TYPE = 122, CORNER_SIGN = 123, CORNER_INC = 127;
}
// Thread Dazi (37), 143 bytes.
namespace thread_p {
// THREADS is a count per unit length, and the pitch is its reciprocal: 20 gives 0.05. Zero is
// possible and must be tested before dividing.
constexpr int CENTER = 0, SURFACE = 16, CLEARANCE = 24, RAPID_DEPTH = 32, CENTER_INC = 40,
              Z_INC = 42, CLEARANCE_INC = 43, RAPID_DEPTH_INC = 44, DIAMETER = 45,
              THREAD_TYPE = 53, THREAD_DIRECTION = 54, THREADS = 55, FEEDRATE = 63,
              PLUNGE_RATE = 71, TOOL_TYPE = 79, DEPTH = 80, APPROACH = 88,
              CLEARANCE_AMOUNT = 89, CLEARANCE_ANGLE = 97, PASSES = 129, PLUNGE_RATE_MODE = 131,
              FEEDRATE_MODE = 133;
}
// Repeat to Depth (30), 73 bytes.
namespace drep_p {
// Holds no number of copies; the repetitions are worked out from TOTAL_DEPTH and DEPTH_INCREMENT.
constexpr int START_BLOCK = 0, END_BLOCK = 2, TOTAL_DEPTH = 4, DEPTH_INCREMENT = 12,
              CLEARANCE = 20, PLUNGE_RATE = 28, CLEARANCE_INC = 60, PLUNGE_RATE_MODE = 61;
}
// Repeat (32), 173 bytes.
namespace rep_p {
// The skip list fills 64 to 159, so a larger VTX_SKIP_ENTRIES would run into CLEARANCE_INC.
constexpr int START_BLOCK = 0, END_BLOCK = 2, INCREMENT = 4, CLEARANCE = 20, PLUNGE_RATE = 28,
              COPIES = 60, SKIP_LIST = 64, CLEARANCE_INC = 160, PLUNGE_RATE_MODE = 161;
}
// Mirror (33), 83 bytes.
namespace mir_p {
// With no COPIES field, a mirror is recomputed as repetition 0.
constexpr int START_BLOCK = 0, END_BLOCK = 2, MIRROR_LINE = 4, X_OFFSET = 6, Y_OFFSET = 14,
              ANGLE = 22, CLEARANCE = 30, PLUNGE_RATE = 38, CLEARANCE_INC = 70,
              PLUNGE_RATE_MODE = 71;
}
// Rotate (34), 201 bytes.
namespace rot_p {
// The skip list fills 92 to 187, right up to CLEARANCE_INC.
constexpr int START_BLOCK = 0, END_BLOCK = 2, CENTER = 4, START_ANGLE = 28, ANGLE_INCREMENT = 36,
              CLEARANCE = 44, PLUNGE_RATE = 52, CENTER_INC = 84, COPIES = 90, SKIP_LIST = 92,
              CLEARANCE_INC = 188, PLUNGE_RATE_MODE = 189;
}
// Pocket Cleanout (38), 204 bytes.
namespace clean_p {
// SURFACE_INC, CLEARANCE_INC and RAPID_DEPTH_INC are spaced four bytes apart here, not packed as
// single bytes as in the other blocks.
constexpr int POSITION = 0, SURFACE = 24, CLEARANCE = 32, RAPID_DEPTH = 40, DEPTH = 48,
              ROUGH_FEED = 56, FINISH_FEED = 64, PLUNGE_RATE = 72, STEPOVER = 88,
              DEPTH_PER_PASS = 96, FINISH_AMOUNT = 104, SURFACE_INC = 144, CLEARANCE_INC = 148,
              RAPID_DEPTH_INC = 152, RESERVED_FLAG1 = 156, RESERVED_FLAG2 = 160, ROUGH_DIR = 164,
              FINISH_DIR = 168, PLUNGE_TYPE = 172, ROUGH_TOOL = 180, FINISH_TOOL = 184,
              PLUNGE_RATE_MODE = 188, ROUGH_FEED_MODE = 190, FINISH_FEED_MODE = 192,
              CLEANOUT_TYPE = 194;
}

// The skip lists above span 96 bytes, four per entry, so this count is tied to the fixed block
// layouts.
constexpr int VTX_SKIP_ENTRIES = 24;
