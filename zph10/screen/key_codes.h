// The key codes the key queue hands to the screens: the character of a
// printable key or a control key, 256 + the keyboard's scan code for a
// function, cursor or Alt key, and the console's own keys from 513.
#pragma once

constexpr int KEY_CTRL_V = 22;
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;
constexpr int KEY_SPACE = 32;
constexpr int KEY_ALT_O = 280;
constexpr int KEY_ALT_S = 287;
constexpr int KEY_F1 = 315;
constexpr int KEY_F2 = 316;
constexpr int KEY_F3 = 317;
constexpr int KEY_F4 = 318;
constexpr int KEY_F5 = 319;
constexpr int KEY_F6 = 320;
constexpr int KEY_F7 = 321;
constexpr int KEY_F8 = 322;
constexpr int KEY_F9 = 323;
constexpr int KEY_F10 = 324;
constexpr int KEY_HOME = 327;
constexpr int KEY_UP = 328;
constexpr int KEY_PGUP = 329;
constexpr int KEY_LEFT = 331;
constexpr int KEY_RIGHT = 333;
constexpr int KEY_END = 335;
constexpr int KEY_DOWN = 336;
constexpr int KEY_PGDN = 337;
constexpr int KEY_INS = 338;
constexpr int KEY_DEL = 339;
// The console's cycle start, cancel and third button.
constexpr int KEY_CONSOLE_START = 513;
constexpr int KEY_CONSOLE_CANCEL = 514;
constexpr int KEY_CONSOLE_THIRD = 515;
// The key a key wait returns when a screen asked for its redraw.
constexpr int KEY_REDRAW = 599;
