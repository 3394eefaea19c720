/*
 * Builds sorted lists of drives, folders, files, recent paths and single entries, and threads them
 * into one browse chain that a screen walks through a single current position. Entries belong to
 * the list they were inserted into, while a second pair of links joins them across lists. The
 * usual order is to free the old lists, read the new ones, then build the chain, which leaves the
 * position on its last entry. Freeing through free_file_list drops the whole chain, so it must be
 * built again before browsing. The drive part decides which mapped drives are usable now and
 * describes them.
 */
#include "zph10/files/dirlist.h"

#include "zph10/base/commands.h"
#include "zph10/base/drive_resolver.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/outside_names.h"
#include "zph10/files/location_lists.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/message_window.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <sstream>
#include <vector>

// Each list owns its entries and is filled in name order by dirlist_insert. selected_files_list is
// only a holding place: it is not part of the browse chain, and free_file_list does not touch it.
dirlist_head drive_list, single_entry_list, recent_list, subdirectory_list, file_list,
    selected_files_list;
// The browse position shared by the file_item functions; null means there is no position, and
// build_file_item_chain then starts a new chain.
dirlist_entry* file_item_current = nullptr;

namespace {

// Ends of the browse chain as last built.
dirlist_entry* chain_first = nullptr;
dirlist_entry* chain_last = nullptr;

std::string mounts_path_setting, scsi_path_setting;

// Cuts the text to fit and terminates it within `size`, the full size of the target array; a null
// text becomes an empty one.
void copy_cut(char* out, const char* text, size_t size) {
    std::snprintf(out, size, "%s", text ? text : "");
}

// The message line of the screen, when one is drawn.
void message_line(const char* key) {
    if (scr_graphics_started) message_window_text(tr(key), 1);
}
void message_line_off() {
    if (scr_graphics_started) message_window_text("", 0);
}

// A path set by dirlist_set_system_paths wins, then a non-empty environment variable, then the
// system's own file. scsi_path follows the same order.
std::string mounts_path() {
    if (!mounts_path_setting.empty()) return mounts_path_setting;
    const char* env = std::getenv("ZPH10_MOUNTS");
    return env && *env ? env : "/proc/mounts";
}
std::string scsi_path() {
    if (!scsi_path_setting.empty()) return scsi_path_setting;
    const char* env = std::getenv("ZPH10_PROC_SCSI");
    return env && *env ? env : "/proc/scsi/scsi";
}

// True when the drive's root is a directory the process can enter; the
// current directory is left as it was.
bool root_can_be_entered(char letter) {
    char root[OSI_PATH_MAX];
    osi_drive_root(letter, root);
    if (!root[0]) return false;
    char saved[OSI_PATH_MAX];
    if (!getcwd(saved, sizeof saved)) saved[0] = '\0';
    // Entering the directory is itself the test: it fails for a missing root, for something that
    // is not a directory and for one without search permission. The current directory belongs to
    // the whole process, hence the step back.
    const bool ok = chdir(root) == 0;
    if (ok && saved[0] && chdir(saved) != 0) {
        // The remembered directory vanished meanwhile: nothing to go back to.
    }
    return ok;
}

// A USB stick counts only while the mount table lists its mount directory
// (or the drive directory itself); without a readable table the root test
// alone decides.
bool usb_mounted(const drive_map_struct& row) {
    std::string table;
    if (!osi_read_text_native(mounts_path(), &table)) return true;
    std::istringstream f(table);
    std::string mount = row.mount_dir;
    // The table lists mount points without a trailing slash, so "/mnt/usb/" must become "/mnt/usb"
    // before the exact comparison; a lone "/" is kept.
    while (mount.size() > 1 && mount.back() == '/')
        mount.pop_back();
    std::string line;
    while (std::getline(f, line)) {
        // A line of the table begins with the device and the mount point, separated by blanks; the
        // words after them are not needed.
        std::istringstream words(line);
        std::string device, point;
        words >> device >> point;
        if (!point.empty() && (point == mount || point == row.drive_path)) return true;
    }
    return false;
}

const drive_map_struct* device_of(char letter) {
    // A row with letter 0 has no drive assigned and must not match, even when the caller passes 0.
    // The first row with the letter wins, and the letter's case counts.
    for (int i = 0; i < osi_drive_map_count; ++i)
        if (osi_drive_map[i].letter != 0 && osi_drive_map[i].letter == letter)
            return &osi_drive_map[i];
    return nullptr;
}

// The mount test comes before the root test because a mount directory can exist and be entered
// with no stick mounted on it.
bool usb_usable(const drive_map_struct& row) {
    return row.device_class == "usb_storage" && row.letter != 0 && usb_mounted(row) &&
           root_can_be_entered(row.letter);
}

void unlink_chain() {
    chain_first = chain_last = nullptr;
    file_item_current = nullptr;
}

// Rewrites both chain links of each entry it adds, so links left from an earlier chain do no harm.
// The position ends on the last entry added; an empty list changes nothing. A list must be
// appended only once per chain, since a second time would link its entries into a loop.
void append_to_chain(dirlist_head* list) {
    for (dirlist_entry* e = list->first; e; e = e->next) {
        e->chain_prev = chain_last;
        e->chain_next = nullptr;
        if (chain_last)
            chain_last->chain_next = e;
        else
            chain_first = e;
        chain_last = e;
        file_item_current = e;
    }
}

// The recent list is never chained alone here; see build_file_item_chain.
dirlist_head* list_of_kind(int kind) {
    switch (kind) {
    case 1:
        return &subdirectory_list;
    case 2:
        return &drive_list;
    case 3:
        return &file_list;
    case 4:
        return &single_entry_list;
    default:
        return &recent_list;
    }
}

// An entry's kind is known only by the address of its owning list, so code that moves entries to
// another list must set their owner again.
bool owned_by(const dirlist_head* list) {
    return file_item_current && file_item_current->owner == list;
}

// The directory part of a drive-letter pattern, up to its last backslash.
std::string directory_part(const char* pattern) {
    // For "c:\jobs\*.nc" this gives "c:\jobs\", which is put before each name found, so that
    // entries carry drive-letter paths although the folder is read by its native path.
    const char* bs = std::strrchr(pattern, '\\');
    if (!bs) return ".\\";
    return std::string(pattern, static_cast<size_t>(bs - pattern + 1));
}

} // namespace

