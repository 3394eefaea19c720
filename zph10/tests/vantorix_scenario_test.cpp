// The conversational screens end to end on the simulated machine: from the
// CAM menu a new part, a bolt circle of six drilled holes and a rectangular
// pocket entered on their forms (each with its picture), a block copied and
// pasted, the part saved (read back to the same bytes), graphed with F8 and
// posted with F10; the posted job then runs to its end. A control killed
// while a program is being edited offers the backup on the next entry, by
// the name of the program it was made of. A form's cell shows the value it
// keeps while a refusal stands, also one of the form's own rule.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class VantorixScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    fs::path programs;

    void SetUp() override {
        ASSERT_TRUE(make_site("vantorix"));
        programs = root / "c" / "vantorix";
        // The start-up logged, so that the script can wait for it.
        ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
    }
    void TearDown() override { remove_site(); }

    int run(const std::vector<std::string>& args, const std::string& script,
            int timeout_s = 180) {
        return scenario::run_control(root, args, script, "", timeout_s, true);
    }

    std::string started() const {
        return "wait_file " + (home / "msg_log.txt").string() + " Stopped 60000\nidle 5000\n";
    }
    // Keys one by one, each taken before the next: the control back at rest
    // in its key wait, for a while after a key that changes the screen (at
    // most twice the pause).
    static std::string keys(const std::vector<std::string>& names, int pause_ms = 250) {
        std::string s;
        for (const std::string& k : names)
            s += "key " + k + "\nidle " + std::to_string(2 * pause_ms) +
                 (pause_ms >= 800 ? "\n" : " 0\n");
        return s;
    }
    static std::string type(const std::string& text) {
        std::vector<std::string> names;
        for (char c : text)
            names.push_back(std::string(1, c));
        return keys(names, 120);
    }
    // A value typed into the cell under the cursor and Enter (the cursor
    // goes on to the next field).
    static std::string value(const std::string& text) { return type(text) + keys({"Enter"}); }
    std::string snap(const std::string& name) const {
        return "idle 2400\nshot " + shot(name) + "\n";
    }
    // The program listed by vtxtool into root/dump.txt, named below this
    // home's root as the control names it: the test's own environment says
    // nothing about where the program lies.
    int dump(const fs::path& program) const {
        const std::string command = "env ZPH10_ROOT='" + root.string() + "' " + VTXTOOL_PATH +
                                    " dump '" + program.string() + "' >'" +
                                    (root / "dump.txt").string() + "'";
        return std::system(command.c_str());
    }
    static std::string down(int n) { return keys(std::vector<std::string>(n, "Down")); }

    // In a new part, a form opened by `open` with the cursor on a value cell
    // at x, y, w x h of the surface; `typed` and Enter refused there, then
    // Esc: the cell shows at the refusal and after Esc what it showed when
    // the form opened.
    void expect_cell_keeps_its_value(const std::string& open, const std::string& typed, int x,
                                     int y, int w, int h) {
        const std::string s = enter_feature() + new_part("refused") + open + "idle 1600\n" +
                              snap("opened.png") + type(typed) + keys({"Enter"}, 800) +
                              snap("refused.png") + keys({"Esc"}, 800) + snap("kept.png") +
                              "sleep 600000\n";
        ASSERT_TRUE(scenario::run_control_terminated(root, {}, s, root / "kept.png"));
        TBitmap opened, refused, kept;
        ASSERT_TRUE(opened.load_from_file(shot("opened.png")));
        ASSERT_TRUE(refused.load_from_file(shot("refused.png")));
        ASSERT_TRUE(kept.load_from_file(shot("kept.png")));
        const scenario::rect_t cell = scenario::surface_t(opened).at(x, y, w, h);
        const auto same_cell = [&](const TBitmap& a, const TBitmap& b) {
            for (int py = cell.y; py < cell.y + cell.h; ++py)
                for (int px = cell.x; px < cell.x + cell.w; ++px)
                    if (a.canvas()->pixel(px, py) != b.canvas()->pixel(px, py)) return false;
            return true;
        };
        ASSERT_GT(scenario::drawn(opened, x, y, x + w, y + h), 20) << "no value in the cell";
        EXPECT_TRUE(same_cell(opened, refused)) << "the cell does not show its value at the refusal";
        EXPECT_TRUE(same_cell(opened, kept)) << "Esc did not leave the value";
    }

    // Cycle start homes the machine (the CAM menu and the posted program's
    // Z home want it), then the CAM menu's conversational entry.
    std::string enter_feature() const {
        return started() + keys({"alt+s"}, 5000) + keys({"F5"}, 1500) +
               keys({"F1"}, 1500);
    }
    std::string new_part(const std::string& name) const {
        return keys({"F1"}, 800) + type(name) + keys({"Enter"}, 1500) + keys({"F10"}, 1200);
    }
    // Drill bolt holes: six holes on a circle of 1 around (2, 2) (inside the
    // demo machine's travel), 0.25 deep, plunge 10.
    std::string bolt_circle() const {
        return keys({"F5", "F1", "F2"}, 600) + "idle 1600\n" + down(1) + value("2") +
               value("2") + down(3) + value(".25") + value("10") + down(1) + value("6") +
               value("1") + snap("bhc_form.png") + keys({"F10"}, 1500);
    }
    // A rectangular pocket 2 by 1 around (3, 3), straight plunge.
    std::string pocket() const {
        return keys({"F5", "F5"}, 600) + "idle 1600\n" + down(1) + value("3") + value("3") +
               down(1) + value("2") + value("1") + value(".1") + value(".2") + value(".1") +
               value("5") + keys({"Space"}) + down(2) + value(".1") + value("20") + down(1) +
               value(".01") + value("20") + snap("pocket_form.png") + keys({"F10"}, 1500);
    }
};

