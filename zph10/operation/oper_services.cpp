/*
 * Keeps a copied record of callbacks, all null until one is installed, and passes window and
 * background calls on through it.
 */
#include "zph10/operation/oper_services.h"

namespace {
oper_services_t g_services;
}

void oper_set_services(const oper_services_t& services) {
    g_services = services;
}

const oper_services_t& oper_services() {
    return g_services;
}

void oper_op_window(int action, const char* text) {
    if (g_services.op_window) g_services.op_window(action, text);
}

void oper_statwin_update(int action) {
    if (g_services.statwin_update) g_services.statwin_update(action);
}

void oper_background_pass(int mode, int* status) {
    // The caller reads 0 even when no pass is installed.
    if (status) *status = 0;
    if (g_services.background_pass) g_services.background_pass(mode, status);
}
