/*
 * Keeps the installed record of shell callbacks and forwards window and background calls through
 * it.
 */
#include "zph10/operation/operation_ports.h"

namespace {
operation_ports g_services;
}

void install_operation_ports(const operation_ports& ports) {
    // Replaces the whole record, so an entry left unset in ports becomes null again.
    g_services = ports;
}

const operation_ports& installed_operation_ports() {
    return g_services;
}

void oper_op_window(int action, const char* text) {
    if (g_services.op_window) g_services.op_window(action, text);
}

void oper_statwin_update(int action) {
    if (g_services.statwin_update) g_services.statwin_update(action);
}

void oper_background_pass(int mode, int* status) {
    if (status) *status = 0;
    if (g_services.background_pass) g_services.background_pass(mode, status);
}
