/*
 * Holds one shared record of callbacks, null until installed, so test each before calling.
 */
#include "zph10/files/files_ports.h"

namespace {
files_ports& ports_record() {
    static files_ports ports;
    return ports;
}
} // namespace

void install_files_ports(const files_ports& ports) {
    ports_record() = ports;
}
const files_ports& installed_files_ports() {
    return ports_record();
}
