// The paths file pathm.ini: four working directories in drive-letter form,
// each ending with a backslash.
#pragma once

constexpr int SETUP_PATH_SIZE = 1023;

extern char vantorix_path[SETUP_PATH_SIZE];
extern char vtx_post_path[SETUP_PATH_SIZE];
extern char digitize_path[SETUP_PATH_SIZE];
extern char cad_path[SETUP_PATH_SIZE];

// dir: the home directory (drive-letter form, trailing backslash). Loading
// fills in defaults, creates missing directories and writes the file back.
void load_paths_file(const char* dir);
bool save_paths_file(const char* dir);
