// A run on an attached screen that an operator answers: keys waiting in the
// queue from the start, and further keys each given once the run has taken
// every key before it and waited a few idle rounds (a prompt's Esc, cycle start).
#pragma once

#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/tests/screen_fixture.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace dig_test {

// `queued` in the order the run reads them.
inline void run_with_operator_keys(const std::vector<int>& queued, std::deque<int> later,
                                   const std::function<void()>& run) {
    attached_screen screen;
    screen.attach(640, 480);
    screen_blank(2);
    for (auto k = queued.rbegin(); k != queued.rend(); ++k)
        key_queue_unget(*k);
    int idles = 0;
    ui_app()->on_idle = [&](bool& done) {
        done = true;
        // A key typed later joins the queue once the run has taken every key
        // before it.
        const int waiting = key_queue_get();
        key_queue_unget(waiting);
        if (later.empty() || kbd_key_waiting() || waiting != 0 || ++idles < 3) return;
        idles = 0;
        key_queue_unget(later.front());
        later.pop_front();
    };
    run();
    ui_app()->on_idle = nullptr;
    message_form()->hide();
    screen.detach();
    scr_graphics_started = 0; // the other tests run without screen drawing
}

} // namespace dig_test
