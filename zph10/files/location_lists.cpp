/*
 * Keeps three doubly linked lists of paths in one global set, each walked through a cursor of its
 * own. A load empties the set, builds the file names and reads the lists; the save functions reuse
 * those names, so a save needs an earlier load. Changes stay in memory until a save function is
 * called. The last function hands the list operations to the screens as a table of callbacks,
 * which pass plain path strings instead of entries.
 */
#include "zph10/files/location_lists.h"

#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/files/files_ports.h"
#include "zph10/screen/location_chooser.h"
#include "zph10/screen/screen_ports.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

location_lists_t location_lists;

namespace {

// The next pointer is read before its entry is deleted. Resetting the list afterwards leaves no
// dangling first, last or cursor, so freeing an empty or already freed list does nothing.
void free_list(location_list& list) {
    location_entry* e = list.first;
    while (e) {
        location_entry* next = e->next;
        delete e;
        e = next;
    }
    list = location_list{};
}

// Overwrites both links of the entry, so it must not be in a list at this point. In an empty list
// it becomes first and last at once. The cursor is left to the caller.
void link_front(location_list& list, location_entry* e) {
    e->prev = nullptr;
    e->next = list.first;
    if (list.first)
        list.first->prev = e;
    else
        list.last = e;
    list.first = e;
}

// Takes the entry out without freeing it; the caller then links it again or deletes it. A missing
// neighbour means the entry was an end of the list, so that end moves instead. The cursor is not
// adjusted here.
void unlink(location_list& list, location_entry* e) {
    if (e->prev)
        e->prev->next = e->next;
    else
        list.first = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        list.last = e->prev;
    e->next = e->prev = nullptr;
}

// Both links start as null because the entry is value-initialised. A path longer than 1022
// characters is cut to fit, and the result is null when memory runs out.
location_entry* new_entry(const char* path) {
    auto* e = new (std::nothrow) location_entry{};
    if (e) std::snprintf(e->path, sizeof e->path, "%s", path);
    return e;
}

// Reads one list file: a line per path, at most 254 characters of it, one
// trailing backslash dropped; a last line without a line feed is not read.
int read_list(const char* file, location_list& list) {
    // A list file that cannot be opened counts as an empty list, not as an error; only lack of
    // memory returns 1, and the entries read before that stay in the list.
    FILE* f = osi_fopen(file, "r");
    if (!f) return 0;
    int result = 0;
    char line[255];
    while (!osi_read_line(f, line, sizeof line)) {
        const size_t n = std::strlen(line);
        if (n > 0 && line[n - 1] == '\\') line[n - 1] = '\0';
        location_entry* e = new_entry(line);
        if (!e) {
            result = 1;
            break;
        }
        // Appending at the end keeps the order of the file, which for the history means most
        // recent first.
        e->prev = list.last;
        if (list.last)
            list.last->next = e;
        else
            list.first = e;
        list.last = e;
    }
    osi_fclose(f);
    list.cursor = list.first;
    return result;
}

void file_name(char* out, size_t size, const char* dir, const char* first, const char* second,
               const char* kind) {
    // No separator is added after dir: "/d/" with "a", "b" and "history" gives
    // "/d/locations.a.b.history".
    std::snprintf(out, size, "%s%s.%s.%s.%s", dir, "locations", first, second, kind);
}

// Writes a list file through the one writer, so that a failed write keeps the
// old list.
template <typename Fn> void write_replacing(const char* file, Fn write) {
    // The name is empty until a load has built it, so a save before the first load writes nothing.
    if (!file[0]) return;
    safe_write_struct w;
    FILE* f = safe_write_open(&w, file);
    if (!f) return;
    write(f);
    safe_write_finish(&w, true);
}

} // namespace

// Stops at the first list that runs out of memory, leaving the later ones empty. Only the static
// file's name is local, since the other two are needed again for saving.
int location_lists_load(const char* directory, const char* first_name, const char* second_name) {
    location_lists_free();
    char static_file[sizeof location_lists.history_file];
    file_name(location_lists.history_file, sizeof location_lists.history_file, directory,
              first_name, second_name, "history");
    file_name(location_lists.default_file, sizeof location_lists.default_file, directory,
              first_name, second_name, "default");
    file_name(static_file, sizeof static_file, directory, first_name, second_name, "static");
    if (read_list(location_lists.history_file, location_lists.history)) return 1;
    if (read_list(location_lists.default_file, location_lists.default_list)) return 1;
    return read_list(static_file, location_lists.static_list);
}

