// The conversational feature's entry: initialisation, backup recovery, the
// file menu until a program is chosen, the list editor, and the snapshot of
// the job settings the feature may change.
#pragma once

void vantorix_main();
void vtx_init_on_entry();
void vtx_remember_job_settings();
void vtx_save_job_settings();
// Sets vtx_program_path from the current job.
void vtx_program_from_current_job();
// Graphs a conversational program file (drive-letter path) while the
// program being edited, and its path, wait aside; a file that cannot be read
// shows its error.
void vtx_graph_file(const char* path);
