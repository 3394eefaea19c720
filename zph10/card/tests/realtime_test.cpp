// The default platform: the simulated machine behind the ISA address, its
// card on its own thread, the real clock.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/hw/pci_bus.h"
#include "platform/hw/physmem.h"
#include "platform/hw/plc_device.h"
#include "platform/sim/sim_machine.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/firmware.h"
#include "zph10/card/servo_card.h"
#include "zph10/setup/le_codec.h"

namespace {

// The null memory and PLC devices leave the default simulated machine in charge, and the PCI root
// that does not exist leaves the ISA card as slot 1. Detection, open, dual_init, download and move
// build on each other, hence ASSERT at the steps without which the rest means nothing.
TEST(RealTimeTest, DownloadAndMoveOnTheThreadedSimulatedCard) {
    hw::set_physmem(nullptr);
    hw::set_plc_device(nullptr);
    hw::pci_set_root("/nonexistent-pci-root");
    ASSERT_EQ(servo_detect_cards(), 0);
    ASSERT_EQ(servo_open(1), 0);
    uintptr_t base = 0;
    servo_get_base_address(1, &base);
    dual_init(1, base);

    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir((std::string(ZPH_SOURCE_DIR) + "/data/firmware").c_str()), 0);
    const int result = download_card_firmware("");
    // The working directory is put back before the result is checked, because a failing ASSERT
    // returns at once and would leave the process in the firmware directory.
    ASSERT_EQ(chdir(old_cwd), 0);
    ASSERT_EQ(result, FW_OK);
    EXPECT_TRUE(sim::machine_card().firmware_running());
    EXPECT_EQ(send_card_function_sync(2), 0);

    uint8_t move[32] = {};
    move[0] = 10;
    move[1] = 14;
    le::put_u16(move, 2, 77);    // op id
    le::put_u16(move, 4, 12500); // 100 counts/ms
    move[11] = 1 | 8;
    le::put_i16(move, 12, 5000);
    le::put_i16(move, 16, 5000);
    int status = -1;
    send_card_record(move, &status);
    ASSERT_EQ(status, 0);

    // The status block, read through the simulated PLC driver's regions.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The card runs on its own thread, so the move ends some time after the send. At 100 counts/ms
    // 5000 counts take about 50 ms; the ten seconds only bound a failure, and the checks after the
    // loop tell which value is missing.
    while (std::chrono::steady_clock::now() < until) {
        servo_refresh(1);
        if (servo_axis_position(1, 1) == 5000 && servo_sync_op_id(1) == 77) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(servo_axis_position(1, 1), 5000);
    EXPECT_EQ(servo_sync_op_id(1), 77);
    EXPECT_NE(sim::machine_plc_driver().region_address(9), 0u);
    sim::machine_stop();
}

} // namespace
