/*
 * Runs the start menu: it finds which controls are installed, binds the function keys to actions,
 * shows messages and carries out the chosen action. A key event goes to an open message box first;
 * otherwise a function key is queued, and the idle pass runs its action once the event has
 * returned. The actions are plain functions that reach the form through MainForm and talk to the
 * operator through g_dialogs, whose two entries can be replaced. A watcher thread does not touch
 * the form: it leaves its text under a mutex for the idle pass.
 */
#include "startmenu/mainmenu.h"

#include "zph10/base/commands.h"
#include "zph10/base/os_file.h"
#include "zph10/base/private_stage.h"
#include "zph10/base/update_script.h"
#include "zph10/screen/location_chooser.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/text_layer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

TMainForm* MainForm = nullptr;

namespace {

namespace fs = std::filesystem;

const char* const VERSION_TEXT = "2.38";
// Both entries start empty; startmenu_set_dialogs fills whichever is missing with the form's own
// dialog.
startmenu_dialogs_t g_dialogs;
// The locations chosen in this run, newest first: the start menu keeps no
// location files.
std::vector<std::string> g_history;
size_t g_history_cursor = 0;

bool file_exists(const std::string& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool directory_exists(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

// A drive line's choice ("e:") names the drive's directory; other choices are paths.
std::string native_choice(const std::string& choice) {
    if (choice.size() >= 2 && choice[1] == ':') return osi_native_path_str(choice);
    return choice;
}

bool ask(const std::string& text, bool with_cancel) {
    return g_dialogs.message_box ? g_dialogs.message_box(text, with_cancel) : false;
}

// What a program started in the background said on standard error before
// it failed: its waiting thread leaves it here for the menu's idle pass.
std::mutex g_late_mutex;
// Guarded by g_late_mutex; empty means nothing is waiting to be shown.
std::string g_late_failure;

} // namespace

std::vector<std::string> startmenu_wrap_text(const std::string& text, const TFontSpec& font,
                                             int width) {
    TBitmap scratch(1, 1);
    TCanvas* c = scratch.canvas();
    c->font = font;
    auto fits = [&](const std::string& t) {
        return c->text_width(mlgt_to_wide(t.c_str())) <= width;
    };
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
        std::string line;
        size_t at = 0;
        while (at <= paragraph.size()) {
            // The next word with the blank before it.
            const size_t end = std::min(paragraph.find(' ', at + 1), paragraph.size());
            // "ab cd" gives "ab" and then " cd", so joining the words restores the original
            // spacing.
            const std::string word = paragraph.substr(at, end - at);
            if (fits(line + word)) {
                line += word;
            } else {
                if (!line.empty()) lines.push_back(line);
                line = word.substr(word[0] == ' ' ? 1 : 0);
                // A word wider than the line (a long path) is broken after a
                // slash where one fits, else after the last letter that fits.
                while (!line.empty() && !fits(line)) {
                    // Starting at one letter guarantees progress even when the width is too small
                    // for any letter.
                    size_t cut = 1;
                    while (cut < line.size() && fits(line.substr(0, cut + 1)))
                        ++cut;
                    // The slash stays at the end of the upper line. If 8 letters of "/home/user"
                    // fit, the last slash among them is at 5, so cut becomes 6 and the line splits
                    // into "/home/" and "user". A slash at position 0 is passed over, as it would
                    // leave a line with nothing but the slash.
                    const size_t slash = line.rfind('/', cut - 1);
                    if (slash != std::string::npos && slash > 0) cut = slash + 1;
                    lines.push_back(line.substr(0, cut));
                    line.erase(0, cut);
                }
            }
            if (end >= paragraph.size()) break;
            at = end;
        }
        lines.push_back(line);
    }
    return lines;
}

namespace {

// A message box on the form: the text, OK and (when asked) Cancel; Enter
// answers OK, Escape Cancel. A long text is broken into lines that fit.
bool form_message_box(const std::string& text, bool with_cancel) {
    TMainForm* form = MainForm;
    if (!form) return false;
    const double s = form->Scale;
    auto* box = new TPanel(form);
    box->set_bevel(1, 0);
    box->set_color(CL_WHITE);
    TFontSpec f;
    f.name = "Helvetica";
    f.size = std::max(1, static_cast<int>(12 * s));
    const int w = static_cast<int>(360 * s);
    std::string wrapped;
    // A few pixels to spare inside the label on either side.
    for (const std::string& line : startmenu_wrap_text(text, f, w - 24))
        wrapped += (wrapped.empty() ? "" : "\n") + line;
    TBitmap scratch(1, 1);
    scratch.canvas()->font = f;
    const int text_h = scratch.canvas()->text_block_height(mlgt_to_wide(wrapped.c_str()));
    // The box grows with its text, from 140 scaled pixels up to the form's height. At scale 1 a
    // text of 50 gives 140, since 110 is less, and a text of 200 gives 260.
    const int h = std::min(form->height(),
                           std::max(static_cast<int>(140 * s), text_h + static_cast<int>(60 * s)));
    box->set_bounds((form->width() - w) / 2, (form->height() - h) / 2, w, h);
    auto* label = new TLabel(box);
    label->set_font(f);
    label->set_alignment(0);
    label->set_caption(wrapped);
    label->set_bounds(8, 8, w - 16, h - static_cast<int>(50 * s));
    label->set_visible(true);
    // Negative while undecided, then 1 for OK or 0 for Cancel; the loop below waits on it.
    int answer = -1;
    std::vector<TPanel*> buttons;
    const int bw = static_cast<int>(80 * s), bh = static_cast<int>(26 * s);
    const int count = with_cancel ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        auto* b = new TPanel(box);
        b->set_font(f);
        b->set_caption(i == 0 ? "OK" : "Cancel");
        // Equal gaps at both sides and between the buttons: at scale 1 two buttons give (360 -
        // 160) / 3 = 66 and start at 66 and 212, while a single one gets a gap of 140.
        const int gap = (w - count * bw) / (count + 1);
        b->set_bounds(gap + i * (bw + gap), h - bh - static_cast<int>(10 * s), bw, bh);
        b->on_click = [&answer, i](TShiftState) { answer = i == 0 ? 1 : 0; };
        b->set_visible(true);
        buttons.push_back(b);
    }
    // While this is set the form's key handler passes it every key, so function keys cannot start
    // an action behind the box.
    form->modal_key = [&answer, with_cancel](int key) {
        if (key == UK_RETURN || key == UK_ENTER) answer = 1;
        // With no Cancel button Escape counts as OK, so the key closes either kind of box.
        if (key == UK_ESCAPE) answer = with_cancel ? 0 : 1;
    };
    box->set_visible(true);
    box->bring_to_front();
    // Events are handled here until an answer comes, so clicks and keys reach their handlers
    // inside this call.
    while (answer < 0)
        ui_app()->process_messages();
    // The handler refers to the local answer, so it must be gone before this function returns.
    form->modal_key = nullptr;
    box->set_visible(false);
    for (TPanel* b : buttons)
        delete b;
    delete label;
    delete box;
    return answer == 1;
}

void history_rewind() {
    g_history_cursor = 0;
}
const char* history_current() {
    return g_history_cursor < g_history.size() ? g_history[g_history_cursor].c_str() : nullptr;
}
bool history_next() {
    if (g_history_cursor < g_history.size()) ++g_history_cursor;
    return g_history_cursor < g_history.size();
}
int history_add(const char* path) {
    // Dropping an equal entry first keeps the list free of duplicates: adding "b" to "a", "b"
    // gives "b", "a".
    g_history.erase(std::remove(g_history.begin(), g_history.end(), std::string(path)),
                    g_history.end());
    g_history.insert(g_history.begin(), path);
    return 0;
}

std::string run_choose_location(const char* prompt, const char* list, const char* use) {
    TMainForm* form = MainForm;
    if (!form) return "";
    // The installed ports are kept and put back at the end; only the four history entries change
    // in between.
    const screen_ports saved = installed_screen_ports();
    screen_ports ports = saved;
    ports.location_history_rewind = history_rewind;
    ports.location_history_current = history_current;
    ports.location_history_next = history_next;
    ports.location_history_add = history_add;
    install_screen_ports(ports);
    const double s = form->Scale;
    std::string choice;
    {
        // The chooser lives in this block so that it is destroyed before the old ports return.
        TLocationChooser chooser(form);
        chooser.set_caption(prompt);
        TFontSpec f;
        f.name = "Helvetica";
        f.size = std::max(1, static_cast<int>(12 * s));
        f.color = CL_BLACK;
        chooser.set_font(f);
        chooser.set_bounds(static_cast<int>(170 * s), static_cast<int>(240 * s),
                           static_cast<int>(300 * s), static_cast<int>(150 * s));
        char cwd[OSI_PATH_MAX] = "";
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
        chooser.SetListPath(std::string(cwd) + "locations." + list + "." + use);
        osi_new_drive_list();
        chooser.SetDrives(osi_drive_list);
        // A choice whose directory does not exist sends the operator back to the chooser; an empty
        // choice ends the loop and is returned as is.
        do {
            choice = chooser.WaitForChoice();
        } while (!choice.empty() && !directory_exists(native_choice(choice)));
        chooser.set_visible(false);
        if (directory_exists(native_choice(choice))) chooser.SaveChoice();
    }
    install_screen_ports(saved);
    if (MainForm && MainForm->MessageWindow) MainForm->MessageWindow->set_focus();
    // The choice is returned as picked, so a drive is still "e:" and callers pass it through
    // native_choice.
    return choice;
}

std::string in_root(const char* rel) {
    // No separator is added, so the root has to end in a slash.
    return osi_root() + rel;
}

} // namespace

