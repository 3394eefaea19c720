/*
 * Owns the records of job processing and keeps the global pointers to them in step with the
 * environment, the master phase and the parse channel. The actual and the simulated environment
 * have their own current-state records and post-execution queues, but share the look-ahead ring,
 * the exec records and the parse channels. jp_env_alloc builds everything, and jp_set_environment
 * must then choose an environment before a phase or channel can be set. Switching moves pointers,
 * not data, so a pointer read before a switch still refers to the old record. The resets at the
 * end give the records the values a run starts with.
 */
#include "zph10/executive/jp_env.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "zph10/base/job_status.h"
#include "zph10/executive/block_index.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_search.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"

// Indexes envs and the saved phases and channels, so while it is still -1 only jp_env_alloc and
// jp_set_environment may be used of the functions that change these.
int jp_environment = -1;
int current_jp_environment = -1;
int master_phase = CURRENT_STATE;
int parse_channel = 0;
// Phase and channel of each environment as it was last left, so that switching back goes on from
// there. The entries of the selected environment must equal master_phase and parse_channel.
int jp_env_master_phase[2];
int jp_env_parse_channel[2];

// These pointers own nothing: the records belong to envs, channels and the_job_stream, and
// jp_select_current_records sets the pointers together.
current_state_info_rec* current_state_info;
ipmodal* current_state_ipmodal;
decel_info_rec* decel_info;
decel_entry* decel_buffer;
op_node* post_exec_queue;
exec_info_rec* exec_info;
ipmodal* exec_ipmodal;
saqs_rec* SAQS;
parse_info_rec* parse_info;
ipmodal* parse_ipmodal;
parse_block_rec* parse_block;
job_stream_rec* job_stream;
ipmodal* master_ipmodal;
simulated_offsets_rec* simulated_offsets;

namespace {

// In envs[1] the decel, decel_ring, exec and exec_modal pointers are those of envs[0], so a change
// made through one environment shows in the other.
struct environment_records {
    current_state_info_rec* state_info;
    ipmodal* state_ipmodal;
    decel_info_rec* decel;
    decel_entry* decel_ring;
    exec_info_rec* exec;
    ipmodal* exec_modal;
    op_node post_exec_anchor;
    simulated_offsets_rec* offsets; // the simulation's only
};

// One set for each parse channel, used by both environments. After jp_fit_parse_blocks, blocks is
// filled down to the deepest nesting level of any channel and null beyond it.
struct channel_records {
    saqs_rec saqs;
    parse_info_rec* info;
    ipmodal* modal;
    parse_block_rec* blocks[JP_NESTING_LEVELS];
};

environment_records envs[2];
channel_records channels[MAX_PARSE_CHANNELS];
job_stream_rec* the_job_stream;

// No constructor runs: the record starts as zero bytes, and a type used here must be valid in that
// state.
template <class T> T* alloc_record() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// The modal record the master phase works on.
void select_master_ipmodal() {
    switch (master_phase) {
    case CURRENT_STATE:
        master_ipmodal = current_state_ipmodal;
        break;
    case EXEC_PHASE:
        master_ipmodal = exec_ipmodal;
        break;
    default:
        master_ipmodal = parse_ipmodal;
        break;
    }
}

// Detects a master_phase or parse_channel that was written directly instead of through the
// functions below, which keep the saved copies equal.
void check_saved_phase_and_channel() {
    assert(master_phase == jp_env_master_phase[jp_environment]);
    assert(parse_channel == jp_env_parse_channel[jp_environment]);
}

} // namespace

ipmodal* jp_new_ipmodal() {
    return alloc_record<ipmodal>();
}