// An empty string takes the setting back, so that the environment variable or the default path
// applies again.
void dirlist_set_system_paths(const std::string& mounts, const std::string& scsi) {
    mounts_path_setting = mounts;
    scsi_path_setting = scsi;
}

bool dirlist_host_name_ok(const std::string& host) {
    // A leading hyphen would read as an option of the script.
    if (host.empty() || host[0] == '-') return false;
    // Slashes, blanks, underscores and shell signs are refused along with everything else outside
    // this set. The cast is needed because isalnum is undefined for negative char values.
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    return true;
}

// ---- list building ----

int dirlist_insert(const char* name, const char* path, int selected, int attributes, int time,
                   int size, int tag, dirlist_head* list) {
    // Running out of memory is reported as 1 with the list unchanged, which callers pass on as a
    // failed read.
    auto* e = new (std::nothrow) dirlist_entry{};
    if (!e) return 1;
    copy_cut(e->name, name, sizeof e->name);
    copy_cut(e->path, path, sizeof e->path);
    e->selected = selected;
    e->attributes = attributes;
    e->time = time;
    e->size = size;
    e->tag = tag;
    e->owner = list;
    // Before the first node whose name compares greater: equal names keep
    // their insertion order.
    dirlist_entry* at = list->first;
    // Names are compared without regard to case. With "A.nc" and "c.nc" present, "b.nc" stops at
    // "c.nc" and is linked before it; with no greater name, `at` is null and the entry becomes the
    // last. Duplicates are kept.
    while (at && strcasecmp(at->name, e->name) <= 0)
        at = at->next;
    e->next = at;
    e->prev = at ? at->prev : list->last;
    if (e->prev)
        e->prev->next = e;
    else
        list->first = e;
    if (at)
        at->prev = e;
    else
        list->last = e;
    return 0;
}

