/*
 * Offers the CAM choices on function keys, runs a built-in choice in place and prepares an
 * external one by writing its command lines to a script. cam_menu creates the list file when there
 * is none, reads its entries, hides the readout and status windows and hands the entries to the
 * menu screen. The list is read again when an external entry is chosen: write_cam_script finds it
 * by counting, so both readings must agree on what an entry line is and on how many built-in
 * choices come first. Once the menu has closed, the key-ahead file is written whatever was chosen.
 */
#include "zph10/shell/cam_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/dxf/dxf_form.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/shell/later_features.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/main_window.h"
#include "zph10/shell/op_window.h"
#include "zph10/shell/status_display.h"

namespace {

constexpr size_t LINE_MAX_CHARS = 200;
constexpr int MENU_MAX = 10;
// The list's format by example: a heading of label, colon and description at the left margin, then
// the command lines, each indented by a space or a tab.
const char* const DEFAULT_ENTRY =
    "Kavrst:Kavresto\n cd /cncroot/c/zq\n /cncroot/c/zq/zq.exe\n cd /cncroot/c/zph10\n";

std::string in_home(const char* name) {
    return std::string(home_dir) + name;
}

void error(const char* key) {
    show_message(tr(key), 3000);
}

// One line without its line end (LF or CR LF), cut to 200 characters; false
// at the end of the file.
bool read_line(FILE* f, std::string* line) {
    line->clear();
    int c;
    // Tells an empty line, which returns true with empty text, from the end of the file. A last
    // line without a line end is delivered too.
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        line->push_back(static_cast<char>(c));
    }
    if (!any) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    // The whole line has been consumed by now, so what lies beyond the limit is dropped and does
    // not come back as the next line.
    if (line->size() > LINE_MAX_CHARS) line->resize(LINE_MAX_CHARS);
    return true;
}

// An empty line gives false, as a heading does. Callers skip empty lines first, or they would
// count as entries.
bool is_command_line(const std::string& line) {
    return line[0] == ' ' || line[0] == '\t';
}

// Needs both settings: value 4 set in parameter 19 and a non-zero parameter 45. With 19 = 6 and 45
// = 0 there is no contour entry.
bool contour_entry() {
    return machine_info && (parm_int(machine_info->p[19]) & 4) && machine_info->p[45] != 0;
}

// Replaces path with bytes. Returns 0, or the message key of the failure.
const char* replace_file(const std::string& path, const std::string& bytes) {
    safe_write_struct w;
    FILE* f = safe_write_open(&w, path.c_str());
    if (!f) return "@ERR_OPEN_FILE";
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Called after a short write too, so that what safe_write_open began is ended on each path.
    if (safe_write_finish(&w, written) != 0) return "@ERR_WRITE_FILE";
    return nullptr;
}

} // namespace

std::string cam_list_path() {
    return in_home("zph10cams.txt");
}
std::string cam_script_path() {
    return in_home("zph10cam.sh");
}
std::string cam_keyahead_path() {
    return in_home(".zph10.tf");
}

// Must equal the number of labels run_menu_screen adds before the list's own, since
// write_cam_script subtracts it from the menu position.
int cam_builtin_count() {
    return contour_entry() ? 3 : 2;
}

// On a heading without a colon the reading stops with false, but the entries collected before it
// stay in the vector.
bool read_cam_list(std::vector<cam_entry_t>* entries) {
    entries->clear();
    FILE* f = osi_fopen(cam_list_path().c_str(), "rb");
    if (!f) {
        error("@ERR_OPEN_FILE");
        return false;
    }
    std::string line;
    bool ok = true;
    while (read_line(f, &line)) {
        if (line.empty() || is_command_line(line)) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error("@CAM_FILE_ERR");
            ok = false;
            break;
        }
        // Split at the first colon: "A:B:C" gives the label "A" and the name "B:C".
        entries->push_back({line.substr(0, colon), line.substr(colon + 1)});
    }
    std::fclose(f);
    return ok;
}

bool write_keyahead_file() {
    uint8_t bytes[5] = {0x1A};
    le::put_u16(bytes, 1, 500);
    le::put_u16(bytes, 3, 0);
    // 500 is 0x01F4, so the bytes are 1A F4 01 00 00. The explicit length keeps the zero bytes, at
    // which a plain C string would end.
    if (const char* failure =
            replace_file(cam_keyahead_path(), std::string(reinterpret_cast<char*>(bytes), 5))) {
        error(failure);
        return false;
    }
    return true;
}

bool write_cam_script(int n) {
    FILE* f = osi_fopen(cam_list_path().c_str(), "rb");
    if (!f) {
        error("@ERR_OPEN_FILE");
        return false;
    }
    // With 2 built-in entries, F3 is n = 3 and wants the list's entry 1. An n within the built-in
    // ones gives 0 or less, which the count never matches.
    const int wanted = n - cam_builtin_count();
    int entry = 0;
    bool found = false;
    std::string script, line;
    while (read_line(f, &line)) {
        if (line.empty()) continue;
        if (!is_command_line(line)) {
            // The next heading ends the wanted entry's commands. Up to there each heading must be
            // counted, even one without commands.
            if (found) break;
            found = ++entry == wanted;
            continue;
        }
        if (found) script += line + "\n";
    }
    std::fclose(f);
    // Reached when the list has fewer entries than wanted. An entry without command lines is found
    // and gives an empty script.
    if (!found) {
        error("@ERR_READ_FILE");
        return false;
    }
    if (const char* failure = replace_file(cam_script_path(), script)) {
        error(failure);
        return false;
    }
    return true;
}

