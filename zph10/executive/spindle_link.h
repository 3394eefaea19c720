// The executive's side of the spindle output and of the tool check: the
// spindle inputs of the current state for the PC-computed output, the tool
// check retract to the G28 point and the slaved-axis test.
#pragma once

// Gives the spindle output (card layer) the current state's spindle inputs,
// programmed speed and tapping speed ratio.
struct card_ports;
void spindle_link_card_ports(card_ports& ports);

// Sends Z (and the fourth axis when it goes with Z) up to its G28 return
// point unless Z already stands above it; with no_message non-zero the
// refusal is not shown.
void tool_check_retract(int no_message);
// True when the axis is labelled 'M' and its pairing names a master axis.
bool axis_is_slave(int axis);
