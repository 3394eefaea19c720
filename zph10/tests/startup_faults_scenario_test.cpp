// Every setup file the control reads at start-up, missing, empty, cut short
// or overwritten with random bytes: the control says which file and what
// was wrong, in the message log (a counted line, written at the default log
// level) and, when it goes on, in a line on the screen that stays until a
// key; a file it cannot start without ends it with its status, saying why.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/tests/quiet_setup_ports.h"
#include "zph10/tests/scenario_harness.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using scenario::read_file;

// UNREADABLE: a folder at the name, there but no file to open (the tests
// run with every permission).
enum damage_t { MISSING, EMPTY, CUT, RANDOM, UNREADABLE };

struct fault_row {
    damage_t damage;
    int code;           // exit code: 66 when the control runs on
    const char* said;   // "<file> <said>" in the log line; none for no line
    const char* effect; // what the control does without the file
};

struct file_case {
    const char* name;
    std::vector<fault_row> rows;
};

constexpr const char* DEFAULTS = "defaults are used";
constexpr const char* CANNOT_START = "the control ends";
constexpr const char* UNCOMPENSATED = "its axis is not compensated";
// X's leadscrew table, switched on in the configuration of its homes.
constexpr const char* X_TABLE = "zph10x.tab";

// Two rows a case, so that each test stays short.
const fault_row MISSING_EMPTY_DEFAULTS[] = {{MISSING, 66, "is missing", DEFAULTS},
                                            {EMPTY, 66, "is empty", DEFAULTS}};
const fault_row CUT_RANDOM_DEFAULTS[] = {{CUT, 66, "is cut short", DEFAULTS},
                                         {RANDOM, 66, "is damaged", DEFAULTS}};

std::vector<file_case> every_case() {
    std::vector<file_case> cases;
    for (const char* name :
         {"zph10m.prm", "pathm.ini", "zph10m.job", "zph10m.wcs", "zph10m.tl", "zph10m.ol"}) {
        cases.push_back(
            {name, {std::begin(MISSING_EMPTY_DEFAULTS), std::end(MISSING_EMPTY_DEFAULTS)}});
        cases.push_back({name, {std::begin(CUT_RANDOM_DEFAULTS), std::end(CUT_RANDOM_DEFAULTS)}});
    }
    cases.push_back({"zph10m.cfg",
                     {{MISSING, 65, "is missing", CANNOT_START},
                      {EMPTY, 65, "is empty", CANNOT_START},
                      {CUT, 65, "is cut short", CANNOT_START},
                      {RANDOM, 65, "is damaged", CANNOT_START}}});
    cases.push_back({"language.msg",
                     {{MISSING, 63, "is missing", CANNOT_START},
                      {EMPTY, 66, "is empty", "texts show their keys"},
                      {CUT, 63, "is cut short", CANNOT_START},
                      {RANDOM, 63, "is damaged", CANNOT_START}}});
    // Optional files, normally absent: none is no fault, one that is there
    // and cannot be used is named like the others.
    const fault_row UNOPENED = {UNREADABLE, 66, "cannot be opened", DEFAULTS};
    cases.push_back({"plcmsg.txt",
                     {{MISSING, 66, nullptr, nullptr}, {RANDOM, 66, "is damaged", DEFAULTS},
                      UNOPENED}});
    cases.push_back({"zph10xmsg.txt",
                     {{MISSING, 66, nullptr, nullptr},
                      {CUT, 66, "is cut short", DEFAULTS},
                      {RANDOM, 66, "is damaged", DEFAULTS},
                      UNOPENED}});
    cases.push_back({"plc.sym", {UNOPENED}});
    cases.push_back({"zplc.sym", {UNOPENED}});
    // A leadscrew table the configuration asks for (an axis without
    // compensation reads none).
    cases.push_back({X_TABLE,
                     {{MISSING, 66, "is missing", UNCOMPENSATED},
                      {EMPTY, 66, "is empty", UNCOMPENSATED}}});
    cases.push_back({X_TABLE,
                     {{CUT, 66, "is cut short", UNCOMPENSATED},
                      {RANDOM, 66, "is damaged", UNCOMPENSATED},
                      {UNREADABLE, 66, "cannot be opened", UNCOMPENSATED}}});
    return cases;
}

// What an optional file holds when it is there (the demo home has none).
std::string optional_file_text(const std::string& name) {
    std::string text;
    if (name == X_TABLE) {
        // Eight intervals of half an inch, both directions.
        text = "2 8 0.500000 20 40000 0.000000 ; Ver. 2 compensation tables for X axis\n";
        for (const char* section : {"", "; backward data\n"}) {
            text += section;
            for (int i = 0; i <= 8; ++i)
                text += "  0.000" + std::to_string(i) + "\n";
        }
        return text;
    }
    for (int i = 1; i <= 8; ++i)
        text += name == "plcmsg.txt"
                    ? std::to_string(i) + " Door " + std::to_string(i) + " open\n"
                    : "INP " + std::to_string(i) + "\n\"Door " + std::to_string(i) + " open\"\n";
    return text;
}

// Pixels of a surface rectangle that differ between two shots.
int changed_pixels(const TBitmap& a, const TBitmap& b, int x1, int y1, int x2, int y2) {
    const scenario::rect_t r = scenario::surface_t(a).at(x1, y1, x2 - x1, y2 - y1);
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            n += a.canvas()->pixel(x, y) != b.canvas()->pixel(x, y);
    return n;
}

class StartupFaultsScenario : public ::testing::TestWithParam<file_case> {
  protected:
    static fs::path base;

