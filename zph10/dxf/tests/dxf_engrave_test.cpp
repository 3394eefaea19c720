// Chains to operations and engraving: the program pieces a chain becomes,
// the engraving parameters on them, their checks, and the posted file of a
// drawing run through jobsim.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zph10/executive/tests/jobsim_runner.h"
#include "zph10/dxf/dxf2vtx.h"
#include "zph10/screen/step_cancel.h"
#include "zph10/dxf/dxf_ports.h"
#include "zph10/dxf/dxf_engrave.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/tests/program_fixture.h"
#include "zph10/vantorix/list_editor.h"

namespace {


int g_form_calls = 0;
bool g_form_answer = true;
// The operator presses Esc right after accepting the form.
bool g_form_then_esc = false;

// The operator on the first new operation's entry screen: what is set on
// the working copy, and whether it is accepted.
struct entry_t {
    int calls = 0;
    int edited_type = 0;
    int edited_block = 0;
    bool accept = true;
    void (*edit)(vtx_operation* working) = nullptr;
} g_entry;
bool entry_stand_in(int) {
    ++g_entry.calls;
    g_entry.edited_type = vtx_edited_op->operation_type;
    g_entry.edited_block = vtx_block_of_op(VTX_LIST_PROGRAM, vtx_op_edit_working_original);
    if (g_entry.edit) g_entry.edit(vtx_edited_op);
    return g_entry.accept;
}
// A clock that presses Esc part way into a step: each reading is a
// millisecond, and the reading `press_at` (counted from arm()) types Esc
// on the keyboard, behind any keys typed ahead, and notes how far the step
// had come (what `progress` says then).
struct esc_clock_t {
    uint64_t now = 0;
    uint64_t press_at = 0;
    bool pressed = false;
    int progress_at_press = -1;
    std::function<int()> progress;
    void arm(int readings) {
        press_at = now + readings;
        pressed = false;
        progress_at_press = -1;
    }
} g_esc_clock;
uint64_t esc_clock_read() {
    esc_clock_t& c = g_esc_clock;
    if (++c.now == c.press_at) {
        kbd_translate_key(UK_ESCAPE, 0, 0);
        key_queue_poll();
        c.pressed = true;
        if (c.progress) c.progress_at_press = c.progress();
    }
    return c.now;
}
// The form is accepted and the clock armed for the post that follows, to
// press Esc that many readings later.
bool g_form_arms_clock = false;
int g_form_arm_readings = 20;

bool form_stand_in() {
    ++g_form_calls;
    if (g_form_arms_clock) g_esc_clock.arm(g_form_arm_readings);
    if (g_form_then_esc) key_queue_unget(KEY_ESC);
    return g_form_answer && engraving_check_params() == 0;
}

// The keyboard as the control's start-up leaves it: queue open, screen awake.
void open_keyboard() {
    if (zph10keys_initialized) return;
    key_queue_init();
    screen_blank(2);
}

struct Engrave : VtxFixture {
    TEntityList drawing;
    void SetUp() override {
        VtxFixture::SetUp();
        alloc_tool_tables();
        set_path("c/vantorix/part.vtx");
        std::snprintf(vtx_post_path, sizeof vtx_post_path, "%s/", root.path("c/posts").c_str());
        std::filesystem::create_directories(root.path("c/posts"));
        tg_set_tolerance(0.0001);
        dxf_ports stand_ins = installed_dxf_ports();
        stand_ins.engrave_form = form_stand_in;
        stand_ins.edit_first_op = entry_stand_in;
        install_dxf_ports(stand_ins);
        g_entry = {};
        g_form_calls = 0;
        g_form_answer = true;
        g_form_then_esc = false;
        g_form_arms_clock = false;
        g_form_arm_readings = 20;
        dxf_cam_entry = true;
        dxf_contouring_mode = 0;
        dxf_insert_before = nullptr;
        dxf_engrave_surface = 0;
        dxf_engrave_clearance = 0.1;
        dxf_engrave_depth = 0.01;
        dxf_engrave_plunge_rate = 5;
        dxf_engrave_feedrate = 10;
        dxf_engrave_tool = 1;
        dxf_engrave_spindle_speed = 1000;
        dxf_engrave_coolant = 8;
    }
    void TearDown() override {
        install_dxf_ports(dxf_ports{});
        dxf_cam_entry = false;
        dxf_insert_before = nullptr;
        VtxFixture::TearDown();
    }
    std::string types() {
        std::string s;
        for (vtx_operation* op = vtx_op_lists[VTX_LIST_PROGRAM].next_operation; !vtx_is_sentinel(op);
             op = op->next_operation)
            s += std::to_string(op->operation_type) + " ";
        return s;
    }
    std::string drawing_file(const std::string& entities) {
        const std::string path = root.path("c/vantorix/d.dxf");
        std::ofstream(path) << "0\nSECTION\n2\nENTITIES\n" << entities << "0\nENDSEC\n0\nEOF\n";
        return path;
    }
};

std::string line(double x1, double y1, double x2, double y2) {
    std::ostringstream s;
    s << "0\nLINE\n10\n" << x1 << "\n20\n" << y1 << "\n11\n" << x2 << "\n21\n" << y2 << "\n";
    return s.str();
}

TEST_F(Engrave, SquareAndCircleArePostedAndRunInJobsim) {
    ASSERT_EQ(drawing.Read(TEST_DATA_DIR "/generated/square_circle.dxf"), 0);
    const std::string drawing_path = root.path("c/vantorix/square_circle.dxf");
    ASSERT_TRUE(dxf_engrave_drawing(&drawing, 0.001, drawing_path, true));
    EXPECT_EQ(g_form_calls, 1);
    // Header, tool-length and spindle codes, coolant, then each chain as a
    // rapid, a plunge and its cuts.
    ASSERT_EQ(types(), "25 29 29 21 1 2 2 2 2 2 1 2 3 26 ");
    for (vtx_operation* op = at(1); !vtx_is_sentinel(op); op = op->next_operation) {
        if (op->operation_type == VTX_RAPID) {
            EXPECT_NEAR(op->end[2], 0.1, 1e-9);
        }
        if (op->operation_type == VTX_LINEAR || op->operation_type == VTX_ARC) {
            EXPECT_NEAR(op->end[2], -0.01, 1e-9);
        }
    }
    char text[42];
    vp_text(at(2), text_p::TEXT, text_p::SIZE, text);
    EXPECT_STREQ(text, "g43 h1");
    vp_text(at(3), text_p::TEXT, text_p::SIZE, text);
    EXPECT_STREQ(text, "m3 s1000");
    EXPECT_EQ(vp_i16(at(4), coolant_p::COOLANT), 8);
    // The circle is cut whole and ends where it started.
    vtx_operation* arc = at(13);
    EXPECT_NEAR(vp_f64(arc, arc_p::ANGLE), 360, 1e-9);
    EXPECT_NEAR(arc->end[0], arc->start[0], 1e-9);
    const std::string out = root.path("c/posts/square_circle.cnc");
    ASSERT_TRUE(std::filesystem::exists(out));
    int status = -1;
    const std::string ops = run_jobsim(out, &status);
    EXPECT_EQ(status, 0) << root.read("c/posts/square_circle.cnc") << ops.substr(ops.size() > 600 ? ops.size() - 600 : 0);
    // The circle is cut clockwise at depth (tool length 0.1 added).
    EXPECT_NE(ops.find("seg cw"), std::string::npos) << ops;
    EXPECT_NE(ops.find("end=0.0000,2.0000,0.0900"), std::string::npos) << ops;
}

// The posted engraving is the job after a restart too: the job file the
// next start-up reads names it, not the job before it.
TEST_F(Engrave, ThePostedEngravingIsTheJobAfterARestart) {
    const std::string kept_home = cncreg_home_directory();
    const std::string home = root.path("c/zph10") + "/";
    std::filesystem::create_directories(home);
    cncreg_set_home_directory(home.c_str());
    alloc_job_data();
    std::snprintf(job_data.current_job_path, JOB_PATH_SIZE, "%s", "c:\\zph10\\ncfiles\\test.cnc");
    ASSERT_TRUE(save_job_file(home.c_str()));
    ASSERT_EQ(drawing.Read(TEST_DATA_DIR "/generated/square_circle.dxf"), 0);
    ASSERT_TRUE(dxf_engrave_drawing(&drawing, 0.001, root.path("c/vantorix/square_circle.dxf"), true));
    const std::string posted = job_data.current_job_path;
    EXPECT_NE(posted.find("square_circle.cnc"), std::string::npos) << posted;
    // A restart: the job record as the start-up reads it from the home.
    std::snprintf(job_data.current_job_path, JOB_PATH_SIZE, "%s", "");
    EXPECT_EQ(load_job_file(home.c_str()), 0);
    EXPECT_EQ(std::string(job_data.current_job_path), posted);
    cncreg_set_home_directory(kept_home.c_str());
}

TEST_F(Engrave, ChainsGoNearestFirstFromTheirEnds) {
    // Three open runs: engraving takes the one nearest to the
    // end of the one before, entering it at its nearer end.
    const std::string runs = line(0, 0, 10, 0) + line(100, 0, 110, 0) + line(40, 0, 11, 0);
    ASSERT_EQ(drawing.Read(drawing_file(runs).c_str()), 0);
    ASSERT_TRUE(dxf_engrave_drawing(&drawing, 0.001, root.path("c/vantorix/r.dxf"), false));
    std::vector<double> rapids;
    for (vtx_operation* op = at(1); !vtx_is_sentinel(op); op = op->next_operation)
        if (op->operation_type == VTX_RAPID) rapids.push_back(op->end[0]);
    ASSERT_EQ(rapids.size(), 3u);
    EXPECT_EQ(rapids[0], 10); // grown at both ends, the first chain ends reversed
    EXPECT_EQ(rapids[1], 11);
    EXPECT_EQ(rapids[2], 100);
}

TEST_F(Engrave, OpenPolylineStartsAtOneOfItsEnds) {
    // Read in the middle first: the chain still starts at an end.
    const std::string zig = line(5, 0, 10, 5) + line(0, 0, 5, 0) + line(10, 5, 20, 5);
    ASSERT_EQ(drawing.Read(drawing_file(zig).c_str()), 0);
    ASSERT_TRUE(dxf_engrave_drawing(&drawing, 0.001, root.path("c/vantorix/z.dxf"), false));
    ASSERT_EQ(types(), "25 29 29 21 1 2 2 2 2 26 ");
    vtx_operation* rapid = at(5);
    ASSERT_EQ(rapid->operation_type, VTX_RAPID);
    const bool at_end = (rapid->end[0] == 0 && rapid->end[1] == 0) || (rapid->end[0] == 20 && rapid->end[1] == 5);
    EXPECT_TRUE(at_end) << rapid->end[0] << "," << rapid->end[1];
}

TEST_F(Engrave, CancelledFormLeavesTheProgramAndPostsNothing) {
    ASSERT_EQ(drawing.Read(TEST_DATA_DIR "/generated/square_circle.dxf"), 0);
    g_form_answer = false;
    EXPECT_FALSE(dxf_engrave_drawing(&drawing, 0.001, root.path("c/vantorix/square_circle.dxf"), true));
    EXPECT_EQ(types(), "25 26 ");
    EXPECT_FALSE(std::filesystem::exists(root.path("c/posts/square_circle.cnc")));
}

// Esc during a long chain build (one path of 20,000 lines, a chain of one
// entity per line of another 20,000) ends it: nothing is made or posted and
// the drawing is left unselected. Without Esc the same drawing chains whole.
TEST_F(Engrave, EscCancelsALongChainBuild) {
    open_keyboard();
    key_queue_flush();
    std::string d;
    for (int i = 0; i < 20000; ++i)
        d += line(i, 0, i + 1, 0) + line(i + 0.25, 10, i + 0.75, 10);
    ASSERT_EQ(drawing.Read(drawing_file(d).c_str()), 0);
    for (const bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "no key");
        if (esc) key_queue_unget(27);
        TEntityListSet set;
        EXPECT_EQ(dxf_engrave_chains(&drawing, 0.001, &set), !esc);
        if (esc) {
            // Cancelled before the drawing was strung whole.
            int chained = 0;
            for (TEntityListNode* c = set.Head(); c; c = c->next)
                chained += c->chain->Count();
            EXPECT_LT(chained, 40000);
        } else {
            EXPECT_EQ(set.Count(), 20001);
            EXPECT_EQ(set.Head()->chain->Count(), 20000);
        }
        drawing.DeselectAll();
    }
    const std::string program_before = types();
    key_queue_unget(27);
    EXPECT_FALSE(dxf_engrave_drawing(&drawing, 0.001, root.path("c/vantorix/d.dxf"), true));
    EXPECT_EQ(g_form_calls, 0);
    EXPECT_EQ(types(), program_before);
    EXPECT_FALSE(std::filesystem::exists(root.path("c/posts/d.cnc")));
    for (TEntityNode* n = drawing.Head(); n; n = n->next)
        ASSERT_FALSE(n->Entity()->IsSelected());
    key_queue_flush();
}

