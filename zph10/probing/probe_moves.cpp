#include "zph10/probing/probe_moves.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/lookahead.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/cncxint.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/step_cancel.h"

int probe_detect_skip = 0;
int grid_digitize_active = 0;
int probe_stuck_silent = 0;
double digitize_top_z = 0.0;
double radial_contour_step = 0.0;

namespace {

// How long the card may take to settle after a stop before the control gives
// up on it: a stop is over within a few servo cycles.
constexpr uint32_t CARD_SETTLE_MS = 10000;
constexpr int REPEAT_ROUNDS = 10;
// Touches read in whole counts: their difference in units may come out a
// hair above a tolerance it meets exactly (5 counts over 0.0005).
constexpr double REPEAT_ROUNDOFF = 1e-9;

void set_feed(double feed) {
    ipm_store(master_ipmodal, master_ipmodal->feedrate, feed);
}

void current_position(double out[5]) {
    for (int a = 0; a < 5; ++a)
        out[a] = exec_info->position[a];
}

// The card's positions after a stop become where the motion sent so far ends.
void take_card_position() {
    update_positions(22);
    for (int a = 0; a < 5; ++a) {
        exec_info->position[a] = machine_position[a];
        exec_info->counts[a] = axis_counts[a];
    }
}

// The probe's input parameter of an application: the tool setter's input
// (P44) when it names one, else the spindle probe's (P11).
double input_parameter(int application) {
    if (application == PROBE_APP_SETTER && round_to_int(machine_param(44)) != 0)
        return machine_param(44);
    return machine_param(11);
}

// A PLC bit number that the probe-present check can read.
bool probe_missing() {
    const int n = round_to_int(machine_param(18));
    if (n == 0 || n > 240 || n < -240) return false;
    return n > 0 ? plc_get_bit(n) == 1 : plc_get_bit(-n) == 0;
}

// Polls the card until its state leaves (while_state true) or reaches 0 or
// 12 (while_state false), once the card has taken the function sent before:
// a state read earlier is the one before it, and a function taken late would
// act on the records sent after it. The operator's cancel aborts the card
// (function 2, status 3); a card that does not settle in time is reported
// and ends with status 254 rather than holding the control forever.
int poll_card(bool while_12, int* state_out) {
    const uint32_t start = ms_clock();
    for (;;) {
        // Esc typed while the probe moves reaches the queue the cancel reads.
        step_pump_events();
        if (job_cancel_requested()) {
            int s = 0;
            send_card_function(2, &s);
            return PROBE_CANCELLED;
        }
        if (dual_read_byte(DP_MAILBOX) != 0) {
            if (ms_since(start) > CARD_SETTLE_MS) {
                show_message(tr("@CPU_TIMEOUT_MESSAGE"), 3000);
                return PROBE_NO_CARD_ANSWER;
            }
            card_wait_round();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const int state = servo_poll_card_state(dual_card_index);
        if (state_out) *state_out = state;
        if (while_12 ? state != PROBE_TRIPPED : (state == 0 || state == PROBE_TRIPPED)) return 0;
        if (ms_since(start) > CARD_SETTLE_MS) {
            show_message(tr("@CPU_TIMEOUT_MESSAGE"), 3000);
            return PROBE_NO_CARD_ANSWER;
        }
        card_wait_round();
    }
}

// The override keys act as everywhere; anything else is not a key here.
void offer_to_overrides(int key) {
    int redraw = 0;
    const operation_ports& s = installed_operation_ports();
    if (s.override_keys && s.override_keys(key, &redraw)) return;
    show_message(tr("@ERR_INVALID_KEY"), 300);
}

// The wait of the unstuck prompts: 3 cancel, 0 continue.
int unstuck_keys() {
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        switch (key) {
        case KEY_ESC:
        case KEY_CONSOLE_CANCEL:
            message_window_lines(nullptr, 0, 0);
            return PROBE_CANCELLED;
        case KEY_ALT_S:
        case KEY_CONSOLE_START:
            message_window_lines(nullptr, 0, 0);
            return 0;
        case 0:
            break;
        default:
            offer_to_overrides(key);
        }
    }
}

} // namespace

