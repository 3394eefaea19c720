#include "zph10/digitize/digitize_ui.h"

#include "zph10/base/messages.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"

#include <cstdio>
#include <cstring>

namespace {

void lines_and_key(const char* first, const char* second) {
    const char* lines[] = {first, second};
    message_window_lines(lines, 2, 1);
    int key = 0;
    wait_for_key(&key);
    message_window_lines(nullptr, 0, 0);
}

} // namespace

void dig_show_done() {
    lines_and_key(get_translated_msg("Done processing file"),
                  get_translated_msg("Press any key to continue!"));
}

void dig_show_file_error(const char* format, const std::string& path) {
    char text[600];
    std::snprintf(text, sizeof text, get_translated_format(format, format), path.c_str());
    lines_and_key(text, get_translated_msg("Press any key to continue"));
}

void dig_set_current_job(const std::string& path) {
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  path.c_str());
}

std::string dig_current_job() {
    return std::string(job_data.current_job_path,
                       strnlen(job_data.current_job_path, sizeof job_data.current_job_path));
}

std::string dig_directory() {
    std::string dir(digitize_path, strnlen(digitize_path, sizeof digitize_path));
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}
