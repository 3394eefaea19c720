// Motion-card firmware download: sends the firmware file line by line through
// the loader's line buffer in the dual-port memory, unless the card already
// runs its firmware.
#pragma once

constexpr int FW_OK = 0;
constexpr int FW_LINE_TIMEOUT = 110;
constexpr int FW_BAD_LINE = 112;
constexpr int FW_CARD_ERROR = 113;
// A record of the file whose checksum does not add up (shown with its line).
constexpr int FW_FILE_CHECKSUM = 114;
constexpr int FW_NO_FILE = 201;
constexpr int FW_READ_ERROR = 202;
constexpr int FW_BAD_VERSION = 206;
constexpr unsigned FW_WAIT_MS = 1500;

// Firmware kind of the file found: 2 (zph9.hex), 1 (zph8.hex), 0 (zph7.hex).
extern int firmware_drive_type;
// firmware_downloaded_at_startup (job_file.h) is set when the firmware was
// sent in this run.

// directory: empty or ending with ':' or '\' (drive-letter form).
int download_card_firmware(const char* directory);