// Adds the entries matching the last part of the pattern to what the list already holds. A folder
// that cannot be opened gives 0 and adds nothing; 2 means memory ran out, with the entries added
// so far left in the list.
int dirlist_read_directory(const char* pattern, int selected, int mask, bool include_dot,
                           dirlist_head* list) {
    const std::string dir_part = directory_part(pattern);
    const std::string native = osi_native_path_str(pattern);
    const size_t slash = native.find_last_of('/');
    const std::string native_dir = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    const std::string glob = slash == std::string::npos ? native : native.substr(slash + 1);
    // Listed as resolved beneath its drive: a folder named outside every
    // drive (or reached through a link) lists nothing, as a missing one.
    if (!drv_names_a_drive(pattern)) return 0;
    drv_place_struct place;
    if (osi_resolve(native_dir.c_str(), &place) != 0) return 0;
    const int fd = drv_open(place, O_RDONLY | O_DIRECTORY);
    // The open descriptor stays valid without the resolved place, so the place is released before
    // the result is tested and no return path can miss it.
    drv_release(&place);
    if (fd < 0) return 0;
    // From here the stream owns the descriptor and closedir closes it; only when fdopendir fails
    // must it be closed by hand.
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return 0;
    }
    std::vector<std::string> names;
    while (dirent* de = readdir(d))
        names.emplace_back(de->d_name);
    // Directory order is arbitrary. Sorting by bytes first gives names that differ only in case a
    // fixed order, since dirlist_insert keeps the insertion order of equal names: "A.nc" then
    // comes before "a.nc".
    std::sort(names.begin(), names.end());
    int result = 0;
    for (const std::string& name : names) {
        if (fnmatch(glob.c_str(), name.c_str(), 0) != 0) continue;
        // Hidden entries (temporary copies, the system's own) are not shown;
        // "." and ".." are.
        if (name[0] == '.' && name != "." && name != "..") continue;
        // Each entry as it stands in the folder listed: a link is never a
        // folder to enter or choose, whatever it points at.
        struct stat st {};
        if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const int attributes = S_ISDIR(st.st_mode) ? FA_DIRECTORY : FA_ARCHIVE;
        // Only two attribute values arise here, directory or archive; a mask of 0 lets both
        // through.
        if (mask != 0 && (attributes & mask) == 0) continue;
        if (!include_dot && name == ".") continue;
        // The entry keeps size and time as int, so larger values are held at the limit: a file of
        // 3000000000 bytes is listed with 2147483647.
        const long long size = st.st_size > INT32_MAX ? INT32_MAX : st.st_size;
        const long long time = st.st_mtime > INT32_MAX ? INT32_MAX : st.st_mtime;
        if (dirlist_insert(name.c_str(), (dir_part + name).c_str(), selected, attributes,
                           static_cast<int>(time), static_cast<int>(size), 0, list) != 0) {
            result = 2;
            break;
        }
    }
    closedir(d);
    return result;
}

// `directory` must end with its backslash, because the "*" is appended directly;
// read_directory_lists sees to that.
int dirlist_read_subdirectories(const char* directory, int selected, bool include_dot) {
    const std::string pattern = std::string(directory) + "*";
    return dirlist_read_directory(pattern.c_str(), selected, FA_DIRECTORY, include_dot,
                                  &subdirectory_list);
}

// The mask must hold a bit besides FA_DIRECTORY: taking that bit away could otherwise leave 0,
// which means no filtering and would let folders into the file list.
int dirlist_read_files(const char* pattern, int selected, int mask) {
    return dirlist_read_directory(pattern, selected, mask & ~FA_DIRECTORY, false, &file_list);
}

int dirlist_add_single_entry(const char* path, int tag) {
    return dirlist_insert(path, path, 0, FA_DIRECTORY, 0, 0, tag, &single_entry_list);
}

