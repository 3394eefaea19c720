// vtxtool posts what the control's F10 posts, byte for byte: a table of
// conversational programs (clean-outs with several non-convex islands close
// together, every frame type entered with Arc On, a drilled hole) is saved
// into a demo home, the control loads and posts each one through its
// screens, and vtxtool posts the same files from the same home. Three homes:
// inch, millimetre, and two-axis (Z moved by hand).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/tests/scenario_harness.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/operation_names.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/program_file.h"

namespace fs = std::filesystem;

namespace {

struct point {
    double x, y;
};

// A star of `tips` points about (cx, cy): tips at r, notches at r / 2.5,
// turned by `turn` radians.
std::vector<point> star(double cx, double cy, double r, int tips, double turn) {
    std::vector<point> p;
    for (int i = 0; i < 2 * tips; ++i) {
        const double a = turn + i * M_PI / tips;
        const double rr = i % 2 ? r / 2.5 : r;
        p.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    return p;
}

std::vector<point> shape(std::vector<point> corners, double cx, double cy, double s) {
    for (point& c : corners)
        c = {cx + s * c.x, cy + s * c.y};
    return corners;
}

// An L and a C of unit size, both non-convex.
const std::vector<point> L_SHAPE = {{0, 0}, {1, 0}, {1, 0.35}, {0.35, 0.35}, {0.35, 1}, {0, 1}};
const std::vector<point> C_SHAPE = {{0, 0},     {1, 0},     {1, 0.3}, {0.3, 0.3},
                                    {0.3, 0.7}, {1, 0.7},   {1, 1},   {0, 1}};

struct program_builder {
    double u; // 1 for inch, 25.4 for millimetre

    vtx_operation* append(int type) {
        vtx_operation* op = vtx_op_alloc(type);
        EXPECT_NE(op, nullptr);
        vtx_op_insert_after(op, vtx_op_lists[VTX_LIST_PROGRAM].previous_operation);
        vm_op_init_params(op);
        return op;
    }
    void start() {
        vtx_list_clear(VTX_LIST_PROGRAM);
        append(VTX_HEADER);
        vtx_operation* tool = append(VTX_TOOL_CHANGE);
        vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
        vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
        append(VTX_SPINDLE_CW);
    }
    void outline(const std::vector<point>& p, bool island) {
        vtx_operation* first = append(island ? VTX_ISLAND_START : VTX_LINEAR);
        const int end = island ? rapid_p::END : line_p::END;
        vp_set_f64(first, end, p.back().x * u);
        vp_set_f64(first, end + 8, p.back().y * u);
        vp_set_f64(first, end + 16, 0.0);
        for (const point& c : p) {
            vtx_operation* l = append(VTX_LINEAR);
            vp_set_f64(l, line_p::END, c.x * u);
            vp_set_f64(l, line_p::END + 8, c.y * u);
            vp_set_f64(l, line_p::FEEDRATE, 10.0 * u);
        }
    }
    void cleanout(const std::vector<point>& boundary, const std::vector<std::vector<point>>& isl) {
        vtx_operation* c = append(VTX_CLEANOUT);
        vtx_operation* first = c;
        vp_set_f64(c, clean_p::SURFACE, 0.0);
        vp_set_f64(c, clean_p::CLEARANCE, 0.1 * u);
        vp_set_i32(c, clean_p::CLEARANCE_INC, 1);
        vp_set_f64(c, clean_p::RAPID_DEPTH, 0.05 * u);
        vp_set_i32(c, clean_p::RAPID_DEPTH_INC, 1);
        vp_set_f64(c, clean_p::DEPTH, 0.2 * u);
        vp_set_f64(c, clean_p::DEPTH_PER_PASS, 0.1 * u);
        vp_set_f64(c, clean_p::STEPOVER, 0.1 * u);
        vp_set_f64(c, clean_p::ROUGH_FEED, 20.0 * u);
        vp_set_f64(c, clean_p::FINISH_FEED, 8.0 * u);
        vp_set_f64(c, clean_p::PLUNGE_RATE, 3.0 * u);
        vp_set_f64(c, clean_p::FINISH_AMOUNT, 0.01 * u);
        vp_set_i32(c, clean_p::ROUGH_DIR, 1);
        vp_set_i32(c, clean_p::FINISH_DIR, 2);
        vp_set_i32(c, clean_p::FINISH_TOOL, 1);
        outline(boundary, false);
        for (const std::vector<point>& i : isl)
            outline(i, true);
        vtx_operation* end = append(VTX_END_CLEANOUT);
        for (vtx_operation* op = first; op != end->next_operation; op = op->next_operation)
            op->in_cleanout = 1;
    }
    // A frame of the type (0 inside and 1 outside rectangle, 2 inside and 3
    // outside circle) about (cx, cy), entered with Arc On.
    void frame(int type, int cut, double cx, double cy) {
        vtx_operation* f = append(VTX_FRAME);
        vp_set_f64(f, frame_p::CENTER, cx * u);
        vp_set_f64(f, frame_p::CENTER + 8, cy * u);
        vp_set_u8(f, frame_p::CENTER_INC, 0);
        vp_set_u8(f, frame_p::CENTER_INC + 1, 0);
        vp_set_f64(f, frame_p::LENGTH, 2.0 * u);
        vp_set_f64(f, frame_p::WIDTH, 1.5 * u);
        vp_set_f64(f, frame_p::CORNER_RADIUS, (type >= 2 ? 2.0 : 0.3) * u);
        vp_set_f64(f, frame_p::DEPTH, 0.2 * u);
        vp_set_f64(f, frame_p::DEPTH_PER_PASS, 0.1 * u);
        vp_set_f64(f, frame_p::FEEDRATE, 10.0 * u);
        vp_set_f64(f, frame_p::PLUNGE_RATE, 5.0 * u);
        vp_set_f64(f, frame_p::CLEARANCE_AMOUNT, 0.5 * u);
        vp_set_u8(f, frame_p::PLUNGE_TYPE, 1);
        vp_set_u8(f, frame_p::FRAME_BITS, uint8_t(cut | (type << 2)));
        vp_set_u8(f, frame_p::ENTRANCE_TYPE, 0);
    }
    void drill(double x, double y) {
        vtx_operation* d = append(VTX_DRILL);
        vp_set_u8(d, drill_p::CYCLE_TYPE, 'S');
        vp_set_f64(d, drill_p::POSITION, x * u);
        vp_set_f64(d, drill_p::POSITION + 8, y * u);
        vp_set_f64(d, drill_p::RAPID_DEPTH, 0.1 * u);
        vp_set_u8(d, drill_p::RAPID_DEPTH_INC, 1);
        vp_set_f64(d, drill_p::DEPTH, 0.3 * u);
        vp_set_f64(d, drill_p::PECK_INCREMENT, 0.1 * u);
        vp_set_f64(d, drill_p::PECK_CLEARANCE, 0.02 * u);
        vp_set_f64(d, drill_p::PLUNGE_RATE, 5.0 * u);
    }
    // Ends the program and saves it under the drive-letter name.
    void save(const std::string& name) {
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        std::snprintf(vtx_program_path, sizeof vtx_program_path, "c:\\vantorix\\%s.vtx",
                      name.c_str());
        ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0) << name << " " << vtx_error_text;
        vtx_list_clear(VTX_LIST_PROGRAM);
    }
};

enum class home_kind { inch, millimetre, two_axis };

class VtxtoolPostScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    // The home's root for the posts made in this process, while the test lasts.
    std::optional<scenario::root_env> root_set;

