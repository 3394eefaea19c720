#include "zph10/operation/leadscrew_question.h"

#include "zph10/base/messages.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"

namespace {

// Keeps the drawing viewport, asks and waits for yes, no or Esc.
int ask(const char* question_key) {
    scr_region_t viewport{};
    scr_get_viewport(&viewport);
    const char* lines[2] = {tr(question_key), tr("@F10_CONT_OTHER_CANCEL_MSG")};
    message_window_lines(lines, 2, 1);
    int key = 0;
    do {
        wait_for_key(&key);
        // The question offers F10 to continue: it answers as the yes key.
        if (key == KEY_F10) key = is_yes_key('Y') ? 'Y' : 'S';
    } while (!is_yes_key(key) && !is_no_key(key) && key != KEY_ESC);
    message_window_lines(lines, 0, 0);
    scr_set_viewport(viewport);
    return key;
}

} // namespace

int confirm_leadscrew_disable() {
    return ask("@LEADSCREW_DISABLING_MSG");
}

int confirm_leadscrew_home_disable(int) {
    return ask("@LEADSCREW_HOME_DISABLE_MSG");
}
