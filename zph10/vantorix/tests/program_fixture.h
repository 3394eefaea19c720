// Shared by the conversational tests: a drive root of their own, inch units
// with the control's post settings, machine parameters, fresh lists and
// current values, and helpers that build programs through the operation API.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zph10/base/tests/fixed_day.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_names.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/post_settings.h"

// The feature's state as every conversational test starts it: machine
// parameters cleared, inch units, Z programmed, no one-shot tool, the program
// directory below the test's root, fresh lists, names and current values.
inline void reset_conversational_state(TempRoot& root) {
    if (!machine_info) {
        ASSERT_EQ(machine_info_alloc(), 0);
    }
    for (double& p : machine_info->p)
        p = 0.0;
    control_info.default_units_of_measure = 20;
    // Units, tolerance and axis mode as the control sets them for its posts
    // (the test's axes leave Z driven).
    vtx_post_settings_from_setup();
    ASSERT_EQ(vm_axis_mode, 3);
    oneshot_mode = 0;
    vtx_fio_fail_after_bytes = -1;
    std::snprintf(vantorix_path, sizeof vantorix_path, "%s/", root.path("c/vantorix").c_str());
    std::filesystem::create_directories(root.path("c/vantorix"));
    vtx_lists_init();
    vtx_edited_op = nullptr;
    vtx_checked_op = nullptr;
    vtx_checked_block = 0;
    vm_init_op_names();
    vm_init_setup_values();
    vm_reset_master_rates();
}

struct VtxFixture : ::testing::Test {
    TempRoot root;
    // A new Header carries the day it was made; goldens hold a fixed one.
    FixedDay day;

    void SetUp() override {
        vtx_setup_coolant = 1000;
        reset_conversational_state(root);
    }
    void TearDown() override {
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        vtx_fio_fail_after_bytes = -1;
    }

    // Appends a new operation of the type to the list with its defaults.
    vtx_operation* append(int type, int list = VTX_LIST_PROGRAM) {
        vtx_operation* op = vtx_op_alloc(type);
        EXPECT_NE(op, nullptr);
        vtx_op_insert_after(op, vtx_op_lists[list].previous_operation);
        vm_op_init_params(op);
        return op;
    }
    void set_path(const std::string& rel) {
        std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", root.path(rel).c_str());
    }
    std::vector<uint8_t> bytes(const std::string& rel) {
        const std::string s = root.read(rel);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    void write_bytes(const std::string& rel, const std::vector<uint8_t>& b) {
        root.write(rel, std::string(b.begin(), b.end()));
    }
    int count() { return vtx_list_count(VTX_LIST_PROGRAM); }
    vtx_operation* at(int block) { return vtx_op_at_block(VTX_LIST_PROGRAM, block); }
};
