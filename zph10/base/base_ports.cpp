/*
 * Holds the program's single port record, empty until an install overwrites it whole.
 */
#include "zph10/base/base_ports.h"

namespace {
base_ports& ports_record() {
    static base_ports ports;
    return ports;
}
} // namespace

void install_base_ports(const base_ports& ports) {
    ports_record() = ports;
}
const base_ports& installed_base_ports() {
    return ports_record();
}