startmenu_paths_t startmenu_paths() {
    startmenu_paths_t p;
    p.mill_exe = in_root("c/zph10/bin/zph10m.exe");
    p.lathe_exe = in_root("c/zph10t/bin/zph10t.exe");
    p.mill_dir = in_root("c/zph10");
    p.lathe_dir = in_root("c/zph10t");
    p.question_file = in_root("c/_install.out");
    p.update_copy = in_root("c/install.sh");
    return p;
}

std::vector<std::string> startmenu_poweroff_command() {
    const char* c = std::getenv("ZPH10_POWEROFF_COMMAND");
    // The setting's words are the program and its arguments; no shell reads them.
    std::vector<std::string> args;
    // An unset or empty setting means the plain command; "sudo poweroff" would give two arguments.
    std::istringstream words(c && *c ? c : "poweroff");
    for (std::string w; words >> w;)
        args.push_back(w);
    // A setting of blanks alone yields no words, and the command must not be empty.
    if (args.empty()) args.push_back("poweroff");
    return args;
}

int startmenu_poweroff() {
    // Waits for the command; its status is returned so that the caller can keep the menu up on
    // failure.
    const int status = cmd_run_wait(startmenu_poweroff_command());
    if (status != 0) ask("Poweroff failed (exit status " + std::to_string(status) + ").", false);
    return status;
}

