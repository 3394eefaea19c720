/*
 * Reads key=value lines into the global path buffers, turns every value into a usable directory
 * and writes the result back. load_paths_file empties the buffers, lets parse_line fill what the
 * file names, reports a missing or incomplete file, and has settle_path check or replace each
 * value before saving. The entries table ties each key to its default and buffer, and both the
 * parser and the writer walk it. An empty buffer means "take the default" between parsing and
 * settling.
 */
#include "zph10/setup/paths_file.h"

#include "zph10/base/clock.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

char vantorix_path[SETUP_PATH_SIZE];
char vtx_post_path[SETUP_PATH_SIZE];
char digitize_path[SETUP_PATH_SIZE];
char cad_path[SETUP_PATH_SIZE];

namespace {

struct path_entry {
    const char* key;
    const char* default_value;
    char* value;
};

path_entry entries[] = {
    {"vantorix_path", "c:\\vantorix\\", vantorix_path},
    {"vtx_post_path", "c:\\zph10\\ncfiles\\", vtx_post_path},
    {"digitize_path", "c:\\zph10\\ncfiles\\", digitize_path},
    {"cad_path", "c:\\zph10\\ncfiles\\", cad_path},
};

// Longer text is cut to 1022 characters plus the terminating zero.
void set_value(char* dst, const std::string& text) {
    std::snprintf(dst, SETUP_PATH_SIZE, "%s", text.c_str());
}

void parse_line(const char* line, bool* set) {
    const char* p = line;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (!*p) return;
    for (size_t i = 0; i < std::size(entries); ++i) {
        // The key may stand anywhere in the line, and the first entry not yet set wins. A repeated
        // key is therefore ignored and its first value stays.
        if (set[i] || !std::strstr(line, entries[i].key)) continue;
        const char* eq = std::strchr(line, '=');
        // A line without "=" leaves its key unset, so the file later counts as incomplete.
        if (!eq) return;
        char word[SETUP_PATH_SIZE] = {};
        if (std::sscanf(eq + 1, "%1022s", word) == 1) set_value(entries[i].value, word);
        // A key with nothing after "=" still counts as found; its buffer stays empty and
        // settle_path supplies the default.
        set[i] = true;
        return;
    }
}

// A directory the paths file may name (and the control may create): a
// drive-letter path whose "." and ".." components never climb above the
// drive's root, so every value stays inside the mapped drive tree.
bool confined_to_drive(const std::string& path) {
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
        return false;
    int depth = 0;
    size_t i = 2;
    // Running up to and including the size lets a bare "c:" pass with one empty component.
    while (i <= path.size()) {
        size_t end = path.find_first_of("\\/", i);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(i, end - i);
        if (part == "..") {
            // The depth is tested at every step, not just at the end: "c:\a\..\b" passes with
            // depths 1, 0, 1, while "c:\a\..\..\b" fails at -1 although it would come back down.
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        i = end + 1;
    }
    return true;
}

void settle_path(path_entry& e) {
    std::string path = e.value[0] ? e.value : e.default_value;
    path = osi_dos_path_str(path);
    // The checks below work on the name without its trailing backslash; it is put back before the
    // value is stored.
    if (path.size() > 1 && path.back() == '\\') path.pop_back();
    bool confined = confined_to_drive(path);
    // An unconfined path is never passed to osi_mkdir, since the test for it comes first in each
    // condition. A name taken by an ordinary file gives way to the default without a message.
    if (!confined || !osi_directory_exists(path)) {
        if (confined && osi_file_exists(path)) {
            path = e.default_value;
        } else if (!confined || osi_mkdir(path.c_str(), 0777) != 0) {
            std::printf("Unable to create directory %s\n", path.c_str());
            std::fflush(stdout);
            delay_ms(1000);
            path = e.default_value;
        }
    }
    if (path.empty() || path.back() != '\\') path += '\\';
    set_value(e.value, path);
}

} // namespace

void load_paths_file(const char* dir) {
    bool set[std::size(entries)] = {};
    // Values from an earlier load must not survive, or a key absent from the file would keep them
    // instead of its default.
    for (auto& e : entries)
        e.value[0] = 0;
    const std::string path = setup_path(dir, "pathm.ini");
    FILE* f = osi_fopen(path.c_str(), "r");
    if (f) {
        char line[1024];
        while (std::fgets(line, sizeof line, f))
            parse_line(line, set);
        osi_fclose(f);
    }
    // Keys it lacks take their defaults: none found is a file that was no
    // paths file, some found one that was cut short.
    const size_t found = static_cast<size_t>(std::count(std::begin(set), std::end(set), true));
    if (!f)
        setup_report_file_fault(path, setup_file_problem_of(path, 0, false));
    else if (found < std::size(entries))
        setup_report_file_fault(path,
                                found > 0 ? SETUP_FILE_CUT_SHORT : setup_file_problem_of(path, 0));
    for (auto& e : entries)
        settle_path(e);
    // Saving comes after settling so that the file holds the corrected paths and all keys.
    save_paths_file(dir);
}

// The text is built complete before the file is touched; true means the replacement succeeded.
bool save_paths_file(const char* dir) {
    std::string text;
    for (const auto& e : entries)
        text += std::string(e.key) + "=" + e.value + "\n";
    return setup_replace_file(dir, "pathm.ini", reinterpret_cast<const uint8_t*>(text.data()),
                              text.size()) == SETUP_WRITE_OK;
}
