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
#include "zph10/screen/cell_table.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/tests/saved_setup.h"
#include "zph10/tests/scenario_harness.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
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

    // The two runs saved the same setup files.
    void expect_same_setup_files() const {
        const auto once_files = setup_files(at_once.home), paced_files = setup_files(paced.home);
        EXPECT_EQ(once_files.size(), paced_files.size());
        for (const auto& [name, bytes] : paced_files) {
            const auto it = once_files.find(name);
            ASSERT_NE(it, once_files.end()) << name;
            EXPECT_TRUE(it->second == bytes) << name << " differs between keys at once and paced";
        }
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
    ASSERT_TRUE(fs::exists(paced.home / "zph10m.prm") && fs::exists(paced.home / "zph10m.tl"));
    expect_same_setup_files();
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

// A saved part of a site listed by vtxtool (or what it said of it).
std::string part_listing(const scenario::demo_site& site, const std::string& part) {
    const fs::path dump = site.root / "dump.txt";
    const std::string command = "env ZPH10_ROOT='" + site.root.string() + "' " + VTXTOOL_PATH +
                                " dump '" +
                                (site.root / "c" / "vantorix" / (part + ".vtx")).string() + "' >'" +
                                dump.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return scenario::read_file(dump);
}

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
    expect_same_setup_files();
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
        const std::string dump = part_listing(*site, "good");
        EXPECT_NE(dump.find("Tool #7"), std::string::npos) << dump;
    }
    // Each block is its own line: the refused one, then the one typed on.
    EXPECT_EQ(scenario::read_file(at_once.home / ".mdihistory"), "G0 X1,5\nG0 X2 Y1\n");
}

// The Tool Change form after a refused tool number (out of the library, or
// malformed) and Esc, also after F10 while the refusal stood (the refused
// number refused again): the cell keeps its tool and the form the working
// copy of that tool's record as edited, which the accepted form writes back.
TEST_F(LineEntryScenarioTest, ToolChangeFormKeepsItsEditsThroughARefusedToolNumber) {
    const std::vector<entry_row> rows = {
        {"tool number refused then Esc", "F5 F1 F1 tc <Enter> F10 F4",
         "7<Enter>kept<Enter><Up><Up>250<Enter><Esc>1-2<Enter><Esc>250<Enter><F10><Esc>",
         "F10 <Esc> F1 F3 <Esc> F10 <Esc>"},
    };
    EXPECT_EQ(scenario::run_control(at_once.root, {}, script(at_once, false, rows), "", 400), 66);
    EXPECT_EQ(scenario::run_control(paced.root, {}, script(paced, true, rows), "", 600), 66);
    expect_same_setup_files();
    scenario::load_saved_setup(at_once);
    EXPECT_STREQ(tool_library->tools[7].description, "kept");
    const std::string dump = part_listing(at_once, "tc");
    EXPECT_NE(dump.find("Tool #7"), std::string::npos) << dump;
}

// The MDI line typed on at once: behind a refused block (a character starts
// a new block, an editing key edits the refused one, Esc empties the line),
// and behind a block that moves, where Space, '-' and the arrows are the next
// block's, not the run's feed hold, override and display keys.
TEST_F(LineEntryScenarioTest, MdiLineTakesTheBlocksTypedAtOnce) {
    const std::vector<entry_row> rows = {
        {"refused, typed on", "F3", "G0 X1,5<Enter><alt+s>G0 X2 Y1<Enter><alt+s>", ""},
        {"refused, edited", "", "G0 X1,5<Enter><alt+s><End><Backspace><Backspace><Enter><alt+s>",
         ""},
        {"refused, emptied", "", "G0 X1,5<Enter><alt+s><Esc>G0 Y3<Enter><alt+s>", ""},
        {"moving, typed on", "",
         "G0 X1 Y1<Enter><alt+s>G91 G0 X-0.5 Y-0.5<Left><Left><Right><Enter><alt+s>",
         "<Esc> <Esc>"},
    };
    EXPECT_EQ(scenario::run_control(at_once.root, {}, script(at_once, false, rows), "", 400), 66);
    EXPECT_EQ(scenario::run_control(paced.root, {}, script(paced, true, rows), "", 600), 66);
    for (const auto* site : {&at_once, &paced})
        EXPECT_EQ(scenario::read_file(site->home / ".mdihistory"),
                  "G0 X1,5\nG0 X2 Y1\nG0 X1,5\nG0 X1\nG0 X1,5\nG0 Y3\nG0 X1 Y1\n"
                  "G91 G0 X-0.5 Y-0.5\n");
    expect_same_setup_files();
}

} // namespace

