// The status table: every message key it gives has an English text in the
// shipped language file, and no status has two rows.
#include "zph10/base/job_status.h"

#include "zph10/base/tests/shipped_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

TEST(JobStatusTable, EveryMessageKeyIsInTheLanguageFile) {
    const std::vector<std::string> shipped = shipped_english_keys();
    const std::set<std::string> keys(shipped.begin(), shipped.end());
    ASSERT_FALSE(keys.empty()) << "data/language.msg could not be read";
    std::string missing;
    auto check = [&](int status, const char* text) {
        if (text && text[0] == '@' && !keys.count(text))
            missing += "  " + std::to_string(status) + ": " + text + "\n";
    };
    for (int i = 0; i < STATUS_MESSAGE_COUNT; ++i) {
        check(STATUS_MESSAGES[i].status, STATUS_MESSAGES[i].detail);
        check(STATUS_MESSAGES[i].status, STATUS_MESSAGES[i].cancel);
    }
    check(STATUS_MESSAGE_OTHER.status, STATUS_MESSAGE_OTHER.detail);
    check(STATUS_MESSAGE_OTHER.status, STATUS_MESSAGE_OTHER.cancel);
    EXPECT_TRUE(missing.empty()) << "statuses whose message key has no English text:\n" << missing;
}

TEST(JobStatusTable, EachStatusHasOneRowAndItsOwn) {
    std::set<int> seen;
    for (int i = 0; i < STATUS_MESSAGE_COUNT; ++i) {
        const int status = STATUS_MESSAGES[i].status;
        EXPECT_TRUE(seen.insert(status).second) << "status " << status << " has two rows";
        // The lookup finds each row itself: a second row would never be reached.
        EXPECT_EQ(&status_message_for(status), &STATUS_MESSAGES[i]) << status;
    }
    EXPECT_EQ(&status_message_for(-1000), &STATUS_MESSAGE_OTHER);
}
