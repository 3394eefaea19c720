/*
 * Shows a text file page by page and copies the two message log files to another directory. The
 * viewer reads through the file once to note where each page starts, then draws a page by seeking
 * to that position, so indexing and drawing must use the same geometry. A key is tried as a paging
 * key first and as a command after that. Pages are numbered in file order throughout; the reverse
 * view changes only the key directions, the number shown and the order of the lines drawn.
 */
#include "zph10/files/log_viewer.h"

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/files/load_flow.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cstring>

namespace {

// The line length is worked out from the width of a single X, which holds only for a font whose
// characters are all equally wide.
const char* const FIXED_FONT = "misc-fixed";

void viewer_soft_keys() {
    softkey_clear_all();
    const char* captions[] = {tr("@LOG_VIEW_REVERSE_BUTTON"), tr("@LOG_VIEW_PREVIOUS_BUTTON"),
                              tr("@LOG_VIEW_NEXT_BUTTON"),    tr("@LOG_VIEW_TOP_BUTTON"),
                              tr("@LOG_VIEW_BOTTOM_BUTTON"),  tr("@LOG_VIEW_EXIT_BUTTON")};
    const char* names[] = {"F1", "F3", "F4", "F7", "F8", "F10"};
    softkey_set_by_name(captions, names, 6);
}

struct geometry_t {
    int line_height, first_line, lines_per_page, chars_per_line;
};

// Selects the font before measuring it. Two rows are kept for title and heading and one more is
// left free: a text height of 14 gives rows of 16, and a work height of 400 then gives (400 - 32)
// / 16 - 1 = 22 lines. The lower limits of 1 keep a tiny area from giving empty pages or a
// division by zero.
geometry_t page_geometry() {
    mlgt_set_font(FIXED_FONT);
    geometry_t g;
    g.line_height = mlgt_text_height() + 2;
    g.first_line = 2 * g.line_height;
    g.lines_per_page =
        std::max(1, (work_text_height - 2 * g.line_height) / g.line_height - 1);
    const int width = region_work.right - region_work.left;
    g.chars_per_line = std::max(1, (width - 2) / std::max(1, mlgt_text_width("X")));
    return g;
}

void draw_page(FILE* f, const std::string& path, const std::string& heading, int page,
               int last_page, bool reverse, const std::vector<long>& starts,
               const geometry_t& g) {
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    viewer_soft_keys();
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(-1, 0);
    mlgt_set_font("Helvetica");
    char title[1400];
    std::snprintf(title, sizeof title, tr("File: %s    Page %d of %d"), path.c_str(),
                  log_shown_page_number(page, last_page, reverse), last_page + 1);
    mlgt_draw_text(title, 0, 0, 1);
    mlgt_set_font(FIXED_FONT);
    mlgt_draw_text(heading.c_str(), 0, g.line_height, 1);
    std::vector<std::string> lines;
    // Indexing or an earlier page may have read up to the end of the file, so that state is
    // cleared before seeking.
    std::clearerr(f);
    if (std::fseek(f, starts[static_cast<size_t>(page)], SEEK_SET) == 0) {
        std::string line;
        while (static_cast<int>(lines.size()) < g.lines_per_page &&
               log_read_screen_line(f, g.chars_per_line, line))
            lines.push_back(line);
    }
    // The page keeps its place in the file and only its lines are turned round, so the newest line
    // of the newest page comes out on top.
    if (reverse) std::reverse(lines.begin(), lines.end());
    int y = g.first_line;
    for (const auto& l : lines) {
        mlgt_draw_text(l.c_str(), 0, y, 1);
        y += g.line_height;
    }
    UpdateScreen();
}

} // namespace

// False comes only when nothing is left to read; an empty line gives true with an empty string,
// and a last line without a line feed still counts. At 5 characters per line, "abcdefgh" is
// returned as "abcde" and "fgh".
bool log_read_screen_line(FILE* f, int chars_per_line, std::string& line) {
    line.clear();
    int c = std::fgetc(f);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        if (c != '\r') line.push_back(static_cast<char>(c));
        if (static_cast<int>(line.size()) >= chars_per_line) {
            // A full screen line: its line end, when it follows, belongs to it.
            const int next = std::fgetc(f);
            if (next != '\n' && next != EOF) std::ungetc(next, f);
            return true;
        }
        c = std::fgetc(f);
    }
    return true;
}

