// Every message key of the sources needs an English text in data/language.msg,
// and one only.
#include "zph10/base/messages.h"

#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Keys built at run time from a prefix, with every ending the code makes.
const std::map<std::string, std::vector<std::string>> KEY_PREFIXES = {
    {"@DeviceClass_", {"internal", "usb_storage", "floppy", "net"}},
};

// The string literals of a C++ source, comments left out.
std::vector<std::string> string_literals(const std::string& s) {
    std::vector<std::string> literals;
    size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 2, "//") == 0) {
            i = s.find('\n', i);
            if (i == std::string::npos) break;
        } else if (s.compare(i, 2, "/*") == 0) {
            i = s.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (s[i] == '"' || s[i] == '\'') {
            char quote = s[i++];
            std::string text;
            while (i < s.size() && s[i] != quote && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < s.size()) text += s[i++];
                text += s[i++];
            }
            ++i;
            if (quote == '"') literals.push_back(text);
        } else {
            ++i;
        }
    }
    return literals;
}

// Keys of the sources, each with the first file that uses it.
std::map<std::string, std::string> source_keys() {
    static const std::regex key_literal("@[A-Za-z0-9_]+");
    std::map<std::string, std::string> keys;
    for (const char* dir : {"platform", "zph10", "startmenu", "setupconv", "plctools"}) {
        fs::path top = fs::path(ZPH_SOURCE_DIR) / dir;
        if (!fs::exists(top)) continue;
        for (const auto& file : fs::recursive_directory_iterator(top)) {
            const fs::path& p = file.path();
            if (!file.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h"))
                continue;
            bool in_tests = false;
            for (const auto& part : p.lexically_relative(ZPH_SOURCE_DIR))
                if (part == "tests") in_tests = true;
            if (in_tests) continue;
            std::ifstream in(p);
            std::stringstream text;
            text << in.rdbuf();
            for (const std::string& key : string_literals(text.str())) {
                if (!std::regex_match(key, key_literal)) continue;
                auto prefix = KEY_PREFIXES.find(key);
                if (prefix != KEY_PREFIXES.end()) {
                    for (const std::string& ending : prefix->second)
                        keys.emplace(key + ending, p.lexically_relative(ZPH_SOURCE_DIR).string());
                } else {
                    keys.emplace(key, p.lexically_relative(ZPH_SOURCE_DIR).string());
                }
            }
        }
    }
    return keys;
}

} // namespace

TEST(MessageKeys, EveryKeyHasOneEnglishText) {
    TempRoot root;
    std::ifstream in(fs::path(ZPH_SOURCE_DIR) / "data" / "language.msg", std::ios::binary);
    ASSERT_TRUE(in) << "data/language.msg is missing";
    std::stringstream content;
    content << in.rdbuf();
    root.write("c/language.msg", content.str());

    tmsg_group group{};
    tmsg_node tags{};
    tmsg_group_init(&group);
    tmsg_list_init(&tags);
    ASSERT_EQ(tmsg_read_file("c:\\language.msg", &group, &tags, 0), TMSG_OK)
        << tmsg_status_text(tmsg_read_file("c:\\language.msg", &group, &tags, 0));
    std::set<std::string> with_text;
    std::string twice; // a key defined twice shows only one of its texts
    for (int i = 0; i < group.count; ++i) {
        tmsg_node* english = tmsg_list_item(LANGUAGE_ENG, &group.xref[i].entry->texts);
        if (group.xref[i].key[0] == '@' && english && english->text[0] &&
            !with_text.insert(group.xref[i].key).second)
            twice += "  " + std::string(group.xref[i].key) + "\n";
    }
    EXPECT_TRUE(twice.empty()) << "keys defined more than once in data/language.msg:\n" << twice;
    tmsg_group_free(&group);
    tmsg_list_free(&tags);

    const auto keys = source_keys();
    EXPECT_FALSE(keys.empty());
    std::string missing;
    for (const auto& [key, file] : keys)
        if (!with_text.count(key)) missing += "  " + key + " (" + file + ")\n";
    EXPECT_TRUE(missing.empty()) << "keys without an English text in data/language.msg:\n"
                                 << missing;
}