    // One demo home for the suite, at the log level a damaged parameter
    // file falls back to (its default, 1): only counted lines are written.
    static void SetUpTestSuite() {
        base = scenario::fresh_base("startup_faults");
        ASSERT_TRUE(scenario::make_demo_home(base / "pristine"));
        ASSERT_EQ(scenario::run_control(base / "pristine", {"--setparm", "140", "1"}, ""), 66);
    }
    static void TearDownTestSuite() {
        if (!std::getenv("ZPH_KEEP_SHOTS")) fs::remove_all(base);
    }

    // X's leadscrew compensation switched on in the home's configuration,
    // written with the configuration's own writer.
    static void compensate_x(const fs::path& root) {
        const scenario::in_home here(root, root / "c" / "zph10");
        install_setup_ports(quiet_setup_ports());
        load_paths_file("");
        ASSERT_EQ(load_parameter_file(""), 0);
        ASSERT_EQ(load_config_file(""), CFG_LOADED);
        axis_info[0].screw_comp = 1;
        ASSERT_TRUE(save_config_file(""));
    }

    // A copy of the pristine home with `name` damaged.
    fs::path damaged_home(const std::string& name, damage_t damage) {
        const fs::path root = base / (name + "_" + std::to_string(damage));
        fs::remove_all(root);
        fs::copy(base / "pristine", root, fs::copy_options::recursive);
        if (name == X_TABLE) compensate_x(root);
        const fs::path file = root / "c" / "zph10" / name;
        std::string text = fs::exists(file) ? read_file(file) : optional_file_text(name);
        if (damage == MISSING || damage == UNREADABLE) {
            fs::remove(file);
            if (damage == UNREADABLE) fs::create_directory(file);
            return root;
        }
        if (damage == EMPTY) {
            text.clear();
        } else if (damage == CUT) {
            // Half of it; the language file inside the text of an entry, so
            // that it ends inside its last line.
            size_t at = text.size() / 2;
            if (name == "language.msg") at = text.find("= \"", at) + 5;
            // The PLC messages after a name line, before its message.
            if (name == "zph10xmsg.txt") at = text.find("INP", at) + 6;
            // A table inside its forward values (one without its backward
            // ones is whole).
            if (name == X_TABLE) at = text.find("; backward") / 2;
            text.resize(at);
        } else {
            std::mt19937 random(static_cast<unsigned>(text.size()));
            for (char& c : text)
                c = static_cast<char>(random() & 0xff);
        }
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        return root;
    }
};

fs::path StartupFaultsScenario::base;

TEST_P(StartupFaultsScenario, SaysWhichFileAndWhatWasWrong) {
    const file_case& c = GetParam();
    for (const fault_row& row : c.rows) {
        const std::string line = row.said ? std::string("107 ") + c.name + " " + row.said + ": " +
                                                row.effect
                                          : std::string("107 ") + c.name;
        SCOPED_TRACE(line);
        const fs::path root = damaged_home(c.name, row.damage);
        const fs::path held = root / "held.png", still = root / "still.png",
                       gone = root / "gone.png";
        // A control that runs on: the line is up once the main menu waits,
        // still up a while later, and gone after a key; F10, F9 then end it.
        const std::string script = "idle 40000 2000\nshot " + held.string() +
                                   "\nsleep 1000\nshot " + still.string() +
                                   "\nkey Space\nidle 5000 500\nshot " + gone.string() +
                                   "\nkey F10\nidle 3000\nkey F9\nsleep 10000\n";
        // A control that ends by itself never comes to the script.
        const int code = scenario::run_control(root, {}, script);
        const std::string out = read_file(root / "out.txt");
        const std::string log = read_file(root / "c" / "zph10" / "msg_log.txt");
        EXPECT_EQ(code, row.code) << out;
        if (!row.said) {
            // Nothing to say: the control ran on without a line.
            EXPECT_EQ(log.find(line), std::string::npos) << log;
            continue;
        }
        // The log line is written whole (48 characters at most).
        EXPECT_NE(log.find(line), std::string::npos) << log;
        if (row.code != 66) {
            if (std::string(c.name) == "language.msg") {
                EXPECT_NE(out.find("Unable to load language file language.msg: "),
                          std::string::npos)
                    << out;
                // A missing file is not a read error at its line 0.
                EXPECT_EQ(out.find("line 0"), std::string::npos) << out;
            }
            continue;
        }
        TBitmap a, b, g;
        ASSERT_TRUE(a.load_from_file(held.string()));
        ASSERT_TRUE(b.load_from_file(still.string()));
        ASSERT_TRUE(g.load_from_file(gone.string()));
        // The message window in the middle of the screen: unchanged while
        // no key comes, taken away by the key.
        const int area = scenario::surface_t(a).at(150, 200, 340, 70).w *
                         scenario::surface_t(a).at(150, 200, 340, 70).h;
        EXPECT_LT(changed_pixels(a, b, 150, 200, 490, 270), area / 100);
        EXPECT_GT(changed_pixels(b, g, 150, 200, 490, 270), area / 5);
    }
}

// The file and its damages: the test's name, and the parameter as the
// listing prints it.
std::string case_label(const file_case& c) {
    static const char* const damages[] = {"missing", "empty", "cut", "random", "unreadable"};
    std::string n = c.name;
    for (char& ch : n)
        if (ch == '.') ch = '_';
    for (const fault_row& row : c.rows)
        n += std::string("_") + damages[row.damage];
    return n;
}

void PrintTo(const file_case& c, std::ostream* os) {
    *os << case_label(c);
}

std::string case_name(const ::testing::TestParamInfo<file_case>& info) {
    return case_label(info.param);
}

INSTANTIATE_TEST_SUITE_P(EverySetupFile, StartupFaultsScenario, ::testing::ValuesIn(every_case()),
                         case_name);

} // namespace
