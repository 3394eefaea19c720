/*
 * Keeps the single port record, built on first use with its entries null until installed.
 */
#include "zph10/screen/screen_ports.h"

namespace {
screen_ports& ports_record() {
    static screen_ports ports;
    return ports;
}
} // namespace

void install_screen_ports(const screen_ports& ports) {
    ports_record() = ports;
}
const screen_ports& installed_screen_ports() {
    return ports_record();
}
