#include "platform/sim/sim_card.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

constexpr int RING_SIZE = 896;
constexpr int STATUS_LOCK_OWN = 896; // control's flag
constexpr int STATUS_LOCK_CARD = 897;
constexpr int INFO_LOCK_OWN = 1000;
constexpr int INFO_LOCK_CARD = 1001;
constexpr int MAILBOX = 1003;
constexpr int RING_READ = 1004;
constexpr int RING_WRITE = 1005;
constexpr int LINE_END = 1019; // first character of a loader line
constexpr int LINE_CHARS = 76;
constexpr int SECTION_FLAG = 1023;
constexpr uint8_t FEED_NOT_HELD = 16; // console flags byte 977
constexpr int IO_IMAGE = 968;        // PLC bits, 10 bytes a group of 80
constexpr int SPINDLE_OUTPUT = 980;  // the spindle's output byte, 0..255
constexpr int PLC_SPINDLE_CW = 33, PLC_SPINDLE_CCW = 34, PLC_SPINDLE_RUNS = 65,
              PLC_SPINDLE_AUTO = 146;
// Byte of record 7 / 10 with the output of gear range 0..3 (ratio 1, P67,
// P65, P66).
constexpr int SPINDLE_RANGE_BYTE[4] = {7, 6, 4, 5};

const std::vector<uint8_t> NO_RECORD;

int class_size(int record_class) {
    static const int sizes[15] = {96, 32, 32, 32, 112, 96, 32, 16, 96, 32, 32, 32, 16, 96, 96};
    return record_class >= 0 && record_class < 15 ? sizes[record_class] : 16;
}

