/*
 * Feeds expression texts to evaluate_expression and checks the value it returns and the status it
 * writes through the pointer. One table covers operators, functions and refusals; the later tests
 * cover state the evaluator reads from the shared records, namely a machine parameter, system
 * variables and named variables. Tests write those records directly, so they rely on the setup
 * before each test to zero the parameters and clear the named variables.
 */
#include <cmath>

#include "exec_fixture.h"

namespace {

// The value counts only when status is 0; rows that expect a refusal leave it at 0 and it is not
// compared.
struct eval_case {
    const char* text;
    double value;
    int status;
};

class EvaluatorTest : public ::testing::Test {
  protected:
    void SetUp() override { exec_fixture_setup(); }
};

TEST_F(EvaluatorTest, ValuesAndStatuses) {
    // Word and symbol operators differ: "2 and 1" works on bits and gives 0, while "2 && 1" is
    // logical and gives 1. Powers group from the right, so 2^3^2 is 2^9 = 512, and bind tighter
    // than the leading minus, so -2^2 is -4.
    const eval_case cases[] = {
        {"", 0, EVAL_EMPTY},
        {"   ", 0, EVAL_EMPTY},
        {"2+", 0, EVAL_SYNTAX},
        {"+*2", 0, EVAL_SYNTAX},
        {"(1+2", 0, EVAL_UNMATCHED},
        {"1+2)", 0, EVAL_UNMATCHED},
        {"2*3^2", 18, 0},
        {"2^3*2", 16, 0},
        {"-2^2", -4, 0},
        {"2^3^2", 512, 0},
        {"1-2-3", -4, 0},
        {"8/2/2", 2, 0},
        {"sin 30", 0.5, 0},
        {"SQRT(-1)", 0, EVAL_DOMAIN},
        {"(-8)^(1/3)", 0, EVAL_DOMAIN},
        {"5 mod 0.5", 0, EVAL_DIVIDE_BY_ZERO},
        {"7.5 % 2", 1.5, 0},
        {"1/0", 0, EVAL_DIVIDE_BY_ZERO},
        {"1 and 3", 1, 0},
        {"2 and 1", 0, 0},
        {"2 && 1", 1, 0},
        {"1 < 2 and 1", 1, 0},
        {"6 xor 3", 5, 0},
        {"4 or 1", 5, 0},
        {"0 || 0.5", 0, 0},
        {"~0", -1, 0},
        {"not 0", 1, 0},
        {"!3", 0, 0},
        {"abs -3", 3, 0},
        {"cosine 60", 0.5, 0},
        {"PI*2", 6.283185307179586, 0},
        {"pie", 0, EVAL_UNDEFINED},
        {"1.2.3", 0, EVAL_SYNTAX},
        {"[1]", 0, EVAL_SYNTAX},
        {"3 ne 4", 1, 0},
        {"2 >= 3", 0, 0},
        // Integer conversions beyond the 32-bit range are refused, not undefined.
        {"~30000000000", 0, EVAL_DOMAIN},
        {"3e10", 0, EVAL_UNDEFINED},
        {"5000000000 and 1", 0, EVAL_DOMAIN},
        {"#5000000000", 0, EVAL_UNDEFINED},
        {"0^-1", 0, EVAL_DIVIDE_BY_ZERO},
        {"10^400", 0, EVAL_DOMAIN},
    };
    for (const eval_case& c : cases) {
        // Starts at a nonzero value so a row expecting 0 fails if the call never writes its
        // status.
        int status = -1;
        const double v = evaluate_expression(c.text, &status);
        EXPECT_EQ(status, c.status) << c.text;
        if (c.status == 0) {
            EXPECT_NEAR(v, c.value, 1e-12) << c.text;
        }
    }
}

TEST_F(EvaluatorTest, ComparisonsUseTheDecimalsParameter) {
    // With 4 decimals a difference of 0.00004 counts as equal, but 0.0001 does not.
    machine_info->p[144] = 4;
    int status = 0;
    EXPECT_EQ(evaluate_expression("1 == 1.00004", &status), 1.0);
    EXPECT_EQ(evaluate_expression("1 == 1.0001", &status), 0.0);
    // The geometry tolerance is put back afterwards.
    EXPECT_DOUBLE_EQ(tg_get_tolerance(), 0.0001);
}

TEST_F(EvaluatorTest, BracketDepthLimit) {
    std::string ok = std::string(18, '(') + "7" + std::string(18, ')');
    std::string deep = std::string(19, '(') + "7" + std::string(19, ')');
    int status = 0;
    EXPECT_EQ(evaluate_expression(ok.c_str(), &status), 7.0);
    EXPECT_EQ(status, 0);
    evaluate_expression(deep.c_str(), &status);
    EXPECT_EQ(status, EVAL_STACK_OVERFLOW);
}

TEST_F(EvaluatorTest, SystemAndNamedVariables) {
    int status = 0;
    parse_info->common_vars[0] = 42.5;
    parse_info->local_vars[0][0] = 3;
    EXPECT_EQ(evaluate_expression("#100", &status), 42.5);
    // The computed index is cut to 1, not rounded to 2, and so reads local_vars[0][0].
    EXPECT_EQ(evaluate_expression("#(1.9)", &status), 3.0);
    eval_set_variable("Rate", 2, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(evaluate_expression("rate*RATE", &status), 4.0);
    eval_set_variable("9x", 1, &status);
    EXPECT_EQ(status, EVAL_BAD_NAME);
    eval_set_variable("a b", 1, &status);
    EXPECT_EQ(status, EVAL_BAD_NAME);
    // Rate already holds one place, so the last of these names finds the table full; only that
    // final status is checked.
    for (int i = 0; i < EVAL_MAX_VARIABLES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "v%d", i);
        eval_set_variable(name, i, &status);
    }
    EXPECT_EQ(status, EVAL_TOO_MANY_VARS);
    eval_init_variables();
    evaluate_expression("rate", &status);
    EXPECT_EQ(status, EVAL_UNDEFINED);
}

TEST_F(EvaluatorTest, DecimalConversionIsExactAndLocaleFree) {
    const char* texts[] = {"0.1", "1.2345", "12345.6789", "0.0001", "123456789012345678901234.5"};
    for (const char* t : texts) {
        int status = 0;
        // Compared without tolerance: even the text with more digits than a double holds must
        // round exactly as strtod does.
        EXPECT_EQ(evaluate_expression(t, &status), std::strtod(t, nullptr)) << t;
    }
}

} // namespace
