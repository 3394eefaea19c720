/*
 * Picks a bitmap from the type and parameter block of the edited operation, shows it in a panel
 * and draws the dimension labels over it. vm_obld_select_picture comes first: it sets the bitmap
 * name from which vtx_picture_labels later builds the label list, and it opens or closes the
 * panel. After that vtx_oped_background watches the cursor row of the entry form and has the
 * labels redrawn when it moves, so the label with the same row id is highlighted. The panel counts
 * as open exactly while vtx_picture_shown_path is not empty. The last function sets the starting
 * state of a program, including its coolant code.
 */
#include "zph10/setup/machine_params.h"
#include "zph10/vantorix/operation_picture.h"

#include <cmath>
#include <cstring>

#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/text_layer.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/entry_screen.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/screen_frame.h"

std::string vtx_picture_path;
std::string vtx_picture_shown_path;
int vtx_show_pictures = 1;
// The largest int is the row_id of no label, so it means that nothing is highlighted.
int vtx_picture_highlighted_row = 2147483647;

namespace {

// Form row seen by the last vtx_oped_background pass. A full drawing puts it back to the largest
// int, so the next pass finds a changed row and updates the labels.
int g_seen_row = 2147483647;
std::string g_bitmap; // the selected picture's bitmap name

using L = vtx_picture_label;
// The negative x is what hides a label, since draw_label skips it. The entry keeps its place in
// the list, so the indexes of the labels after it do not shift.
const L HIDDEN = {" ", 0, -100, 0};

// In these tables row_id is the form row the label belongs to, compared exactly with its sign, and
// 0 marks a plain caption that is never highlighted. Positions are relative to picture_region.
// vtx_picture_labels changes some entries by index, so reordering a table means adjusting the
// indexes there.
const L LINE[] = {{"End X", 100, 241, 108}, {"Y", 101, 273, 123}, {"Angle", 120, 194, 235},
                  {"Length", 110, 61, 193}};
// Holds the positions for the counterclockwise arc of up to 180 degrees; the other three arc
// pictures move entries 0, 1, 2, 4, 5 and 8.
const L ARC_CCW[] = {{"End X", 170, 47, 210},    {"Y", 171, 79, 226},
                     {"Angle", 120, 160, 180},   {"Radius", 190, 224, 186},
                     {"Mid X", 160, 112, 82},    {"Y", 161, 144, 98},
                     {"Center X", 180, 201, 223}, {"Y", 181, 257, 239},
                     {"Previous\nBlock", 0, 296, 143}, {"Direction", -191, 183, 75}};
// The position labels must stay first, because the repeat types hide entries 0 and 1. Entry 2 is
// moved for m_drldh.bmp.
const L DRLS[] = {{"Position X", 100, 143, 14},
                  {"Y", 101, 215, 30},
                  {"Surface\nHeight ", 232, 294, 102},
                  {"Depth", 500, 272, 351},
                  {"Clearance\nHeight   ", -235, 253, 51},
                  {"Rapid to\nDepth   ", 490, 38, 68}};
// "Angle" and "# of Holes" must stay the last two: the peck and "dh" pictures keep only the first
// seven entries and add both again after their own labels.
const L DRLB[] = {{"Pos X", 100, 126, 301},
                  {"Y", 101, 158, 317},
                  {"Surface\nHeight ", 232, 257, 63},
                  {"Depth", 500, 239, 202},
                  {"Clearance\nHeight   ", -235, 216, 22},
                  {"Rapid to\nDepth   ", 490, 65, 39},
                  {"Radius", 190, 180, 318},
                  {"Angle", 120, 220, 288},
                  {"# of Holes", -240, 241, 357}};
const L DRLA[] = {{"Start X", 100, 29, 284},
                  {"Y", 101, 77, 300},
                  {"Surface\nHeight ", 232, 257, 63},
                  {"Depth", 500, 239, 202},
                  {"Clearance\nHeight   ", -235, 216, 22},
                  {"Rapid to\nDepth   ", 490, 65, 39},
                  {"# Holes X", 661, 126, 248},
                  {"# Holes Y", 662, 278, 323},
                  {"X Inc", 110, 110, 385},
                  {"Y Inc", 610, 119, 323}};
// Entries 6 to 9 must mean the same in TAPS, TAPBH and TAPA, because one piece of code replaces
// their texts for the unit and the tap head. "PITCH", "UNIT" and "TENTH" are placeholders that
// never reach the screen.
const L TAPS[] = {{"Position X", 100, 154, 14},
                  {"Y", 101, 226, 30},
                  {"Surface\nHeight ", 232, 294, 102},
                  {"Depth", 500, 272, 351},
                  {"Clearance\nHeight   ", 600, 253, 51},
                  {"Rapid to\nDepth   ", 490, 38, 68},
                  {"PITCH", -281, 26, 123},
                  {"Threads\nper in ", -282, 23, 192},
                  {"UNIT", 0, 92, 198},
                  {"TENTH", 0, 0, 0}};
const L TAPBH[] = {{"Pos X", 100, 126, 301},
                   {"Y", 101, 158, 317},
                   {"Surface\nHeight ", 232, 288, 93},
                   {"Depth", 500, 240, 212},
                   {"Clearance\nHeight   ", 600, 254, 51},
                   {"Rapid to\nDepth   ", 490, 38, 68},
                   {"PITCH", -281, 26, 112},
                   {"THREADS", -282, 18, 161},
                   {"UNIT", 0, 91, 169},
                   {"TENTH", 0, 0, 0},
                   {"Angle", 120, 220, 288},
                   {"# of Holes", -240, 241, 357},
                   {"Radius", 190, 180, 318}};
const L TAPA[] = {{"Start X", 100, 27, 284},
                  {"Y", 101, 75, 299},
                  {"Surface\nHeight ", 232, 288, 93},
                  {"Depth", 500, 240, 212},
                  {"Clearance\nHeight   ", 600, 254, 51},
                  {"Rapid to\nDepth   ", 490, 38, 68},
                  {"PITCH", -281, 26, 112},
                  {"Threads\nper in ", -282, 18, 161},
                  {"UNIT", 0, 91, 169},
                  {"TENTH", 0, 0, 0},
                  {"# Holes X", 661, 126, 248},
                  {"# Holes Y", 662, 278, 323},
                  {"X Inc", 110, 110, 385},
                  {"Y Inc", 610, 119, 323}};
const L FACE[] = {{"Length", 110, 159, 22},  {"Surface\nHeight ", 232, 303, 291},
                  {"Width", 610, 297, 121},  {"Depth", 620, 303, 329},
                  {"Step", 630, 38, 134},    {"Start X", 100, 13, 186},
                  {"Y", 101, 61, 202}};
const L RPOCK[] = {{"Length", 110, 135, 10},          {"Surface\nHeight ", 232, 306, 297},
                   {"Center X", 100, 180, 70},        {"@DEPTH_INC_MSG", -260, 180, 325},
                   {"*Plunge Type", -450, 260, 220},  {"Angle", 120, 80, 235},
                   {"Rough\nStep ", 630, 160, 115},   {"Finish\nAmount", 640, 22, 90},
                   {"Depth", 500, 285, 375},          {"Y", 101, 236, 86},
                   {"Ramped", 0, 125, 280},           {"Straight", 0, 200, 280},
                   {"Corner\nRadius", 362, 40, 168},  {"Width", 610, 265, 100}};
// Also serves m_cpockn.bmp, for which the entry with row 630 is left out.
const L CPOCK[] = {{"Diameter", 650, 135, 118},        {"Surface\nHeight ", 232, 306, 297},
                   {"Center X", 100, 180, 70},         {"@DEPTH_INC_MSG", -260, 180, 325},
                   {"*Plunge Type", -450, 260, 220},   {"Angle", 120, 80, 235},
                   {"Rough\nStep ", 630, 80, 70},      {"Finish\nAmount", 640, 178, 21},
                   {"Depth", 500, 285, 375},           {"Y", 101, 236, 86},
                   {"Ramped", 0, 125, 280},            {"Straight", 0, 200, 280}};
// Positions are those of m_ir_frm.bmp; entries 0, 2 and 10 move for m_or_frm.bmp.
const L IR_FRM[] = {{"Length", 110, 144, 6},           {"Surface\nHeight ", 232, 301, 295},
                    {"Width", 610, 260, 84},           {"Depth", 500, 301, 340},
                    {"per \nPass", -260, 192, 315},    {"Center X", 100, 100, 77},
                    {"Y", 101, 156, 93},               {"*Plunge Type", -450, 260, 220},
                    {"Ramped", 0, 125, 280},           {"Straight", 0, 200, 280},
                    {"Corner\nRadius", 362, 46, 143},  {"Angle", 120, 80, 235}};
const L IC_FRM[] = {{"Diameter", 362, 147, 83},        {"Surface\nHeight ", 232, 301, 295},
                    {"Depth", 500, 301, 340},          {"per \nPass", -260, 192, 315},
                    {"Center X", 100, 108, 114},       {"Y", 101, 164, 130},
                    {"*Plunge Type", -450, 260, 220},  {"Ramped", 0, 125, 280},
                    {"Straight", 0, 200, 280},         {"Angle", 120, 80, 235}};
// Entries 6 and 8 get their text from the unit, and 9 and 10 are hidden for m_trdi.bmp.
const L TRD[] = {{"Center X", 100, 78, 300},
                 {"Y", 101, 134, 316},
                 {"Surface\nHeight ", 232, 248, 51},
                 {"Depth", 500, 238, 215},
                 {"Clearance\nHeight   ", 600, 247, 5},
                 {"Rapid to\nDepth   ", 490, 48, 28},
                 {"PITCH", -281, 51, 69},
                 {"Threads\nper in ", -282, 11, 157},
                 {"UNIT", 0, 81, 167},
                 {"Clearance\nAmount   ", 290, 240, 276},
                 {"Clearance\nAngle    ", 120, 223, 315},
                 {"Diameter", 288, 132, 341}};
const L REPEAT[] = {{"Original", 0, 69, 29},          {"Zero\nPoint", 0, 11, 125},
                    {"-Y inc.", 632, 90, 155},        {"X inc.", 631, 89, 196},
                    {"Clearance\nHeight", 600, 30, 306}, {"Copy 1", 0, 179, 74},
                    {"Copy 2", 0, 284, 120}};
const L MIRROR[] = {{"X", 302, 188, 100}, {"Y", 304, 238, 134}, {"Offset", 0, 174, 134},
                    {"Mirror Line", -300, 71, 170}, {"Clearance\nHeight", 600, 244, 317}};
const L ROTATE[] = {{"Original", 0, 257, 175},         {"Center X", 100, 170, 151},
                    {"Y", 101, 226, 167},              {"Start\nAngle", 200, 225, 104},
                    {"Clearance\nHeight", 600, 287, 302}, {"Copy 1", -130, 277, 25},
                    {"Copy 2", 0, 56, 15},             {"Copy 3", 0, 55, 264},
                    {"End\nAngle", 202, 103, 130},     {"Angle\nInc.", 201, 147, 36}};

// Copies a table into out starting at index from and returns the new label count, so calls can be
// chained to append. Whatever does not fit below max is dropped without notice.
template <size_t N> int put(const L (&table)[N], L* out, int max, int from = 0) {
    int n = from;
    for (size_t i = 0; i < N && n < max; ++i)
        out[n++] = table[i];
    return n;
}

// Finds the letter that selects the drilling picture. Single, repeated and array bores are always
// 'Q'. For bolt holes the letter from the form goes first, so the picture can follow a cell not
// yet stored in the block; with 0 a bore falls back to 'Q' and a drill to its block.
int cycle_of(const vtx_operation* op, int cycle_letter) {
    const int t = op->operation_type;
    if (t == VTX_BORE || t == VTX_BORE_REPEAT || t == VTX_BORE_ARRAY) return 'Q';
    if ((t == VTX_DRILL_BHC || t == VTX_BORE_BHC) && cycle_letter) return cycle_letter;
    if (t == VTX_BORE_BHC) return 'Q';
    return op->operation_parameters[drill_p::CYCLE_TYPE];
}

// The bitmap of the edited operation; empty for a type without one, and
// the previous one kept for a selector outside the table.
std::string choose_bitmap(const vtx_operation* op, int cycle_letter) {
    const uint8_t* p = op->operation_parameters;
    switch (op->operation_type) {
    case VTX_LINEAR: return "m_line.bmp";
    case VTX_ARC: {
        const bool over = p[arc_p::OVER_180] == 1;
        // Bits 5 and 6 hold the direction, and 2 means clockwise: a byte of 0x40 gives 2, a byte
        // of 0x60 gives 3 and so the counterclockwise picture.
        const bool cw = ((p[arc_p::PLANE_DIR] >> 5) & 3) == 2;
        return over ? (cw ? "ma180cw.bmp" : "ma180ccw.bmp") : (cw ? "m_arccw.bmp" : "m_arcccw.bmp");
    }
    case VTX_DRILL:
    case VTX_BORE:
    case VTX_DRILL_REPEAT:
    case VTX_BORE_REPEAT:
    case VTX_DRILL_BHC:
    case VTX_BORE_BHC:
    case VTX_DRILL_ARRAY:
    case VTX_BORE_ARRAY: {
        const int t = op->operation_type;
        const char* suffix = t == VTX_DRILL_BHC || t == VTX_BORE_BHC      ? "b"
                             : t == VTX_DRILL_ARRAY || t == VTX_BORE_ARRAY ? "a"
                                                                           : "";
        const int c = cycle_of(op, cycle_letter);
        if (c == 'I') return std::string("m_drlpk") + suffix + ".bmp";
        // The plain picture needs its own "s" where the suffix is empty. A drill gives
        // "m_drls.bmp" for 'Q' and "m_drlpk.bmp" for 'I', while a drill array gives "m_drla.bmp"
        // and "m_drlpka.bmp".
        if (c == 'Q') return std::string("m_drl") + (*suffix ? suffix : "s") + ".bmp";
        if (c == 'S') return std::string("m_drldh") + suffix + ".bmp";
        return g_bitmap;
    }
    case VTX_TAP:
    case VTX_TAP_REPEAT:
    case VTX_TAP_BHC:
    case VTX_TAP_ARRAY: {
        // The tap head is a 16-bit value with the low byte first; 2 selects the "m_r" pictures,
        // for instance "m_rtapbh.bmp" for rigid bolt-hole tapping.
        const bool rigid = (p[tap_p::TAP_HEAD] | (p[tap_p::TAP_HEAD + 1] << 8)) == 2;
        const int t = op->operation_type;
        const char* base = t == VTX_TAP_BHC ? "tapbh" : t == VTX_TAP_ARRAY ? "tapa" : "taps";
        return std::string(rigid ? "m_r" : "m_") + base + ".bmp";
    }
    case VTX_FACE: return "m_face.bmp";
    case VTX_RECT_POCKET: return "m_rpock.bmp";
    case VTX_CIRC_POCKET: return (p[cpoc_p::CUT_BITS] & 0x10) ? "m_cpock.bmp" : "m_cpockn.bmp";
    case VTX_FRAME: {
        static const char* const names[4] = {"m_ir_frm.bmp", "m_or_frm.bmp", "m_ic_frm.bmp",
                                             "m_oc_frm.bmp"};
        // The frame kind sits in bits 2 to 5: a byte of 0x08 gives 2, "m_ic_frm.bmp". Values 4 to
        // 15 have no picture of their own.
        const int f = (p[frame_p::FRAME_BITS] >> 2) & 0x0F;
        return f < 4 ? names[f] : g_bitmap;
    }
    case VTX_REPEAT: return "m_repeat.bmp";
    case VTX_MIRROR: return "m_mirror.bmp";
    case VTX_ROTATE: return "m_rotate.bmp";
    case VTX_THREAD_MILL: {
        const int a = p[thread_p::APPROACH];
        return a == 0 ? "m_trdi.bmp" : a == 1 ? "m_trde.bmp" : g_bitmap;
    }
    default: return "";
    }
}

// Translation happens here, at drawing time, so the tables hold the untranslated texts. The caller
// must have set the viewport to picture_region.
void draw_label(const L& l, TColor text, TColor back) {
    if (!l.text || l.x < 0) return;
    mlgt_set_colors(text, back);
    mlgt_draw_lines(vtx_tr(l.text), l.x, l.y, -1, 0);
}

// Left part of the main region, 365 wide and of full height. The clearing calls use the same 365,
// so both have to change together.
scr_region_t picture_region() {
    const scr_region_t& m = vtx_main_region();
    return {m.left, m.top, m.left + 365, m.bottom};
}

} // namespace

