#include "zph10/screen/step_cancel.h"

#include <cstdint>
#include <string>

#include "platform/ui/scenario.h"
#include "platform/ui/ui.h"
#include "zph10/base/clock.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"

namespace {

// The clock is read once in this many questions, the window and the keys
// at most once in this many milliseconds.
constexpr unsigned CLOCK_EVERY = 64;
constexpr uint32_t KEYS_EVERY_MS = 40;

bool g_cancelled = false;
bool g_looked = false;
unsigned g_questions = 0;
uint32_t g_last_look = 0;
std::string g_step;
bool g_notice_up = false;
bool g_pumped = false;
uint32_t g_last_pump = 0;

// The key events the window holds reach the queue only through its pump.
void pump_window() {
    if (scr_graphics_started) ui_app()->process_messages(0);
}

// Takes the keys waiting up to an Esc. The others go back into the queue in
// their order: the ones before the Esc in front of the ones after it.
bool look_at_keys() {
    g_looked = true;
    g_last_look = ms_clock_coarse();
    if (zph10keys_initialized != 1) return false;
    pump_window();
    int typed[KEY_QUEUE_SIZE];
    int n = 0;
    bool esc = false;
    int key = 0;
    while (n < KEY_QUEUE_SIZE && get_key_nowait(&key) && key != 0) {
        if (key == KEY_ESC) {
            esc = true;
            break;
        }
        typed[n++] = key;
        key = 0;
    }
    while (n > 0)
        key_queue_unget(typed[--n]);
    return esc;
}

} // namespace

void step_cancel_start(const char* step) {
    g_cancelled = false;
    g_looked = false;
    g_questions = 0;
    g_step = step ? step : "";
    if (step) ui_scenario_note(step);
}

void step_cancel_stage(const char* stage) {
    g_step = stage;
    // A scenario that pressed keys at the stage's note: the next question
    // looks at them.
    if (ui_scenario_note(stage)) {
        g_looked = false;
        g_questions = 0;
    }
}

const char* step_cancel_stretch() {
    return g_step.c_str();
}

bool step_cancel_requested() {
    if (g_cancelled) return true;
    if (g_questions++ % CLOCK_EVERY != 0) return false;
    if (g_looked && ms_clock_coarse() - g_last_look < KEYS_EVERY_MS) return false;
    g_cancelled = look_at_keys();
    if (!g_cancelled) return false;
    // The undoing may take a moment: the operator sees at once that the
    // Esc was taken.
    show_message(tr("Cancelling..."), 0);
    g_notice_up = scr_graphics_started;
    if (!g_step.empty()) ui_scenario_note((g_step + " cancelled").c_str());
    return true;
}

void step_cancel_notice_done() {
    if (!g_notice_up) return;
    g_notice_up = false;
    // A message shown since (the next screen's own) stays.
    TMessageForm* form = message_form();
    if (form->visible() && !form->labels.empty() && form->labels[0]->caption() == tr("Cancelling..."))
        show_message("", -1);
}

bool step_cancelled() {
    return g_cancelled;
}

void step_pump_events() {
    if (zph10keys_initialized != 1) return;
    const uint32_t now = ms_clock_coarse();
    if (g_pumped && now - g_last_pump < KEYS_EVERY_MS) return;
    g_pumped = true;
    g_last_pump = now;
    pump_window();
}
