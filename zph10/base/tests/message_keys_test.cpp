// Every message key of the sources needs an English text in data/language.msg,
// and one only.
#include "zph10/base/messages.h"

#include "zph10/base/tests/shipped_keys.h"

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
    // One pass over the text in which each branch moves i past what it has read. So a "//" inside
    // a literal starts no comment, and a quote inside a comment starts no literal.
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
            // Character literals are read the same way but not kept; otherwise the quote in '"'
            // would open a string.
            char quote = s[i++];
            std::string text;
            // A newline also ends the literal, so a lone apostrophe, as in 1'000, spoils no more
            // than its own line.
            while (i < s.size() && s[i] != quote && s[i] != '\n') {
                // Takes the backslash along with the character after it, so an escaped quote does
                // not end the literal. The escape stays undecoded in the text.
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
    // Used with regex_match, so the whole literal must be a key; "@KEY: text" is not one.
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
            // Compares whole path parts below the source directory, so a checkout that itself lies
            // under a folder named tests is still searched.
            for (const auto& part : p.lexically_relative(ZPH_SOURCE_DIR))
                if (part == "tests") in_tests = true;
            if (in_tests) continue;
            std::ifstream in(p);
            std::stringstream text;
            text << in.rdbuf();
            for (const std::string& key : string_literals(text.str())) {
                if (!std::regex_match(key, key_literal)) continue;
                // A listed prefix is replaced by its full keys: "@DeviceClass_" is recorded as
                // "@DeviceClass_internal" and so on, never by itself.
                auto prefix = KEY_PREFIXES.find(key);
                if (prefix != KEY_PREFIXES.end()) {
                    for (const std::string& ending : prefix->second)
                        keys.emplace(key + ending, p.lexically_relative(ZPH_SOURCE_DIR).string());
                } else {
                    // emplace leaves an existing entry alone, which keeps the first file met for a
                    // key.
                    keys.emplace(key, p.lexically_relative(ZPH_SOURCE_DIR).string());
                }
            }
        }
    }
    return keys;
}

} // namespace

TEST(MessageKeys, EveryKeyHasOneEnglishText) {
    const std::vector<std::string> shipped = shipped_english_keys();
    ASSERT_FALSE(shipped.empty()) << "data/language.msg is missing or cannot be read";
    std::set<std::string> with_text;
    std::string twice; // a key defined twice shows only one of its texts
    for (const std::string& key : shipped)
        if (!key.empty() && key[0] == '@' && !with_text.insert(key).second)
            twice += "  " + key + "\n";
    EXPECT_TRUE(twice.empty()) << "keys defined more than once in data/language.msg:\n" << twice;

    const auto keys = source_keys();
    // Without any source keys the check below would pass with nothing compared.
    EXPECT_FALSE(keys.empty());
    std::string missing;
    // Looks one way only: a shipped key that no source uses is not reported.
    for (const auto& [key, file] : keys)
        if (!with_text.count(key)) missing += "  " + key + " (" + file + ")\n";
    EXPECT_TRUE(missing.empty()) << "keys without an English text in data/language.msg:\n"
                                 << missing;
}
