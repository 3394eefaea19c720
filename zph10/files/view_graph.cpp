#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/files/files_ports.h"
#include "zph10/files/load_flow.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/setup/job_file.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

void view_file_graph(const std::string& path) {
    char full[OSI_PATH_MAX];
    if (!osi_fullpath(full, path.c_str(), 1023)) {
        show_message(tr("@INVALID_PATH_ERROR"), 2000);
        return;
    }
    if (is_conversational_file(path)) {
        const files_ports& ports = installed_files_ports();
        if (!ports.vtx_graph_file) {
            show_message(tr("@FUNCTION_NOT_AVAILABLE_MSG"), 2000);
            return;
        }
        // The conversational screens select their own menus: the one in use
        // here is selected again afterwards.
        const int active = active_MB_menu_id;
        mb_select_menu(0);
        ports.vtx_graph_file(full);
        if (active >= 0 && active < MAX_MB_MENU_ID) mb_select_menu(active);
        return;
    }
    // The graph runs the current job: the file stands in for it while it is
    // viewed. A path the job record cannot hold whole is refused, not cut.
    if (std::strlen(full) >= JOB_PATH_SIZE) {
        char text[200];
        std::snprintf(text, sizeof text, tr("@JOB_PATH_TOO_LONG_FMT"),
                      static_cast<int>(JOB_PATH_SIZE - 1));
        show_message(text, 2000);
        return;
    }
    if (osi_access(full, 4) != 0) {
        show_message(tr("@FILE_NOT_FOUND_MSG"), 2000);
        return;
    }
    char saved_job[JOB_PATH_SIZE];
    std::memcpy(saved_job, job_data.current_job_path, JOB_PATH_SIZE);
    char saved_cwd[OSI_PATH_MAX];
    if (!getcwd(saved_cwd, sizeof saved_cwd)) saved_cwd[0] = '\0';
    std::memcpy(job_data.current_job_path, full, std::strlen(full) + 1);
    graph_screen(1, 0, 0);
    std::memcpy(job_data.current_job_path, saved_job, JOB_PATH_SIZE);
    if (saved_cwd[0] && chdir(saved_cwd) != 0) {
        // The remembered directory vanished meanwhile: nothing to go back to.
    }
}