void startmenu_set_dialogs(const startmenu_dialogs_t& dialogs) {
    g_dialogs = dialogs;
    if (!g_dialogs.choose_location) g_dialogs.choose_location = run_choose_location;
    if (!g_dialogs.message_box) g_dialogs.message_box = form_message_box;
}

std::string choose_location(const char* prompt, const char* list, const char* use) {
    if (!g_dialogs.choose_location) startmenu_set_dialogs(g_dialogs);
    return g_dialogs.choose_location(prompt, list, use);
}

TMainForm::TMainForm(const std::vector<std::string>& args) {
    MainForm = this;
    if (!g_dialogs.choose_location || !g_dialogs.message_box) startmenu_set_dialogs(g_dialogs);
    set_caption("Start Menu");
    set_color(ui_rgb_to_color(0x5f7f9f));
    const double s = Scale;
    Title = new TLabel(this);
    TFontSpec tf;
    tf.name = "Helvetica";
    tf.size = std::max(1, static_cast<int>(20 * s));
    tf.weight = 50;
    tf.color = CL_BLACK;
    Title->set_font(tf);
    Title->set_alignment(0);
    Title->set_transparent(true);
    Title->set_caption(std::string("ZPH10 Start Menu\nv") + VERSION_TEXT);
    const int title_h = 2 * ui_font_pixel_size(tf.size) + 8;
    Title->set_bounds(0, static_cast<int>(16 * s), width(), title_h);
    Title->set_visible(true);
    ErrorMsg = new TLabel(this);
    TFontSpec ef;
    ef.name = "Helvetica";
    ef.size = std::max(1, static_cast<int>(12 * s));
    ef.color = ui_rgb_to_color(0xff0000);
    ErrorMsg->set_font(ef);
    ErrorMsg->set_alignment(0);
    ErrorMsg->set_transparent(true);
    ErrorMsg->set_caption("*** An error has occurred! ***");
    const int eh = ui_font_pixel_size(ef.size) + 4;
    const int etop = Title->top() + title_h + 2 * eh;
    ErrorMsg->set_bounds(0, etop, width(), eh);
    ErrorMsg->set_visible(false);
    MessageWindow = new TListBox(this);
    TFontSpec mf;
    mf.name = "Helvetica";
    mf.size = std::max(1, static_cast<int>(12 * s));
    mf.color = CL_BLACK;
    MessageWindow->set_font(mf);
    MessageWindow->set_color(CL_WHITE);
    const int mtop = etop + 2 * eh;
    MessageWindow->set_bounds(static_cast<int>(80 * s), mtop, static_cast<int>(481 * s),
                              std::max(1, Fkeys[0]->top() - mtop - 2 * eh));
    MessageWindow->set_visible(true);
    FormCreate(args);
}