void probe_arm(int application, int stop_condition, int* status) {
    *status = 0;
    if (!probe_detect_skip && probe_missing()) {
        const char* lines[2] = {tr("@PROBE_NOT_DETECT"), tr("@EXIT_N_CHECK_PROBE")};
        message_window_lines(lines, 2, 1);
        int key = 0;
        wait_for_key(&key);
        message_window_lines(nullptr, 0, 0);
        *status = PROBE_NOT_PRESENT;
        return;
    }
    uint8_t command[32] = {};
    command[0] = 7;
    command[1] = 17;
    if (stop_condition != 0) {
        const double input = input_parameter(application);
        command[12] = static_cast<uint8_t>(std::abs(round_to_int(input)));
        uint8_t flags = input < 0 ? 1 : 0;
        if (stop_condition == 2) flags ^= 1;
        if (round_to_int(machine_param(10)) & 16) flags |= 2;
        command[13] = flags;
    }
    send_card_command(command, status);
    if (stop_condition == 0 && *status == PROBE_TRIPPED) {
        // The probe had stopped the motion: clear the stop and let it settle.
        decel_init();
        send_card_function(1, status);
        if (*status == 0) *status = poll_card(true, nullptr);
    }
}

void probe_move(int application, int stop_condition, const double target[5], double feed,
                int* status) {
    assert(stop_condition == 1 || stop_condition == 2);
    double start[5];
    current_position(start);
    bool finished = false;
    probe_arm(application, stop_condition, status);
    if (*status != 0 && *status != PROBE_TRIPPED) return;
    if (*status == 0) {
        set_feed(feed);
        linear_move(1, target, status);
        if (*status != 0 && *status != PROBE_TRIPPED) return;
        if (*status == 0) {
            wait_motion_stop(1, status);
            if (*status != 0 && *status != PROBE_TRIPPED) return;
            finished = true;
            if (*status == 0) {
                probe_arm(application, 0, status);
                return;
            }
        }
    }
    if (!finished) {
        // Stopped by the probe before the move was all sent: let the card
        // come to rest and take where it stands.
        send_card_function(6, status);
        if (*status) return;
        *status = poll_card(false, nullptr);
        if (*status) return;
        take_card_position();
    }
    decel_init();
    send_card_function(1, status);
    if (*status) return;
    *status = poll_card(true, nullptr);
    if (*status) return;
    // Back onto the programmed line at the point nearest the stop.
    double here[5], back[5];
    current_position(here);
    closest_point_on_segment(start, target, here, back);
    linear_move(0, back, status);
    if (*status == 0) *status = PROBE_TRIPPED;
}

void probe_feed_move(int application, const double target[5], int* status) {
    probe_move(application, 1, target, machine_param(14), status);
}

void probe_fast_move(const double target[5], int* status) {
    probe_move(PROBE_APP_CYCLES, 1, target, 10.0 * machine_param(14), status);
}

void probe_rapid_move(const double target[5], int* status) {
    linear_move(0, target, status);
}

void probe_feed_unarmed_move(const double target[5], int* status) {
    set_feed(machine_param(14));
    linear_move(1, target, status);
}

namespace {

// True when the machine still stands at `start`: a contact there means the
// probe was deflected before the touch moved it.
bool still_at(const double start[5]) {
    double here[5];
    current_position(here);
    double length = 0.0;
    for (int a = 0; a < 5; ++a)
        length += (start[a] - here[a]) * (start[a] - here[a]);
    return !parmpos(std::sqrt(length));
}

// A probe deflected where a touch begins would give its start as the contact
// (a stuck probe "measures" wherever it stands): it is driven free away from
// the target and backed off by the back-off distance; one that does not
// release within it opens the stuck-probe dialog. 0 once free, else the
// status that ended it.
int free_deflected_probe(const double start[5], const double target[5], int application) {
    double length = 0.0;
    for (int a = 0; a < 5; ++a)
        length += (target[a] - start[a]) * (target[a] - start[a]);
    length = std::sqrt(length);
    const double back = std::max(machine_param(13), 0.01);
    double away[5];
    for (int a = 0; a < 5; ++a)
        away[a] = start[a] - (length > 0 ? (target[a] - start[a]) / length * back : 0.0);
    // The back-off of a contact toward that point: release, then clear.
    int status = 0;
    clearing_move(away, &status, application);
    return status;
}

} // namespace

