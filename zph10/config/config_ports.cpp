/*
 * Keeps the installed hooks; each install replaces the whole record.
 */
#include "zph10/config/config_ports.h"

namespace {
config_ports g_ports;
}

void install_config_ports(const config_ports& ports) {
    g_ports = ports;
}

const config_ports& installed_config_ports() {
    return g_ports;
}
