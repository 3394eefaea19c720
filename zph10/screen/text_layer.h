// Text layer: draws and measures operator texts on the drawing layer's current
// canvas in screen units (justification, fonts scaled at drawing time,
// multi-line texts, word wrap, the Unicode font for languages 3 and 4).
#pragma once

#include "platform/ui/ui.h"

#include <string>

// Machine parameter 9 (language index) as the layer reads it; null reads as 0.
void mlgt_set_language_parameter(const double* parm9);

bool mlgt_uses_unifont();
const char* mlgt_font_name(const char* name);
int mlgt_font_size(int size);
void mlgt_set_font(const char* name);
void mlgt_set_font_size(int size);
int mlgt_get_font_size();
void mlgt_set_font_weight(int weight);
int mlgt_get_font_weight();
void mlgt_set_colors(TColor text, TColor background);
// The body region cleared to the background, Helvetica in the text colours:
// where a setup screen starts drawing.
void mlgt_clear_body();
void mlgt_get_colors(TColor* text, TColor* background);
// Horizontal -1 left, 0 centred, 1 right; vertical 1: y is the bottom.
void mlgt_set_text_justify(int horizontal, int vertical);
void mlgt_get_text_justify(int* horizontal, int* vertical);
// transparent 0 fills the text's box with the fill colour first.
void mlgt_draw_text(const char* text, int x, int y, int transparent);
void mlgt_draw_char(int ch, int x, int y, int transparent);
// Lines separated by '\n', each lower by the line height plus the gap.
void mlgt_draw_lines(const char* text, int x, int y, int unused, int gap);
void mlgt_erase_chars(int count, int x, int y);
int mlgt_text_width(const char* text);
int mlgt_char_width(int ch);
int mlgt_text_height();
int mlgt_text_block_width(const char* text);
int mlgt_text_block_height(const char* text);
// Splits at a word boundary; first and rest must each hold strlen(text) + 1.
void mlgt_wrap_text(const char* text, int max_width, char* first, char* rest);
void mlgt_split_text_half(const char* text, char* first, char* rest);
void mlgt_language_changed(char* message);

// The text as wide characters, decoded as the layer decodes it (UTF-8 under
// the Unicode-font rule, else 8-bit characters).
std::u32string mlgt_to_wide(const char* text);
// The same text as UTF-8, for the toolkit's controls.
std::string mlgt_to_display(const char* text);
