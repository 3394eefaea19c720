// Operator messages: the one message window over the main window, timed and
// held messages, questions that wait for a key, and centred text lines.
// Every text given here is already translated (get_translated_msg).
#pragma once

#include "platform/ui/ui.h"

#include <string>
#include <vector>

class TMessageForm : public TForm {
  public:
    TMessageForm();
    ~TMessageForm() override;

    TPanel* Message = nullptr;
    std::vector<TLabel*> labels; // line labels; the array only grows
    int line_spacing = 1;
    TEdit* input = nullptr;
    // Grows the label array to n labels (n > 0).
    void ensure_labels(int n);
};

// The program's message window (created by program entry, or on first use).
extern TMessageForm* MessageForm;
TMessageForm* message_form();

// Shows a text for ms milliseconds; 0 leaves it up, a negative time removes
// the current message. Before screen drawing starts the text goes to standard
// output.
void show_message(const char* text, int ms);
inline void show_message(const std::string& text, int ms) {
    show_message(text.c_str(), ms);
}
void show_message_window(const char* text, int ms, int flag);
// Shows the text until a key comes; returns the key (27 at once when a wait
// of this kind is already running).
int show_message_wait_key(const char* text);
// A refusal that hands the keyboard back to an entry: the text stays until a
// key, and that key goes on to the entry (Esc, Enter and Space only take the
// text away), so that nothing the operator typed meanwhile is dropped in part
// and the rest read as a different entry.
void show_refusal_until_key(const char* text);
// A refusal of an entry's whole text, edited again at once: the text stays
// until a key, and that key stays queued for the entry, where it keeps its
// meaning (Esc puts the stored value back, Enter takes the text again, an
// editing key edits the refused text, a character starts a new entry).
// Returns the key (0 for a redraw, which is not queued).
int show_entry_refusal(const char* text);
// The same for an entry opened again on its refused text: true when the key
// is a character, which starts a new entry, so the caller empties the text.
bool show_refusal_new_entry(const char* text);
void message_window_lines(const char* const* lines, int count, int show);
void message_window_text(const char* text, int show);

// Lays out and shows lines; with a mask the last line carries an input field
// run by the masked input, and the key that ended it is returned.
int MessageFormShow(TMessageForm* form, const char* const* lines, int count, const char* mask,
                    char* buffer);
// Lines from `first_field` on are prompts of fields aligned after the widest
// of them: `values` holds each field's text, field number `field` is edited
// into `buffer` with the mask; returns the key that ended the input.
int MessageFormShowFields(TMessageForm* form, const char* const* lines, int count, int first_field,
                          const char* const* values, int field, const char* mask, char* buffer);
void MessageFormShowText(TMessageForm* form, const char* text);
// True when a line is a choice line such as "1) Text" (after blanks).
bool message_line_is_choice(const char* line);

void draw_centered_text(const char* text, int y);
void draw_centered_texts(const char* const* texts, int count, int y);
void draw_texts(const char* const* texts, int count, int x, int y);

