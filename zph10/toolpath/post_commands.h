// The ways a conversational program becomes G-code that the control runs:
// the Post command (the program becomes the current job) and the graph
// preview (the program is posted to "convgraf._nc" and graphed through the
// job run, the current job unchanged). The operation list screens call
// these; everything shown on the editor's own screen around them (pending
// key, cursor to the failing operation, leaving the menu, teach mode,
// redraw) stays with the caller.
#pragma once

#include <string>

// The file a Post command writes: vtx_post_path + the program's name +
// ".cnc", or vtx_post_path + "oneshot.cnc" in one-shot mode.
std::string vtx_post_output_path();
// The graph preview's file: vtx_post_path + "convgraf._nc".
std::string vtx_graph_output_path();

// Checks the program list as the Post command does (the check may set
// operations right, e.g. a rectangular frame's arc entry becomes a plunge),
// then posts it to output_path. Status as vtx_post_to_file; a failed check
// posts nothing and returns 320 with the check's text in vtx_post_error_msg
// (vtx_checked_block names the failing block). Esc pressed while the post
// runs ends it with VTX_POST_CANCELLED and no file. Every program that posts a
// conversational program goes through here after
// vtx_post_settings_from_setup.
int vtx_check_and_post(const char* output_path);

// The Post command: saves the program, clears its modified flag and deletes
// the backup, checks the program list (a failed check posts nothing and
// returns 320, the check has shown its message and set vtx_checked_block),
// then posts to vtx_post_output_path(). On success the posted file is the
// current job (job_data.current_job_path) and stands first in the load
// history. Status: 0, 210, 320 or 322 with the text in vtx_post_error_msg
// (shown for 2000 ms), or the save's status.
int vtx_post_program();

// Checks and posts the program list as it stands to vtx_graph_output_path()
// for the graph preview (a caller with an operation being edited puts its
// working copy into the list first). Status as vtx_post_program; the
// current job is unchanged.
int vtx_post_graph_file();

// The graph preview: vtx_post_graph_file, then the graph screen runs the
// posted file through the job run in the simulation environment
// (conversational_preview_active set around it). Status of the post.
int vtx_graph_program(int view);
