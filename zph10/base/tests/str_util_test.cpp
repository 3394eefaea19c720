/*
 * Checks the string helpers on small buffers, mainly at their edges: blank or empty input, a count
 * of zero and a mode out of range.
 */
#include "zph10/base/str_util.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(StrUtil, TrimTable) {
    struct Case {
        const char* in;
        // 1 trims the left end, 2 the right, 3 both; inner blanks stay.
        int which;
        const char* out;
    };
    const Case cases[] = {
        {"  \tab c\t ", 1, "ab c\t "},
        {"  \tab c\t ", 2, "  \tab c"},
        {"  \tab c\t ", 3, "ab c"},
        {" \t \t", 3, ""},
        {"", 3, ""},
        {"x", 3, "x"},
    };
    for (const Case& c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        str_trim(buf, c.which);
        EXPECT_STREQ(buf, c.out) << "input '" << c.in << "' which " << c.which;
    }
}

TEST(StrUtil, CountLines) {
    // The count is line feeds plus one, so "a\n" gives 2.
    EXPECT_EQ(str_count_lines(""), 1);
    EXPECT_EQ(str_count_lines("a"), 1);
    EXPECT_EQ(str_count_lines("a\nb"), 2);
    EXPECT_EQ(str_count_lines("a\n"), 2);
}

TEST(StrUtil, FillWritesTerminator) {
    char buf[5] = {'q', 'q', 'q', 'q', 'q'};
    str_fill(buf, '-', 0);
    EXPECT_EQ(buf[0], '\0');
    str_fill(buf, '-', 3);
    EXPECT_STREQ(buf, "---");
    // Three fills and the terminator use indexes 0 to 3.
    EXPECT_EQ(buf[4], 'q');
}

TEST(StrUtilDeath, TrimRejectsBadMode) {
    char buf[4] = "a";
    EXPECT_DEATH(str_trim(buf, 0), "left_right_or_both");
}
