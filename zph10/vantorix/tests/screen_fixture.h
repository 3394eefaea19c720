// The conversational screens under test: a shown main window with scripted
// keys (the screen toolkit's fixture) and the feature's state as the core
// tests set it up (a drive root of their own, inch units, fresh lists).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "zph10/base/tests/temp_root.h"
#include "zph10/screen/tests/menu_test_fixture.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_names.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/vantorix/list_editor.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/operation_picture.h"
#include "zph10/vantorix/screen_frame.h"

struct VtxScreenFixture : MenuFixture {
    TempRoot root;

    void SetUp() override {
        MenuFixture::SetUp();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        for (double& p : machine_info->p)
            p = 0.0;
        machine_info->p[101] = 0.1; // clearance amount
        control_info.default_units_of_measure = 20;
        control_info.display_units_of_measure = 20;
        vm_axis_mode = 3;
        oneshot_mode = 0;
        vtx_fio_fail_after_bytes = -1;
        std::snprintf(vantorix_path, sizeof vantorix_path, "%s/", root.path("c/vantorix").c_str());
        std::filesystem::create_directories(root.path("c/vantorix"));
        vtx_lists_init();
        vtx_edited_op = nullptr;
        vtx_checked_op = nullptr;
        vtx_checked_block = 0;
        vtx_program_modified = 0;
        vtx_show_pictures = 0;
        vtx_menu_stack_reset();
        vm_init_op_names();
        vm_init_setup_values();
        vm_reset_master_rates();
    }
    void TearDown() override {
        if (vtx_edited_op) vtx_op_free(vtx_edited_op);
        vtx_edited_op = nullptr;
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        vtx_menu_stack_reset();
        MenuFixture::TearDown();
        // The core's tests in this binary run without a screen.
        scr_graphics_close();
    }

    // Appends a new operation of the type to the program list.
    vtx_operation* append(int type) {
        vtx_operation* op = vtx_op_alloc(type);
        EXPECT_NE(op, nullptr);
        vtx_op_insert_after(op, vtx_op_lists[VTX_LIST_PROGRAM].previous_operation);
        vm_op_init_params(op);
        return op;
    }
};