// Returns 1 at the first allocation that fails, with the records incomplete. On success no
// environment is selected yet, so pointers such as exec_info and SAQS are set only by the first
// jp_set_environment.
int jp_env_alloc() {
    jp_environment = -1;
    current_jp_environment = -1;
    master_phase = CURRENT_STATE;
    parse_channel = 0;

    for (int e = 0; e < 2; ++e) {
        jp_env_master_phase[e] = CURRENT_STATE;
        jp_env_parse_channel[e] = 0;
        envs[e].state_info = alloc_record<current_state_info_rec>();
        envs[e].state_ipmodal = jp_new_ipmodal();
        if (!envs[e].state_info || !envs[e].state_ipmodal) return 1;
        if (e == 0) {
            envs[0].decel = alloc_record<decel_info_rec>();
            envs[0].decel_ring =
                static_cast<decel_entry*>(std::calloc(DECEL_BUFFER_ENTRIES, sizeof(decel_entry)));
            envs[0].exec = alloc_record<exec_info_rec>();
            envs[0].exec_modal = jp_new_ipmodal();
            if (!envs[0].decel || !envs[0].decel_ring || !envs[0].exec || !envs[0].exec_modal)
                return 1;
            // The look-ahead ring starts empty with nothing released.
            envs[0].decel->release_index = -1;
            for (int& i : envs[0].decel->recent_index)
                i = -1;
        } else {
            // The simulation borrows these records. Starting a run in one environment overwrites
            // the ring and the exec record of the other, so only one of them can hold a run at a
            // time.
            envs[1].decel = envs[0].decel;
            envs[1].decel_ring = envs[0].decel_ring;
            envs[1].exec = envs[0].exec;
            envs[1].exec_modal = envs[0].exec_modal;
            envs[1].offsets = alloc_record<simulated_offsets_rec>();
            if (!envs[1].offsets) return 1;
        }
        op_buffer_init(&envs[e].post_exec_anchor);
    }

    for (int c = 0; c < MAX_PARSE_CHANNELS; ++c) {
        saqs_init(&channels[c].saqs);
        for (auto& b : channels[c].blocks)
            b = nullptr;
        channels[c].info = alloc_record<parse_info_rec>();
        if (!channels[c].info) return 1;
        channels[c].info->top = 0;
        for (auto& root : channels[c].info->stack_index)
            root = nullptr;
        channels[c].modal = jp_new_ipmodal();
        if (!channels[c].modal) return 1;
    }

    // jp_fit_parse_blocks works through the current pointers.
    parse_info = channels[0].info;
    int status = 0;
    jp_fit_parse_blocks(&status);
    if (status != 0) return 1;

    parse_block = channels[0].blocks[0];
    the_job_stream = alloc_record<job_stream_rec>();
    if (!the_job_stream) return 1;
    job_stream = the_job_stream;
    return 0;
}

void jp_select_current_records() {
    assert(jp_environment == JP_ENV_ACTUAL || jp_environment == JP_ENV_SIMULATION);
    assert(parse_channel >= 0 && parse_channel < MAX_PARSE_CHANNELS);
    environment_records& e = envs[jp_environment];
    channel_records& c = channels[parse_channel];
    current_state_info = e.state_info;
    current_state_ipmodal = e.state_ipmodal;
    decel_info = e.decel;
    decel_buffer = e.decel_ring;
    post_exec_queue = &e.post_exec_anchor;
    exec_info = e.exec;
    exec_ipmodal = e.exec_modal;
    simulated_offsets = e.offsets;
    SAQS = &c.saqs;
    parse_info = c.info;
    parse_ipmodal = c.modal;
    job_stream = the_job_stream;
    // The order matters: the parse block is found through parse_info->top and the master record
    // through the modal pointers, so both come after the assignments above.
    jp_select_parse_block();
    select_master_ipmodal();
}