void measuring_move(const double target[5], double* contact, int application, int clearing_flag,
                    int* status) {
    assert(application == 2 || application == 0 || application == 1 || application == 4);
    assert(clearing_flag == 0 || clearing_flag == 1);
    double start[5];
    current_position(start);
    *status = 0;
    bool touch = true;
    if (application == PROBE_APP_CYCLES || application == PROBE_APP_SETTER) {
        // A fast approach first; its contact backs off for the slow touch.
        probe_feed_move(application, target, status);
        if (*status == PROBE_TRIPPED && still_at(start)) {
            // Deflected before anything moved: free it, then approach again
            // from where it came free; still deflected there is the stop's
            // own status.
            *status = free_deflected_probe(start, target, application);
            if (*status) return;
            current_position(start);
            probe_feed_move(application, target, status);
            if (*status == PROBE_TRIPPED && still_at(start)) return;
        }
        if (*status == PROBE_TRIPPED) {
            clearing_move(start, status, application);
            if (*status) return;
        } else if (*status == 0) {
            touch = false;
        } else {
            return;
        }
    }
    bool contact_made = false;
    if (touch) {
        probe_move(application, 1, target, machine_param(15), status);
        if (*status == PROBE_TRIPPED) {
            contact_made = true;
            *status = 0;
        }
        if (*status) return;
        if (contact) current_position(contact);
        if (clearing_flag == 1) {
            clearing_move(start, status, application);
            if (*status) return;
        }
    }
    if (!contact_made) *status = PROBE_NO_CONTACT;
}

void probe_repeat_move(const double target[5], double* contact, int application,
                       int clearing_flag, int* status) {
    *status = 0;
    if (contact) std::fill(contact, contact + 5, 0.0);
    const double tolerance = machine_param(151);
    if (tolerance == 0.0 || !contact) {
        measuring_move(target, contact, application, clearing_flag, status);
        return;
    }
    measuring_move(target, contact, application, 1, status);
    if (*status) return;
    double retract[5];
    current_position(retract);
    for (int round = 0; round < REPEAT_ROUNDS; ++round) {
        double previous[5];
        std::copy(contact, contact + 5, previous);
        // Only a contact is a measurement: a cancel, a limit or a card
        // failure ends the check with its status, and a touch that finds
        // nothing is no contact.
        probe_move(application, 1, target, machine_param(15), status);
        if (*status == 0) {
            *status = PROBE_NO_CONTACT;
            return;
        }
        if (*status != PROBE_TRIPPED) return;
        *status = 0;
        current_position(contact);
        double d = 0.0;
        for (int a = 0; a < 3; ++a)
            d = std::max(d, std::fabs(contact[a] - previous[a]));
        if (d <= tolerance + REPEAT_ROUNDOFF) {
            if (clearing_flag == 1) clearing_move(retract, status, application);
            return;
        }
        clearing_move(retract, status, application);
        if (*status) return;
    }
    const char* text = tr("Probe measurements did not repeat");
    if (application == PROBE_APP_CYCLES) {
        *status = PROBE_NO_CONTACT;
        oper_op_window(11, text);
        show_message_wait_key(text);
    } else if (application == PROBE_APP_RADIAL) {
        oper_op_window(11, text);
    } else {
        show_message_wait_key(text);
    }
}

