// The conversational feature's screen frame: the stack of menus drawn over
// each other, the title line, the redraw of the stacked screens, the key
// codes and the two kinds of keys every screen of the feature offers (the
// idle hot keys and the axis letters that copy a part position into a cell).
#pragma once

#include "zph10/screen/drawing.h"
#include "zph10/base/key_codes.h"

#include <string>

// The key codes the feature's screens bind, by their names here.
enum : int {
    VK_ENTER = KEY_ENTER,
    VK_ESC = KEY_ESC,
    VK_SPACE = KEY_SPACE,
    VK_F1 = KEY_F1,
    VK_F2 = KEY_F2,
    VK_F3 = KEY_F3,
    VK_F4 = KEY_F4,
    VK_F5 = KEY_F5,
    VK_F6 = KEY_F6,
    VK_F7 = KEY_F7,
    VK_F8 = KEY_F8,
    VK_F9 = KEY_F9,
    VK_F10 = KEY_F10,
    VK_HOME = KEY_HOME,
    VK_UP = KEY_UP,
    VK_PGUP = KEY_PGUP,
    VK_LEFT = KEY_LEFT,
    VK_RIGHT = KEY_RIGHT,
    VK_END = KEY_END,
    VK_DOWN = KEY_DOWN,
    VK_PGDN = KEY_PGDN,
    VK_INSERT = KEY_INS,
    VK_DELETE = KEY_DEL,
    VK_NOOP = KEY_REDRAW,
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
// The name and extension of a program path, as the title and the feature's
// questions show it.
std::string vtx_display_name(const char* path);
// Mode 2 redraws everything; the title shows the program's display name.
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
