// A card that is a memory of the test's own in place of the dual port, with
// a fresh machine record (every parameter 0), both given back after the test;
// and a screen fixture with them.
#pragma once

#include <cstdint>

#include "zph10/base/tests/temp_root.h"
#include "zph10/card/dual_port.h"
#include "zph10/screen/tests/english_texts.h"
#include "zph10/screen/tests/screen_fixture.h"
#include "zph10/setup/machine_params.h"

struct own_card_and_machine {
    uint8_t card[DP_SIZE] = {};
    uint8_t* saved_port = nullptr;
    machine_info_t* saved_info = nullptr;

    void take_card_and_machine() {
        saved_port = dual_port;
        dual_port = card;
        saved_info = machine_info;
        machine_info = nullptr;
        ASSERT_EQ(machine_info_alloc(), 0);
        for (double& p : machine_info->p)
            p = 0;
    }
    void give_back_card_and_machine() {
        delete machine_info;
        machine_info = saved_info;
        dual_port = saved_port;
    }
};

struct CardScreenFixture : ScreenFixture, own_card_and_machine {
    // The English texts of the shipped language file, so that lines compare
    // as the operator reads them.
    static void load_language() {
        TempRoot root;
        load_english_texts(root);
    }
};
