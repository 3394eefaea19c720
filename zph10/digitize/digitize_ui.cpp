/*
 * Operator prompts and small path helpers shared by the digitizing tools. The prompts block on
 * wait_for_key or a message form and take their window down before returning. Further patches are
 * opened by writing the patch line, collecting G-code lines until Esc and then waiting for a start
 * key. Failures are reported by return value, so the caller decides whether the run goes on.
 */
#include "zph10/digitize/digitize_ui.h"

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/str_util.h"
#include "zph10/card/dual_port.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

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
    lines_and_key(tr("Done processing file"), tr("Press any key to continue!"));
}

void dig_show_file_error(const char* format, const std::string& path) {
    char text[600];
    // The format serves as message key and as fallback text, and must take exactly one string. A
    // path too long for the buffer is cut off.
    std::snprintf(text, sizeof text, get_translated_format(format, format), path.c_str());
    lines_and_key(text, tr("Press any key to continue"));
}

void dig_set_current_job(const std::string& path) {
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  path.c_str());
}

std::string dig_current_job() {
    // The length is bounded by the array, so a path filling it without a terminator is not read
    // past its end.
    return std::string(job_data.current_job_path,
                       strnlen(job_data.current_job_path, sizeof job_data.current_job_path));
}

std::string dig_directory() {
    std::string dir(digitize_path, strnlen(digitize_path, sizeof digitize_path));
    // An empty directory stays empty; adding a separator would turn it into the root.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}

int dig_room_check(const std::string& path, long long need) {
    std::string drive, dir;
    // Stays -1 when no figure could be had, which the test below tells apart from a full drive
    // with 0 bytes.
    int64_t free_bytes = -1;
    if (osi_fnsplit(path.c_str(), &drive, &dir, nullptr, nullptr) < 0) {
        // A name too long to split has no drive to ask.
    } else if (drive.size() == 2 && drive[1] == ':') {
        // Drives count from 0 for A, so "C:" asks for drive 2.
        free_bytes = osi_disk_free(std::tolower(static_cast<unsigned char>(drive[0])) - 'a');
    } else {
        std::error_code ec;
        const auto space = std::filesystem::space(osi_native_path_str(dir), ec);
        if (!ec) free_bytes = int64_t(space.available);
    }
    if (free_bytes < 0) return STATUS_OUTPUT_OPEN;
    if (need <= free_bytes) return 0;
    const char* lines[] = {tr("@LOW_SPACE_LINE1"), tr("@LOW_SPACE_LINE2"), tr("@LOW_SPACE_LINE3")};
    message_window_lines(lines, 3, 1);
    int key = 0;
    wait_for_key(&key);
    message_window_lines(nullptr, 0, 0);
    return key == KEY_F10 ? 0 : STATUS_CANCEL;
}

bool manual_gcode_prompt(std::string& text) {
    const char* lines[] = {tr("@MANUAL_GCODE_PROMPT_LN1"), tr("@MANUAL_GCODE_PROMPT_LN2"),
                           tr("@MANUAL_GCODE_PROMPT_LN3")};
    char buffer[32] = "";
    // A mask of 31 places fits the 32-byte buffer with its terminator.
    const int end = MessageFormShow(message_form(), lines, 3, std::string(31, '!').c_str(), buffer);
    message_window_lines(nullptr, 0, 0);
    str_trim(buffer, 3);
    // Filled in after Esc too; the caller has to go by the return value.
    text = buffer;
    return end == KEY_ESC;
}

// patch_line_format must take one string. An empty entry is not written and simply prompts again.
// "NO DATA" makes parse_point_words skip the operator's lines when the file is exported.
bool dig_begin_further_patch(FILE* f, const char* patch_line_format) {
    std::fprintf(f, patch_line_format, "NEW PATCH");
    for (std::string line; !manual_gcode_prompt(line);)
        if (!line.empty()) std::fprintf(f, "%s; %s\n", line.c_str(), "NO DATA");
    // Between patches the operator starts the next one with cycle start.
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        if (key == KEY_ALT_S || key == KEY_CONSOLE_START) break; // Alt+S or console start
        if (key == KEY_ESC) return false;
    }
    // The start has served its purpose here; left standing, the request could trigger another
    // start later.
    cycle_start_requested = 0;
    return true;
}

int dig_release_card() {
    // A card that is still busy answers 3; it settles within a few rounds.
    constexpr int TRIES = 100;
    int status = 0;
    for (int tries = 0; tries < TRIES; ++tries) {
        send_card_function(7, &status);
        // STATUS_CANCEL is the busy answer 3; any other status, success or failure, ends the
        // tries.
        if (status != STATUS_CANCEL) return status;
    }
    show_message(tr("@CPU_TIMEOUT_MESSAGE"), 3000);
    return STATUS_CARD_NO_ANSWER;
}
