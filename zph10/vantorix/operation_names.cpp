/*
 * Builds the translated names of the operation types and turns one operation into its line of
 * text. vm_init_op_names fills vm_op_names from the constant NAMES table and has to run before
 * vm_op_description, which reads the short names there and adds details from the parameter block,
 * such as the arc direction or the tool number. Without that call the short names are empty
 * strings.
 */
#include "zph10/vantorix/operation_names.h"

#include <cstdio>

#include "zph10/base/messages.h"
#include "zph10/vantorix/parameter_blocks.h"

// Both kinds of name share the array, 50 apart: type 3 has "Arc" at 3 and again at 53. The highest
// type in NAMES, 49, reaches the last entry, 99, so a type of 50 or more would not fit.
std::string vm_op_names[100];

namespace {

struct type_names {
    int type;
    const char* long_name;
    const char* short_name;
};
// The type number is stored in the row, so gaps such as 16 and 22 are allowed. Types 5 and 21 have
// no short name because vm_op_description picks their text from a code in the block.
constexpr type_names NAMES[] = {
    {1, "Rapid Traverse", "Rapid"},
    {2, "Linear", "Line"},
    {3, "Arc", "Arc"},
    {4, "Comment", "Comment"},
    {5, "Cutter Comp", ""},
    {6, "Drill", "Drill"},
    {7, "Drill Bolt Holes", "Drill BHC"},
    {8, "Bore", "Bore"},
    {9, "Bore Bolt Holes", "Bore BHC"},
    {10, "Tap", "Tap"},
    {11, "Tap Bolt Holes", "Tap BHC"},
    {12, "Face", "Face"},
    {13, "Rectangular Pocket", "Rect Poc"},
    {14, "Circular Pocket", "Circ Poc"},
    {15, "Frame", "Frame"},
    {17, "Spindle CW", "Spin CW"},
    {18, "Spindle CCW", "Spin CCW"},
    {19, "Spindle Off", "Spin Off"},
    {20, "Tool Change", "Tool #"},
    {21, "Coolant", ""},
    {23, "Clamp On", "Clamp On"},
    {24, "Clamp Off", "Clamp Off"},
    {25, "Header", "Header"},
    {26, "End of Program", "End Prog"},
    {28, "Go to Z Home", "Z Home"},
    {29, "M & G Codes", "M&G Code"},
    {30, "Repeat to Depth", "Depth Rpt"},
    {32, "Repeat", "Repeat"},
    {33, "Mirror", "Mirror"},
    {34, "Rotate", "Rotate"},
    {36, "Move Rotary Axis", "Rotary"},
    {37, "Thread Dazi", "Thread"},
    {38, "Pocket Cleanout", "Cleanout"},
    {39, "End Pocket Cleanout", "End Cleanout"},
    {40, "Drill Array", "Drill (A)"},
    {41, "Drill Repeat", "Drill (R)"},
    {42, "Bore Array", "Bore (A)"},
    {43, "Bore Repeat", "Bore (R)"},
    {44, "Tap Array", "Tap (A)"},
    {45, "Tap Repeat", "Tap (R)"},
    {49, "@ISLAND_START", "@ISLAND_START"},
};

// The translated name, empty for an empty one.
std::string name_text(const char* text) {
    return text[0] ? tr(text) : "";
}

} // namespace

void vm_init_op_names() {
    // Clearing first leaves numbers without a NAMES row empty and lets a repeated call start
    // afresh.
    for (std::string& name : vm_op_names)
        name.clear();
    for (const type_names& n : NAMES) {
        vm_op_names[n.type] = name_text(n.long_name);
        vm_op_names[50 + n.type] = name_text(n.short_name);
    }
}

void vm_op_description(const vtx_operation* op, std::string& text) {
    const int t = op->operation_type;
    // Returns before the array is indexed; text keeps what the caller had in it.
    if (t >= VTX_TYPE_COUNT) return;
    const std::string& short_name = vm_op_names[50 + t];
    switch (t) {
    case VTX_LINEAR:
        text = short_name;
        if (vp_f64(op, line_p::CONNECT_RADIUS) > 0.0) text += name_text(", ") + name_text("CR");
        break;
    case VTX_ARC: {
        const int dir = arc_direction(vp_u8(op, arc_p::PLANE_DIR));
        text = short_name + " " + name_text(dir == 3 ? "@CCW" : "@CW");
        if (vp_f64(op, arc_p::CONNECT_RADIUS) > 0.0) text += name_text(", ") + name_text("CR");
        break;
    }
    case VTX_CUTTER_COMP: {
        const int c = vp_u8(op, comp_p::COMP);
        if (c == 40) text = name_text("Comp Off");
        if (c == 41) text = name_text("Comp Left");
        if (c == 42) text = name_text("Comp Right");
        break;
    }
    case VTX_TOOL_CHANGE: {
        char buffer[64];
        // The untranslated short name ends in "#", so tool 7 gives "Tool #7". A result longer than
        // 63 characters is cut.
        std::snprintf(buffer, sizeof buffer, "%s%d", short_name.c_str(),
                      vp_u8(op, tool_p::TOOL_NUMBER));
        text = buffer;
        break;
    }
    case VTX_COOLANT: {
        const uint32_t c = vp_u32(op, coolant_p::COOLANT);
        if (c == 7) text = name_text("Mist Coolant");
        if (c == 8) text = name_text("Flood Coolant");
        if (c == 9) text = name_text("Coolant Off");
        break;
    }
    default: text = short_name; break;
    }
}
