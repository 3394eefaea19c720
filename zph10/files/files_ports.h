// The job-file layer's one way up: the shell's displays and editor, the conversational feature.
// One record, installed once at start-up by the shell's top (main_window.cpp).
#pragma once

struct files_ports {
    // The load screen hides the status window and the readouts over its
    // menus and gives them back.
    bool (*statwin_is_shown)() = nullptr;
    void (*statwin_update)(int action) = nullptr;
    void (*op_window)(int action, const char* text) = nullptr;
    bool (*dro_is_visible)() = nullptr;
    void (*dro_update)(int request) = nullptr;
    void (*second_dro_update)(int request, int content) = nullptr;
    void (*start_editor)(const char* path) = nullptr;
    // The conversational feature: the program behind a new job, its backup,
    // and entering the feature.
    void (*vtx_program_from_job)() = nullptr;
    void (*vtx_backup_delete)() = nullptr;
    void (*vantorix_main)() = nullptr;
    // Fills the programmer and description of a file item of the browser
    // (conversational program headers); unset: both empty.
    bool (*file_details)(const char* path, char* programmer, char* description) = nullptr;
    // Graphs a conversational program file (full drive-letter path) from the
    // file view; unset: "not available".
    void (*vtx_graph_file)(const char* path) = nullptr;
    // The utility menu's calls upward: the exit menu (1: restart required),
    // the program's end (it returns when the operator keeps the control
    // for an editor still open) and the drag test of user maintenance
    // (unset: "not available"). The status display is the executive's (exec_status_display).
    void (*exit_menu)(int mode) = nullptr;
    void (*control_exit)(int code, bool print) = nullptr;
    void (*drag_factor_menu)() = nullptr;
    // Whether the operator cancelled a serial transfer. Unset: the job's
    // cancel (Esc or the console's cancel key).
    bool (*transfer_cancelled)() = nullptr;
};

// Replaces the whole record.
void install_files_ports(const files_ports& ports);
const files_ports& installed_files_ports();

// The job-file layer's own entries of the screen toolkit's port record: the
// loaded location lists the location chooser offers.
struct screen_ports;
void files_screen_ports(screen_ports& ports);
