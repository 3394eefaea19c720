// The file operations menu driven by the operator's keys: F4 opens a file
// in the editor, F7 renames it, F8 makes a directory, and F9 deletes what is
// marked but never ".." or a protected directory of the control.
#include "zph10/files/fileops_menu.h"

#include "zph10/files/dirlist.h"
#include "zph10/files/files_ports.h"
#include "zph10/files/filelist.h"
#include "zph10/files/tests/files_fixture.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/base/key_codes.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/machine_params.h"

#include <cctype>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

enum : int { ESC = 27, ENTER = 13, F1 = 315, F4 = 318, F7 = 321, F8 = 322, F9 = 323 };

// One step of the operator: a key of the menu, the cursor moved onto an
// item (Home, then Down to it), a name typed into the name box (with
// Return), or the answer to a question of the message window; or a look at
// the lists while the menu waits for a key.
struct step {
    enum { KEY, GOTO, NAME, ANSWER, LOOK } kind;
    int key;
    std::string text;
    std::function<void()> look = nullptr;
};

std::vector<std::string> edited;

struct FileOpsMenu : RootFixture {
    double parm7 = 2, parm9 = 0;
    std::unique_ptr<TCncForm> form;
    std::unique_ptr<TBitmap> offscreen;
    std::deque<step> steps;
    int shown_idles = 0;
    files_ports saved_ports{};
    int graphics_started = 0;

    void SetUp() override {
        RootFixture::SetUp();
        graphics_started = scr_graphics_started;
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui_app();
        ui_set_screen_size(640, 480);
        form = std::make_unique<TCncForm>();
        offscreen = std::make_unique<TBitmap>(form->surface_width, form->surface_height);
        gr_attach_screen(form.get(), offscreen.get());
        scr_set_scheme_parameter(&parm7);
        mlgt_set_language_parameter(&parm9);
        scr_graphics_init(1);
        form->show();
        if (!zph10keys_initialized) key_queue_init();
        key_queue_flush();
        screen_blank(2);
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        // No drives in the list (a drive test before may have left some):
        // the items are the directory's alone.
        dirlist_free_list(&drive_list);
        saved_ports = installed_files_ports();
        files_ports p = saved_ports;
        p.start_editor = [](const char* path) { edited.push_back(path); };
        install_files_ports(p);
        edited.clear();
        // Each step once the one before it has been taken and no timed
        // message holds the screen; an answer once its question waits.
        ui_app()->on_idle = [this](bool& done) {
            done = true;
            if (steps.empty()) return;
            if (steps.front().kind == step::GOTO && !message_form()->visible() &&
                !kbd_key_waiting()) {
                const std::string name = steps.front().text;
                steps.pop_front();
                int index = 0;
                while (file_item_move(1, index) == index && !no_file_item() &&
                       name != file_item_name())
                    ++index;
                for (int i = 0; i < index; ++i)
                    steps.push_front({step::KEY, KEY_DOWN, ""});
                steps.push_front({step::KEY, KEY_HOME, ""});
            }
            const step& s = steps.front();
            const bool message = message_form()->visible();
            if (s.kind == step::LOOK) {
                if (message || kbd_key_waiting()) return;
                const std::function<void()> look = s.look;
                steps.pop_front();
                look();
                return;
            }
            if (s.kind == step::ANSWER) {
                if (!message || ++shown_idles <= 2 || key_queue_contains(s.key)) return;
                shown_idles = 0;
                key_queue_unget(s.key);
            } else {
                shown_idles = 0;
                if (message || kbd_key_waiting()) return;
                if (s.kind == step::KEY) {
                    key_queue_unget(s.key);
                } else {
                    for (char c : s.text + "\r") {
                        const int k = c == '\r' ? 0x01000004
                                                : std::toupper(static_cast<unsigned char>(c));
                        ui_inject_key(form.get(), k, 0, false);
                        ui_inject_key(form.get(), k, 0, true);
                    }
                }
            }
            steps.pop_front();
        };
    }
    void TearDown() override {
        ui_app()->on_idle = nullptr;
        install_files_ports(saved_ports);
        message_form()->hide();
        gr_attach_screen(nullptr, nullptr);
        form.reset();
        // The layers keep no pointers to this fixture's parameters, and the
        // tests after it find the screen as they would without it.
        scr_set_scheme_parameter(nullptr);
        mlgt_set_language_parameter(nullptr);
        scr_graphics_started = graphics_started;
        RootFixture::TearDown();
    }
    void keys(std::initializer_list<int> codes) {
        for (int k : codes)
            steps.push_back({step::KEY, k, ""});
    }
    void go_to(const std::string& item) { steps.push_back({step::GOTO, 0, item}); }
    void name(const std::string& text) { steps.push_back({step::NAME, 0, text}); }
    void answer(int key) { steps.push_back({step::ANSWER, key, ""}); }
    void look(std::function<void()> at) { steps.push_back({step::LOOK, 0, "", std::move(at)}); }
};

