// Directory chooser panel and name entry: the filelist panel browses drives,
// directories and the remembered locations of one location list pair and
// returns the chosen directory, keeping the caller's selected files; the
// TEnterOneName box asks for one line (a file name, a new directory, a new
// name for a file).
#pragma once

#include "platform/ui/ui.h"
#include "zph10/files/file_browser.h"

#include <initializer_list>
#include <string>

// The message-window font and a label in the message colours: the look of
// the file-list and load screens.
TFontSpec filelist_message_font();
TLabel* filelist_make_label(TControl* parent);

// The frame of a browsing panel (directory chooser, file operations, file
// selection): over the main form's surface down to the function keys, in the
// message colours.
void filelist_frame_panel(TPanel* panel);
// The rows of a file operations or file selection panel around a new file
// browser: the title and the directory above it, the file under the cursor
// below it; rows shown, items loaded. The caller deletes the browser.
TFileBrowser* filelist_open_browser(TPanel* panel, TLabel* title, TLabel* directory,
                                    TLabel* file);
// The rows' texts: the title, the working directory (drive letter in lower
// case, a final '\') and the path of the browser's current item.
void filelist_show_rows(TFileBrowser* browser, const std::string& title_text, TLabel* title,
                        TLabel* directory, TLabel* file);
// Hides and deletes a panel's labels (null ones skipped).
void filelist_drop_labels(std::initializer_list<TLabel*> labels);

// The chooser's title: the prefix and the directory the current item stands
// for (the directory itself for its "." item, the parent for "..", the
// directory of a file), in drive-letter form.
std::string filelist_title_text(const std::string& prefix, const char* item_path,
                                bool item_is_file);

class filelist : public TPanel {
  public:
    filelist(TControl* owner, const std::string& title_prefix, const std::string& first_name,
             const std::string& second_name, const std::string& patterns, bool include_dot,
             int highlight_mode);
    ~filelist() override;
    TLabel* title;
    TLabel* empty_line;
    TLabel* directory_label;
    TFileBrowser* browser;
    std::string first_name, second_name, patterns, title_prefix;
    bool include_dot;
    int highlight_mode; // 0 first file, 1 first subdirectory, other first item
    bool recent_view = false;

    // The chosen directory (drive-letter form, no final backslash), empty
    // after Esc.
    std::string Run();

  private:
    void rebuild(bool full);
    // True when the item chose a directory (out).
    bool open_item(std::string& chosen);
    bool accept_item(std::string& chosen);
};

std::string filelist_choose_path(const std::string& title_prefix, const std::string& first_name,
                                 const std::string& second_name, const std::string& patterns,
                                 bool include_dot, int highlight_mode);

class TEnterOneName : public TGroupBox {
  public:
    explicit TEnterOneName(TControl* owner);
    ~TEnterOneName() override;
    TEdit* edit;
    bool done = false;
    std::string text;
    std::string WaitForChoice();
    void EditBoxOnKeyDownHandler(int& key, TShiftState shift);
};

// The answers of the name box; empty after Esc.
std::string ask_file_name();
// 0, or -1 when the typed directory could not be made.
int make_directory_dialog();
void rename_file_dialog(const std::string& path);