uint16_t u16(const std::vector<uint8_t>& r, int off) {
    return uint16_t(r[off] | r[off + 1] << 8);
}
int16_t i16(const std::vector<uint8_t>& r, int off) {
    return int16_t(u16(r, off));
}
float f32(const std::vector<uint8_t>& r, int off) {
    uint32_t u = uint32_t(r[off]) | uint32_t(r[off + 1]) << 8 | uint32_t(r[off + 2]) << 16 |
                 uint32_t(r[off + 3]) << 24;
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

bool is_setup_class(int record_class) {
    return record_class == 0 || record_class == 4 || record_class == 5 || record_class == 8 ||
           record_class == 9 || record_class == 13;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

TSimCard::TSimCard(bool firmware_running, uint32_t system_id)
    : running_(false), system_id_(system_id) {
    if (firmware_running) boot();
}

uint8_t TSimCard::rd(int off) const {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(mem_[off])).load();
}

void TSimCard::wr(int off, uint8_t v) {
    std::atomic_ref<uint8_t>(mem_[off]).store(v);
}

void TSimCard::boot() {
    running_ = true;
    // The loader's line buffer overlays the upper blocks: leave them as the
    // firmware starts them.
    for (int off = 944; off < SIM_DP_SIZE; ++off)
        if (off != INFO_LOCK_OWN) wr(off, 0);
    wr(1016, 100);
    wr(1017, 100);
    wr(967, 0x1F);
    wr(977, FEED_NOT_HELD);
    wr(999, 1 << 5);
    card_state_ = 1;
    spindle_programmed_ = false;
    publish();
}

// --- loader ---------------------------------------------------------------

uint8_t TSimCard::loader_answer(const char* line) {
    if (line[0] == ';') return 1;
    int n = int(std::strlen(line));
    if (n < 11) return 7;
    int digits = n - 1;
    if (digits % 2 != 0) return 7;
    int sum = 0;
    int bytes[40];
    int count = 0;
    for (int i = 1; i + 1 < n && count < 40; i += 2) {
        int hi = hex_value(line[i]), lo = hex_value(line[i + 1]);
        if (hi < 0 || lo < 0) return 7;
        bytes[count++] = hi * 16 + lo;
        sum += hi * 16 + lo;
    }
    if (count != bytes[0] + 5) return 7;
    ++loader_data_lines_;
    auto fault = loader_faults_.find(loader_data_lines_);
    if (fault != loader_faults_.end()) return fault->second;
    if ((sum & 0xFF) != 0) return 2;
    int type = bytes[3];
    if (type == 1) return 0;
    if (type != 0) ++loader_sections_;
    return 1;
}

bool TSimCard::service_loader() {
    bool did = false;
    if (rd(SECTION_FLAG) == 1) {
        ++loader_sections_;
        wr(SECTION_FLAG, 0);
        did = true;
    }
    uint8_t first = rd(LINE_END);
    if (first == ':' || first == ';') {
        char line[LINE_CHARS + 1];
        int i = 0;
        for (; i < LINE_CHARS; ++i) {
            uint8_t c = rd(LINE_END - i);
            if (c == 0) break;
            line[i] = char(c);
        }
        line[i] = 0;
        ++loader_lines_;
        uint8_t answer = loader_answer(line);
        bool end_record = answer == 0 && line[0] == ':';
        wr(LINE_END, answer);
        if (end_record) boot();
        did = true;
    }
    return did;
}

// --- firmware -------------------------------------------------------------

bool TSimCard::service() {
    if (!running_) return service_loader();
    bool did = take_input();
    if (const uint8_t code = rd(966)) { // console key request: taken
        take_jog_code(code);
        wr(966, 0);
        did = true;
    }
    run_queue();
    if (did || publish_pending_) publish();
    return did;
}

bool TSimCard::take_function() {
    if (answer_pending_) return false;
    uint8_t f = rd(MAILBOX);
    if (f == 0) return false;
    ++functions_[f];
    function(f);
    // Answered once the blocks show what it did (publish).
    answer_pending_ = true;
    return true;
}

void TSimCard::function(int f) {
    switch (f) {
    case 1: // leave a stop: motion may be commanded again
        paused_ = false;
        stop_requested_ = false;
        card_state_ = 0;
        detail_ = 0;
        break;
    case 2: // abort
        for (uint8_t& c : commutation_)
            if (c == 1) c = 0;
        capture_abort();
        abort_motion();
        card_state_ = 1;
        detail_ = 0;
        break;
    case 4:
        hold_ = true;
        break;
    case 5:
        hold_ = false;
        break;
    case 37: { // interrupt: the rest of the job goes, the feed stays held
        const bool held = hold_;
        abort_motion();
        hold_ = held;
        paused_ = true;
        card_state_ = 13;
        detail_ = 0;
        break;
    }
    case 6:
        stop_requested_ = true;
        break;
    case 3: // data capture: the collection goes back through the ring
        capture_function3();
        break;
    case 20: // stall detection on
    case 21: // and off
        stall_on_ = f == 20;
        break;
    case 9:
        answering_id_ = false;
        break;
    case 10: {
        answering_id_ = true;
        uint32_t v = system_id_ | 0x80000000u;
        for (int i = 0; i < 4; ++i)
            wr(1020 + i, uint8_t(v >> (8 * i)));
        break;
    }
    default:
        break;
    }
}

// The mailbox and the ring in the order the control writes them: a function
// written before records is performed before they run, even when the ring
// was read first in this round.
bool TSimCard::take_input() {
    bool did = take_function();
    if (take_records()) {
        did = true;
        if (take_function()) did = true;
    }
    return did;
}

std::vector<uint8_t> TSimCard::ring_record(int r) const {
    int cls = rd(r);
    int size = class_size(cls);
    if (cls == 9) {
        int n = rd((r + 14) % RING_SIZE) | rd((r + 15) % RING_SIZE) << 8;
        size = (16 + n + 15) / 16 * 16;
    }
    std::vector<uint8_t> rec(size);
    for (int i = 0; i < size; ++i)
        rec[i] = rd((r + i) % RING_SIZE);
    return rec;
}

bool TSimCard::take_records() {
    bool did = false;
    if (capture_.sending) return false; // the ring carries the collection

    while (int(queue_.size()) < SIM_QUEUE_LIMIT) {
        int r = rd(RING_READ) * 16 % RING_SIZE;
        int w = rd(RING_WRITE) * 16 % RING_SIZE;
        if (r == w) break;
        std::vector<uint8_t> rec = ring_record(r);
        wr(RING_READ, uint8_t((r + int(rec.size())) % RING_SIZE / 16));
        queue_.push_back(std::move(rec));
        did = true;
    }
    return did;
}

void TSimCard::run_queue() {
    while (!executing_move_ && !dwelling_ && !paused_ && !manual_motion()) {
        if (stop_requested_) {
            // At rest after function 6: ready for a new sequence, records
            // behind wait for function 1. A stop the card reports stays.
            stop_requested_ = false;
            paused_ = true;
            if (card_state_ != 11 && card_state_ != 12) card_state_ = 0;
            break;
        }
        if (queue_.empty()) break;
        std::vector<uint8_t> rec = std::move(queue_.front());
        queue_.pop_front();
        execute(rec);
    }
}

void TSimCard::execute(const std::vector<uint8_t>& rec) {
    int cls = rec[0];
    ++taken_[cls];
    taken_log_.push_back(cls);
    if (cls == 6 || cls == 7 || cls == 10 || cls == 12 || cls == 14)
        sequence_ = uint32_t(rec[8]) | uint32_t(rec[9]) << 8 | uint32_t(rec[10]) << 16;
    uint16_t op_id = rec.size() >= 4 ? u16(rec, 2) : 0;
    bool echo = cls == 6 || cls == 7 || cls == 10 || cls == 14;

    switch (cls) {
    case 0:
        setup_[0] = rec;
        for (int a = 0; a < SIM_AXES; ++a) {
            TAxisSetup& s = axes_[a];
            s.counts_per_unit = f32(rec, 16 + 16 * a);
            s.backlash = i16(rec, 20 + 16 * a);
            s.slow_jog = i16(rec, 22 + 16 * a);
            s.fast_jog = i16(rec, 24 + 16 * a);
            s.max_rate = i16(rec, 26 + 16 * a);
            s.accel_time = f32(rec, 28 + 16 * a);
        }
        if (setup_listener_) setup_listener_();
        break;
    case 8:
        setup_[cls] = rec;
        servo_take_pid_record(rec);
        break;
    case 4:
    case 5:
    case 13:
        setup_[cls] = rec;
        break;
    case 9:
        plc_program_.assign(rec.begin() + 16,
                            rec.begin() + 16 + std::min<int>(u16(rec, 14), int(rec.size()) - 16));
        break;
    case 6: {
        // Zeroing renumbers the counts; the motors stay where they are.
        int32_t before[SIM_AXES];
        for (int a = 0; a < SIM_AXES; ++a)
            before[a] = position(a);
        zero_axes(rec);
        for (int a = 0; a < SIM_AXES; ++a) {
            servo_[a].x += position(a) - before[a];
            command_prev_[a] += position(a) - before[a];
        }
        break;
    }
    case 7:
        switch (rec[1]) {
        case 5: // home search: seek, back off, index mark
        case 6:
        case 7:
            if (start_home_record(rec)) return; // echoed when it ends
            break;
        case 9: // end of a motion sequence: the card stops there
            if (capture_.sending) break; // the collection reports its own end
            card_state_ = 1;
            detail_ = 0;
            break;
        case 8: // stop a tuning move
            servo_stop_tune_move(rec);
            break;
        case 12: // program stack level: the sequence level of the lines that follow
            sequence_level_ = rec[12];
            break;
        case 16: // sync: stopped until function 1
            card_state_ = 11;
            detail_ = 0;
            paused_ = true;
            break;
        case 4: // dwell, 0.01 s units
            dwelling_ = true;
            dwell_end_ = now_ + uint32_t(u16(rec, 12)) * 10;
            card_state_ = 10;
            m_code_ = rec[15] == 255 ? 0 : rec[15];
            if (dwell_listener_) dwell_listener_();
            break;
        case 1: // PLC request code:state; the spindle's are its direction
            if (rec[12] == PLC_SPINDLE_CW || rec[12] == PLC_SPINDLE_CCW) {
                set_io_bit(rec[12], rec[13] != 0);
                spindle_output();
            }
            break;
        case 10: // spindle speed: the output byte of each gear range
            for (int r = 0; r < 4; ++r)
                spindle_bytes_[r] = rec[SPINDLE_RANGE_BYTE[r]];
            spindle_programmed_ = true;
            spindle_output();
            break;
        case 17: // probe stop: arm (input, stop condition) or disarm
            arm_probe(rec);
            break;
        case 11:
            if (rec[15] == 6) start_tool_change(rec);
            break;
        case 15:
            if (rec[13] == 1)
                enable_mask_ |= rec[14];
            else if (rec[13] == 0)
                enable_mask_ &= uint8_t(~rec[14]);
            break;
        default:
            break;
        }
        // The machine function M18 initialises the tool changer.
        if (rec[15] == 18) atc_.initialise();
        break;
    case 10:
        if (rec[1] == 14) {
            start_move(rec);
            if (executing_move_) return; // echoed when the move ends
        } else if (rec[1] == 12) {
            servo_full_effort(rec);
        } else {
            setup_[10] = rec;
        }
        break;
    case 11:
        if (rec[1] == 5) {
            // The commutation sync move of every axis whose word is 1.
            for (int a = 0; a < SIM_AXES; ++a)
                if (u16(rec, 2 + 4 * a) == 1) {
                    commutation_[a] = 1;
                    commutation_end_[a] = now_ + SIM_COMMUTATION_SYNC_MS;
                }
            break;
        }
        for (int a = 0; a < SIM_AXES; ++a)
            if (u16(rec, 2 + 4 * a) == 1) {
                if (u16(rec, 4 + 4 * a) == 1)
                    servo_on_ |= uint8_t(1 << a);
                else
                    servo_on_ &= uint8_t(~(1 << a));
            }
        servo_on_ = (servo_on_ & 0x1F) | (servo_on_ & 0x1F ? 0x80 : 0);
        break;
    default:
        break;
    }
    if (echo && op_id != 0 && !dwelling_) sync_op_id_ = op_id;
    if (dwelling_) dwell_op_id_ = op_id;
}

void TSimCard::set_io_bit(int bit, bool on) {
    const int off = IO_IMAGE + 10 * ((bit - 1) / 80) + (bit - 1) % 80 / 8;
    const uint8_t mask = uint8_t(1 << ((bit - 1) % 8));
    wr(off, on ? rd(off) | mask : rd(off) & uint8_t(~mask));
}

bool TSimCard::io_bit(int bit) const {
    return (rd(IO_IMAGE + 10 * ((bit - 1) / 80) + (bit - 1) % 80 / 8) >> ((bit - 1) % 8)) & 1;
}

// What the PLC program of a mill makes of the spindle requests: the spindle
// runs while one direction is asked for, at the output byte of the gear
// range selected in I/O byte 7 (bits 6 and 7), under program control once a
// speed was programmed.
void TSimCard::spindle_output() {
    const bool runs = io_bit(PLC_SPINDLE_CW) || io_bit(PLC_SPINDLE_CCW);
    set_io_bit(PLC_SPINDLE_RUNS, runs);
    if (spindle_programmed_) set_io_bit(PLC_SPINDLE_AUTO, true);
    const int range = (rd(IO_IMAGE + 7) >> 6) & 3;
    wr(SPINDLE_OUTPUT, runs ? spindle_bytes_[range] : 0);
    if (spindle_listener_) spindle_listener_();
}

void TSimCard::start_move(const std::vector<uint8_t>& rec) {
    TMove m{};
    int k = rec[11] & 7;
    if (k >= SIM_AXES) k = 0;
    double longest = 0;
    for (int a = 0; a < SIM_AXES; ++a) {
        m.counts[a] = i16(rec, 14 + 2 * a);
        longest = std::max(longest, double(std::abs(m.counts[a])));
    }
    m.length = m.counts[k] != 0 ? std::abs(m.counts[k]) : longest;
    m.op_id = u16(rec, 2);
    m.record_class = rec[0];
    m.rapid = rec[24] == 0xC2;
    const TAxisSetup& s = axes_[k];
    double vmax = std::fabs(double(s.counts_per_unit)) * s.max_rate / 60000.0;
    uint16_t word = u16(rec, 4);
    // The speed word is in counts per 1/480 minute (125 ms).
    m.speed = word ? word / 125.0 : (vmax > 0 ? vmax : 1.0);
    uint16_t factor = u16(rec, 6);
    m.end_speed = (rec[11] & 8) || factor == 0 ? 0.0 : m.speed * 500.0 / factor;
    m.accel = vmax > 0 && s.accel_time > 0 ? vmax / (s.accel_time * 1000.0) : m.speed / 100.0;
    if (m.accel <= 0) m.accel = 0.01;
    card_state_ = 0;
    detail_ = 0;
    if (m.length <= 0) {
        if (m.op_id) sync_op_id_ = m.op_id;
        return;
    }
    move_ = m;
    executing_move_ = true;
}

void TSimCard::advance_move() {
    double ovr = rd(1016);
    if (move_.rapid) ovr = std::min(ovr, 100.0);
    double target = hold_ ? 0.0 : move_.speed * ovr / 100.0;
    bool next_is_move = !queue_.empty() && queue_.front()[0] == 10 && queue_.front()[1] == 14;
    double end = next_is_move ? std::min(move_.end_speed * ovr / 100.0, target) : 0.0;
    double remaining = move_.length - move_.done;
    double a = move_.accel;
    double& v = velocity_;
    if (v > end && (v * v - end * end) / (2 * a) >= remaining - v)
        v = std::max(v - a, end);
    else if (v < target)
        v = std::min(v + a, target);
    else if (v > target)
        v = std::max(v - a, target);
    // Never stall short of the end while the feed is not held.
    if (!hold_ && target > 0) v = std::max(v, std::min(a, target));
    if (probe_.armed && probe_cuts_move(std::min(v, remaining))) return;
    move_.done += std::min(v, remaining);
    if (move_.done >= move_.length - 1e-9) finish_move();
}

void TSimCard::finish_move() {
    for (int a = 0; a < SIM_AXES; ++a)
        base_[a] += move_.counts[a];
    executing_move_ = false;
    if (move_.op_id) sync_op_id_ = move_.op_id;
    bool next_is_move = !queue_.empty() && queue_.front()[0] == 10 && queue_.front()[1] == 14;
    if (!next_is_move) velocity_ = 0;
}

void TSimCard::abort_motion() {
    if (executing_move_)
        for (int a = 0; a < SIM_AXES; ++a)
            base_[a] += std::round(move_.counts[a] * move_.done / move_.length);
    executing_move_ = false;
    velocity_ = 0;
    // The stop drops motion, not the configuration: setup records that are
    // queued or still in the ring are kept. The control sends the stop right
    // behind the machine setup without waiting for the ring to drain.
    std::vector<std::vector<uint8_t>> kept;
    for (auto& rec : queue_)
        if (is_setup_class(rec[0])) kept.push_back(std::move(rec));
    queue_.clear();
    const int r0 = rd(RING_READ) * 16 % RING_SIZE, w = rd(RING_WRITE) * 16 % RING_SIZE;
    for (int r = r0, left = (w - r0 + RING_SIZE) % RING_SIZE; left > 0;) {
        std::vector<uint8_t> rec = ring_record(r);
        if (int(rec.size()) > left) break;
        left -= int(rec.size());
        r = (r + int(rec.size())) % RING_SIZE;
        if (is_setup_class(rec[0])) kept.push_back(std::move(rec));
    }
    wr(RING_READ, uint8_t(w / 16));
    for (const auto& rec : kept)
        execute(rec);
    hold_ = false;
    paused_ = false;
    stop_requested_ = false;
    dwelling_ = false;
}

int32_t TSimCard::position(int axis) const {
    if (axis < 0 || axis > SIM_AXES) return 0;
    double p = base_[axis];
    if (axis < SIM_AXES && executing_move_) p += move_.counts[axis] * move_.done / move_.length;
    return int32_t(std::llround(p));
}

bool TSimCard::idle() const {
    if (!running_) return true; // the loader only answers
    return !executing_move_ && !dwelling_ && !manual_motion() && (queue_.empty() || paused_);
}

int TSimCard::records_taken(int record_class) const {
    auto it = taken_.find(record_class);
    return it == taken_.end() ? 0 : it->second;
}

int TSimCard::functions_taken(int f) const {
    auto it = functions_.find(f);
    return it == functions_.end() ? 0 : it->second;
}

const std::vector<uint8_t>& TSimCard::setup_record(int record_class) const {
    auto it = setup_.find(record_class);
    return it == setup_.end() ? NO_RECORD : it->second;
}

void TSimCard::step(uint32_t now_ms) {
    if (!started_) {
        started_ = true;
        now_ = now_ms;
    }
    uint32_t dt = now_ms - now_;
    if (dt > 1000) dt = 1000;
    service();
    if (!running_) {
        now_ = now_ms;
        return;
    }
    for (uint32_t i = 0; i < dt; ++i) {
        ++now_;
        ticks_ = uint16_t(ticks_ + SIM_TICKS_PER_MS);
        if (dwelling_ && int32_t(now_ - dwell_end_) >= 0) {
            dwelling_ = false;
            card_state_ = 0;
            m_code_ = 0;
            if (dwell_op_id_) sync_op_id_ = dwell_op_id_;
        }
        for (int a = 0; a < SIM_AXES; ++a)
            if (commutation_[a] == 1 && int32_t(now_ - commutation_end_[a]) >= 0) commutation_[a] = 2;
        if (executing_move_) advance_move();
        step_manual();
        servo_step_ms();
        step_probe();
        run_queue();
        take_input();
    }
    now_ = now_ms;
    publish();
}

void TSimCard::publish() {
    if (executing_move_)
        run_state_ = hold_ && velocity_ == 0 ? 3 : 1;
    else
        run_state_ = dwelling_ || manual_motion() ? 1 : 0;
    uint8_t console = rd(977);
    wr(977, hold_ ? console & uint8_t(~FEED_NOT_HELD) : console | FEED_NOT_HELD);
    wr(899, servo_on_);
    publish_inputs();

    // Each block is written under its lock: the card's flag first, and a
    // control that holds its own flag makes the card leave the block for its
    // next round.
    wr(STATUS_LOCK_CARD, 1);
    const bool status_free = rd(STATUS_LOCK_OWN) == 0;
    if (status_free) {
        for (int a = 0; a < SIM_AXES; ++a) {
            int base = 900 + 12 * a;
            uint32_t p = uint32_t(position(a));
            for (int i = 0; i < 4; ++i)
                wr(base + i, uint8_t(p >> (8 * i)));
            servo_publish_axis(a, base);
            wr(base + 11, commutation_[a]);
        }
        uint32_t p6 = uint32_t(position(SIM_AXES));
        for (int i = 0; i < 4; ++i)
            wr(960 + i, uint8_t(p6 >> (8 * i)));
        wr(964, uint8_t(ticks_));
        wr(965, uint8_t(ticks_ >> 8));
    }
    wr(STATUS_LOCK_CARD, 0);
    // The information block never runs ahead of the positions: a stop the
    // control reads there is one the status block already shows. A block
    // the control holds is written at the next service round.
    publish_pending_ = true;
    if (!status_free) return;

    wr(INFO_LOCK_CARD, 1);
    if (rd(INFO_LOCK_OWN) == 0) {
        publish_pending_ = false;
        wr(1002, 100);
        wr(1006, 0);
        wr(1007, 0);
        wr(1008, uint8_t(sequence_));
        wr(1009, uint8_t(sequence_ >> 8));
        wr(1010, uint8_t(sequence_ >> 16));
        wr(1011, 0);
        wr(1012, run_state_);
        wr(1013, card_state_);
        wr(1014, detail_);
        wr(1015, m_code_);
        wr(1018, uint8_t(sync_op_id_));
        wr(1019, uint8_t(sync_op_id_ >> 8));
        if (!answering_id_) {
            wr(1020, sequence_level_);
            wr(1021, jog_panel_);
        }
    }
    wr(INFO_LOCK_CARD, 0);
    if (answer_pending_ && !publish_pending_) {
        answer_pending_ = false;
        wr(MAILBOX, 0);
    }
}

} // namespace sim