// Returns the environment that was selected, so that a caller can put it back afterwards. The
// first call returns -1, which is not accepted as a request.
int jp_set_environment(int requested_jp_environment) {
    assert(requested_jp_environment == JP_ENV_ACTUAL ||
           requested_jp_environment == JP_ENV_SIMULATION);
    assert(jp_environment == current_jp_environment);
    const int previous = jp_environment;
    current_jp_environment = requested_jp_environment;
    if (jp_environment != -1) check_saved_phase_and_channel();
    if (requested_jp_environment == jp_environment) return previous;
    jp_environment = requested_jp_environment;
    master_phase = jp_env_master_phase[jp_environment];
    parse_channel = jp_env_parse_channel[jp_environment];
    jp_select_current_records();
    return previous;
}

void jp_set_master_phase(int requested_master_phase) {
    assert(requested_master_phase == CURRENT_STATE || requested_master_phase == EXEC_PHASE ||
           requested_master_phase == PARSE_PHASE);
    check_saved_phase_and_channel();
    master_phase = requested_master_phase;
    // Saved together with the global, or the next call of check_saved_phase_and_channel would stop
    // on the difference.
    jp_env_master_phase[jp_environment] = requested_master_phase;
    // The other records follow the environment and the channel, which only
    // this unit changes and which select them again whenever they do; of
    // what the phase itself decides only the master record changes. The
    // parse block follows the nesting level, which may have moved since.
    jp_select_parse_block();
    select_master_ipmodal();
}

void jp_set_parse_channel(int requested_parse_channel) {
    assert(requested_parse_channel >= 0 && requested_parse_channel < MAX_PARSE_CHANNELS);
    check_saved_phase_and_channel();
    ipmodal* old_modal = channels[parse_channel].modal;
    ipmodal* new_modal = channels[requested_parse_channel].modal;
    // Compares bytes, padding included. It can find a difference between equal values, which only
    // marks more as changed than needed, but equal bytes always mean equal values.
    if (std::memcmp(old_modal, new_modal, sizeof(ipmodal)) != 0)
        ipmodal_mark_all_changed(new_modal);
    parse_channel = requested_parse_channel;
    jp_env_parse_channel[jp_environment] = requested_parse_channel;
    jp_select_current_records();
}

// For a visit to another channel: unlike jp_set_parse_channel it leaves the change marks of the
// modal record alone, and it returns the channel to switch back to.
int jp_switch_parse_channel(int requested_parse_channel) {
    assert(requested_parse_channel >= 0 && requested_parse_channel < MAX_PARSE_CHANNELS);
    check_saved_phase_and_channel();
    const int previous = parse_channel;
    parse_channel = requested_parse_channel;
    jp_env_parse_channel[jp_environment] = requested_parse_channel;
    jp_select_current_records();
    return previous;
}

// Copies the blocks, the parse info and the modal record, but not the queues in saqs. The
// stack_index pointers are copied as they stand, so both channels then refer to the same block
// indexes.
void jp_copy_parse_channel(int source_channel, int dest_parse_channel) {
    assert(source_channel >= 0 && source_channel < MAX_PARSE_CHANNELS);
    assert(dest_parse_channel >= 0 && dest_parse_channel < MAX_PARSE_CHANNELS);
    channel_records& src = channels[source_channel];
    channel_records& dst = channels[dest_parse_channel];
    if (&src == &dst) return;
    // jp_fit_parse_blocks gives all channels the same levels, so a level is normally present on
    // both sides or on neither.
    for (int level = 0; level < JP_NESTING_LEVELS; ++level)
        if (src.blocks[level] && dst.blocks[level]) *dst.blocks[level] = *src.blocks[level];
    *dst.info = *src.info;
    *dst.modal = *src.modal;
}

// Copies from the selected environment into the given one. Only the current-state records are
// copied, because the exec and parse records are shared anyway. The target is put in CURRENT_STATE
// on the same channel; if it is the selected environment, the pointers are equal and no record is
// copied.
void jp_copy_environment(int dest_jp_environment) {
    assert(master_phase == CURRENT_STATE);
    assert(dest_jp_environment == JP_ENV_ACTUAL || dest_jp_environment == JP_ENV_SIMULATION);
    jp_env_master_phase[dest_jp_environment] = CURRENT_STATE;
    jp_env_parse_channel[dest_jp_environment] = parse_channel;
    environment_records& dst = envs[dest_jp_environment];
    if (dst.state_info != current_state_info) *dst.state_info = *current_state_info;
    if (dst.state_ipmodal != current_state_ipmodal) *dst.state_ipmodal = *current_state_ipmodal;
}

