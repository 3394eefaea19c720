// The message keys of the shipped language file, read as the control reads
// it: for the tests that hold the sources and tables to that file.
#pragma once

#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Keys of data/language.msg that have an English text, in the file's order
// (a key defined twice comes twice). Empty when the file cannot be read.
inline std::vector<std::string> shipped_english_keys() {
    TempRoot root;
    std::ifstream in(std::filesystem::path(ZPH_SOURCE_DIR) / "data" / "language.msg",
                     std::ios::binary);
    if (!in) return {};
    std::stringstream content;
    content << in.rdbuf();
    root.write("c/language.msg", content.str());
    tmsg_group group{};
    tmsg_node tags{};
    tmsg_group_init(&group);
    tmsg_list_init(&tags);
    std::vector<std::string> keys;
    if (tmsg_read_file("c:\\language.msg", &group, &tags, 0) == TMSG_OK) {
        for (int i = 0; i < group.count; ++i) {
            tmsg_node* english = tmsg_list_item(LANGUAGE_ENG, &group.xref[i].entry->texts);
            if (english && english->text[0]) keys.emplace_back(group.xref[i].key);
        }
    }
    tmsg_group_free(&group);
    tmsg_list_free(&tags);
    return keys;
}
