// Starting the editor: a script that cannot run is reported, never announced
// as started; one that runs gets the file's native path as its argument.
#include "zph10/screen/tests/screen_fixture.h"
#include "zph10/base/base_ports.h"
#include "zph10/base/clock.h"
#include "zph10/base/message_log.h"
#include "zph10/base/os_file.h"
#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/screen/key_queue.h"
#include "zph10/shell/main_menu.h"
#include "zph10/shell/main_window.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

uint64_t g_now = 0;

struct Launch : ScreenFixture {
    TempRoot root;
    void SetUp() override {
        ScreenFixture::SetUp();
        // Timed messages run on a clock that moves 50 ms a reading.
        set_ms_clock_source([] { return g_now += 50; }, 0);
        screen_blank(2);
        key_queue_init();
        std::snprintf(home_dir, sizeof home_dir, "%s", "c:\\zph10\\");
        // The job directory: a job there, even one not written yet, is
        // handed over as resolved beneath drive c.
        std::filesystem::create_directories(root.path("c/zph10/ncfiles"));
    }
    void TearDown() override {
        set_ms_clock_source(nullptr, 0);
        message_form()->hide();
        ScreenFixture::TearDown();
    }
    std::string shown() { return message_form()->labels[0]->caption(); }
    void script(const std::string& text, mode_t mode) {
        root.write("c/zph10/bin/edit.sh", text);
        chmod(root.path("c/zph10/bin/edit.sh").c_str(), mode);
    }
};

TEST_F(Launch, AScriptThatCannotRunIsReported) {
    const std::string path = root.path("c/zph10/bin/edit.sh");
    struct Case {
        const char* what;
        bool exists;
        mode_t mode;
    } cases[] = {{"missing", false, 0}, {"not executable", true, 0644}};
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        if (c.exists) script("#!/bin/sh\nexit 0\n", c.mode);
        start_editor("c:\\zph10\\ncfiles\\test.cnc");
        EXPECT_NE(shown().find("cannot be started"), std::string::npos)
            << c.what << ": " << shown();
        EXPECT_NE(shown().find(path), std::string::npos) << c.what << ": " << shown();
    }
}

// A script that runs but fails at once (no editor on this machine) has its
// words shown after the start message; one that keeps running (an editor
// open) leaves the start message alone.
TEST_F(Launch, AScriptThatFailsAtOnceHasItsWordsShown) {
    const std::string path = root.path("c/zph10/bin/edit.sh");
    script("#!/bin/sh\necho 'edit.sh: no text editor found' >&2\necho 'install one' >&2\nexit 1\n",
           0755);
    start_editor("c:\\zph10\\ncfiles\\test.cnc");
    EXPECT_EQ(shown(), std::string(tr("The editor cannot be started:")) + " " +
                           path + "\nedit.sh: no text editor found\ninstall one");
    script("#!/bin/sh\nexit 3\n", 0755);
    start_editor(nullptr);
    EXPECT_NE(shown().find("exit status 3"), std::string::npos) << shown();
    script("#!/bin/sh\nsleep 5\n", 0755);
    start_editor("c:\\zph10\\ncfiles\\test.cnc");
    EXPECT_EQ(shown(), tr("@START_EDITOR_MSG"));
}

// Until the editors started have ended and their copies are written back.
void wait_for_editors() {
    for (int i = 0; i < 500 && !editor_sessions.open.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        edit_sessions_poll(&editor_sessions, true);
    }
    EXPECT_TRUE(editor_sessions.open.empty());
}

// The script gets its copy's path as one argument; what the editor saves
// there reaches the program (a new one is made) once the editor ends.
TEST_F(Launch, TheScriptGetsACopyAndItsSaveIsWrittenBack) {
    const std::string mark = root.path("mark.txt");
    script("#!/bin/sh\nprintf '%s|%s' \"$#\" \"${1##*/}\" > '" + mark +
               "'\nprintf 'saved\\n' >> \"$1\"\n",
           0755);
    root.write("c/zph10/ncfiles/my job;x.cnc", "G0 X1\n");
    start_editor("c:\\zph10\\ncfiles\\my job;x.cnc");
    wait_for_editors();
    EXPECT_EQ(root.read("mark.txt"), "1|my job;x.cnc");
    EXPECT_EQ(root.read("c/zph10/ncfiles/my job;x.cnc"), "G0 X1\nsaved\n");
    start_editor("c:\\zph10\\ncfiles\\new.cnc");
    wait_for_editors();
    EXPECT_EQ(root.read("c/zph10/ncfiles/new.cnc"), "saved\n");
}