TMainForm::~TMainForm() {
    // The idle handler holds a pointer to this form, so it must not outlive it.
    if (ui_app()->on_idle) ui_app()->on_idle = nullptr;
    delete MessageWindow;
    delete ErrorMsg;
    delete Title;
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::FormCreate(const std::vector<std::string>& args) {
    const startmenu_paths_t p = startmenu_paths();
    mill_installed = file_exists(p.mill_exe);
    lathe_installed = file_exists(p.lathe_exe);
    RemoveKey(-1);
    // With both controls the mill gets F1 and the lathe F2; a single control gets F1 whichever it
    // is.
    if (mill_installed && lathe_installed) {
        AddKeyFunction(UK_F1, "ZPH10\nMILL", 0, menu_start_mill);
        AddKeyFunction(UK_F1 + 1, "ZPH10\nLATHE", 0, menu_start_lathe);
    } else if (mill_installed) {
        AddKeyFunction(UK_F1, "ZPH10", 0, menu_start_mill);
    } else if (lathe_installed) {
        AddKeyFunction(UK_F1, "ZPH10", 0, menu_start_lathe);
    }
    AddKeyFunction(UK_F1 + 3, "System\nPrompt", 0, menu_command_window);
    AddKeyFunction(UK_F1 + 4, "Edit", 0, menu_start_editor);
    AddKeyFunction(UK_F1 + 6, "Report", 0, menu_report);
    AddKeyFunction(UK_F1 + 7, "Update", 0, menu_update);
    AddKeyFunction(UK_F10, "Poweroff", 0, menu_poweroff);
    for (const std::string& a : args) {
        if (a == "--error") {
            ErrorMsg->set_visible(true);
            error_shown = true;
        } else if (std::string text; file_exists(a) && osi_read_text_native(a, &text)) {
            std::istringstream in(text);
            std::string line;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                MessageWindow->add_item(line);
            }
        }
    }
    if (error_shown) MessageWindow->add_item("Press F7 to generate a report");
    if (mill_installed && lathe_installed) {
        MessageWindow->add_item("Press F1 to start ZPH10 Dazi");
        MessageWindow->add_item("Press F2 to start ZPH10 Lathe");
    } else {
        MessageWindow->add_item("Press F1 to start ZPH10");
    }
    if (!error_shown) {
        for (const char* hint :
             {"Press F4 to start a command window", "Press F5 to start the editor",
              "Press F7 to generate a report", "Press F8 to install an update",
              "Press F10 to poweroff control"})
            MessageWindow->add_item(hint);
    }
    // Shared by the form and the list, whichever has the focus. A key dealt with in the first two
    // branches is handed back as 0.
    auto route = [this](int& key, TShiftState shift) {
        if (modal_key) {
            modal_key(key);
            key = 0;
            return;
        }
        // A function key's action may wait in a dialog of its own: it runs
        // after the key event has returned, so that whatever sent the key
        // goes on and can answer the dialog.
        if (key >= UK_F1 && key <= UK_F10) {
            // Function keys pressed while an action runs are dropped, not saved for later.
            if (!action_running) pending_keys.push_back({key, shift});
            key = 0;
            return;
        }
        CncFormKeyDown(key, shift);
    };
    MessageWindow->on_key_down = route;
    on_key_down = route;
    // Queued keys run before a late failure is shown; each step returns at once while an action is
    // under way.
    ui_app()->on_idle = [this](bool&) {
        run_pending_keys();
        show_late_failure();
    };
    MessageWindow->set_focus();
}