// Fits the allocated blocks to the deepest top of all channels. With tops of 0 and 2, every
// channel gets levels 0 to 2 and loses the deeper ones. It has to run after top has grown and
// before the block of the new level is used.
void jp_fit_parse_blocks(int* status) {
    *status = 0;
    int deepest = 0;
    for (auto& c : channels)
        if (c.info && c.info->top > deepest) deepest = c.info->top;
    assert(deepest >= 0 && deepest < JP_NESTING_LEVELS);
    for (auto& c : channels) {
        for (int level = 0; level <= deepest; ++level) {
            if (c.blocks[level]) continue;
            auto* b = alloc_record<parse_block_rec>();
            if (!b) {
                *status = STATUS_NO_MEMORY;
                // The block that could not be allocated may be the current one, and parse_block is
                // then null, so callers must look at the status first.
                jp_select_parse_block();
                return;
            }
            // Levels are filled from 0 upwards, so the block of level - 1 exists; the new level
            // starts with its contents instead of zeros.
            if (level > 0) *b = *c.blocks[level - 1];
            c.blocks[level] = b;
        }
        for (int level = deepest + 1; level < JP_NESTING_LEVELS; ++level) {
            std::free(c.blocks[level]);
            c.blocks[level] = nullptr;
        }
    }
    // After a return from a deeper level parse_block may still point to a block freed above.
    jp_select_parse_block();
}

// Does nothing until jp_env_alloc has set parse_info. Code that changes top must call this or
// jp_fit_parse_blocks, or parse_block stays on the old level.
void jp_select_parse_block() {
    if (!parse_info) return;
    parse_block = channels[parse_channel].blocks[parse_info->top];
}

// Reaches a channel's block without selecting the channel; null for a level that is not allocated
// at present.
parse_block_rec* jp_channel_parse_block(int channel, int level) {
    assert(channel >= 0 && channel < MAX_PARSE_CHANNELS && level >= 0 && level < JP_NESTING_LEVELS);
    return channels[channel].blocks[level];
}
parse_info_rec* jp_channel_parse_info(int channel) {
    assert(channel >= 0 && channel < MAX_PARSE_CHANNELS);
    return channels[channel].info;
}
ipmodal* jp_channel_parse_ipmodal(int channel) {
    assert(channel >= 0 && channel < MAX_PARSE_CHANNELS);
    return channels[channel].modal;
}
saqs_rec* jp_channel_saqs(int channel) {
    assert(channel >= 0 && channel < MAX_PARSE_CHANNELS);
    return &channels[channel].saqs;
}

// ---- record resets ----

void jpm_reset_current_state_info(int program_number, int line_number) {
    // Only the place in the program and the last applied numbers are reset. The move directions
    // stay, because jpm_reset_exec_info carries them over into the new run.
    current_state_info_rec* c = current_state_info;
    c->info_initialized = INFO_INITIALIZED;
    c->stack_level = 0;
    c->program[0] = program_number;
    c->line[0] = line_number;
    c->block[0] = -1;
    c->last_applied_sequence = -1;
    c->last_applied_sync_id = -1;
}

// Leaves position, counts, line and program alone: jp_start_exec and the card wait fill those in
// where the kind of start needs it.
void jpm_reset_exec_info() {
    exec_info_rec* x = exec_info;
    x->info_initialized = INFO_INITIALIZED;
    for (int a = 0; a < 5; ++a) {
        x->move_direction[a] = current_state_info->move_direction[a];
        x->last_queued_direction[a] = 32767;
    }
    x->op_id = 1;
    x->stack_level = 0;
    x->block_number = -1;
    x->suppress = 0;
    x->rotary_feed_component = 0.0;
}