// Counts the lines of a program dump that name an operation type.
size_t count_of(const std::string& listing, const std::string& name) {
    size_t n = 0;
    for (size_t at = listing.find(name); at != std::string::npos; at = listing.find(name, at + 1))
        ++n;
    return n;
}

TEST_F(VantorixScenarioTest, FormsBuildAPartThatIsCopiedPastedSavedAndReadBack) {
    // The program of the default job test.cnc is c:\vantorix\test.vtx.
    std::string s = enter_feature() + snap("file_menu.png") + new_part("test") +
                    snap("insert_menu.png") + bolt_circle() + pocket() + keys({"Esc"}, 1000) +
                    snap("list.png");
    // Copy the bolt circle (block 2) and paste it in front of the pocket.
    s += keys({"Home", "Down", "F6"}, 600) + keys({"F5"}, 1000) + snap("pasted.png");
    s += keys({"F1"}, 1200) + keys({"F3"}, 1500) + snap("saved.png") + keys({"Esc"}, 1500) +
         keys({"F10"}, 1500) + keys({"F9"}) + "sleep 10000\n";
    EXPECT_EQ(run({}, s), 66);
    const fs::path program = programs / "test.vtx";
    ASSERT_TRUE(fs::exists(program));
    const std::string saved = read(program);
    ASSERT_EQ(dump(program), 0) << read(root / "dump.txt");
    const std::string listing = read(root / "dump.txt");
    EXPECT_EQ(count_of(listing, "Drill Bolt Holes"), 2u) << listing;
    EXPECT_EQ(count_of(listing, "Rectangular Pocket"), 1u) << listing;
    EXPECT_FALSE(fs::exists(programs / "$BACKUP$.VBK"));
    // Entered again, the program is read from the file and saved again: the
    // same bytes.
    s = enter_feature() + snap("reloaded.png") + keys({"F1"}, 1200) + keys({"F3"}, 1500) +
        keys({"Esc"}, 1500) + keys({"F10"}, 1500) + keys({"F9"}) + "sleep 10000\n";
    EXPECT_EQ(run({}, s), 66);
    EXPECT_EQ(read(program), saved);
}

TEST_F(VantorixScenarioTest, F8GraphsAndF10PostsTheProgramThatThenRuns) {
    const std::string log = (home / "msg_log.txt").string();
    // A bolt circle and a circular pocket of 1 around (4, 2), one pass deep
    // at brisk feeds so that the run ends soon.
    std::string s = enter_feature() + new_part("bolts") + bolt_circle() +
                    keys({"F5", "F6"}, 600) + "idle 1600\n" + value("4") + value("2") + down(1) +
                    value("1") + down(1) + value(".1") + value(".1") + value("50") +
                    keys({"Space"}) + down(2) + value(".2") + value("100") + down(1) +
                    value(".01") + value("100") + snap("circle_form.png") + keys({"F10"}, 1500) +
                    keys({"Esc"}, 1000);
    s += keys({"F8"}, 4000) + snap("graph.png") + keys({"Esc"}, 1500) + snap("after_graph.png");
    s += keys({"F10"}, 4000) + snap("posted.png");
    s += keys({"F4"}, 1500) + keys({"alt+s"}) + "wait_file " + log + " finished 300000\n" +
         snap("run_end.png") + keys({"Esc"}, 1000) + keys({"F10"}, 1500) + keys({"F9"}) +
         "sleep 10000\n";
    EXPECT_EQ(run({}, s, 500), 66);
    const fs::path posted = home / "ncfiles" / "bolts.cnc";
    ASSERT_TRUE(fs::exists(posted));
    EXPECT_NE(read(posted).find("G81"), std::string::npos);
    EXPECT_NE(read(home / "zph10m.job").find("bolts.cnc"), std::string::npos);
    EXPECT_NE(read(home / "msg_log.txt").find("finished"), std::string::npos);
    EXPECT_TRUE(fs::exists(programs / "bolts.vtx"));
    EXPECT_FALSE(fs::exists(programs / "$BACKUP$.VBK"));
}