void TMainForm::run_pending_keys() {
    // A dialog opened by an action handles events itself, which can bring the idle pass back here;
    // the flag stops a second action from starting inside the first.
    if (action_running) return;
    while (!pending_keys.empty()) {
        // Copied out and removed before it runs, so that an action handling events finds the queue
        // without its own key.
        auto [key, shift] = pending_keys.front();
        pending_keys.erase(pending_keys.begin());
        action_running = true;
        CncFormKeyDown(key, shift);
        action_running = false;
        // The action may have closed the form; this object is still alive
        // until the program deletes it.
    }
}

std::vector<std::string> TMainForm::messages() const {
    std::vector<std::string> lines;
    for (int i = 0; i < MessageWindow->count(); ++i)
        lines.push_back(MessageWindow->item(i));
    return lines;
}

namespace {

// Starts the control and ends the start menu; when the control's directory or
// its start script is missing the operator is told and the menu stays.
void start_control(const std::string& dir, const char* argument) {
    // The start script is named relative to this directory, so the change has to come first.
    if (chdir(dir.c_str()) != 0) {
        ask("Cannot start the control: its directory " + dir + " is missing.", false);
        return;
    }
    if (!cmd_run_detached({"bin/runcnc.sh", argument})) {
        ask("Cannot start the control: " + dir + "/bin/runcnc.sh is missing or not executable.",
            false);
        return;
    }
    if (MainForm) MainForm->close();
}

} // namespace

void menu_start_mill(int) {
    start_control(startmenu_paths().mill_dir, "--mill");
}

void menu_start_lathe(int) {
    start_control(startmenu_paths().lathe_dir, "--lathe");
}

void menu_command_window(int) {
    if (!cmd_run_detached({"xterm", "-geometry", "103x36+0+0"}))
        ask("Cannot open a command window: xterm is not installed.", false);
}

namespace {

// Starts a script in a session of its own, its standard error kept (the
// base's watched start). The menu does not wait: when the script ends on a
// failure, what it said is left for the idle pass, which shows it after
// `what`. False when it could not be started.
bool start_watched(const std::string& script, const std::string& what) {
    cmd_watch watch;
    if (!cmd_run_watched({script}, &watch)) return false;
    // The thread works on its own copies of the watch and the text, because this function returns
    // while the script may still be running.
    std::thread([watch, what]() mutable {
        std::string said;
        if (!cmd_watch_end(&watch, CMD_WAIT_TO_END, &said)) return;
        // Locked only after the wait is over, so the idle pass is not held up for the length of
        // the script.
        std::lock_guard<std::mutex> lock(g_late_mutex);
        g_late_failure = what + "\n" + said;
    }).detach();
    return true;
}

} // namespace

void TMainForm::show_late_failure() {
    if (action_running) return;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(g_late_mutex);
        // Swapping with an empty string takes the text and clears it in one step. The lock ends
        // before the box opens, so a watcher thread need not wait for the operator's answer.
        text.swap(g_late_failure);
    }
    if (text.empty()) return;
    // Keeps idle passes during the box from starting a queued action.
    action_running = true;
    ask(text, false);
    action_running = false;
}

// The part-program editor; where it is not installed, the installed control's
// own editor script, whose failure (no editor on this machine) is shown.
void menu_start_editor(int) {
    if (cmd_run_detached({"partedit"})) return;
    const startmenu_paths_t p = startmenu_paths();
    // The mill's script is tried first; the lathe's follows if that one is absent or cannot be
    // started.
    for (const std::string& dir : {p.mill_dir, p.lathe_dir}) {
        const std::string script = dir + "/bin/edit.sh";
        if (file_exists(script) && start_watched(script, "The editor script " + script + " failed:")) return;
    }
    ask("Cannot start the editor: neither partedit nor the control's bin/edit.sh is installed.",
        false);
}

