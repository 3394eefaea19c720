/*
 * Holds the installed port record, initially empty.
 */
#include "zph10/dxf/dxf_ports.h"

namespace {
dxf_ports g_ports;
}

void install_dxf_ports(const dxf_ports& ports) {
    // Null members clear earlier hooks.
    g_ports = ports;
}

const dxf_ports& installed_dxf_ports() {
    return g_ports;
}
