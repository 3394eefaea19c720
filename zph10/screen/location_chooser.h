// Location chooser: an edit field above a list that offers drive lines, the
// fixed locations and the recently used ones of the loaded location lists;
// the operator types or picks a location and confirms it with Enter, or
// leaves with Escape. The location lists belong to the job-file layer above,
// which hands their operations in through the screen port record.
#pragma once

#include "platform/ui/ui.h"

#include <string>
#include <vector>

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
