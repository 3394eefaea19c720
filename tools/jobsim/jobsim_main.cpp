// jobsim: runs a part program through the executive, headless, in the
// simulation environment, and prints what the execution side carries out.
// The output format is documented in usage() below and is kept stable: it is
// the golden format of the executive's tests.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_ports.h"
#include "zph10/executive/block_execution.h"
#include "zph10/executive/block_loop.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/data_file_mcodes.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/evaluator.h"
#include "zph10/executive/exec_trace.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/graph_link.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_loop.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/lookahead.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/parser.h"
#include "zph10/executive/standalone_start.h"
#include "zph10/executive/sysvars.h"
#include "zph10/executive/user_file_names.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"
#include "tools/jobsim/number_text.h"

namespace {

const char* const USAGE =
    "usage: jobsim [options] program-file\n"
    "\n"
    "Runs the program through the executive in the simulation environment, as a\n"
    "graph preview does, and prints one line for each thing the execution side\n"
    "carries out, in the order it happens.\n"
    "\n"
    "Options:\n"
    "  --config NAME   machine: mill3 (default; inch, X Y Z, 10000 counts per inch),\n"
    "                  mill3mm (millimetre, X Y Z, 1000 counts per mm), mill4\n"
    "                  (mill3 with a rotary A axis, 100 counts per degree) or\n"
    "                  mill2 (mill3 whose Z is moved by hand; see below)\n"
    "  --param N=V     sets machine parameter N to V after the configuration;\n"
    "                  the parameters start at the defaults a control without a\n"
    "                  parameter file takes. Often set:\n"
    "                    2   bit values: 1 absolute arc centres (I, J, K) in G90,\n"
    "                        2 canned cycles also drill on a Z word alone,\n"
    "                        4 dwell P words in milliseconds, 8 rotary feed\n"
    "                        correction, 16 scaling centre at the present position\n"
    "                    38  highest feed rate (0: none)\n"
    "                    81  -1 (default): G81 is a canned drilling cycle;\n"
    "                        0 or more: M-code drilling with that M code\n"
    "  --lang FILE     language file for the message texts (default: none, so\n"
    "                  messages show their keys)\n"
    "  --homed         every axis is homed (tool changes and M2 retract Z first)\n"
    "  --files DIR     copies the files of DIR beside the program: called programs\n"
    "                  (O####.cnc, quoted names) and macro files (zph10.m<n>)\n"
    "  --cmds          also prints every card command as it goes to the card, in\n"
    "                  counts, without the deceleration look-ahead (cmd lines)\n"
    "  --table A=FILE  loads FILE as the leadscrew compensation table of axis A\n"
    "                  (letter); the axis's soft limits become 0 .. 100 in\n"
    "                  (2540 mm), so the table starts at 0\n"
    "  --position A=V  the machine position of axis A on the readout, from which\n"
    "                  the axes paired with A (parameter 75) take their offset\n"
    "  --lookahead     sends every card command through the deceleration\n"
    "                  look-ahead and prints it as it leaves (la lines), with the\n"
    "                  axis limits of the look-ahead set (deadstart 1/100 and\n"
    "                  delta-Vmax 1/20 of the rapid rate, acceleration time\n"
    "                  0.2 s) in job-run mode; the millisecond clock is injected:\n"
    "                  it starts at 1000 and advances --segment-ms milliseconds\n"
    "                  (default 10) with every segment executed\n"
    "  --segment-ms N  clock step per executed segment for --lookahead\n"
    "  --max-blocks N  stops the run after N blocks (default 100000; each line\n"
    "                  run, in the main program, a called program or a branch,\n"
    "                  and each hole of a canned cycle counts), printing\n"
    "                  \"limit blocks=N line=LINE\" and ending with exit status 3,\n"
    "                  so that endless loops and huge repeat counts end\n"
    "  --help          this text\n"
    "\n"
    "The program runs as a job does: line by line through the block loop, with\n"
    "its subprograms, macros and branches, from c:\\jobs\\ of a drive root of\n"
    "jobsim's own (also the home directory of macro files), removed at the end.\n"
    "The job's path, c:\\jobs\\ and the program's file name, holds at most 79\n"
    "characters as a job's does: a file name over 71 characters is refused.\n"
    "Files the program writes (data files, inline program definitions) are\n"
    "written there; the clock of M127 reads 2001-01-01 00:00:00 UTC.\n"
    "\n"
    "The machine starts at machine zero in G54, whose origin is zero; tool\n"
    "length offset n is n / 10 and diameter offset n is n / 100 (inch; times 25.4\n"
    "in mm), tool n is in changer pocket n, and the spindle's speed range is\n"
    "0 to 5100 rpm (an output byte of S / 20 for a gear ratio of 1).\n"
    "\n"
    "On mill2 the operator answers the program's two-axis prompts (text before\n"
    "';'): after the stop of \"@V M0\" Z goes to V (by V in G91), down as a\n"
    "feed move at the feed in force (10 in/min before any), up as a rapid;\n"
    "\"@@V M0\" drills at the present X Y to V and comes back; \"@0\" with M25\n"
    "is the Z home move of M25. The program's motion and distance modes and\n"
    "feed stay as they were; line numbers are the program's own.\n"
    "\n"
    "Output lines (numbers with 4 decimals, axis values for the configured axes\n"
    "separated by commas, machine coordinates):\n"
    "  seg KIND id=ID line=LINE start=P end=P centre=P plane=PLANE feed=F\n"
    "      a motion segment as it is executed. KIND: rapid, feed, cw, ccw, thread.\n"
    "      id=0 for a segment made at once without being queued. centre=- for\n"
    "      a rapid or a feed line. feed: the execution modal feed rate.\n"
    "  act TYPE id=ID line=LINE ARGS\n"
    "      any other queued op as it is executed. TYPE and ARGS:\n"
    "        sync kind=K to=PHASE          (PHASE 1 execution, 0 current state)\n"
    "        mfunc_wait arg=A | wait_stop arg=A | job_continue arg=A\n"
    "        graph_event arg=A | graph_colour arg=A\n"
    "        card class=C cmd=N bytes=HEX  (HEX: bytes 12..15 of the command)\n"
    "        modal FIELD=VALUE ...         (the modal fields the op changes)\n"
    "        op TYPE-NUMBER                (any other type)\n"
    "  cmd CLASS/CMD [id=ID line=LINE] ARGS\n"
    "      a card command (--cmds). For a vector move (10/14):\n"
    "        speed=S flags=HEX lead=L counts=C0,C1,C2,C3,C4 mode=M\n"
    "      S the speed word, HEX byte 11 (the leading axis, 80 a feed move), L\n"
    "      the leading axis's count, C the five axes' counts, M byte 24 (194\n"
    "      rapid, 32 threading, else the feed's blend mode). For a counter\n"
    "      preset (10/12, no id or line): preset=AXIS:CODE:COUNTS,... for the\n"
    "      axes set. Any other command: bytes=HEX (bytes 12..15).\n"
    "  la class=C cmd=N id=ID line=LINE ...\n"
    "      a card command as it leaves the look-ahead (--lookahead). A vector\n"
    "      move (10/14) goes on with speed=WORD factor=F stop=0|1 k=AXIS\n"
    "      dom=COUNT counts=C0,C1,C2,C3,C4 blend=HEX block=B; any other command\n"
    "      with bytes=HEX (bytes 11..15) block=B.\n"
    "  msg TEXT\n"
    "      a job message, with its program and line.\n"
    "  status S line=LINE [TEXT]\n"
    "      a line of the main program ended with status S (LINE: its line).\n"
    "      51 (M99) and 54 (M2, M30, M102) end the program. Any other status\n"
    "      stops the run there, as it stops a job; a status without a line of\n"
    "      its own (LINE: the last line run) failed at the end of the program.\n"
    "  file NAME\n"
    "      after the run, each file the program wrote, its lines following as\n"
    "      \"| TEXT\"; \"\\ no line end\" when its last line has none.\n"
    "\n"
    "Exit status: 0 the program ran to its end (its end of file, M2, M30, M99),\n"
    "1 the run could not be set up, 2 a bad argument, 3 the block limit, 4 the\n"
    "run stopped on the status of its last status line, 5 the output could not\n"
    "be written (a full disk, a closed pipe).\n";

struct machine_config {
    const char* name;
    int units;
    double counts_per_unit;
    bool rotary_a;
    bool z_by_hand;
};

const machine_config CONFIGS[] = {
    {"mill3", 20, 10000.0, false, false},
    {"mill3mm", 21, 1000.0, false, false},
    {"mill4", 20, 10000.0, true, false},
    {"mill2", 20, 10000.0, false, true},
};

// mill2 runs a copy of the program in which each operator prompt is
// followed by the lines of what the operator does; this maps each line of
// the copy to the program's own line, so the output names the program's.
std::vector<int32_t> original_lines;
inline int32_t shown_line(int32_t line) {
    if (line > 0 && static_cast<size_t>(line) < original_lines.size()) return original_lines[line];
    return line;
}

int axis_count = 3;
int current_line = 0;
// The injected clock of --lookahead: merges of short moves depend on it.
uint64_t virtual_ms = 1000;
uint64_t segment_ms = 10;
uint64_t virtual_clock() {
    return virtual_ms;
}

// ---- output ----

// Standard output goes through one buffer, its numbers written from digit
// tables (number_text.h), and leaves in large blocks: a long program prints
// millions of lines, and printf's formatting and stream locking cost more
// than the run itself.
constexpr size_t OUT_SIZE = 1 << 16;
constexpr size_t OUT_ROOM = 4096; // more than any one item put at once
char out_text[OUT_SIZE];
size_t out_used = 0;
// Set once a write of the output failed (a full disk, a closed pipe): the
// rest is dropped and the run ends with OUTPUT_FAILED, never as a success.
bool out_failed = false;
constexpr int OUTPUT_FAILED = 5;

// Writes what the buffer holds; rarely reached, so kept out of the callers.
[[gnu::noinline]] void out_flush() {
    size_t at = 0;
    while (at < out_used && !out_failed) {
        const ssize_t n = ::write(STDOUT_FILENO, out_text + at, out_used - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) out_failed = true;
        else at += static_cast<size_t>(n);
    }
    out_used = 0;
}

// The exit status of a run that ended with status, or the output's failure.
int exit_status(int status) {
    out_flush();
    if (!out_failed) return status;
    std::fputs("jobsim: cannot write the output\n", stderr);
    return OUTPUT_FAILED;
}

inline void out_room(size_t n) {
    if (out_used + n > OUT_SIZE) [[unlikely]]
        out_flush();
}

void out(std::string_view text) {
    while (!text.empty()) {
        out_room(std::min(text.size(), OUT_ROOM));
        const size_t n = std::min(text.size(), OUT_SIZE - out_used);
        std::memcpy(out_text + out_used, text.data(), n);
        out_used += n;
        text.remove_prefix(n);
    }
}

// A literal: its length is known here, so the copy is a few moves.
template <size_t N> inline void out(const char (&text)[N]) {
    static_assert(N - 1 <= OUT_ROOM);
    out_room(N - 1);
    std::memcpy(out_text + out_used, text, N - 1);
    out_used += N - 1;
}

inline void out(char c) {
    out_room(1);
    out_text[out_used++] = c;
}


// Two lower-case hex digits.
void out_hex(uint8_t b) {
    static const char DIGITS[] = "0123456789abcdef";
    out_room(2);
    out_text[out_used++] = DIGITS[b >> 4];
    out_text[out_used++] = DIGITS[b & 15];
}

// ---- lines written in place ----

// A line (or a part of one) reserves its room once and is written straight
// into the buffer; out_end() takes what was written. The arc mix prints
// millions of command lines of a dozen small numbers each, so the per-item
// checks of out() would cost more than the digits.
constexpr size_t COMMAND_LINE_ROOM = 256; // more than the longest cmd line

inline char* out_begin(size_t room) {
    out_room(room);
    return out_text + out_used;
}

inline void out_end(char* p) {
    out_used = static_cast<size_t>(p - out_text);
}

template <size_t N> inline char* put_text(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

inline char* put_hex(char* p, uint8_t b) {
    static const char DIGITS[] = "0123456789abcdef";
    p[0] = DIGITS[b >> 4];
    p[1] = DIGITS[b & 15];
    return p + 2;
}

inline void out(long long v) {
    out_end(put_integer(out_begin(INTEGER_ROOM), v));
}
inline void out(int v) {
    out_end(put_signed(out_begin(INTEGER_ROOM), v));
}

// " line=LINE" of the last line printed: a block's three to five lines
// carry the same line, so its digits are written once.
struct line_text {
    int32_t line = 0;
    size_t length = 0; // 0: nothing kept
    char text[24];
};
line_text last_line;

// " line=LINE"; writes up to 24 bytes.
inline char* put_line(char* p, int32_t line) {
    if (last_line.length == 0 || line != last_line.line) {
        char* const end = put_signed(put_text(last_line.text, " line="), shown_line(line));
        last_line.length = static_cast<size_t>(end - last_line.text);
        last_line.line = line;
    }
    std::memcpy(p, last_line.text, sizeof last_line.text);
    return p + last_line.length;
}

// "id=ID" of the last op printed. The ops of a block run in the order they
// were numbered, so an id is mostly the last one plus one: unless its last
// digit is a 9, only that digit changes.
struct id_text {
    int32_t id = 0;
    size_t length = 0; // 0: nothing kept
    char text[24];
};
id_text last_id;

// "id=ID"; writes up to 24 bytes.
inline char* put_id(char* p, int32_t id) {
    id_text& k = last_id;
    if (k.length && k.id >= 0 && int64_t{id} == int64_t{k.id} + 1 && k.text[k.length - 1] != '9') {
        ++k.text[k.length - 1];
        k.id = id;
    } else if (k.length == 0 || id != k.id) {
        k.length = static_cast<size_t>(put_signed(put_text(k.text, "id="), id) - k.text);
        k.id = id;
    }
    std::memcpy(p, k.text, sizeof k.text);
    return p + k.length;
}

// "id=ID line=LINE"
inline char* put_id_line(char* p, int32_t id, int32_t line) {
    return put_line(put_id(p, id), line);
}

// A position: the configured axes' values separated by commas.
constexpr size_t POSITION_ROOM = 5 * (FIXED4_ROOM + 1);

char* put_position(char* p, const double* v) {
    p = put_fixed4(p, v[0]);
    for (int a = 1; a < axis_count; ++a) {
        *p++ = ',';
        p = put_fixed4(p, v[a]);
    }
    return p;
}

// The last text printed in one place of a line, with its value: the feed
// of a modal change and of the segment that follows it is copied instead of
// written again.
struct number_memo {
    uint64_t bits = 0;
    size_t length = 0; // 0: nothing kept
    char text[32];
};

char* put_memo(char* p, number_memo& m, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    if (m.length && bits == m.bits) {
        std::memcpy(p, m.text, sizeof m.text);
        return p + m.length;
    }
    char* const end = put_fixed4(p, v);
    const size_t length = static_cast<size_t>(end - p);
    m.length = length <= sizeof m.text ? length : 0;
    m.bits = bits;
    // The caller reserved FIXED4_ROOM at p: a whole-size copy stays inside
    // it and needs no call.
    static_assert(sizeof m.text <= FIXED4_ROOM);
    std::memcpy(m.text, p, sizeof m.text);
    return end;
}

number_memo feed_memo;

// The last segment end printed, as values and as text: a segment starts
// where the one before it ended, so its start is mostly that text again.
// The text is copied in whole chunks (the line's room holds them), so the
// copies need no call.
constexpr size_t TEXT_CHUNK = 32;
struct position_text {
    double values[5];
    size_t length = 0; // 0: nothing kept
    char text[8 * TEXT_CHUNK];
};
position_text last_end;

inline void copy_chunks(char* to, const char* from, size_t length) {
    for (size_t at = 0; at < length; at += TEXT_CHUNK)
        std::memcpy(to + at, from + at, TEXT_CHUNK);
}

// Whether the configured axes of v are bit for bit the last end's values
// (what was printed for them is then the same text).
inline bool same_as_last_end(const double* v) {
    for (int a = 0; a < axis_count; ++a)
        if (std::bit_cast<uint64_t>(v[a]) != std::bit_cast<uint64_t>(last_end.values[a]))
            return false;
    return true;
}

// A segment's end, remembered for the start of the next.
char* put_segment_end(char* p, const double* v) {
    char* const from = p;
    p = put_position(p, v);
    const size_t length = static_cast<size_t>(p - from);
    if (length > sizeof last_end.text) {
        last_end.length = 0;
        return p;
    }
    std::memcpy(last_end.values, v, sizeof last_end.values);
    copy_chunks(last_end.text, from, length);
    last_end.length = length;
    return p;
}

// A segment's start: mostly the end before it.
char* put_segment_start(char* p, const double* v) {
    if (last_end.length && same_as_last_end(v)) {
        copy_chunks(p, last_end.text, last_end.length);
        return p + last_end.length;
    }
    return put_position(p, v);
}

// ---- one function per output kind ----

// Job messages of the simulation wait in graph_message for the graph; each
// output line first prints the one pending, so lines keep their order.
void print_messages() {
    if (!graph_message[0]) return;
    out("msg ");
    out(std::string_view(graph_message));
    out('\n');
    graph_message[0] = '\0';
}

// "seg KIND " of a segment kind, padded to a whole-size copy.
struct segment_head_text {
    char text[16];
    size_t length;
};

constexpr segment_head_text SEGMENT_HEADS[] = {
    {"seg rapid ", 10}, {"seg feed ", 9}, {"seg cw ", 7}, {"seg ccw ", 8}};
constexpr segment_head_text THREAD_HEAD = {"seg thread ", 11};
constexpr segment_head_text UNKNOWN_HEAD = {"seg unknown ", 12};

inline const segment_head_text& segment_head(int kind) {
    if (kind >= 0 && kind < 4) return SEGMENT_HEADS[kind];
    return kind == 32 ? THREAD_HEAD : UNKNOWN_HEAD;
}

constexpr size_t SEGMENT_LINE_ROOM = 3 * POSITION_ROOM + FIXED4_ROOM + 128;

void print_segment(const op_node* node, const segment_record* s) {
    print_messages();
    const bool arc = s->seg_kind == 2 || s->seg_kind == 3;
    char* p = out_begin(SEGMENT_LINE_ROOM);
    const segment_head_text& head = segment_head(s->seg_kind);
    std::memcpy(p, head.text, sizeof head.text);
    p += head.length;
    p = put_id_line(p, node ? node->op_id : 0, node ? node->line_number : exec_info->line_number);
    p = put_text(p, " start=");
    p = put_segment_start(p, s->seg_start);
    p = put_text(p, " end=");
    p = put_segment_end(p, s->seg_end);
    if (arc) {
        p = put_text(p, " centre=");
        p = put_position(p, s->seg_center);
    } else {
        p = put_text(p, " centre=-");
    }
    p = put_text(p, " plane=");
    p = put_signed(p, s->seg_plane);
    p = put_text(p, " feed=");
    p = put_memo(p, feed_memo, exec_ipmodal->feedrate);
    *p++ = '\n';
    out_end(p);
}

struct modal_field {
    char name[24]; // copied whole
    size_t name_length;
    size_t offset;
    int count; // elements
    bool real; // double, else int32
};

#define FIELD(f, n, r)                                                                             \
    { #f, sizeof #f - 1, offsetof(ipmodal, f), n, r }
constexpr modal_field MODAL_FIELDS[] = {
    FIELD(mfunc_macro_level, 1, false),
    FIELD(WCS_number, 1, false),
    FIELD(wcs_rotation_active, 1, false),
    FIELD(wcs_rotation_sin, 1, true),
    FIELD(wcs_rotation_cos, 1, true),
    FIELD(wcs_origin, WCS_COUNT * 5, true),
    FIELD(local_offset, 5, true),
    FIELD(tool_offset_number, 5, false),
    FIELD(tool_offset_direction, 5, false),
    FIELD(tool_length_offset, 5, true),
    FIELD(total_offset, 5, true),
    FIELD(last_oneshot_g_code, 1, false),
    FIELD(motion_mode, 1, false),
    FIELD(distance_mode, 1, false),
    FIELD(envelope_mode, 1, false),
    FIELD(card_move_mode, 1, false),
    FIELD(feedrate, 1, true),
    FIELD(spindle_speed, 1, true),
    FIELD(tool_number, 1, false),
    FIELD(spindle_mode, 1, false),
    FIELD(coolant_mode, 1, false),
    FIELD(m10_mode, 1, false),
    FIELD(thread_pitch, 1, true),
    FIELD(repeat_count, 20, false),
    FIELD(canned_repeats_left, 1, false),
    FIELD(peck_count, 1, false),
    FIELD(enable_mask, 1, false),
    FIELD(rigid_tap_active, 1, false),
    FIELD(search_mode, 1, false),
    FIELD(graph_suppress, 1, false),
};
#undef FIELD

constexpr bool fields_in_record_order() {
    for (size_t i = 1; i < std::size(MODAL_FIELDS); ++i)
        if (MODAL_FIELDS[i].offset <= MODAL_FIELDS[i - 1].offset) return false;
    return true;
}
static_assert(fields_in_record_order(), "out_modal_changes walks the fields by offset");

// For each offset into the record, the first field that ends past it.
struct field_index {
    uint8_t first[IPMODAL_SIZE + 1];
};

constexpr field_index make_field_index() {
    field_index t{};
    size_t k = 0;
    for (int offset = 0; offset <= IPMODAL_SIZE; ++offset) {
        while (k < std::size(MODAL_FIELDS) &&
               static_cast<int>(MODAL_FIELDS[k].offset) +
                       MODAL_FIELDS[k].count * (MODAL_FIELDS[k].real ? 8 : 4) <=
                   offset)
            ++k;
        t.first[offset] = static_cast<uint8_t>(k);
    }
    return t;
}
constexpr field_index FIELD_FROM = make_field_index();

// Whether an element of 4 or 8 bytes is unchanged, without a call.
inline bool same_bytes(const unsigned char* a, const unsigned char* b, int size) {
    if (size == 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return x == y;
    }
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x == y;
}

// A field's name, an index and a value.
constexpr size_t MODAL_CHANGE_ROOM = 64 + FIXED4_ROOM;

// " NAME[INDEX]=VALUE" of element i of a field, its bytes at `now`.
void out_modal_element(const modal_field& f, int i, const unsigned char* now) {
    char* p = out_begin(MODAL_CHANGE_ROOM);
    *p++ = ' ';
    std::memcpy(p, f.name, sizeof f.name);
    p += f.name_length;
    if (f.count > 1) {
        *p++ = '[';
        p = put_signed(p, i);
        *p++ = ']';
    }
    *p++ = '=';
    if (f.real) {
        double v;
        std::memcpy(&v, now, sizeof v);
        p = f.offset == offsetof(ipmodal, feedrate) ? put_memo(p, feed_memo, v)
                                                    : put_fixed4(p, v);
    } else {
        int32_t v;
        std::memcpy(&v, now, sizeof v);
        p = put_signed(p, v);
    }
    out_end(p);
}

// The modal fields whose value the op changes in the execution record.
void out_modal_changes(const op_node* node) {
    const int offset = node->u.modal.offset;
    const int length = node->u.modal.length;
    unsigned char bytes[IPMODAL_SIZE];
    op_modal_bytes_get(node, bytes);
    const unsigned char* old = ipmodal_bytes(exec_ipmodal);
    if (offset < 0 || offset > IPMODAL_SIZE) return;
    // Most ops change a field or two: the walk starts at the first field
    // that ends past the op's start, and takes only the elements wholly
    // inside the op's bytes.
    size_t k = FIELD_FROM.first[offset];
    if (k == std::size(MODAL_FIELDS)) return;
    // An op of exactly one single-valued field (a new feed, a new tool) is
    // the walk's one step, taken directly.
    const modal_field& one = MODAL_FIELDS[k];
    if (static_cast<int>(one.offset) == offset && one.count == 1 &&
        length == (one.real ? 8 : 4)) {
        if (!same_bytes(bytes, old + offset, length)) out_modal_element(one, 0, bytes);
        return;
    }
    const int end = offset + length;
    for (; k < std::size(MODAL_FIELDS); ++k) {
        const modal_field& f = MODAL_FIELDS[k];
        const int size = f.real ? 8 : 4;
        const int first = static_cast<int>(f.offset);
        if (first >= end) break;
        const int from = offset > first ? (offset - first + size - 1) / size : 0;
        const int to = std::min(f.count, (end - first) / size);
        for (int i = from; i < to; ++i) {
            const int at = first + i * size;
            const unsigned char* now = bytes + (at - offset);
            if (!same_bytes(now, old + at, size)) out_modal_element(f, i, now);
        }
    }
}

constexpr size_t ACTION_LINE_ROOM = 160; // more than the fixed part of any act line

void print_action(const op_node* node) {
    print_messages();
    char* p = out_begin(ACTION_LINE_ROOM);
    const op_payload& u = node->u;
    switch (node->op_type) {
    case OP_SYNC:
        p = put_text(p, "act sync ");
        p = put_id_line(p, node->op_id, node->line_number);
        p = put_text(p, " kind=");
        p = put_signed(p, u.sync_info.sync_kind);
        p = put_text(p, " to=");
        p = put_signed(p, u.sync_info.final_destination_phase_id);
        break;
    case OP_MFUNC_WAIT:
    case OP_WAIT_STOP:
    case OP_JOB_CONTINUE:
    case OP_GRAPH_EVENT:
    case OP_GRAPH_COLOUR: {
        const std::string_view head = node->op_type == OP_MFUNC_WAIT ? "act mfunc_wait "
                                      : node->op_type == OP_WAIT_STOP ? "act wait_stop "
                                      : node->op_type == OP_JOB_CONTINUE
                                          ? "act job_continue "
                                      : node->op_type == OP_GRAPH_EVENT ? "act graph_event "
                                                                        : "act graph_colour ";
        std::memcpy(p, head.data(), head.size());
        p += head.size();
        p = put_id_line(p, node->op_id, node->line_number);
        p = put_text(p, " arg=");
        p = put_signed(p, u.value);
        break;
    }
    case OP_CARD_COMMAND:
        p = put_text(p, "act card ");
        p = put_id_line(p, node->op_id, node->line_number);
        p = put_text(p, " class=");
        p = put_unsigned(p, u.command[0]);
        p = put_text(p, " cmd=");
        p = put_unsigned(p, u.command[1]);
        p = put_text(p, " bytes=");
        for (int i = 12; i < 16; ++i)
            p = put_hex(p, u.command[i]);
        break;
    case OP_MODAL_BYTES:
        p = put_text(p, "act modal ");
        p = put_id_line(p, node->op_id, node->line_number);
        out_end(p);
        out_modal_changes(node);
        p = out_begin(1);
        break;
    default:
        p = put_text(p, "act op ");
        p = put_id_line(p, node->op_id, node->line_number);
        p = put_text(p, " type=");
        p = put_signed(p, node->op_type);
        break;
    }
    *p++ = '\n';
    out_end(p);
}

int16_t command_word(const uint8_t* c, int at) {
    return static_cast<int16_t>(c[at] | c[at + 1] << 8);
}

// The start of the last vector move's line up to " speed=", and the op and
// line it holds: the chords of an arc share them, so the text is copied.
struct vector_head {
    uint8_t id[2] = {};
    uint8_t line[3] = {};
    size_t length = 0;
    char text[64];
};
vector_head head;

char* put_vector_head(char* p, const uint8_t* c) {
    if (head.length == 0 || std::memcmp(head.id, c + 2, 2) != 0 ||
        std::memcmp(head.line, c + 8, 3) != 0) {
        char* h = head.text;
        h = put_text(h, "cmd 10/14 id=");
        h = put_unsigned(h, uint32_t(c[2] | c[3] << 8));
        h = put_line(h, c[8] | c[9] << 8 | c[10] << 16);
        h = put_text(h, " speed=");
        head.length = static_cast<size_t>(h - head.text);
        std::memcpy(head.id, c + 2, 2);
        std::memcpy(head.line, c + 8, 3);
    }
    std::memcpy(p, head.text, sizeof head.text);
    return p + head.length;
}

// The rest of a vector move's line from " flags=": bytes 11 to 24 of the
// command. The moves of a straight stretch mostly repeat their counts, so
// once a command repeats the bytes of the one before it, its text is kept
// for the next. The chords of an arc mostly do not repeat: while the bytes
// change, only they are kept, and the text is written in place.
struct vector_tail {
    uint64_t bytes[2] = {}; // bytes 11..18 and 17..24 of the last command
    bool seen = false;      // bytes holds a command
    size_t length = 0;      // 0: no text kept for those bytes
    char text[96];
};
vector_tail tail;

[[gnu::always_inline]] inline char* write_vector_tail(char* t, const uint8_t* c) {
    t = put_text(t, " flags=");
    t = put_hex(t, c[11]);
    t = put_text(t, " lead=");
    t = put_signed(t, command_word(c, 12));
    t = put_text(t, " counts=");
    t = put_signed(t, command_word(c, 14));
    for (int a = 1; a < 5; ++a) {
        *t++ = ',';
        t = put_signed(t, command_word(c, 14 + 2 * a));
    }
    t = put_text(t, " mode=");
    t = put_unsigned(t, c[24]);
    *t++ = '\n';
    return t;
}

char* put_vector_tail(char* p, const uint8_t* c) {
    uint64_t bytes[2];
    std::memcpy(&bytes[0], c + 11, 8);
    std::memcpy(&bytes[1], c + 17, 8);
    const bool repeated = tail.seen && bytes[0] == tail.bytes[0] && bytes[1] == tail.bytes[1];
    if (!repeated) {
        tail.bytes[0] = bytes[0];
        tail.bytes[1] = bytes[1];
        tail.seen = true;
        tail.length = 0;
        return write_vector_tail(p, c);
    }
    if (tail.length == 0)
        tail.length = static_cast<size_t>(write_vector_tail(tail.text, c) - tail.text);
    std::memcpy(p, tail.text, sizeof tail.text);
    return p + tail.length;
}

// A card command as it goes to the card; the simulated card takes it.
void print_command(const uint8_t* c, int, int* status) {
    *status = 0;
    print_messages();
    char* p = out_begin(COMMAND_LINE_ROOM);
    if (c[0] == 10 && c[1] == 14) {
        p = put_vector_head(p, c);
        p = put_unsigned(p, uint32_t(c[4] | c[5] << 8));
        p = put_vector_tail(p, c);
        out_used = static_cast<size_t>(p - out_text);
        return;
    }
    p = put_text(p, "cmd ");
    p = put_unsigned(p, c[0]);
    *p++ = '/';
    p = put_unsigned(p, c[1]);
    // A preset carries axis entries where other commands carry the op and line.
    if (!(c[0] == 10 && c[1] == 12)) {
        p = put_text(p, " id=");
        p = put_unsigned(p, uint32_t(c[2] | c[3] << 8));
        p = put_text(p, " line=");
        p = put_signed(p, shown_line(int32_t(c[8] | c[9] << 8 | c[10] << 16)));
    }
    if (c[0] == 10 && c[1] == 12) {
        p = put_text(p, " preset=");
        bool first = true;
        for (int a = 0; a < 5; ++a) {
            const uint8_t* e = c + 2 + 6 * a;
            const int code = e[0] | e[1] << 8;
            if (!code) continue;
            const int32_t counts =
                static_cast<int32_t>(e[2] | e[3] << 8 | e[4] << 16 | uint32_t(e[5]) << 24);
            if (!first) *p++ = ',';
            first = false;
            p = put_unsigned(p, uint32_t(a));
            *p++ = ':';
            p = put_unsigned(p, uint32_t(code));
            *p++ = ':';
            p = put_signed(p, counts);
        }
    } else {
        p = put_text(p, " bytes=");
        for (int i = 12; i < 16; ++i)
            p = put_hex(p, c[i]);
    }
    *p++ = '\n';
    out_used = static_cast<size_t>(p - out_text);
}

// A card command as it leaves the look-ahead.
void print_lookahead(const uint8_t* c, int block_number, int* status) {
    *status = 0;
    print_messages();
    out("la class=");
    out(c[0]);
    out(" cmd=");
    out(c[1]);
    out(' ');
    out_end(put_id_line(out_begin(INTEGER_ROOM * 2 + 8), le::get_u16(c, 2),
                        c[8] | c[9] << 8 | c[10] << 16));
    if (c[0] == 10 && c[1] == 14) {
        out(" speed=");
        out(le::get_u16(c, 4));
        out(" factor=");
        out(le::get_u16(c, 6));
        out(" stop=");
        out((c[11] & VECTOR_STOP_BIT) ? 1 : 0);
        out(" k=");
        out(c[11] & 7);
        out(" dom=");
        out(le::get_i16(c, 12));
        out(" counts=");
        for (int a = 0; a < 5; ++a) {
            if (a) out(',');
            out(le::get_i16(c, 14 + 2 * a));
        }
        out(" blend=");
        out_hex(c[24]);
    } else {
        out(" bytes=");
        for (int i = 11; i < 16; ++i)
            out_hex(c[i]);
    }
    out(" block=");
    out(block_number);
    out('\n');
}

// With --lookahead every executed segment lets the injected clock run on.
void print_segment_timed(const op_node* node, const segment_record* s) {
    virtual_ms += segment_ms;
    print_segment(node, s);
}

void print_status(int status, const char* text) {
    print_messages();
    out("status ");
    out(status);
    out(" line=");
    out(shown_line(current_line));
    if (text && *text) {
        out(' ');
        out(std::string_view(text));
    }
    out('\n');
}

// ---- set-up ----

const machine_config* find_config(const char* name) {
    for (const machine_config& c : CONFIGS)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

void configure_machine(const machine_config& c) {
    machine_info_alloc();
    control_info.default_units_of_measure = static_cast<int16_t>(c.units);
    control_info.display_units_of_measure = static_cast<int16_t>(c.units);
    units_to_geometry();
    // Every parameter at the default a control starts with (parameter 81 at
    // -1: G81 drills as a canned cycle), the unit-dependent ones for this
    // machine's units; the machine's own settings follow.
    machine_parameter_defaults(machine_info);
    validate_machine_parameters(machine_info, 1);
    const char letters[5] = {'X', 'Y', 'Z', c.rotary_a ? 'A' : 'N', 'N'};
    axis_count = c.rotary_a ? 4 : 3;
    const double rate = c.units == 20 ? 200.0 : 5000.0;
    for (int a = 0; a < 5; ++a) {
        axis_info_t& ax = axis_info[a];
        std::memset(&ax, 0, sizeof ax);
        ax.label = letters[a];
        if (ax.label == 'N') continue;
        ax.counts_per_unit = a == 3 ? 100.0 : c.counts_per_unit;
        ax.max_rate = a == 3 ? 3600.0 : rate;
        ax.fast_jog = ax.max_rate;
        ax.slow_jog = ax.max_rate / 10.0;
        ax.accel = 0.2;
    }
    // No spindle-encoder slot among the axes; axis A is rotary.
    machine_info->p[35] = 7;
    if (c.rotary_a) machine_info->p[94] = 1;

    control_info.spindle_min_high = 0.0;
    control_info.spindle_max_high = 5100.0;
    alloc_tool_tables();
    tool_defaults(TOOL_CONTROL_LIBRARY);
    offset_defaults(TOOL_CONTROL_OFFSETS);
    const double scale = c.units == 20 ? 1.0 : 25.4;
    for (int t = 0; t < TOOL_COUNT; ++t) {
        tool_library->length_offsets[t] = static_cast<float>(t / 10.0 * scale);
        tool_library->diameter_offsets[t] = static_cast<float>(t / 100.0 * scale);
        tool_library->tools[t].atc_bin = static_cast<int16_t>(t);
    }
    alloc_job_data();
    job_defaults();
    std::memset(&wcs_data, 0, sizeof wcs_data);
}

bool set_parameter(const char* text) {
    const char* eq = std::strchr(text, '=');
    if (!eq) return false;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != eq || n < 0 || n >= MAX_MACHINE_PARMS) return false;
    const double v = std::strtod(eq + 1, &end);
    if (*end) return false;
    machine_info->p[n] = v;
    return true;
}

// The axis of a letter "X=..." setting; -1 when there is none.
int setting_axis(const char* text) {
    if (!text[0] || text[1] != '=') return -1;
    for (int a = 0; a < 5; ++a)
        if (axis_info[a].label != 'N' && axis_info[a].label == std::toupper(text[0])) return a;
    return -1;
}

bool load_table(const char* text) {
    const int axis = setting_axis(text);
    if (axis < 0) return false;
    const double scale = control_info.default_units_of_measure == 20 ? 1.0 : 25.4;
    wcs_data.travel_limits[0][axis] = 0.0;
    wcs_data.travel_limits[1][axis] = 100.0 * scale;
    return leadscrew_load_table_file(axis, text + 2) == 1;
}

bool set_position(const char* text) {
    const int axis = setting_axis(text);
    if (axis < 0) return false;
    char* end = nullptr;
    machine_position[axis] = std::strtod(text + 2, &end);
    return end != text + 2 && !*end;
}

bool load_language(const char* path) {
    tmsg_list_init(&main_tmsg_tags);
    tmsg_group_init(&main_tmsgs);
    // The file layer holds absolute paths to the control's drives; the
    // language file named on the command line is a file of the host, read
    // from the working directory like a relative name.
    std::error_code error;
    std::string host = path;
    if (std::filesystem::path(path).is_absolute()) {
        const std::filesystem::path near = std::filesystem::proximate(path, error);
        if (!error) host = near.string();
    }
    if (tmsg_read_file(host.c_str(), &main_tmsgs, &main_tmsg_tags, 0) != 0) return false;
    tmsg_sort_group(&main_tmsgs, TMSG_SORT_KEY);
    tmsg_select_language(LANGUAGE_ENG, &main_tmsgs);
    return true;
}

// The drive root of the run: the program and the --files in c:\jobs\.
std::string root;

// The block limit of --max-blocks and the blocks run so far.
unsigned long long max_blocks = 100000;
unsigned long long blocks_run = 0;

// Counts a block (or a hole); past the limit the run ends here and now.
void count_block() {
    if (++blocks_run <= max_blocks) return;
    const int line = parse_info->stack_line[parse_info->top];
    out("limit blocks=");
    out(static_cast<long long>(max_blocks));
    out(" line=");
    out(shown_line(line > 0 ? line : current_line));
    out('\n');
    const int status = exit_status(3);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::_Exit(status);
}
std::string program_name;

// ---- the operator of a machine whose Z is moved by hand (mill2) ----

bool z_by_hand = false;

// What the operator's copy keeps track of from the program's own words.
struct hand_state {
    int motion = -1;       // last G0..G3, -1 none yet
    int distance = 90;     // G90 or G91
    double feed = -1.0;    // last F, -1 none yet
    bool z_known = false;  // false: Z at home (the start, M25)
    double z = 0.0;
};

// Reads the G and F words of a line's code into the state.
void track_words(const std::string& code, hand_state& h) {
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
        if (c != 'G' && c != 'F') continue;
        char* end = nullptr;
        const double v = std::strtod(code.c_str() + i + 1, &end);
        if (end == code.c_str() + i + 1) continue;
        if (c == 'F') h.feed = v;
        else if (v == 90.0 || v == 91.0) h.distance = static_cast<int>(v);
        else if (v == 0.0 || v == 1.0 || v == 2.0 || v == 3.0) h.motion = static_cast<int>(v);
    }
}

std::string number_word(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

// One program line and, after a prompt, the operator's lines.
void hand_lines(const std::string& line, hand_state& h, std::vector<std::string>& out) {
    const size_t semi = line.find(';');
    const std::string code = line.substr(0, semi);
    const size_t at = code.find('@');
    if (at == std::string::npos) {
        track_words(code, h);
        if (code.find("M25") != std::string::npos || code.find("m25") != std::string::npos)
            h.z_known = false;
        out.push_back(line);
        return;
    }
    const bool drill = code.compare(at, 2, "@@") == 0;
    const size_t from = at + (drill ? 2 : 1);
    char* end = nullptr;
    const double v = std::strtod(code.c_str() + from, &end);
    const size_t after = static_cast<size_t>(end - code.c_str());
    const std::string rest = code.substr(0, at) + code.substr(after);
    track_words(rest, h);
    // The stop itself (or the M25 of a home move), with its comment.
    out.push_back(rest + (semi == std::string::npos ? "" : line.substr(semi)));
    if (rest.find("M25") != std::string::npos || rest.find("m25") != std::string::npos) {
        h.z_known = false;
        return;
    }
    const bool incremental = h.distance == 91;
    const std::string mode = incremental ? "G91" : "G90";
    const double hand_feed = h.feed > 0.0 ? h.feed : (control_info.default_units_of_measure == 21
                                                          ? 254.0
                                                          : 10.0);
    const std::string feed = " F" + number_word(hand_feed);
    // Down by feed, up by rapid; from home every move is down.
    const bool down = incremental ? v < 0.0 : (!h.z_known || v < h.z);
    if (drill) {
        out.push_back(mode + " G1 Z" + number_word(v) + feed);
        if (incremental)
            out.push_back("G91 G0 Z" + number_word(-v));
        else if (h.z_known)
            out.push_back("G90 G0 Z" + number_word(h.z));
        else
            out.push_back("M25");
    } else {
        out.push_back(mode + (down ? " G1 Z" : " G0 Z") + number_word(v) + (down ? feed : ""));
        if (incremental) {
            if (h.z_known) h.z += v;
        } else {
            h.z = v;
            h.z_known = true;
        }
    }
    // The program's own modes and feed again.
    std::string again = mode;
    if (h.motion >= 0) again += " G" + std::to_string(h.motion);
    if (h.feed > 0.0) again += " F" + number_word(h.feed);
    out.push_back(again);
}

// The program as the operator runs it, written to `to`, with the map of its
// lines to the program's.
bool write_hand_copy(const char* program, const std::string& to) {
    std::ifstream in(program, std::ios::binary);
    if (!in) return false;
    std::ofstream copy(to, std::ios::binary);
    hand_state h;
    original_lines.assign(1, 0);
    std::vector<std::string> lines;
    int32_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.clear();
        hand_lines(line, h, lines);
        for (const std::string& l : lines) {
            copy << l << "\n";
            original_lines.push_back(number);
        }
    }
    copy.flush();
    return static_cast<bool>(copy);
}

// Files the program wrote, in the order first opened (drive-letter form).
std::vector<std::string> written;

bool make_root(const char* program, const char* files) {
    char tmpl[] = "/tmp/jobsim_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    root = tmpl;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path jobs = fs::path(root) / "c" / "jobs";
    fs::create_directories(jobs, ec);
    if (files) {
        for (const auto& entry : fs::directory_iterator(files, ec))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), jobs / entry.path().filename(), ec);
        if (ec) return false;
    }
    program_name = fs::path(program).filename().string();
    if (z_by_hand) {
        if (!write_hand_copy(program, (jobs / program_name).string())) return false;
    } else {
        fs::copy_file(program, jobs / program_name, fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
    }
    setenv("ZPH10_ROOT", (root + "/").c_str(), 1);
    return true;
}

void note_written_file(const char* path) {
    bool known = false;
    for (const std::string& w : written)
        known = known || w == path;
    if (!known) written.push_back(path);
}

FILE* open_written_file(const char* path, const char* mode) {
    note_written_file(path);
    return osi_fopen(path, mode);
}

std::time_t fixed_clock() {
    return 978307200; // 2001-01-01 00:00:00 UTC
}

void print_written_files() {
    for (const std::string& path : written) {
        char native[OSI_PATH_MAX];
        osi_native_path(path.c_str(), native);
        std::ifstream in(native, std::ios::binary);
        if (!in) continue;
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const size_t cut = path.rfind('\\');
        out("file ");
        out(std::string_view(path).substr(cut + 1));
        out('\n');
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            out("| ");
            // A line is shown up to a NUL byte, as before.
            const std::string_view whole = std::string_view(text).substr(at, end - at);
            out(whole.substr(0, whole.find('\0')));
            out('\n');
            if (end == std::string::npos) {
                out("\\ no line end\n");
                break;
            }
            at = end + 1;
        }
    }
}

