// The conversational feature's screen frame: the stack of menus drawn over
// each other, the title line, the redraw of the stacked screens, the key
// codes and the two kinds of keys every screen of the feature offers (the
// idle hot keys and the axis letters that copy a part position into a cell).
#pragma once

#include "zph10/screen/drawing.h"

// Key codes the feature's screens bind.
enum : int {
    VK_ENTER = 13,
    VK_ESC = 27,
    VK_SPACE = 32,
    VK_F1 = 315,
    VK_F2 = 316,
    VK_F3 = 317,
    VK_F4 = 318,
    VK_F5 = 319,
    VK_F6 = 320,
    VK_F7 = 321,
    VK_F8 = 322,
    VK_F9 = 323,
    VK_F10 = 324,
    VK_HOME = 327,
    VK_UP = 328,
    VK_PGUP = 329,
    VK_LEFT = 331,
    VK_RIGHT = 333,
    VK_END = 335,
    VK_DOWN = 336,
    VK_PGDN = 337,
    VK_INSERT = 338,
    VK_DELETE = 339,
    VK_NOOP = 599,
};

// Menu ids of the feature's screens.
enum : int {
    VTX_MENU_LIST = 5,
    VTX_MENU_FORM = 6,
    VTX_MENU_SETUP = 7,
    VTX_MENU_INSERT = 9,
    VTX_MENU_BLOCK = 10,
    VTX_MENU_FILE = 11,
    VTX_MENU_PICTURE = 12,
    VTX_MENU_STATUS = 13,
    VTX_MENU_TEACH = 19,
};

constexpr int VTX_MENU_STACK_SIZE = 20;
extern int vtx_menu_stack_level;

void vtx_menu_push(int menu_id, int kind);
void vtx_menu_pop(int menu_id);
void vtx_menu_stack_reset();
int vtx_menu_of_kind(int kind);
int vtx_menu_stack_id(int level);

// The title line and the main viewport below it.
const scr_region_t& vtx_title_region();
const scr_region_t& vtx_main_region();
void vtx_select_main();
// Mode 2 redraws everything.
void vtx_draw_title(int mode);
void vtx_redraw_screen(int mode);

// Any key no other binding takes is dropped (bind it first: later
// bindings are offered the key before it).
void vtx_add_catch_all_key();
void vtx_add_hot_keys();
void vtx_hot_key(int key);
void vtx_add_axis_keys();
void vtx_axis_key(int key);

// Translated text of the feature.
const char* vtx_tr(const char* text);
