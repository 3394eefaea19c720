// One entry model for every cell and line, end to end: the same keys give
// the same saved setup files whether the operator types them one by one or
// they come all at once (a fast typist, a held key). Each row of the table
// reaches a screen at the operator's pace, types its keys, and leaves; the
// control runs the whole table twice, once with each row's keys queued at
// once and once with each key taken before the next, and the setup files of
// the two runs are compared byte for byte. What the rows must store is
// checked on the files of the run typed at once.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "zph10/tests/saved_setup.h"
#include "zph10/tests/scenario_harness.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A row: the keys that reach a screen (paced), the keys typed there (the
// ones compared), and the keys that leave it back to the main menu.
// Typed keys are characters, or names in angle brackets: <Enter>.
struct entry_row {
    const char* name;
    std::string reach, typed, leave;
};

const std::string CONFIGURATION = "F1 F3 806 <Enter> ";

// The configuration's parameters P0.., the control configuration, the jog
// table, the return points, the tool library (with a changer).
std::vector<entry_row> table_rows() {
    return {
        {"top spindle speed over-long", CONFIGURATION + "F1 <Down> <Down>",
         "12345678901234567890<Enter>", "<Esc> F10 <Esc> <Esc>"},
        {"slow jog refused then typed on", CONFIGURATION + "F2 F1", "-5<Enter>12<Enter>",
         "F10 <Esc> <Esc> <Esc>"},
        {"slow jog refused then edited, fast jog refused then Esc", CONFIGURATION + "F2 F1 <Down>",
         "-5<Enter><Delete><Enter>-7<Enter><Esc>", "F10 <Esc> <Esc> <Esc>"},
        {"parameter over-long then typed on", CONFIGURATION + "F3", "999999<Enter>5<Enter>",
         "F10 <Esc> <Esc>"},
        {"G28 X over-long", "F1 F1 F9 F1", "0.0000000000012<Enter>", "F10 <Esc> <Esc> <Esc>"},
        {"bin refused twice", "F1 F2 F2", "1-2<Enter><Space>4-2<Enter>", "<Esc> F10 <Esc> <Esc>"},
        {"lowest spindle speed refused then edited", CONFIGURATION + "F1 <Down> <Down> <Down>",
         "-25<Enter><Delete><Enter>", "F10 <Esc> <Esc>"},
        {"screen blank taken, then F10 on a refused one", CONFIGURATION + "F1 <End> <Up>",
         "7<Down><Up>999<F10>", "<Esc> <Esc>"},
        {"collection density refused, taken again, then edited", CONFIGURATION + "F4 F3 <Right>",
         "999<Enter><Enter><Delete><Enter>", "<Esc> F2 F10 <Esc> <Esc> <Esc>"},
    };
}

// The conversational file menu's name line and the MDI line: a refused
// text, then the next one typed at once.
std::vector<entry_row> line_rows() {
    return {
        {"new part name refused then typed on", "F5 F1 F1", "x.txt<Enter>good<Enter>", "F10"},
        {"form row refused, taken again, then typed on", "F4", "-12<Enter><Enter>7<Enter>",
         "F10 <Esc> F1 F3 <Esc> F10 <Esc>"},
        {"new part name refused, taken again, then typed on", "F5 F1 F1",
         "xyz.txt<Enter><Enter>two<Enter>", "F10 <Esc> F1 F3 <Esc> F10 <Esc>"},
        {"MDI block refused", "F3", "G0 X1,5<Enter><alt+s>", ""},
        {"MDI block typed on", "", "G0 X2 Y1<Enter><alt+s>", "<Esc> <Esc>"},
    };
}

