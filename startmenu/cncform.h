// The start menu's revision of the function-key form: the ten panels span the
// whole window's width along its bottom edge, each caption drawn on its
// panel's picture above a small "F<n>" label, and a click on a panel looks up
// its key with the modifiers of the last key event.
#pragma once

#include "zph10/screen/fkey_form.h"

class TStartCncForm : public TCncForm {
  public:
    TStartCncForm();
    // Binds a key to a plain function (shift flags 1 Shift, 2 Ctrl, 4 Alt); an
    // F-key shows its caption.
    void AddKeyFunction(int key, const char* caption, int shift, key_function fn);
    void SetFkeyCaption(int key, const char* caption);
    void FkeyPanelClick(int index);
    // Lays the panels out for the form's size and sets the scale (width / 640).
    void LayoutPanels();
};