// The running index is stored as the entry's time, because insertion orders the list by name.
// Sorting by date ascending brings back the original order: with two static and three history
// entries, the static ones get 0 and 1 and the history 2 to 4.
int dirlist_read_recent(int attributes) {
    int index = 0;
    auto add = [&](const char* path) {
        const char* bs = std::strrchr(path, '\\');
        return dirlist_insert(bs ? bs + 1 : path, path, 0, attributes, index++, 0, 0, &recent_list);
    };
    for (location_entry* e = location_lists.static_list.first; e; e = e->next)
        if (int r = add(e->path)) return r;
    for (location_entry* e = location_lists.history.first; e; e = e->next)
        if (int r = add(e->path)) return r;
    return 0;
}

int dirlist_read_drives() {
    char saved[OSI_PATH_MAX];
    if (!getcwd(saved, sizeof saved)) saved[0] = '\0';
    dirlist_free_list(&drive_list);
    // The drive map must be refreshed before the loop, so that drives added or removed since the
    // last call are taken into account.
    osi_read_device_links();
    std::set<std::string> hosts;
    int result = 0;
    for (int i = 0; i < osi_drive_map_count && result == 0; ++i) {
        const drive_map_struct& row = osi_drive_map[i];
        if (row.letter == 0) continue;
        bool listed;
        if (row.device_class == "floppy") {
            listed = floppy_drive_present(row.letter);
        } else if (row.device_class == "net") {
            // The label is //host/share.
            const std::string& label = row.label;
            // The search starts behind the two leading slashes. For "//server/share" the slash is
            // found at index 8, and the 6 characters from index 2 give "server"; a label without a
            // share part is skipped.
            const size_t slash = label.size() >= 2 ? label.find('/', 2) : std::string::npos;
            if (slash == std::string::npos) continue;
            const std::string host = label.substr(2, slash - 2);
            if (!hosts.count(host)) {
                // The host comes from a file: it reaches the check only as one
                // argument, and only when it looks like a host name.
                if (!dirlist_host_name_ok(host) ||
                    cmd_run_wait({"check_share.sh", host}, true) != 0)
                    continue;
            }
            // Only hosts that passed get here, so further shares of the same host skip the script.
            // A host that failed is not remembered and is checked again for its next share.
            hosts.insert(host);
            listed = root_can_be_entered(row.letter);
        } else if (row.device_class == "usb_storage") {
            listed = usb_usable(row);
        } else {
            listed = root_can_be_entered(row.letter);
        }
        if (!listed) continue;
        char name[8];
        std::snprintf(name, sizeof name, "%c:\\", row.letter);
        if (dirlist_insert(name, name, 0, FA_DIRECTORY, 0, 0, 0, &drive_list) != 0) result = 1;
    }
    // Descriptions are looked up by the first character of each entry's name, which is the drive
    // letter just written, so this has to follow the inserts.
    dirlist_describe_drives();
    if (saved[0] && chdir(saved) != 0) {
        // The remembered directory vanished meanwhile: nothing to go back to.
    }
    return result;
}

void dirlist_describe_drives() {
    for (dirlist_entry* e = drive_list.first; e; e = e->next) {
        const drive_map_struct* row = device_of(e->name[0]);
        if (!row) continue;
        if (row->device_class == "internal") {
            copy_cut(e->description, tr("@HARDDRIVE"), sizeof e->description);
            e->programmer[0] = '\0';
        } else if (row->device_class == "net") {
            copy_cut(e->description, row->label.c_str(), sizeof e->description);
            e->programmer[0] = '\0';
        } else if (row->device_class == "usb_storage") {
            // Both start empty because usb_drive_description returns without writing them when the
            // disk or the device list cannot be found.
            char programmer[80] = "", description[80] = "";
            usb_drive_description(row->letter, programmer, description);
            copy_cut(e->description, description, sizeof e->description);
            copy_cut(e->programmer, programmer, sizeof e->programmer);
        } else {
            copy_cut(e->description, tr("@DeviceClass_floppy"), sizeof e->description);
            e->programmer[0] = '\0';
        }
    }
}