// Esc ends every long step of an engraving, each asked on its own: the
// reading (an empty drawing), the chains, their order, the operations (the
// program as it was) and the post (no file, the program as it was).
TEST_F(Engrave, EscEndsEachLongStepAndLeavesNothingBehind) {
    open_keyboard();
    std::string d;
    for (int i = 0; i < 300; ++i)
        d += line(i * 0.7, (i * 37) % 101, i * 0.7 + 0.2, (i * 37) % 101 + 0.3);
    const std::string path = drawing_file(d);
    enum Step { READ, CHAINS, ORDER, OPERATIONS, POST };
    for (const Step step : {READ, CHAINS, ORDER, OPERATIONS, POST}) {
        SCOPED_TRACE(step);
        key_queue_flush();
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        append(VTX_HEADER);
        vtx_operation* end = append(VTX_END_PROGRAM);
        dxf_insert_before = end;
        g_form_then_esc = step == POST;
        if (step == READ) key_queue_unget(KEY_ESC);
        EXPECT_EQ(drawing.Read(path.c_str()), step == READ ? -5 : 0);
        if (step == READ) {
            EXPECT_EQ(drawing.Count(), 0);
            continue;
        }
        TEntityListSet set;
        if (step == CHAINS || step == POST) {
            if (step == CHAINS) key_queue_unget(KEY_ESC);
            EXPECT_EQ(dxf_engrave_drawing(&drawing, 0.001, path, true), false);
            if (step == POST) {
                EXPECT_EQ(g_form_calls, 1);
            }
        } else {
            ASSERT_TRUE(dxf_engrave_chains(&drawing, 0.001, &set));
            ASSERT_EQ(set.Count(), 300);
            step_cancel_start();
            if (step == ORDER) {
                key_queue_unget(KEY_ESC);
                EXPECT_FALSE(set.OrderNearestFirst(step_cancel_requested));
            } else {
                EXPECT_TRUE(set.OrderNearestFirst(step_cancel_requested));
                set.SetOperation(48);
                key_queue_unget(KEY_ESC);
                EXPECT_FALSE(dxf_set_to_ops(&set));
                EXPECT_EQ(dxf_first_new_op, nullptr);
                EXPECT_EQ(dxf_insert_before, end);
            }
        }
        EXPECT_EQ(types(), "25 26 ");
        EXPECT_FALSE(std::filesystem::exists(root.path("c/vantorix/d.cnc")));
        EXPECT_FALSE(std::filesystem::exists(root.path("c/posts/d.cnc")));
        EXPECT_TRUE(std::filesystem::is_empty(root.path("c/posts")));
        set.Clear();
        drawing.DeselectAll();
    }
    // Without Esc the same drawing engraves and posts.
    key_queue_flush();
    g_form_then_esc = false;
    ASSERT_EQ(drawing.Read(path.c_str()), 0);
    EXPECT_TRUE(dxf_engrave_drawing(&drawing, 0.001, path, true));
    EXPECT_TRUE(std::filesystem::exists(root.path("c/posts/d.cnc")));
    key_queue_flush();
}