const char* vtx_picture_bitmap() {
    return g_bitmap.c_str();
}

// Works from the bitmap name rather than the type, since several types share a picture. It copies
// the matching table and then corrects single entries by index. These corrections do not check
// max, so out needs room for the whole table; the longest list has 14 labels and
// vtx_picture_draw_labels passes 20. Returns 0 without an edited operation or a picture.
int vtx_picture_labels(L* out, int max) {
    const vtx_operation* op = vtx_edited_op;
    if (!op || g_bitmap.empty()) return 0;
    const std::string& b = g_bitmap;
    const int t = op->operation_type;
    // 20 is the G-code for inch units.
    const bool is_inch = vtx_units_code() == 20;
    int n = 0;
    if (b == "m_line.bmp") n = put(LINE, out, max);
    else if (b.rfind("m_arc", 0) == 0 || b.rfind("ma180", 0) == 0) {
        n = put(ARC_CCW, out, max);
        const bool cw = b == "m_arccw.bmp" || b == "ma180cw.bmp";
        const bool over = b.rfind("ma180", 0) == 0;
        if (cw) {
            out[0].x = 265, out[0].y = 122, out[1].x = 297, out[1].y = 138;
            // Entry 8 is the "Previous\nBlock" caption, which follows the start of the arc.
            out[8].x = over ? 126 : 19, out[8].y = over ? 335 : 242;
        }
        // The end point moves only for the counterclockwise picture, as the clockwise position set
        // above holds for both arc sizes. The angle and the mid point move for both directions.
        if (over) {
            if (!cw) out[0].x = 157, out[0].y = 308, out[1].x = 188, out[1].y = 324;
            out[2].x = 137, out[2].y = 185, out[4].x = 53, out[4].y = 141;
            out[5].x = 85, out[5].y = 157;
        }
    } else if (b == "m_drls.bmp") n = put(DRLS, out, max);
    else if (b == "m_drlpk.bmp") {
        n = put(DRLS, out, max);
        n = put({{"Peck \nClear", 590, 75, 211}, {"@DEPTH_INC_MSG", -260, 74, 145}}, out, max, n);
    } else if (b == "m_drldh.bmp") {
        n = put(DRLS, out, max);
        out[2].x = 290, out[2].y = 98;
        n = put({{"Rapid\nClear", 590, 79, 113}, {"@DEPTH_INC_MSG", -260, 75, 197}}, out, max, n);
    } else if (b == "m_drlb.bmp") n = put(DRLB, out, max);
    else if (b == "m_drlpkb.bmp" || b == "m_drldhb.bmp") {
        n = put(DRLB, out, max);
        // Drops the two hole labels at the end of DRLB; extra brings them back, which makes 11
        // labels in all.
        n = 7;
        const bool peck = b == "m_drlpkb.bmp";
        const L extra[] = {{peck ? "Peck Clear" : "Rapid\nClear", 590, peck ? 57 : 98, peck ? 133 : 85},
                           {"@DEPTH_INC_MSG", -260, peck ? 99 : 94, peck ? 161 : 169},
                           {"Angle", 120, 220, 288},
                           {"# of Holes", -240, 241, 357}};
        n = put(extra, out, max, n);
    } else if (b == "m_drla.bmp") n = put(DRLA, out, max);
    else if (b == "m_drlpka.bmp") {
        n = put(DRLA, out, max);
        n = put({{"Peck Clear", 590, 57, 133}, {"@DEPTH_INC_MSG", -260, 99, 161}}, out, max, n);
    } else if (b == "m_drldha.bmp") {
        n = put(DRLA, out, max);
        n = put({{"Rapid\nClear", 590, 98, 85}, {"@DEPTH_INC_MSG", -260, 94, 169}}, out, max, n);
    } else if (b.find("taps") != std::string::npos || b.find("tapbh") != std::string::npos ||
               b.find("tapa") != std::string::npos) {
        if (b.find("taps") != std::string::npos) n = put(TAPS, out, max);
        else if (b.find("tapbh") != std::string::npos) n = put(TAPBH, out, max);
        else n = put(TAPA, out, max);
        out[6].text = is_inch ? "Thread\nPitch " : "mm per \nThread";
        out[8].text = is_inch ? "1 in" : "1 mm";
        out[7].text = t == VTX_TAP_BHC && !is_inch ? "Threads\nper mm" : "Threads\nper in ";
        const bool rigid = b.rfind("m_r", 0) == 0;
        // Only a rigid tap has an increment label. The caption is longer and lower in the
        // single-hole picture than in the bolt-hole and array pictures.
        if (!rigid) out[9] = {"", 0, -100, 0};
        else if (t == VTX_TAP || t == VTX_TAP_REPEAT)
            out[9] = {"Increment  \n0.0 = Total\n      Depth", -260, 22, 273};
        else
            out[9] = {"Inc.", -260, 149, 90};
    } else if (b == "m_face.bmp") n = put(FACE, out, max);
    else if (b == "m_rpock.bmp") n = put(RPOCK, out, max);
    else if (b == "m_cpock.bmp") n = put(CPOCK, out, max);
    else if (b == "m_cpockn.bmp") {
        for (const L& l : CPOCK)
            if (l.row_id != 630 && n < max) out[n++] = l;
    } else if (b == "m_ir_frm.bmp" || b == "m_or_frm.bmp") {
        n = put(IR_FRM, out, max);
        if (b == "m_or_frm.bmp") {
            out[0].x = 143, out[0].y = 5, out[2].x = 282, out[2].y = 83;
            out[10].x = 8, out[10].y = 171;
        }
    } else if (b == "m_ic_frm.bmp" || b == "m_oc_frm.bmp") n = put(IC_FRM, out, max);
    else if (b == "m_trdi.bmp" || b == "m_trde.bmp") {
        n = put(TRD, out, max);
        out[6].text = is_inch ? "Thread\nPitch " : "mm per \nThread";
        out[8].text = is_inch ? "1 in" : "1 mm";
        if (b == "m_trdi.bmp") out[9] = out[10] = HIDDEN;
    } else if (b == "m_repeat.bmp") n = put(REPEAT, out, max);
    else if (b == "m_mirror.bmp") n = put(MIRROR, out, max);
    else if (b == "m_rotate.bmp") n = put(ROTATE, out, max);
    // Repeat types use the single-hole pictures, whose first two labels are the X and Y position;
    // these are hidden here.
    if ((t == VTX_DRILL_REPEAT || t == VTX_BORE_REPEAT || t == VTX_TAP_REPEAT) && n >= 2)
        out[0] = out[1] = HIDDEN;
    return n;
}

