/*
 * Keeps the one record as a function-local static, constructed when it is first asked for.
 */
#include "zph10/setup/setup_ports.h"

namespace {
setup_ports& ports_record() {
    static setup_ports ports;
    return ports;
}
} // namespace

void install_setup_ports(const setup_ports& ports) {
    ports_record() = ports;
}
const setup_ports& installed_setup_ports() {
    return ports_record();
}