// Esc pressed part way into each long step: the step ends, its partial work
// is taken back (the drawing read so far, the chains, the operations made,
// the file begun), the insert point is where it was (in a clean-out it
// stood on an operation the Esc removes), no "out of memory" is said, and
// the keys typed ahead of the Esc stay queued for the screen that follows.
TEST_F(Engrave, EscPressedMidStepUndoesItsWorkAndKeepsKeysTypedAhead) {
    open_keyboard();
    set_ms_clock_source(esc_clock_read, 0);
    // 8,000 lines apart from one another, and a clean-out's boundary of
    // 6,000 lines round two islands: each step asks more often than the
    // clock needs to reach its Esc.
    std::string d;
    for (int i = 0; i < 8000; ++i)
        d += line(i * 0.7, (i * 37) % 101, i * 0.7 + 0.2, (i * 37) % 101 + 0.3);
    const std::string path = drawing_file(d);
    std::string pocket;
    for (int i = 0; i < 6000; ++i) {
        const double a = 6.283185307179586 * i / 6000, b = 6.283185307179586 * (i + 1) / 6000;
        pocket += line(100 * std::cos(a), 100 * std::sin(a), 100 * std::cos(b), 100 * std::sin(b));
    }
    pocket += "0\nCIRCLE\n10\n-30\n20\n0\n40\n5\n0\nCIRCLE\n10\n30\n20\n0\n40\n5\n";
    const std::string pocket_path = root.path("c/vantorix/pocket.dxf");
    std::ofstream(pocket_path) << "0\nSECTION\n2\nENTITIES\n" << pocket << "0\nENDSEC\n0\nEOF\n";
    const std::string out_of_memory = tr("@OUT_OF_MEMORY");
    ASSERT_FALSE(out_of_memory.empty());
    auto program_ops = [] { return vtx_list_count(VTX_LIST_PROGRAM); };
    auto selected = [this] {
        int n = 0;
        for (TEntityNode* e = drawing.Head(); e; e = e->next)
            n += e->entity && e->entity->IsSelected();
        return n;
    };

    // The steps, and the stretches of a step that ask for Esc apart: the
    // growth of one long chain (the clean-out's boundary), the tree of the
    // chains' ends that ordering builds first, the post's copy of the
    // program.
    enum Step { READ, CHAINS, PATH, ORDER, ENGRAVE_OPS, CLEANOUT_OPS, POST_COPY, POST };
    for (const Step step : {READ, CHAINS, PATH, ORDER, ENGRAVE_OPS, CLEANOUT_OPS, POST_COPY, POST}) {
        SCOPED_TRACE(step);
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        append(VTX_HEADER);
        vtx_operation* end = append(VTX_END_PROGRAM);
        dxf_insert_before = end;
        dxf_cam_entry = step != CLEANOUT_OPS;
        g_form_calls = 0;
        g_form_arms_clock = step == POST || step == POST_COPY;
        // The copy asks once an operation (a rapid, a plunge and a cut for
        // each of the 8,000 lines), the clock is read once in 64 questions:
        // past the copy, 20 readings into the post.
        g_form_arm_readings = step == POST ? 3 * 8000 / 64 + 40 : 20;
        g_esc_clock.progress = nullptr;
        TEntityListSet set;
        if (step != READ) {
            ASSERT_EQ(drawing.Read((step == CLEANOUT_OPS || step == PATH ? pocket_path : path).c_str()), 0);
        }
        // The end points gathered ahead: the Esc comes while chains grow.
        if (step == CHAINS || step == PATH) {
            ASSERT_TRUE(drawing.IndexEnds(0.001));
        }
        if (step == ORDER || step == ENGRAVE_OPS) {
            ASSERT_TRUE(dxf_engrave_chains(&drawing, 0.001, &set));
        }
        if (step == ENGRAVE_OPS) {
            ASSERT_TRUE(set.OrderNearestFirst());
            set.SetOperation(48);
        }
        if (step == CLEANOUT_OPS) {
            auto* boundary = new TEntityPtrList;
            for (TEntityNode* n = drawing.Head(); n && n->Kind() == DXF_KIND_LINE; n = n->next)
                boundary->Append(n);
            set.Add(boundary);
            for (TEntityNode* n = drawing.Head(); n; n = n->next)
                if (n->Kind() == DXF_KIND_ARC) {
                    auto* island = new TEntityPtrList;
                    island->Append(n);
                    set.Add(island);
                }
            set.SetOperation(38);
        }
        const std::string program_before = types();
        // Keys the operator typed ahead.
        key_queue_flush();
        kbd_translate_key('A', 0, 0);
        key_queue_poll();
        kbd_translate_key('B', 0, 0);
        key_queue_poll();

        if (step != POST && step != POST_COPY) g_esc_clock.arm(20);
        testing::internal::CaptureStdout();
        switch (step) {
        case READ:
            g_esc_clock.progress = [this] { return drawing.Count(); };
            EXPECT_EQ(drawing.Read(path.c_str()), -5);
            EXPECT_EQ(drawing.Count(), 0);
            break;
        case CHAINS:
        case PATH:
            g_esc_clock.progress = selected;
            EXPECT_FALSE(dxf_engrave_chains(&drawing, 0.001, &set));
            break;
        case ORDER: {
            // How many chains left their first place.
            std::vector<TEntityListNode*> first;
            for (TEntityListNode* n = set.Head(); n; n = n->next)
                first.push_back(n);
            g_esc_clock.progress = [&set, first] {
                int moved = 0, i = 0;
                for (TEntityListNode* n = set.Head(); n; n = n->next, ++i)
                    moved += n != first[i];
                return moved;
            };
            step_cancel_start();
            EXPECT_FALSE(set.OrderNearestFirst(step_cancel_requested));
            break;
        }
        case ENGRAVE_OPS:
        case CLEANOUT_OPS:
            g_esc_clock.progress = program_ops;
            EXPECT_FALSE(dxf_set_to_ops(&set));
            EXPECT_EQ(dxf_first_new_op, nullptr);
            EXPECT_EQ(g_entry.calls, 0);
            break;
        case POST_COPY:
        case POST:
            // The file begun: the bytes in the posts folder.
            g_esc_clock.progress = [this] {
                std::error_code ec;
                int bytes = 0;
                for (const auto& f : std::filesystem::directory_iterator(root.path("c/posts"), ec))
                    bytes += static_cast<int>(std::filesystem::file_size(f.path(), ec));
                return bytes;
            };
            EXPECT_FALSE(dxf_engrave_drawing(&drawing, 0.001, path, true));
            EXPECT_EQ(g_form_calls, 1);
            EXPECT_EQ(selected(), 0);
            break;
        }
        const std::string said = testing::internal::GetCapturedStdout();
        // The Esc came while the step ran, with part of its work done; in
        // the tree, before any chain moved; in the post's copy, before a
        // byte was written; in the one long chain, before it was whole.
        EXPECT_TRUE(g_esc_clock.pressed);
        if (step == ORDER || step == POST_COPY) {
            EXPECT_EQ(g_esc_clock.progress_at_press, 0);
        } else {
            EXPECT_GT(g_esc_clock.progress_at_press, step == READ || step == CHAINS || step == PATH ? 0 : 2);
        }
        if (step == PATH) {
            EXPECT_LT(g_esc_clock.progress_at_press, 6000);
        }
        if (step == POST_COPY) {
            EXPECT_TRUE(vtx_list_is_empty(VTX_LIST_POST));
        }
        EXPECT_EQ(types(), program_before);
        EXPECT_EQ(dxf_insert_before, end);
        EXPECT_EQ(said.find(out_of_memory), std::string::npos) << said;
        EXPECT_TRUE(std::filesystem::is_empty(root.path("c/posts")));
        EXPECT_EQ(key_queue_get(), 'a');
        EXPECT_EQ(key_queue_get(), 'b');
        EXPECT_EQ(key_queue_get(), 0);
        set.Clear();
        drawing.DeselectAll();
    }
    set_ms_clock_source(nullptr, 0);
    g_esc_clock.progress = nullptr;
}