// The machine side as start-up leaves it, in the simulation environment as
// a graph preview starts it, with the program as the current job.
bool start_simulation() {
    if (executive_standalone_start() != 0) return false;
    jp_copy_environment(JP_ENV_SIMULATION);
    jp_set_environment(JP_ENV_SIMULATION);
    // Units and tolerance as the control's start-up sets them.
    units_to_geometry();
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "c:\\jobs\\%s",
                  program_name.c_str());
    cncreg_set_home_directory("c:\\jobs\\");
    return true;
}

// Set once a line of the main program has printed the status that ended
// the run.
bool stopped_on_line = false;

// The run through the executive's job loop, as a graph preview runs it: it
// stops at the first block that fails, as a job does. 0 when the program
// ran to its end (M2, M30 and M99 included), else the status that ended it.
int run_program() {
    job_loop_watch watch;
    watch.before_line = [](int line) { current_line = line; };
    watch.after_line = [](int, int status) {
        print_messages();
        if (status == 0) return;
        current_line = parse_info->stack_line[0];
        print_status(status, "");
        stopped_on_line = status != STATUS_M99 && status != STATUS_END_OF_PROGRAM;
    };
    const int status = job_run_program(0, &watch);
    print_messages();
    // A failure at the end of the program (a held segment, the end of
    // execution) has no line of its own yet.
    if (status != 0 && !stopped_on_line) print_status(status, "");
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const machine_config* config = &CONFIGS[0];
    const char* language = nullptr;
    const char* file = nullptr;
    const char* files = nullptr;
    bool homed = false;
    const char* params[64];
    int param_count = 0;
    const char* tables[5];
    int table_count = 0;
    const char* positions[5];
    int position_count = 0;
    bool commands = false;
    bool lookahead = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--config") == 0 && i + 1 < argc) {
            config = find_config(argv[++i]);
            if (!config) {
                std::fprintf(stderr, "jobsim: unknown configuration %s\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(arg, "--param") == 0 && i + 1 < argc && param_count < 64) {
            params[param_count++] = argv[++i];
        } else if (std::strcmp(arg, "--cmds") == 0) {
            commands = true;
        } else if (std::strcmp(arg, "--table") == 0 && i + 1 < argc && table_count < 5) {
            tables[table_count++] = argv[++i];
        } else if (std::strcmp(arg, "--position") == 0 && i + 1 < argc && position_count < 5) {
            positions[position_count++] = argv[++i];
        } else if (std::strcmp(arg, "--lookahead") == 0) {
            lookahead = true;
        } else if (std::strcmp(arg, "--segment-ms") == 0 && i + 1 < argc) {
            segment_ms = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(arg, "--max-blocks") == 0 && i + 1 < argc) {
            char* end = nullptr;
            max_blocks = std::strtoull(argv[++i], &end, 10);
            if (!end || *end || max_blocks == 0) {
                std::fputs(USAGE, stderr);
                return 2;
            }
        } else if (std::strcmp(arg, "--lang") == 0 && i + 1 < argc) {
            language = argv[++i];
        } else if (std::strcmp(arg, "--homed") == 0) {
            homed = true;
        } else if (std::strcmp(arg, "--files") == 0 && i + 1 < argc) {
            files = argv[++i];
        } else if (arg[0] == '-' || file) {
            std::fputs(USAGE, stderr);
            return 2;
        } else {
            file = arg;
        }
    }
    if (!file) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    configure_machine(*config);
    z_by_hand = config->z_by_hand;
    for (int a = 0; a < 5 && homed; ++a)
        job_data.homed[a] = 1;
    for (int i = 0; i < param_count; ++i) {
        if (!set_parameter(params[i])) {
            std::fprintf(stderr, "jobsim: bad parameter setting %s\n", params[i]);
            return 2;
        }
    }
    if (language && !load_language(language)) {
        std::fprintf(stderr, "jobsim: cannot read language file %s\n", language);
        return 1;
    }
    // The program becomes the job under c:\jobs\, as a job holds its path.
    const std::string job_path =
        std::string("c:\\jobs\\") + std::filesystem::path(file).filename().string();
    if (job_path.size() >= sizeof job_data.current_job_path) {
        std::fprintf(stderr, "jobsim: the job path %s is longer than %zu characters\n",
                     job_path.c_str(), sizeof job_data.current_job_path - 1);
        return 1;
    }
    if (!make_root(file, files)) {
        std::fprintf(stderr, "jobsim: cannot set up the job directory for %s\n", file);
        if (!root.empty()) std::filesystem::remove_all(root);
        return 1;
    }
    setenv("TZ", "UTC", 1);
    tzset();
    set_wall_clock_source(fixed_clock);
    {
        executive_ports p = installed_executive_ports();
        p.simulation_file_open = open_written_file;
        p.simulation_file_written = note_written_file;
        install_executive_ports(p);
    }
    if (lookahead) {
        set_ms_clock_source(virtual_clock, 0);
        graph_lookahead_wanted = 1;
        // The look-ahead's limits come from these; a job run sets stop bits
        // where the speeds ask for them.
        for (axis_info_t& ax : axis_info) {
            if (ax.label == 'N') continue;
            ax.deadstart = ax.max_rate / 100.0;
            ax.delta_vmax = ax.max_rate / 20.0;
        }
        max_accel_time = 0.2;
        run_state.control_mode = 1;
    }
    if (!start_simulation()) {
        std::fprintf(stderr, "jobsim: cannot start the job\n");
        std::filesystem::remove_all(root);
        return 1;
    }
    for (int i = 0; i < table_count; ++i) {
        if (!load_table(tables[i])) {
            std::fprintf(stderr, "jobsim: bad leadscrew table %s\n", tables[i]);
            std::filesystem::remove_all(root);
            return 2;
        }
    }
    for (int i = 0; i < position_count; ++i) {
        if (!set_position(positions[i])) {
            std::fprintf(stderr, "jobsim: bad position %s\n", positions[i]);
            std::filesystem::remove_all(root);
            return 2;
        }
    }
    if (commands) {
        executive_ports p = installed_executive_ports();
        p.graph_simulate_command = print_command;
        install_executive_ports(p);
    }
    if (lookahead) {
        executive_ports p = installed_executive_ports();
        p.graph_simulate_command = print_lookahead;
        install_executive_ports(p);
    }
    {
        executive_ports p = installed_executive_ports();
        p.trace_segment = lookahead ? print_segment_timed : print_segment;
        p.trace_action = print_action;
        p.graph_poll_keys = [](int*) { count_block(); };
        p.graph_draw_hole = count_block;
        install_executive_ports(p);
    }
    const int status = run_program();
    print_written_files();
    const int ended = exit_status(status == 0 ? 0 : 4);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return ended;
}