// ---- random keys ----
//
// Random key sequences for each kind of entry, sent at once in one run and
// paced in another: the two runs must leave the same setup files and the
// same screens, and every value stored must be the old one or a text the
// entry took whole at a key that ends an entry (the text left after the
// keys it refused alone).

namespace {

// An entry to drive: how to reach it and leave it, the characters typed
// there, and which keys may end a text. Esc is typed only inside a text (it
// drops the text and keeps the screen); Up and Down take a text only in a
// table without toggles, where they keep the cursor on typed cells.
struct random_entry {
    const char* name;
    std::string reach, leave;
    const char* characters;
    bool esc = true, vertical = true, more_texts = true;
    // Ends every text instead of a random key (a name the line refuses, a
    // block and its start).
    const char* ending = nullptr;
};

// The part the form row makes.
constexpr const char* FORM_PART = "form";

// A table's leave starts with a character and Esc: whether the last text
// was taken or refused, they leave the table not editing.
std::vector<random_entry> random_entries() {
    const char* numbers = "0123456789-+.,e ";
    const char* words = "0123456789-.,gxyzab ";
    return {
        {"jog table", CONFIGURATION + "F2 F1", "5 <Esc> F10 <Esc> <Esc> <Esc>", numbers},
        {"motor table", CONFIGURATION + "F2 F2 <Right> <Right> <Right>",
         "5 <Esc> F10 <Esc> <Esc> <Esc>", numbers, false, false, false},
        {"control configuration", CONFIGURATION + "F1 <Down> <Down>", "5 <Esc> F10 <Esc> <Esc>",
         numbers, false, false, false},
        {"return points", "F1 F1 F9 F1", "5 <Esc> F10 <Esc> <Esc> <Esc>", numbers},
        {"work offsets", "F1 F1 F9 F2", "5 <Esc> F10 <Esc> <Esc> <Esc>", numbers},
        {"tool library", "F1 F2 F2", "5 <Esc> F10 <Esc> <Esc>", numbers, false, false, false},
        {"probe tip", "F1 F1 F5", "<Esc> <Esc> <Esc> <Esc>", numbers, false, false},
        // Blocks started one after another, typed on while one runs or
        // after one is refused; Y answers the changer's question of a fresh
        // home before the first block.
        {"MDI line", "F3 Y", "<Esc> <Esc> <Esc>", "0123456789-., gxyzab", false, false, true,
         "<Enter><alt+s>"},
        // Each name ends in an extension the line refuses, so the keys stay
        // on the line: the refusal, then the name line left to the main menu.
        {"file name line", "F5 F1 F1", "<Esc> <Esc> <Esc> <Esc>", words, false, false, true,
         "<End>.q<Enter>"},
        // A form row: a new part's second Face, whose first rows have no
        // check, so that F10 keeps the block. The first Face, entered whole,
        // gives the values the second opens with.
        {"form row",
         "F5 F1 F1 " + std::string(FORM_PART) +
             " <Enter> F10 F5 F4 <Down> <Down> <Down> 2 <Enter> 1 <Enter> .1 <Enter> .2 <Enter> "
             "10 <Enter> 5 <Enter> F10 F5 F4",
         "5 <Esc> F10 <Esc> F1 F3 <Esc> F10 <Esc>", numbers, true, false},
        // Last: the parameters typed at random change how the control runs.
        {"parameters", CONFIGURATION + "F3", "5 <Esc> F10 <Esc> <Esc>", numbers},
    };
}

// The keys of one entry: texts that each start with a character that starts
// an entry, go on with characters (now and then one run past any field's
// length) and editing keys, and end with Enter, Up, Down or Esc; at most 60
// keys, so that the keys typed at once fit the key queue.
std::string random_keys(const random_entry& e, std::mt19937& random) {
    // The characters that start an entry in a table, of those typed here.
    std::string starts;
    for (char c : std::string("0123456789-."))
        if (std::strchr(e.characters, c)) starts += c;
    const std::string characters = e.characters;
    const char* edits[] = {"<Left>", "<Right>", "<Backspace>", "<Delete>", "<Home>", "<End>"};
    std::string keys;
    int count = 0;
    const int texts = e.more_texts ? 1 + static_cast<int>(random() % 4) : 1;
    for (int t = 0; t < texts; ++t) {
        keys += starts[random() % starts.size()];
        ++count;
        // No over-long run before a fixed ending: the field must have room
        // for it.
        const int length = !e.ending && random() % 8 == 0 ? 20 + static_cast<int>(random() % 8)
                                                          : static_cast<int>(random() % 9);
        for (int i = 0; i < length && count < 55; ++i, ++count) {
            if (random() % 5 == 0)
                keys += edits[random() % std::size(edits)];
            else
                keys += characters[random() % characters.size()];
        }
        const int end = static_cast<int>(random() % 10);
        keys += e.ending                ? e.ending
                : e.esc && end == 0     ? "<Esc>"
                : e.vertical && end == 1 ? "<Up>"
                : e.vertical && end == 2 ? "<Down>"
                                         : "<Enter>";
        count += e.ending ? 3 : 1;
        if (count >= 55) break;
    }
    return keys;
}

// The texts an entry may take from the keys: the line editor run over each
// text for every field length and mask kind a screen uses, a character its
// mask refuses or that does not fit refused alone; the text at each key that
// ends an entry (but Esc) is a candidate, blanks around it dropped.
std::set<std::string> candidate_texts(const std::string& keys) {
    std::set<std::string> out;
    const auto admits = [](char kind, char& c) {
        const bool number = std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                            c == ' ';
        switch (kind) {
        case '#':
            return number || c == '.';
        case 'I':
            return number;
        case 'A':
            if (c == ' ') return true;
            if (!std::isalpha(static_cast<unsigned char>(c))) return false;
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return true;
        default:
            return true;
        }
    };
    for (char kind : {'#', 'I', 'A', 'X'})
        for (size_t room = 1; room <= 25; ++room) {
            std::string text;
            size_t cursor = 0;
            for (size_t i = 0; i < keys.size(); ++i) {
                std::string key(1, keys[i]);
                if (keys[i] == '<') {
                    const size_t end = keys.find('>', i);
                    key = keys.substr(i + 1, end - i - 1);
                    i = end;
                }
                if (key.size() == 1) {
                    char c = key[0];
                    if (!admits(kind, c)) continue;
                    if (cursor < text.size())
                        text[cursor++] = c;
                    else if (text.size() < room)
                        text.insert(cursor++, 1, c);
                } else if (key == "Left") {
                    cursor -= cursor > 0;
                } else if (key == "Right") {
                    cursor += cursor < text.size();
                } else if (key == "Home") {
                    cursor = 0;
                } else if (key == "End") {
                    cursor = text.size();
                } else if (key == "Backspace") {
                    if (cursor > 0) text.erase(--cursor, 1);
                } else if (key == "Delete") {
                    if (cursor < text.size()) text.erase(cursor, 1);
                } else {
                    if (key != "Esc") {
                        const size_t b = text.find_first_not_of(' ');
                        out.insert(b == std::string::npos
                                       ? std::string()
                                       : text.substr(b, text.find_last_not_of(' ') - b + 1));
                    }
                    text.clear();
                    cursor = 0;
                }
            }
        }
    return out;
}

// The numbers the setup holds that an entry may change, by name: toggles
// and the fields a screen works out itself are left out.
std::map<std::string, double> stored_numbers() {
    std::map<std::string, double> n;
    for (int a = 0; a < SETUP_AXES; ++a) {
        const axis_info_t& x = axis_info[a];
        const std::string p = "axis" + std::to_string(a) + ".";
        for (const auto& [name, v] :
             {std::pair<const char*, double>{"slow_jog", x.slow_jog}, {"fast_jog", x.fast_jog},
              {"max_rate", x.max_rate}, {"pitch", x.pitch}, {"lash", x.lash},
              {"accel", x.accel}, {"encoder_counts", x.encoder_counts}})
            n[p + name] = v;
    }
    n["spindle_min"] = control_info.spindle_min_high;
    n["spindle_max"] = control_info.spindle_max_high;
    for (int i = 0; i < MAX_MACHINE_PARMS; ++i)
        n["P" + std::to_string(i)] = machine_info->p[i];
    for (int a = 0; a < 5; ++a) {
        for (int r = 0; r < 4; ++r)
            n["return" + std::to_string(r) + "." + std::to_string(a)] =
                wcs_data.return_points[r][a];
        for (int w = 0; w < WCS_SYSTEMS; ++w)
            n["wcs" + std::to_string(w) + "." + std::to_string(a)] = wcs_data.wcs_origins[w][a];
    }
    for (int t = 0; t < TOOL_COUNT; ++t) {
        const tool_record_t& r = tool_library->tools[t];
        const std::string p = "T" + std::to_string(t) + ".";
        n[p + "h"] = r.h_number;
        n[p + "d"] = r.d_number;
        n[p + "speed"] = r.speed;
        n[p + "bin"] = r.atc_bin;
        n[p + "length"] = tool_library->length_offsets[t];
        n[p + "diameter"] = tool_library->diameter_offsets[t];
    }
    return n;
}

// A stored number some candidate gives: read whole as a number (or, in a
// form's cell, as the expression it takes), in the units typed or the other
// ones, kept as a float or a whole number. A machine parameter (`parameter`
// from 0) is applied within its limits, as the parameter table applies what
// it took.
bool taken_from(double stored, const std::set<std::string>& texts, int parameter = -1,
                bool expression = false) {
    for (const std::string& t : texts) {
        double v = 0;
        mb_value read;
        if (expression && !mb_parse_cell_value(MB_TYPE_DOUBLE, 10, 4, t.c_str(), &read))
            v = read.get<double>();
        else if (!cell_text_number(t.c_str(), &v))
            continue;
        if (parameter >= 0) {
            machine_info_t applied = *machine_info;
            applied.p[parameter] = v;
            validate_machine_parameters(&applied, 1);
            v = applied.p[parameter];
        }
        for (double scale : {1.0, 25.4, 1 / 25.4}) {
            const double s = v * scale;
            for (double c : {s, static_cast<double>(static_cast<float>(s)), std::trunc(s),
                             std::round(s)})
                if (std::fabs(stored - c) <= 1e-4 + 1e-6 * std::fabs(c)) return true;
        }
    }
    return false;
}

// The parameter blocks of the Faces of the form row's part, in list order,
// read as the control reads the program.
std::vector<std::vector<uint8_t>> face_blocks(const scenario::demo_site& site) {
    const scenario::root_env root(site.root);
    vtx_lists_init();
    vtx_load_program_from(VTX_LIST_PROGRAM, 100,
                          ("c:\\vantorix\\" + std::string(FORM_PART) + ".vtx").c_str());
    std::vector<std::vector<uint8_t>> faces;
    for (vtx_operation* op = vtx_op_lists[VTX_LIST_PROGRAM].next_operation; !vtx_is_sentinel(op);
         op = op->next_operation)
        if (op->operation_type == VTX_FACE)
            faces.emplace_back(op->operation_parameters,
                               op->operation_parameters + vtx_block_size(VTX_FACE));
    vtx_list_clear(VTX_LIST_PROGRAM);
    return faces;
}

class EntryPropertyScenarioTest : public EntryModelScenarioTest {
  protected:
    // The rows of one seed: one random key sequence for each entry.
    static std::vector<entry_row> random_rows(unsigned seed,
                                              const std::vector<random_entry>& entries,
                                              std::set<std::string>* texts) {
        std::mt19937 random(seed);
        std::vector<entry_row> rows;
        for (const random_entry& e : entries) {
            const std::string keys = random_keys(e, random);
            const std::set<std::string> c = candidate_texts(keys);
            texts->insert(c.begin(), c.end());
            rows.push_back({e.name, e.reach, keys, e.leave});
        }
        return rows;
    }

