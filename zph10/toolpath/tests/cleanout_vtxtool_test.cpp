// Clean-outs posted through the vtxtool program itself, in inch and in
// millimetre homes: the tool never ends on a signal, posts or refuses with
// the block, and writes what the control's post writes for the same program,
// byte for byte, whatever G-code program the control's parse channel read
// last. The layouts are random, of the kinds that make the compensation
// mend arcs and meet pinch points: rounded slots, many small islands along
// the wall, slots and round pockets about as wide as the tool, and finish
// tools smaller, equal and larger than the rough tool, with and without an
// allowance.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/post_commands.h"
#include "zph10/toolpath/tests/cleanout_measure.h"
#include "zph10/toolpath/tests/vtxtool_runner.h"
#include "zph10/vantorix/post_settings.h"

namespace {

// A clean-out in inches: the pocket, the rough tool's diameter and the
// settings; a finish tool (T2) of its own diameter when `finish_tool` > 0.
struct tool_layout {
    std::string name;
    pocket p;
    double tool = 0.25, stepover = 0.1, finish = 0.0, finish_tool = 0.0;
};

// What vtxtool made of a program: its exit code (128 + the signal when one
// ended it), the G-code it wrote and what it said.
struct tool_post {
    int code = -1;
    std::string text, err;
};

// The outline in the program's units as an operator enters it: scaled by
// `unit` and every value rounded to four decimals, so that an arc's end
// lies off its circle by up to that round-off (within the 0.001 the check
// lets through).
shape as_entered(const shape& s, double unit) {
    const auto r = [](double v) { return std::round(v * 1e4) / 1e4; };
    shape out = placed(s, 0, unit, 0, 0);
    out.cx = r(out.cx), out.cy = r(out.cy), out.radius = r(out.radius);
    for (outline_piece& p : out.pieces) p.x = r(p.x), p.y = r(p.y), p.cx = r(p.cx), p.cy = r(p.cy);
    for (auto& c : out.corners) c = {r(c[0]), r(c[1])};
    return out;
}

struct CleanoutVtxtool : ShapePocketFixture {
    void TearDown() override {
        control_info.default_units_of_measure = 20;
        vtx_post_settings_from_setup();
        ShapePocketFixture::TearDown();
    }

    // The layout's program in `units` (20 inches, 21 millimetres) made in the
    // program list and saved as c/vantorix/part.vtx, with the home c/zph10
    // holding the machine parameters and the tool library it is posted with.
    void make_program(const tool_layout& l, int units) {
        const double u = units == 21 ? 25.4 : 1.0;
        control_info.default_units_of_measure = int16_t(units);
        vtx_post_settings_from_setup();
        tg_set_default_units(units);
        set_tool(1, l.tool * u);
        cleanout_params settings;
        settings.stepover = l.stepover * u, settings.depth = 0.1 * u, settings.per_pass = 0.1 * u;
        if (l.finish > 0) settings.finish = l.finish * u, settings.finish_dir = 2;
        if (l.finish_tool > 0) set_tool(2, l.finish_tool * u), settings.finish_tool = 2;
        std::vector<shape> islands;
        for (const shape& i : l.p.islands) islands.push_back(as_entered(i, u));
        make_cleanout(as_entered(l.p.boundary, u), islands, settings);
        set_path("c/vantorix/part.vtx");
        ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0);
        const char* home = "c:\\zph10\\";
        ASSERT_TRUE(save_parameter_file(home));
        ASSERT_EQ(save_tool_library(home), 1);
        ASSERT_EQ(save_offset_library(home), 1);
        // The control's tables are what it read from its home at start-up.
        ASSERT_EQ(load_parameter_file(home), 0);
        validate_machine_parameters(machine_info, 0);
        validate_machine_parameters(machine_info, 1);
        load_tool_libraries(home);
    }

    tool_post post_with_tool(int units) {
        std::vector<std::string> args{"--home", root.path("c/zph10")};
        if (units == 21) args.push_back("--mm");
        args.push_back("post");
        args.push_back(root.path("c/vantorix/part.vtx"));
        tool_post r;
        r.code = run_vtxtool(args, &r.text, &r.err);
        return r;
    }

    // The control's Post command (F10) on the saved program: the G-code it
    // wrote, or its refusal; its status.
    int post_in_control(std::string* text) {
        std::filesystem::create_directories(root.path("c/zph10/ncfiles"));
        std::snprintf(vtx_program_path, sizeof vtx_program_path, "c:\\vantorix\\part.vtx");
        std::snprintf(vtx_post_path, sizeof vtx_post_path, "c:\\zph10\\ncfiles\\");
        const std::string out = root.path("c/zph10/ncfiles/part.cnc");
        std::remove(out.c_str());
        const int status = vtx_post_program();
        *text = status ? std::string(vtx_post_error_msg) : read_text(out);
        return status;
    }

