// Every writer that streams or appends to a file of a fixed name, with a link
// planted at that name: the link's target is never written, truncated or
// made, and the name never ends up holding what the link pointed at.
#include "zph10/base/base_ports.h"
#include "zph10/base/lock_file.h"
#include "zph10/base/message_log.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/digitize/grid_run.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/files/log_viewer.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/tests/screen_fixture.h"
#include "zph10/setup/machine_params.h"
#include "zph10/shell/plc_io_display.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const HOME = "c:\\zph10\\";
const char* const SECRET = "not the control's\n";

bool log_param(int number, double* value) {
    switch (number) {
    case 140: *value = 2; return true; // every entry is logged
    case 141: *value = 100; return true;
    case 142: *value = 50; return true;
    default: return false;
    }
}

struct FileWriters : ::testing::Test {
    TempRoot root;
    attached_screen screen;
    void SetUp() override {
        base_ports p = installed_base_ports();
        p.log_param = log_param;
        p.log_show = [](const char*, int) {};
        install_base_ports(p);
        msg_log_reset_state();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        machine_info->p[4] = 0;
        fs::create_directories(root.path("c/zph10/ncfiles"));
        fs::create_directories(root.path("e"));
        ASSERT_EQ(chdir(root.path("c/zph10").c_str()), 0);
        if (!zph10keys_initialized) key_queue_init();
        key_queue_flush();
        screen.attach(640, 480);
        hd2_init();
    }
    void TearDown() override {
        screen.detach();
        key_queue_flush();
        machine_info->p[4] = 0;
        hd2_init();
        base_ports p = installed_base_ports();
        p.log_param = nullptr;
        p.log_show = nullptr;
        install_base_ports(p);
        msg_log_reset_state();
    }
};

// A run's data file opened and closed again as the digitizing runs do.
void open_run_file(const char* path) {
    FILE* f = nullptr;
    bool created = false;
    if (dig_open_run_file(path, 100, false, ";%s", &f, &created) == 0) hd2_fclose(f);
}

} // namespace

TEST_F(FileWriters, ALinkAtEachWritersNameLeavesItsTargetAlone) {
    struct Row {
        const char* name; // below the root
        std::function<void()> write;
    };
    const Row rows[] = {
        {"c/zph10/ncfiles/test.cnc._lock_",
         [] { create_lock_file("c:\\zph10\\ncfiles\\test.cnc"); }},
        {"c/zph10/msg_log.txt", [] { log_message("appended entry", 0, HOME); }},
        // The start-up trim: a log it cannot read is erased.
        {"c/zph10/msg_log.txt", [] { msg_log_init(HOME); }},
        {"c/zph10/.mdihistory",
         [] { get_string_save_history("c:\\zph10\\.mdihistory", {"G0 X1"}); }},
        {"c/zph10/plcstate.txt", [] { plc_io_snapshot_request(); }},
        {"c/zph10/run.dig", [] { open_run_file("c:\\zph10\\run.dig"); }},
        // In cache mode a removable drive's data file is written as the cache file.
        {"c/zph10/ncfiles/_zph10fc.tmp",
         [] {
             machine_info->p[4] = 2;
             open_run_file("e:\\run.dig");
             machine_info->p[4] = 0;
         }},
        // The log viewer's erase: Shift+F2, then yes.
        {"c/zph10/msg_log.txt",
         [] {
             key_queue_flush();
             key_queue_unget(KEY_F1);
             key_queue_unget(341);
             view_text_file_paged("c:\\zph10\\msg_log.txt", "Log", false);
             key_queue_flush();
         }},
    };
    const std::string secret = root.path("outside/secret");
    const std::string dangling = root.path("outside/made");
    for (const Row& row : rows) {
        // A link to a file, and one to a name that does not exist yet.
        for (const std::string& target : {secret, dangling}) {
            SCOPED_TRACE("row " + std::to_string(&row - rows) + ": " + row.name + " -> " + target);
            const std::string name = root.path(row.name);
            fs::remove(name);
            root.write("outside/secret", SECRET);
            fs::remove(dangling);
            ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
            msg_log_reset_state();
            row.write();
            std::fflush(nullptr); // what a writer left in an open stream's buffer
            EXPECT_EQ(root.read("outside/secret"), SECRET);
            EXPECT_FALSE(fs::exists(dangling));
            struct stat st {};
            if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                EXPECT_EQ(root.read(row.name).find(SECRET), std::string::npos);
            }
            fs::remove(name);
        }
    }
}