// Needs exec_info and exec_ipmodal to be set up for the run already, since the start line, the
// positions and the offsets are taken from them.
void jpm_reset_parse_info() {
    parse_info_rec* p = parse_info;
    p->info_initialized = INFO_INITIALIZED;
    p->move_mode = 0;
    // The modal fields hold G-code numbers: 90 is absolute, 17 the XY plane, 80 no canned cycle,
    // 40 no compensation, 50 no scaling and 69 no rotation.
    p->distance_mode = 90;
    p->envelope_mode = 23;
    p->plane = 17;
    p->cycle_code = 80;
    p->path_mode = 64;
    p->program_units = machine_default_units();
    p->macro_level = 0;
    p->comp_number = 0;
    p->cutter_comp = 40;
    p->chain_comp = 40;
    p->suspended_comp = 40;
    p->comp_cancelled = 0;
    p->comp_suspended = 0;
    p->segment_draw_pending = 0;
    p->cycle_state = 0;
    p->return_to_initial = 1;
    p->scaling = 50;
    p->rotation = 69;
    p->rotation_plane = 17;
    p->plane_orthogonal = 1;
    p->plane_tilt[0] = 0.0;
    p->plane_tilt[1] = 0.0;
    p->reapply_d = 0;
    p->reapply_h = 0;
    for (int level = 0; level < JP_STACK_LEVELS; ++level) {
        // Freed before the pointer is cleared, as the index could not be reached afterwards.
        free_block_index(p->stack_index[level]);
        p->stack_index[level] = nullptr;
    }
    for (int level = 0; level < 5; ++level) {
        for (double& v : p->local_vars[level])
            v = 0.0;
        p->stack_indexed_to[level] = 0;
    }
    for (double& v : p->common_vars)
        v = 0.0;
    p->comp_radius = 0.0;
    p->comp_radius_word = 0;
    for (int a = 0; a < 5; ++a) {
        // Parsing runs ahead of execution, so the parser keeps its own position and offsets; at
        // the start both sides agree.
        p->reached_position[a] = exec_info->position[a];
        p->parse_offsets[a] = exec_ipmodal->total_offset[a];
    }
    p->job_continue_queued = 0;
    // With top at 0 only the entries of level 0 count, so deeper ones may keep old values.
    p->top = 0;
    p->stack_line[0] = exec_info->line_number;
    p->stack_program[0] = exec_info->program_number;
    p->stack_line_offset[0] = 0;
    p->stack_block_number[0] = -1;
    p->tap_m_code = 0;
    p->block_delete_word = 0;
    p->branch_state = 0;
    p->tool_search_tool = -2;
    // A job starts in feed per minute, whatever the last one left.
    p->inverse_time = 0;
    p->inverse_time_f = 0.0;
    p->inverse_time_feed = 0.0;
    p->loop_state = 0;
}

// Clears the pointers without releasing anything. The line stream and the data file must have been
// closed before, as jp_end_parse and jp_reset_to_current_state do.
void jpm_reset_job_stream() {
    job_stream_rec* j = job_stream;
    j->block_text = nullptr;
    j->parse_column = 0;
    j->cncf_stream = nullptr;
    j->catch_up_pending = 0;
    j->reparse_block = 0;
    j->data_file = nullptr;
}

// Resets the parse info of the selected channel only and leaves parse_ipmodal alone, which
// jp_start_parse then fills from the exec record.
void jpm_reset_parse() {
    jpm_reset_parse_info();
    jpm_reset_job_stream();
    // A tool an earlier run's M107 named is no tool of this one.
    jsearch_forget_tool();
    jpm_reset_simulated_offsets();
}

void jpm_reset_simulated_offsets() {
    // Null in the actual environment, for which jp_env_alloc makes no such record.
    if (simulated_offsets) *simulated_offsets = {};
}
