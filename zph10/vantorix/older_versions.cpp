/*
 * Turns the parameter block of an operation, as an older file version wrote it, into the current
 * layout. vtx_file_parm_size tells how many bytes a type takes in a given version, and
 * vtx_convert_parameters then fills the new block: below 10.00 field by field, from 10.00 on
 * mostly as a straight copy, followed by corrections that depend on the version. Some values an
 * old block lacks come from the machine parameters, the current values, the setup coolant or the
 * master rates. The master rates are also updated on the way, so operations have to be converted
 * in program order.
 */
#include "zph10/vantorix/older_versions.h"

#include <algorithm>
#include <cstring>

#include "zph10/base/clock.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/vantorix/cleanout_parameters.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/parameter_blocks.h"

namespace {

// Block sizes of the older versions, one row per lower bound (from the top,
// the first bound the version reaches). Columns: the types of COLUMNS.
constexpr int COLUMN_COUNT = 34;
// The position of a type in this list is its column in every row of OLD_SIZES, so both must change
// together.
constexpr int COLUMNS[COLUMN_COUNT] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                       13, 14, 15, 20, 21, 22, 25, 29, 30, 32, 33, 34,
                                       36, 37, 38, 40, 41, 42, 43, 44, 45, 49};
// The rows run from the highest bound down and the first one reached is used. Version 5.25 misses
// 5.26 and takes the 5.24 row, where type 3 has 108 bytes.
struct size_row {
    double bound;
    int sizes[COLUMN_COUNT];
};
// clang-format off
constexpr size_row OLD_SIZES[] = {
    {10.00, {104, 116, 152, 41, 1, 236, 236, 219, 219, 231, 231, 123, 165, 137, 129, 50, 4, 0, 139, 41, 73, 173, 83, 201, 33, 143, 204, 0, 0, 0, 0, 0, 0, 0}},
    {7.05,  {68, 68, 116, 41, 1, 104, 104, 87, 87, 99, 99, 75, 117, 101, 93, 26, 2, 0, 60, 41, 37, 89, 47, 117, 9, 107, 0, 0, 0, 0, 0, 0, 0, 0}},
    {7.01,  {68, 68, 116, 41, 1, 104, 104, 87, 87, 99, 99, 75, 109, 93, 85, 26, 2, 0, 60, 41, 37, 89, 47, 117, 9, 107, 0, 0, 0, 0, 0, 0, 0, 0}},
    {5.26,  {43, 68, 116, 41, 1, 104, 104, 87, 87, 99, 99, 75, 108, 92, 84, 26, 2, 0, 60, 41, 37, 89, 47, 117, 9, 107, 0, 0, 0, 0, 0, 0, 0, 0}},
    {5.24,  {43, 68, 108, 41, 1, 104, 104, 87, 87, 99, 99, 75, 108, 92, 84, 26, 2, 0, 60, 41, 37, 89, 47, 117, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {5.11,  {43, 59, 108, 41, 1, 104, 104, 87, 87, 99, 99, 75, 108, 92, 84, 26, 2, 0, 60, 41, 73, 89, 47, 117, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {5.05,  {43, 59, 81, 41, 1, 104, 104, 87, 87, 99, 99, 75, 108, 92, 84, 26, 2, 0, 60, 41, 37, 89, 47, 117, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {5.00,  {43, 59, 81, 41, 1, 96, 96, 79, 79, 91, 91, 75, 108, 92, 84, 26, 2, 0, 60, 41, 37, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {4.16,  {43, 59, 81, 41, 1, 96, 96, 79, 79, 91, 91, 75, 108, 92, 84, 26, 2, 0, 60, 41, 37, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {4.10,  {43, 59, 81, 41, 1, 96, 96, 79, 79, 79, 79, 75, 108, 92, 84, 26, 0, 0, 60, 41, 37, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {4.00,  {43, 59, 81, 41, 1, 96, 96, 79, 79, 79, 79, 75, 108, 92, 84, 26, 0, 0, 60, 41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0.00,  {43, 59, 81, 41, 1, 95, 95, 78, 78, 78, 78, 75, 108, 92, 84, 26, 0, 0, 60, 41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};
// clang-format on

bool is_drill(int t) {
    return t == VTX_DRILL || t == VTX_DRILL_BHC || t == VTX_DRILL_ARRAY || t == VTX_DRILL_REPEAT;
}
bool is_bore(int t) {
    return t == VTX_BORE || t == VTX_BORE_BHC || t == VTX_BORE_ARRAY || t == VTX_BORE_REPEAT;
}
bool is_tap(int t) {
    return t == VTX_TAP || t == VTX_TAP_BHC || t == VTX_TAP_ARRAY || t == VTX_TAP_REPEAT;
}

// Moves old bytes o0.. into new bytes n0..n1; never reads past what was read.
struct mover {
    uint8_t* nb;
    const uint8_t* ob;
    int old_size;
    // Both ends of n0..n1 are included: mv(41, 48, 33) takes old bytes 33..40. Where the old block
    // is too short, the new bytes keep what they held.
    void operator()(int n0, int n1, int o0) const {
        for (int i = 0; i <= n1 - n0; ++i)
            if (o0 + i < old_size) nb[n0 + i] = ob[o0 + i];
    }
    // Reads as 0 past the end, so flags taken from a short block come out clear.
    uint8_t old(int o) const { return o < old_size ? ob[o] : 0; }
    // 24 signed 16-bit values widened to 32 bits.
    void widen(int n0, int o0) const {
        // The sign survives the widening. 48 old bytes become 96: widen(64, 38) reads 38..85 and
        // fills 64..159.
        for (int i = 0; i < 24; ++i)
            if (o0 + 2 * i + 1 < old_size)
                le::put_i32(nb, size_t(n0 + 4 * i), le::get_i16(ob, size_t(o0 + 2 * i)));
    }
};

// Rate modes files older than 81.00 lack: a rate that differs from the
// master of its kind becomes the master and gets mode modal.
void derive_rate(uint8_t* b, int rate, int mode, double* master) {
    // The comparison is exact and the master carries over from one operation to the next. With the
    // master at 10, an operation at 12 becomes modal and sets it to 12; a following one at 12
    // keeps the mode it has.
    const double r = le::get_f64(b, size_t(rate));
    if (r != *master) {
        le::put_i16(b, size_t(mode), VM_RATE_MODAL);
        *master = r;
    }
}

void derive_rate_modes(int t, uint8_t* b) {
    // Feed, plunge and rough rates each have a master. Finishing feeds share the feed master,
    // while the roughing feeds of pockets are compared among themselves. Types without a branch
    // here, such as taps, leave all three alone.
    vm_master_rates_t& m = vm_master_rates;
    if (t == VTX_LINEAR) derive_rate(b, line_p::FEEDRATE, line_p::FEEDRATE_MODE, &m.feed);
    if (t == VTX_ARC) derive_rate(b, arc_p::FEEDRATE, arc_p::FEEDRATE_MODE, &m.feed);
    if (is_drill(t)) derive_rate(b, drill_p::PLUNGE_RATE, drill_p::PLUNGE_RATE_MODE, &m.plunge);
    if (is_bore(t)) derive_rate(b, bore_p::PLUNGE_RATE, bore_p::PLUNGE_RATE_MODE, &m.plunge);
    switch (t) {
    case VTX_FACE:
        derive_rate(b, face_p::PLUNGE_RATE, face_p::PLUNGE_RATE_MODE, &m.plunge);
        derive_rate(b, face_p::FEEDRATE, face_p::FEEDRATE_MODE, &m.feed);
        break;
    case VTX_RECT_POCKET:
        derive_rate(b, rpoc_p::PLUNGE_RATE, rpoc_p::PLUNGE_RATE_MODE, &m.plunge);
        derive_rate(b, rpoc_p::ROUGH_FEED, rpoc_p::ROUGH_FEED_MODE, &m.rough);
        derive_rate(b, rpoc_p::FINISH_FEED, rpoc_p::FINISH_FEED_MODE, &m.feed);
        break;
    case VTX_CIRC_POCKET:
        derive_rate(b, cpoc_p::PLUNGE_RATE, cpoc_p::PLUNGE_RATE_MODE, &m.plunge);
        derive_rate(b, cpoc_p::ROUGH_FEED, cpoc_p::ROUGH_FEED_MODE, &m.rough);
        derive_rate(b, cpoc_p::FINISH_FEED, cpoc_p::FINISH_FEED_MODE, &m.feed);
        break;
    case VTX_FRAME:
        derive_rate(b, frame_p::PLUNGE_RATE, frame_p::PLUNGE_RATE_MODE, &m.plunge);
        derive_rate(b, frame_p::FEEDRATE, frame_p::FEEDRATE_MODE, &m.feed);
        break;
    case VTX_DEPTH_REPEAT:
        derive_rate(b, drep_p::PLUNGE_RATE, drep_p::PLUNGE_RATE_MODE, &m.plunge);
        break;
    case VTX_REPEAT: derive_rate(b, rep_p::PLUNGE_RATE, rep_p::PLUNGE_RATE_MODE, &m.plunge); break;
    case VTX_MIRROR: derive_rate(b, mir_p::PLUNGE_RATE, mir_p::PLUNGE_RATE_MODE, &m.plunge); break;
    case VTX_ROTATE: derive_rate(b, rot_p::PLUNGE_RATE, rot_p::PLUNGE_RATE_MODE, &m.plunge); break;
    case VTX_THREAD_MILL:
        derive_rate(b, thread_p::PLUNGE_RATE, thread_p::PLUNGE_RATE_MODE, &m.plunge);
        derive_rate(b, thread_p::FEEDRATE, thread_p::FEEDRATE_MODE, &m.feed);
        break;
    default: break;
    }
}

// Byte offsets into the current layout, so the Z rules can serve every type that has a surface.
// Milling blocks have -1 for clearance and rapid depth, which must be tested before use.
struct z_fields {
    int surface, z_inc, clearance, clearance_inc, rapid, rapid_inc; // -1: none
};

bool z_fields_of(int t, z_fields* f) {
    if (is_drill(t))
        *f = {drill_p::SURFACE,   drill_p::Z_INC,       drill_p::CLEARANCE,
              drill_p::CLEARANCE_INC, drill_p::RAPID_DEPTH, drill_p::RAPID_DEPTH_INC};
    else if (is_bore(t))
        *f = {bore_p::SURFACE,       bore_p::Z_INC,       bore_p::CLEARANCE,
              bore_p::CLEARANCE_INC, bore_p::RAPID_DEPTH, bore_p::RAPID_DEPTH_INC};
    else if (is_tap(t))
        *f = {tap_p::SURFACE,       tap_p::Z_INC,       tap_p::CLEARANCE,
              tap_p::CLEARANCE_INC, tap_p::RAPID_DEPTH, tap_p::RAPID_DEPTH_INC};
    else if (t == VTX_FACE)
        *f = {face_p::SURFACE, face_p::Z_INC, -1, -1, -1, -1};
    else if (t == VTX_RECT_POCKET)
        *f = {rpoc_p::SURFACE, rpoc_p::Z_INC, -1, -1, -1, -1};
    else if (t == VTX_CIRC_POCKET)
        *f = {cpoc_p::SURFACE, cpoc_p::Z_INC, -1, -1, -1, -1};
    else if (t == VTX_FRAME)
        *f = {frame_p::SURFACE, frame_p::Z_INC, -1, -1, -1, -1};
    else
        return false;
    return true;
}

// Hole blocks older than 5.05 have no "Rapid to" depth: the clearance above
// the surface, or the clearance amount P101 when that is smaller.
void derive_rapid_depth(const vtx_operation* op, uint8_t* b, const z_fields& f) {
    // Works out how far the clearance lies above the surface. An incremental clearance is that
    // height already; an absolute one needs the surface in absolute Z first. Clearance 0.5 over
    // surface -0.25 gives 0.75, and with P101 at 0.1 the rapid depth becomes 0.1.
    const double clearance = le::get_f64(b, size_t(f.clearance));
    double above;
    if (b[f.clearance_inc]) {
        above = clearance;
    } else {
        double surface = le::get_f64(b, size_t(f.surface));
        if (b[f.z_inc]) surface += op->start[2];
        above = clearance - surface;
    }
    const double p101 = machine_param(101);
    le::put_f64(b, size_t(f.rapid), p101 < above ? p101 : above);
    // The stored value is a height above the surface, so it has to be marked incremental.
    b[f.rapid_inc] = 1;
}

// Z rules of blocks older than 7.07 (7.06 for taps): no Z Home surface, no
// incremental Z, no Z Home "Rapid to" depth.
void old_z_rules(const vtx_operation* op, uint8_t* b, const z_fields& f) {
    // Tested before the start Z is added, since the sum would no longer compare equal to the Z
    // Home marker.
    if (le::get_f64(b, size_t(f.surface)) == VTX_Z_HOME) le::put_f64(b, size_t(f.surface), 0.0);
    // An incremental surface becomes absolute: surface -0.25 from start Z 1.0 is stored as 0.75. A
    // start at Z Home is a marker and no height, so nothing is added for it.
    if (b[f.z_inc]) {
        b[f.z_inc] = 0;
        if (op->start[2] != VTX_Z_HOME)
            le::put_f64(b, size_t(f.surface), le::get_f64(b, size_t(f.surface)) + op->start[2]);
    }
    // P101 replaces the marker as an absolute depth, hence the cleared incremental flag.
    if (f.rapid >= 0 && le::get_f64(b, size_t(f.rapid)) == VTX_Z_HOME) {
        le::put_f64(b, size_t(f.rapid), machine_param(101));
        b[f.rapid_inc] = 0;
    }
}

// Picks the byte moves by version for drills, bores and taps. Ranges of new bytes that no move
// names have no old counterpart; a few of them get a default here, and derive_rapid_depth supplies
// the rapid depth later.
void rebuild_holes(vtx_operation* op, double v, const mover& mv, uint8_t* b) {
    const int t = op->operation_type;
    if (is_drill(t)) {
        if (v < 4.00) {
            mv(0, 32, 0);
            mv(41, 48, 33);
            mv(49, 56, 49);
            // Below 4.00 a drill block has no peck clearance of its own. The first old byte
            // selects which current value stands in: the rapid clearance for 'S', the peck
            // clearance otherwise.
            const bool deep = mv.old(0) == 'S';
            le::put_f64(b, drill_p::PECK_CLEARANCE,
                        deep ? vm_current_values.cur_rapid_clearance
                             : vm_current_values.cur_peck_clearance);
            mv(65, 96, 57);
            // Below 4.00 only the BHC type takes its hole count from the block; the other drills
            // get 1.
            if (t == VTX_DRILL_BHC)
                mv(121, 122, 89);
            else
                le::put_u16(b, drill_p::NUM_HOLES, 1);
            mv(123, 125, 91);
            mv(126, 126, 94);
        } else if (v < 5.05) {
            // From 4.00 on the count is read for every drill type, and old byte 91 is left out.
            mv(0, 32, 0);
            mv(41, 96, 33);
            mv(121, 122, 89);
            mv(123, 126, 92);
        } else {
            mv(0, 96, 0);
            mv(121, 127, 97);
        }
    } else if (is_bore(t)) {
        if (v < 4.00) {
            mv(0, 31, 0);
            mv(40, 63, 32);
            mv(64, 79, 56);
            if (t == VTX_BORE_BHC)
                mv(104, 105, 72);
            else
                le::put_u16(b, bore_p::NUM_HOLES, 1);
            mv(106, 109, 74);
        } else if (v < 5.05) {
            mv(0, 31, 0);
            mv(40, 79, 32);
            mv(104, 105, 72);
            mv(106, 109, 75);
        } else {
            mv(0, 79, 0);
            mv(104, 110, 80);
        }
    } else {
        // Taps of 4.10 to below 4.16 were written with the 79-byte block of
        // the size table, so they take the 79-byte layout.
        if (v < 4.16) {
            // Head, dwell and, for some blocks, the hole count have no source this far back and
            // get fixed values.
            le::put_u16(b, tap_p::TAP_HEAD, 1);
            mv(0, 31, 0);
            mv(40, 55, 32);
            le::put_f64(b, tap_p::DWELL, 0.1);
            mv(80, 95, 56);
            // From 4.00 on every tap block has the hole count at old bytes 72 and 73, and the
            // closing four bytes start one byte later, at 75 instead of 74.
            if (v >= 4.00 || t == VTX_TAP_BHC)
                mv(116, 117, 72);
            else
                le::put_u16(b, tap_p::NUM_HOLES, 1);
            if (v < 4.00)
                mv(118, 121, 74);
            else
                mv(118, 121, 75);
        } else if (v < 5.05) {
            mv(0, 31, 0);
            mv(40, 55, 32);
            mv(72, 79, 56);
            mv(80, 95, 64);
            mv(112, 113, 80);
            mv(116, 117, 84);
            mv(118, 121, 87);
        } else {
            mv(0, 63, 0);
            mv(72, 95, 64);
            mv(112, 113, 88);
            mv(116, 117, 92);
            mv(118, 122, 94);
            // Blocks from 5.05 to below 7.06 get no peck increment; the moves above leave a gap
            // there.
            if (v < 7.06) le::put_f64(b, tap_p::PECK_INCREMENT, 0.0);
        }
    }
}

// Blocks of versions below 10.00, field by field into the current layout.
void rebuild_old(vtx_operation* op, double v, const mover& mv, uint8_t* b) {
    // Each version limit below is a point where the block of that type changed length, so the
    // limits and the source offsets have to agree with OLD_SIZES. A wrong limit would shift every
    // field behind the inserted bytes.
    const int t = op->operation_type;
    switch (t) {
    case VTX_RAPID:
        if (v < 7.01) {
            mv(0, 39, 0);
            mv(100, 102, 40);
            b[103] = 1;
        } else {
            mv(0, 63, 0);
            mv(100, 103, 64);
        }
        break;
    case VTX_LINEAR:
        if (v < 5.24) {
            mv(0, 55, 0);
            mv(112, 114, 56);
            b[115] = 1;
        } else {
            mv(0, 63, 0);
            mv(112, 115, 64);
        }
        break;
    case VTX_ARC:
        if (v < 5.11) {
            mv(0, 0, 0);
            mv(1, 24, 1);
            // Old bytes 1..24 go to two places, here and at 1..24, and bytes 73..75 likewise to
            // 129 and 132, so each pair starts out equal.
            mv(25, 48, 1);
            mv(49, 72, 25);
            mv(73, 88, 49);
            mv(97, 104, 65);
            mv(129, 131, 73);
            mv(132, 134, 73);
            mv(135, 137, 76);
            // The top bit is masked off and does not reach the new block.
            b[138] = mv.old(79) & 0x7F;
            b[139] = mv.old(80);
        } else if (v < 5.26) {
            mv(0, 88, 0);
            mv(97, 104, 89);
            mv(129, 137, 97);
            b[138] = mv.old(106) & 0x7F;
            b[139] = mv.old(107);
        } else {
            mv(0, 104, 0);
            mv(129, 137, 105);
            b[138] = mv.old(114) & 0x7F;
            b[139] = mv.old(115);
        }
        break;
    case VTX_FACE:
        mv(0, 71, 0);
        mv(120, 122, 72);
        break;
    case VTX_RECT_POCKET:
        if (v < 7.05) {
            mv(0, 71, 0);
            mv(80, 111, 72);
            mv(157, 159, 104);
            // A rectangular pocket has 108 bytes below 7.01, the last one being the cut bits. From
            // 7.01 it has 109: the plunge type takes byte 107 and the cut bits move to 108.
            if (v < 7.01) {
                b[rpoc_p::PLUNGE_TYPE] = 0;
                b[rpoc_p::CUT_BITS] = mv.old(107) & 0x0F;
            } else {
                b[rpoc_p::PLUNGE_TYPE] = mv.old(107);
                b[rpoc_p::CUT_BITS] = mv.old(108) & 0x0F;
            }
        } else {
            mv(0, 111, 0);
            mv(157, 159, 112);
            b[rpoc_p::PLUNGE_TYPE] = mv.old(115);
            b[rpoc_p::CUT_BITS] = mv.old(116) & 0x0F;
        }
        le::put_i16(b, rpoc_p::CORNER_SIGN, 1);
        le::put_i16(b, rpoc_p::CORNER_SIGN + 2, 1);
        break;
    case VTX_CIRC_POCKET:
        if (v < 7.05) {
            mv(0, 55, 0);
            mv(64, 95, 56);
            mv(120, 122, 88);
            if (v < 7.01) {
                // Same step as for the rectangular pocket: 92 bytes without a plunge type, 93 with
                // it at byte 91.
                b[cpoc_p::PLUNGE_TYPE] = 0;
                b[cpoc_p::CUT_BITS] = mv.old(91) & 0x1F;
            } else {
                b[cpoc_p::PLUNGE_TYPE] = mv.old(91);
                b[cpoc_p::CUT_BITS] = mv.old(92) & 0x1F;
            }
        } else {
            mv(0, 95, 0);
            mv(120, 123, 96);
            b[cpoc_p::CUT_BITS] = mv.old(100) & 0x1F;
        }
        break;
    case VTX_FRAME:
        if (v < 7.05) {
            mv(0, 71, 0);
            mv(80, 87, 72);
            mv(112, 114, 80);
            if (v < 7.01) {
                b[frame_p::PLUNGE_TYPE] = 0;
                b[frame_p::FRAME_BITS] = mv.old(83) & 0x07;
            } else {
                b[frame_p::PLUNGE_TYPE] = mv.old(83);
                b[frame_p::FRAME_BITS] = mv.old(84) & 0x07;
            }
        } else {
            mv(0, 87, 0);
            mv(112, 115, 88);
            b[frame_p::FRAME_BITS] = mv.old(92) & 0x07;
        }
        // None of these blocks carries an entrance type or corner signs, so they get 1 in each.
        b[frame_p::ENTRANCE_TYPE] = 1;
        le::put_i16(b, frame_p::CORNER_SIGN, 1);
        le::put_i16(b, frame_p::CORNER_SIGN + 2, 1);
        break;
    case VTX_TOOL_CHANGE:
        mv(0, 15, 0);
        // Old bytes 16..21 are dropped; the closing four move from 22 to 38.
        mv(38, 41, 22);
        break;
    case VTX_DEPTH_REPEAT:
        mv(0, 35, 0);
        mv(60, 60, 36);
        break;
    case VTX_REPEAT:
        mv(0, 35, 0);
        mv(60, 61, 36);
        mv(62, 63, 86);
        // The 24 numbers fill old bytes 38..85, which is why the fields after them are read from
        // 86 and 88.
        mv.widen(64, 38);
        mv(160, 160, 88);
        break;
    case VTX_MIRROR:
        mv(0, 45, 0);
        mv(70, 70, 46);
        break;
    case VTX_ROTATE:
        mv(0, 59, 0);
        mv(84, 89, 60);
        mv(90, 91, 114);
        mv.widen(92, 66);
        mv(188, 188, 116);
        break;
    case VTX_ROTARY:
        mv(0, 7, 0);
        mv(24, 24, 8);
        break;
    case VTX_THREAD_MILL:
        mv(0, 104, 0);
        mv(129, 130, 105);
        break;
    default:
        if (is_drill(t) || is_bore(t) || is_tap(t)) {
            rebuild_holes(op, v, mv, b);
        } else {
            // Same layout as now (Comment, Cutter Comp, M & G Codes).
            mv(0, vtx_block_size(t) - 1, 0);
        }
        break;
    }
}

void convert_header(double v, const mover& mv, uint8_t* b) {
    // The old date is the 26 characters of ctime(), newline and terminator included. The 27th byte
    // stays zero, so the text ends even if the file's does not.
    char text[27] = {};
    if (v < 10.00) {
        mv(header_p::PROGRAMMER, header_p::PROGRAMMER + 19, 13);
        b[header_p::PROGRAMMER + 20] = 0;
        for (int i = 0; i < 26; ++i)
            text[i] = char(mv.old(34 + i));
        // Day 0 means the text could not be read as a date; the text itself is then kept as it
        // was, so nothing is lost.
        const int32_t day = ctime_to_day_number(text);
        le::put_i32(b, header_p::DATE_DAY, day);
        if (day != 0) {
            char formatted[header_p::DATE_TEXT_SIZE];
            format_day_number(day, formatted, sizeof formatted);
            le::put_text(b, header_p::DATE_TEXT, formatted, header_p::DATE_TEXT_SIZE);
        } else {
            le::put_text(b, header_p::DATE_TEXT, text, header_p::DATE_TEXT_SIZE);
        }
    } else {
        // From 10.00 on the fields start 7 bytes later, the date text is kept unformatted, and 72
        // further bytes follow from old byte 67.
        mv(header_p::PROGRAMMER, header_p::PROGRAMMER + 19, 20);
        for (int i = 0; i < 26; ++i)
            text[i] = char(mv.old(41 + i));
        le::put_i32(b, header_p::DATE_DAY, ctime_to_day_number(text));
        le::put_text(b, header_p::DATE_TEXT, text, header_p::DATE_TEXT_SIZE);
        mv(100, 171, 67);
    }
}

} // namespace

int vtx_file_parm_size(int type, double version) {
    // An answer of -1 means the type has no block at all, 0 that the version wrote no bytes for
    // it. From 80.00 on the sizes are the current ones.
    if (type < 0 || type >= VTX_TYPE_COUNT) return -1;
    if (version >= 80.00) return op_parm_sizes[type];
    const int* column = std::find(COLUMNS, COLUMNS + COLUMN_COUNT, type);
    if (column == COLUMNS + COLUMN_COUNT) {
        // Not in the table: -1 in every version (0, 16, 27, 31, 35), else 0.
        return (type == 0 || type == 16 || type == 27 || type == 31 || type == 35) ? -1 : 0;
    }
    for (const size_row& row : OLD_SIZES)
        if (version >= row.bound) return row.sizes[column - COLUMNS];
    return 0;
}

uint8_t* vtx_convert_parameters(vtx_operation* op, const char* version_text, double v,
                                uint8_t* old_block, int old_size, uint8_t* b) {
    // Fills b and returns it, or returns null when a block is needed and the file had none.
    // Nothing here clears b first, so bytes without a source keep what the caller put there.
    const int t = op->operation_type;
    const int size = vtx_block_size(t);
    const mover mv{b, old_block, old_size};
    // Handled before the size check, because below 4.16 coolant had no parameter bytes and the
    // code comes from the setup. Between 4.16 and 5.00 the block is only a switch: 1 gives code 8,
    // anything else 7.
    if (t == VTX_COOLANT) {
        uint32_t code;
        if (v >= 10.00)
            code = old_size >= 4 ? le::get_u32(old_block, 0) : 0;
        else if (v >= 5.00)
            code = old_size >= 2 ? le::get_u16(old_block, 0) : 0;
        else if (v >= 4.16)
            code = (old_size >= 2 && le::get_u16(old_block, 0) == 1) ? 8 : 7;
        else
            code = vtx_setup_coolant == 1000 ? 8 : uint32_t(vtx_setup_coolant);
        le::put_u32(b, 0, code);
        return b;
    }
    // Any other type needs the block its version wrote; a record of a type
    // the version did not know comes from a damaged file.
    if (old_size <= 0) return nullptr;
    if (t == VTX_HEADER) {
        if (v < 80.00)
            convert_header(v, mv, b);
        else
            mv(0, size - 1, 0);
        // Headers below 82.00 take the units in force now, whatever the copy put there.
        if (v < 82.00) b[header_p::UNITS] = uint8_t(vtx_units_code());
        return b;
    }
    if (v < 10.00) {
        rebuild_old(op, v, mv, b);
        z_fields f;
        if (z_fields_of(t, &f)) {
            const bool holes = is_drill(t) || is_bore(t) || is_tap(t);
            // The rapid depth has to be filled in before old_z_rules, which reads that field.
            if (holes && v < 5.05) derive_rapid_depth(op, b, f);
            // The Z rules stop at 7.06 for taps and at 7.07 for all other types with a surface.
            if (v < (is_tap(t) ? 7.06 : 7.07)) old_z_rules(op, b, f);
        }
    } else {
        mv(0, size - 1, 0);
    }
    // The clean-out upgrade works from the version text and the old block, and the return skips
    // every correction below.
    if (t == VTX_CLEANOUT) {
        cleanout_upgrade_params(version_text, b, old_block);
        return b;
    }
    if (v < 82.00) {
        int fo, lo;
        if (vtx_block_ref_offsets(t, &fo, &lo)) {
            // Below 82.00 both references are stored ten times as large; the integer division
            // turns 120 into 12 and drops any remainder.
            le::put_i16(b, size_t(fo), int16_t(le::get_i16(b, size_t(fo)) / 10));
            le::put_i16(b, size_t(lo), int16_t(le::get_i16(b, size_t(lo)) / 10));
        }
    }
    // Runs after the rebuild, since it uses the current offsets, and once per operation, since it
    // moves the master rates.
    if (v < 81.00) derive_rate_modes(t, b);
    // Frames below 10.00 got their entrance type in rebuild_old; these came through the straight
    // copy and need it here.
    if (t == VTX_FRAME && v >= 10.00 && v < 83.00) {
        b[frame_p::ENTRANCE_TYPE] = 1;
        le::put_f64(b, frame_p::CLEARANCE_AMOUNT, 0.0);
    }
    // Likewise for pockets copied straight: corner values zero, signs 1 and not incremental,
    // instead of whatever the copy left in those bytes.
    if (t == VTX_RECT_POCKET && v >= 10.00 && v < 81.00) {
        std::memset(b + rpoc_p::CORNER, 0, 32);
        le::put_i16(b, rpoc_p::CORNER_SIGN, 1);
        le::put_i16(b, rpoc_p::CORNER_SIGN + 2, 1);
        b[rpoc_p::CORNER_INC] = 0;
        b[rpoc_p::CORNER_INC + 1] = 0;
    }
    const int plunge_type = t == VTX_RECT_POCKET   ? rpoc_p::PLUNGE_TYPE
                            : t == VTX_CIRC_POCKET ? cpoc_p::PLUNGE_TYPE
                            : t == VTX_FRAME       ? frame_p::PLUNGE_TYPE
                                                   : -1;
    // Any nonzero plunge type counts as 1, whichever version wrote it.
    if (plunge_type >= 0) b[plunge_type] = b[plunge_type] ? 1 : 0;
    return b;
}
