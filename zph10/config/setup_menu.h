// The setup menu (main menu F1), the access code that guards the
// configuration menu, the configuration menu itself and the setup menu's
// axis on/off keys.
#pragma once

#include <string>

// Both run until Esc or a cycle-start request.
void setup_menu();
void config_menu();

// What the access prompt expects for a value of machine parameter 42: a
// four-digit site code n when |P42| is n.nnnn with the same four digits
// after the point, else the factory code; free when P42 is the site value
// that skips the prompt.
struct config_access_rule_t {
    bool free;
    int expected;
    const char* mask; // "####" or "###"
};
config_access_rule_t config_access_rule(double p42);
// The factory code (setting ZPH10_ACCESS_CODE, default 806) and the P42
// value that skips the prompt (setting ZPH10_ACCESS_FREE_P42, none by default).
int config_factory_code();
// ok 0 when the operator cancelled, else 1; sets config_full_access.
void check_config_access(int* ok);
// What a typed code gives: 1 full access, 0 limited access, -1 wrong.
int config_access_answer(const config_access_rule_t& rule, const char* typed);

// The letters an axis toggle key switches between, from P130 (axis 2) or
// P131 (axis 3); frees_all when switching axis 2 off frees every driven axis.
struct axis_toggle_letters_t {
    char off_letter;
    char on_letter;
    bool frees_all;
};
axis_toggle_letters_t axis_toggle_letters(int axis);
// The F5 (axis 2) and F6 (axis 3) captions; empty when the key has none.
void axis_toggle_labels(std::string* f5, std::string* f6);
void axis_toggle(int axis);
