// The key codes the key queue hands to the screens: the character of a
// printable key or a control key, 256 + the keyboard's scan code for a
// function, cursor or Alt key, and the console's own keys from 513. Every
// layer names keys by these; a switch or comparison on a key uses the name.
//
// The keyboard jog mode alone reads the toolkit's raw key events, a second
// code space: those are the UK_ codes of platform/ui/ui.h, never these.
#pragma once

constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_TAB = 9;
constexpr int KEY_CTRL_V = 22;
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;
constexpr int KEY_SPACE = 32;
constexpr int KEY_SHIFT_TAB = 271;
// Alt + a letter: 256 + the letter's scan code.
constexpr int KEY_ALT_Q = 272;
constexpr int KEY_ALT_W = 273;
constexpr int KEY_ALT_E = 274;
constexpr int KEY_ALT_R = 275;
constexpr int KEY_ALT_T = 276;
constexpr int KEY_ALT_Y = 277;
constexpr int KEY_ALT_U = 278;
constexpr int KEY_ALT_I = 279;
constexpr int KEY_ALT_O = 280;
constexpr int KEY_ALT_P = 281;
constexpr int KEY_ALT_A = 286;
constexpr int KEY_ALT_S = 287;
constexpr int KEY_ALT_D = 288;
constexpr int KEY_ALT_F = 289;
constexpr int KEY_ALT_G = 290;
constexpr int KEY_ALT_H = 291;
constexpr int KEY_ALT_J = 292;
constexpr int KEY_ALT_K = 293;
constexpr int KEY_ALT_L = 294;
constexpr int KEY_ALT_Z = 300;
constexpr int KEY_ALT_X = 301;
constexpr int KEY_ALT_C = 302;
constexpr int KEY_ALT_V = 303;
constexpr int KEY_ALT_B = 304;
constexpr int KEY_ALT_N = 305;
constexpr int KEY_ALT_M = 306;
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
// Shift, Ctrl and Alt + F1..F10, each run of ten in order.
constexpr int KEY_SHIFT_F1 = 340;
constexpr int KEY_SHIFT_F2 = 341;
constexpr int KEY_SHIFT_F3 = 342;
constexpr int KEY_SHIFT_F4 = 343;
constexpr int KEY_SHIFT_F5 = 344;
constexpr int KEY_SHIFT_F6 = 345;
constexpr int KEY_SHIFT_F7 = 346;
constexpr int KEY_SHIFT_F8 = 347;
constexpr int KEY_SHIFT_F9 = 348;
constexpr int KEY_SHIFT_F10 = 349;
constexpr int KEY_CTRL_F1 = 350;
constexpr int KEY_CTRL_F2 = 351;
constexpr int KEY_CTRL_F3 = 352;
constexpr int KEY_CTRL_F4 = 353;
constexpr int KEY_CTRL_F5 = 354;
constexpr int KEY_CTRL_F6 = 355;
constexpr int KEY_CTRL_F7 = 356;
constexpr int KEY_CTRL_F8 = 357;
constexpr int KEY_CTRL_F9 = 358;
constexpr int KEY_CTRL_F10 = 359;
constexpr int KEY_ALT_F1 = 360;
constexpr int KEY_ALT_F2 = 361;
constexpr int KEY_ALT_F3 = 362;
constexpr int KEY_ALT_F4 = 363;
constexpr int KEY_ALT_F5 = 364;
constexpr int KEY_ALT_F6 = 365;
constexpr int KEY_ALT_F7 = 366;
constexpr int KEY_ALT_F8 = 367;
constexpr int KEY_ALT_F9 = 368;
constexpr int KEY_ALT_F10 = 369;
// Alt + 1..9, 0, '-' and '=' (the work systems' keys).
constexpr int KEY_ALT_1 = 376;
constexpr int KEY_ALT_0 = 385;
constexpr int KEY_ALT_MINUS = 386;
constexpr int KEY_ALT_EQUALS = 387;
constexpr int KEY_F11 = 389;
constexpr int KEY_F12 = 390;
constexpr int KEY_CTRL_F11 = 393;
constexpr int KEY_CTRL_F12 = 394;
constexpr int KEY_CTRL_ALT_X = 398;
// The console's cycle start, cancel and third button.
constexpr int KEY_CONSOLE_START = 513;
constexpr int KEY_CONSOLE_CANCEL = 514;
constexpr int KEY_CONSOLE_THIRD = 515;
// The console's aux keys 1..12.
constexpr int KEY_CONSOLE_AUX1 = 561;
constexpr int KEY_CONSOLE_AUX12 = 572;
// The key a key wait returns when a screen asked for its redraw.
constexpr int KEY_REDRAW = 599;
