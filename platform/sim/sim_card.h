// The simulated motion card: a model of the card's firmware over its 1024-byte
// dual-port memory. README.md in this directory is the contract between it and
// the control. step(now_ms) runs one tick at the given time; service() answers
// the handshakes without letting time pass.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/sim/sim_doorbell.h"
#include "platform/sim/sim_probe.h"

namespace sim {

constexpr int SIM_DP_SIZE = 1024;
constexpr uint64_t SIM_ISA_ADDRESS = 0xD0000;
constexpr int SIM_AXES = 5;
constexpr int SIM_QUEUE_LIMIT = 32; // records taken from the ring ahead of execution
constexpr int SIM_TICKS_PER_MS = 4; // servo ticks (tick counter, capture)
constexpr uint32_t SIM_COMMUTATION_SYNC_MS = 500; // a commutation sync move

constexpr int SIM_HANDWHEEL_ENTRIES = 8;
constexpr int SIM_HANDWHEEL_SIZE = 416; // 8 entries of 13 little-endian words

// The keyboard-handwheel table: the PLC driver writes and reads it on the
// control's thread, the card follows it on its own.
struct THandwheelPort {
    THandwheelPort();
    std::mutex lock;
    uint8_t table[SIM_HANDWHEEL_SIZE];
};

class TSimCard {
  public:
    // A card at power-up waits in its loader for the firmware; a card built
    // with firmware_running answers the mailbox at once.
    explicit TSimCard(bool firmware_running = false, uint32_t system_id = 10042);

    uint8_t* memory() { return mem_.data(); }

    void step(uint32_t now_ms);
    // True when something was answered or taken.
    bool service();

    // What the card has been given (for tests and tools).
    bool firmware_running() const { return running_; }
    int loader_lines() const { return loader_lines_; }
    int loader_sections() const { return loader_sections_; }
    // The n-th data line (1-based) that reaches the loader is answered with
    // the given code instead of the checksum result.
    void set_loader_fault(int data_line, uint8_t answer) { loader_faults_[data_line] = answer; }

    int32_t position(int axis) const;
    bool moving() const { return executing_move_; }
    // Nothing moves, dwells or waits to run: steps change nothing until the
    // control asks something (or a handwheel turns).
    bool idle() const;
    int records_taken(int record_class) const;
    // Classes of the records executed, in order.
    const std::vector<int>& taken_log() const { return taken_log_; }
    int functions_taken(int function) const;
    const std::vector<uint8_t>& setup_record(int record_class) const;
    const std::vector<uint8_t>& plc_program() const { return plc_program_; }
    uint8_t enable_mask() const { return enable_mask_; }
    uint8_t commutation(int axis) const { return commutation_[axis]; }
    uint8_t card_state() const { return card_state_; }
    uint8_t run_state() const { return run_state_; }

    struct TAxisSetup {
        float counts_per_unit = 0;
        int16_t backlash = 0;
        int16_t slow_jog = 0;
        int16_t fast_jog = 0;
        int16_t max_rate = 0; // units per minute
        float accel_time = 0; // seconds from rest to the maximum rate
    };
    const TAxisSetup& axis_setup(int axis) const { return axes_[axis]; }
    // Called on the card's thread after each machine setup record (class 0)
    // is taken, so that a tool outside the program can follow what it got.
    void set_setup_listener(std::function<void()> listener) { setup_listener_ = std::move(listener); }
    // Called on the card's thread when a dwell begins (the axes stand at
    // their target then): a laser instrument reads the position there.
    void set_dwell_listener(std::function<void()> listener) { dwell_listener_ = std::move(listener); }
    // Called on the card's thread when the spindle's PLC bits (33, 34, 65,
    // 146) may have changed, so that an extended PLC can carry them too.
    void set_spindle_listener(std::function<void()> listener) {
        spindle_listener_ = std::move(listener);
    }
    // PLC bit 1..240 of the card's I/O image.
    bool io_bit(int bit) const;

