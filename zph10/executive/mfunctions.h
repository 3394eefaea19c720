// M functions: macro M codes (zph10.m<n> in the home directory) and the
// built-in table (spindle, coolant, clamp, program stops, tool change, home
// and switch searches, PLC bits, probe-guarded moves, data files, graph
// colours). Built-in functions talk to the PLC through card commands queued
// behind the motion.
#pragma once

// The M code of the block that started the handling (the macro in progress);
// it goes into byte 15 of every card command.
extern int pending_m_code;

// Handles the current block's M code. 0; 3 operator abort; 18 reported; 19
// home differs from the home log; 30 cutter compensation on; 101 not during
// a block search; 103 not homed; 106 unknown (reported); 230, 231 probe
// moves; 235 recursive macro; or the status of a callee.
void process_m_code(int* status);
void builtin_m_function(int m_code_for_card, int* status);
// M115, M116, M125, M126 (actual machine only).
void probe_m_move(int* status);
// The card's probe watch (command 7/17, sent at once): mode 1 arms for the
// input going off, 2 on, 0 disarms.
void probe_watch(int mode, int plc_bit, int* status);
// The tool byte of the card commands: the spindle tool, or its changer bin.
int mfunc_tool_byte();
// A tool the changer can call: any tool without a changer (parameter 160
// 0), else one the tool library gives a bin or the spindle.
bool changer_can_call_tool(int tool);
// All driven axes homed (or homing not required by parameter 5).
bool machine_is_homed();
