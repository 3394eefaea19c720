// File selection panel: the operator picks one file, or marks several, in a
// directory shown in a file browser; the choice stays as the selection marks
// of the browse lists, which the caller walks afterwards.
#pragma once

#include "platform/ui/ui.h"

#include <string>

class TFileBrowser;

class fselect : public TPanel {
  public:
    // path: a directory, or a directory, '\' and a pattern; mode 0 single,
    // 1 multiple; accept_kind chooses the F10 caption.
    fselect(TControl* owner, const std::string& path, int mode, int accept_kind);
    ~fselect() override;
    TLabel* title = nullptr;
    TLabel* directory_label = nullptr;
    TLabel* file_label = nullptr;
    unsigned char failed = 0;
    std::string pattern = "*";
    int mode = 0;
    int accept_kind = 0;
};

unsigned char fselect_failed(const fselect* panel);
void fselect_browse(fselect* panel, const std::string& title, int mode);
void fselect_run(const std::string& path, const std::string& title, int mode, int accept_kind);