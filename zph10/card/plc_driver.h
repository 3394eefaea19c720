// The control's side of the PLC driver: one function per driver request, and
// the readers of the compiled extended-PLC program and of the symbol files.
#pragma once

#include <cstdint>

constexpr int PLC_SYMBOL_KINDS = 4; // INP, OUT, MEM, STG
constexpr int PLC_SYMBOLS = 256;
constexpr int PLC_SYMBOL_SIZE = 33;
constexpr int PLC_PROGRAM_MAX_WORDS = 4096;

using plc_symbol_tables_t = char[PLC_SYMBOL_KINDS][PLC_SYMBOLS][PLC_SYMBOL_SIZE];

int plcdev_open();
void plcdev_close(int fd);

int plcdev_check_driver();
int plcdev_request_3();
// record: the 20-byte program record.
int plcdev_load_program_words(uint8_t* record);
int plcdev_stop_program();
int plcdev_run_program();
// record: the 36-byte region record.
int plcdev_register_region(uint8_t* record);
int plcdev_set_start_values(const int32_t values[4]);
int plcdev_set_parameter(int32_t group, int32_t index, int32_t value);
// block: 7544 bytes; its first word is cleared before the request.
int plcdev_read_state(uint8_t* block);
int plcdev_set_bit(int32_t kind, int32_t index, int32_t value);
int plcdev_get_bit(int32_t kind, int32_t index, int32_t* value);
int plcdev_get_byte(int32_t group, int32_t byte_number, int32_t* value);
int plcdev_get_message_code(int32_t* code);
int plcdev_read_analyzer(uint8_t* block);
int plcdev_write_analyzer(uint8_t* block);
int plcdev_write_handwheels(uint8_t* table);
int plcdev_read_handwheels(uint8_t* table);
int plcdev_read_status_block(uint8_t* buffer); // 384 bytes
int plcdev_read_info_block(uint8_t* buffer);   // 24 bytes

int plcdev_load_program_file(const uint8_t* record, const char* path);
int plcdev_read_symbol_file(const char* path, plc_symbol_tables_t& tables, bool fill_defaults);
int plcdev_load_watch_list();
