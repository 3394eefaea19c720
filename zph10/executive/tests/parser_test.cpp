#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "exec_fixture.h"
#include "zph10/base/messages.h"
#include "zph10/executive/parser.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/wcs_file.h"

namespace {

class ParserTest : public ::testing::Test {
  protected:
    void SetUp() override { exec_fixture_setup(); }

    int parse(const char* line, int full = 1) {
        text_ = line;
        job_stream->block_text = text_.data();
        int status = -1;
        parse_block_text(full, &status);
        return status;
    }

    std::string text_;
};

TEST_F(ParserTest, WordsCommentAndBlockEnd) {
    ASSERT_EQ(parse("G1 X1. Y2 F10 ; cut"), 0);
    EXPECT_EQ(parse_block->kind, 1);
    EXPECT_EQ(parse_block->g_motion, 1);
    EXPECT_EQ(parse_block->oneshot_g_code, 1);
    EXPECT_EQ(parse_block->axis_mask, 0x3);
    EXPECT_DOUBLE_EQ(parse_block->axis_value[0], 1.0);
    EXPECT_DOUBLE_EQ(parse_block->feed, 10.0);
    EXPECT_STREQ(parse_block->comment, " cut");

    ASSERT_EQ(parse("X1 (rest ignored Y5"), 0);
    EXPECT_EQ(parse_block->axis_mask, 0x1);

    ASSERT_EQ(parse("  ; only a comment"), 0);
    EXPECT_EQ(parse_block->kind, 0);
    ASSERT_EQ(parse("(a comment line"), 0);
    EXPECT_EQ(parse_block->kind, 2);
}

// Only axis words, arc words, F, N and one motion code make a plain block;
// any other word, a second G code or a failed parse do not.
TEST_F(ParserTest, PlainWords) {
    const struct {
        const char* line;
        int plain;
    } cases[] = {
        {"G1 X1 Y2 Z-0.5 F10", 1}, {"X1 Y2", 1},          {"N10 G0 Z1", 1},
        {"G2 X1 Y1 R1", 1},        {"G3 X1 Y1 I1 J0", 1}, {"X1 ; cut", 1},
        {"G2 X1 Y1", 1},           {"G18 G2 X1 Z1 K1", 0}, {"IF [1] THEN X1", 0},
        {"G68 X0 Y0 R30", 0},      {"G2 X1 Y1 R1 P2", 0},
        {"G1 G1 X1", 0},           {"G90 X1", 0},         {"G17 G1 X1", 0},
        {"G4 P1", 0},              {"M3 X1", 0},          {"S100 X1", 0},
        {"T1 X1", 0},              {"G43 H1 Z1", 0},      {"D1 X1", 0},
        {"#100=1", 0},             {"G1 X1 Q1", 0},       {"L2 X1", 0},
        {"G65 P9000", 0},          {"(message", 0},       {"", 0},
        {"G1 X1 F-5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        parse(c.line);
        EXPECT_EQ(parse_block->plain_words, c.plain);
    }
}

TEST_F(ParserTest, BlockDeleteAndLeadingCharactersAreSkipped) {
    ASSERT_EQ(parse("/%N20 G0 Z1"), 0);
    EXPECT_EQ(parse_block->block_number, 20);
    EXPECT_EQ(parse_block->g_motion, 0);
    EXPECT_EQ(job_stream->parse_column, 11);
}

// Where reading stopped is a column of the line as written, also with a
// comment after the words, and within the kept branch after a condition.
TEST_F(ParserTest, ColumnOfAnErrorInTheLine) {
    struct {
        const char* line;
        int column;
    } cases[] = {{"G1 X1 W2", 6},
                 {"G1 X1 W2 ; cut", 6},
                 {"  /X1 W3", 6},
                 {"IF [1] THEN X1 W2", 4},
                 {"IF [0] THEN X1 ELSE Y1 W2 ; else", 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.line), PARSE_INV_CHAR) << c.line;
        EXPECT_EQ(job_stream->parse_column, c.column) << c.line;
    }
}

TEST_F(ParserTest, GValuesAreRoundedAndCheckedAndOneMPerBlock) {
    ASSERT_EQ(parse("G1.0 G90.4"), 0);
    EXPECT_EQ(parse_block->g_motion, 1);
    EXPECT_EQ(parse_block->g_distance_mode, 90);
    EXPECT_EQ(parse("G7"), PARSE_INV_G_CODE);
    EXPECT_EQ(parse("G80"), 0);
    EXPECT_EQ(parse_block->oneshot_g_code, PB_NOT_GIVEN); // G80 is no one-shot code
    EXPECT_EQ(parse("M3 M8"), PARSE_ONLY_ONE_M);
    EXPECT_EQ(parse_block->m_code, 3);
    EXPECT_EQ(parse("M97"), PARSE_INV_M_FUN);
    EXPECT_EQ(parse("Q1"), 0);
    EXPECT_EQ(parse("W1"), PARSE_INV_CHAR);
    EXPECT_EQ(parse("X"), PARSE_MISSING_PARM);
}

TEST_F(ParserTest, RangeChecksAndNonFiniteValues) {
    struct {
        const char* line;
        int status;
    } cases[] = {{"S600000", PARSE_INVALID_VALUE},
                 {"D201", PARSE_INVALID_VALUE},
                 {"E19", PARSE_INVALID_VALUE},
                 {"E18", 0},
                 {"F0.00001", PARSE_INVALID_VALUE},
                 {"X1000000", PARSE_INVALID_VALUE},
                 {"X[10^300*10^300]", PARSE_INVALID_VALUE},
                 {"G[2^40]", PARSE_INV_G_CODE},
                 {"N[2^40]", 0},
                 {"T-1", PARSE_INVALID_VALUE}};
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.line), c.status) << c.line;
    parse("N[2^40]");
    EXPECT_EQ(parse_block->block_number, 2147483647); // saturated, not undefined
}