// To be called again when the type, a selector in the block or the cycle cell changes, as nothing
// else updates g_bitmap.
void vm_obld_select_picture(int cycle_letter) {
    if (!vtx_edited_op) return;
    g_bitmap = choose_bitmap(vtx_edited_op, cycle_letter);
    // Set even while pictures are switched off, so that vtx_picture_toggle has something to open
    // later.
    vtx_picture_path = g_bitmap.empty() ? "" : "bmps/" + g_bitmap;
    if (vtx_picture_path.empty()) {
        // A type without a picture closes the panel but leaves vtx_show_pictures alone, so the
        // next operation that has one opens it again.
        if (!vtx_picture_shown_path.empty()) vtx_picture_close(true);
        return;
    }
    if (vtx_show_pictures) vtx_picture_open(vtx_picture_path);
}

// Opens the panel or, when it is already open, swaps the bitmap in it. The menu that was active
// before is active again afterwards, so the form keeps the input.
void vtx_picture_open(const std::string& path) {
    const int active = active_MB_menu_id;
    // The menu is pushed and created only once. This test has to come before the shown path is
    // assigned, which marks the panel as open.
    if (vtx_picture_shown_path.empty()) {
        vtx_menu_push(VTX_MENU_PICTURE, 1);
        mb_create_menu(picture_region(), 0, 0, "Helvetica", "Helvetica",
                       scr_colors[SC_BACKGROUND]);
        mb_set_draw_handler([] {
            SetFillColor(scr_colors[SC_BACKGROUND]);
            scr_clear_rect(0, 0, 365, vtx_main_region().bottom - vtx_main_region().top);
            MenuB_menu[VTX_MENU_PICTURE].refresh_handler();
        });
        mb_set_refresh_handler([] {
            // Keeps a repaint from drawing a bitmap while the panel is being created or destroyed,
            // when the shown path is empty.
            if (vtx_picture_shown_path.empty()) return;
            draw_bitmap_file(vtx_picture_shown_path.c_str(), 5, 3, 361, 408, 0, 1);
            vtx_picture_draw_labels(0);
            g_seen_row = 2147483647;
        });
    }
    vtx_picture_shown_path = path;
    scr_set_viewport(picture_region());
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(0, 0, 365, vtx_main_region().bottom - vtx_main_region().top);
    draw_bitmap_file(vtx_picture_shown_path.c_str(), 5, 3, 361, 408, 0, 1);
    // Has to come before the labels are drawn: they take the row to highlight from the active
    // menu, which after creation would be the picture itself.
    if (active >= 0) mb_select_menu(active);
    vtx_picture_draw_labels(0);
    g_seen_row = 2147483647;
}

