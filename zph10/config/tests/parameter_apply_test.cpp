// Saving the parameter table acts at once on what parameter 150 switches:
// the run-time backplot, and with it one reading of the waterjet input.
#include <gtest/gtest.h>

#include "zph10/base/tests/temp_root.h"
#include "zph10/config/config_ports.h"
#include "zph10/config/parameter_screen.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/graph/backplot.h"
#include "zph10/operation/tests/card_fixture.h"
#include "zph10/setup/machine_params.h"

namespace {

int waterjet_polls = 0;

class ParameterApply : public oper_test::CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        cncreg_set_home_directory("c:\\zph10\\");
        validate_machine_parameters(machine_info, 1);
        saved_ports = installed_config_ports();
        config_ports p = saved_ports;
        p.waterjet_input_poll = [] { ++waterjet_polls; };
        install_config_ports(p);
        waterjet_polls = 0;
    }
    void TearDown() override {
        install_config_ports(saved_ports);
        runtime_backplot = 0;
        machine_info->p[150] = 0;
        CardTest::TearDown();
    }
    TempRoot root;
    config_ports saved_ports{};
};

TEST_F(ParameterApply, Parameter150TurnsTheRunTimeBackplotOnAtOnce) {
    struct apply_case {
        double p150;
        short before;   // the backplot flag before the save
        short after;    // and after it
        int polls;      // readings of the waterjet input
    } const cases[] = {
        {1, 0, 1, 1},
        {3, 0, 1, 1},   // bit value 2 beside it changes nothing here
        {0.6, 0, 1, 1}, // the value is rounded
        {0, 0, 0, 0},
        {2, 0, 0, 0},
        {0, 1, 1, 1},   // the run menu's switch is kept; the flag is set
    };
    for (const apply_case& c : cases) {
        SCOPED_TRACE(c.p150);
        runtime_backplot = c.before;
        waterjet_polls = 0;
        machine_info_t copy = *machine_info;
        copy.p[150] = c.p150;
        parameter_apply(&copy, 0);
        EXPECT_EQ(runtime_backplot, c.after);
        EXPECT_EQ(waterjet_polls, c.polls);
    }
}

} // namespace