    void check_seed(unsigned seed, const std::vector<random_entry>& entries) {
        std::set<std::string> texts;
        const std::vector<entry_row> rows = random_rows(seed, entries, &texts);
        for (const entry_row& r : rows)
            RecordProperty(r.name, r.typed);
        scenario::load_saved_setup(at_once);
        const std::map<std::string, double> before = stored_numbers();
        EXPECT_EQ(scenario::run_control(at_once.root, {}, script(at_once, false, rows), "", 300),
                  66);
        EXPECT_EQ(scenario::run_control(paced.root, {}, script(paced, true, rows), "", 600), 66);
        expect_same_setup_files();
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(std::string(rows[i].name) + ": " + rows[i].typed);
            const TBitmap& once = shot_at(at_once, i, "");
            const TBitmap& slow = shot_at(paced, i, "");
            EXPECT_EQ(differing_pixels(once, slow), "") << "the screens differ after the keys";
            EXPECT_EQ(differing_pixels(shot_at(at_once, i, "_left"), shot_at(paced, i, "_left")),
                      "")
                << "the screens differ after leaving";
        }
        scenario::load_saved_setup(at_once);
        for (const auto& [name, value] : stored_numbers()) {
            const double old = before.at(name);
            if (value == old) continue;
            const int parameter = name[0] == 'P' ? std::atoi(name.c_str() + 1) : -1;
            EXPECT_TRUE(taken_from(value, texts, parameter))
                << name << " = " << value << " (was " << old << ") is no text an entry took";
        }
        // MDI blocks and part names are texts the lines took.
        std::ifstream history(at_once.home / ".mdihistory");
        for (std::string line; std::getline(history, line);)
            EXPECT_TRUE(texts.count(line)) << "MDI block \"" << line << "\"";
        for (const auto& f : fs::directory_iterator(at_once.root / "c" / "vantorix")) {
            const std::string stem = f.path().stem().string();
            if (f.path().extension() != ".vtx" || demo_parts.count(stem)) continue;
            bool typed = false;
            for (const std::string& t : texts) {
                std::string lower(t);
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                typed |= lower == stem;
            }
            EXPECT_TRUE(typed) << "part " << stem;
        }
        // The form row's Faces: the same in both runs; each value of the
        // second the one the first gave it or a text the row took.
        const auto faces = face_blocks(at_once);
        EXPECT_TRUE(faces == face_blocks(paced)) << "the Faces differ between keys at once and paced";
        ASSERT_EQ(faces.size(), 2u);
        const auto value = [](const std::vector<uint8_t>& block, int offset) {
            double v;
            std::memcpy(&v, block.data() + offset, sizeof v);
            return v;
        };
        for (int offset : {face_p::POSITION, face_p::POSITION + 8, face_p::SURFACE, face_p::LENGTH,
                           face_p::WIDTH, face_p::DEPTH, face_p::STEP, face_p::FEEDRATE,
                           face_p::PLUNGE_RATE}) {
            const double opened = value(faces[0], offset), v = value(faces[1], offset);
            EXPECT_TRUE(v == opened || taken_from(v, texts, -1, true))
                << "Face field " << offset << " = " << v << " (opened with " << opened
                << ") is no text the form row took";
        }
    }

