// The editor works on a private copy: the control opens the program beneath
// its drive, places a copy in a private stage of its own (outside every
// drive) and hands the editor that copy. Whenever the copy has changed, and
// once more when the editor ends, the control writes it back through the
// file layer, and only onto the program it opened: the same file (device and
// inode), not a link, at the same name; a program replaced meanwhile is left
// alone and the operator told where the edited copy is kept.
#pragma once

#include "zph10/base/commands.h"
#include "zph10/base/private_stage.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct edit_session_struct {
    cmd_watch watch;       // the editor script while it runs
    stage_struct stage;    // holds the copy
    std::string file;      // the program's name as given (either form)
    std::string name;      // its last name, the copy's name in the stage
    bool existed = false;  // the program was there when the editor started
    dev_t dev = 0;         // the program written last (or opened)
    ino_t ino = 0;
    struct timespec seen {}; // the copy's change time when last looked at
    off_t seen_size = -1;
    bool kept = false;     // the copy stays for the operator: not written back
};

// What edit_session_sync found.
enum edit_sync_t {
    EDIT_UNCHANGED,    // the copy is as last written back (or never made)
    EDIT_SAVED,        // the copy was written onto the program
    EDIT_REPLACED,     // the program is no longer the file opened: not written
    EDIT_WRITE_FAILED, // the write failed: the program stays as it was
};

// Opens the program `file` (a name from outside) beneath its drive and
// places its copy in a new stage; a program not there yet gets no copy and
// is made at the first write-back. 0, or -1 with errno as
// osi_open_to_hand_over answers (the refusal already told).
int edit_session_open(edit_session_struct* s, const char* file);
// The copy's native path, for the editor.
std::string edit_session_copy_path(const edit_session_struct& s);
// Writes the copy back when it has changed since it was last looked at.
edit_sync_t edit_session_sync(edit_session_struct* s);
// Ends the session: removes the stage unless the copy is kept.
void edit_session_close(edit_session_struct* s);

// The editors started and not yet ended, looked at by the background pass.
struct edit_sessions_struct {
    std::vector<edit_session_struct> open;
    uint32_t looked_ms = 0; // when they were last looked at
};
// How often the background pass looks at the copies.
constexpr uint32_t EDIT_LOOK_MS = 500;

// Writes back every copy that changed, ends the sessions whose editor has
// ended (a last write-back first) and tells the operator each program not
// written; at most every EDIT_LOOK_MS unless `now`.
void edit_sessions_poll(edit_sessions_struct* all, bool now = false);

// Before the control ends on the operator's word: true when it may end. The
// editors are looked at once more; while one is still open the operator is
// asked, for what it saves after the end is no longer written back.
bool edit_sessions_may_end(edit_sessions_struct* all);
// As the control ends: every copy that changed is written back a last time;
// an editor still open keeps its copy, and the message log in `log_dir`
// says where it is.
void edit_sessions_end(edit_sessions_struct* all, const char* log_dir);