    // The layout through vtxtool and through the control's post, in either
    // units: the tool ends by itself, and writes what the control writes or
    // refuses the clean-out's block as the control does.
    void expect_tool_posts_as_control(const tool_layout& l) {
        for (const int units : {20, 21}) {
            SCOPED_TRACE(l.name + (units == 21 ? " (mm)" : " (inch)"));
            make_program(l, units);
            const tool_post tool = post_with_tool(units);
            ASSERT_LT(tool.code, 128) << "vtxtool ended on signal " << tool.code - 128 << "\n" << tool.err;
            std::string control;
            const int status = post_in_control(&control);
            if (status == 0) {
                EXPECT_EQ(tool.code, 0) << tool.err;
                EXPECT_EQ(tool.text, control);
            } else {
                EXPECT_EQ(tool.code, 1);
                EXPECT_NE(control.find("block N0003"), std::string::npos) << control;
                EXPECT_NE(tool.err.find(control), std::string::npos) << tool.err << "\n" << control;
            }
        }
    }
};

// A slot with round ends (a line into it and eight pieces, no island),
// turned: its arcs, entered to the machine's resolution, end off their
// circles by the round-off, and the compensation mended them with a
// tolerance read from the G-code parse channel, which vtxtool has not: the
// tool ended on a segmentation fault with nothing written.
TEST_F(CleanoutVtxtool, ARoundedSlotIsPostedByTheTool) {
    const tool_layout slot{"rounded slot", {"", placed(rounded_rectangle(0, 0, 1.5, 0.42, 0.183), 0.3, 1, 0, 0), {}}, 0.13, 0.06};
    expect_tool_posts_as_control(slot);
}

// The control's F10 after a G-code program in the other units was read (its
// parse channel left in those units, in the middle of a compensated run)
// writes the same bytes as vtxtool, which has no parse channel, and as
// itself with the channel in the program's units: nothing the channel holds
// decides a post.
TEST_F(CleanoutVtxtool, TheControlsPostDoesNotReadTheParseChannel) {
    if (!job_stream) {
        ASSERT_EQ(jp_env_alloc(), 0);
    }
    jp_set_environment(JP_ENV_ACTUAL);
    ASSERT_NE(parse_info, nullptr);
    const tool_layout l{"rounded slot with an island and a larger finish tool",
                        {"", placed(rounded_rectangle(0, 0, 2.4, 1.4, 0.35), 0.3, 1, 0, 0), {circle(0.5, 0.1, 0.2)}},
                        0.2,
                        0.08,
                        0.01,
                        0.25};
    for (const int units : {20, 21}) {
        SCOPED_TRACE(units);
        make_program(l, units);
        const tool_post tool = post_with_tool(units);
        ASSERT_EQ(tool.code, 0) << tool.err;
        for (const int channel_units : {41 - units, units}) {
            parse_info->program_units = channel_units;
            parse_info->chain_comp = 42;
            parse_info->cutter_comp = 42;
            std::string control;
            ASSERT_EQ(post_in_control(&control), 0) << control;
            EXPECT_EQ(control, tool.text) << "channel in " << channel_units;
            EXPECT_EQ(parse_info->program_units, channel_units);
            EXPECT_EQ(parse_info->chain_comp, 42);
        }
    }
    parse_info->program_units = 20;
    parse_info->chain_comp = parse_info->cutter_comp = 40;
}

// The random layouts: a family in turn, each posted in inches and in
// millimetres through the tool. ZPH_CLEANOUT_SWEEP names how many to post
// and ZPH_CLEANOUT_SEED the generator's seed (tools/cleanout_vtxtool_sweep.sh
// posts hundreds); CI posts two of each family.
struct random_layouts {
    std::mt19937 random;
    explicit random_layouts(unsigned seed) : random(seed) {}
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // A finish pass a third of the time without one, with T1 or with T2
    // smaller, equal or larger; an allowance or none.
    void finish(tool_layout* l) {
        switch (pick(4)) {
        case 0: return;
        case 1: l->finish = uniform(0.003, 0.02); return;
        default: break;
        }
        l->finish = pick(3) ? uniform(0.003, 0.02) : 0.0;
        l->finish_tool = l->tool * std::vector<double>{0.6, 1.0, 1.3}[pick(3)];
    }

