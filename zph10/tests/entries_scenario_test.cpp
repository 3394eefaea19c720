// What the operator types where a menu or a table takes it, end to end: the
// offset library's number cells after a refusal that hands the keyboard
// back to them, the digitize menu's keys, leaving MDI.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/tests/scenario_harness.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class EntriesScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("entries")); }
    void TearDown() override { remove_site(); }
    int run(const std::vector<std::string>& args, const std::string& script) {
        return scenario::run_control(root, args, script, "", 300);
    }
    std::string log_path() const { return (home / "msg_log.txt").string(); }
    // Keys one by one: the key queue takes one key per round.
    static std::string keys(const std::string& text) { return scenario::typed(text, 150); }
    // The offset library as the file holds it.
    void load_offsets() const {
        const fs::path old_dir = fs::current_path();
        fs::current_path(home);
        set_setup_machine_letter('m');
        alloc_tool_tables();
        load_tool_libraries("");
        fs::current_path(old_dir);
    }
};

// A batch asked for without a Z reference, and a tool change the changer
// refuses: the operator goes on typing the batch list "1-2" and Enter. The
// refusal stands until a key, the list reaches the cell whole and is no
// number: H001 and D001 keep their values through F10's save.
TEST_F(EntriesScenarioTest, TextThatIsNoNumberLeavesTheOffsetsAsTheyWere) {
    // A changer of 20 bins that has not been initialised: no tool has a bin.
    for (const auto& [n, v] : std::vector<std::pair<int, int>>{{140, 5}, {6, 1}, {160, 1}, {161, 20}})
        ASSERT_EQ(run({"--setparm", std::to_string(n), std::to_string(v)}, ""), 66);
    load_offsets();
    const float h1 = tool_library->length_offsets[1], d1 = tool_library->diameter_offsets[1];
    EXPECT_NE(d1, 1.0f); // the end mill's diameter, not what "1-2" would give
    std::string s = "wait_file " + log_path() + " Stopped 60000\nidle 5000\n";
    s += "key alt+s\nidle 4000\n";
    // The offset library, the cursor on H001.
    s += "key F1\nidle 1000\nkey F2\nidle 1500\nkey F1\nidle 1500\n";
    s += "key F4\nidle 2500\nshot " + shot("batch_refused.png") + "\n";
    s += keys("1-2") + "key Enter\nidle 1500\nshot " + shot("list_refused.png") + "\n";
    // Esc takes the refusal away and the cell is edited again; Down keeps
    // it, H002 takes 0.5 (so that the save shows), F10 saves.
    s += "key Esc\nidle 800\nkey Down\nidle 800\n" + keys("0.5") +
         "key Enter\nidle 800\nkey F10\nidle 1500\n";
    // Again, on D001, after F7's change of T21 is refused.
    s += "key F1\nidle 1500\nkey Home\nsleep 300\nkey Right\nsleep 300\n";
    s += "key F7\nidle 800\n" + keys("21") + "key Enter\nidle 800\nkey alt+s\nidle 4000\nshot " +
         shot("change_refused.png") + "\n";
    s += keys("1-2") + "key Enter\nidle 1500\nkey Esc\nidle 800\nkey F10\nidle 1500\n";
    s += "key Esc\nidle 1000\nkey Esc\nidle 1000\nkey F10\nidle 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run({}, s), 66);
    for (const char* f : {"batch_refused.png", "list_refused.png", "change_refused.png"})
        EXPECT_TRUE(fs::exists(root / f)) << f;
    load_offsets();
    EXPECT_EQ(tool_library->length_offsets[1], h1);
    EXPECT_EQ(tool_library->diameter_offsets[1], d1);
    EXPECT_FLOAT_EQ(tool_library->length_offsets[2], 0.5f) << "the library was saved";
}

// The digitize menu: F10 has no caption and leaves nothing (the caption
// Cancel belongs to Esc, which leaves). MDI left with Esc ends no job, and
// the message log says nothing about one.
TEST_F(EntriesScenarioTest, DigitizeMenuLeavesByEscAndMdiEscLogsNoJob) {
    ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
    std::string s = "wait_file " + log_path() + " Stopped 60000\nidle 5000\n";
    s += "key alt+s\nidle 4000\n";
    s += "key F9\nsleep 1500\nshot " + shot("digitize.png") + "\n";
    s += "key F10\nidle 1500\nshot " + shot("digitize_f10.png") + "\n";
    s += "key Esc\nidle 1500\nshot " + shot("main.png") + "\n";
    s += "key F3\nidle 1500\nkey Esc\nidle 2000\n";
    s += "key F10\nidle 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run({}, s), 66);
    scenario::shot_cache shots;
    const TBitmap& menu = shots.load(shot("digitize.png"));
    const TBitmap& after_f10 = shots.load(shot("digitize_f10.png"));
    const TBitmap& main_menu = shots.load(shot("main.png"));
    // The F10 cell: blank on the digitize menu, before and after F10; the
    // main menu's Shutdown stands there once Esc has left.
    EXPECT_EQ(scenario::drawn(menu, 580, 445, 636, 478), 0);
    EXPECT_EQ(scenario::drawn(after_f10, 580, 445, 636, 478), 0);
    EXPECT_GT(scenario::drawn(main_menu, 580, 445, 636, 478), 20);
    // F10 left the menu where it was: its pictures still stand.
    EXPECT_GT(scenario::drawn(after_f10, 12, 225, 190, 345), 1000);
    const std::string log = scenario::read_file(home / "msg_log.txt");
    EXPECT_EQ(log.find("Job cancelled"), std::string::npos) << log;
}

} // namespace
