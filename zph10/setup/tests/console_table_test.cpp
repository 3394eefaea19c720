/*
 * Checks which row the console lookups return and which model text they copy into the caller's
 * 13-byte buffer, for full, shortened and unknown names.
 */
#include "zph10/setup/console_table.h"

#include <gtest/gtest.h>

TEST(ConsoleTable, Lookups) {
    console_table_check();
    char buffer[13];
    EXPECT_EQ(console_lookup("MC-2", buffer), 1);
    EXPECT_STREQ(buffer, "MC-2  9.4\"");
    EXPECT_EQ(console_lookup("", buffer), 0);
    EXPECT_STREQ(buffer, "MC-1");
    EXPECT_EQ(console_lookup("XYZ", buffer), 0);
    EXPECT_EQ(console_lookup("MC-2  10.4\"", buffer), 2);
    EXPECT_EQ(console_lookup("Jog TRIONP", buffer), 14);
    EXPECT_STREQ(buffer, "Trionpanel");
    EXPECT_EQ(console_lookup_by_name_and_type("Nothing", 7, buffer), 21);
    EXPECT_STREQ(buffer, "Keyboard");
    EXPECT_EQ(console_lookup_by_name_and_type("MC-8", 2, buffer), 10);
    // The type decides here: MC-1 with type 4 gives row 1, while type 99 falls back to row 0.
    EXPECT_EQ(console_lookup_by_name_and_type("MC-1", 4, buffer), 1);
    EXPECT_EQ(console_lookup_by_name_and_type("MC-1", 99, buffer), 0);
}

TEST(ConsoleTable, KeyboardConsoleRow) {
    EXPECT_EQ(console_info[21].flags[3], 1);
    EXPECT_STREQ(console_info[21].start_key_name, "Alt-S");
    EXPECT_EQ(console_info[2].flags[4], 2);
}
