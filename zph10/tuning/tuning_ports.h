// What the tuning screens need of the control's top, installed once at
// start-up: the stall-detection flag of the control. Installing also gives
// the card link the executive's side of a data capture.
#pragma once

struct tuning_ports {
    // The control's stall-detection flag (1 on) and its change.
    int (*stall_detection)() = nullptr;
    void (*set_stall_detection)(int on) = nullptr;
};
void install_tuning_ports(const tuning_ports& ports);
const tuning_ports& tuning_port();
