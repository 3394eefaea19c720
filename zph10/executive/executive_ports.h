// The executive's one way up: what a job calls in graphing, operation, job run and shell.
// One record, installed once at start-up by the shell's top (main_window.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

struct op_node;
struct segment_record;

struct executive_ports {
    // ---- screens of the shell's top ----
    // The status display: 2 full draw, 4 update; the card's stop code out
    // (may be null).
    void (*status_display)(int action, int* stop_code) = nullptr;
    // The operator status window (10 clear, 11 status message ...).
    void (*op_window)(int action, const char* text) = nullptr;
    // A request to the position readout (2 full redraw, 4 refresh, 27 units).
    void (*dro_update)(int request) = nullptr;
    // Where a job message is shown on the actual machine.
    void (*job_message_display)(const char* text) = nullptr;
    // Operator message for ms milliseconds (the tool check's refusal).
    void (*show_message)(const char* text, int ms) = nullptr;
    // The waterjet input is active (kept by the background pass).
    int (*waterjet_active)() = nullptr;

    // ---- the operator during a block: INPUT prompts and the resume ----
    // Shows the prompt lines of an INPUT block and reads the operator's
    // answer into `answer` (size bytes); false (or unset) when Esc was pressed.
    bool (*operator_ask)(const char* prompt, char* answer, int size) = nullptr;
    // Shows why an answer was refused, for two seconds.
    void (*operator_refuse)(const char* text) = nullptr;
    // Shows the resume prompt until cycle start (true) or Esc (false or unset).
    bool (*operator_confirm)() = nullptr;

    // ---- keys while a job runs ----
    // One background pass (do_background_tasks); status may be null. Unset: a
    // headless pass that follows the card.
    void (*background_pass)(int mode, int* status) = nullptr;
    // The next key without waiting, 0 when none.
    int (*get_key_nowait)() = nullptr;
    // True when the key waits in the key queue.
    bool (*key_waiting)(int key) = nullptr;
    // The run-time backplot screen's key handler while it is shown: a
    // negative result when it used the key.
    int (*backplot_key)(int key) = nullptr;
    // The run keys that act on screens: readout and listing requests, the
    // servo and PLC displays, hot keys and aux keys, jogging, handwheels, the
    // editor, the backplot and the run soft keys (after F3..F6 changed them).
    void (*screen_key)(int key, int* status) = nullptr;
    // Keyboard jog mode is on.
    bool (*keyboard_jog_on)() = nullptr;
    // The operator at a program stop, in the idle key loop with its hot keys:
    // 0 resume (start key or a hot key used), 3 Esc, KEY_CONSOLE_CANCEL the
    // console cancel.
    // Unset: a stop cancels, so nothing runs on unattended.
    int (*program_stop_wait)() = nullptr;
    // At the continue of a search on the machine: the search message goes
    // and the program listing opens.
    void (*job_continue_display)() = nullptr;

    // ---- manual operation: the home search of the M functions, the tool check ----
    // The current position of an axis becomes machine zero.
    void (*zero_machine_position)(int axis) = nullptr;
    // The distance an axis moved while homing checked against the home log
    // (false on a mismatch).
    bool (*check_home_against_log)(int axis, double distance) = nullptr;
    // The all-axes-homed flag recomputed.
    void (*homed_flags_changed)() = nullptr;
    // Rapid move of the homed axes of the mask to the G28 return point.
    void (*move_to_g28_point)(int axis_mask) = nullptr;

    // ---- graphing (simulation environment) ----
    // Graphing's stand-in for the card: takes each command with the block
    // number of its op; status 3 when the operator stopped graphing. Unset:
    // the command is taken and dropped.
    void (*graph_simulate_command)(const uint8_t* command, int block_number, int* status) = nullptr;
    // A graphing op the card has passed (graph event 9: 0 tool position,
    // 1 status line; graph colour 14).
    void (*graph_event)(int op_type, int value) = nullptr;
    // The drawing of one segment op.
    void (*graph_segment)(const op_node* node) = nullptr;
    // The once-per-run showing of a simulated limit message.
    void (*graph_move_message)() = nullptr;
    // The once-per-run showing of a modal-state warning while graphing.
    void (*graph_modal_message)() = nullptr;
    // A "::::" limit line into the graph range; the graphing screen's keys
    // after every block (3 stops the graph); a canned-cycle hole marker at
    // the current hole position.
    void (*graph_apply_program_limits)(int* status) = nullptr;
    void (*graph_poll_keys)(int* status) = nullptr;
    void (*graph_draw_hole)() = nullptr;

    // ---- files a simulated program writes, and the clock it reads ----
    // Where the simulation environment writes the files a program writes
    // (data files): unset, a simulation writes nothing, inline program
    // definitions neither; the job simulation harness opens them in a root
    // of its own.
    FILE* (*simulation_file_open)(const char* path, const char* mode) = nullptr;
    // A whole file the simulated program replaces (an inline definition's
    // copy) is written through the one writer where the machine writes it,
    // while simulation_file_open is set; this tells the harness its name.
    void (*simulation_file_written)(const char* path) = nullptr;

    // ---- observers of the execution side for harnesses (the control installs none) ----
    // A segment as it is executed: `node` is its op, or null for a segment
    // made at once without being queued (then it has no op id).
    void (*trace_segment)(const op_node* node, const segment_record* segment) = nullptr;
    // Any other op taken from the queues, before it is carried out.
    void (*trace_action)(const op_node* node) = nullptr;
};

// Replaces the whole record.
void install_executive_ports(const executive_ports& ports);
const executive_ports& installed_executive_ports();

// The status display through the record, for every layer above the
// executive too; nothing when it is unset.
void exec_status_display(int action, int* stop_code);

// The executive's own entries of the lower layers' port records: the card's
// command senders, setup position, spindle inputs; the setup layer's paired
// axes and units conversion. The top fills its records with them before it
// installs those.
struct card_ports;
struct setup_ports;
void executive_card_ports(card_ports& ports);
void executive_setup_ports(setup_ports& ports);
