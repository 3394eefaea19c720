// The simulated machine that stands behind the platform layer by default: one
// simulated card at the ISA address, run on its own thread from the first
// mapping of its window on, and the simulated PLC driver.
#pragma once

#include "platform/hw/physmem.h"
#include "platform/hw/plc_device.h"
#include "platform/sim/sim_card.h"
#include "platform/sim/sim_plc_driver.h"

namespace sim {

TSimCard& machine_card();
TSimPlcDriver& machine_plc_driver();
hw::TPhysMem& machine_physmem();
hw::TPlcDevice& machine_plc_device();
// Stops the card's thread (the window stays valid).
void machine_stop();

} // namespace sim