// Whole-number words: digits alone, and with what follows digits in other
// values (a point, a sign, blanks, more than nine digits, an expression).
TEST_F(ParserTest, WholeNumberWordsAreReadAsTheirValueRounded) {
    struct {
        const char* line;
        int number;
    } cases[] = {{"N7", 7},
                 {"N0012", 12},
                 {"N123456789", 123456789},
                 {"N1234567890", 1234567890},
                 {"N99999999999", 2147483647},
                 {"N12.5", 13},
                 {"N12.4X1", 12},
                 {"N-3", -3},
                 {"N 45", 45},
                 {"N+6", 6},
                 {"N[2*4]", 8},
                 {"N5X1", 5}};
    for (const auto& c : cases) {
        ASSERT_EQ(parse(c.line), 0) << c.line;
        EXPECT_EQ(parse_block->block_number, c.number) << c.line;
    }
    ASSERT_EQ(parse("G01X2"), 0);
    EXPECT_EQ(parse_block->g_motion, 1);
    EXPECT_EQ(parse_block->axis_mask, 0x1);
    ASSERT_EQ(parse("G1.6"), 0);
    EXPECT_EQ(parse_block->g_motion, 2);
    EXPECT_EQ(parse("G1..5"), eval_status_to_parse_status(EVAL_SYNTAX));
}

// G0 to G3 of one digit, with what may follow the digit, and blanks or tabs
// between words: the motion group, the one-shot code, the block's plainness
// and where reading stopped.
TEST_F(ParserTest, OneDigitMotionCodes) {
    const int NG = PB_NOT_GIVEN;
    const struct {
        const char* line;
        int status, motion, oneshot, plain, column;
    } cases[] = {
        {"G0X1", 0, 0, 0, 1, 4},          {"G3\tX1\t\tY2 R1", 0, 3, 3, 1, 12},
        {"G2", 0, 2, 2, 1, 2},            {"G1;c", 0, 1, 1, 1, 2},
        {"G3.", 0, 3, 3, 1, 3},           {"G0 G1", 0, 1, 1, 0, 5},
        {"G13", PARSE_INV_G_CODE, NG, NG, 0, 3},
        {"G4 P1", 0, NG, 4, 0, 5},        {"G2 (G3", 0, 2, 2, 1, 3},
        {"G1 \t W1", PARSE_INV_CHAR, 1, 1, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse(c.line), c.status);
        EXPECT_EQ(parse_block->g_motion, c.motion);
        EXPECT_EQ(parse_block->oneshot_g_code, c.oneshot);
        EXPECT_EQ(parse_block->plain_words, c.plain);
        EXPECT_EQ(job_stream->parse_column, c.column);
    }
}