// Does nothing when the panel is closed, so it can be called without a test. With redraw false the
// area under the panel is left for the caller to repaint.
void vtx_picture_close(bool redraw) {
    if (vtx_picture_shown_path.empty()) return;
    // Cleared before the menu is destroyed, so the refresh handler and the label drawing already
    // treat the panel as closed.
    vtx_picture_shown_path.clear();
    const int active = active_MB_menu_id;
    mb_select_menu(VTX_MENU_PICTURE);
    mb_destroy_menu();
    vtx_menu_pop(VTX_MENU_PICTURE);
    // The picture menu no longer exists, so it must not be selected again if it was the active
    // one.
    if (active >= 0 && active != VTX_MENU_PICTURE) mb_select_menu(active);
    if (redraw) vtx_redraw_screen(2);
}

// Closes an open picture or opens the prepared one; without a prepared picture only the pending
// key is cleared.
void vtx_picture_toggle(int) {
    mb_clear_pending_key();
    if (!vtx_picture_shown_path.empty()) {
        vtx_picture_close(true);
        // With parameter 115 at 0, closing by key also stops the automatic opening until the key
        // opens a picture again. With another value the picture returns at the next
        // vm_obld_select_picture.
        if (std::lround(machine_param(115)) == 0) vtx_show_pictures = 0;
    } else if (!vtx_picture_path.empty()) {
        vtx_picture_open(vtx_picture_path);
        vtx_show_pictures = 1;
    }
}