// The script lines of keys written as above; paced: each key taken before
// the next goes.
std::string key_lines(const std::string& keys, bool paced, bool words) {
    std::string s;
    const auto one = [&](const std::string& name) {
        s += "key " + name + "\n";
        s += paced ? "idle 3000 0\n" : "";
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        const char c = keys[i];
        if (c == '<') {
            const size_t end = keys.find('>', i);
            one(keys.substr(i + 1, end - i - 1));
            i = end;
        } else if (words && c == ' ') {
            continue;
        } else if (words) {
            const size_t end = std::min(keys.find(' ', i), keys.size());
            const std::string w = keys.substr(i, end - i);
            if (w.size() > 1 && (w[0] == 'F' || w.find('+') != std::string::npos)) {
                one(w);
            } else {
                for (char d : w)
                    one(std::string(1, d));
            }
            i = end;
        } else {
            one(c == ' ' ? "Space" : std::isupper(static_cast<unsigned char>(c))
                                         ? std::string("shift+") + c
                                         : std::string(1, c));
        }
    }
    return s;
}

class EntryModelScenarioTest : public ::testing::Test {
  protected:
    scenario::demo_site at_once, paced;
    // The message log says when the control is up; a changer of 20 bins
    // that takes tool numbers.
    virtual std::vector<std::pair<int, int>> parameters() const {
        return {{140, 5}, {6, 1}, {160, 2}, {161, 20}};
    }
    void SetUp() override {
        for (auto* site : {&at_once, &paced}) {
            ASSERT_TRUE(site->make_site(site == &at_once ? "entry_once" : "entry_paced"));
            for (const auto& [n, v] : parameters())
                ASSERT_EQ(scenario::run_control(site->root,
                                                {"--setparm", std::to_string(n), std::to_string(v)},
                                                ""),
                          66);
        }
    }
    void TearDown() override {
        at_once.remove_site();
        paced.remove_site();
    }

    std::string script(const scenario::demo_site& site, bool keys_paced,
                       const std::vector<entry_row>& rows) const {
        std::string s = "wait_file " + (site.home / "msg_log.txt").string() +
                        " Stopped 60000\nidle 5000\n" + key_lines("alt+s", false, true) +
                        "idle 5000\n";
        int n = 0;
        for (const entry_row& r : rows) {
            s += key_lines(r.reach, true, true) + "idle 3000\n";
            s += key_lines(r.typed, keys_paced, false) + "idle 3000\n";
            s += "shot " + site.shot("row" + std::to_string(n++) + ".png") + "\n";
            s += key_lines(r.leave, true, true) + "idle 3000\n";
            s += "shot " + site.shot("row" + std::to_string(n - 1) + "_left.png") + "\n";
        }
        return s + key_lines("F10 F9", true, true) + "sleep 10000\n";
    }

    // The files of a home, by name, but the message log, the compiled PLC
    // programs (which name their home) and the motors' temperature model
    // (which follows the clock).
    static std::map<std::string, std::string> setup_files(const fs::path& home) {
        std::map<std::string, std::string> files;
        for (const auto& f : fs::directory_iterator(home)) {
            const std::string name = f.path().filename().string();
            const std::string ext = f.path().extension().string();
            if (!f.is_regular_file() || name == "msg_log.txt" || ext == ".plc" || ext == ".tem")
                continue;
            files[name] = scenario::read_file(f.path());
        }
        return files;
    }

};

