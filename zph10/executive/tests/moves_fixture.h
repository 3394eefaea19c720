// Execution-side moves on a small inch machine (X, Y, Z at 10000 counts per
// inch, rapid 100 in/min), run in the simulation environment so that every
// card command lands in `sent` instead of the card.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exec_fixture.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/op_queue.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/wcs_file.h"

struct sent_command {
    std::array<uint8_t, 32> bytes;
    int u16(int at) const { return bytes[at] | bytes[at + 1] << 8; }
    int s16(int at) const { return static_cast<int16_t>(u16(at)); }
    int axis(int a) const { return s16(14 + 2 * a); }
};

inline std::vector<sent_command> sent;

inline void capture_command(const uint8_t* command, int, int* status) {
    sent_command c;
    std::memcpy(c.bytes.data(), command, 32);
    sent.push_back(c);
    *status = 0;
}

// Switches to the simulation environment, in the given phase.
inline void moves_fixture_setup(int units = 20, int phase = CURRENT_STATE) {
    exec_fixture_setup(units);
    if (jp_environment != JP_ENV_SIMULATION) jp_set_environment(JP_ENV_SIMULATION);
    if (master_phase != CURRENT_STATE) jp_set_master_phase(CURRENT_STATE);
    if (phase >= EXEC_PHASE) jp_set_master_phase(EXEC_PHASE);
    if (phase == PARSE_PHASE) {
        jp_set_master_phase(PARSE_PHASE);
        parse_ipmodal->WCS_number = 1;
        jpm_reset_parse();
    }
    const double cpu = units == 20 ? 10000.0 : 1000.0;
    const double rate = units == 20 ? 100.0 : 2540.0;
    for (int a = 0; a < 5; ++a) {
        axis_info[a].counts_per_unit = a < 3 ? cpu : 0.0;
        axis_info[a].max_rate = rate;
        axis_info[a].screw_comp = 0;
        axis_info[a].lash = 0.0;
        job_data.homed[a] = 0;
    }
    wcs_data = wcs_data_t{};
    op_buffer_clear(post_exec_queue);
    saqs_clear(SAQS);
    for (int a = 0; a < 5; ++a) {
        current_state_info->move_direction[a] = 0;
        exec_info->position[a] = 0.0;
        exec_info->counts[a] = 0;
    }
    jpm_reset_exec_info();
    std::memset(static_cast<void*>(exec_ipmodal), 0, sizeof(ipmodal));
    ipmodal_mark_unchanged(exec_ipmodal);
    exec_ipmodal->feedrate = 10.0;
    exec_ipmodal->card_move_mode = 1;
    {
        executive_ports p = installed_executive_ports();
        p.graph_simulate_command = capture_command;
        install_executive_ports(p);
    }
    sent.clear();
}

// Sum of the counts sent on each axis.
inline std::array<long, 5> sent_totals() {
    std::array<long, 5> t{};
    for (const sent_command& c : sent)
        for (int a = 0; a < 5; ++a)
            t[a] += c.axis(a);
    return t;
}

// Back to the actual environment, which the other tests expect.
inline void moves_fixture_teardown() {
    {
        executive_ports p = installed_executive_ports();
        p.graph_simulate_command = nullptr;
        install_executive_ports(p);
    }
    // Limits and homed axes of these tests must not reach the next ones.
    wcs_data = wcs_data_t{};
    for (int a = 0; a < 5; ++a)
        job_data.homed[a] = 0;
    for (axis_info_t& a : axis_info)
        a.counts_per_unit = 0.0;
    if (jp_environment == JP_ENV_SIMULATION) {
        if (master_phase != CURRENT_STATE) jp_set_master_phase(CURRENT_STATE);
        jp_set_environment(JP_ENV_ACTUAL);
    }
}

class MovesTest : public ::testing::Test {
  protected:
    void SetUp() override { moves_fixture_setup(); }
    void TearDown() override { moves_fixture_teardown(); }
};
