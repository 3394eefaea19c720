// Message-log viewer and export: the control's message log and its counts
// report shown page by page in the utility menu's drawing area (newest page
// first on request, lines of a page then bottom up), emptied on request, and
// both copied to another directory.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

constexpr int LOG_MAX_PAGES = 2000;

// Shows the file until the operator leaves (F10 or Esc); reverse starts with
// the newest page.
void view_text_file_paged(const std::string& path, const std::string& heading, bool reverse);
// 0 when both files were copied into destination, 1 otherwise.
int export_message_logs(const std::string& destination);

// One screen line of at most chars_per_line characters (a longer file line
// goes on in the next call); false at the end of the file.
bool log_read_screen_line(FILE* f, int chars_per_line, std::string& line);
// The file position of every page's start; returns the last page's number.
int log_build_page_index(FILE* f, int lines_per_page, int chars_per_line,
                         std::vector<long>& starts);
// The page a viewer key leads to from page in the shown order; -1 for a key
// that is not a paging key.
int log_page_after_key(int key, int page, int last_page, bool reverse);
// The number shown for a page (1 is the first page of the shown order).
int log_shown_page_number(int page, int last_page, bool reverse);
