// The executive's side of the spindle output and of the tool check: the
// spindle inputs of the current state for the PC-computed output, the tool
// check retract to the G28 point and the slaved-axis test.
#pragma once

// Gives the spindle output (card layer) the current state's spindle inputs,
// programmed speed and tapping speed ratio.
void spindle_link_install();

// The moves and messages the tool check needs of manual operation and the
// screens; the shell installs them. Unset entries do nothing.
struct tool_check_hooks_t {
    // Rapid move of the homed axes of the mask to the G28 return point.
    void (*move_to_g28_point)(int axis_mask) = nullptr;
    // Operator message for ms milliseconds.
    void (*show_message)(const char* text, int ms) = nullptr;
};
extern tool_check_hooks_t tool_check_hooks;

// Sends Z (and the fourth axis when it goes with Z) up to its G28 return
// point unless Z already stands above it; with no_message non-zero the
// refusal is not shown.
void tool_check_retract(int no_message);
// True when the axis is labelled 'M' and its pairing names a master axis.
bool axis_is_slave(int axis);
