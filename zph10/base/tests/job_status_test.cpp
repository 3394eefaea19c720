// The status table: every message key it gives has an English text in the
// shipped language file, and no status has two rows.
#include "zph10/base/job_status.h"

#include "zph10/base/tests/shipped_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// Checks the status table from three sides: its message keys against the keys of the shipped
// language file, its rows against the lookup, and its contents against a list written out by hand.
// The first two tests walk STATUS_MESSAGES by index, while the third asks status_message_for for
// each listed status and then walks the table to find rows the list lacks. STATUS_MESSAGE_OTHER,
// which the lookup gives for a status without a row, is checked apart from those loops. The tests
// share no state of their own, so their order does not matter.
TEST(JobStatusTable, EveryMessageKeyIsInTheLanguageFile) {
    const std::vector<std::string> shipped = shipped_english_keys();
    const std::set<std::string> keys(shipped.begin(), shipped.end());
    // With no keys read, every key in the table would be reported as missing; stopping here names
    // the real cause instead.
    ASSERT_FALSE(keys.empty()) << "data/language.msg could not be read";
    std::string missing;
    auto check = [&](int status, const char* text) {
        // A null text means the row has none, and a text that does not start with '@' is not a
        // key, so neither is looked up. The null test must come first, because text[0] reads
        // through the pointer.
        if (text && text[0] == '@' && !keys.count(text))
            missing += "  " + std::to_string(status) + ": " + text + "\n";
    };
    for (int i = 0; i < STATUS_MESSAGE_COUNT; ++i) {
        check(STATUS_MESSAGES[i].status, STATUS_MESSAGES[i].detail);
        check(STATUS_MESSAGES[i].status, STATUS_MESSAGES[i].cancel);
    }
    check(STATUS_MESSAGE_OTHER.status, STATUS_MESSAGE_OTHER.detail);
    check(STATUS_MESSAGE_OTHER.status, STATUS_MESSAGE_OTHER.cancel);
    // The misses are gathered and reported together, so one run shows all of them.
    EXPECT_TRUE(missing.empty()) << "statuses whose message key has no English text:\n" << missing;
}

TEST(JobStatusTable, EachStatusHasOneRowAndItsOwn) {
    std::set<int> seen;
    for (int i = 0; i < STATUS_MESSAGE_COUNT; ++i) {
        const int status = STATUS_MESSAGES[i].status;
        // insert() gives false in second when the status is already in the set. The lookup check
        // below compares addresses, not contents, so another row with equal texts and flags does
        // not pass for this one.
        EXPECT_TRUE(seen.insert(status).second) << "status " << status << " has two rows";
        // The lookup finds each row itself: a second row would never be reached.
        EXPECT_EQ(&status_message_for(status), &STATUS_MESSAGES[i]) << status;
    }
    // -1000 stands for a status without a row, and the lookup must return the fallback object
    // itself.
    EXPECT_EQ(&status_message_for(-1000), &STATUS_MESSAGE_OTHER);
}