// With update_only set, just the label gaining the highlight and the one losing it are drawn; with
// 0 the full list is drawn first. The row comes from the active menu, so the entry form should be
// selected when this is called.
void vtx_picture_draw_labels(int update_only) {
    if (vtx_picture_shown_path.empty()) return;
    // Nothing over the picture may be covered: it must be the top panel.
    if (vtx_menu_of_kind(1) != VTX_MENU_PICTURE) return;
    L labels[20];
    const int n = vtx_picture_labels(labels, 20);
    if (n == 0) return;
    int32_t cell = 0, row = 2147483647;
    // Without a usable active menu, row keeps the largest int, which matches no label, and an
    // earlier highlight is only taken back.
    if (active_MB_menu_id >= 0 && MenuB_menu[active_MB_menu_id].menu_in_use)
        mb_get_current_cell(&cell, &row);
    scr_region_t before;
    scr_get_viewport(&before);
    scr_set_viewport(picture_region());
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    const TColor normal_text = scr_colors[SC_PROMPT_TEXT], normal_back = scr_colors[SC_PROMPT_BACK];
    if (!update_only) {
        // The labels are all drawn in normal colours next, so there is no old highlight left to
        // undo.
        vtx_picture_highlighted_row = 2147483647;
        for (int i = 0; i < n; ++i)
            draw_label(labels[i], normal_text, normal_back);
    }
    if (!vtx_picture_path.empty()) {
        // Row 0 is excluded because it would match the first plain caption. Moving from row 100 to
        // 101 in the line picture highlights "Y" here, and the next loop returns "End X" to
        // normal.
        for (int i = 0; i < n; ++i)
            if (labels[i].row_id == row && row != 0) {
                draw_label(labels[i], scr_colors[SC_TEXT], normal_text);
                break;
            }
        for (int i = 0; i < n; ++i)
            if (labels[i].row_id == vtx_picture_highlighted_row && row != vtx_picture_highlighted_row) {
                draw_label(labels[i], normal_text, normal_back);
                break;
            }
    }
    // Stored even when no label belongs to the row, so the next call knows that the old highlight
    // is gone.
    vtx_picture_highlighted_row = row;
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    scr_set_viewport(before);
}

// Meant to be run repeatedly while the form is open. It selects the form just long enough to read
// its cursor row and update the labels, then restores the menu that was active.
void vtx_oped_background() {
    if (vtx_teach_mode_is_on()) vtx_teach_mode_update(0);
    const int active = active_MB_menu_id;
    if (!MenuB_menu[VTX_MENU_FORM].menu_in_use) return;
    mb_select_menu(VTX_MENU_FORM);
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    // Comparing with the last row avoids redrawing labels on every pass. The form is still
    // selected here, which vtx_picture_draw_labels needs to read the same row.
    if (row != g_seen_row) vtx_picture_draw_labels(1);
    g_seen_row = row;
    if (active >= 0) mb_select_menu(active);
}

void vtx_init_program_state() {
    vtx_program_modified = 0;
    const double p8 = machine_param(8);
    // Parameter 8 is rounded first: 1 gives code 7, which vm_op_description calls "Mist Coolant",
    // 2 gives 1000, and any other value, 0 included, gives 8, "Flood Coolant".
    vtx_setup_coolant = std::lround(p8) == 1 ? 7 : std::lround(p8) == 2 ? 1000 : 8;
}
