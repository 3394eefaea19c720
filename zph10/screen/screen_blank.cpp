/*
 * Switches the display between blanked and lit on idle time, on request and on activity.
 * screen_blank acts only when screen_blanked changes, sending a card function and then the xset
 * commands through the installed ports. Activity restarts the timer that mode 0 measures against.
 */
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"

#include "zph10/base/commands.h"

#include "zph10/base/clock.h"

#include <cassert>
#include <cstdlib>

int screen_blanked = 0;
int screen_blank_allowed = 1;

namespace {

bool g_started = false;
uint32_t g_last_activity = 0;
void run(std::initializer_list<const char*> args) {
    if (const auto runner = installed_screen_ports().run_blank_command)
        runner(std::vector<std::string>(args.begin(), args.end()));
}

void send_card(int fn) {
    const screen_ports& up = installed_screen_ports();
    if (up.console_has_display && up.console_has_display() == 1 && up.send_card_function)
        up.send_card_function(fn);
}

} // namespace

void screen_blank_run_command(const std::vector<std::string>& argv) {
    // Quiet: without an X server the command only complains.
    cmd_run_wait(argv, true);
}

void screen_blank(int blank_mode) {
    if (!g_started) {
        assert(blank_mode == 2);
        g_started = true;
    }
    switch (blank_mode) {
    case 0: {
        // A missing port counts as a delay of 0, which turns idle blanking off. Once the delay has
        // passed, control falls into mode 1.
        const int delay =
            installed_screen_ports().blank_delay_ms ? installed_screen_ports().blank_delay_ms() : 0;
        if (delay <= 0 || ms_since(g_last_activity) < static_cast<uint32_t>(std::abs(delay)))
            return;
        [[fallthrough]];
    }
    case 1:
        // screen_blank_allowed holds back blanking only; mode 2 still unblanks while it is 0.
        if (!screen_blanked && screen_blank_allowed) {
            screen_blanked = 1;
            send_card(27);
            run({"xset", "s", "blank"});
            run({"xset", "s", "activate"});
        }
        return;
    case 2:
        if (screen_blanked) {
            screen_blanked = 0;
            send_card(26);
            run({"xset", "s", "reset"});
            run({"xset", "s", "off"});
        }
        // Restarted even when the screen was not blanked, so each activity postpones the next
        // blanking.
        g_last_activity = ms_clock();
        return;
    default:
        return;
    }
}
