// The English texts of the shipped language file, for tests that compare
// lines as the operator reads them: the file is read from drive c of the
// given root.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"

inline void load_english_texts(const TempRoot& root) {
    std::ifstream in(std::string(ZPH_SOURCE_DIR) + "/data/language.msg", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    root.write("c/language.msg", content.str());
    tmsg_node tags{};
    tmsg_list_init(&tags);
    ASSERT_EQ(tmsg_read_file("c:\\language.msg", &main_tmsgs, &tags, 0), TMSG_OK);
    tmsg_list_free(&tags);
    tmsg_sort_group(&main_tmsgs, TMSG_SORT_KEY);
    tmsg_select_language(LANGUAGE_ENG, &main_tmsgs);
}
