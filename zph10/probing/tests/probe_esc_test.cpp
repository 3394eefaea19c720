// Esc pressed on the keyboard while a probe moves: the key reaches the
// control through the window's events during the move's wait and ends the
// move, as at every other wait of the control.
#include "probing_fixture.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/probing/probe_moves.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/tests/screen_fixture.h"

namespace {

using probing_test::ProbingTest;

constexpr int QT_ESC = 0x01000000;

class ProbeEscTest : public ProbingTest, protected attached_screen {
  protected:
    static inline TForm* form_ = nullptr;
    static inline int rounds = 0;
    static inline int press_at = 0;
    int graphics_were_started = 0;
    // The card's wait rounds, the operator pressing Esc at one of them: the
    // key is queued by the window system, not yet delivered.
    static void round_pressing_esc() {
        sim_hardware::virtual_round();
        if (++rounds == press_at) ui_post_key(form_, QT_ESC, 0);
    }
    void SetUp() override {
        ProbingTest::SetUp();
        graphics_were_started = scr_graphics_started;
        attach(640, 480);
        form_ = form.get();
        form->DefaultKeyHandler = [](TCncForm*, int& key, TShiftState shift) {
            kbd_translate_key(key, 0, shift);
            key_queue_poll();
        };
        key_queue_init();
        screen_blank(2);
        executive_ports ports = installed_executive_ports();
        ports.key_waiting = [](int key) { return key_queue_contains(key); };
        install_executive_ports(ports);
        card_ports p = installed_card_ports();
        p.wait_round = round_pressing_esc;
        install_card_ports(p);
    }
    void TearDown() override {
        executive_ports ports = installed_executive_ports();
        ports.key_waiting = nullptr;
        install_executive_ports(ports);
        key_queue_flush();
        detach();
        // The tests after this one draw, or not, as before it.
        scr_graphics_started = graphics_were_started;
        form_ = nullptr;
        ProbingTest::TearDown();
    }
};

// A touch toward a wall: Esc pressed while the card's wait runs ends the
// move as cancelled; without Esc the same move touches the wall.
TEST_F(ProbeEscTest, EscDuringATouchEndsIt) {
    for (const bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "no key");
        world("plane 4 0 0 -1 0 0\n");
        go(0, 0, -0.5);
        begin();
        rounds = 0;
        press_at = esc ? 20 : 0;
        const double target[5] = {6, 0, -0.5, 0, 0};
        double contact[5] = {};
        int status = -1;
        measuring_move(target, contact, PROBE_APP_CYCLES, 0, &status);
        end();
        if (esc) {
            EXPECT_EQ(status, PROBE_CANCELLED);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_NEAR(contact[0], 4 - probing_test::TIP / 2, 2e-4);
        }
        key_queue_flush();
    }
}

} // namespace
