// Operator status window: the box at the upper right of the main screen with
// the last four status lines and one current message, optionally blinking.
#pragma once

#include "platform/ui/ui.h"

constexpr int OP_LINE_SIZE = 200;
// Status messages are cut to this many characters.
constexpr int OP_MESSAGE_MAX = 79;

struct op_struct {
    int saved_viewport[4];
    int work_rect[4];
    char status_message[4][OP_LINE_SIZE];
    char current_message[OP_LINE_SIZE];
    char last_status_message[OP_LINE_SIZE];
};

extern op_struct* op_struct_ptr;

void op_window_alloc();
// Actions: 0 hide, 1 show, 2 frame and draw, 4 blink tick, 10 clear, 11 add a
// status line (logged at level 1), 12 set the current message, 13 suspend,
// 14 resume, 15 start blinking, 16 stop blinking, 17 as 11 logged at level 9.
void op_window(int action, const char* message);

// The main window's list box of status lines (null: none).
void op_window_set_list_box(TListBox* box);
// The control's home directory for the log (drive-letter form).
void op_window_set_log_dir(const char* dir);
