// Spindle output: the start and stop of the spindle control chosen by machine
// parameter 31 (0 the card computes the speed, 1 or 2 the PC drives a spindle
// inverter over serial port 0 or 1, -1 the PC computes and the card puts the
// value out as analog), the PC's speed computation of the background pass,
// and the serial layer of the drive link.
#pragma once

#include <cstdint>

extern int spindle_control_initialized;
extern int using_comm_port;
// The last rounded output speed (rpm x gear ratio) the PC computed.
extern long pc_spindle_output;

// What the output needs of the executive's current state, read through the
// card's port record; unset, the spindle reads as off.
struct spindle_exec_state_t {
    int on = 0;               // the spindle runs
    int reversed = 0;         // it runs in the minus direction
    int gear_range = 0;       // 0..3
    int speed_mode = 0;       // the programmed speed (S) sets it
    int override_enabled = 0; // the spindle override knob counts
    int override_percent = 100;
    double programmed_speed = 0; // S of the current-state modal record
    double gear_factor = 1.0;    // speed ratio a running cycle asks for (tapping)
};

// Starts the spindle control once; card-function failures in status.
void init_spindle_control(int* status = nullptr);
void shutdown_spindle_control();
// Sends the drive's speed range (serial link only).
void spindle_serial_send_params();
// Sends a command text to the serial drive (both flags must be set).
void spindle_serial_send(const char* text);
// One background-pass step of the PC-computed output.
void update_pc_spindle_output(int* status);
bool PC_calculating_spindle_output();
double pc_spindle_output_value();
// The gear ratio of range 0..3 (1.0, P67, P65, P66), 1.0 before the start.
double spindle_range_ratio(int range);

// Serial layer: port 0 or 1.
int sio_open(int port, int baud);
int sio_write(const char* data, int length);
void sio_close();
unsigned baud_code(int baud);
