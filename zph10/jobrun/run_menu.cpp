/*
 * Runs the operator's dialog before a job and hands back how the job is to start. g_state selects
 * the screen: 0 plain run with the part count, 1 search, 2 resume. The key loop in run_menu
 * changes it, draw_menu repaints from it, and the settings panel and soft keys read it too. A
 * switch key changes only its global; the panel compares the globals with the values it last drew
 * and repaints the ones that differ. Both ways out of run_menu hide the panel and clear
 * job_interrupted.
 */
#include "zph10/jobrun/run_menu.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/card/plc_program.h"
#include "zph10/executive/block_loop.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/job_search.h"
#include "zph10/graph/backplot.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/jobrun/jobrun_ports.h"
#include "zph10/jobrun/run_job.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/readout.h"
#include "zph10/probing/offset_library.h"
#include "zph10/probing/tool_setup.h"
#include "zph10/screen/cell_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"

int reenter_run_menu = 0;

namespace {

int g_state = 0;
// Set and cleared by panel actions 1 and 0; while false, actions 2 and 4 draw nothing.
bool g_panel_shown = false;
// Values last drawn (-1 forces a draw).
int g_drawn[6] = {-1, -1, -1, -1, -1, -1};
// Left edge of the value column. Action 2 computes it from the labels, so it has to run before
// action 4 can place a value.
int g_value_x = 0;
// A request to redraw the soft keys, taken up by the next panel action 2 or 4 while the panel is
// shown.
bool g_keys_due = true;
// -1 equals neither bit state, so the first pass counts as a change and redraws the keys.
int g_last_plc158 = -1;
// Places in the screen body, below the readout and the status window.
constexpr int PANEL_X = 330;
constexpr int PANEL_Y = 10;
constexpr int INPUT_X = 20;
constexpr int TITLE_Y = 10;
constexpr int INPUT_Y = 40;

void set_key(int n, const char* caption) {
    softkey_set_cell(n, caption, scr_colors[SC_SOFTKEY_TEXT], scr_colors[SC_BACKGROUND],
                     scr_colors[SC_FRAME]);
}

// Rebuilds the whole row from g_state and the switches. Everything is cleared first, so the rapid
// override key has to be put back at the end.
void show_soft_keys() {
    softkey_clear_all();
    // While bit 158 is 1 the block key is left out, in step with run_menu, which then ignores F5.
    const bool console_block = plc_get_bit(158) == 1;
    const char* repeat = job_repeat_switch ? "@JOB_REPEAT_ON_BUTTON" : "@JOB_REPEAT_OFF_BUTTON";
    const char* skips = block_delete_switch ? "@BLOCK_SKIPS_ON_BUTTON" : "@BLOCK_SKIPS_OFF_BUTTON";
    switch (g_state) {
    case 0:
        // F1 in run_menu makes the same test, so the key is offered just when it works.
        if (resume_files_unchanged()) set_key(1, tr("@RESUME_JOB_BUTTON"));
        set_key(2, tr("@SEARCH_BUTTON"));
        set_key(3, tr(repeat));
        set_key(4, tr(skips));
        set_key(10, "\\RTG\\On/Off");
        break;
    case 1:
        set_key(1, tr("@TOOL_CHANGE_BUTTON"));
        set_key(3, tr(repeat));
        set_key(4, tr(skips));
        break;
    default:
        set_key(2, tr("@OFFSETS_BUTTON"));
        set_key(3, tr("@TOOLS_BUTTON"));
        break;
    }
    if (!console_block) set_key(5, tr("@BLOCK_BUTTON"));
    set_key(6, tr("@STOPS_BUTTON"));
    set_key(8, tr("@GRAPH_BUTTON"));
    show_rapid_override_key();
}

std::string part_count_text() {
    char text[16];
    std::snprintf(text, sizeof text, "%5d", job_data.part_count);
    return text;
}

void draw_field(const char* label, const std::string& value) {
    scr_set_viewport(region_body);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(-1, -1);
    // The field's row up to the settings panel beside it, which stays.
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(INPUT_X, INPUT_Y, PANEL_X - 4, INPUT_Y + mlgt_text_height());
    mlgt_draw_text(label, INPUT_X, INPUT_Y, 0);
    mlgt_draw_text(value.c_str(), INPUT_X + mlgt_text_width(label) + 8, INPUT_Y, 0);
}

// The search's cycle-start prompt, highlighted under the examples line:
// a message window there would cover rows of the settings panel.
void draw_start_prompt(bool shown) {
    scr_set_viewport(region_body);
    mlgt_set_text_justify(-1, -1);
    const int y = INPUT_Y + 60;
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(INPUT_X, y, PANEL_X - 4, y + mlgt_text_height());
    if (shown) {
        const char* text = job_start_prompt(3);
        SetFillColor(scr_colors[SC_TEXT]);
        mlgt_set_colors(scr_colors[SC_BACKGROUND], scr_colors[SC_TEXT]);
        mlgt_draw_text(text, INPUT_X, y, 0);
        SetFillColor(scr_colors[SC_BACKGROUND]);
    }
    // The colours stay in force after this call, so the inverted pair used for the prompt must be
    // undone or later text would come out highlighted.
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

// Where the input box goes, in screen units.
int input_x(const char* label) {
    // The input box is placed in full-screen coordinates, hence the body's left edge is added. The
    // gap of 8 matches draw_field, so the box lands on the value already drawn.
    return region_body.left + INPUT_X + mlgt_text_width(label) + 8;
}

// Clearing the body wipes the panel as well, so its labels and values are drawn anew here, after
// the part that belongs to the current state.
void draw_menu(const std::string& search_text) {
    scr_set_viewport(region_body);
    scr_clear_viewport();
    exec_status_display(2, nullptr);
    // The readout comes back after a screen that hid it (the graph).
    dro_update(1);
    dro_update(2);
    scr_set_viewport(region_body);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(-1, -1);
    switch (g_state) {
    case 0:
        mlgt_draw_text(tr("@RUN_TITLE"), INPUT_X, TITLE_Y, 0);
        draw_field(tr("@PART_COUNT_PROMPT"), part_count_text());
        break;
    case 1:
        mlgt_draw_text(tr("@SEARCH_AND_RUN_TITLE"), INPUT_X, TITLE_Y, 0);
        draw_field(tr("@SEARCH_PROMPT"), search_text);
        mlgt_draw_text(tr("@SEARCH_EXAMPLES_LINE"), INPUT_X, INPUT_Y + 30, 0);
        break;
    default:
        mlgt_draw_text(tr("@RESUME_JOB_TITLE"), INPUT_X, TITLE_Y, 0);
        break;
    }
    run_settings_panel(1);
    run_settings_panel(2);
    // A new state, or another screen that put up its own keys, does not by itself mark the keys as
    // due, so they are forced here.
    g_keys_due = true;
    run_settings_panel(4);
}

// For the switches that count as job data: the changed mark makes Esc from the Run state save
// them, and the soft keys are redrawn because their captions show on or off.
void toggle(int& value) {
    value = !value;
    job_data_changed = 1;
    g_keys_due = true;
}

} // namespace

bool apply_part_count(const char* text) {
    long value = 0;
    // The range is checked on the long before narrowing, so the int16_t casts below cannot
    // overflow.
    if (!cell_text_integer(text, &value) || value < -9999 || value > 9999) return false;
    job_data.part_count = static_cast<int16_t>(value);
    // A negative setting starts the counter at its magnitude, any other at zero: -25 gives a
    // counter of 25, while 25 gives 0.
    part_counter = static_cast<int16_t>(value < 0 ? -value : 0);
    job_data_changed = 1;
    oper_statwin_update(2);
    return true;
}

void run_settings_panel(int action) {
    assert(action == 1 || action == 0 || action == 2 || action == 4);
    // These two only set the flag and draw nothing; showing the panel takes action 1 followed by
    // 2.
    if (action == 1 || action == 0) {
        g_panel_shown = action == 1;
        return;
    }
    if (!g_panel_shown) return;
    const int saved_env = 0;
    (void)saved_env;
    // The caller's viewport is put back at the end, but the text colours and justification stay as
    // set here.
    scr_region_t saved;
    scr_get_viewport(&saved);
    scr_set_viewport(region_body);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(-1, -1);
    static const char* const labels[6] = {"@BLOCK_LABEL",
                                          "@STOPS_LABEL",
                                          "@BLOCK_SKIPS_LABEL",
                                          "@JOB_REPEAT_LABEL",
                                          "@PERFORM_TOOL_CHANGE_LABEL",
                                          "Run-Time Graphics: "};
    const int h = mlgt_text_height() + 4;
    // Action 2 draws the labels and then runs on into the value code below, so it needs no
    // separate action 4 for the values.
    if (action == 2) {
        int widest = 0;
        for (const char* l : labels)
            widest = std::max(widest, mlgt_text_width(tr(l)));
        // With a widest label of 180 the values start at 330 + 180 + 6 = 516. All six labels are
        // measured, even the one not shown, so the column does not shift between states.
        g_value_x = PANEL_X + widest + 6;
        for (int i = 0; i < 6; ++i) {
            // The tool change row belongs to the search state alone. Elsewhere its place stays
            // empty and the row after it does not move up.
            if (i == 4 && g_state != 1) continue;
            mlgt_draw_text(tr(labels[i]), PANEL_X, PANEL_Y + i * h, 0);
            g_drawn[i] = -1;
        }
    }
    const int console_block = plc_get_bit(158) == 1 ? 1 : 0;
    // The console's block mode overrides the setting and clears it. With the setting on and the
    // bit set, the panel shows on; once the bit drops, it shows off until F5 is pressed again.
    if (console_block) block_mode_setting = 0;
    if (console_block != g_last_plc158) {
        g_last_plc158 = console_block;
        g_keys_due = true;
    }
    // Each value is reduced to 0 or 1, so it can be compared with the last one drawn and never
    // equals the -1 that forces a draw.
    const int values[6] = {block_mode_setting || console_block ? 1 : 0,
                           stops_setting ? 1 : 0,
                           block_delete_switch ? 1 : 0,
                           job_repeat_switch ? 1 : 0,
                           resume_perform_tool_change() ? 1 : 0,
                           runtime_backplot ? 1 : 0};
    for (int i = 0; i < 6; ++i) {
        if (i == 4 && g_state != 1) continue;
        if (values[i] == g_drawn[i]) continue;
        g_drawn[i] = values[i];
        const char* text = i == 4 ? tr(values[i] ? "@YES_MSG" : "@NO_MSG")
                                  : tr(values[i] ? "@ON_SYMBOL" : "@OFF_SYMBOL");
        // The old word is erased first, since a shorter one would leave part of it standing.
        mlgt_erase_chars(5, g_value_x, PANEL_Y + i * h);
        mlgt_draw_text(text, g_value_x, PANEL_Y + i * h, 0);
    }
    if (g_keys_due) {
        g_keys_due = false;
        show_soft_keys();
    }
    scr_set_viewport(saved);
}

void run_menu(int* result) {
    *result = 0;
    // An interrupted job opens directly on the resume screen.
    g_state = job_interrupted ? 2 : 0;
    std::string search_text;
    bool redraw = true;
    bool started = false;
    bool start_prompt_shown = false;
    // Drops a request left from before, which would otherwise start the job at the first key.
    cycle_start_requested = 0;
    for (;;) {
        if (redraw) {
            draw_menu(search_text);
            redraw = false;
        }
        int key = 0;
        if (g_state == 0 || g_state == 1) {
            wait_for_key(&key);
            if (start_prompt_shown) {
                draw_start_prompt(false);
                start_prompt_shown = false;
            }
            // In the Run state Enter and the arrows also open the count for editing; in the search
            // state Enter is left to the switch below, where it shows the start prompt.
            const bool edit_count =
                g_state == 0 && ((key >= '0' && key <= '9') || key == '-' || key == '+' ||
                                 key == KEY_ENTER || key == KEY_LEFT || key == KEY_RIGHT);
            const bool edit_search =
                g_state == 1 && ((key >= 32 && key <= 126) || key == KEY_LEFT || key == KEY_RIGHT);
            if (edit_count || edit_search) {
                char text[16] = "";
                const char* label = tr(g_state == 0 ? "@PART_COUNT_PROMPT" : "@SEARCH_PROMPT");
                // A typed character replaces the old value: the text starts empty and the key goes
                // back into the queue for the input to read. Other keys open the present value, so
                // with a count of 12, typing 5 begins a new number while Left edits the 12.
                if (key >= 32 && key <= 126)
                    key_queue_unget(key);
                else
                    std::snprintf(text, sizeof text, "%s",
                                  g_state == 0 ? part_count_text().c_str() : search_text.c_str());
                // The field's place is in screen units: the box beside its label.
                scr_set_viewport(region_full);
                key = get_string(text, g_state == 0 ? "!####" : "!##########", input_x(label),
                                 region_body.top + INPUT_Y, nullptr, nullptr);
                if (g_state == 0) {
                    // Ended by any other key, such as Esc, the typed count is dropped and the old
                    // one is drawn again below. The search text, in contrast, is kept whichever
                    // key ends it.
                    if (key == KEY_F10 || key == KEY_ENTER || key == KEY_ALT_S ||
                        key == KEY_CONSOLE_START) {
                        if (!apply_part_count(text))
                            show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
                        // The key has done its work in the field. Passed on, F10 would also flip
                        // the run-time graphics in the switch below.
                        if (key == KEY_F10 || key == KEY_ENTER) key = 0;
                    }
                    draw_field(label, part_count_text());
                } else {
                    search_text = text;
                    draw_field(label, search_text);
                }
            }
        } else {
            wait_for_key(&key);
        }
        // Keys the field took (Enter ending it) come here as well; the
        // prompt is taken down by the key that follows it.
        if (start_prompt_shown && key != KEY_ENTER) {
            draw_start_prompt(false);
            start_prompt_shown = false;
        }
        int redraw_flag = 0;
        const auto& services = installed_operation_ports();
        // The handler gets the key by address, so the switch below acts on whatever it leaves
        // there.
        if (key && services.idle_hot_keys)
            services.idle_hot_keys(&key, g_state == 2 ? 28 : 29, &redraw_flag);
        switch (key) {
        case 0:
            break;
        case KEY_ENTER:
            // Enter ends the search input; motion waits for cycle start, as
            // in the other states, so that a key meant for the field does
            // not move the machine.
            if (g_state == 1) {
                draw_start_prompt(true);
                start_prompt_shown = true;
            } else if (g_state == 2)
                show_message(tr("@ERR_INVALID_KEY"), 300);
            break;
        case KEY_ESC:
            // Leaving without a start saves pending job settings; from the other two states Esc
            // only goes back to Run.
            if (g_state == 0) {
                if (job_data_changed) save_job_file(cncreg_home_directory());
                job_interrupted = 0;
                oper_op_window(16, "");
                run_settings_panel(0);
                return;
            }
            g_state = 0;
            redraw = true;
            break;
        case KEY_F1:
            if (g_state == 0 && resume_files_unchanged()) {
                g_state = 2;
                redraw = true;
            } else if (g_state == 1) {
                set_resume_perform_tool_change(!resume_perform_tool_change());
                job_data_changed = 1;
            } else {
                show_message(tr("@ERR_INVALID_KEY"), 300);
            }
            break;
        case KEY_F2:
            if (g_state == 0) {
                g_state = 1;
                search_text.clear();
                if (resume_files_unchanged() && job_data.progress.level == 0)
                    search_text = std::to_string(job_data.progress.line_numbers[0]);
                redraw = true;
            } else if (g_state == 2) {
                offset_library_menu();
                redraw = true;
            } else {
                show_message(tr("@ERR_INVALID_KEY"), 300);
            }
            break;
        case KEY_F3:
            if (g_state == 2) {
                tool_library_menu();
                redraw = true;
            } else {
                toggle(job_repeat_switch);
            }
            break;
        case KEY_F4:
            if (g_state == 2)
                show_message(tr("@ERR_INVALID_KEY"), 300);
            else
                toggle(block_delete_switch);
            break;
        case KEY_F5:
            if (plc_get_bit(158) != 1) block_mode_setting = !block_mode_setting;
            break;
        case KEY_F6:
            stops_setting = !stops_setting;
            break;
        case KEY_F8: {
            int mode = 0, target = 0;
            // The graph follows the same start as the run would: the parsed target in the search
            // state, mode 4 for resume, 0 otherwise. An invalid target is refused before the graph
            // opens.
            if (g_state == 1) {
                if (!parse_search_target(search_text.c_str(), &mode, &target)) {
                    show_refusal_until_key(tr("@INVALID_SEARCH_INPUT_ERR"));
                    break;
                }
                search_target = target;
                search_tool_change = resume_perform_tool_change();
            } else if (g_state == 2) {
                mode = 4;
                search_tool_change = 0;
            }
            graph_screen(0, mode, 0);
            redraw = true;
            break;
        }
        case KEY_F9:
            toggle_rapid_override();
            break;
        case KEY_F10:
            if (g_state == 0) {
                runtime_backplot = runtime_backplot ? 0 : 1;
            } else if (g_state == 1) {
                // Takes the same path as a cycle start, so the target is checked below before the
                // menu returns.
                cycle_start_requested = 1;
            } else {
                show_message(tr("@ERR_INVALID_KEY"), 300);
            }
            break;
        case KEY_REDRAW:
            redraw = true;
            break;
        default:
            if (key >= 32 && key <= 126 && g_state == 1) break;
            show_message(tr("@ERR_INVALID_KEY"), 300);
            break;
        }
        // Tested after each key, whoever set the request. On a start it stays set when the menu
        // returns, which is how the caller tells a start from Esc.
        if (cycle_start_requested) {
            if (g_state == 1) {
                int mode = 0, target = 0;
                if (!parse_search_target(search_text.c_str(), &mode, &target)) {
                    show_refusal_until_key(tr("@INVALID_SEARCH_INPUT_ERR"));
                    // The refused request must be withdrawn, or the next key pressed would try to
                    // start again.
                    cycle_start_requested = 0;
                    continue;
                }
                search_target = target;
                search_tool_change = resume_perform_tool_change();
                *result = mode;
            } else if (g_state == 2) {
                search_tool_change = 0;
                *result = 4;
            } else {
                *result = 0;
            }
            started = true;
            break;
        }
    }
    (void)started;
    job_interrupted = 0;
    oper_op_window(16, "");
    run_settings_panel(0);
}
