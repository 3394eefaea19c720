// A shown main window whose key waits are fed from a script of toolkit keys,
// sent to whichever input box has the focus, a fast clock so that timed
// messages pass at once, and a record of the message window's texts.
#pragma once

#include "zph10/base/clock.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/tests/screen_fixture.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// Qt key numbers of the keys the scripts use.
enum : int {
    Q_ESC = 0x01000000,
    Q_TAB = 0x01000001,
    Q_BACKTAB = 0x01000002,
    Q_BACKSPACE = 0x01000003,
    Q_ENTER = 0x01000004,
    Q_INSERT = 0x01000006,
    Q_DELETE = 0x01000007,
    Q_HOME = 0x01000010,
    Q_END = 0x01000011,
    Q_LEFT = 0x01000012,
    Q_UP = 0x01000013,
    Q_RIGHT = 0x01000014,
    Q_DOWN = 0x01000015,
    Q_F1 = 0x01000030,
    Q_F2 = 0x01000031,
    Q_F10 = 0x01000039
};

struct ScriptedKey {
    int qt_key;
    int modifiers;
};

struct MenuFixture : ScreenFixture {
    static inline MenuFixture* self = nullptr;
    static inline uint64_t fake_ms = 0;

    std::deque<ScriptedKey> script;
    std::vector<std::string> messages;
    int idle_passes = 0;
    // Called on every key wait, before the next key goes out (to look at the
    // screen while an input is open).
    std::function<void()> on_key_wait;

    void SetUp() override {
        ScreenFixture::SetUp();
        self = this;
        form->show();
        form->DefaultKeyHandler = [](TCncForm*, int& key, TShiftState shift) {
            kbd_translate_key(key, 0, shift);
        };
        key_queue_init();
        // Start-up's first activity call; no screen saver commands from tests
        // (no runner is installed).
        screen_blank(2);
        screen_ports sources = installed_screen_ports();
        sources.background_pass = [](int, int*) { self->pump(); };
        install_screen_ports(sources);
        set_ms_clock_source([]() -> uint64_t { return self->tick(); }, 0);
        current_screen_id = 0;
    }

    void TearDown() override {
        EXPECT_TRUE(script.empty()) << script.size() << " scripted keys left over";
        for (auto& m : MenuB_menu)
            m = MB_menu_anchor{};
        active_MB_menu_id = -1;
        if (MessageForm) MessageForm->hide();
        get_string_clear_exit_keys();
        install_screen_ports(screen_ports{});
        set_ms_clock_source(nullptr, 0);
        install_screen_ports(screen_ports{});
        self = nullptr;
        ScreenFixture::TearDown();
    }

    // ---- the script ----
    void keys(std::initializer_list<int> qt_keys, int modifiers = 0) {
        for (int k : qt_keys)
            script.push_back({k, modifiers});
    }
    // Characters as typed on a US keyboard.
    void type(const char* text) {
        for (const char* p = text; *p; ++p) {
            const char c = *p;
            int mods = 0, key = c;
            if (c >= 'a' && c <= 'z') {
                key = c - 32;
            } else if (c >= 'A' && c <= 'Z') {
                mods = UI_QT_SHIFT;
            } else if (std::strchr("!@#$%^&*()_+{}:\"~|<>?", c)) {
                mods = UI_QT_SHIFT;
            }
            script.push_back({key, mods});
        }
    }

    // One key per key wait, sent to the input box that is open once the
    // screen has taken every key before it.
    void pump() {
        note_message();
        if (on_key_wait) on_key_wait();
        if (kbd_key_waiting()) return;
        const int waiting = key_queue_get();
        key_queue_unget(waiting);
        if (waiting != 0) return;
        if (script.empty()) {
            if (++idle_passes == 200)
                ADD_FAILURE() << "the screen waits for more keys than scripted";
            if (idle_passes > 1000) std::abort();
            if (idle_passes >= 200) inject({Q_ESC, 0});
            return;
        }
        const ScriptedKey k = script.front();
        script.pop_front();
        inject(k);
    }

    void inject(const ScriptedKey& k) {
        TForm* target = form.get();
        if (MessageForm && MessageForm->visible() && MessageForm->input->visible())
            target = MessageForm;
        ui_inject_key(target, k.qt_key, k.modifiers);
    }

    // ---- clock and messages ----
    uint64_t tick() {
        note_message();
        return fake_ms += 50;
    }

    void note_message() {
        if (!MessageForm || !MessageForm->visible()) return;
        std::string text;
        for (TLabel* l : MessageForm->labels)
            if (l->visible()) text += (text.empty() ? "" : "|") + l->caption();
        if (!text.empty() && (messages.empty() || messages.back() != text))
            messages.push_back(text);
    }

    bool saw_message(const std::string& text) const {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
};
