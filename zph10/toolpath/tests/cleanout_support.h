// What the clean-out tests share: the clean-out block's settings, the run of
// a posted program through jobsim and the moves read back from its trace.
#pragma once

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "zph10/executive/tests/jobsim_runner.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/tests/program_fixture.h"

// The stock's surface, below the machine's Z home at 0.
constexpr double CLEANOUT_SURFACE = -1.0;

struct cleanout_params {
    double depth = 0.25, per_pass = 0.1, stepover = 0.1, finish = 0.0;
    int rough_dir = 1, finish_dir = 0, type = 0, finish_tool = 1;
    int next_tool = 0; // a Tool Change after the clean-out (0: none)
};

// Fills a Pocket Cleanout block: the surface, a retract 0.1 and a finish
// rapid height 0.05 above it, and the feeds the tests use.
inline void set_cleanout_block(vtx_operation* c, const cleanout_params& p) {
    vp_set_f64(c, clean_p::SURFACE, CLEANOUT_SURFACE);
    vp_set_f64(c, clean_p::CLEARANCE, 0.1);
    vp_set_i32(c, clean_p::CLEARANCE_INC, 1);
    vp_set_f64(c, clean_p::RAPID_DEPTH, 0.05);
    vp_set_i32(c, clean_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(c, clean_p::DEPTH, p.depth);
    vp_set_f64(c, clean_p::DEPTH_PER_PASS, p.per_pass);
    vp_set_f64(c, clean_p::STEPOVER, p.stepover);
    vp_set_f64(c, clean_p::ROUGH_FEED, 20.0);
    vp_set_f64(c, clean_p::FINISH_FEED, 8.0);
    vp_set_f64(c, clean_p::PLUNGE_RATE, 3.0);
    vp_set_f64(c, clean_p::FINISH_AMOUNT, p.finish);
    vp_set_i32(c, clean_p::ROUGH_DIR, p.rough_dir);
    vp_set_i32(c, clean_p::FINISH_DIR, p.finish_dir);
    vp_set_i32(c, clean_p::FINISH_TOOL, p.finish_tool);
    vp_set_i16(c, clean_p::CLEANOUT_TYPE, int16_t(p.type));
}

// The conversational fixture as the clean-out tests need it: the control's
// units handed to the geometry library (compensation's round-off follows
// them), the tool tables and the program's path.
struct CleanoutFixture : VtxFixture {
    bool was_inch = false;
    void SetUp() override {
        VtxFixture::SetUp();
        was_inch = tg_standard_tolerance() == TG_TOL_INCH;
        tg_set_default_units(control_info.default_units_of_measure);
        vtx_post_fail_after_bytes = -1;
        alloc_tool_tables();
        set_path("c/vantorix/part.vtx");
    }
    void TearDown() override {
        tg_set_default_units(was_inch ? TG_UNITS_INCH : 0);
        VtxFixture::TearDown();
    }
    // A mill of that diameter turning clockwise (spindle 3) or not (4).
    void set_tool(int tool, double diameter, int spindle = 3) {
        tool_library->tools[tool] = tool_record_t{int16_t(tool), 0, 9, int16_t(spindle), 2000, -1, -1, 0, "mill"};
        tool_library->diameter_offsets[tool] = float(diameter);
        tool_library->length_offsets[0] = 0.0f;
    }
};

// One executed move of jobsim's trace: kind "rapid", "feed", "cw" or "ccw".
struct seg {
    std::string kind;
    double s[3], e[3], c[2];
    bool rapid() const { return kind == "rapid"; }
    bool arc() const { return kind == "cw" || kind == "ccw"; }
};

// The posted program on a homed machine, with room for a long clean-out.
inline std::string run_cleanout(const std::string& program, int* exit_status) {
    return run_jobsim_args({"--homed", "--max-blocks", "5000000", program}, exit_status);
}

inline void parse_point(const std::string& text, double* v, int n) {
    std::istringstream in(text);
    std::string part;
    for (int i = 0; i < n && std::getline(in, part, ','); ++i) v[i] = std::stod(part);
}

inline std::vector<seg> segments_of(const std::string& run) {
    std::vector<seg> out;
    std::istringstream lines(run);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("seg ", 0) != 0) continue;
        std::istringstream w(l);
        std::string tag, word;
        seg s{};
        w >> tag >> s.kind;
        while (w >> word) {
            if (word.rfind("start=", 0) == 0) parse_point(word.substr(6), s.s, 3);
            if (word.rfind("end=", 0) == 0) parse_point(word.substr(4), s.e, 3);
            if (word.rfind("centre=", 0) == 0 && word != "centre=-") parse_point(word.substr(7), s.c, 2);
        }
        out.push_back(s);
    }
    return out;
}