// While the editor is open another process replaces the program by a link to
// a host file, or the folder on its way by a link to a host folder: the save
// is never written there; the program's name is left as it was found and
// the operator reads where the edited copy is kept.
TEST_F(Launch, AProgramReplacedWhileItIsEditedIsNotWrittenThrough) {
    const std::string host = root.outside("host");
    root.write("../host/secret.cnc", "host's own\n");
    const std::string nc = root.path("c/zph10/ncfiles");
    const struct {
        const char* file;
        std::string swap;
    } cases[] = {
        {"c:\\zph10\\ncfiles\\p.cnc",
         "ln -s '" + host + "/secret.cnc' '" + nc + "/t' && mv -f '" + nc + "/t' '" + nc + "/p.cnc'"},
        {"c:\\zph10\\ncfiles\\sub\\secret.cnc",
         "mv '" + nc + "/sub' '" + nc + "/sub.real' && ln -s '" + host + "' '" + nc + "/sub'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        root.write("c/zph10/ncfiles/p.cnc", "G0 X1\n");
        root.write("c/zph10/ncfiles/sub/secret.cnc", "G0 X1\n");
        script("#!/bin/sh\n" + c.swap + "\nprintf 'saved\\n' >> \"$1\"\n", 0755);
        start_editor(c.file);
        wait_for_editors();
        EXPECT_EQ(root.read("../host/secret.cnc"), "host's own\n");
        const std::string said = shown();
        EXPECT_NE(said.find("was replaced while it was"), std::string::npos) << "[" << said << "]";
        const std::string kept = said.substr(said.rfind(' ') + 1);
        std::ifstream copy(kept);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "G0 X1\nsaved\n");
        std::filesystem::remove_all(std::filesystem::path(kept).parent_path());
        std::filesystem::remove_all(nc);
        std::filesystem::create_directories(nc);
    }
}

