// PLC programs and PLC state: the plain program sent to the card at start-up,
// the extended program loaded into the PLC driver, PLC bits and bytes from
// whichever serves them, symbol names, the PLC display cursor, the logic
// analyser dump, and the extended PLC messages of zph10xmsg.txt.
#pragma once

#include <cstdint>

#include "zph10/card/plc_driver.h"

constexpr int PLC_MAX_GROUPS = 5;
constexpr int PLC_PROGRAM_BYTES_MAX = 767;
constexpr int PLC_XMESSAGE_SIZE = 60;
constexpr int ANALYZER_SAMPLES = 64;
constexpr int ANALYZER_WATCH_MAX = 32;

extern int zplc_file_present;
extern int zplc_driver_present;
extern int zplc_active;
extern plc_symbol_tables_t plc_symbol_tables;
extern int plc_display_group;
extern int plc_display_bit;
extern uint8_t zplc_state[7544];
// One bit per PLC bit 201..232 that has an extended message.
extern uint32_t plc_message_bits;

void send_plc_program(int mode, int* status);
void zplc_check_present();
void zplc_stop();
void zplc_load_and_start();
void zplc_send_parameters();
void zplc_read_state();
int zplc_set_bit(int kind, int index, int value);
int zplc_get_bit(int kind, int index);
int zplc_get_byte(int group, int byte_number);
int plc_get_byte(int group, int byte_number);
int plc_get_bit(int bit_code);
void load_plc_symbol_files();
void plc_display_key(int key);
void zplc_logic_analyzer_dump();
// Reads the watch list into an analyser block; the number of entries.
int zplc_read_watch_list(const char* path, uint8_t* block);

// home: the control's home directory (drive-letter form, trailing backslash).
void load_plc_message_file(const char* home);
const char* plc_bit_message(int bit);
void free_plc_messages();