    void TearDown() override {
        vtx_list_clear(VTX_LIST_PROGRAM);
        root_set.reset();
        remove_site();
    }

    // The demo home made into the kind: its units and Z in the
    // configuration, a quarter-inch tool 1 in its library.
    void make_home(home_kind kind) {
        ASSERT_TRUE(make_site("vtxpost"));
        root_set.emplace(root);
        const std::string dir = home.string() + "/";
        setup_load_options.write_back = false;
        ASSERT_EQ(load_config_file(dir.c_str()), CFG_LOADED);
        if (kind == home_kind::millimetre) control_info.default_units_of_measure = 21;
        if (kind == home_kind::two_axis) axis_info[2].label = '@';
        ASSERT_TRUE(save_config_file(dir.c_str()));
        load_tool_libraries(dir.c_str());
        const double u = kind == home_kind::millimetre ? 25.4 : 1.0;
        tool_library->tools[1] = tool_record_t{1, 1, 9, 3, 2000, -1, -1, 0, "quarter mill"};
        tool_library->diameter_offsets[1] = float(0.25 * u);
        tool_library->length_offsets[1] = 0.0f;
        ASSERT_EQ(save_tool_library(dir.c_str()), 1);
        ASSERT_EQ(save_offset_library(dir.c_str()), 1);
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        vtx_lists_init();
        vm_init_op_names();
        vm_init_setup_values();
        fs::create_directories(root / "c" / "vantorix");
    }