  private:
    struct TMove {
        int32_t counts[SIM_AXES];
        double length;    // dominant-axis counts
        double done;      // dominant-axis counts travelled
        double speed;     // counts per ms at 100 %
        double end_speed; // counts per ms at the end, before the override
        double accel;     // counts per ms per ms
        bool rapid;
        uint16_t op_id;
        uint8_t record_class;
    };

    uint8_t rd(int off) const;
    void wr(int off, uint8_t v);

    // loader
    bool service_loader();
    uint8_t loader_answer(const char* line);
    void boot();

    // firmware
    bool take_function();
    void function(int f);
    std::vector<uint8_t> ring_record(int read_offset) const;
    bool take_records();
    bool take_input();
    void run_queue();
    void execute(const std::vector<uint8_t>& rec);
    void start_move(const std::vector<uint8_t>& rec);
    void advance_move();
    void finish_move();
    void abort_motion();
    void publish();
    void set_io_bit(int bit, bool on);
    void spindle_output();

    std::array<uint8_t, SIM_DP_SIZE> mem_{};
    // Read by the control's thread while the card's own thread boots it.
    std::atomic<bool> running_;
    uint32_t system_id_;
    bool answering_id_ = false;

    int loader_lines_ = 0;
    int loader_data_lines_ = 0;
    int loader_sections_ = 0;
    std::map<int, uint8_t> loader_faults_;

    bool started_ = false;
    uint32_t now_ = 0;
    uint16_t ticks_ = 0;

    std::deque<std::vector<uint8_t>> queue_;
    std::map<int, int> taken_;
    std::vector<int> taken_log_;
    std::function<void()> setup_listener_;
    std::function<void()> dwell_listener_;
    std::function<void()> spindle_listener_;
    std::map<int, int> functions_;
    std::map<int, std::vector<uint8_t>> setup_;
    std::vector<uint8_t> plc_program_;
    TAxisSetup axes_[SIM_AXES];
    uint8_t enable_mask_ = 7;
    uint8_t servo_on_ = 0;
    uint8_t spindle_bytes_[4] = {};
    bool spindle_programmed_ = false;
    // Commutation state per axis (status byte 11 of the axis): 0 not
    // synchronised, 1 the sync move running (until commutation_end_), 2 synchronised.
    uint8_t commutation_[SIM_AXES] = {};
    uint32_t commutation_end_[SIM_AXES] = {};

    double base_[SIM_AXES + 1] = {};
    TMove move_{};
    bool executing_move_ = false;
    double velocity_ = 0;
    bool hold_ = false;
    bool stop_requested_ = false; // function 6
    bool paused_ = false;         // stopped at a sync until function 1
    bool dwelling_ = false;
    uint32_t dwell_end_ = 0;
    uint16_t dwell_op_id_ = 0;

    uint8_t run_state_ = 0;
    uint8_t card_state_ = 1;
    uint8_t detail_ = 0;
    uint8_t m_code_ = 0;
    uint32_t sequence_ = 0;
    uint8_t sequence_level_ = 0; // program stack level of record 7 / 12
    uint16_t sync_op_id_ = 0;
    // A block the control held at the last publish is still to be written.
    bool publish_pending_ = false;
    // A function taken whose answer (mailbox 0) waits for that publish.
    bool answer_pending_ = false;