namespace {

// Shows the menu and runs it; true when an external program is to run.
bool run_menu_screen(const std::vector<cam_entry_t>& file_entries) {
    std::vector<std::string> labels, names;
    labels.push_back(tr("VTX"));
    names.push_back(tr("Vantorix"));
    labels.push_back(tr("Engrave"));
    names.push_back(tr("DXF Engraving"));
    const int contour_key = contour_entry() ? KEY_F3 : 0;
    if (contour_key) {
        labels.push_back(tr("Contour"));
        names.push_back(tr("DXF Contouring"));
    }
    const int builtins = static_cast<int>(labels.size());
    for (const auto& e : file_entries) {
        // There are ten function keys: after 3 built-in entries the first 7 of the list are shown,
        // and the rest get no key.
        if (static_cast<int>(labels.size()) >= MENU_MAX) break;
        labels.push_back(e.label);
        names.push_back(e.name);
    }
    const int count = static_cast<int>(labels.size());

    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    const char* title = tr("@CAM_SELECTION");
    draw_centered_texts(&title, 1, 0);
    std::vector<std::string> described;
    std::vector<const char*> label_ptrs, described_ptrs;
    int label_width = 0, widest = 0;
    for (int i = 0; i < count; ++i) {
        described.push_back(" - " + names[i]);
        label_width = std::max(label_width, mlgt_text_width(labels[i].c_str()));
    }
    // The pointers are taken in a second loop because a growing vector moves its strings, which
    // can leave earlier c_str() results dangling.
    for (int i = 0; i < count; ++i) {
        label_ptrs.push_back(labels[i].c_str());
        described_ptrs.push_back(described[i].c_str());
        widest = std::max(widest, 70 + mlgt_text_width(described[i].c_str()));
    }
    widest = std::max(widest, label_width);
    // Descriptions start 70 to the right of the labels. One 230 wide makes a row of 300, which in
    // a region 640 wide starts at x = 170.
    const int x = ((region_work.right - region_work.left) - widest) / 2;
    mlgt_set_text_justify(-1, 0);
    draw_texts(label_ptrs.data(), count, x, 30);
    draw_texts(described_ptrs.data(), count, x + 70, 30);
    softkey_clear_all();
    static const char* const fnames[MENU_MAX] = {"F1", "F2", "F3", "F4", "F5",
                                                 "F6", "F7", "F8", "F9", "F10"};
    softkey_set_by_name(label_ptrs.data(), fnames, count);

    for (;;) {
        int key = 0;
        wait_for_key(&key);
        int redraw = 0;
        idle_hot_keys(&key, 29, &redraw);
        if (key == 0) continue;
        if (key == KEY_ESC) return false;
        if (key == KEY_F1) {
            vantorix_main();
            return false;
        }
        // Without contouring F3 belongs to the list's first entry and must fall through to the
        // code below.
        if (key == KEY_F2 || (contour_key && key == contour_key)) {
            dxf_contouring_mode = key == contour_key;
            dxf_import_from_cam();
            dxf_contouring_mode = 0;
            return false;
        }
        // Relies on consecutive codes for F1 to F10. F4 gives n = 4, which after 3 built-in
        // entries is the list's first.
        const int n = key - KEY_F1 + 1;
        if (n > builtins && n <= count) return write_cam_script(n);
        if (!handle_override_keys(key, &redraw)) show_message(tr("@ERR_INVALID_KEY"), 300);
    }
}

} // namespace

bool cam_menu() {
    current_screen_id = 20;
    const std::string list = cam_list_path();
    if (osi_access(list.c_str(), 0) != 0) {
        // A fresh list: the default entry when its program is installed.
        const bool zq = osi_access("c:\\zq\\zq.exe", 0) == 0;
        // Even an empty file lets read_cam_list succeed, and the menu then has the built-in
        // entries alone. A failure here shows its message and leaves it to read_cam_list to stop.
        if (const char* failure = replace_file(list, zq ? DEFAULT_ENTRY : "")) error(failure);
    }
    std::vector<cam_entry_t> entries;
    if (!read_cam_list(&entries)) return false;
    // The readout and the status windows give the screen to the menu.
    const bool statwin_was_shown = statwin_is_shown();
    const bool dro_was_shown = dro_is_visible();
    // The shown states must be read before these calls hide the windows, or nothing would be
    // brought back below.
    dro_update(0);
    statwin_update(0);
    op_window(0, "");
    const bool result = run_menu_screen(entries);
    if (!result) {
        scr_set_viewport(region_work);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        if (statwin_was_shown) {
            op_window(1, "");
            statwin_update(2);
        }
        if (dro_was_shown) dro_update(1);
    }
    // A failure here turns the result to false, so the control does not end without its key-ahead
    // file.
    if (!write_keyahead_file()) return false;
    return result;
}