// Frees the entries but leaves the file names set, so a save after this call would replace the
// stored list with an empty one.
void location_lists_free() {
    free_list(location_lists.history);
    free_list(location_lists.default_list);
    free_list(location_lists.static_list);
}

void location_history_rewind() {
    location_lists.history.cursor = location_lists.history.first;
}
void location_static_rewind() {
    location_lists.static_list.cursor = location_lists.static_list.first;
}
location_entry* location_history_current() {
    return location_lists.history.cursor;
}
location_entry* location_default_current() {
    return location_lists.default_list.cursor;
}
location_entry* location_static_current() {
    return location_lists.static_list.cursor;
}
// True means the cursor moved, even when it moved past the end, so the caller still has to test
// the current entry for null. With two entries the first two calls return true and the third
// returns false.
bool location_history_next() {
    location_entry*& c = location_lists.history.cursor;
    if (!c) return false;
    c = c->next;
    return true;
}
bool location_static_next() {
    location_entry*& c = location_lists.static_list.cursor;
    if (!c) return false;
    c = c->next;
    return true;
}
int location_history_count() {
    int n = 0;
    for (location_entry* e = location_lists.history.first; e; e = e->next)
        ++n;
    return n;
}

// A known path keeps its entry, which moves to the front: adding C to A, B, C gives C, A, B. The
// comparison is exact, including case. Each successful add also puts the cursor back on the first
// entry.
int location_history_add(const char* path) {
    location_list& h = location_lists.history;
    location_entry* e = h.first;
    while (e && std::strcmp(e->path, path) != 0)
        e = e->next;
    if (e) {
        unlink(h, e);
    } else if (location_history_count() >= LOCATION_HISTORY_MAX) {
        // The oldest path is forgotten; its entry carries the new one.
        e = h.last;
        unlink(h, e);
        std::snprintf(e->path, sizeof e->path, "%s", path);
    } else {
        e = new_entry(path);
        if (!e) return 1;
    }
    link_front(h, e);
    h.cursor = h.first;
    return 0;
}

void location_history_delete() {
    location_list& h = location_lists.history;
    location_entry* e = h.cursor;
    if (!e) return;
    // The cursor has to move before unlink clears the links. In A, B, C, deleting B leads to C,
    // and deleting C then leads to A; deleting the only entry leaves no cursor.
    h.cursor = e->next ? e->next : e->prev;
    unlink(h, e);
    delete e;
}

// Only the first entry counts as the default. It is rewritten in place when there is one, so
// pointers to it and the cursor stay valid.
int location_default_set(const char* path) {
    location_list& d = location_lists.default_list;
    if (d.first) {
        std::snprintf(d.first->path, sizeof d.first->path, "%s", path);
        return 0;
    }
    location_entry* e = new_entry(path);
    if (!e) return 1;
    link_front(d, e);
    d.cursor = e;
    return 0;
}

void location_history_save() {
    int n = 0;
    // The limit is applied again here because loading sets none: a history file with 20 lines is
    // read in full but saved with the first 15.
    write_replacing(location_lists.history_file, [&n](FILE* f) {
        for (location_entry* e = location_lists.history.first; e && n < LOCATION_HISTORY_MAX;
             e = e->next, ++n)
            std::fprintf(f, "%s\n", e->path);
    });
}

void location_default_save() {
    write_replacing(location_lists.default_file, [](FILE* f) {
        if (location_lists.default_list.first)
            std::fprintf(f, "%s\n", location_lists.default_list.first->path);
    });
}

// Each wrapper turns a cursor past the end into a null string. The strings point into the entries,
// so they last only until the entry is deleted, reused or freed by the next load.
void files_screen_ports(screen_ports& ops) {
    ops.location_default_current = [] {
        location_entry* e = location_default_current();
        return e ? static_cast<const char*>(e->path) : nullptr;
    };
    ops.location_static_rewind = location_static_rewind;
    ops.location_static_current = [] {
        location_entry* e = location_static_current();
        return e ? static_cast<const char*>(e->path) : nullptr;
    };
    ops.location_static_next = location_static_next;
    ops.location_history_rewind = location_history_rewind;
    ops.location_history_current = [] {
        location_entry* e = location_history_current();
        return e ? static_cast<const char*>(e->path) : nullptr;
    };
    ops.location_history_next = location_history_next;
    ops.location_history_delete = location_history_delete;
    ops.location_history_add = location_history_add;
    ops.location_history_save = location_history_save;
    ops.location_default_set = location_default_set;
    ops.location_default_save = location_default_save;
}