TEST_F(VantorixScenarioTest, TheBackupOfAKilledControlIsRecovered) {
    // The program of the default job test.cnc is c:\vantorix\test.vtx: saved
    // with a bolt circle, then a pocket added and the control killed.
    std::string s = enter_feature() + new_part("test") + bolt_circle() + keys({"Esc"}, 1000) +
                    keys({"F1"}, 1200) + keys({"F3"}, 1500) + keys({"F3"}, 1000) + pocket() +
                    keys({"Esc"}, 1000) + snap("before_kill.png") + "sleep 600000\n";
    // Killed (SIGTERM, as at the end of a time limit) once the pocket stands.
    scenario::run_control_terminated(root, {}, s, root / "before_kill.png", 150);
    ASSERT_TRUE(fs::exists(programs / "$BACKUP$.VBK"));
    const std::string saved = read(programs / "test.vtx");
    // Entered again: the question, Yes, and the pocket is back.
    s = enter_feature() + snap("recover_question.png") + keys({"F1"}, 2000) +
        snap("recovered.png") + keys({"F1"}, 1200) + keys({"F3"}, 1500) + keys({"Esc"}, 1500) +
        keys({"Esc"}, 1500) + keys({"F10"}, 1500) + keys({"F9"}) + "sleep 10000\n";
    EXPECT_EQ(run({}, s), 66);
    ASSERT_EQ(dump(programs / "test.vtx"), 0) << read(root / "dump.txt");
    EXPECT_NE(read(root / "dump.txt").find("Rectangular Pocket"), std::string::npos);
    EXPECT_NE(read(programs / "test.vtx"), saved);
}

// The job's program test.vtx is saved; a new part kt is made and not saved
// when the system ends the control. The next entry offers kt's backup by
// name and restores it as kt: test.vtx stays as it was, byte for byte.
TEST_F(VantorixScenarioTest, TheBackupOfAnUnsavedNewPartIsRecoveredUnderItsOwnName) {
    std::string s = enter_feature() + new_part("test") + bolt_circle() + keys({"Esc"}, 1000) +
                    keys({"F1"}, 1200) + keys({"F3"}, 1500);
    s += keys({"F1"}, 1200) + keys({"F1"}, 800) + type("kt") + keys({"Enter"}, 1500) +
         keys({"F10"}, 1200) + pocket() + keys({"Esc"}, 1000) + snap("kt_before_end.png") +
         "sleep 600000\n";
    ASSERT_TRUE(scenario::run_control_terminated(root, {}, s, root / "kt_before_end.png"));
    const fs::path test_vtx = programs / "test.vtx";
    ASSERT_TRUE(fs::exists(test_vtx));
    const std::string saved = read(test_vtx);
    ASSERT_TRUE(fs::exists(programs / "$BACKUP$.VBK"));
    EXPECT_NE(read(programs / "$BACKUP$.NAM").find("kt.vtx"), std::string::npos);
    EXPECT_FALSE(fs::exists(programs / "kt.vtx"));
    // Entered again: the question names kt; Yes, then a save.
    s = enter_feature() + snap("kt_question.png") + keys({"F1"}, 2000) + snap("kt_recovered.png") +
        keys({"F1"}, 1200) + keys({"F3"}, 1500) + snap("kt_saved.png") + keys({"Esc"}, 1500) +
        keys({"Esc"}, 1500) + keys({"F10"}, 1500) + keys({"F9"}) + "sleep 10000\n";
    EXPECT_EQ(run({}, s), 66);
    EXPECT_TRUE(read(test_vtx) == saved) << "test.vtx was written over";
    // The question stood under kt's title, as the recovered program does.
    TBitmap question, recovered;
    ASSERT_TRUE(question.load_from_file(shot("kt_question.png")));
    ASSERT_TRUE(recovered.load_from_file(shot("kt_recovered.png")));
    const scenario::rect_t title = scenario::surface_t(question).at(450, 0, 190, 18);
    bool same = true;
    for (int y = title.y; y < title.y + title.h; ++y)
        for (int x = title.x; x < title.x + title.w; ++x)
            same = same && question.canvas()->pixel(x, y) == recovered.canvas()->pixel(x, y);
    EXPECT_TRUE(same) << "the recovery question stands under another part's title";
    ASSERT_TRUE(fs::exists(programs / "kt.vtx"));
    ASSERT_EQ(dump(programs / "kt.vtx"), 0) << read(root / "dump.txt");
    const std::string listing = read(root / "dump.txt");
    EXPECT_EQ(count_of(listing, "Rectangular Pocket"), 1u) << listing;
    EXPECT_EQ(count_of(listing, "Drill Bolt Holes"), 0u) << listing;
    EXPECT_FALSE(fs::exists(programs / "$BACKUP$.VBK"));
}

