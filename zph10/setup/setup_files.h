// What every binary setup file shares (names, text header, version number,
// write discipline), the product texts, and the configuration file
// zph10m.cfg with its records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---- version and product texts -------------------------------------------

extern const char* const ZPH_VERSION_TEXT; // "2.38"

// "ZPH10 " and the translated "Dazi", built once.
const char* product_name();
// text + " v" + "2.38" in a buffer owned here (result under 150 characters).
const char* make_version_string(const char* text);

// ---- header framing -------------------------------------------------------

constexpr size_t SETUP_HEADER_SIZE = 40;
constexpr size_t CFG_HEADER_SIZE = 80;

// Version of a header text: P x 100 + V, or V for generation 7; -1 when the
// product letters or "v." are missing.
double parse_header_version(const char* header);
// Model text between the first blank and the blank before "v." (at most 12
// characters); model needs 13 bytes.
void parse_header_model(const char* header, char* model);
// True when version v is below the threshold; versions carry two decimals, so
// binary error (5.11 read as 5.1099999) does not count.
bool version_below(double v, double threshold);

// Prints a header into a zero-filled field of width bytes; a text that does
// not fit with its terminator is an internal error.
void setup_print_header(uint8_t* field, size_t width, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- names ----------------------------------------------------------------

// The file set: 'm' (mill, the default) or 't' (lathe). The control keeps
// the mill set; the setup-file converter chooses by the files it finds.
char setup_machine_letter();
void set_setup_machine_letter(char letter);
// "zph10m.<ext>" ("zph10t.<ext>" for the lathe set), and the legacy
// "zph10.<ext>".
std::string setup_file_name(const char* ext);
std::string setup_legacy_name(const char* ext);
// dir (drive-letter form, trailing backslash) + name.
std::string setup_path(const char* dir, const std::string& name);

// Opens the legacy file when it exists, else the current one, for binary
// reading; legacy_read tells which. nullptr when neither opens.
FILE* setup_open_for_load(const char* dir, const char* ext, bool* legacy_read);
// The path a loader reads: the legacy file when it exists, else dir + name.
std::string setup_load_path(const char* dir, const char* ext, const std::string& name,
                            bool* legacy_read = nullptr);
// The same for a file whose current name does not follow the file set.
FILE* setup_open_named_for_load(const char* dir, const char* ext, const std::string& name,
                                bool* legacy_read);
// Removes the legacy file of ext (after its replacement was written).
void setup_remove_legacy(const char* dir, const char* ext);

// ---- loader behaviour -----------------------------------------------------

// How the loaders treat what they read. The control keeps the defaults; the
// setup-file converter lists files as they are stored and leaves every file
// in place.
struct setup_load_options_t {
    // Loaders rewrite what they converted, replaced by defaults or read under
    // a legacy name (and remove the legacy file once its successor is written).
    bool write_back = true;
    // Leaves out the version steps that only the control needs: those of job
    // files older than 5.155 and 5.175 and the job's zero settings replaced by
    // defaults; every parameter-file step. A parameter file that cannot be read
    // leaves all parameters cleared instead of taking the defaults.
    bool as_stored = false;
};
extern setup_load_options_t setup_load_options;

// ---- write discipline -----------------------------------------------------

enum setup_write_status {
    SETUP_WRITE_OK = 0,
    SETUP_WRITE_OPEN_ERROR = 1,
    SETUP_WRITE_ERROR = 2,
    SETUP_WRITE_ATTRIBUTES = 3, // attributes could not be changed, nothing written
};
// Writes the image to a temporary file beside dir + name and renames it over
// the old file (keeping its mode and owner), so that a failed write leaves
// the old file intact.
int setup_replace_file(const char* dir, const std::string& name, const uint8_t* data, size_t size);

// Attribute handling: saves the permission bits of an existing file (0 when
// there is none) and makes a read-only file owner-writable. False when that
// fails.
bool setup_attr_prepare(const std::string& path, unsigned* owner_bits);
// Sets the permissions to the saved bits (nothing for 0).
bool setup_attr_restore(const std::string& path, unsigned owner_bits);
// setup_replace_file with attribute handling: a read-only file is made
// writable first (failure: change_failed is shown, nothing is written) and
// the file gets its owner bits back afterwards (failure: restore_failed is
// shown), so a read-only file stays read-only.
int setup_replace_with_attributes(const char* dir, const std::string& name, const uint8_t* data,
                                  size_t size, const char* change_failed,
                                  const char* restore_failed);

// ---- CRC ------------------------------------------------------------------

// CRC-16/XMODEM over the body fed as little-endian words, high byte first.
uint16_t setup_crc16(const uint8_t* data, size_t size);

// ---- configuration records ------------------------------------------------

constexpr int SETUP_AXES = 5; // axes the control uses
constexpr int FILE_AXES = 16; // axis slots in the files

struct axis_info_t {
    char label; // axis letter; 'N' not fitted
    double slow_jog;
    double fast_jog;
    double max_rate;
    double pitch;
    double lash;
    double counts_per_unit;
    double accel;
    double deadstart;
    double delta_vmax;
    uint16_t encoder_counts;
    uint8_t minus_limit_input;
    uint8_t plus_limit_input;
    uint8_t minus_home_input;
    uint8_t plus_home_input;
    uint8_t direction_reversed;
    uint8_t screw_comp;
    double tilt_a;
    double tilt_b;
    double tilt_c;
};

struct PID_info_t {
    int16_t Kp; // gain x 256
    int16_t limit;
    int16_t Kg;
    int16_t Ki; // gain x 65536
    int16_t Kv1;
    int16_t Kd; // gain x 256
    int16_t Ka;
};

struct control_info_t {
    int16_t display_units_of_measure; // 20 inch, 21 mm
    int16_t default_units_of_measure; // machine units
    int16_t plc_type;
    uint8_t console_index;
    uint8_t console_option;
    double spindle_min_high;
    double spindle_max_high;
    int16_t reserved_24;
    int16_t home_at_powerup;
    int16_t reserved_28;
    int32_t screen_blank_ms;
};

struct drive_info_t {
    int16_t motor_poles;
    int16_t drive_current;
    int16_t offset_angle;
    double pwm_kp;
    double pwm_ki;
    double pwm_kd;
    double abrupt_kp;
    double ff_kp;
};

constexpr size_t AXIS_INFO_SIZE = 112;
constexpr size_t PID_INFO_SIZE = 46;
constexpr size_t CONTROL_INFO_SIZE = 66;
constexpr size_t DRIVE_INFO_SIZE = 50;
constexpr size_t LAN_PATH_SIZE = 66;
constexpr size_t CFG_BODY_SIZE = 4060;
constexpr size_t CFG_FILE_SIZE = CFG_HEADER_SIZE + CFG_BODY_SIZE + 2;

// Field codecs (offsets of the records as stored in the files).
void encode_axis_info(const axis_info_t& a, uint8_t* rec);
void decode_axis_info(const uint8_t* rec, axis_info_t& a);
void encode_pid_info(const PID_info_t& p, uint8_t* rec);
void decode_pid_info(const uint8_t* rec, PID_info_t& p);
void encode_control_info(const control_info_t& c, uint8_t* rec);
void decode_control_info(const uint8_t* rec, control_info_t& c);
void encode_drive_info(const drive_info_t& d, uint8_t* rec);
void decode_drive_info(const uint8_t* rec, drive_info_t& d);

extern axis_info_t axis_info[SETUP_AXES];
extern PID_info_t PID_info[SETUP_AXES];
extern drive_info_t drive_info[SETUP_AXES];
extern control_info_t control_info;
extern char lan_path[LAN_PATH_SIZE];
extern char cfg_model[13];
extern double config_file_version;
extern double max_accel_time;

// The serial-number field of the configuration header. The card link gives
// the motion card's identification number and whether its answer word was
// negative ("4711*"); a program without a system identity sets a fixed text.
// Default: the text of identity 0.
void set_config_card_identity(unsigned long system_id, bool answer_negative);
void set_config_serial_text(const char* text);

// Whether an axis counts for max_accel_time. The library the program links
// supplies it: zph10_setup asks the executive; zph10_setup_core, which knows
// no executive, counts every axis.
int config_axis_driven(int axis);

enum config_load_status {
    CFG_LOADED = 0,
    CFG_OPEN_ERROR = 1,
    CFG_READ_ERROR = 2,
    CFG_OUT_OF_DATE = 3,
    CFG_NO_MEMORY = 4,
    CFG_CHECKSUM_ERROR = 5,
};
int load_config_file(const char* dir);
// Failures are reported to the operator; true when the file was written.
bool save_config_file(const char* dir);

// default_units_of_measure - 20: 0 inch, 1 millimetre.
int units_index();
// Hands the configuration's units to the geometry library: its default
// units and the standard tolerance for them, as every program that computes
// toolpaths or runs programs starts.
void units_to_geometry();
char axis_letter(int axis);