    tool_layout next(int index) {
        tool_layout l;
        l.tool = uniform(0.1, 0.3);
        const double d = l.tool;
        switch (index % 4) {
        case 0: {
            // A rounded slot, turned and sized at random.
            const double w = uniform(0.8, 2.5), h = uniform(d * 1.5, 0.8);
            l.p.boundary = placed(rounded_rectangle(0, 0, w, h, h / 2 * uniform(0.6, 1.0)), uniform(0, M_PI), 1, 0, 0);
            l.name = "rounded slot";
            break;
        }
        case 1: {
            // Many small islands along the wall, gaps of r to 3r from it.
            const double w = uniform(2.0, 3.0), h = uniform(1.6, 2.4);
            l.p.boundary = rounded_rectangle(0, 0, w, h, uniform(0.1, 0.4));
            const int count = 6 + pick(25);
            for (int k = 0; k < count; ++k) {
                const double size = uniform(0.04, 0.09), gap = d / 2 * uniform(1.0, 3.0);
                const double along = (k + 0.5) / count * 2 * (w + h) - (w + h);
                const int side = along < 0 ? (along < -h ? 0 : 1) : (along < w ? 2 : 3);
                double x = 0, y = 0;
                const double off = size + gap;
                if (side == 0) x = std::fmod(along + w + h, w) - w / 2 + 0.2, y = -h / 2 + off;
                if (side == 1) x = w / 2 - off, y = std::fmod(along + h, h) - h / 2;
                if (side == 2) x = w / 2 - std::fmod(along, w), y = h / 2 - off;
                if (side == 3) x = -w / 2 + off, y = h / 2 - std::fmod(along - w, h);
                if (std::fabs(x) > w / 2 - 0.45 && std::fabs(y) > h / 2 - 0.45) continue;
                l.p.islands.push_back(pick(2) ? circle(x, y, size) : placed(square(0, 0, size), uniform(0, 1), 1, x, y));
            }
            l.name = std::to_string(l.p.islands.size()) + " small islands along the wall";
            break;
        }
        case 2: {
            // A slot between two islands from D - 0.0006 to D + 0.002 wide.
            const double w = uniform(1.8, 2.6), h = uniform(1.4, 2.0), gap = d + uniform(-0.0006, 0.002);
            const double side = uniform(0.3, 0.5);
            l.p.boundary = polygon({{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}});
            l.p.islands.push_back(square(-gap / 2 - side / 2, 0, side / 2));
            l.p.islands.push_back(pick(2) ? circle(gap / 2 + side / 2, 0, side / 2) : square(gap / 2 + side / 2, 0, side / 2));
            l.name = "slot of D" + std::to_string(gap - d) + " between two islands";
            break;
        }
        default: {
            // A round pocket a hair wider than the tool, or an island a
            // passage as wide from a rounded wall.
            if (pick(2)) {
                l.p.boundary = circle(0, 0, (d + uniform(0.0, 0.002)) / 2 + uniform(0, 0.3) * pick(2));
                l.name = "round pocket";
            } else {
                const double w = uniform(1.8, 2.6), h = uniform(1.4, 2.0), r = uniform(0.2, 0.4);
                l.p.boundary = rounded_rectangle(0, 0, w, h, uniform(0.1, 0.4));
                const double passage = d + uniform(-0.0006, 0.002);
                l.p.islands.push_back(circle(w / 2 - passage - r, uniform(-0.2, 0.2), r));
                l.name = "island a passage of D" + std::to_string(passage - d) + " from the wall";
            }
            break;
        }
        }
        l.stepover = l.tool / 2 * uniform(0.3, 1.0);
        finish(&l);
        l.name = "layout " + std::to_string(index) + ": " + l.name + ", tool " + std::to_string(l.tool) +
                 ", finish " + std::to_string(l.finish) + " with " + std::to_string(l.finish_tool);
        return l;
    }
};

TEST_F(CleanoutVtxtool, RandomLayoutsArePostedByTheToolInEitherUnits) {
    const char* sweep = std::getenv("ZPH_CLEANOUT_SWEEP");
    const char* seed = std::getenv("ZPH_CLEANOUT_SEED");
    const int count = sweep ? std::atoi(sweep) : 8;
    random_layouts maker(seed ? unsigned(std::strtoul(seed, nullptr, 10)) : 20261218u);
    for (int k = 0; k < count; ++k) expect_tool_posts_as_control(maker.next(k));
}

} // namespace