TEST_F(EntryModelScenarioTest, KeysTypedAtOnceStoreWhatTheySavePaced) {
    scenario::load_saved_setup(at_once);
    const double top_speed = control_info.spindle_max_high;
    const double fast_jog = axis_info[0].fast_jog, y_fast_jog = axis_info[1].fast_jog;
    const double g28_x = wcs_data.return_points[0][0];
    const int bin = tool_library->tools[1].atc_bin;
    EXPECT_EQ(scenario::run_control(at_once.root, {}, script(at_once, false, table_rows()), "", 400), 66);
    EXPECT_EQ(scenario::run_control(paced.root, {}, script(paced, true, table_rows()), "", 600), 66);
    const auto once_files = setup_files(at_once.home), paced_files = setup_files(paced.home);
    ASSERT_TRUE(paced_files.count("zph10m.prm") && paced_files.count("zph10m.tl"));
    for (const auto& [name, bytes] : paced_files) {
        const auto it = once_files.find(name);
        ASSERT_NE(it, once_files.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name << " differs between keys at once and paced";
    }
    scenario::load_saved_setup(at_once);
    // Over-long: the field takes what it holds and refuses the rest; the
    // value is out of range and refused whole, and nothing is stored.
    EXPECT_DOUBLE_EQ(control_info.spindle_max_high, top_speed);
    EXPECT_DOUBLE_EQ(wcs_data.return_points[0][0], g28_x);
    // A refused entry keeps the cursor: the keys after it are the cell's.
    EXPECT_DOUBLE_EQ(axis_info[0].slow_jog, 12);
    EXPECT_DOUBLE_EQ(axis_info[0].fast_jog, fast_jog);
    // After a refusal an editing key edits the refused text ("-5" less its
    // sign), and Esc leaves the stored value.
    EXPECT_DOUBLE_EQ(axis_info[1].slow_jog, 5);
    EXPECT_DOUBLE_EQ(axis_info[1].fast_jog, y_fast_jog);
    EXPECT_EQ(machine_info->p[0], 5);
    EXPECT_EQ(tool_library->tools[1].atc_bin, bin);
    EXPECT_DOUBLE_EQ(control_info.spindle_min_high, 25);
    // F10 on a refused value accepts the screen with the value it had; the
    // Esc that takes the refusal away leaves the menu below.
    EXPECT_EQ(control_info.screen_blank_ms, 7 * 60000);
    // Enter takes a refused text again; an editing key edits it ("999"
    // less its first digit), not the stored value.
    EXPECT_EQ(job_data.collection.density, 99);
}

} // namespace

namespace {

// No changer: the MDI block runs without a tool question.
class LineEntryScenarioTest : public EntryModelScenarioTest {
  protected:
    std::vector<std::pair<int, int>> parameters() const override { return {{140, 5}}; }
};

// The name line and the MDI line: what a refused text leaves, and the text
// typed at once after it taken whole.
TEST_F(LineEntryScenarioTest, LinesTakeTheTextTypedAtOnceAfterARefusal) {
    EXPECT_EQ(scenario::run_control(at_once.root, {}, script(at_once, false, line_rows()), "", 400),
              66);
    EXPECT_EQ(scenario::run_control(paced.root, {}, script(paced, true, line_rows()), "", 600), 66);
    const auto once_files = setup_files(at_once.home), paced_files = setup_files(paced.home);
    for (const auto& [name, bytes] : paced_files) {
        const auto it = once_files.find(name);
        ASSERT_NE(it, once_files.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name << " differs between keys at once and paced";
    }
    // The name typed after the refusal is the part's whole name, also
    // when Enter took the refused name again first; the form's cell keeps
    // the number typed on after its refusal.
    for (const auto* site : {&at_once, &paced}) {
        const fs::path parts = site->root / "c" / "vantorix";
        EXPECT_TRUE(fs::exists(parts / "two.vtx"));
        for (const auto& f : fs::directory_iterator(parts)) {
            const std::string name = f.path().filename().string();
            EXPECT_TRUE(name == "good.vtx" || name == "two.vtx") << name;
        }
        const fs::path dump = site->root / "dump.txt";
        const std::string command = "env ZPH10_ROOT='" + site->root.string() + "' " +
                                    VTXTOOL_PATH + " dump '" + (parts / "good.vtx").string() +
                                    "' >'" + dump.string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << scenario::read_file(dump);
        EXPECT_NE(scenario::read_file(dump).find("Tool #7"), std::string::npos)
            << scenario::read_file(dump);
    }
    // Each block is its own line: the refused one, then the one typed on.
    EXPECT_EQ(scenario::read_file(at_once.home / ".mdihistory"), "G0 X1,5\nG0 X2 Y1\n");
}

} // namespace