// The copy's text once it holds `want` (the editor saved), or what it held
// when the wait ran out.
std::string copy_once_saved(const std::string& copy, const std::string& want) {
    std::string text;
    for (int i = 0; i < 500 && text != want; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(copy);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    return text;
}

// The control ends while an editor is open: the operator is asked first
// (No keeps the control), and at the end the save made since the last look
// is written back, through no link planted meanwhile and never in part on a
// full disk; the editor's copy stays and the message log says where.
TEST_F(Launch, AnEditorOpenAsTheControlEndsHasItsSaveWrittenBackAndItsCopyKept) {
    EXPECT_TRUE(edit_sessions_may_end(&editor_sessions)) << "no editor: nothing to ask";
    // Every entry of the message log is written.
    const base_ports before = installed_base_ports();
    base_ports logged = before;
    logged.log_param = [](int number, double* value) {
        *value = 2;
        return number == 140;
    };
    install_base_ports(logged);
    msg_log_reset_state();
    const std::string host = root.outside("host");
    root.write("../host/secret.cnc", "host's own\n");
    const std::string nc = root.path("c/zph10/ncfiles");
    const struct {
        const char* what;
        std::string swap;
        const char* program;
        const char* logged;
        bool full_disk;
    } cases[] = {
        {"saved after the last look", "", "G0 X1\nsaved\n", "was open as the control ended", false},
        {"replaced by a link, then saved",
         "ln -s '" + host + "/secret.cnc' '" + nc + "/t' && mv -f '" + nc + "/t' '" + nc + "/p.cnc'",
         nullptr, "was replaced while it was edited", false},
        // The log cannot be written either: the copy kept says it.
        {"the last write-back on a full disk", "", "G0 X1\n", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        root.write("c/zph10/ncfiles/p.cnc", "G0 X1\n");
        script("#!/bin/sh\nsleep 2.5\n" + c.swap + "\nprintf 'saved\\n' >> \"$1\"\nexec sleep 30\n", 0755);
        // The editor saves after the start's own look (which waits 2 s for
        // a script that fails at once) and the questions' looks.
        start_editor("c:\\zph10\\ncfiles\\p.cnc");
        ASSERT_EQ(editor_sessions.open.size(), 1u);
        const int editor = editor_sessions.open[0].watch.pid;
        const std::string copy = edit_session_copy_path(editor_sessions.open[0]);
        key_queue_unget(KEY_F2);
        EXPECT_FALSE(edit_sessions_may_end(&editor_sessions));
        // The operator's way out asks the same, and No keeps the control.
        key_queue_unget(KEY_F2);
        control_exit_asked(66, true);
        EXPECT_NE(shown().find("still open on c:\\zph10\\ncfiles\\p.cnc"), std::string::npos) << shown();
        key_queue_unget(KEY_F1);
        EXPECT_TRUE(edit_sessions_may_end(&editor_sessions));
        ASSERT_EQ(copy_once_saved(copy, "G0 X1\nsaved\n"), "G0 X1\nsaved\n");
        if (c.full_disk) osi_fault_disk_space(3);
        edit_sessions_end(&editor_sessions, home_dir);
        osi_fault_disk_space(-1);
        EXPECT_TRUE(editor_sessions.open.empty());
        if (c.program) {
            EXPECT_EQ(root.read("c/zph10/ncfiles/p.cnc"), c.program);
        }
        EXPECT_EQ(root.read("../host/secret.cnc"), "host's own\n");
        if (c.logged) {
            const std::string log = root.read("c/zph10/msg_log.txt");
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_NE(log.find(copy), std::string::npos) << log;
        }
        // Nothing but the program (or the link put in its place) is left.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(nc))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"p.cnc"});
        std::ifstream kept(copy);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "G0 X1\nsaved\n");
        kill(editor, SIGTERM);
        waitpid(editor, nullptr, 0);
        std::filesystem::remove_all(std::filesystem::path(copy).parent_path());
        std::filesystem::remove_all(nc);
        std::filesystem::create_directories(nc);
    }
    install_base_ports(before);
    msg_log_reset_state();
}

// A file that leads out of every drive never reaches the editor: not one
// whose "drive" is not a letter, not one that climbs out of drive c, not one
// behind a link; the script does not run and the operator reads why.
TEST_F(Launch, AFileOutsideEveryDriveIsNeverHandedToTheEditor) {
    const std::string mark = root.path("mark.txt");
    script("#!/bin/sh\nprintf '%s' \"$1\" >> '" + mark + "'\n", 0755);
    root.write("c/zph10/ncfiles/inside.cnc", "G0 X1\n");
    root.write("../Sentinel/secret.cnc", "outside\n");
    const std::string host = root.outside("Sentinel");
    std::filesystem::create_symlink(host + "/secret.cnc", root.path("c/zph10/ncfiles/link.cnc"));
    // A folder link to a host folder whose parent holds the secret: the text
    // "lnkdir\\..\\secret.cnc" says ncfiles, the kernel would say the host.
    root.write("../Sentinel/inner/x", "outside\n");
    std::filesystem::create_symlink(host + "/inner", root.path("c/zph10/ncfiles/lnkdir"));
    std::string dos = host;
    for (char& c : dos)
        if (c == '/') c = '\\';
    for (const std::string& file :
         {"1:" + dos + "\\secret.cnc", "_:" + dos + "\\secret.cnc",
          std::string("c:\\..\\..\\Sentinel\\secret.cnc"),
          std::string("c:\\zph10\\ncfiles\\link.cnc"),
          std::string("c:\\zph10\\ncfiles\\lnkdir\\..\\secret.cnc")}) {
        SCOPED_TRACE(file);
        edit_session_struct session;
        EXPECT_TRUE(editor_command("c:\\zph10\\", file.c_str(), &session).empty());
        start_editor(file.c_str());
        EXPECT_NE(shown().find("Invalid drive or directory"), std::string::npos) << shown();
        EXPECT_NE(shown().find(file), std::string::npos) << shown();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(mark));
    edit_session_struct session;
    EXPECT_EQ(editor_command("c:\\zph10\\", "c:\\zph10\\ncfiles\\inside.cnc", &session).size(), 2u);
    edit_session_close(&session);
}

// The editor is handed the path of the file the control resolved, and only
// a plain file with one name: a program with a second hard link (its other
// name may lie anywhere), a folder and a FIFO are refused; "." and ".." in
// the name are resolved, not passed on.
TEST_F(Launch, TheEditorGetsOnlyAPlainFileWithOneNameAsResolved) {
    root.write("c/zph10/ncfiles/inside.cnc", "G0 X1\n");
    root.write("c/zph10/ncfiles/sub/x", "");
    root.write("c/zph10/other/twice.cnc", "G0 X2\n");
    ASSERT_EQ(link(root.path("c/zph10/other/twice.cnc").c_str(),
                   root.path("c/zph10/ncfiles/twice.cnc").c_str()),
              0);
    ASSERT_EQ(mkfifo(root.path("c/zph10/ncfiles/fifo.cnc").c_str(), 0600), 0);
    for (const char* file : {"c:\\zph10\\ncfiles\\twice.cnc", "c:\\zph10\\ncfiles\\sub",
                             "c:\\zph10\\ncfiles\\fifo.cnc"}) {
        SCOPED_TRACE(file);
        edit_session_struct session;
        EXPECT_TRUE(editor_command("c:\\zph10\\", file, &session).empty());
    }
    script("#!/bin/sh\nprintf 'saved\\n' >> \"$1\"\n", 0755);
    start_editor("c:\\zph10\\ncfiles\\twice.cnc");
    EXPECT_NE(shown().find("has a second name"), std::string::npos) << shown();
    edit_session_struct session;
    const std::vector<std::string> cmd = editor_command(
        "c:\\zph10\\", "c:\\zph10\\ncfiles\\sub\\.\\..\\inside.cnc", &session);
    ASSERT_EQ(cmd.size(), 2u);
    // A private copy outside every drive, of the file resolved.
    EXPECT_EQ(cmd[1].rfind(root.dir(), 0), std::string::npos) << cmd[1];
    EXPECT_EQ(std::filesystem::path(cmd[1]).filename(), "inside.cnc");
    std::ifstream copy(cmd[1]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "G0 X1\n");
    edit_session_close(&session);
    EXPECT_FALSE(std::filesystem::exists(cmd[1]));
    EXPECT_EQ(root.read("c/zph10/other/twice.cnc"), "G0 X2\n");
}

} // namespace