// Operations made in front of a repeat move its range once by their
// number; dropping them (Esc on the entry screen) moves it back.
TEST_F(Engrave, RepeatRangesBehindTheNewOperationsMoveOnceAndBack) {
    dxf_cam_entry = false;
    append(VTX_HEADER);
    append(VTX_SPINDLE_CW);
    vtx_operation* third = append(VTX_SPINDLE_CW);
    vtx_operation* repeat = append(VTX_REPEAT);
    vtx_set_block_refs(repeat, 2, 3);
    append(VTX_END_PROGRAM);
    std::string d;
    for (int i = 0; i < 5; ++i)
        d += line(i, 0, i + 1, 0);
    ASSERT_EQ(drawing.Read(drawing_file(d).c_str()), 0);
    TEntityListSet set;
    auto* c = new TEntityPtrList;
    for (TEntityNode* n = drawing.Head(); n; n = n->next)
        c->Append(n);
    set.Add(c);
    set.SetOperation(47);
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "Esc");
        g_entry.accept = accept;
        dxf_insert_before = third;
        const int before = count();
        EXPECT_EQ(dxf_set_to_ops(&set), accept);
        const int made = count() - before;
        int first, last;
        vtx_op_block_refs(repeat, &first, &last);
        EXPECT_EQ(first, 2);
        EXPECT_EQ(last, 3 + made);
        EXPECT_EQ(vtx_block_of_op(VTX_LIST_PROGRAM, repeat), 4 + made);
        if (accept) {
            EXPECT_GE(made, 5);
            // Take them out again the way a cancelled engraving does.
            dxf_delete_ops(dxf_first_new_op, dxf_last_new_op);
            vtx_op_block_refs(repeat, &first, &last);
            EXPECT_EQ(first, 2);
            EXPECT_EQ(last, 3);
        }
    }
}

