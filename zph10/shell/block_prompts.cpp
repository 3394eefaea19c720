#include "zph10/shell/block_prompts.h"

#include <cstdio>
#include <string>

#include "zph10/executive/block_execution.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/op_window.h"

namespace {

constexpr int INPUT_FIELD = 61;

// The block's prompt and an empty line, with an input field under it.
bool ask(const char* prompt, char* answer, int size) {
    const char* lines[2] = {prompt, ""};
    const std::string mask(INPUT_FIELD, 'X');
    char text[INPUT_FIELD + 1] = {};
    const int key = MessageFormShow(message_form(), lines, 2, mask.c_str(), text);
    show_message("", -1);
    if (key == KEY_ESC) return false;
    std::snprintf(answer, static_cast<size_t>(size), "%s", text);
    return true;
}

// Until a key, which goes on to the prompt asked again: an answer typed at
// once is taken whole.
void refuse(const char* text) {
    show_refusal_until_key(text);
}

// The resume prompt until cycle start or Esc.
bool confirm() {
    show_message(job_start_prompt(2), 0);
    int key = 0;
    do {
        wait_for_key(&key);
    } while (key != KEY_ESC && key != KEY_ALT_S && key != KEY_CONSOLE_START);
    show_message("", -1);
    return key != KEY_ESC;
}

} // namespace

void block_prompts_executive_ports(executive_ports& ports) {
    ports.operator_ask = ask;
    ports.operator_refuse = refuse;
    ports.operator_confirm = confirm;
}
