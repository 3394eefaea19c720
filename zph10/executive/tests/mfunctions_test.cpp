/*
 * Feeds single M-code lines through the parser and process_m_code and checks what lands on the
 * action queue, the modal state left behind and the status. Each queue node is reduced to a small
 * comparable value, so a test states its expected ops as a list in queue order. Modal state lives
 * on between calls within a test, so the order of the lines matters.
 */
#include <ostream>
#include <string>
#include <vector>

#include "flow_fixture.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/mfunctions.h"
#include "zph10/executive/parser.h"
#include "zph10/setup/tool_files.h"

namespace {

// The defaulted comparison covers all three members, so the part an op does not use must hold the
// same filler on both sides: no bytes for an int op, value 0 for a card command.
struct queued {
    int type;
    std::vector<int> bytes; // class, command, 12, 13, 14, 15 of a card command
    int value;              // of an int op
    bool operator==(const queued&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable ops when a comparison
// fails.
void PrintTo(const queued& q, std::ostream* os) {
    *os << "type " << q.type << " value " << q.value << " [";
    for (int b : q.bytes)
        *os << " " << b;
    *os << " ]";
}

queued cmd(int cls, int command, int b12, int b13, int b14, int b15) {
    return {OP_CARD_COMMAND, {cls, command, b12, b13, b14, b15}, 0};
}

class MFunctionTest : public FlowTest {
  protected:
    bool on_machine() const override { return true; }

    // Parses `line` and handles its M code; the ops it queued, in order.
    std::vector<queued> handle(const char* line, int* status) {
        saqs_clear(SAQS);
        job_stream->block_text = const_cast<char*>(line);
        parse_block_text(1, status);
        EXPECT_EQ(*status, 0) << line;
        // Overwrites the parse status, so callers see the outcome of the M code alone; the refusal
        // tests rely on that.
        process_m_code(status);
        std::vector<queued> ops;
        // The list is circular with the anchor as its sentinel: an empty queue gives an empty
        // vector.
        for (op_node* n = SAQS->action_queue_anchor.next; n != &SAQS->action_queue_anchor;
             n = n->next) {
            // Left out so that the expected lists name only the ops under test.
            if (n->op_type == OP_MODAL_BYTES || n->op_type == OP_SYNC) continue;
            queued q{n->op_type, {}, n->u.value};
            if (n->op_type == OP_CARD_COMMAND) {
                const uint8_t* c = n->u.command;
                q.bytes = {c[0], c[1], c[12], c[13], c[14], c[15]};
                q.value = 0;
            }
            ops.push_back(q);
        }
        saqs_clear(SAQS);
        return ops;
    }
};

TEST_F(MFunctionTest, ModalFunctionsQueueTheirPlcRequestsInOrder) {
    // Shows up as the fifth number of each command below; the sixth is the M number itself.
    parse_ipmodal->tool_number = 5;
    int status = 0;
    EXPECT_EQ(handle("M3", &status),
              (std::vector<queued>{cmd(7, 1, 34, 0, 5, 3), cmd(7, 1, 33, 1, 5, 3)}));
    EXPECT_EQ(parse_ipmodal->spindle_mode, 3);
    EXPECT_EQ(handle("M5", &status),
              (std::vector<queued>{cmd(7, 1, 33, 0, 5, 5), cmd(7, 1, 34, 0, 5, 5)}));
    EXPECT_EQ(handle("M8", &status),
              (std::vector<queued>{cmd(7, 1, 37, 0, 5, 8), cmd(7, 1, 35, 1, 5, 8)}));
    EXPECT_EQ(handle("M94/3/17", &status),
              (std::vector<queued>{cmd(7, 1, 35, 1, 5, 94), cmd(7, 1, 139, 1, 5, 94)}));
    // The value travels in hundredths, low byte first: 2.5 gives 250 and 0, while 32767 gives 255
    // and 127.
    EXPECT_EQ(handle("M103/2.5", &status), (std::vector<queued>{cmd(7, 13, 250, 0, 5, 103)}));
    // Zero is raised to 1, the smallest value sent.
    EXPECT_EQ(handle("M103/0", &status), (std::vector<queued>{cmd(7, 13, 1, 0, 5, 103)}));
    // The 16-bit value saturates at 32767 (0x7FFF), never wraps.
    for (const char* line : {"M103/327.67", "M103/327.68", "M103/400"})
        EXPECT_EQ(handle(line, &status), (std::vector<queued>{cmd(7, 13, 255, 127, 5, 103)})) << line;
    EXPECT_EQ(handle("M100/12", &status), (std::vector<queued>{cmd(7, 2, 12, 1, 5, 100)}));
    // The colour is the M number less 1000; 1016 is already refused, as the refusal test shows.
    EXPECT_EQ(handle("M1015", &status), (std::vector<queued>{{OP_GRAPH_COLOUR, {}, 15}}));
    EXPECT_EQ(status, 0);
}

TEST_F(MFunctionTest, ToolByteIsTheChangerBinWithParameter160) {
    static tool_library_t tools{};
    tool_library_t* const saved = tool_library;
    tool_library = &tools;
    machine_info->p[160] = 1;
    parse_ipmodal->tool_number = 7;
    tool_library->tools[7].atc_bin = 12;
    EXPECT_EQ(mfunc_tool_byte(), 12);
    parse_ipmodal->tool_number = 255;
    // Tool 255 bypasses the bin lookup and comes back unchanged.
    EXPECT_EQ(mfunc_tool_byte(), 255);
    machine_info->p[160] = 0;
    tool_library = saved;
}

TEST_F(MFunctionTest, ToolChangeWithoutChangerStopsForTheOperator) {
    machine_info->p[5] = 1;
    parse_ipmodal->tool_number = 2;
    int status = 0;
    // The four switch-offs must precede the stop, command 3. All carry M number 6, though the
    // modal state ends as after M5 and M9.
    EXPECT_EQ(
        handle("M6", &status),
        (std::vector<queued>{cmd(7, 1, 33, 0, 2, 6), cmd(7, 1, 34, 0, 2, 6), cmd(7, 1, 35, 0, 2, 6),
                             cmd(7, 1, 37, 0, 2, 6), cmd(7, 3, 0, 0, 2, 6)}));
    EXPECT_EQ(parse_ipmodal->spindle_mode, 5);
    EXPECT_EQ(parse_ipmodal->coolant_mode, 9);
    machine_info->p[5] = 0;
}

TEST_F(MFunctionTest, RefusalsAndTheirStatuses) {
    for (int a = 0; a < 5; ++a)
        job_data.homed[a] = 0;
    int status = 0;
    handle("M6", &status);
    EXPECT_EQ(status, 103); // X, Y and Z driven, none homed

    handle("M50", &status);
    EXPECT_EQ(status, 106);
    ASSERT_EQ(messages.size(), 1u);

    parse_ipmodal->search_mode = 1;
    // Drops the M50 message so that the count below belongs to M2 alone.
    messages.clear();
    handle("M2", &status);
    EXPECT_EQ(status, 101);
    EXPECT_EQ(messages.size(), 1u);
    parse_ipmodal->search_mode = 0;

    parse_info->cutter_comp = 41;
    handle("M26", &status);
    EXPECT_EQ(status, 30);
    handle("M91/X", &status);
    EXPECT_EQ(status, 30);
    parse_info->cutter_comp = 40;

    // M3 only supplies a validly parsed block; its number is then replaced and the built-in
    // handler called directly, without process_m_code.
    job_stream->block_text = const_cast<char*>("M3");
    parse_block_text(1, &status);
    parse_block->m_code = 1016;
    builtin_m_function(1016, &status);
    EXPECT_EQ(status, 106);
}

TEST_F(MFunctionTest, OptionalStopWithTheSwitchOffOnlyTellsThePlc) {
    parse_ipmodal->tool_number = 0;
    int status = 0;
    EXPECT_EQ(handle("M1", &status), (std::vector<queued>{cmd(7, 1, 0, 0, 0, 1)}));
}

TEST_F(MFunctionTest, ProgramStopInAGraphPreviewQueuesTheWait) {
    exec_info->suppress = 1;
    parse_ipmodal->tool_number = 0;
    int status = 0;
    // The wait is queued ahead of the PLC command, unlike the M1 case, which queues no wait.
    EXPECT_EQ(handle("M0", &status),
              (std::vector<queued>{{OP_MFUNC_WAIT, {}, 0}, cmd(7, 1, 0, 0, 0, 0)}));
    exec_info->suppress = 0;
}

} // namespace