// Engravings of many operations in front of a Repeat of blocks 4-7 and one
// of 6-7, inserted at block 6: the ranges move by the operations made, as
// written out here, and back exactly when the form is left with Esc. One
// whose ranges would pass what a block reference holds is refused before
// the references change, with the program as it was.
TEST_F(Engrave, RepeatRangesBehindLargeEngravingsAreKeptOrRefused) {
    dxf_cam_entry = false;
    struct Case {
        int operations;
        bool made;
        int first_a, last_a, first_b, last_b; // after the engraving
    };
    const Case cases[] = {
        {10000, true, 4, 10007, 10006, 10007},
        {11000, true, 4, 11007, 11006, 11007},
        {25000, true, 4, 25007, 25006, 25007},
        {32760, true, 4, 32767, 32766, 32767},
        {32761, false, 4, 7, 6, 7},
        {40000, false, 4, 7, 6, 7},
    };
    for (const Case& c : cases) {
        for (const bool post : {true, false}) {
            SCOPED_TRACE(std::to_string(c.operations) + (post ? " posted" : " Esc on the form"));
            for (int i = 0; i < VTX_LIST_COUNT; ++i)
                vtx_list_clear(i);
            append(VTX_HEADER);
            for (int b = 2; b <= 7; ++b) {
                vtx_operation* r = append(VTX_RAPID);
                vp_set_f64(r, rapid_p::END, b);
                vp_set_f64(r, rapid_p::END + 8, -1);
            }
            vtx_operation* repeat_a = append(VTX_REPEAT);
            vtx_set_block_refs(repeat_a, 4, 7);
            vp_set_i16(repeat_a, rep_p::COPIES, 1);
            vtx_operation* repeat_b = append(VTX_REPEAT);
            vtx_set_block_refs(repeat_b, 6, 7);
            append(VTX_END_PROGRAM);
            vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
            const std::string program_before = types();
            // One open polyline: a rapid, a plunge and one cut per segment.
            std::string d = "0\nLWPOLYLINE\n90\n" + std::to_string(c.operations - 1) + "\n70\n0\n";
            for (int v = 0; v < c.operations - 1; ++v)
                d += "10\n" + std::to_string(v * 0.01) + "\n20\n" + (v % 2 ? "0.02" : "0") + "\n";
            const std::string path = drawing_file(d);
            drawing.Clear();
            ASSERT_EQ(drawing.Read(path.c_str()), 0);
            dxf_insert_before = at(6);
            g_form_answer = post;
            const bool made = dxf_engrave_drawing(&drawing, 0.001, path, post);
            EXPECT_EQ(made, c.made && post);
            int first, last;
            vtx_op_block_refs(repeat_a, &first, &last);
            const bool kept = c.made && post;
            EXPECT_EQ(first, kept ? c.first_a : 4);
            EXPECT_EQ(last, kept ? c.last_a : 7);
            vtx_op_block_refs(repeat_b, &first, &last);
            EXPECT_EQ(first, kept ? c.first_b : 6);
            EXPECT_EQ(last, kept ? c.last_b : 7);
            if (kept) {
                EXPECT_EQ(count(), 10 + c.operations);
                // The first Repeat posts blocks 4 to 7 again with the whole
                // engraving between them: its last cut back at the origin,
                // then the rapids of blocks 6 and 7.
                const std::string posted = root.read("c/posts/d.cnc");
                const size_t from = posted.find("\nN" + std::to_string(8 + c.operations) + " ");
                const size_t to = posted.find("\nN" + std::to_string(9 + c.operations) + " ");
                ASSERT_NE(from, std::string::npos);
                ASSERT_NE(to, std::string::npos);
                const std::string repetition = posted.substr(from, to - from);
                EXPECT_NE(repetition.find("X0.0 Y0.0 Z-0.01\n  G0 X6.0 Y-1.0 Z0.0\n  X7.0 Y-1.0 Z0.0"),
                          std::string::npos)
                    << repetition.substr(0, 400);
            } else {
                EXPECT_EQ(types(), program_before);
            }
            std::filesystem::remove(root.path("c/posts/d.cnc"));
            dxf_insert_before = nullptr;
        }
    }
}

