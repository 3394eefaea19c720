// File operations menu (utility menu F5): browse drives and directories, mark
// files, copy the marked files elsewhere, delete them, rename, make a
// directory, open a file in the part-program editor.
#pragma once

#include "platform/ui/ui.h"

#include <string>

class fileops_menu : public TPanel {
  public:
    explicit fileops_menu(TControl* owner);
    ~fileops_menu() override;
    TLabel* title = nullptr;
    TLabel* directory_label = nullptr;
    TLabel* file_label = nullptr;
    bool failed = false;
    bool select_all_toggle = true;
    std::string previous_directory;
};

void file_operations_menu();
bool fileops_failed(const fileops_menu* menu);
void fileops_menu_run(fileops_menu* menu);
