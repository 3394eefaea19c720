/*
 * Holds a copy of the shell's callbacks, null until they are installed.
 */
#include "zph10/digitize/digitize_ports.h"

namespace {
digitize_ports ports_record;
}

void install_digitize_ports(const digitize_ports& ports) {
    ports_record = ports;
}

const digitize_ports& installed_digitize_ports() {
    return ports_record;
}