    // The parts the demo home brings, and the form row's.
    std::set<std::string> demo_parts;
    void SetUp() override {
        EntryModelScenarioTest::SetUp();
        for (const auto& f : fs::directory_iterator(at_once.root / "c" / "vantorix"))
            demo_parts.insert(f.path().stem().string());
        demo_parts.insert(FORM_PART);
    }

    // The pixels that differ between two shots of the screen, the message
    // log's lines left out (the start-up's messages come in their own order).
    static std::string differing_pixels(const TBitmap& a, const TBitmap& b) {
        if (a.width() != b.width() || a.height() != b.height()) return "the shots' sizes";
        const scenario::rect_t log = scenario::surface_t(a).at(340, 90, 300, 80);
        int n = 0, x1 = a.width(), y1 = a.height(), x2 = -1, y2 = -1;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.canvas()->pixel(x, y) != b.canvas()->pixel(x, y) &&
                    !(x >= log.x && x < log.x + log.w && y >= log.y && y < log.y + log.h)) {
                    ++n;
                    x1 = std::min(x1, x), y1 = std::min(y1, y);
                    x2 = std::max(x2, x), y2 = std::max(y2, y);
                }
        if (n == 0) return "";
        return std::to_string(n) + " pixels in " + std::to_string(x1) + "," + std::to_string(y1) +
               " .. " + std::to_string(x2) + "," + std::to_string(y2);
    }
    const TBitmap& shot_at(const scenario::demo_site& site, size_t row, const char* tail) {
        return shots.load(site.shot("row" + std::to_string(row) + tail + ".png"));
    }
    scenario::shot_cache shots;
};

// The seeds CI runs; tools/entry_sweep.sh runs more through ZPH_ENTRY_SEED,
// which stands in for the fixed seed.
unsigned seed_or(unsigned fixed) {
    const char* swept = std::getenv("ZPH_ENTRY_SEED");
    return swept ? static_cast<unsigned>(std::strtoul(swept, nullptr, 10)) : fixed;
}

TEST_F(EntryPropertyScenarioTest, RandomKeysSeed1) {
    check_seed(seed_or(1), random_entries());
}

TEST_F(EntryPropertyScenarioTest, RandomKeysSeed2) {
    check_seed(seed_or(2), random_entries());
}

TEST_F(EntryPropertyScenarioTest, RandomKeysSeed9) {
    check_seed(seed_or(9), random_entries());
}

} // namespace
