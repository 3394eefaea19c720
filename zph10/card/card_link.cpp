#include "zph10/card/card_link.h"

#include <cstdio>

#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"

namespace {

card_wait_hook g_wait = nullptr;
card_cancel_fn g_cancel = nullptr;
card_background_fn g_background = nullptr;
card_in_background_fn g_in_background = nullptr;
card_show_fn g_show = nullptr;

void send_direct(uint8_t* command, int* status) {
    send_card_record(command, status);
}

double default_setup_position(int, int) {
    return 0.0;
}

uint32_t g_enable_mask = 7;
uint32_t default_enable_mask() {
    return g_enable_mask;
}
void default_set_enable_mask(uint32_t mask) {
    g_enable_mask = mask;
}
bool default_false() {
    return false;
}
void default_restore() {
    queue_enable_mask(7, 1, nullptr);
}
void default_status(int* status) {
    *status = 0;
}
void default_nothing() {}
void default_settings(char, int, int) {}

} // namespace

void card_set_wait_hook(card_wait_hook hook) {
    g_wait = hook;
}
void card_wait_round() {
    if (g_wait) g_wait();
}

void card_set_cancel_check(card_cancel_fn fn) {
    g_cancel = fn;
}
bool card_cancel_requested() {
    if (g_cancel) return g_cancel();
    return dual_port_ready() && (dual_read_console_flags() & 2) != 0;
}

void card_set_background_pass(card_background_fn pass, card_in_background_fn running) {
    g_background = pass;
    g_in_background = running;
}
int card_background_pass() {
    return g_background ? g_background() : 0;
}
bool card_in_background_pass() {
    return g_in_background && g_in_background();
}

void card_set_show_message(card_show_fn fn) {
    g_show = fn;
}
void card_show_message(const char* text, int ms) {
    const char* shown = text[0] == '@' ? get_translated_msg(text) : text;
    if (g_show)
        g_show(shown, ms);
    else if (ms >= 0)
        std::printf("%s\n", shown);
}

TCardExecLink& card_exec_link() {
    static TCardExecLink link{send_direct,
                              send_direct,
                              default_setup_position,
                              default_enable_mask,
                              default_set_enable_mask,
                              default_false,
                              default_restore,
                              default_false,
                              default_status,
                              default_nothing,
                              default_nothing,
                              default_status,
                              default_settings};
    return link;
}
