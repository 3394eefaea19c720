/*
 * Lets an external editor work on a staged copy of a program and writes what it saves back to the
 * program. Opening a session records the program's device and inode and the copy's change time and
 * size; each sync compares the copy with that record, checks that the program is still the same
 * file, and copies back. A failed sync sets kept, after which the session writes nothing more and
 * its stage survives closing. The background pass polls the open sessions, and when the control
 * ends, a last sync sends its messages to the log instead of the screen.
 */
#include "zph10/shell/editor_session.h"

#include "zph10/base/drive_resolver.h"
#include "zph10/base/clock.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/message_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The copy's state in the stage; false when there is no regular file.
bool copy_state(const edit_session_struct& s, struct stat* st) {
    // A symbolic link is judged as itself and not by its target, so a link in the copy's place
    // counts as no file.
    return fstatat(s.stage.fd, s.name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st->st_mode);
}

// The change time is used because an editor can set a file's modification time to a chosen value,
// but not its change time.
void remember(edit_session_struct* s, const struct stat& st) {
    s->seen = st.st_ctim;
    s->seen_size = st.st_size;
}

// Whether the place's last name is still the program opened (or, for one
// not there when the editor started, still nothing).
bool still_the_program(const edit_session_struct& s, const drv_place_struct& place) {
    struct stat st {};
    // Nothing there matches only a session that began without a program. Any other error counts as
    // a different file.
    if (fstatat(place.dir_fd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return !s.existed && errno == ENOENT;
    // A file put under the same name has another inode and fails here, as does a program that has
    // more than one hard link.
    return s.existed && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_dev == s.dev &&
           st.st_ino == s.ino;
}

} // namespace

// Returns 0, or -1 with errno set and no stage left behind.
int edit_session_open(edit_session_struct* s, const char* file) {
    *s = edit_session_struct{};
    s->file = file;
    std::string native;
    const int fd = osi_open_to_hand_over(file, false, &native);
    drv_place_struct place;
    if (fd < 0) {
        // A program not there yet: the editor makes it, in a folder
        // resolved beneath its drive.
        if (errno != ENOENT || osi_resolve(file, &place) != 0) return -1;
        struct stat st {};
        // The errno test must come straight after the failed fstatat: an earlier value, or one
        // changed by drv_release, would say nothing about this name.
        const bool absent = place.confined &&
                            fstatat(place.dir_fd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                            errno == ENOENT;
        s->name = place.name;
        drv_release(&place);
        if (!absent || s->name == "." || s->name == "..") {
            errno = EACCES;
            return -1;
        }
    } else {
        s->existed = true;
        // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole string is the
        // name.
        s->name = native.substr(native.find_last_of('/') + 1);
    }
    struct stat st {};
    // fstat must come before the copy, which takes its mode from st. Adding 0600 lets the owner
    // write the copy: a program of mode 0444 gets a copy of 0644.
    const bool placed = stage_make(&s->stage) == 0 &&
                        (!s->existed || (fstat(fd, &st) == 0 &&
                                         stage_copy_in(fd, s->stage.fd, s->name.c_str(),
                                                       st.st_mode | 0600) == 0));
    // close and stage_remove may change errno, and the caller needs the first failure.
    const int saved = errno;
    if (fd >= 0) close(fd);
    if (!placed) {
        stage_remove(&s->stage);
        errno = saved;
        return -1;
    }
    s->dev = st.st_dev;
    s->ino = st.st_ino;
    struct stat copy {};
    // For a program not there yet there is no copy to remember, so the editor's first save counts
    // as a change.
    if (copy_state(*s, &copy)) remember(s, copy);
    return 0;
}

std::string edit_session_copy_path(const edit_session_struct& s) {
    return s.stage.path + "/" + s.name;
}

edit_sync_t edit_session_sync(edit_session_struct* s) {
    struct stat copy {};
    // A copy missing for a moment, as when an editor deletes it before writing anew, is no change;
    // the next sync looks again. After a failure, kept ends the session's syncs here, so the
    // operator is told once and not at each poll.
    if (s->kept || s->stage.fd < 0 || !copy_state(*s, &copy)) return EDIT_UNCHANGED;
    if (copy.st_ctim.tv_sec == s->seen.tv_sec && copy.st_ctim.tv_nsec == s->seen.tv_nsec &&
        copy.st_size == s->seen_size)
        return EDIT_UNCHANGED;
    drv_place_struct place;
    if (osi_resolve_for_change(s->file.c_str(), &place) != 0 || !still_the_program(*s, place)) {
        drv_release(&place);
        s->kept = true;
        return EDIT_REPLACED;
    }
    // The folder the check looked in is the one written: a name swapped on
    // the way meanwhile changes nothing.
    const int dir = dup(place.dir_fd);
    // place is released before the written file is looked at, so its name and a duplicate of its
    // folder are held separately.
    const std::string name = place.name;
    const int in = stage_open_file(s->stage.fd, s->name);
    const int written = in < 0 ? -1 : safe_copy_from_fd_at(in, &place);
    if (in >= 0) close(in);
    drv_release(&place);
    struct stat now {};
    // Success also needs the written file's new identity. Without it the next sync could not
    // recognise the program.
    const bool done = written == 0 && dir >= 0 &&
                      fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (dir >= 0) close(dir);
    if (!done) {
        s->kept = true;
        return EDIT_WRITE_FAILED;
    }
    s->existed = true;
    // The write may have put a new file under the name. With the old inode the next save would be
    // reported as replaced.
    s->dev = now.st_dev;
    s->ino = now.st_ino;
    // The state recorded is the one taken before copying, not a fresh one: a save that arrives
    // during the copying then still differs and is written by the next sync.
    remember(s, copy);
    return EDIT_SAVED;
}

void edit_session_close(edit_session_struct* s) {
    // A kept stage stays on disk because it holds the edited copy the operator was told about;
    // just its descriptor is closed.
    if (!s->kept) stage_remove(&s->stage);
    if (s->stage.fd >= 0) close(s->stage.fd);
    s->stage.fd = -1;
}

namespace {

// A format with the program's name and its copy's path.
std::string about_session(const char* format, const edit_session_struct& s) {
    const std::string copy = edit_session_copy_path(s);
    // Large enough without measuring: the placeholders give way to the two strings, and the 1 is
    // for the terminator. A translated format must name the program first and the copy second.
    std::vector<char> text(std::strlen(format) + s.file.size() + copy.size() + 1);
    std::snprintf(text.data(), text.size(), format, s.file.c_str(), copy.c_str());
    return text.data();
}

// What the operator is told of a program not written and where its edited
// copy is.
std::string not_saved_text(const edit_session_struct& s, edit_sync_t result) {
    const char* format =
        result == EDIT_REPLACED
            ? get_translated_format("@EDIT_REPLACED_FMT",
                                    "Not saved: %s was replaced while it was edited. The edited "
                                    "copy is kept in %s")
            : get_translated_format("@EDIT_NOT_WRITTEN_FMT",
                                    "Not saved: %s could not be written. The edited copy is kept "
                                    "in %s");
    return about_session(format, s);
}
void tell_not_saved(const edit_session_struct& s, edit_sync_t result) {
    show_message(not_saved_text(s, result), 5000);
}

} // namespace

void edit_sessions_poll(edit_sessions_struct* all, bool now) {
    if (all->open.empty()) return;
    // Calls that come sooner than EDIT_LOOK_MS after the last look return at once, unless now is
    // set.
    if (!now && ms_since(all->looked_ms) < EDIT_LOOK_MS) return;
    all->looked_ms = ms_clock();
    for (size_t i = 0; i < all->open.size();) {
        edit_session_struct& s = all->open[i];
        // Whether it ended is seen first: a save just before the end is
        // then written back below.
        const bool ended = cmd_watch_ended(&s.watch);
        const edit_sync_t result = edit_session_sync(&s);
        if (result == EDIT_REPLACED || result == EDIT_WRITE_FAILED) tell_not_saved(s, result);
        if (!ended) {
            ++i;
            continue;
        }
        // Must come before the erase, which invalidates the reference s. The index stays, since
        // the next session moves into this place: of A, B and C, removing A puts B at 0.
        edit_session_close(&s);
        all->open.erase(all->open.begin() + static_cast<long>(i));
    }
}

bool edit_sessions_may_end(edit_sessions_struct* all) {
    // Forced past the interval, so that saves are written and ended editors dropped before the
    // question. If several are still open, the question names the first.
    edit_sessions_poll(all, true);
    if (all->open.empty()) return true;
    const std::string question = about_session(
        get_translated_format("@EDIT_STILL_OPEN_FMT",
                              "The editor is still open on %s: what it saves after the control "
                              "ends stays in %s and is not written to the program. End anyway?"),
        all->open.front());
    return dlg_box_yes_no(question.c_str()) == 1;
}

void edit_sessions_end(edit_sessions_struct* all, const char* log_dir) {
    // Nobody reads the screen any more: what is not written goes to the log.
    for (edit_session_struct& s : all->open) {
        // Whether it ended is seen first: a save just before is written.
        const bool ended = cmd_watch_ended(&s.watch);
        const edit_sync_t result = edit_session_sync(&s);
        std::string text;
        if (result == EDIT_REPLACED || result == EDIT_WRITE_FAILED)
            text = not_saved_text(s, result);
        else if (!ended)
            text = about_session(
                get_translated_format("@EDIT_OPEN_AT_END_FMT",
                                      "The editor of %s was open as the control ended: what it "
                                      "saves from then on stays in %s"),
                s);
        if (!text.empty()) {
            // Set for an editor still open too, so that closing the session does not remove the
            // folder it goes on saving to.
            s.kept = true;
            log_message(text.c_str(), 1, log_dir);
        }
        edit_session_close(&s);
    }
    all->open.clear();
}
