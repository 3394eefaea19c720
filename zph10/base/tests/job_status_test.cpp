// The status table: every message key it gives has an English text in the
// shipped language file, and no status has two rows.
#include "zph10/base/job_status.h"

#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Keys of data/language.msg that have an English text.
std::set<std::string> shipped_keys() {
    TempRoot root;
    std::ifstream in(std::filesystem::path(ZPH_SOURCE_DIR) / "data" / "language.msg",
                     std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    root.write("c/language.msg", content.str());
    tmsg_group group{};
    tmsg_node tags{};
    tmsg_group_init(&group);
    tmsg_list_init(&tags);
    std::set<std::string> keys;
    if (tmsg_read_file("c:\\language.msg", &group, &tags, 0) == TMSG_OK) {
        for (int i = 0; i < group.count; ++i) {
            tmsg_node* english = tmsg_list_item(LANGUAGE_ENG, &group.xref[i].entry->texts);
            if (english && english->text[0]) keys.insert(group.xref[i].key);
        }
    }
    tmsg_group_free(&group);
    tmsg_list_free(&tags);
    return keys;
}

} // namespace

TEST(JobStatusTable, EveryMessageKeyIsInTheLanguageFile) {
    const std::set<std::string> keys = shipped_keys();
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