void clearing_move(const double start_in[5], int* status, int application) {
    if (application != 0 && application != 1) assert(application == 2 || application == 4);
    *status = 0;
    const tg_tolerance_scope standard(tg_standard_tolerance());
    const double saved_feed = parse_ipmodal ? parse_ipmodal->feedrate : master_ipmodal->feedrate;
    set_feed(machine_param(14));
    double start[5];
    std::copy(start_in, start_in + 5, start);
    double distance = 0.0;
    if (application == PROBE_APP_RADIAL)
        distance = radial_contour_step;
    else if (application == PROBE_APP_CYCLES || application == PROBE_APP_SETTER)
        distance = machine_param(13);
    const double unraised_z = start[2];
    if (application == PROBE_APP_SURFACE)
        start[2] = std::min(start[2] + machine_param(120), digitize_top_z);
    double here[5];
    current_position(here);
    double length = 0.0;
    for (int a = 0; a < 5; ++a)
        length += (start[a] - here[a]) * (start[a] - here[a]);
    length = std::sqrt(length);
    if (parmpos(length)) {
        probe_release_move(start, application, status);
        if (*status == 0) {
            current_position(here);
            double target[5];
            if (application == PROBE_APP_SURFACE) {
                std::copy(here, here + 5, target);
                target[2] = std::max(unraised_z, here[2] + machine_param(122));
                linear_move(0, target, status);
            } else {
                const double f = length < distance ? 1.0 : distance / length;
                for (int a = 0; a < 5; ++a)
                    target[a] = here[a] + (start[a] - here[a]) * f;
                linear_move(1, target, status);
            }
        }
    }
    set_feed(saved_feed);
}

void probe_release_move(const double target_in[5], int application, int* status) {
    double start[5], target[5];
    current_position(start);
    std::copy(target_in, target_in + 5, target);
    for (int tries = 0;; ++tries) {
        const double feed =
            application == PROBE_APP_RADIAL ? machine_param(14) : exec_ipmodal->feedrate;
        probe_move(application, 2, target, feed, status);
        if (*status == PROBE_TRIPPED) {
            *status = 0;
            return;
        }
        if (*status) return;
        // The move ended with the probe still deflected.
        if (tries < 5 && !probe_stuck_silent && grid_digitize_active && machine_param(186) == 0.0) {
            linear_move(0, start, status);
            if (*status == 0) wait_motion_stop(1, status);
            if (*status) return;
            if (tries == 4) target[2] = digitize_top_z;
            continue;
        }
        *status = probe_stuck_silent ? PROBE_TRIPPED : probe_stuck_dialog();
        return;
    }
}

int probe_stuck_dialog() {
    double here[5];
    current_position(here);
    const char* lines[2] = {tr("@PROBE_STUCK_PROMPT_LN1"), tr("@PROBE_STUCK_PROMPT_LN2")};
    message_window_lines(lines, 2, 1);
    oper_op_window(11, lines[0]);
    int status = 0;
    probe_arm(PROBE_APP_CYCLES, 2, &status);
    if (status != 0 && status != PROBE_TRIPPED) return status;
    // The operator jogs the probe free; the card stops at the release.
    while (status == 0) {
        int s = 0;
        oper_background_pass(0, &s);
        if (job_cancel_requested()) {
            send_card_function(2, &s);
            message_window_lines(nullptr, 0, 0);
            return PROBE_CANCELLED;
        }
        status = servo_poll_card_state(dual_card_index);
        if (status != 0 && status != PROBE_TRIPPED) return status;
        if (status == 0) card_wait_round();
    }
    take_card_position();
    decel_init();
    send_card_function(1, &status);
    if (status) return status;
    status = poll_card(true, nullptr);
    if (status) return status;
    linear_move(0, here, &status);
    if (status) return status;
    message_window_lines(nullptr, 0, 0);
    const char* unstuck[2] = {tr("@PROBE_UNSTUCK_PROMPT_LN1"), tr("@PROBE_UNSTUCK_PROMPT_LN2")};
    message_window_lines(unstuck, 2, 1);
    return unstuck_keys();
}

int jog_probe_stuck_prompt() {
    message_window_lines(nullptr, 0, 0);
    const char* lines[2] = {tr("@JOG_PROBE_STUCK_PROMPT"), tr("@PROBE_UNSTUCK_PROMPT_LN2")};
    message_window_lines(lines, 2, 1);
    return unstuck_keys();
}
