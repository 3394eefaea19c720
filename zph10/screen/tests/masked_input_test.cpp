// The masked input line: masks, keys, overwrite mode, terminating keys and
// history files.
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/tests/menu_test_fixture.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

struct MaskedInput : MenuFixture {
    fs::path dir, saved_cwd;
    void SetUp() override {
        MenuFixture::SetUp();
        dir = fs::temp_directory_path() / ("zph10_history_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // History names are relative to the current directory.
        saved_cwd = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(saved_cwd);
        fs::remove_all(dir);
        MenuFixture::TearDown();
    }
    std::string input(const char* start, const char* mask, int* key = nullptr,
                      const char* history = nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", start);
        const int k = get_string(text, mask, 10, 10, nullptr, history);
        if (key) *key = k;
        return text;
    }
    std::string file(const char* name) { return name; }
    std::vector<std::string> lines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
};

TEST_F(MaskedInput, MaskCharactersAndOffsets) {
    struct Case {
        const char *text, *mask;
        bool fits;
        const char* after;
    };
    const Case cases[] = {
        {"12.", "###", true, "12."},    {"1a", "###", false, "1a"},
        {"ab", "AAAA", true, "AB"},     {"-12.5", "!##########", true, "-12.5"},
        {"1234", "###", false, "1234"}, {"", "I", true, ""},
        {"1.5", "III", false, "1.5"},   {"x9", "AI", true, "X9"},
        {"9x", "IXA", true, "9x"},      {"b", "#A", false, "b"},
        {"b", "#AA", true, "B"},
    };
    for (const Case& c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.text);
        EXPECT_EQ(get_string_check_mask(text, c.mask), c.fits) << c.text << " / " << c.mask;
        EXPECT_STREQ(text, c.after);
    }
    char at = '@';
    EXPECT_FALSE(mask_char_admits(&at, 'A'));
    current_screen_id = 5; // the motor parameter table takes '@'
    EXPECT_TRUE(mask_char_admits(&at, 'A'));
}

TEST_F(MaskedInput, TypedTextIsCutToTheMaskAndCheckedAtTheEnd) {
    int key = 0;
    type("12.5");
    keys({Q_ENTER});
    EXPECT_EQ(input("", "###", &key), "12.");
    EXPECT_EQ(key, 13);
    // The box never shows more than is taken, and says why a key went.
    EXPECT_EQ(get_string_main_box()->text(), "12.");
    EXPECT_TRUE(saw_message("The field holds at most 3 characters"));
    // A full field still overwrites at the cursor.
    type("98");
    keys({Q_ENTER});
    EXPECT_EQ(input("123", "###"), "983");

    // A character the mask never admits at its place is refused alone as it
    // is typed: the text stays and the keys after it go on to the entry.
    messages.clear();
    type("1a2");
    keys({Q_ENTER});
    EXPECT_EQ(input("7", "###"), "12");
    EXPECT_TRUE(saw_message("The field does not take a there"));
    EXPECT_FALSE(saw_message(tr("@ERR_INVALID_VALUE")));
    // Admitted at a later place of the mask, it waits for the whole text.
    type("x");
    keys({Q_ENTER});
    EXPECT_EQ(input("", "#AA"), "X") << "a letter may still stand on an A";
    type("b");
    keys({Q_ENTER, Q_ESC}); // Esc only takes the refusal away
    EXPECT_EQ(input("7", "#A"), "7") << "a text that does not fit gives the starting text back";
    EXPECT_TRUE(saw_message(tr("@ERR_INVALID_VALUE")));

    type("ab");
    keys({Q_F1 + 4});
    EXPECT_EQ(input("", "AAAA", &key), "AB");
    EXPECT_EQ(key, 319);

    keys({Q_DELETE, Q_DELETE, Q_ESC});
    const std::string cancelled = input("  456 ", "####", &key);
    EXPECT_EQ(cancelled, "456") << "Escape gives the starting text";
    EXPECT_EQ(key, 27);

    // A starting text longer than the field is cut, not fatal.
    keys({Q_ENTER});
    EXPECT_EQ(input("12345", "###"), "123");
    keys({Q_ENTER});
    EXPECT_EQ(input("  12 ", "##"), "12") << "blanks go before the text is cut";
}

TEST_F(MaskedInput, OverwriteInsertAndWaitingKeys) {
    type("9");
    keys({Q_INSERT});
    type("8");
    keys({Q_ENTER});
    EXPECT_EQ(input("123", "#####"), "9823") << "overwrite first, then insert";

    key_queue_unget('7');
    keys({Q_ENTER});
    EXPECT_EQ(input("123", "###"), "723");

    key_queue_unget(335);
    keys({Q_ENTER});
    EXPECT_EQ(input("123", "###"), "123") << "a waiting End key is dropped";
}