    // The table's programs in the home's units; their names.
    std::vector<std::string> make_programs(home_kind kind, bool all) {
        program_builder b{kind == home_kind::millimetre ? 25.4 : 1.0};
        std::vector<std::string> names;
        // Three five-pointed stars 0.1 apart in a 4 by 2.5 pocket.
        b.start();
        b.cleanout({{1, 1}, {5, 1}, {5, 3.5}, {1, 3.5}},
                   {star(2.0, 2.25, 0.55, 5, 0.3), star(3.1, 2.25, 0.55, 5, 1.1),
                    star(4.15, 2.3, 0.5, 5, 0.0)});
        b.save("stars");
        names.push_back("stars");
        if (all) {
            // An L, a C and a star side by side in an L-shaped pocket.
            b.start();
            b.cleanout({{1, 1}, {6, 1}, {6, 2.6}, {3, 2.6}, {3, 5}, {1, 5}},
                       {shape(L_SHAPE, 1.4, 1.3, 0.9), shape(C_SHAPE, 2.45, 1.3, 0.9),
                        star(4.3, 1.8, 0.5, 4, 0.4)});
            b.save("shapes");
            names.push_back("shapes");
            // Small six-pointed stars of short sides 0.05 apart: their
            // offsets meet at nearly parallel sides, where the tolerance of
            // the home's units decides. (Closer stars, whose tips the tool
            // cannot pass between, are refused by both posts alike.)
            b.start();
            b.cleanout({{1, 1}, {2.6, 1}, {2.6, 2}, {1, 2}},
                       {star(1.35, 1.5, 0.2, 6, 0.2), star(1.8, 1.5, 0.2, 6, 0.5),
                        star(2.25, 1.5, 0.2, 6, 0.1)});
            b.save("small");
            names.push_back("small");
        }
        // Every frame type with Arc On, both directions, and a hole.
        b.start();
        b.frame(0, 1, 3, 2);
        b.frame(1, 2, 3, 2);
        b.frame(2, 1, 3, 2);
        b.frame(3, 2, 3, 2);
        if (all) {
            b.frame(0, 2, 6, 2);
            b.frame(1, 1, 6, 2);
            b.frame(2, 2, 6, 2);
            b.frame(3, 1, 6, 2);
        }
        b.drill(1.5, 1.5);
        b.save("frames");
        names.push_back("frames");
        return names;
    }

    // The control loads and posts each program with F10, in one run: the
    // first from the file menu the feature opens with (the default job has
    // no program), each next one from the file menu of the list, the
    // feature entered again from the main menu where the post leaves.
    void post_in_control(const std::vector<std::string>& names) {
        const std::string log = (home / "msg_log.txt").string();
        ASSERT_EQ(scenario::run_control(root, {"--setparm", "140", "5"}, "", "", 120, true), 66);
        auto keys = [](const std::vector<std::string>& k, int pause_ms) {
            std::string s;
            for (const std::string& name : k)
                s += "key " + name + "\nsleep " + std::to_string(pause_ms) + "\n";
            return s;
        };
        auto typed = [&](const std::string& text) {
            std::vector<std::string> k;
            for (char c : text)
                k.push_back(std::string(1, c));
            return keys(k, 150);
        };
        std::string s = "wait_file " + log + " Stopped 60000\nsleep 2500\n" + keys({"alt+s"}, 5000) +
                        keys({"F5"}, 1500) + keys({"F1"}, 2000);
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0) s += keys({"F5"}, 1500) + keys({"F1"}, 2000) + keys({"F1"}, 1500);
            s += keys({"F2"}, 2000) + typed(names[i] + ".vtx") + keys({"Enter"}, 3000) +
                 "shot " + shot("loaded_" + names[i] + ".png") + "\n" + keys({"F10"}, 4000);
        }
        s += keys({"F10"}, 1500) + keys({"F9"}, 250) +
             "sleep 10000\n";
        EXPECT_EQ(scenario::run_control(root, {}, s, "", 300, true), 66)
            << scenario::read_file(root / "out.txt");
    }

    // vtxtool's post of the program from the home; its exit status.
    int vtxtool_post(const std::string& name, std::string* text) {
        const fs::path out = root / (name + ".vtxtool.cnc");
        const std::string cmd = "env ZPH10_ROOT='" + root.string() + "' " + VTXTOOL_PATH +
                                " --home '" + home.string() + "' post '" +
                                (root / "c" / "vantorix" / (name + ".vtx")).string() + "' >'" +
                                out.string() + "' 2>'" + (root / "vtxtool_err.txt").string() + "'";
        const int st = std::system(cmd.c_str());
        *text = read(out);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    void compare(home_kind kind, bool all) {
        make_home(kind);
        const std::vector<std::string> names = make_programs(kind, all);
        post_in_control(names);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const fs::path posted = home / "ncfiles" / (name + ".cnc");
            ASSERT_TRUE(fs::exists(posted)) << scenario::read_file(root / "out.txt");
            const std::string control = read(posted);
            std::string tool;
            ASSERT_EQ(vtxtool_post(name, &tool), 0) << read(root / "vtxtool_err.txt");
            EXPECT_EQ(tool, control);
            if (kind == home_kind::two_axis)
                EXPECT_NE(control.find("Two Axis"), std::string::npos) << control;
            else
                EXPECT_EQ(control.find("Two Axis"), std::string::npos) << control;
        }
        // Neither the control's home nor the working directory got a file of
        // vtxtool's.
        EXPECT_FALSE(fs::exists(fs::current_path() / "zph10m.tl"));
    }
};

TEST_F(VtxtoolPostScenarioTest, InchHomeEveryProgramOfTheTable) {
    compare(home_kind::inch, true);
}

TEST_F(VtxtoolPostScenarioTest, MillimetreHome) {
    compare(home_kind::millimetre, false);
}

TEST_F(VtxtoolPostScenarioTest, TwoAxisHome) {
    compare(home_kind::two_axis, false);
}

} // namespace
