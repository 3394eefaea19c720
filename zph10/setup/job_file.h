// The job information file zph10m.job: the control's job state across runs.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t JOB_FILE_SIZE = 8935;
constexpr size_t JOB_PATH_SIZE = 80;
constexpr int JOB_AXIS_SLOTS = 16;
constexpr int JOB_LEVELS = 20;
constexpr int JOB_WCS_SETS = 18;
constexpr size_t JOB_PROGRESS_SIZE = 1966;
constexpr size_t MISC_JOB_DATA_SIZE = 290;
constexpr size_t DIGITIZE_BLOCK1_SIZE = 75;
constexpr size_t DIGITIZE_BLOCK2_SIZE = 75;
constexpr size_t DIGITIZE_BLOCK3_SIZE = 89;
constexpr size_t DIGITIZE_BLOCK4_SIZE = 176; // eight 22-byte probing records
constexpr size_t COLLECTION_SETTINGS_SIZE = 107;

// Servo data-collection settings.
struct collection_settings_t {
    int16_t axis; // 1-based
    uint8_t density;
    uint8_t type;
    char extension[4];      // 3 characters in the file
    char move_lines[5][20]; // 19 characters and a zero each
};

// Job progress: where a job was, for search and resume.
struct job_progress_t {
    int32_t level; // -1 no progress recorded, 0..19
    char paths[JOB_LEVELS][80];
    int32_t file_times[JOB_LEVELS]; // DOS packed date and time
    int32_t repeat_counts[JOB_LEVELS];
    int32_t program_numbers[JOB_LEVELS];
    int32_t line_numbers[JOB_LEVELS];
    int32_t cycle_repeat_count;
    int32_t cycle_progress;
    uint8_t resume_state[34];
};

struct misc_job_data_t {
    int16_t tool_in_spindle;
    int16_t axis_words_2[16];
    int16_t axis_words_34[16];
    int32_t value_66;
    int16_t words_70[6];
    int16_t axis_words_82[16];
    uint8_t vtx_filelist_details_on_flag;
    int16_t word_115;
    int16_t word_117;
    int16_t word_119;
    int16_t atc_bin;
    int16_t atc_error;
    float user_variables[10]; // #150..#159
    int32_t day_number;       // date the block was created
    uint8_t spare[121];
};

struct job_data_t {
    char current_job_path[JOB_PATH_SIZE];
    int16_t part_count;
    int16_t distance_mode;                   // 90 or 91
    int16_t setup_direction[JOB_AXIS_SLOTS]; // -1, 0, 1
    double edge_finder_diameter;
    collection_settings_t collection;
    int16_t wcs_number;
    double first_shift[JOB_AXIS_SLOTS];
    double g52_shift[JOB_AXIS_SLOTS]; // restored into the modal state
    int16_t homed[JOB_AXIS_SLOTS];
    uint8_t digitize1[DIGITIZE_BLOCK1_SIZE];
    int16_t reference_set[JOB_AXIS_SLOTS];
    double reference_position[JOB_AXIS_SLOTS];
    uint8_t digitize2[DIGITIZE_BLOCK2_SIZE];
    job_progress_t progress;
    int16_t forced_tool_change;
    char vtx_program_path[JOB_PATH_SIZE];
    int16_t reserved_6074;
    uint8_t digitize3[DIGITIZE_BLOCK3_SIZE];
    uint8_t digitize4[DIGITIZE_BLOCK4_SIZE];
    double saved_work_offsets[JOB_WCS_SETS][5]; // taken when a job starts
};

extern job_data_t job_data;
// Allocated by load_job_file.
extern misc_job_data_t* misc_job_data;
// Set by the writers of the job values; cleared by save_job_file.
extern int job_data_changed;
// Set by the firmware download of this start-up: loading then clears the
// homed flags of axes 0..4.
extern int firmware_downloaded_at_startup;

// Allocates misc_job_data when it does not exist yet; out of memory ends the
// program with status 63.
void alloc_job_data();
void job_defaults();
// Returns 0 always; failures fall back to the defaults.
int load_job_file(const char* dir);
// True when the file was written.
bool save_job_file(const char* dir);

// Codecs of the image blocks.
void encode_job_progress(const job_progress_t& p, uint8_t* rec);
void decode_job_progress(const uint8_t* rec, job_progress_t& p);
void encode_misc_job_data(const misc_job_data_t& m, uint8_t* rec);
void decode_misc_job_data(const uint8_t* rec, misc_job_data_t& m);