// Records a page's start before reading its lines, so the returned number is a valid index into
// starts even for an empty file. With 10 lines per page, 25 screen lines give three starts and the
// result 2. Text beyond LOG_MAX_PAGES pages gets no index.
int log_build_page_index(FILE* f, int lines_per_page, int chars_per_line,
                         std::vector<long>& starts) {
    starts.clear();
    std::string line;
    for (int page = 0; page < LOG_MAX_PAGES; ++page) {
        starts.push_back(std::ftell(f));
        for (int n = 0; n < lines_per_page; ++n)
            if (!log_read_screen_line(f, chars_per_line, line)) return page;
    }
    return LOG_MAX_PAGES - 1;
}

// Works on file page numbers, so the reverse view swaps the directions: from page 4 of 0 to 9, F4
// leads to 5, or to 3 in reverse. At either end the page stays the same, which tells the viewer
// that the key was handled.
int log_page_after_key(int key, int page, int last, bool reverse) {
    const int toward_start = reverse ? std::min(page + 1, last) : std::max(page - 1, 0);
    const int toward_end = reverse ? std::max(page - 1, 0) : std::min(page + 1, last);
    switch (key) {
    case KEY_F3:
    case KEY_PGUP:
        return toward_start;
    case KEY_F4:
    case KEY_PGDN:
        return toward_end;
    case KEY_F7:
    case KEY_HOME:
        return reverse ? last : 0;
    case KEY_F8:
    case KEY_END:
        return reverse ? 0 : last;
    default:
        return -1;
    }
}

int log_shown_page_number(int page, int last, bool reverse) {
    // With last = 9 in reverse, page 9 is shown as 1 and page 0 as 10.
    return reverse ? last - page + 1 : page + 1;
}

void view_text_file_paged(const std::string& path, const std::string& heading, bool reverse) {
    FILE* f = osi_fopen(path.c_str(), "rt");
    if (!f) return;
    const geometry_t g = page_geometry();
    std::vector<long> starts;
    const int last = log_build_page_index(f, g.lines_per_page, g.chars_per_line, starts);
    // No page has the number -1, so setting drawn to it forces a redraw, both at the start and
    // later when the page number itself has not changed.
    int page = reverse ? last : 0, drawn = -1;
    bool erase = false, done = false;
    while (!done) {
        if (page != drawn) {
            draw_page(f, path, heading, page, last, reverse, starts, g);
            drawn = page;
        }
        int key = 0;
        wait_for_key(&key);
        const int next = log_page_after_key(key, page, last, reverse);
        if (next >= 0) {
            page = next;
            continue;
        }
        switch (key) {
        case KEY_F10:
        case KEY_ESC:
            done = true;
            break;
        case KEY_F1:
            reverse = !reverse;
            drawn = -1;
            break;
        case KEY_SHIFT_F2:
            if (dlg_box_yes_no(tr("@ERASE_LOG_FILE_DIALOG")) == 1) {
                erase = true;
                done = true;
            } else {
                drawn = -1;
            }
            break;
        default:
            show_message(tr("@ERR_INVALID_KEY"), 300);
            break;
        }
    }
    // The file is closed before it is emptied; the erase request is only remembered inside the
    // loop.
    std::fclose(f);
    if (erase) {
        // Emptied through the one writer: a link at the name is replaced.
        safe_write_file(path.c_str(), "", 0);
    }
    // The font setting outlives this function, and drawing a page leaves the fixed font selected.
    mlgt_set_font("Helvetica");
}

int export_message_logs(const std::string& destination) {
    std::string dest = osi_native_path_str(destination);
    if (dest.empty() || dest.back() != '/') dest += '/';
    const std::string home = load_home_native();
    for (const char* name : {"msg_log.txt", "msg_cnt.txt"}) {
        char buf[400];
        std::snprintf(buf, sizeof buf, tr("@COPYING_FILES_MESSAGE"), name);
        show_message(buf, 0);
        // The copying stops at the first failure, so msg_log.txt may already be at the destination
        // when 1 is returned. The home directory is joined without a separator and must end in
        // one.
        const int r = safe_copy_file((home + name).c_str(), (dest + name).c_str());
        show_message("", -1);
        if (r != 0) {
            show_message_wait_key(tr("@COPYING_ERROR_MESSAGE"));
            show_message("", -1);
            return 1;
        }
    }
    show_message_wait_key(tr("@LOG_EXPORT_COMPLETE_MSG"));
    show_message("", -1);
    return 0;
}