    // ---- manual side: keyboard jog codes, home search, zeroing, soft limits
    // and handwheels (sim_jog.cpp, sim_home.cpp) --------------------------
  public:
    // Jog panel state (byte 1021): bits 0-1 increment index, bit 5
    // continuous, bit 6 slow, bit 7 jog keys rather than handwheel.
    uint8_t jog_panel_state() const { return jog_panel_; }
    void set_jog_panel_state(uint8_t state) {
        jog_panel_ = state;
        doorbell_ring(); // an idle card shows it at once
    }
    // Console key codes taken from the request cell, in order.
    const std::vector<uint8_t>& jog_codes() const { return jog_codes_; }
    // Counts of one increment step (x1) of an axis: 0.0001 machine unit,
    // at least one count.
    int32_t increment_counts(int axis) const;
    // Shifts both home switches of an axis by counts (a switch that moved).
    void set_home_switch_shift(int axis, int32_t counts);
    // Position of an axis in the machine's own frame, which no zeroing moves.
    int32_t world_position(int axis) const;
    // Turns the encoder of a hand-driven axis by counts.
    void turn_handwheel(int axis, int32_t counts);
    // The keyboard-handwheel table shared with the simulated PLC driver.
    THandwheelPort& handwheel_port() { return handwheel_port_; }
    // A jog or a home search is moving an axis.
    bool manual_motion() const { return jog_.active || home_.active; }

  private:
    void take_jog_code(uint8_t code);
    void start_jog(int key);
    void end_jog(bool at_limit);
    void step_manual();
    void step_jog();
    // Starts a home record (class 7 / 5, 6, 7); false when it ends at once.
    bool start_home_record(const std::vector<uint8_t>& rec);
    void step_home();
    void zero_axes(const std::vector<uint8_t>& rec);
    void step_handwheels();
    int32_t counts_per_rev(int axis) const;
    double counts_per_ms(int axis, double units_per_minute) const;
    double accel_per_ms(int axis) const;
    // Soft limits of an axis in counts from the limits record; false when none.
    bool soft_limits(int axis, double* low, double* high) const;
    bool home_switch_active(int axis, int end) const;

    struct TJog {
        bool active = false;
        bool incremental = false;
        bool stopping = false;
        int axis = 0;
        int key = 0; // console key that started it
        int dir = 1;
        double speed = 0; // counts per ms
        double v = 0;
        double target = 0;
    } jog_;
    int pending_jog_key_ = 0;         // pressed while the last jog slowed down
    uint8_t state_before_limit_ = 1; // card state to go back to after a limit stop
    struct THome {
        bool active = false;
        int kind = 0; // 5 seek, 6 back off, 7 index search
        int axis = 0;
        int end = 0; // switch end: 0 minus, 1 plus
        int dir = 1;
        double speed = 0;
        double travelled = 0;
        double limit = 0;
        uint16_t op_id = 0;
    } home_;
    uint8_t jog_panel_ = 0x20; // continuous, fast, x1
    std::vector<uint8_t> jog_codes_;
    double world_shift_[SIM_AXES] = {};
    int32_t switch_shift_[SIM_AXES] = {};
    int home_end_[SIM_AXES] = {};
    THandwheelPort handwheel_port_;
    bool handwheel_clamped_[SIM_HANDWHEEL_ENTRIES] = {};
    // ---- end of the manual side -------------------------------------------

    // ---- servo model per axis, stall detection and data capture
    // (sim_servo.cpp) -----------------------------------------------------
  public:
    // What the amplifier, motor and slide of one axis are made of, in the
    // card's own units: PID output (-saturation..saturation), counts and
    // servo ticks of 0.25 ms. A force of one output unit accelerates the
    // axis by 1 / inertia counts per tick per tick.
    struct TServoPlant {
        double inertia = 600.0;
        double viscous = 0.3; // output per count per tick of speed
        double coulomb = 8.0; // output needed to keep it moving at all
        double gravity = 0.0; // constant load toward minus (Z)
        double saturation = 127.0;
        // The motor's top speed (counts per tick): the drive's voltage runs
        // out over the last tenth of it, so the force it can give falls to
        // nothing there.
        double top_speed = 60.0;
        // The tight spot: extra Coulomb drag of a bell of this half width
        // around its centre, in counts of the machine's own frame.
        double tight_drag = 0.0;
        double tight_centre = 0.0;
        double tight_width = 1.0;
    };
    void set_servo_plant(int axis, const TServoPlant& plant);
    const TServoPlant& servo_plant(int axis) const { return servo_[axis].plant; }
    void set_tight_spot(int axis, double centre_counts, double width_counts, double drag);
    // Tight spots from ZPH10_SIM_TIGHT_SPOT="axis:centre:width:drag[,...]".
    void apply_servo_environment();
    // Where the motor really is (counts); the commanded position is position().
    double actual_position(int axis) const { return servo_[axis].x; }
    int16_t following_error(int axis) const { return servo_[axis].error; }
    int16_t pid_sum(int axis) const { return servo_[axis].sum; }
    int pid_output(int axis) const { return servo_[axis].out; }
    bool stall_detection() const { return stall_on_; }
    // Records of the current collection (2000 at most) and how many the ring
    // has carried to the control.
    int capture_count() const { return int(capture_.records.size()); }
    int capture_sent() const { return capture_.sent; }
    // One millisecond of the servo loops (4 ticks); step() calls it.
    void servo_step_ms();

