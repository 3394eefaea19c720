// Job-processing environments, phases and parse channels, and the
// current-record pointers through which every executive unit reaches its
// records. The records themselves are declared in jp_records.h.
#pragma once

// Environments.
constexpr int JP_ENV_ACTUAL = 0;     // the real machine
constexpr int JP_ENV_SIMULATION = 1; // graphing

// Phases of an environment.
constexpr int CURRENT_STATE = 0; // nothing queued
constexpr int EXEC_PHASE = 1;    // queued ops are executed toward the card
constexpr int PARSE_PHASE = 2;   // program text is parsed into queued ops

constexpr int MAX_PARSE_CHANNELS = 4;
constexpr int JP_NESTING_LEVELS = 20; // parse_block levels per channel
constexpr int INFO_INITIALIZED = 12345;
constexpr int DECEL_BUFFER_ENTRIES = 600;

struct current_state_info_rec;
struct exec_info_rec;
struct parse_info_rec;
struct parse_block_rec;
struct job_stream_rec;
struct decel_info_rec;
struct decel_entry;
struct ipmodal;
struct op_node;
struct saqs_rec;
struct simulated_offsets_rec;

// State variables.
extern int jp_environment;         // -1 until the first jp_set_environment
extern int current_jp_environment; // copy kept to check that switches pair up
extern int master_phase;
extern int parse_channel;
extern int jp_env_master_phase[2];
extern int jp_env_parse_channel[2];

// Current-record pointers (re-computed by jp_select_current_records).
extern current_state_info_rec* current_state_info;
extern ipmodal* current_state_ipmodal;
extern decel_info_rec* decel_info;
extern decel_entry* decel_buffer;
extern op_node* post_exec_queue;
extern exec_info_rec* exec_info;
extern ipmodal* exec_ipmodal;
extern saqs_rec* SAQS;
extern parse_info_rec* parse_info;
extern ipmodal* parse_ipmodal;
extern parse_block_rec* parse_block;
extern job_stream_rec* job_stream;
extern ipmodal* master_ipmodal;
// The simulated run's own tool offsets; null in the actual environment.
extern simulated_offsets_rec* simulated_offsets;

// 0 on success, 1 when an allocation fails.
int jp_env_alloc();
// A new zero-filled modal record, or null.
ipmodal* jp_new_ipmodal();

// Returns the environment that was current, for callers that switch back.
int jp_set_environment(int requested_jp_environment);
void jp_set_master_phase(int requested_master_phase);
// Start-up entry into CURRENT_STATE: fresh modal state, positions from the
// card's encoder counts.
void jp_init_current_state();
void jp_set_parse_channel(int requested_parse_channel);
// Switches without marking anything changed; returns the previous channel.
int jp_switch_parse_channel(int requested_parse_channel);
void jp_copy_parse_channel(int source_channel, int dest_parse_channel);
void jp_copy_environment(int dest_jp_environment);
void jp_select_current_records();
void jp_fit_parse_blocks(int* status);
void jp_select_parse_block();

// The parse_block of a channel at a nesting level (null when not allocated).
parse_block_rec* jp_channel_parse_block(int channel, int level);
// The parse_info / parse_ipmodal / SAQS of a channel.
parse_info_rec* jp_channel_parse_info(int channel);
ipmodal* jp_channel_parse_ipmodal(int channel);
saqs_rec* jp_channel_saqs(int channel);

// Record resets; each acts on the current record of its kind.
void jpm_reset_current_state_info(int program_number, int line_number);
void jpm_reset_exec_info();
void jpm_reset_parse_info();
void jpm_reset_job_stream();
void jpm_reset_parse();
// Forgets the offsets a simulated run set (nothing in the actual environment).
void jpm_reset_simulated_offsets();