// A drawing whose arcs and lines reach beyond a program's numbers, or are
// placed by numbers written as text that are none, engraves only what a
// program can state: no "inf" or "nan" is ever posted, and no such number
// is posted as 0 or 1.
TEST_F(Engrave, EntitiesBeyondAProgramsNumbersAreNeverPosted) {
    const std::string d = "0\nARC\n10\n1e16\n20\n-1e16\n40\n1e308\n50\n10\n51\n80\n" + line(-1e308, 1e308, 1e308, -1e308) +
                          line(0, 0, 2, 0) + "0\nCIRCLE\n10\n5\n20\n5\n40\ninf\n" +
                          "0\nLINE\n10\n1.#QNAN\n20\n7\n11\n3\n21\n7\n";
    ASSERT_EQ(drawing.Read(drawing_file(d).c_str()), 0);
    EXPECT_EQ(drawing.skipped.out_of_range, 4);
    ASSERT_TRUE(dxf_engrave_drawing(&drawing, 0.001, root.path("c/vantorix/d.dxf"), true));
    const std::string posted = root.read("c/posts/d.cnc");
    EXPECT_NE(posted.find("X2.0 Y0.0"), std::string::npos) << posted;
    for (const char* bad : {"inf", "nan", "G2 ", "G3 ", "e+", "Y5.0", "Y7.0"})
        EXPECT_EQ(posted.find(bad), std::string::npos) << bad << "\n" << posted;
}

// A drawing moved by its zero beyond what a program's numbers hold
// (X1000049.7591 on an inch machine) or beyond the machine's counters (at
// 10,000 counts an inch, past 214,748 in) is not posted: the post says why
// and leaves no file. Moved as far as they reach, it posts.
TEST_F(Engrave, ADrawingMovedBeyondTheMachinesReachIsNotPosted) {
    const double saved = axis_info[0].counts_per_unit;
    axis_info[0].counts_per_unit = 10000;
    const struct {
        double dx;
        bool posted;
    } cases[] = {{1000047.7591, false}, {300000, false}, {-214748.5, false}, {-214740, true}, {200000, true}};
    const std::string out = root.path("c/posts/d.cnc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dx);
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        dxf_insert_before = nullptr;
        std::filesystem::remove(out);
        vtx_post_error_msg[0] = 0;
        ASSERT_EQ(drawing.Read(drawing_file(line(0, 0, 2, 0)).c_str()), 0);
        drawing.Translate({c.dx, 0, 0});
        EXPECT_EQ(dxf_engrave_drawing(&drawing, 0.001, root.path("c/vantorix/d.dxf"), true), c.posted);
        EXPECT_EQ(std::filesystem::exists(out), c.posted);
        if (!c.posted) {
            EXPECT_EQ(std::string(vtx_post_error_msg).rfind("Position beyond the machine's reach - X", 0), 0u)
                << vtx_post_error_msg;
        }
    }
    axis_info[0].counts_per_unit = saved;
}

// An arc whose ends and centre the counters hold may still bulge past
// them: at 10,000 counts an inch X holds up to 214,748.3647 in. An arc of
// radius 1,000 is not posted when it passes its circle's extreme beyond
// that, and the message names the point it reaches; one that keeps short
// of the extreme posts, though its circle would reach past. Y has no
// counts here.
TEST_F(Engrave, AnArcBulgingBeyondTheMachinesReachIsNotPosted) {
    const double saved = axis_info[0].counts_per_unit;
    axis_info[0].counts_per_unit = 10000;
    const struct {
        const char* name;
        std::string entity;
        double dx;
        const char* refused; // the message's start, or null when posted
    } cases[] = {
        {"right half beyond +X", "0\nARC\n10\n0\n20\n0\n40\n1000\n50\n270\n51\n90", 214000,
         "Position beyond the machine's reach - X215000.0"},
        {"left half within", "0\nARC\n10\n0\n20\n0\n40\n1000\n50\n90\n51\n270", 214000, nullptr},
        {"left half beyond -X", "0\nARC\n10\n0\n20\n0\n40\n1000\n50\n90\n51\n270", -214000,
         "Position beyond the machine's reach - X-215000.0"},
        {"right half within", "0\nARC\n10\n0\n20\n0\n40\n1000\n50\n270\n51\n90", -214000, nullptr},
        {"short arc past the extreme", "0\nARC\n10\n0\n20\n0\n40\n1000\n50\n-10\n51\n10", 213760,
         "Position beyond the machine's reach - X214760.0"},
        {"short arc short of it", "0\nARC\n10\n0\n20\n0\n40\n1000\n50\n5\n51\n60", 213750, nullptr},
        {"circle beyond", "0\nCIRCLE\n10\n0\n20\n0\n40\n1000", 213800,
         "Position beyond the machine's reach - X214800.0"},
        {"circle within", "0\nCIRCLE\n10\n0\n20\n0\n40\n1000", 213700, nullptr},
    };
    const std::string out = root.path("c/posts/d.cnc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        dxf_insert_before = nullptr;
        std::filesystem::remove(out);
        vtx_post_error_msg[0] = 0;
        ASSERT_EQ(drawing.Read(drawing_file(c.entity + "\n").c_str()), 0);
        drawing.Translate({c.dx, 0, 0});
        EXPECT_EQ(dxf_engrave_drawing(&drawing, 0.001, root.path("c/vantorix/d.dxf"), true), !c.refused);
        EXPECT_EQ(std::filesystem::exists(out), !c.refused);
        if (c.refused) {
            EXPECT_EQ(std::string(vtx_post_error_msg).rfind(c.refused, 0), 0u) << vtx_post_error_msg;
        } else {
            const std::string posted = root.read("c/posts/d.cnc");
            EXPECT_TRUE(posted.find("G2") != std::string::npos || posted.find("G3") != std::string::npos) << posted;
        }
    }
    axis_info[0].counts_per_unit = saved;
}