// Deletes the entries but leaves chain links in other lists as they are; free_file_list therefore
// drops the chain afterwards. The successor is read before the delete, as the entry is gone after
// it.
void dirlist_free_list(dirlist_head* list) {
    if (file_item_current && file_item_current->owner == list) file_item_current = nullptr;
    dirlist_entry* e = list->first;
    while (e) {
        dirlist_entry* next = e->next;
        delete e;
        e = next;
    }
    list->first = list->last = nullptr;
}

// Kinds 1 to 4 are the numbers build_file_item_chain uses, 5 is the recent list and 0 stands for
// the five browse lists together.
void free_file_list(int kind) {
    switch (kind) {
    case 0:
        dirlist_free_list(&drive_list);
        dirlist_free_list(&subdirectory_list);
        dirlist_free_list(&file_list);
        dirlist_free_list(&single_entry_list);
        dirlist_free_list(&recent_list);
        break;
    case 1:
        dirlist_free_list(&subdirectory_list);
        break;
    case 2:
        dirlist_free_list(&drive_list);
        break;
    case 3:
        dirlist_free_list(&file_list);
        break;
    case 4:
        dirlist_free_list(&single_entry_list);
        break;
    case 5:
        dirlist_free_list(&recent_list);
        break;
    default:
        break;
    }
    // The chain runs across lists, so freeing one can leave neighbours in another pointing at
    // deleted entries. Dropping the ends and the position makes those links unreachable until the
    // chain is rebuilt.
    unlink_chain();
}

