// Load menus: one panel per load state, each with a file browser and a few
// text lines, running its own key loop until it returns the next load state.
// The medium menus browse a floppy, a USB stick, the hard drive or the
// network directory; the device selection picks the medium; the advanced
// menu shows drives, recent selections and a pattern filter.
#pragma once

#include "platform/ui/ui.h"
#include "zph10/files/file_browser.h"

#include <string>

// Creates the menu of a load state on the main window, runs it and destroys
// it; the next load state. path receives the chosen file with state 6.
int run_load_menu(int state, std::string& path, const std::string& start_directory,
                  const std::string& patterns);

// Settings shared by all load menus for the program run.
struct load_menu_settings_t {
    bool details = false;
    bool newest_first = false;
    bool short_help = true;
};
extern load_menu_settings_t load_menu_settings;

class TLoadFromMenu : public TPanel {
  public:
    TLoadFromMenu(TControl* owner, int state);
    ~TLoadFromMenu() override;
    TFileBrowser* browser;
    TLabel* title;
    TLabel* help;
    TLabel* prompt;
    int state;
    std::string directory;
    std::string patterns = "*";

    virtual int WaitForChoice(std::string& path, const std::string& start_directory,
                              const std::string& patterns) = 0;
    virtual void SetFunctionKeys() = 0;
    virtual int ListDirectory(const std::string& dir, const std::string& patterns);
    virtual void ToggleSortOrder();
    void LayOutMenu();

  protected:
    virtual const char* title_key() const = 0;
    virtual const char* help_key() const = 0;
    virtual std::string title_text() const;
    // The menu's own keys; false when the key is not one of them.
    virtual bool menu_key(int key, std::string& path, int* result) = 0;
    virtual bool in_recent_view() const { return false; }
    // The common loop of the medium menus, after the start directory is set.
    int run(std::string& path);
    int accept(std::string& path);
    int command_line(int key, std::string& path);
    void set_keys(const char* const* captions);
};

class TLoadFromMenuRecentSelections : public TLoadFromMenu {
  public:
    using TLoadFromMenu::TLoadFromMenu;
    ~TLoadFromMenuRecentSelections() override;
    bool recent_view = false;
    int ListDirectory(const std::string& dir, const std::string& patterns) override;
    void ToggleSortOrder() override;

  protected:
    bool in_recent_view() const override { return recent_view; }
    // F4 turns the recent selections on and off; Esc leaves them first, else
    // ends the menu with leave_result. False for any other key.
    bool recent_key(int key, int leave_result, int* result);
};

class TLoadFromFloppyMenu : public TLoadFromMenu {
  public:
    explicit TLoadFromFloppyMenu(TControl* owner) : TLoadFromMenu(owner, 1) {}
    char drive = 'a';
    int WaitForChoice(std::string& path, const std::string& start_directory,
                      const std::string& patterns) override;
    void SetFunctionKeys() override;

  protected:
    const char* title_key() const override { return "@LOAD_FROM_FLOPPY"; }
    const char* help_key() const override { return "@LOAD_FROM_FLOPPY_HELP"; }
    bool menu_key(int key, std::string& path, int* result) override;
};

class TLoadFromUSBMenu : public TLoadFromMenu {
  public:
    explicit TLoadFromUSBMenu(TControl* owner) : TLoadFromMenu(owner, 2) {}
    char drive = 0;
    int WaitForChoice(std::string& path, const std::string& start_directory,
                      const std::string& patterns) override;
    void SetFunctionKeys() override;

  protected:
    const char* title_key() const override { return "@LOAD_FROM_USB"; }
    const char* help_key() const override { return "@LOAD_FROM_USB_HELP"; }
    std::string title_text() const override;
    bool menu_key(int key, std::string& path, int* result) override;
    int next_drive();
};

class TLoadFromHarddriveMenu : public TLoadFromMenuRecentSelections {
  public:
    explicit TLoadFromHarddriveMenu(TControl* owner) : TLoadFromMenuRecentSelections(owner, 3) {}
    bool next_f1_to_conversational = true;
    int WaitForChoice(std::string& path, const std::string& start_directory,
                      const std::string& patterns) override;
    void SetFunctionKeys() override;

  protected:
    const char* title_key() const override { return "@LOAD_FROM_HD"; }
    const char* help_key() const override { return "@LOAD_FROM_HD_HELP"; }
    bool menu_key(int key, std::string& path, int* result) override;
};

class TLoadFromLANMenu : public TLoadFromMenuRecentSelections {
  public:
    explicit TLoadFromLANMenu(TControl* owner) : TLoadFromMenuRecentSelections(owner, 4) {}
    int WaitForChoice(std::string& path, const std::string& start_directory,
                      const std::string& patterns) override;
    void SetFunctionKeys() override;

  protected:
    const char* title_key() const override { return "@LOAD_FROM_LAN"; }
    const char* help_key() const override { return "@LOAD_FROM_LAN_HELP"; }
    bool menu_key(int key, std::string& path, int* result) override;
};

class TDeviceSelectionMenu : public TPanel {
  public:
    explicit TDeviceSelectionMenu(TControl* owner);
    ~TDeviceSelectionMenu() override;
    TLabel* message;
    int WaitForChoice();
};

class TAdvancedLoadMenu : public TPanel {
  public:
    explicit TAdvancedLoadMenu(TControl* owner);
    ~TAdvancedLoadMenu() override;
    bool recent_view = false;
    bool sort_by_name = true;
    std::string patterns = "*";
    TLabel* job_line;
    TLabel* directory_line;
    TLabel* prompt_line;
    std::string start_cwd; // native, restored by the destructor
    bool rebuild_failed = false;
    TFileBrowser* browser = nullptr;

    int WaitForChoice(std::string& path, const std::string& start_directory,
                      const std::string& patterns);
    void SetFunctionKeys();

  private:
    void rebuild(bool full);
    int row_action(std::string& path);
    int command_line(int key, std::string& path);
    void rename_item();
    void lay_out();
};
