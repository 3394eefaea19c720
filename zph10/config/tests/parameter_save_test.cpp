// Saving the parameter table on the simulated card: every changed value is
// logged with 999, the file takes the new values and the card a new machine
// setup; a write that fails leaves the old file and is not taken for a
// success.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "zph10/base/base_ports.h"
#include "zph10/base/message_log.h"
#include "zph10/base/safe_write.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/config/parameter_screen.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/operation/tests/card_fixture.h"
#include "zph10/setup/machine_params.h"

namespace {

class ParameterSave : public oper_test::CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        cncreg_set_home_directory("c:\\zph10\\");
        // The message log takes level-1 lines (parameter 140).
        { base_ports p = installed_base_ports(); p.log_param = [](int number, double* value) {
            *value = number == 140 ? 1.0 : 0.0;
            return true;
        }; install_base_ports(p); }
        msg_log_reset_state();
        validate_machine_parameters(machine_info, 1);
        ASSERT_TRUE(save_parameter_file("c:\\zph10\\"));
        old_file = root.read("c/zph10/zph10m.prm");
        copy = *machine_info;
        copy.p[15] = 2.5;
        copy.p[39] = 150;
    }
    void TearDown() override {
        {
            base_ports p = installed_base_ports();
            p.log_param = nullptr;
            install_base_ports(p);
        }
        msg_log_reset_state();
        CardTest::TearDown();
    }
    TempRoot root;
    std::string old_file;
    machine_info_t copy{};
};

TEST_F(ParameterSave, ChangedValuesAreLoggedSavedAndSentToTheCard) {
    const double old15 = machine_info->p[15];
    const int setups = card.records_taken(0);
    EXPECT_TRUE(parameter_apply(&copy, 0));
    EXPECT_EQ(machine_info->p[15], 2.5);
    EXPECT_NE(root.read("c/zph10/zph10m.prm"), old_file);
    const std::string log = root.read("c/zph10/msg_log.txt");
    char line[96];
    std::snprintf(line, sizeof line, "999 Parm #15 modified: %.4f -> 2.5000", old15);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find("999 Parm #39 modified: "), std::string::npos);
    EXPECT_EQ(log.find("999 Parm #16 "), std::string::npos); // unchanged values are not logged
    for (int i = 0; i < 100 && card.records_taken(0) == setups; ++i)
        oper_test::virtual_round();
    EXPECT_GT(card.records_taken(0), setups);
}

TEST_F(ParameterSave, AFailedWriteKeepsTheOldFileAndIsNoSuccess) {
    // The new file cannot be synced: the write fails.
    safe_write_fault(SAFE_FAULT_SYNC);
    EXPECT_FALSE(parameter_apply(&copy, 0));
    safe_write_fault(SAFE_FAULT_NONE);
    EXPECT_EQ(root.read("c/zph10/zph10m.prm"), old_file);
}

TEST_F(ParameterSave, OnlyTheExtendedListTravelsWhenOnlyItChanged) {
    int status = 0;
    parm_set(&copy, 296, 2, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(parameter_apply(&copy, 1));
    double v = 0;
    parm_get(machine_info, 296, &v, &status);
    EXPECT_EQ(v, 2);
    EXPECT_NE(machine_info->p[15], 2.5); // the table's values are not taken
    EXPECT_EQ(root.read("c/zph10/msg_log.txt").find("999 Parm"), std::string::npos);
}

} // namespace
