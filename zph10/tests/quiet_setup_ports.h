// Setup ports for scenarios that keep the setup files' reports off the
// test's output.
#pragma once

#include "zph10/setup/setup_ports.h"

inline setup_ports quiet_setup_ports() {
    setup_ports ports;
    ports.report = [](int, const char*) {};
    return ports;
}