  private:
    struct TServoAxis {
        TServoPlant plant;
        double x = 0, v = 0;           // actual position and speed
        double last_cmd_v = 0;         // commanded speed of the last millisecond
        bool tracked = false;          // x has been put on the command once
        int32_t integral = 0;          // PID sum, held within the limit
        int32_t last_error = 0;
        int16_t error = 0, sum = 0, delta = 0;
        int out = 0;
        int32_t stall_ms = 0;
        bool gains = false; // a PID record has come
        int16_t kp = 0, limit = 0, kg = 0, ki = 0, kv1 = 0, kd = 0, ka = 0;
    };
    struct TCapture {
        bool armed = false;     // a PID record named the collection
        bool sampling = false;
        bool sending = false;   // function 3: records go through the ring
        bool done = false;      // all sent, card state 7 reported
        int axis = 0, density = 1, type = 0;
        int countdown = 0;
        int32_t last_command = 0;
        std::vector<std::array<uint8_t, 16>> records;
        int sent = 0;
    };
    bool servo_model_active(int axis) const;
    void servo_take_pid_record(const std::vector<uint8_t>& rec);
    void servo_full_effort(const std::vector<uint8_t>& rec);
    void servo_stop_tune_move(const std::vector<uint8_t>& rec);
    void servo_publish_axis(int axis, int base);
    void capture_sample(int axis, uint16_t time, int32_t command);
    void capture_send();
    void capture_function3();
    void capture_abort();
    TServoAxis servo_[SIM_AXES];
    TCapture capture_;
    bool stall_on_ = false;
    double command_prev_[SIM_AXES] = {};
    // ---- end of the servo model -------------------------------------------
    // ---- probe stop, probe world and tool changer (sim_probe.cpp) ----------
  public:
    TProbeWorld& probe_world() { return probe_world_; }
    TSimToolChanger& tool_changer() { return atc_; }
    // The probe stop is armed (record 7 / 17 with an input).
    bool probe_armed() const { return probe_.armed; }
    int probe_trips() const { return probe_.trips; }
    // An axis's position in machine units (counts over counts per unit).
    double machine_units(int axis) const;
    // The level an input of the probe world reads at the current position.
    int input_level(int input) const;

  private:
    void arm_probe(const std::vector<uint8_t>& rec);
    void machine_point(double done, double out[SIM_AXES]) const;
    bool probe_stops_at(const double pos[SIM_AXES]) const;
    int input_level_at(int input, const double pos[SIM_AXES]) const;
    // Cuts the running move at the trip point when the next step of the
    // given length reaches it; true when it did.
    bool probe_cuts_move(double step);
    void step_probe();
    void probe_trip();
    void publish_inputs();
    void start_tool_change(const std::vector<uint8_t>& rec);
    struct TProbeArm {
        bool armed = false;
        int input = 0;
        bool stop_on_low = false;
        double trip_radius = 0;
        int trips = 0;
    } probe_;
    TProbeWorld probe_world_;
    TSimToolChanger atc_;
    // ---- end of the probe side ---------------------------------------------
};

} // namespace sim