// Every row against the message a run ends with, written out by number: the
// detail and cancel keys, whether the card is stopped and whether the job
// listing opens. Any status without a row gives the abnormal stop, card
// stopped.
TEST(JobStatusTable, EveryRowGivesItsMessage) {
    constexpr const char* CANCELLED = "@JOB_CANCELLED_MESSAGE";
    constexpr const char* ABNORMAL = "@ABNORMAL_STOP_MESSAGE";
    constexpr const char* FAULT = "@FAULT_CANCEL_MESSAGE";
    constexpr const char* LIMIT = "@LIMIT_CANCEL_MESSAGE";
    constexpr const char* CONTACT = "@PROBE_CONTACT_NOT_EXPECTED_MSG";
    // A nullptr in detail or cancel is an expectation too: the table must have no text there.
    struct row {
        int status;
        const char* detail;
        const char* cancel;
        bool stop, error;
    };
    // The values are literals, not read from the table, so a change to a row has to be repeated
    // here. Status 50, for example, must give the detail @SUBR_ERROR_MESSAGE and the cancel key
    // @JOB_CANCELLED_MESSAGE, with stop true and error false.
    const row expected[] = {
        {0, nullptr, ABNORMAL, false, false},
        {1, nullptr, "@JOB_FINISHED_MESSAGE", false, false},
        {2, nullptr, LIMIT, false, false},
        {3, nullptr, "@OPER_CANCEL_MESSAGE", true, false},
        {4, nullptr, CANCELLED, false, false},
        {5, nullptr, ABNORMAL, false, false},
        {6, nullptr, FAULT, false, false},
        {7, nullptr, "@STALL_CANCEL_MESSAGE", false, false},
        {8, nullptr, ABNORMAL, false, false},
        {9, nullptr, ABNORMAL, false, false},
        {10, nullptr, ABNORMAL, false, false},
        {12, nullptr, CONTACT, true, false},
        {15, nullptr, LIMIT, false, false},
        {18, nullptr, nullptr, true, true},
        {19, nullptr, CANCELLED, true, true},
        {30, nullptr, "@COMP_ERROR_MESSAGE", true, false},
        {40, nullptr, "@CANNED_ERROR_MESSAGE", true, true},
        {41, nullptr, "@PARM_ERROR_MESSAGE", true, true},
        {50, "@SUBR_ERROR_MESSAGE", CANCELLED, true, false},
        {55, nullptr, nullptr, true, true},
        {60, nullptr, LIMIT, true, true},
        {71, nullptr, "@CANNED_ERROR_MESSAGE", true, true},
        {101, nullptr, "@SEARCH_FAILURE_MESSAGE", true, false},
        {102, "@SEARCH_LINE_NOT_FOUND_MESSAGE", CANCELLED, true, false},
        {103, "@Z_HOME_ERROR_MESSAGE", CANCELLED, true, false},
        {105, "@JOB_READ_ERR_MESSAGE", CANCELLED, true, false},
        {106, nullptr, CANCELLED, true, true},
        {107, nullptr, "@SEARCH_FOUND_LINE_IN_SUB_MESSAGE", true, false},
        {108, nullptr, "@JCON_FAILURE_MESSAGE", true, false},
        {111, nullptr, FAULT, true, false},
        {120, nullptr, "@OVERTEMP_CANCEL_MESSAGE", true, false},
        {210, nullptr, "@OUT_OF_MEMORY", true, false},
        {230, nullptr, CONTACT, true, false},
        {231, nullptr, "@PROBE_NO_CONTACT_MESSAGE", true, false},
        {235, "@ILLEGAL_RECURS_MESSAGE", CANCELLED, true, true},
        {236, "@CALL_TOO_DEEP_MESSAGE", CANCELLED, true, true},
        {241, nullptr, "@MANUAL_MOVEMENT_MESSAGE", true, false},
        {242, nullptr, "@WATERJET_HOME_MESSAGE", true, false},
        {243, nullptr, "@WATERJET_Z_MESSAGE", true, false},
        {254, nullptr, FAULT, false, false},
        {255, nullptr, FAULT, false, false},
        {311, "@READ_ERROR_MESSAGE", CANCELLED, true, false},
        {312, "@COULD_NOT_OPEN_FMT", CANCELLED, true, false},
        {313, "@MEM_FILE_TOO_SMALL_MESSAGE", CANCELLED, true, false},
        // No row: the abnormal stop, card stopped.
        {11, nullptr, ABNORMAL, true, false},
        {54, nullptr, ABNORMAL, true, false},
        {-1000, nullptr, ABNORMAL, true, false},
    };
    // Makes the texts compare by content instead of by pointer, and gives null a printable form,
    // since a std::string must not be built from a null pointer.
    const auto text = [](const char* t) { return std::string(t ? t : "(none)"); };
    std::set<int> listed;
    for (const row& r : expected) {
        // Statuses expected to have no row, such as 11, are listed too; that does no harm, as the
        // last loop only asks whether each table row is listed.
        listed.insert(r.status);
        const status_message& m = status_message_for(r.status);
        EXPECT_EQ(text(m.detail), text(r.detail)) << r.status;
        EXPECT_EQ(text(m.cancel), text(r.cancel)) << r.status;
        EXPECT_EQ(m.stop, r.stop) << r.status;
        EXPECT_EQ(m.error, r.error) << r.status;
    }
    // No row the list above does not give.
    for (int i = 0; i < STATUS_MESSAGE_COUNT; ++i)
        EXPECT_TRUE(listed.count(STATUS_MESSAGES[i].status))
            << "row " << STATUS_MESSAGES[i].status << " is not checked";
}
