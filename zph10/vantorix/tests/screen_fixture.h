// The conversational screens under test: a shown main window with scripted
// keys (the screen toolkit's fixture) and the feature's state as the core
// tests set it up (a drive root of their own, inch units, fresh lists).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "zph10/base/tests/temp_root.h"
#include "zph10/vantorix/tests/program_fixture.h"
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
        control_info.display_units_of_measure = 20;
        vtx_program_modified = 0;
        vtx_show_pictures = 0;
        vtx_menu_stack_reset();
        reset_conversational_state(root);
        if (HasFatalFailure()) return;
        // A clearance amount, taken into the current values.
        machine_info->p[101] = 0.1;
        vm_init_setup_values();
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