TEST_F(VantorixScenarioTest, TheFileViewGraphsAnotherProgramAndTheEditedOneStays) {
    // "other" saved with a bolt circle; "edited" holds a pocket, not saved
    // yet. From its file menu the load screen lists other.vtx: F8 graphs it,
    // and the editor comes back with its own program.
    // Its tool change to tool 1 shows the tool's library record.
    std::string s = enter_feature() + new_part("other") + keys({"F4"}, 1500) + value("1") +
                    snap("tool_form.png") + keys({"F10"}, 1500) + bolt_circle() +
                    keys({"Esc"}, 1000) + keys({"F1"}, 1200) + keys({"F3"}, 1500);
    s += keys({"F1"}, 1200) + keys({"F1"}, 800) + type("edited") + snap("new_part.png") +
         keys({"Enter"}, 1500) + keys({"F10"}, 1200) + pocket() + keys({"Esc"}, 1000) +
         snap("edited_before.png");
    // The file menu lists other.vtx with its details; Delete File picks it
    // with the cursor, Esc leaves it there.
    s += keys({"F1"}, 2500) + snap("file_details.png") + keys({"F9"}, 1500) + keys({"F5"}, 1200) +
         snap("delete_pick.png") + keys({"Esc"}, 1000) + keys({"F9"}, 1500);
    s += keys({"F2"}, 2000) + snap("load_view.png") + keys({"Down"}) +
         keys({"F8"}, 5000) + snap("file_graph.png") + keys({"Esc"}, 2000) +
         snap("after_file_graph.png") + keys({"Esc"}, 1500) + keys({"Esc"}, 1500) +
         snap("edited_after.png");
    s += keys({"F1"}, 1200) + keys({"F3"}, 1500) + keys({"Esc"}, 1500) + keys({"F10"}, 1500) +
         keys({"F9"}) + "sleep 10000\n";
    EXPECT_EQ(run({}, s, 400), 66);
    const fs::path graphed = home / "ncfiles" / "convgraf._nc";
    ASSERT_TRUE(fs::exists(graphed));
    EXPECT_NE(read(graphed).find("G81"), std::string::npos) << "the bolt circle of other.vtx";
    EXPECT_NE(read(graphed).find("T1"), std::string::npos) << "its tool change";
    ASSERT_EQ(dump(programs / "edited.vtx"), 0) << read(root / "dump.txt");
    const std::string listing = read(root / "dump.txt");
    EXPECT_EQ(count_of(listing, "Rectangular Pocket"), 1u) << listing;
    EXPECT_EQ(count_of(listing, "Drill Bolt Holes"), 0u) << listing;
}

} // namespace

namespace {

// A form cell at a refused text shows the value it keeps while the refusal
// stands, as a table's cell does; the key that takes the refusal away (Esc)
// leaves that value.
TEST_F(VantorixScenarioTest, AFormCellShowsTheValueItKeepsWhileARefusalStands) {
    // A Face: its Start X first, 0 as it opens (right of its axis letter).
    expect_cell_keeps_its_value(keys({"F5", "F4"}, 600), "1+", 545, 54, 70, 14);
}

// The same when the form's own rule refuses a number the cell reads: the
// Tool Change form's tool number (its first cell, 0) beyond the library.
TEST_F(VantorixScenarioTest, AFormCellShowsTheValueItKeepsWhileItsRuleRefusesANumber) {
    expect_cell_keeps_its_value(keys({"F4"}, 600), "250", 528, 55, 80, 14);
}

} // namespace
