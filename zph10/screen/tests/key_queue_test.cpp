/*
 * Checks the path of a key from the form's key event to the code a caller reads. kbd_translate_key
 * turns a key and its modifiers into one pending code; kbd_get_key takes that directly, while
 * key_queue_poll moves it into the queue, from which key_queue_get reads. Console buttons, screen
 * blanking and the abort of a running job come through the screen ports, which tests replace by
 * lambdas over state kept outside them. Those tests install empty ports again at the end, as the
 * ports outlive a test.
 */
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/tests/screen_fixture.h"

#include <vector>

namespace {

struct Keys : ScreenFixture {
    void SetUp() override {
        ScreenFixture::SetUp();
        install_screen_ports({});
        screen_blank(2);
        key_queue_init();
        // Lock state outlives a test; one left on would change the codes expected for letters.
        while (kbd_lock_flags() & 1)
            kbd_toggle_lock(58, 0);
    }
    int translate(int gui, TShiftState shift) {
        // Bypasses the queue: the pending code is read at once, which also frees the place for the
        // next key. A key with no code gives 0.
        kbd_translate_key(gui, 0, shift);
        return kbd_get_key();
    }
};

TEST_F(Keys, TranslationTable) {
    // A code of 0 means the combination gives no key. Ctrl with a letter or bracket gives the
    // ASCII control code, so Ctrl+A is 1 and Ctrl+[ is 27, the same as Escape. Function keys, such
    // as F1 with 315, lie above 255 and cannot be mistaken for a character.
    struct Case {
        int gui;
        TShiftState shift;
        int code;
    } cases[] = {
        {UK_F1, 0, 315},
        {UK_F10, SS_SHIFT, 349},
        {UK_F1 + 4, SS_CTRL, 354},
        {UK_F10, SS_ALT, 369},
        {UK_TAB, SS_SHIFT, 271},
        {UK_TAB, 0, 9},
        {UK_RETURN, SS_CTRL, 10},
        {UK_ENTER, 0, 13},
        {UK_ESCAPE, 0, 27},
        {UK_HOME, SS_CTRL, 375},
        {UK_LEFT, SS_CTRL, 371},
        {UK_DELETE, 0, 339},
        {'A', 0, 'a'},
        {'A', SS_SHIFT, 'A'},
        {'A', SS_CTRL, 1},
        {'Q', SS_ALT, 272},
        {'M', SS_ALT, 306},
        {'S', SS_ALT, 287},
        {'1', 0, '1'},
        {'!', SS_SHIFT, '!'},
        {'6', SS_CTRL, 30},
        {'X', SS_CTRL | SS_ALT, 398},
        {'1', SS_CTRL | SS_ALT, 376},
        {'=', SS_CTRL | SS_ALT, 387},
        {'A', SS_CTRL | SS_ALT, 0},
        {'X', SS_SHIFT | SS_CTRL, 0},
        {'[', SS_CTRL, 27},
        {'\\', SS_SHIFT, '|'},
        {'+', 0, '+'}, // keypad plus: no Shift, never '='
        {'*', 0, '*'}, // keypad star: never '8'
        {'+', SS_SHIFT, '+'},
        {'*', SS_SHIFT, '*'},
        {'+', SS_CTRL, '+'},
        {UK_F11, 0, 0}, // the toolkit's F11 has no scan code
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate(c.gui, c.shift), c.code) << c.gui << "/" << c.shift;
}

TEST_F(Keys, CapsLockInvertsShiftForLetters) {
    kbd_translate_key(UK_CAPSLOCK, 0, 0);
    kbd_translate_key(UK_CAPSLOCK, 1, 0); // release does not toggle back
    EXPECT_FALSE(kbd_key_waiting());
    EXPECT_EQ(translate('A', SS_SHIFT), 'a');
    EXPECT_EQ(translate('A', 0), 'A');
    EXPECT_EQ(translate('1', SS_SHIFT), '!');
    kbd_translate_key(UK_CAPSLOCK, 0, 0);
    EXPECT_EQ(translate('A', 0), 'a');
}

TEST_F(Keys, PendingKeyBlocksTheNextAndReleasesGiveNothing) {
    kbd_translate_key('A', 0, 0);
    // B comes while 'a' is still pending and is dropped; the second argument 1 marks C as a
    // release.
    kbd_translate_key('B', 0, 0);
    kbd_translate_key('C', 1, 0);
    EXPECT_EQ(kbd_get_key(), 'a');
    EXPECT_FALSE(kbd_key_waiting());
}

TEST_F(Keys, FullQueueDropsItsOldestKey) {
    // Key n: the digit n up to 9, then the letters in turn.
    const auto code = [](int n) { return n < 10 ? '0' + n : 'a' + (n - 10) % 26; };
    const auto type = [&](int count) {
        for (int n = 1; n <= count; ++n) {
            // Letters are passed as capitals, 32 below their code, since without Shift the
            // translation makes them small. The poll after each key is needed because a pending
            // one blocks the next.
            kbd_translate_key(code(n) >= 'a' ? code(n) - 32 : code(n), 0, 0);
            key_queue_poll();
        }
    };
    // A line typed at once with its Enter fits whole.
    std::vector<int> want;
    for (int n = 1; n <= KEY_QUEUE_SIZE; ++n)
        want.push_back(code(n));
    type(KEY_QUEUE_SIZE);
    std::vector<int> got;
    // Reads until 0, the answer of an empty queue, so the next part starts empty.
    while (int k = key_queue_get())
        got.push_back(k);
    EXPECT_EQ(got, want);

    // One key more than it holds: the first is lost, the others come in order.
    type(KEY_QUEUE_SIZE + 1);
    got.clear();
    while (int k = key_queue_get())
        got.push_back(k);
    want.erase(want.begin());
    want.push_back(code(KEY_QUEUE_SIZE + 1));
    EXPECT_EQ(got, want);

    type(KEY_QUEUE_SIZE);
    // Typing into a full queue drops its front, but ungetting drops its end, since the returned
    // key must be read first: here 27, then keys 1 to KEY_QUEUE_SIZE - 1.
    key_queue_unget(27); // read first; the newest queued key is lost
    EXPECT_TRUE(key_queue_contains(27));
    got.clear();
    while (int k = key_queue_get())
        got.push_back(k);
    ASSERT_EQ(got.size(), static_cast<size_t>(KEY_QUEUE_SIZE));
    EXPECT_EQ(got.front(), 27);
    EXPECT_EQ(got[1], '1');
    EXPECT_EQ(got.back(), code(KEY_QUEUE_SIZE - 1));
}

// A held key's repeats are taken up to the first other key, which stays.
TEST_F(Keys, RepeatsOfAHeldKeyAreTakenUpToAnotherKey) {
    for (int k : {'1', '1', '1', '2', '1'}) {
        kbd_translate_key(k, 0, 0);
        key_queue_poll();
    }
    EXPECT_EQ(key_queue_take_repeats('1'), 3);
    EXPECT_EQ(key_queue_get(), '2');
    EXPECT_EQ(key_queue_take_repeats('2'), 0);
    EXPECT_EQ(key_queue_get(), '1');
    EXPECT_EQ(key_queue_take_repeats('1'), 0);
}

int g_flags = 0;
int g_uses_byte = 0;

// Keys typed ahead of a line while a run reads its own keys: held keys stay
// queued in order, the run's own keys come even from behind them, as do the
// console's buttons, and a cancel takes the keys typed before it.
TEST_F(Keys, HeldKeysWaitInOrderAndACancelTakesThoseBeforeIt) {
    screen_ports src = installed_screen_ports();
    src.read_console_flags = [] { return g_flags; };
    install_screen_ports(src);
    const auto held = [](int k) { return k >= 32 && k <= 126; };
    const auto type = [](std::vector<int> keys) {
        for (int k : keys)
            kbd_translate_key(k, 0, 0), key_queue_poll();
    };
    g_flags = 0;
    type({UK_F1 + 6, 'G', '1'}); // F7, then a block
    EXPECT_EQ(get_key_nowait_holding(nullptr, held), KEY_F7);
    EXPECT_EQ(get_key_nowait_holding(nullptr, held), 0);
    type({UK_F1 + 6}); // F7 pressed behind the block typed ahead
    // The queue is now g, 1, F7: the search passes over the two held keys, takes F7 out and leaves
    // them in place.
    EXPECT_EQ(get_key_nowait_holding(nullptr, held), KEY_F7);
    EXPECT_EQ(get_key_nowait_holding(nullptr, held), 0);
    g_flags = 4;
    EXPECT_EQ(get_key_nowait_holding(nullptr, held), KEY_CONSOLE_START);
    g_flags = 0;
    EXPECT_EQ(key_queue_get(), 'g');
    EXPECT_EQ(key_queue_get(), '1');
    type({'G', UK_ESCAPE, 'X'});
    // With no Enter queued nothing is removed; with Escape queued, g and Escape go and x, typed
    // after it, stays.
    EXPECT_FALSE(key_queue_take_through(KEY_ENTER));
    EXPECT_TRUE(key_queue_take_through(KEY_ESC));
    EXPECT_EQ(key_queue_get(), 'x');
    EXPECT_EQ(key_queue_get(), 0);
    install_screen_ports({});
}

TEST_F(Keys, KeyEventsOfTheFormReachTheQueue) {
    form->DefaultKeyHandler = [](TCncForm*, int& key, TShiftState shift) {
        kbd_translate_key(key, 0, shift);
    };
    struct Case {
        int qt, mods, code;
    } cases[] = {
        {0x01000030, 0, 315},           // F1
        {0x01000002, 0, 271},           // Backtab
        {0x01000001, UI_QT_SHIFT, 271}, // Shift+Tab
        {'X', UI_QT_CTRL | UI_QT_ALT, 398},
        {'A', UI_QT_SHIFT, 'A'},
    };
    for (const Case& c : cases) {
        ui_inject_key(form.get(), c.qt, c.mods);
        int k = 0;
        get_key_nowait(&k);
        EXPECT_EQ(k, c.code) << std::hex << c.qt;
    }
}

TEST_F(Keys, ConsoleButtonsGiveOneKeyPerPress) {
    screen_ports src = installed_screen_ports();
    src.read_console_flags = [] { return g_flags; };
    src.console_uses_key_byte = [] { return g_uses_byte; };
    install_screen_ports(src);
    g_flags = 0;
    int k = -1;
    // A poll with no button down sets the remembered state, so that the next press counts as new.
    get_key_nowait(&k);
    EXPECT_EQ(k, 0);
    g_flags = 4; // start held for three polls
    std::vector<int> got;
    for (int i = 0; i < 3; ++i)
        got.push_back(get_key_nowait(nullptr));
    g_flags = 0;
    got.push_back(get_key_nowait(nullptr));
    g_flags = 4;
    got.push_back(get_key_nowait(nullptr));
    // A key comes when a flag turns on, not while it stays on: flags 4, 4, 4, 0, 4 give start,
    // nothing, nothing, nothing, start.
    EXPECT_EQ(got, (std::vector<int>{513, 0, 0, 0, 513}));
    g_flags = 2 | 4 | 8; // cancel wins, start and third are remembered
    g_uses_byte = 0;
    g_flags = 0;
    get_key_nowait(nullptr);
    g_flags = 2;
    EXPECT_EQ(get_key_nowait(nullptr), 514);
    g_flags = 0;
    get_key_nowait(nullptr);
    g_uses_byte = 1; // such consoles send cancel as a key
    g_flags = 2;
    EXPECT_EQ(get_key_nowait(nullptr), 0);
    // 10 is 2 + 8: the cancel flag is still ignored, and the newly set third flag gives 515.
    g_flags = 10;
    EXPECT_EQ(get_key_nowait(nullptr), 515);
    install_screen_ports({});
}

TEST_F(Keys, AKeyWhileBlankedOnlyWakesTheScreen) {
    std::vector<std::string> commands;
    // The lambda below captures nothing and so reaches the local list through this static pointer,
    // which is set anew at each run.
    static std::vector<std::string>* log = nullptr;
    log = &commands;
    screen_ports src = installed_screen_ports();
    src.run_blank_command = [](const std::vector<std::string>& argv) {
        std::string s;
        for (const auto& a : argv)
            s += (s.empty() ? "" : " ") + a;
        log->push_back(s);
    };
    install_screen_ports(src);
    screen_blank(1);
    EXPECT_EQ(screen_blanked, 1);
    kbd_translate_key('A', 0, 0);
    // The key wakes the screen and is used up: the caller gets 0, and B is the first key to come
    // through.
    EXPECT_EQ(get_key_nowait(nullptr), 0);
    EXPECT_EQ(screen_blanked, 0);
    EXPECT_EQ(commands, (std::vector<std::string>{"xset s blank", "xset s activate", "xset s reset",
                                                  "xset s off"}));
    kbd_translate_key('B', 0, 0);
    EXPECT_EQ(get_key_nowait(nullptr), 'b');
    install_screen_ports({});
}

int g_passes = 0;

TEST_F(Keys, WaitEndsWithEscapeWhenARunningJobReportsAbort) {
    screen_ports src = installed_screen_ports();
    src.control_activity = [] { return 1; };
    src.background_pass = [](int, int* status) {
        ++g_passes;
        *status = g_passes >= 3 ? 5 : 0;
    };
    install_screen_ports(src);
    g_passes = 0;
    EXPECT_EQ(wait_for_key(nullptr), 27);
    EXPECT_EQ(g_passes, 3);

    src.control_activity = nullptr;
    src.background_pass = [](int, int*) {
        // g_passes goes on from 3, so the redraw is requested at the seventh further pass. The
        // wait answers with code 599 and clears the request itself.
        if (++g_passes == 10) redraw_requested = 1;
    };
    install_screen_ports(src);
    int k = 0;
    wait_for_key(&k);
    EXPECT_EQ(k, 599);
    EXPECT_EQ(redraw_requested, 0);
    install_screen_ports({});
}

} // namespace
