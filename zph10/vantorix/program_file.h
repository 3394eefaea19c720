// The conversational program file (.vtx, and the older .qav read only): the
// reader with its conversion of older versions, the writer (through a
// temporary file renamed over the old one), the checksum, the program
// backup, and the program behind a posted job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zph10/vantorix/operation_lists.h"

constexpr const char* VTX_HEADER_TEXT = "Vantorix Program File v. ";
constexpr const char* VTX_OLD_HEADER_TEXT = "QAV Program File      v. ";
constexpr size_t VTX_HEADER_TEXT_SIZE = 25;
constexpr const char* VTX_FILE_VERSION = "83";
constexpr int VTX_PATH_SIZE = 80;
constexpr int VTX_ERROR_TEXT_SIZE = 200;

// Program path (drive-letter or native form) and the text of the last file
// error (translated; empty after success).
extern char vtx_program_path[VTX_PATH_SIZE];
extern char vtx_error_text[VTX_ERROR_TEXT_SIZE];

// Running checksum over bytes: a table-driven value with polynomial 0x1021
// whose running value shifts by 24 bits (files on disk rely on it). Start
// from 0xFFFFFFFF; no final XOR.
uint32_t vtx_crc32_1021(const uint8_t* bytes, size_t length, uint32_t value);

// Reads vtx_program_path into the list (at most max_operations entries);
// the list is empty and vtx_error_text set on failure.
void vtx_load_program(int list, int max_operations);
// The same from a path of any length (a host tool's file); vtx_program_path
// is left as it is.
void vtx_load_program_from(int list, int max_operations, const char* path);
// 0, -1 empty list, -2 cannot open, -3 write failed.
int vtx_save_program(int list);
// One entry of a file of the given version; null with vtx_error_text set.
vtx_operation* vtx_read_operation(FILE* file, const char* version);
// One parameter block of op's type in the file's version, converted to the
// current layout; 0 or -1.
int vtx_read_parameters(FILE* file, vtx_operation* op, const char* version);

// Backup of the program list in the programs directory (vantorix_path),
// together with the path of the program it was made of.
int vtx_backup_save();
int vtx_backup_restore();
void vtx_backup_delete();
bool vtx_backup_exists();
// The path of the program the backup holds; empty when there is no backup or
// it names no program (it then belongs to no program and is not offered).
std::string vtx_backup_program();

// The program behind the current job: a .vtx job itself, or the VTX_PATH
// line of a posted .cnc job, or the programs directory with the job's name.
void vtx_program_from_job(const char* job_path);

// For tests: the writer's bytes fail with ENOSPC once this many were
// written (negative: never).
extern long vtx_fio_fail_after_bytes;