TEST_F(FileOpsMenu, EditRenameAndNewDirectory) {
    make_file("c/zph10/ncfiles/a.cnc", "G0\n");
    // F4 on ".." opens nothing.
    go_to("..");
    keys({F4});
    go_to("a.cnc");
    keys({F4, F7});
    name("b.cnc");
    keys({F8});
    name("new1");
    keys({ESC});
    file_operations_menu();
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(edited, (std::vector<std::string>{"c:\\zph10\\ncfiles\\a.cnc"}));
    EXPECT_FALSE(fs::exists(root / "c/zph10/ncfiles/a.cnc"));
    EXPECT_EQ(slurp(root / "c/zph10/ncfiles/b.cnc"), "G0\n");
    EXPECT_TRUE(fs::is_directory(root / "c/zph10/ncfiles/new1"));
}

TEST_F(FileOpsMenu, DeleteNeverTakesParentOrProtectedDirectories) {
    fs::create_directories(root / "c/zph10/bin");
    fs::create_directories(root / "c/zph10/spare");
    make_file("c/zph10/ncfiles/a.cnc", "G0\n");
    // Up into c:\zph10; mark "..", bin and spare; the one question (for
    // spare) is answered "all".
    go_to("..");
    keys({ENTER});
    go_to("..");
    keys({F1});
    go_to("bin");
    keys({F1});
    go_to("spare");
    keys({F1, F9});
    answer('a');
    keys({ESC});
    file_operations_menu();
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(fs::is_directory(root / "c/zph10/bin"));
    EXPECT_FALSE(fs::exists(root / "c/zph10/spare"));
    EXPECT_TRUE(fs::is_directory(root / "c/zph10/ncfiles"));
    EXPECT_TRUE(fs::exists(root / "c/zph10/ncfiles/a.cnc"));
}

// The parent row takes no mark (F1 there marks nothing, where Delete would
// only drop the mark again); a program's row does.
TEST_F(FileOpsMenu, ParentRowTakesNoMark) {
    make_file("c/zph10/ncfiles/a.cnc", "G0\n");
    bool parent_marked = true, program_marked = false;
    go_to("..");
    keys({F1});
    look([&] { parent_marked = any_file_item_selected(); });
    go_to("a.cnc");
    keys({F1});
    look([&] { program_marked = any_file_item_selected(); });
    keys({ESC});
    file_operations_menu();
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(parent_marked);
    EXPECT_TRUE(program_marked);
}

// Names typed with ".." stay beneath the drive: F8 makes no folder outside,
// F7 moves no program out, and the file outside of the same name is not
// there for the control (no overwrite question) and keeps its content; the
// same names inside the drive still work.
TEST_F(FileOpsMenu, TypedNamesNeverLeaveTheDrive) {
    make_file("c/zph10/ncfiles/a.cnc", "G0\n");
    std::ofstream(private_dir / "moved.cnc") << "outside\n";
    go_to("a.cnc");
    keys({F8});
    name("C:\\..\\..\\h4esc");
    keys({F8});
    name("..\\..\\..\\..\\h4esc");
    keys({F7});
    name("C:\\..\\..\\new.cnc");
    go_to("a.cnc");
    // The outside file is not there for the control: no overwrite question.
    keys({F7});
    name("C:\\..\\..\\moved.cnc");
    keys({F8});
    name("c:\\zph10\\ncfiles\\..\\kept");
    keys({ESC});
    file_operations_menu();
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(fs::exists(private_dir / "h4esc"));
    EXPECT_FALSE(fs::exists(private_dir / "new.cnc"));
    EXPECT_EQ(slurp(private_dir / "moved.cnc"), "outside\n");
    EXPECT_EQ(slurp(root / "c/zph10/ncfiles/a.cnc"), "G0\n");
    EXPECT_TRUE(fs::is_directory(root / "c/zph10/kept"));
}

} // namespace