void menu_report(int) {
    const std::string chosen = choose_location("Copy report to:", "Report", "source");
    if (chosen.empty()) return;
    const std::string destination = native_choice(chosen);
    if (!directory_exists(destination)) return;
    // The scripts are named relative to the working directory. If the report script is not there,
    // the menu moves to the mill's directory, or to the lathe's when only that is installed.
    if (!file_exists("bin/report.sh")) {
        const startmenu_paths_t p = startmenu_paths();
        if (MainForm && MainForm->mill_installed) {
            if (chdir(p.mill_dir.c_str()) != 0) return;
        } else if (MainForm && MainForm->lathe_installed) {
            if (chdir(p.lathe_dir.c_str()) != 0) return;
        }
    }
    const int prepared = cmd_run_wait({"bin/report.sh"});
    if (prepared != 0) {
        ask("Error making the report! (exit status " + std::to_string(prepared) + ")", false);
        return;
    }
    // The copy script leaves the report in a private stage; the report is
    // written into the destination through the file layer, resolved beneath
    // its drive now, never through a link.
    stage_struct stage;
    // Without a stage the copy is skipped, and -1 leads to the same message as a failed copy.
    const int status = stage_make(&stage) != 0
                           ? -1
                           : stage_run_copy_out(stage, {"bin/report_copy.sh", stage.path}, -1,
                                                "report.zip", (destination + "/report.zip").c_str());
    // Runs after success and failure alike, so the stage does not stay behind.
    stage_remove(&stage);
    ask(status != 0 ? "Error copying files!" : "Report complete.", false);
}

void menu_update(int) {
    const std::string chosen = choose_location("Update From", "update", "source");
    if (chosen.empty()) return;
    const std::string source = native_choice(chosen);
    const std::string script = source + "/install.sh";
    if (!file_exists(script)) {
        ask("Disk is not a valid update disk.", false);
        return;
    }
    const startmenu_paths_t p = startmenu_paths();
    // The script comes from a medium: the operator sees where from and agrees.
    if (!ask("Install the update from " + source + "?", true)) return;
    // A fresh private copy runs, never the medium's file itself.
    auto run = [&](bool abort) {
        // Each pass copies the script again because the copy is deleted after the run; a failed
        // copy returns its code and nothing is executed.
        const int copied = update_copy_script(script, p.update_copy);
        if (copied != 0) return copied;
        std::vector<std::string> args = {p.update_copy, source};
        if (abort) args.push_back("--abort");
        const int status = cmd_run_wait(args);
        unlink(p.update_copy.c_str());
        return status;
    };
    // One pass runs the script. If it leaves a question and the operator agrees, the script is run
    // again from the start; a refusal leads to one abort run, and no question ends the loop. A
    // script that asks once and gets OK therefore runs twice.
    for (bool done = false; !done;) {
        int status = run(false);
        std::string question;
        if (update_take_question(p.question_file, question)) {
            if (!ask(question, true)) {
                status = run(true);
                done = true;
            }
        } else {
            done = true;
        }
        // Checked before done, so this code ends the update even when a question was just agreed
        // to.
        if (status == UPDATE_RESTART_CODE) {
            ask("Update installed. To complete this update the control must be restarted.",
                false);
            startmenu_poweroff();
            return;
        }
        // Results are reported on the last pass only, as a status that came with an agreed
        // question is not final.
        if (done && status == UPDATE_SCRIPT_TOO_LARGE)
            ask("The update script is larger than 1 MiB and was not run.", false);
        else if (done && !update_code_installed(status))
            ask("The update failed (exit status " + std::to_string(status) + ").", false);
    }
}

void menu_poweroff(int) {
    // Cancel leaves the system and the menu as they are.
    if (!ask("Poweroff System?", true)) return;
    // A power-off that failed leaves the menu up.
    if (startmenu_poweroff() == 0 && MainForm) MainForm->close();
}
