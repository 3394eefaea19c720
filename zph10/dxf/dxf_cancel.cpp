#include "zph10/dxf/dxf_cancel.h"

#include <cstdint>

#include "zph10/base/clock.h"
#include "zph10/screen/key_queue.h"

namespace {

// The clock is read once in this many questions, the keys at most once in
// this many milliseconds.
constexpr unsigned CLOCK_EVERY = 64;
constexpr uint32_t KEYS_EVERY_MS = 40;

bool g_cancelled = false;
bool g_looked = false;
unsigned g_questions = 0;
uint32_t g_last_look = 0;

// Takes the keys waiting up to an Esc. Keys typed ahead without an Esc go
// back into the queue in their order, for the screen that follows.
bool look_at_keys() {
    g_looked = true;
    g_last_look = ms_clock_coarse();
    if (zph10keys_initialized != 1) return false;
    int typed[KEY_QUEUE_SIZE];
    int n = 0;
    int key = 0;
    while (get_key_nowait(&key) && key != 0) {
        if (key == KEY_ESC) return true;
        if (n < KEY_QUEUE_SIZE) typed[n++] = key;
        key = 0;
    }
    while (n > 0)
        key_queue_unget(typed[--n]);
    return false;
}

} // namespace

void dxf_cancel_start() {
    g_cancelled = false;
    g_looked = false;
    g_questions = 0;
}

bool dxf_cancel_requested() {
    if (g_cancelled) return true;
    if (g_questions++ % CLOCK_EVERY != 0) return false;
    if (g_looked && ms_clock_coarse() - g_last_look < KEYS_EVERY_MS) return false;
    g_cancelled = look_at_keys();
    return g_cancelled;
}

bool dxf_cancelled() {
    return g_cancelled;
}
