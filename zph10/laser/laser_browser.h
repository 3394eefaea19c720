// The laser file browser: a full-screen file browser for the data file a
// laser instrument wrote. It starts in the job directory, lists the files
// that match a filter the operator picks, and shows the recently used laser
// files as a second view (Del forgets one).
#pragma once

#include "platform/ui/ui.h"

#include <string>

class TFileBrowser;

class laser_file_browser : public TPanel {
  public:
    explicit laser_file_browser(TControl* owner);
    ~laser_file_browser() override;
    TLabel* title_label;
    TLabel* directory_label;
    TLabel* file_label;
    bool recent_view = false;
    std::string pattern = "*";
    std::string previous_directory;
    int previous_screen = 0;
    bool failed = false;

    // True when the listing failed.
    bool List();
    // True when a file was chosen (the browse chain's current item).
    bool Run();

  private:
    TFileBrowser* browser = nullptr;
    void toggle_recent();
    // True when the item ended the choice.
    bool choose_item();
    void forget_recent();
};

// The chosen file's path (drive-letter form) into path; false and an empty
// path when nothing was chosen.
bool choose_laser_file(char* path, int size);
