// Card command records: the command ring of the dual-port memory in both
// directions, the record classes by size, and the records the control builds.
#pragma once

#include <cstdint>

#include "zph10/base/job_status.h"

constexpr int CARD_COMMAND_SIZE = 32; // short_KRN4_command
constexpr int CARD_RECORD_CLASSES = 15;
constexpr int PLC_RECORD_MAX = 784;
// A ring that takes nothing for this long counts as a card that does not answer.
constexpr uint32_t CARD_RING_TIMEOUT_MS = 10000;

// Bytes the ring carries for a record class; class 9 is set by the plain PLC
// program to its padded length.
int card_class_size(int record_class);
void card_set_class_size(int record_class, int size);

void card_ring_send(const uint8_t* record, int* status);
void card_ring_receive(uint8_t* buffer16, int* status);
void card_ring_flush();
void send_card_record(const uint8_t* record, int* status);
void send_setup_record(const uint8_t* record, int* status);

// Short commands (class 7 and 10), built zero-filled.
void queue_plc_command(int flag, int value, int* status);
void send_laser_pass_command(int* status);
void send_sync_command(int* status);
void queue_enable_mask(uint32_t mask, int action, int* status);
void restore_enable_mask();
void send_axis_flags(int* status);
void queue_tap_sync_segment(int line_number, int* status);

// What the dwell needs of the block that ends: its modal code (4 G4, 9 G9),
// the motion mode (61 modal exact stop) and its P word.
struct TDwellBlock {
    int modal_code;
    int motion_mode;
    bool p_given;
    double p_value;
};
// The dwell count in 0.01 s (1..32767), or 0 when the block has no dwell.
// Clears p_given when it used the P word.
int dwell_count(TDwellBlock& block);
void queue_dwell(TDwellBlock& block, int argument, int* status);

// Machine setup and servo gains from the configuration.
void send_machine_setup(int* status);
void send_pid_parameters(int* status);
void build_setup_axis_record(uint8_t* record);   // class 0, 96 bytes
void build_setup_inputs_record(uint8_t* record); // class 4, 112 bytes
void build_setup_limits_record(uint8_t* record); // class 5, 96 bytes
void build_pid_record(uint8_t* record);          // class 8, 96 bytes
void build_drive_record(uint8_t* record);        // class 13, 96 bytes

// Announcements and axis power.
void set_jog_panel_type();
void set_plc_type();
int set_axes_power_level(int mask, int power_level);
int release_axes(int mask);
int engage_axes(int mask);
