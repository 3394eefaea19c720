// Base full-screen form with ten function-key panels and key bindings, and the
// soft-key cells that procedural screens show on the main window's F-keys.
#pragma once

#include "platform/ui/ui.h"

#include <functional>
#include <string>

class TCncForm;

using key_function = void (*)(int key);
using key_method = std::function<void(int key)>;
// The form's handler for keys without a binding.
using default_key_handler = void (*)(TCncForm* form, int& key, TShiftState shift);

struct KeyListNode {
    int key;
    int shift;
    KeyListNode* next;
    key_function function;
    key_method method;
};

struct KeyList {
    KeyListNode* Head = nullptr;
    KeyListNode* Tail = nullptr;
};

void keylist_append(KeyList* list, int key, int shift, key_function fn, key_method method);
// Calls the first binding of the key with exactly this modifier set.
bool keylist_dispatch(KeyList* list, int key, TShiftState shift);
void keylist_free(KeyList* list);

bool IsFkey(int key);

class TCncForm : public TForm {
  public:
    // The form fills the screen; the 640 by 480 design surface keeps its aspect
    // and is centred in it.
    TCncForm();
    ~TCncForm() override;

    TPanel* Fkeys[10] = {};
    std::string Captions[10];
    KeyList key_list;
    default_key_handler DefaultKeyHandler = nullptr;
    TShiftState Shift = 0;
    double Scale = 1.0;
    // The design surface in form pixels.
    int surface_left = 0, surface_top = 0, surface_width = 640, surface_height = 480;

    // Sizes the form (and its surface and F-key panels) to w by h.
    void set_form_size(int w, int h);
    void LayoutFkeys();
    void AddKeyFunction(int key, const char* caption, int shift, key_function fn);
    void AddKeyMethod(int key, const char* caption, int shift, key_method method);
    void SetKeyMethod(int key, key_method method);
    void RemoveKey(int key);
    int FkeyIndex(int key) const;
    void SetFkeyCaption(int key, const char* caption);
    void ClearFkeyCaption(int key);
    void CncFormKeyDown(int& key, TShiftState shift);
    // A click on panel i dispatches its F-key with the click's own modifiers.
    void FkeyPanelClick(int index, TShiftState shift);
};

// The focused form (SwitchToForm), initially the main window.
extern TForm* focused_form;

void ShowEditValue(TCncForm* form, TEdit* edit, double value);
bool GetEditValue(TEdit* edit, double* result, double default_value);
void SetControlText(TControl* control, const char* text);
void SwitchToForm(TForm* from, TForm* to);

// Soft-key cells of the main window (the form given to gr_attach_screen); a
// soft key calls the main window's default key handler, like its key would.
void softkey_set_cell(int n, const char* caption, TColor text, TColor background, TColor frame);
void softkey_set_by_name(const char* const* captions, const char* const* names, int count);
void softkey_clear_all();
void softkey_show_accept(int type);
void softkey_show_esc_exit();
void softkey_draw_cell(int n, const char* caption, TColor text, TColor background, TColor frame,
                       TBitmap* bmp);
// The caption last stored for cell n (1 to 10).
const char* softkey_caption(int n);