// Word values read as the nearest double of their decimal text: short and
// long mantissas, past 2^53, more than 19 digits, leading zeros, signs.
TEST_F(ParserTest, WordValuesAreTheNearestDouble) {
    const char* texts[] = {"0.1",
                           "-12.3456",
                           "+.5",
                           "7.",
                           "999999.9999",
                           "12345.67890123456",
                           "0.1234567890123456789",
                           "0.12345678901234567891",
                           "0000000000000000000000.25",
                           "0.000000000000000000000000123",
                           "9.007199254740993",
                           "1.234567890123456789",
                           "12.345678901234567890",
                           "  12.5",
                           "- -3.75"};
    // The nearest double of a text: its signs and blanks, then strtod.
    auto nearest = [](std::string plain) {
        double sign = 1.0;
        while (!plain.empty() && (plain[0] == '-' || plain[0] == '+' || plain[0] == ' ')) {
            if (plain[0] == '-') sign = -sign;
            plain.erase(0, 1);
        }
        return sign * std::strtod(plain.c_str(), nullptr);
    };
    for (const char* t : texts) {
        ASSERT_EQ(parse((std::string("X") + t).c_str()), 0) << t;
        EXPECT_EQ(parse_block->axis_value[0], nearest(t)) << t;
    }
    // Generated numbers: up to five significant digits before the point (the
    // axis range) after up to five leading zeros, up to sixteen after it, so
    // 1 to 26 digits; each followed by a word that must be read from where
    // the number ends.
    std::mt19937 random(33);
    const char* const prefixes[] = {"", "-", "+", " ", "- -", "+-"};
    for (int i = 0; i < 3000; ++i) {
        std::string text = prefixes[random() % 6];
        const int zeros = static_cast<int>(random() % 6);
        const int whole = static_cast<int>(random() % 6);
        const int fraction = static_cast<int>(random() % 17);
        text.append(static_cast<size_t>(zeros), '0');
        for (int d = 0; d < whole; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (fraction > 0 || random() % 2) text += '.';
        for (int d = 0; d < fraction; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (zeros + whole + fraction == 0) text += '7';
        ASSERT_EQ(parse(("X" + text + "Y1").c_str()), 0) << text;
        EXPECT_EQ(parse_block->axis_value[0], nearest(text)) << text;
        EXPECT_EQ(parse_block->axis_mask, 0x3) << text;
        EXPECT_EQ(parse_block->axis_value[1], 1.0) << text;
    }
    EXPECT_NE(parse("X1.2.3"), 0);
    EXPECT_NE(parse("X."), 0);
    ASSERT_EQ(parse("X-0"), 0);
    EXPECT_TRUE(std::signbit(parse_block->axis_value[0]));
    EXPECT_EQ(parse("X1 .5"), PARSE_INV_CHAR); // a blank ends the number
}

TEST_F(ParserTest, AssignmentsConditionsGotoAndInput) {
    ASSERT_EQ(parse("#100 = [#101 + 2]"), 0);
    EXPECT_EQ(parse_block->variable_number, 100);
    EXPECT_EQ(parse_block->assignment_given, 1);
    EXPECT_DOUBLE_EQ(parse_block->assign_value, 2.0);
    EXPECT_EQ(parse("#100 2"), PARSE_EXPECTED_EQUALS);
    EXPECT_EQ(parse("#9035 = 1"), 14 + SYSVAR_READ_ONLY);
    EXPECT_EQ(parse("#9200 = 1"), 14 + SYSVAR_UNKNOWN);

    ASSERT_EQ(parse("IF [1 GT 2] THEN X1 ELSE X2"), 0);
    EXPECT_DOUBLE_EQ(parse_block->axis_value[0], 2.0);
    ASSERT_EQ(parse("IF 0 X5"), 0);
    EXPECT_EQ(parse_block->axis_mask, 0);
    parse_info->local_vars[0][0] = 1;
    ASSERT_EQ(parse("IF [#1 GT 0] GOTO 100"), 0);
    EXPECT_TRUE(parse_block->word_flags & PB_GOTO_GIVEN);
    EXPECT_EQ(parse_block->goto_target, 100);

    // A THEN branch longer than the word search's window keeps both branches:
    // the true condition runs the THEN text, the false one the ELSE text.
    const std::string long_then =
        " G1 X1.0000000000 Y1.0000000000 Z1.0000000000 F10.000000000 "
        "(padding that puts the branch word past one hundred characters) ";
    ASSERT_GT(long_then.size(), 100u);
    ASSERT_EQ(parse(("IF [1 EQ 1] THEN" + long_then + "ELSE X2 Y2").c_str()), 0);
    EXPECT_EQ(parse_block->axis_mask, 0x7);
    EXPECT_DOUBLE_EQ(parse_block->axis_value[0], 1.0);
    ASSERT_EQ(parse(("IF [1 EQ 2] THEN" + long_then + "ELSE X2 Y2").c_str()), 0);
    EXPECT_EQ(parse_block->axis_mask, 0x3);
    EXPECT_DOUBLE_EQ(parse_block->axis_value[0], 2.0);

    ASSERT_EQ(parse("INPUT \"Depth?\" #105"), 0);
    EXPECT_STREQ(parse_block->comment, "Depth?");
    EXPECT_EQ(parse_block->variable_number, 105);
    EXPECT_EQ(parse("INPUT \"Depth? #105"), PARSE_NO_QUOTE);
}

TEST_F(ParserTest, MacroCallArguments) {
    ASSERT_EQ(parse("G65 P9010 A1 I2 I3 Z4"), 0);
    EXPECT_EQ(parse_block->g_macro_call, 65);
    EXPECT_DOUBLE_EQ(parse_block->p_value, 9010);
    const double* locals = parse_info->local_vars[1];
    EXPECT_DOUBLE_EQ(locals[0], 1);
    EXPECT_DOUBLE_EQ(locals[3], 2);
    EXPECT_DOUBLE_EQ(locals[6], 3);
    EXPECT_DOUBLE_EQ(locals[25], 4);
    EXPECT_EQ(parse("G65 P1 G2"), PARSE_INV_PARM);
    std::string many = "G65 P1";
    for (int i = 0; i < 11; ++i)
        many += " I1";
    EXPECT_EQ(parse(many.c_str()), PARSE_TOO_MANY_ARGS);
    parse_info->macro_level = 19;
    EXPECT_EQ(parse("G65 P1 A1"), PARSE_MACRO_TOO_DEEP);
    // Scan mode skips the arguments.
    EXPECT_EQ(parse("G65 P1 A1", 0), 0);
}

TEST_F(ParserTest, UnitsChangeParsesTheBlockAgain) {
    exec_fixture_setup(21);
    ASSERT_EQ(parse("G20 X1 F2"), 0);
    EXPECT_EQ(parse_info->program_units, 20);
    EXPECT_DOUBLE_EQ(parse_block->axis_value[0], 25.4);
    EXPECT_DOUBLE_EQ(parse_block->feed, 50.8);
    ASSERT_EQ(parse("G21 X1"), 0);
    EXPECT_DOUBLE_EQ(parse_block->axis_value[0], 1.0);
}

TEST_F(ParserTest, LimitLineInMetricProgramOnInchMachine) {
    parse_info->program_units = 21;
    ASSERT_EQ(parse("::::X+=1.5,Q-=3,Z-=-2"), 0);
    EXPECT_EQ(parse_block->kind, 2);
    EXPECT_EQ(parse_block->limit_plus_mask, 0x1);
    EXPECT_EQ(parse_block->limit_minus_mask, 0x4);
    EXPECT_DOUBLE_EQ(parse_block->limit_plus[0], 1.5 / 25.4);
    EXPECT_DOUBLE_EQ(parse_block->limit_minus[2], -2 / 25.4);
}

// Each line that fills the limits, the M argument, the comment or the M-axis
// values, then a plain line: the record after the plain line is the record
// of the plain line alone, byte for byte (padding aside: the fields are
// compared one by one), as after a record that never held them.
TEST_F(ParserTest, FieldsOfAnEarlierBlockAreClearedForTheNext) {
    ASSERT_EQ(parse("G1 X1 Y2"), 0);
    const parse_block_rec fresh = *parse_block;
    const char* lines[] = {"::::X+=1.5,Z-=-2", "M91/XZ",        "M94/1/20",
                           "M101/240",         "M103/2.5",      "M115/X1.5Z2",
                           "G1 X1 ; a comment", "INPUT \"Depth\" #100", "M98 \"sub.cnc\"",
                           "M100 X1 ; M100 without its argument"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        parse(line);
        ASSERT_EQ(parse("G1 X1 Y2"), 0);
        const parse_block_rec& b = *parse_block;
        EXPECT_EQ(b.limit_minus_mask, 0);
        EXPECT_EQ(b.limit_plus_mask, 0);
        EXPECT_EQ(std::memcmp(b.limit_minus, fresh.limit_minus, sizeof b.limit_minus), 0);
        EXPECT_EQ(std::memcmp(b.limit_plus, fresh.limit_plus, sizeof b.limit_plus), 0);
        EXPECT_EQ(std::memcmp(&b.m_argument, &fresh.m_argument, sizeof b.m_argument), 0);
        EXPECT_EQ(std::memcmp(b.comment, fresh.comment, sizeof b.comment), 0);
        EXPECT_EQ(b.m_axis_mask, 0);
        EXPECT_EQ(std::memcmp(b.m_axis_value, fresh.m_axis_value, sizeof b.m_axis_value), 0);
        EXPECT_EQ(b.axis_mask, fresh.axis_mask);
        EXPECT_EQ(b.m_code, PB_NOT_GIVEN);
    }
    // A record written by hand (a canned cycle's M code does so) is cleared
    // when its writer says so.
    parse_block->rare_fields_written = 1;
    parse_block->m_argument.value = 7.0;
    ASSERT_EQ(parse("G1 X1 Y2"), 0);
    EXPECT_EQ(parse_block->m_argument.value, 0.0);
}

TEST_F(ParserTest, MArgumentsAndToolInSpindle) {
    ASSERT_EQ(parse("M91/XZ"), 0);
    EXPECT_EQ(parse_block->m_code, 91);
    EXPECT_EQ(parse_block->m_argument.axis_bits, 0x5);
    EXPECT_EQ(parse("M91"), PARSE_INV_PARM);
    ASSERT_EQ(parse("M100"), 0);
    EXPECT_EQ(parse_block->m_code, PB_NOT_GIVEN);
    ASSERT_EQ(parse("M101/240"), 0);
    EXPECT_EQ(parse_block->m_argument.plc_bit, 240);
    EXPECT_EQ(parse("M101/241"), PARSE_INV_PARM);
    ASSERT_EQ(parse("M94/1/20"), 0);
    EXPECT_EQ(parse_block->m_argument.bits[0], 1);
    EXPECT_EQ(parse_block->m_argument.bits[2], 0x08);

    misc_job_data_t job{};
    job.tool_in_spindle = 5;
    misc_job_data_t* saved = misc_job_data;
    misc_job_data = &job;
    machine_info->p[160] = 1;
    ASSERT_EQ(parse("T5 M6"), 0);
    EXPECT_EQ(parse_block->kind, 2);
    EXPECT_EQ(parse_block->tool_word, PB_NOT_GIVEN);
    EXPECT_EQ(parse_block->m_code, PB_NOT_GIVEN);
    ASSERT_EQ(parse("T6 M6"), 0);
    EXPECT_EQ(parse_block->kind, 1);
    misc_job_data = saved;
}

// Words read differently by what comes before them in the block: inch
// program on a metric machine, so a converted value shows 25.4.
TEST_F(ParserTest, EarlierWordsChangeHowLaterWordsRead) {
    exec_fixture_setup(21);
    parse_info->program_units = 20;

    ASSERT_EQ(parse("G68 R30 X1"), 0);
    EXPECT_DOUBLE_EQ(parse_block->rotation_angle, 30.0); // an angle, not converted
    EXPECT_FALSE(parse_block->axis_mask & PB_R_GIVEN);
    ASSERT_EQ(parse("G2 R1 I1 Q1"), 0);
    EXPECT_DOUBLE_EQ(parse_block->r_value, 25.4);
    EXPECT_DOUBLE_EQ(parse_block->ijk_value[0], 25.4);
    EXPECT_DOUBLE_EQ(parse_block->q_value, 25.4);
    ASSERT_EQ(parse("G51 I2 J3"), 0);
    EXPECT_DOUBLE_EQ(parse_block->ijk_value[0], 2.0); // scale factors stay as written
    EXPECT_DOUBLE_EQ(parse_block->ijk_value[1], 3.0);

    // G22 puts X Y Z into the envelope's upper corner and I J K into its
    // lower one instead of the block.
    const wcs_data_t saved = wcs_data;
    ASSERT_EQ(parse("G22 X2 I-1"), 0);
    EXPECT_EQ(parse_block->axis_mask, 0);
    EXPECT_EQ(parse_block->ijk_mask, 0);
    EXPECT_DOUBLE_EQ(wcs_data.work_envelope[1][0], 50.8);
    EXPECT_DOUBLE_EQ(wcs_data.work_envelope[0][0], -25.4);
    wcs_data = saved;

    // G93 takes an F already read back to the program's units.
    ASSERT_EQ(parse("F2 G93"), 0);
    EXPECT_DOUBLE_EQ(parse_block->feed, 2.0);
    ASSERT_EQ(parse("F3"), 0);
    EXPECT_DOUBLE_EQ(parse_block->feed, 3.0);
    ASSERT_EQ(parse("G94 F3"), 0);
    EXPECT_DOUBLE_EQ(parse_block->feed, 76.2);

    // M115 values are lengths; M127 leaves the rest of the line unread.
    ASSERT_EQ(parse("M115/X1Z2"), 0);
    EXPECT_EQ(parse_block->m_axis_mask, 0x5);
    EXPECT_DOUBLE_EQ(parse_block->m_axis_value[2], 50.8);
    ASSERT_EQ(parse("M127 anything ! here"), 0);
    EXPECT_EQ(parse_block->m_code, 127);
    // Letters of the extra axes (parameter 130) pass M91 without an axis bit.
    machine_info->p[130] = 30; // C
    EXPECT_EQ(parse("M91/C"), 0);
    EXPECT_EQ(parse_block->m_code, PB_NOT_GIVEN);
    ASSERT_EQ(parse("M91/CX"), 0);
    EXPECT_EQ(parse_block->m_argument.axis_bits, 0x1);
    EXPECT_EQ(parse("M92/B"), PARSE_INV_PARM);
}

// The letter of an axis and its rotary flag are set up between blocks (the
// setup screens write them directly): the next block reads its axis words
// with the new ones.
TEST_F(ParserTest, AxisSetupChangedBetweenBlocksIsReadByTheNextBlock) {
    ASSERT_EQ(parse("A10"), PARSE_INV_CHAR); // no axis is lettered A
    axis_info[3].label = 'A';
    ASSERT_EQ(parse("A10 X1"), 0);
    EXPECT_EQ(parse_block->axis_mask, 0x9);
    EXPECT_DOUBLE_EQ(parse_block->axis_value[3], 10.0);
    EXPECT_EQ(parse("A2000000"), PARSE_INVALID_VALUE); // beyond the linear range

    machine_info->p[94] = 1; // axis 3 is rotary: degrees, a wider range
    ASSERT_EQ(parse("A2000000"), 0);
    EXPECT_DOUBLE_EQ(parse_block->axis_value[3], 2000000.0);
    machine_info->p[94] = 0;
    EXPECT_EQ(parse("A2000000"), PARSE_INVALID_VALUE);

    // Letters swapped between two axes, and a lower-case word.
    axis_info[0].label = 'Y';
    axis_info[1].label = 'X';
    ASSERT_EQ(parse("x1 Y2"), 0);
    EXPECT_DOUBLE_EQ(parse_block->axis_value[1], 1.0);
    EXPECT_DOUBLE_EQ(parse_block->axis_value[0], 2.0);
    axis_info[3].label = 'N';
    EXPECT_EQ(parse("A10"), PARSE_INV_CHAR);
}

// On a two-axis machine Z is lettered '@' (moved by hand): the posted
// program's "@0" home and "@-0.25 M0" prompts are Z words of axis 2. Elsewhere
// '@' is no axis letter.
TEST_F(ParserTest, ZLetteredAtSignReadsTheHandMovedAxisWords) {
    ASSERT_EQ(parse("@1"), PARSE_INV_CHAR);
    axis_info[2].label = '@';
    ASSERT_EQ(parse("G49 H0 @0"), 0);
    EXPECT_EQ(parse_block->axis_mask, 0x4);
    ASSERT_EQ(parse("@-0.25 M0 ; Two Axis Move Down"), 0);
    EXPECT_EQ(parse_block->axis_mask, 0x4);
    EXPECT_DOUBLE_EQ(parse_block->axis_value[2], -0.25);
    EXPECT_EQ(parse_block->m_code, 0);
    // The drill prompt: drilled by hand and back, the axis keeps its place.
    ASSERT_EQ(parse("@@-0.5 M0 ; Two Axis Drill"), 0);
    EXPECT_EQ(parse_block->axis_mask, 0);
    EXPECT_EQ(parse_block->m_code, 0);
    EXPECT_EQ(parse("Z1"), PARSE_INV_CHAR);
    axis_info[2].label = 'Z';
}

TEST_F(ParserTest, QuotedTextIsBoundedByItsPlace) {
    ASSERT_EQ(parse("M98 \"sub.cnc\""), 0);
    EXPECT_STREQ(parse_block->m_argument.text, "sub.cnc");
    std::string longname = "M98 \"" + std::string(64, 'a') + "\"";
    EXPECT_EQ(parse(longname.c_str()), PARSE_INVALID_VALUE);
    EXPECT_EQ(parse_block->m_axis_mask, 0); // nothing written past the argument place
    EXPECT_EQ(parse("M98 \"open"), PARSE_NO_QUOTE);
}

// The parser holds whole every line the line reader holds (1024
// characters); a longer line handed in by a caller is refused with the line
// reader's message, never cut: the word at its very end counts.
TEST_F(ParserTest, LinesUpToTheReadersLimitAreParsedWholeLongerOnesRefused) {
    for (const char* lead : {"", "   /"}) {
        for (const char* comment : {"", " ;c"}) {
            for (size_t length = 1021; length <= 1026; ++length) {
                const std::string head = std::string(lead) + "G0 X5";
                const std::string tail = std::string("Y1.2345") + comment;
                const std::string line =
                    head + std::string(length - head.size() - tail.size(), ' ') + tail;
                ASSERT_EQ(line.size(), length);
                SCOPED_TRACE(testing::Message() << "lead '" << lead << "' comment '" << comment
                                                << "' length " << length);
                if (length <= size_t(CNCF_LINE_SIZE - 1)) {
                    ASSERT_EQ(parse(line.c_str()), 0);
                    EXPECT_EQ(parse_block->axis_mask, 0x3);
                    EXPECT_DOUBLE_EQ(parse_block->axis_value[1], 1.2345);
                    EXPECT_STREQ(parse_block->comment, comment[0] ? "c" : "");
                } else {
                    EXPECT_EQ(parse(line.c_str()), PARSE_LINE_TOO_LONG);
                    EXPECT_EQ(parse_block->axis_mask, 0);
                    EXPECT_STREQ(parse_status_text(PARSE_LINE_TOO_LONG),
                                 tr("@LINE_REFUSED_MESSAGE"));
                }
            }
        }
    }
}

} // namespace