// Zero-length lines piled on one point draw nothing: the first stays, the
// rest are counted and said; one elsewhere is kept.
TEST_F(Engrave, CoincidentZeroLengthLinesAreSkippedAndSaid) {
    std::string d;
    for (int i = 0; i < 2000; ++i)
        d += line(1.5, 2.5, 1.5, 2.5);
    d += line(4, 4, 4, 4) + line(0, 0, 3, 0);
    ASSERT_EQ(drawing.Read(drawing_file(d).c_str()), 0);
    EXPECT_EQ(drawing.Count(), 3);
    EXPECT_EQ(drawing.skipped.coincident, 1999);
    EXPECT_EQ(dxf_skipped_text(drawing.skipped), "1999 coincident zero-length lines not imported");
    TEntityListSet set;
    EXPECT_TRUE(dxf_engrave_chains(&drawing, 0.001, &set));
    EXPECT_EQ(set.Count(), 3);
}

TEST_F(Engrave, ParameterChecks) {
    struct Case {
        int contouring;
        double clearance, depth, plunge, feed;
        int tool, row;
    };
    const Case cases[] = {
        {0, 0.1, 0.01, 5, 10, 1, 0},     {0, 0, 0.01, 5, 10, 1, 600},   {0, 0.1, 0.00004, 5, 10, 1, 620},
        {0, 0.1, 0.01, 0, 10, 1, -460},  {0, 0.1, 0.01, 5, -1, 1, -131}, {0, 0.1, 0.01, 5, 10, 0, -209},
        {1, 0, 0, 0, 10, 0, 0},          {1, 0, 0, 0, 0, 0, -131},
    };
    for (const Case& c : cases) {
        dxf_contouring_mode = c.contouring;
        dxf_engrave_clearance = c.clearance;
        dxf_engrave_depth = c.depth;
        dxf_engrave_plunge_rate = c.plunge;
        dxf_engrave_feedrate = c.feed;
        dxf_engrave_tool = uint8_t(c.tool);
        vtx_last_error_row = 0;
        EXPECT_EQ(engraving_check_params(), c.row ? -1 : 0) << c.row;
        EXPECT_EQ(vtx_last_error_row, c.row);
    }
    dxf_contouring_mode = 0;
}

TEST_F(Engrave, ContourPiecesAndArcDirections) {
    dxf_cam_entry = false;
    append(VTX_HEADER);
    vtx_operation* before = append(VTX_RAPID);
    vp_set_f64(before, rapid_p::END, 10);
    vp_set_f64(before, rapid_p::END + 8, 0);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vtx_operation* end = append(VTX_END_PROGRAM);
    // A chain starting where the rapid ends: a line, then a reversed arc
    // of 270 degrees (clockwise, over 180).
    const std::string chain = line(10, 0, 10, 10) + "0\nARC\n10\n10\n20\n20\n40\n10\n50\n0\n51\n270\n";
    ASSERT_EQ(drawing.Read(drawing_file(chain).c_str()), 0);
    TEntityNode* arc_node = drawing.Tail();
    arc_node->entity->Reverse(); // now from (10, 10) clockwise to (20, 20)
    TEntityListSet set;
    auto* c = new TEntityPtrList;
    c->Append(drawing.Head());
    c->Append(arc_node);
    set.Add(c);
    set.SetOperation(47);
    dxf_insert_before = end;
    ASSERT_TRUE(dxf_set_to_ops(&set));
    // No rapid: the contour starts where the program stands.
    ASSERT_EQ(types(), "25 1 2 2 3 26 ");
    vtx_operation* arc = at(5);
    EXPECT_EQ(arc_direction(vp_u8(arc, arc_p::PLANE_DIR)), 2);
    EXPECT_EQ(vp_u8(arc, arc_p::OVER_180), 1);
    EXPECT_NEAR(vp_f64(arc, arc_p::ANGLE), 270, 1e-9);
    EXPECT_NEAR(arc->end[0], 20, 1e-6);
    EXPECT_NEAR(arc->end[1], 20, 1e-6);
}

TEST_F(Engrave, PocketWithIslandsAndHoles) {
    dxf_cam_entry = false;
    append(VTX_HEADER);
    vtx_operation* end = append(VTX_END_PROGRAM);
    const std::string d = line(0, 0, 10, 0) + line(10, 0, 10, 10) + line(10, 10, 0, 10) + line(0, 10, 0, 0) +
                          "0\nCIRCLE\n10\n3\n20\n3\n40\n1\n0\nCIRCLE\n10\n7\n20\n7\n40\n1\n";
    ASSERT_EQ(drawing.Read(drawing_file(d).c_str()), 0);
    TEntityListSet set;
    auto* boundary = new TEntityPtrList;
    for (TEntityNode* n = drawing.Head(); n && n->Kind() == DXF_KIND_LINE; n = n->next)
        boundary->Append(n);
    set.Add(boundary);
    for (TEntityNode* n = drawing.Head(); n; n = n->next)
        if (n->Kind() == DXF_KIND_ARC) {
            auto* island = new TEntityPtrList;
            island->Append(n);
            set.Add(island);
        }
    set.SetOperation(38);
    dxf_insert_before = end;
    ASSERT_TRUE(dxf_set_to_ops(&set));
    EXPECT_EQ(types(), "25 38 2 2 2 2 49 3 49 3 39 26 ");
}