// Reorders only the list's own links; a chain already built keeps its old order until it is built
// again.
void dirlist_sort_list(dirlist_head* list, bool by_date, bool descending) {
    std::vector<dirlist_entry*> nodes;
    // The pointers are gathered before any link is changed, so a failure here leaves the list as
    // it was.
    try {
        for (dirlist_entry* e = list->first; e; e = e->next)
            nodes.push_back(e);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Compared, never subtracted: times far apart must not overflow.
    auto less = [by_date](const dirlist_entry* a, const dirlist_entry* b) {
        if (by_date) return a->time < b->time;
        return strcasecmp(a->name, b->name) < 0;
    };
    // Descending order swaps the operands instead of reversing the result, so entries that compare
    // equal keep their present order in both directions.
    if (descending)
        std::stable_sort(
            nodes.begin(), nodes.end(),
            [&](const dirlist_entry* a, const dirlist_entry* b) { return less(b, a); });
    else
        std::stable_sort(nodes.begin(), nodes.end(), less);
    list->first = list->last = nullptr;
    for (dirlist_entry* e : nodes) {
        e->prev = list->last;
        e->next = nullptr;
        if (list->last)
            list->last->next = e;
        else
            list->first = e;
        list->last = e;
    }
}

void sort_file_list(bool by_date, bool descending) {
    dirlist_sort_list(&file_list, by_date, descending);
}
void sort_recent_list(bool by_date, bool descending) {
    dirlist_sort_list(&recent_list, by_date, descending);
}

// Makes independent copies, so the selection survives the freeing of file_list. On failure the
// copies made so far stay in selected_files_list. Descriptions and programmer texts are not
// copied.
int dirlist_copy_selected_files() {
    dirlist_free_list(&selected_files_list);
    for (dirlist_entry* e = file_list.first; e; e = e->next)
        if (e->selected)
            if (int r = dirlist_insert(e->name, e->path, e->selected, e->attributes, e->time,
                                       e->size, e->tag, &selected_files_list))
                return r;
    return 0;
}

// Needs dirlist_copy_selected_files first, because the old file list is freed at once; without it
// the file list ends up empty.
void keep_selected_files() {
    free_file_list(0);
    // The entries change hands with the head, without copying. Emptying the old head leaves them a
    // single owner, and the owner fields are then reset so that file_item_is_file recognises them.
    file_list = selected_files_list;
    selected_files_list = dirlist_head{};
    for (dirlist_entry* e = file_list.first; e; e = e->next)
        e->owner = &file_list;
    append_to_chain(&file_list);
}

// ---- directory views ----

int read_directory_lists(const char* directory, const char* patterns, bool include_dot) {
    // Replaces the subdirectory and file lists and leaves no position, so the caller must build
    // the chain. Drives, single entries and recent paths keep their lists but lose their chain.
    free_file_list(1);
    free_file_list(3);
    message_line("@RESCANNING_DIRECTORY");
    std::string dir = directory;
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    int failed = dirlist_read_subdirectories(dir.c_str(), 0, include_dot) != 0;
    std::string list = patterns ? patterns : "";
    size_t start = 0;
    // With "*.nc;;*.txt" the passes read "*.nc", skip the empty part and read "*.txt". A file
    // matching two patterns is listed twice. A null or empty list reads no files, only the
    // subdirectories.
    while (!failed && start <= list.size()) {
        const size_t semi = list.find(';', start);
        const std::string pattern =
            list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        if (!pattern.empty())
            failed = dirlist_read_files((dir + pattern).c_str(), 0, FA_ANY_FILE) != 0;
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    message_line_off();
    file_item_current = nullptr;
    return failed ? 1 : 0;
}

bool load_menu_read_directory(const char* directory, const char* patterns) {
    if (read_directory_lists(directory, patterns, false) != 0) {
        show_message(tr("@DIR_NOT_EXIST_ERROR_MESSAGE"), 2000);
        return false;
    }
    unlink_chain();
    // Files are chained before subdirectories here, the reverse of the order that
    // build_file_item_chain(0) gives.
    build_file_item_chain(3);
    build_file_item_chain(1);
    return true;
}

int rescan_directory(const char* directory, const char* patterns, const char* single_path,
                     const char* extra1, const char* extra2, bool include_dot) {
    message_line("@RESCANNING_DIRECTORY");
    free_file_list(4);
    free_file_list(2);
    bool failed = false;
    if (single_path) failed = dirlist_add_single_entry(single_path, 0) != 0;
    // The two extra entries are added only as a pair; their tags 1 and 2 tell them apart from the
    // single path, which has tag 0.
    if (!failed && extra1 && extra2)
        failed =
            dirlist_add_single_entry(extra1, 1) != 0 || dirlist_add_single_entry(extra2, 2) != 0;
    if (!failed) failed = dirlist_read_drives() != 0;
    if (!failed) failed = read_directory_lists(directory, patterns, include_dot) != 0;
    if (failed)
        free_file_list(0);
    else
        build_file_item_chain(0);
    message_line_off();
    return failed ? 1 : 0;
}

int rescan_recent_selections(int attributes, const char* single_path) {
    // The drive, subdirectory and file lists go as well, so the full chain built below holds just
    // the single entry, if given, followed by the recent paths.
    free_file_list(0);
    bool failed = single_path && dirlist_add_single_entry(single_path, 0) != 0;
    if (!failed) failed = dirlist_read_recent(attributes) != 0;
    if (failed) {
        free_file_list(0);
        return 1;
    }
    build_file_item_chain(0);
    return 0;
}

// ---- browse chain and position ----

void build_file_item_chain(int kind) {
    if (kind == 0) {
        unlink_chain();
        // This order is the order of browsing: drives first, files last. The position ends on the
        // last entry, so a screen starting at the top calls file_item_move(1, 0).
        for (dirlist_head* list :
             {&drive_list, &single_entry_list, &recent_list, &subdirectory_list, &file_list})
            append_to_chain(list);
        return;
    }
    // A screen that emptied the position starts a new chain.
    if (!file_item_current) chain_first = chain_last = nullptr;
    append_to_chain(list_of_kind(kind));
}

// Origin 1 starts from the first entry, 2 from the last and any other value from the current one.
// The result counts only the steps taken after that, negative when going back, and the ends stop
// the move: from position 3 of five entries, a count of 4 moves to position 4 and returns 1.
int file_item_move(int origin, int count) {
    if (!file_item_current) return 0;
    if (origin == 1)
        while (file_item_current->chain_prev)
            file_item_current = file_item_current->chain_prev;
    else if (origin == 2)
        while (file_item_current->chain_next)
            file_item_current = file_item_current->chain_next;
    int steps = 0;
    while (count > 0 && file_item_current->chain_next) {
        file_item_current = file_item_current->chain_next;
        --count;
        ++steps;
    }
    while (count < 0 && file_item_current->chain_prev) {
        file_item_current = file_item_current->chain_prev;
        ++count;
        --steps;
    }
    return steps;
}

// Zero-based and counted by walking back to the start; file_item_move(1, n) returns to position n
// while the chain is unchanged.
int file_item_position() {
    if (!file_item_current) return -1;
    int n = 0;
    for (dirlist_entry* e = file_item_current->chain_prev; e; e = e->chain_prev)
        ++n;
    return n;
}

bool no_file_item() {
    return file_item_current == nullptr;
}
const char* file_item_name() {
    return file_item_current ? file_item_current->name : nullptr;
}
const char* file_item_path() {
    return file_item_current ? file_item_current->path : nullptr;
}
void file_item_select() {
    if (file_item_current) file_item_current->selected = 1;
}
void file_item_deselect() {
    if (file_item_current) file_item_current->selected = 0;
}
int file_item_selected() {
    return file_item_current ? file_item_current->selected : 0;
}
void file_item_set_description(const char* text) {
    if (file_item_current)
        copy_cut(file_item_current->description, text, sizeof file_item_current->description);
}
const char* file_item_description() {
    return file_item_current ? file_item_current->description : nullptr;
}
void file_item_set_programmer(const char* text) {
    if (file_item_current)
        copy_cut(file_item_current->programmer, text, sizeof file_item_current->programmer);
}
const char* file_item_programmer() {
    return file_item_current ? file_item_current->programmer : nullptr;
}
// The pointers may be null for values not wanted. Without a position they are left unwritten and
// the result is 0.
int file_item_attributes(int* attributes, int* time, int* size) {
    if (!file_item_current) return 0;
    if (attributes) *attributes = file_item_current->attributes;
    if (time) *time = file_item_current->time;
    if (size) *size = file_item_current->size;
    return file_item_current->attributes;
}
int file_item_tag() {
    return file_item_current ? file_item_current->tag : 0;
}
bool file_item_is_directory() {
    return owned_by(&subdirectory_list);
}
bool file_item_is_drive() {
    return owned_by(&drive_list);
}
bool file_item_is_file() {
    return owned_by(&file_list);
}
bool file_item_is_single_entry() {
    return owned_by(&single_entry_list);
}
bool file_item_is_recent() {
    return owned_by(&recent_list);
}

void select_all_files() {
    for (dirlist_entry* e = file_list.first; e; e = e->next)
        e->selected = 1;
}
void deselect_all_files() {
    for (dirlist_entry* e = file_list.first; e; e = e->next)
        e->selected = 0;
}
void deselect_all_directories() {
    for (dirlist_entry* e = subdirectory_list.first; e; e = e->next)
        e->selected = 0;
}
// Leaves the position on the first entry of the chain, so a caller that needs its place must note
// file_item_position beforehand.
bool any_file_item_selected() {
    file_item_move(1, 0);
    for (dirlist_entry* e = file_item_current; e; e = e->chain_next)
        if (e->selected) return true;
    return false;
}

// ---- drives ----

bool floppy_drive_present(char letter) {
    const drive_map_struct* row = device_of(letter);
    if (!row || row->device_class != "floppy") return false;
    const size_t slash = row->label.find_last_of('/');
    const char* env = std::getenv("DETECTED_FLOPPY_DRIVES");
    if (slash == std::string::npos || !env) return false;
    // A label "/dev/fd0" gives "fd0", which is compared with the start of each examined word; with
    // the variable "fd0 fd1" both drives are named.
    const std::string device = row->label.substr(slash + 1);
    const std::string value = env;
    // Only the first two words of the variable are examined.
    bool named = value.compare(0, device.size(), device) == 0;
    const size_t blank = value.find(' ');
    if (!named && blank != std::string::npos)
        named = value.compare(blank + 1, device.size(), device) == 0;
    return named && root_can_be_entered(letter);
}

// `programmer` receives the vendor and `description` the model from the system's SCSI device list.
void usb_drive_description(char letter, char* programmer, char* description) {
    const drive_map_struct* row = device_of(letter);
    if (!row) return;
    // The disk's position among the direct-access devices: sdb1 is 1. Only a
    // disk letter a..z names one.
    const size_t slash = row->label.find_last_of('/');
    const std::string dev = slash == std::string::npos ? row->label : row->label.substr(slash + 1);
    if (dev.size() < 3 || dev[2] < 'a' || dev[2] > 'z') return;
    const int n = dev[2] - 'a';
    FILE* f = osi_fopen_read_native(scsi_path());
    if (!f) return;
    auto read_line = [f](std::string& out) {
        // At most 79 characters of a line are kept; skipping the rest keeps the reads in step with
        // the lines, on which the grouping by three below depends.
        char buf[80];
        if (!std::fgets(buf, sizeof buf, f)) return false;
        out = buf;
        // A longer line's rest is skipped.
        if (!out.empty() && out.back() != '\n') {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return true;
    };
    std::string line, group_vendor_line;
    bool have_group = false;
    // The heading line is read and dropped. In an empty file this read fails, and so does the
    // first group read, which ends with both texts empty.
    read_line(line);
    int found = 0;
    for (;;) {
        std::string l1, l2, l3;
        // Each device takes three lines: its address, its vendor and model, and its type. An
        // incomplete group at the end is ignored.
        if (!read_line(l1) || !read_line(l2) || !read_line(l3)) break;
        group_vendor_line = l2;
        have_group = true;
        // The type starts at column 10. The size test must come first, because compare throws when
        // the position lies beyond the end of the string.
        if (l3.size() >= 10 && l3.compare(10, 13, "Direct-Access") == 0) {
            // Other device types do not count. For sdc, n is 2, so two direct-access devices are
            // passed and the loop stops with the third one's vendor line held.
            if (found == n) break;
            ++found;
        }
    }
    std::fclose(f);
    if (!have_group) {
        programmer[0] = description[0] = '\0';
        return;
    }
    // Both columns are inclusive, and blanks around the text are trimmed. A line that ends before
    // `from` gives an empty text.
    auto field = [&](size_t from, size_t to) {
        if (group_vendor_line.size() <= from) return std::string();
        std::string s = group_vendor_line.substr(from, to - from + 1);
        const size_t a = s.find_first_not_of(' ');
        if (a == std::string::npos) return std::string();
        return s.substr(a, s.find_last_not_of(' ') - a + 1);
    };
    // The copies are bounded by the columns alone: 10 to 17 is at most 8 characters and 26 to 41
    // at most 16, so the caller's buffers need at least 9 and 17 bytes.
    std::strcpy(programmer, field(10, 17).c_str());
    std::strcpy(description, field(26, 41).c_str());
}

// Gives the usable stick with the lowest letter, whatever the order of the map; `letter` is not
// written when there is none.
bool first_usb_drive(char* letter) {
    osi_read_device_links();
    char best = 0;
    for (int i = 0; i < osi_drive_map_count; ++i) {
        const drive_map_struct& row = osi_drive_map[i];
        if (usb_usable(row) && (best == 0 || row.letter < best)) best = row.letter;
    }
    if (best == 0) return false;
    *letter = best;
    return true;
}

bool next_usb_drive(char letter, char* out) {
    osi_read_device_links();
    for (int i = 0; i < osi_drive_map_count; ++i) {
        const drive_map_struct& row = osi_drive_map[i];
        if (row.letter > letter && usb_usable(row)) {
            *out = row.letter;
            return true;
        }
    }
    // With no later letter the search wraps round: with sticks on e and g, g leads back to e. A
    // single stick yields its own letter again, and false means that no stick is usable.
    return first_usb_drive(out);
}