TEST_F(MaskedInput, KeysQueuedBeforeTheBoxOpensReachItInOrder) {
    // Keys typed on the window before the box has the focus are only in the
    // queue; the box never saw them.
    const auto typed_before = [](std::initializer_list<int> gui_keys) {
        for (int k : gui_keys) {
            kbd_translate_key(k, 0, 0);
            key_queue_poll();
        }
    };
    int key = 0;
    typed_before({'4', '2', '5', UK_ENTER});
    EXPECT_EQ(input("", "!####", &key), "425");
    EXPECT_EQ(key, 13) << "the queued Enter ends the input after the characters";

    typed_before({'1', '2'});
    type("3");
    keys({Q_ENTER});
    EXPECT_EQ(input("9876", "####"), "1236") << "queued keys overwrite, then the box types on";

    typed_before({'1', '2', '3', UK_ENTER});
    EXPECT_EQ(input("", "##", &key), "12") << "characters beyond the field are dropped";
    EXPECT_EQ(key, 13);
}

// The same keys, queued all at once before the input takes any or each
// taken before the next comes, give the same text and the same box: a key
// the full field refuses is refused alone, and the keys after it go on to
// the same entry.
TEST_F(MaskedInput, KeysQueuedAtOnceGiveWhatTheyGiveOneByOne) {
    struct key_pair {
        int qt, gui; // the script's key and the window's key code
    };
    const key_pair edits[] = {{Q_BACKSPACE, UK_BACKSPACE}, {Q_DELETE, UK_DELETE},
                              {Q_LEFT, UK_LEFT},           {Q_RIGHT, UK_RIGHT},
                              {Q_HOME, UK_HOME},           {Q_END, UK_END},
                              {Q_INSERT, UK_INSERT}};
    // Characters the masks refuse are refused alone as they come; the texts
    // left always fit, so no refusal at the end waits for a key.
    const struct {
        const char *start, *mask, *characters;
    } fields[] = {{"", "#####", "0123456789-.ae,"},
                  {"3000.0", "#######", "0123456789-.x"},
                  {"g0 x1,5", "XXXXXXXXXX", "0123456789-.,ax"},
                  {"---", "III", "0123456789-.e"}};
    std::mt19937 random(115);
    for (int round = 0; round < 60; ++round) {
        const auto& field = fields[round % 4];
        // Up to 30 keys, mostly characters, so that over-long texts come.
        std::vector<int> gui;
        std::vector<std::pair<int, int>> scripted; // qt key, modifiers
        const int count = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) {
            if (random() % 4 == 0) {
                const key_pair& k = edits[random() % std::size(edits)];
                gui.push_back(k.gui);
                scripted.push_back({k.qt, 0});
            } else {
                const char c = field.characters[random() % std::strlen(field.characters)];
                const int key = c >= 'a' && c <= 'z' ? c - 32 : c;
                gui.push_back(key);
                scripted.push_back({key, 0});
            }
        }
        SCOPED_TRACE(testing::Message() << "round " << round);

        // At once: every key waits in the queue before the input begins.
        for (int k : gui) {
            kbd_translate_key(k, 0, 0);
            key_queue_poll();
        }
        kbd_translate_key(UK_RETURN, 0, 0);
        key_queue_poll();
        messages.clear();
        // The fixture counts the key waits that found no scripted key.
        idle_passes = 0;
        int key_at_once = 0;
        const std::string at_once = input(field.start, field.mask, &key_at_once);
        const std::string box_at_once = get_string_main_box()->text();
        const bool full_at_once = saw_message("The field holds at most");
        const bool not_taken_at_once = saw_message("The field does not take");
        // One by one.
        for (const auto& [k, mods] : scripted)
            keys({k}, mods);

        keys({Q_ENTER});
        messages.clear();
        int key_paced = 0;
        EXPECT_EQ(input(field.start, field.mask, &key_paced), at_once);
        EXPECT_EQ(get_string_main_box()->text(), box_at_once);
        EXPECT_EQ(saw_message("The field holds at most"), full_at_once);
        EXPECT_EQ(saw_message("The field does not take"), not_taken_at_once);
        EXPECT_EQ(key_paced, 13);
        EXPECT_EQ(key_at_once, 13);
    }
    // An over-long number keeps what the field holds, never its last
    // characters.
    for (char c : std::string("12345678901234567890")) {
        kbd_translate_key(c, 0, 0);
        key_queue_poll();
    }
    kbd_translate_key(UK_RETURN, 0, 0);
    key_queue_poll();
    idle_passes = 0;
    messages.clear();
    EXPECT_EQ(input("3000.0", "#######"), "1234567");
    EXPECT_TRUE(saw_message("The field holds at most 7 characters"));
}

