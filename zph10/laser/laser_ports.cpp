/*
 * Keeps one program-wide copy of the callbacks the laser screen calls.
 */
#include "zph10/laser/laser_ports.h"

namespace {
struct laser_ports installed;
}

void install_laser_ports(const struct laser_ports& ports) {
    installed = ports;
}

const struct laser_ports& laser_ports() {
    return installed;
}
