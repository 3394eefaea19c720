// Location chooser: an edit field above a list that offers drive lines, the
// fixed locations and the recently used ones of the loaded location lists;
// the operator types or picks a location and confirms it with Enter, or
// leaves with Escape. The location lists belong to the job-file layer above,
// which hands their operations in through location_chooser_set_lists.
#pragma once

#include "platform/ui/ui.h"

#include <string>
#include <vector>

// The operations of the loaded location lists (history, default, static).
struct location_chooser_lists_t {
    const char* (*default_current)() = nullptr;
    void (*static_rewind)() = nullptr;
    const char* (*static_current)() = nullptr;
    bool (*static_next)() = nullptr;
    void (*history_rewind)() = nullptr;
    const char* (*history_current)() = nullptr;
    bool (*history_next)() = nullptr;
    void (*history_delete)() = nullptr;
    int (*history_add)(const char* path) = nullptr;
    void (*history_save)() = nullptr;
    int (*default_set)(const char* path) = nullptr;
    void (*default_save)() = nullptr;
};
void location_chooser_set_lists(const location_chooser_lists_t& lists);

class TLocationChooser : public TGroupBox {
  public:
    explicit TLocationChooser(TControl* parent);
    ~TLocationChooser() override;
    TLocationChooser(const TLocationChooser&) = delete;
    TLocationChooser& operator=(const TLocationChooser&) = delete;

    TEdit* edit;
    TListBox* list;
    std::string list_path;
    int list_height = 0;
    bool choice_made = false;
    bool rebuild_requested = false;
    std::string choice;
    std::vector<std::string> drive_lines;

    std::string WaitForChoice();
    void SaveChoice();
    void SaveHistory();
    void SetDrives(const std::vector<std::string>& lines);
    void SetListPath(const std::string& path) { list_path = path; }
    const std::string& GetListPath() const { return list_path; }
    void LoadList() {}
    void SetListHeight(int height);
    int GetListHeight() const { return list_height; }
    const std::string& GetChoice() const { return choice; }
    void ShowListBox();
    void HideListBox();
    void UnselectListBox();
    void BuildList();

    void EditBoxOnEnterHandler();
    void EditBoxOnKeyDownHandler(int& key, TShiftState shift);
    void ListBoxOnKeyDownHandler(int& key, TShiftState shift);

  private:
    // Places the edit field under the caption and the list below it.
    void arrange();
    int edit_height() const;
};
