/*
 * Keeps one copy of the callback record and lends it out read-only.
 */
#include "zph10/vantorix/vantorix_ports.h"

namespace {
vantorix_ports g_ports;
}

void install_vantorix_ports(const vantorix_ports& ports) {
    g_ports = ports;
}

const vantorix_ports& installed_vantorix_ports() {
    return g_ports;
}