// The contour of a line, a half circle and a line, picked in the editor:
// the operator sets the plunge's depth and feed on the entry screen (once
// also its X incremental); every cut takes the feed and stays at the depth,
// and the drawing's points stay where they are drawn.
TEST_F(Engrave, FirstOperationEditCarriesOverTheContour) {
    dxf_cam_entry = false;
    for (const uint8_t x_inc : {0, 1}) {
        SCOPED_TRACE(int(x_inc));
        vtx_list_clear(VTX_LIST_PROGRAM);
        append(VTX_HEADER);
        vtx_operation* end = append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        drawing.Clear();
        const std::string d = line(1, 1, 11, 1) + "0\nARC\n10\n11\n20\n6\n40\n5\n50\n270\n51\n90\n" +
                              line(11, 11, 1, 11);
        ASSERT_EQ(drawing.Read(drawing_file(d).c_str()), 0);
        TEntityListSet set;
        auto* c = new TEntityPtrList;
        for (TEntityNode* n = drawing.Head(); n; n = n->next)
            c->Append(n);
        set.Add(c);
        set.SetOperation(47);
        static uint8_t inc;
        inc = x_inc;
        g_entry.edit = [](vtx_operation* w) {
            // X incremental 0 from the rapid's end stands at the same point.
            vp_set_u8(w, line_p::END_INC, inc);
            vp_set_f64(w, line_p::END, inc ? 0.0 : 1.0);
            vp_set_f64(w, line_p::END + 16, -0.25);
            vp_set_u8(w, line_p::END_INC + 2, 0);
            vp_set_f64(w, line_p::FEEDRATE, 12);
        };
        dxf_insert_before = end;
        ASSERT_TRUE(dxf_set_to_ops(&set));
        EXPECT_EQ(g_entry.calls, x_inc + 1);
        // The Linear after the rapid is the one edited.
        EXPECT_EQ(g_entry.edited_type, VTX_LINEAR);
        EXPECT_EQ(g_entry.edited_block, 3);
        ASSERT_EQ(types(), "25 1 2 2 3 2 26 ");
        EXPECT_NEAR(at(2)->end[0], 1, 1e-9);
        EXPECT_NEAR(at(2)->end[1], 1, 1e-9);
        struct Want {
            int block;
            double x, y;
            uint8_t z_inc;
        };
        const Want wants[] = {{3, 1, 1, 0}, {4, 11, 1, 1}, {5, 11, 11, 1}, {6, 1, 11, 1}};
        for (const Want& w : wants) {
            vtx_operation* op = at(w.block);
            SCOPED_TRACE(w.block);
            EXPECT_NEAR(op->end[0], w.x, 1e-9);
            EXPECT_NEAR(op->end[1], w.y, 1e-9);
            EXPECT_NEAR(op->end[2], -0.25, 1e-9);
            const bool arc = op->operation_type == VTX_ARC;
            EXPECT_EQ(vp_u8(op, (arc ? arc_p::END_INC : line_p::END_INC) + 2), w.z_inc);
            EXPECT_EQ(vp_f64(op, arc ? arc_p::FEEDRATE : line_p::FEEDRATE), 12);
        }
        // The arc still is the drawn one: centre and angle, counter-clockwise.
        vtx_operation* arc = at(5);
        EXPECT_EQ(vp_u8(arc, arc_p::ARC_TYPE), ARC_CP_A);
        EXPECT_NEAR(vp_f64(arc, arc_p::ANGLE), 180, 1e-9);
        EXPECT_EQ(arc_direction(vp_u8(arc, arc_p::PLANE_DIR)), 3);
        EXPECT_EQ(vtx_op_edit_working_original, nullptr);
        EXPECT_EQ(vtx_edited_op, nullptr);
    }
}

TEST_F(Engrave, EscOnTheEntryScreenLeavesTheProgramAsItWas) {
    dxf_cam_entry = false;
    append(VTX_HEADER);
    vtx_operation* end = append(VTX_END_PROGRAM);
    ASSERT_EQ(drawing.Read(drawing_file(line(0, 0, 5, 0) + line(5, 0, 5, 5)).c_str()), 0);
    TEntityListSet set;
    auto* c = new TEntityPtrList;
    c->Append(drawing.Head());
    c->Append(drawing.Head()->next);
    set.Add(c);
    set.SetOperation(47);
    g_entry.accept = false;
    dxf_insert_before = end;
    EXPECT_FALSE(dxf_set_to_ops(&set));
    EXPECT_EQ(types(), "25 26 ");
    EXPECT_EQ(dxf_first_new_op, nullptr);
    EXPECT_EQ(vtx_edited_op, nullptr);
}

// Ten points picked for Drill: ten drills in picking order; the other nine
// take the first one's cycle, depth and feeds but keep their positions.
TEST_F(Engrave, TenDrillsTakeTheFirstOnesCycle) {
    dxf_cam_entry = false;
    append(VTX_HEADER);
    vtx_operation* end = append(VTX_END_PROGRAM);
    std::string d;
    for (int i = 0; i < 10; ++i)
        d += "0\nPOINT\n10\n" + std::to_string(i * 1.5) + "\n20\n" + std::to_string(10 - i) + "\n";
    ASSERT_EQ(drawing.Read(drawing_file(d).c_str()), 0);
    TEntityListSet set;
    auto* c = new TEntityPtrList;
    for (TEntityNode* n = drawing.Head(); n; n = n->next)
        if (n->Kind() == DXF_KIND_POINT) c->Append(n);
    ASSERT_EQ(c->Count(), 10);
    set.Add(c);
    set.SetOperation(VTX_DRILL);
    g_entry.edit = [](vtx_operation* w) {
        vp_set_u8(w, drill_p::CYCLE_TYPE, 'P');
        vp_set_f64(w, drill_p::DEPTH, 0.6);
        vp_set_f64(w, drill_p::SURFACE, 0.05);
        vp_set_f64(w, drill_p::PECK_INCREMENT, 0.1);
    };
    dxf_insert_before = end;
    ASSERT_TRUE(dxf_set_to_ops(&set));
    EXPECT_EQ(g_entry.edited_block, 2);
    ASSERT_EQ(types(), "25 6 6 6 6 6 6 6 6 6 6 26 ");
    for (int i = 0; i < 10; ++i) {
        vtx_operation* op = at(i + 2);
        SCOPED_TRACE(i);
        EXPECT_EQ(vp_u8(op, drill_p::CYCLE_TYPE), 'P');
        EXPECT_EQ(vp_f64(op, drill_p::DEPTH), 0.6);
        EXPECT_EQ(vp_f64(op, drill_p::SURFACE), 0.05);
        EXPECT_EQ(vp_f64(op, drill_p::PECK_INCREMENT), 0.1);
        EXPECT_NEAR(vp_f64(op, drill_p::POSITION), i * 1.5, 1e-9);
        EXPECT_NEAR(vp_f64(op, drill_p::POSITION + 8), 10 - i, 1e-9);
        EXPECT_EQ(vp_u8(op, drill_p::POSITION_INC), 0);
    }
}

} // namespace