TEST_F(MaskedInput, ExtraTerminatingKeysReplaceTheOwnOnes) {
    get_string_add_exit_key(9);
    get_string_add_exit_key(27);
    EXPECT_TRUE(get_string_is_exit_key(27));
    int key = 0;
    type("45");
    keys({Q_ENTER, Q_F1, Q_ESC});
    EXPECT_EQ(input("", "####", &key), "45") << "Escape from the list does not cancel";
    EXPECT_EQ(key, 27);
    EXPECT_FALSE(get_string_is_exit_key(27)) << "every input empties the list";
}

TEST_F(MaskedInput, HotKeysTabAndShiftTabEndTheInputThroughTheBox) {
    screen_ports services = installed_screen_ports();
    services.is_hot_key = [](int key) { return key == 9 || key == 271; };
    install_screen_ports(services);
    int key = 0;
    type("12");
    keys({Q_TAB});
    EXPECT_EQ(input("", "####", &key), "12");
    EXPECT_EQ(key, 9);
    type("3");
    keys({Q_BACKTAB}, UI_QT_SHIFT);
    EXPECT_EQ(input("", "####", &key), "3");
    EXPECT_EQ(key, 271);
}

TEST_F(MaskedInput, HistoryBrowsingAndStoring) {
    const std::string h = file(".mdihistory");
    keys({Q_UP, Q_ENTER});
    EXPECT_EQ(input("G0", "XXXXXXXX", nullptr, h.c_str()), "G0") << "Up on an empty history";
    keys({Q_ENTER});
    input("G0", "XXXXXXXX", nullptr, h.c_str());
    keys({Q_ENTER});
    input("", "XXXXXXXX", nullptr, h.c_str());
    type("X1");
    keys({Q_ESC});
    input("", "XXXXXXXX", nullptr, h.c_str());
    type("G1X5");
    keys({Q_ENTER});
    input("", "XXXXXXXX", nullptr, h.c_str());
    EXPECT_EQ(lines(h), (std::vector<std::string>{"G0", "G1X5"}))
        << "the same text twice is stored once; empty and cancelled texts never";

    keys({Q_UP, Q_UP, Q_DOWN, Q_ENTER});
    EXPECT_EQ(input("", "XXXXXXXX", nullptr, h.c_str()), "G1X5");
    keys({Q_UP, Q_UP, Q_ENTER});
    EXPECT_EQ(input("", "XXXXXXXX", nullptr, h.c_str()), "G0");
}

TEST_F(MaskedInput, HistoryFileLimits) {
    struct Case {
        int lines_before;
        bool partial_last_line;
        std::vector<std::string> newest; // the file's last lines after adding "new"
        size_t lines_after;
    };
    const Case cases[] = {
        {98, false, {"97", "new"}, 99},        // appended
        {99, false, {"98", "new"}, 99},        // rewritten, oldest dropped
        {150, false, {"149", "new"}, 99},      // grown elsewhere: still takes entries
        {3, true, {"2", "partial", "new"}, 5}, // the partial line is not swallowed
    };
    for (const Case& c : cases) {
        const std::string h = file("limits");
        {
            std::ofstream out(h, std::ios::trunc);
            for (int i = 0; i < c.lines_before; ++i)
                out << i << "\n";
            if (c.partial_last_line) out << "partial";
        }
        std::vector<std::string> entries;
        get_string_load_history(h.c_str(), entries);
        EXPECT_LE(entries.size(), 99u);
        entries.push_back("new");
        EXPECT_TRUE(get_string_save_history(h.c_str(), entries));
        const auto got = lines(h);
        EXPECT_EQ(got.size(), c.lines_after) << c.lines_before;
        ASSERT_GE(got.size(), c.newest.size());
        EXPECT_EQ(std::vector<std::string>(got.end() - c.newest.size(), got.end()), c.newest)
            << c.lines_before;
    }
    std::vector<std::string> none;
    EXPECT_EQ(get_string_load_history(file("missing").c_str(), none), 0);
    EXPECT_FALSE(get_string_save_history("no/such", {"x"}));
}

// On a full disk the history keeps its entries, and the save says it failed.
TEST_F(MaskedInput, FullDiskKeepsTheHistory) {
    const std::string h = file(".mdihistory");
    {
        std::ofstream out(h, std::ios::trunc);
        for (int i = 0; i < 99; ++i)
            out << "G0 X" << i << "\n";
    }
    std::vector<std::string> entries;
    get_string_load_history(h.c_str(), entries);
    const auto before = lines(h);
    entries.push_back("G1 X1 F10");
    for (long long budget : {0LL, 20LL}) {
        osi_fault_disk_space(budget);
        const bool saved = get_string_save_history(h.c_str(), entries);
        osi_fault_disk_space(-1);
        EXPECT_FALSE(saved) << budget;
        EXPECT_EQ(lines(h), before) << budget;
    }
}

} // namespace
