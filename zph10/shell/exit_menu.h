// The exit menu (F10 of the main menu): park, power off, command window, exit.
#pragma once

#include <string>
#include <vector>

// mode 0 normal, 1 restart required (after a software update).
void exit_menu(int mode);
// The command-window command for a screen scale (form width / 640).
std::vector<std::string> exit_menu_prompt_command(double scale);
