// Keeps the layers: every unit of platform/ and zph10/ lies in a layer and
// includes only headers of its own layer or below, and every library links
// only libraries of its own layer or below. The layer and link tables come
// from the build (layers.txt from the top CMakeLists' ZPH_LAYERS, links.txt
// from each folder's link dependencies); tests are exempt.
#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using layer_table = std::vector<std::pair<int, std::string>>; // layer, path prefix

layer_table read_layers() {
    layer_table table;
    std::ifstream in(std::string(ZPH_BINARY_DIR) + "/layers.txt");
    int layer;
    std::string prefix;
    while (in >> layer >> prefix)
        table.emplace_back(layer, prefix);
    return table;
}

// Layer of a path relative to the top of the tree: the longest matching
// prefix decides; -1
// for a path outside the table.
int layer_of(const layer_table& table, const std::string& path) {
    int layer = -1;
    size_t best = 0;
    for (const auto& [l, prefix] : table) {
        if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() > best) {
            best = prefix.size();
            layer = l;
        }
    }
    return layer;
}

bool is_test_file(const std::string& rel) {
    return rel.find("/tests/") != std::string::npos;
}

// The program's own start file sits at the top of zph10/, above every layer.
bool is_program_file(const std::string& rel) {
    return rel.rfind("zph10/", 0) == 0 && rel.find('/', 6) == std::string::npos;
}

// Every violation in the files below platform/ and zph10/ of `top`, as
// "file includes header", or "file is in no layer" for a file of a folder
// the table does not place (a new folder fails until it is given a layer).
std::vector<std::string> violations(const layer_table& table, const fs::path& top) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    for (const char* dir : {"platform", "zph10"}) {
        for (const auto& entry : fs::recursive_directory_iterator(top / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string rel = fs::relative(entry.path(), top).generic_string();
            if (is_test_file(rel) || is_program_file(rel)) continue;
            const int own = layer_of(table, rel);
            if (own < 0) {
                found.push_back(rel + " is in no layer");
                continue;
            }
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, m, include_line)) continue;
                const int other = layer_of(table, m[1].str());
                if (other > own) found.push_back(rel + " includes " + m[1].str());
            }
        }
    }
    return found;
}

// The key codes: named once, in the base layer's header, for every layer.
constexpr const char* KEY_CODES_HEADER = "zph10/base/key_codes.h";

// Every key code the header of `top` names, by value, with its name.
std::vector<std::pair<int, std::string>> key_code_names(const fs::path& top) {
    static const std::regex declaration(R"re(constexpr\s+int\s+(KEY_\w+)\s*=\s*(\d+)\s*;)re");
    std::vector<std::pair<int, std::string>> names;
    std::ifstream in(top / KEY_CODES_HEADER);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, declaration)) names.emplace_back(std::stoi(m[2]), m[1]);
    return names;
}

// The line without its comment and with every string and character literal
// emptied, so that words and numbers in texts are not taken for code.
std::string code_of(const std::string& line) {
    std::string code;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        code += c;
        if (c != '"' && c != '\'') continue;
        for (++i; i < line.size() && line[i] != c; ++i)
            if (line[i] == '\\') ++i;
        code += c;
    }
    return code;
}

// Whether `line` holds `word`, ignoring case: a cheap look before the
// regular expressions, which take most of the check's time.
bool holds(const std::string& line, const char* word) {
    const size_t n = std::strlen(word);
    for (size_t i = 0; i + n <= line.size(); ++i)
        if (strncasecmp(line.c_str() + i, word, n) == 0) return true;
    return false;
}

bool has_digit(const std::string& line) {
    return line.find_first_of("0123456789") != std::string::npos;
}

// The items of a brace list's inside, trimmed: "1, KEY_F1" gives "1", "KEY_F1".
std::vector<std::string> list_items(const std::string& inside) {
    std::vector<std::string> items;
    std::stringstream in(inside);
    for (std::string item; std::getline(in, item, ',');) {
        const size_t first = item.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        items.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
    }
    return items;
}

// Every bare key number in the files below platform/ and zph10/ of `top`, as
// "file:line ...": a code from 256 up that the header names in a case label
// or beside a key in a comparison or an offset (`key == 315`, `key - 315`);
// any code the header names (Esc and Enter too) compared for (in)equality
// with a key, in a list or table entry of keys (`{315, key_handler}`,
// `for (int key : {315, 316})`), given to a key (`pending_key = 9`,
// `contour_key = c ? 317 : 0`) or as the other arm of a key (`? 335 : key`);
// every second declaration of a header's name, and every other constant
// that names a code again (`K_ALT_F10 = 369`, `AUX_KEY_CODE = 561`); and
// every code the header names twice.
std::vector<std::string> key_code_violations(const fs::path& top) {
    static const std::regex case_label(R"re(\bcase\s+(\d+)\s*:)re");
    static const std::regex key_operand(
        R"re(\b\w*key\w*\s*(?:==|!=|>=|<=|<|>|-|\+)\s*(\d+)\b|\b(\d+)\s*(?:==|!=|>=|<=|<|>)\s*\w*key\w*\b)re",
        std::regex::icase);
    static const std::regex key_equality(
        R"re(\b\w*key\w*\s*(?:==|!=)\s*(\d+)\b|\b(\d+)\s*(?:==|!=)\s*\w*key\w*\b)re",
        std::regex::icase);
    static const std::regex key_word(R"re(\b\w*key\w*\b)re", std::regex::icase);
    // An innermost brace list, with what stands before it on the line.
    static const std::regex brace_list(R"re(\{([^{}]*)\})re");
    static const std::regex list_of_keys(R"re(\b\w*key\w*\s*(?:\[[^\]]*\]\s*)*[:=]\s*$)re",
                                         std::regex::icase);
    static const std::regex number(R"re(\d+)re");
    static const std::regex key_name(R"re(KEY_\w+)re");
    static const std::regex key_given(R"re(\b\w*key\w*\s*=(?!=)\s*([^;]*))re", std::regex::icase);
    static const std::regex arm(R"re((?:^|[?:])\s*(\d+)\b)re");
    static const std::regex arm_beside_key(
        R"re(\?\s*(\d+)\s*:\s*\w*key\w*\b|\?\s*\w*key\w*\s*:\s*(\d+)\b)re", std::regex::icase);
    static const std::regex declared(R"re((?:constexpr|const|#\s*define)\b[^=;(]*\b(KEY_\w+)\b)re");
    static const std::regex constant(
        R"re((?:(?:constexpr|const)\b[^=;(]*\b(\w+)\s*=|#\s*define\s+(\w+))\s*(\d+)\b)re");
    const auto names = key_code_names(top);
    const auto name_of = [&](int code) {
        for (const auto& [value, name] : names)
            if (value == code) return name;
        return std::string();
    };
    const auto is_name = [&](const std::string& word) {
        return std::any_of(names.begin(), names.end(),
                           [&](const auto& n) { return n.second == word; });
    };
    const auto code_of_number = [](const std::string& digits) {
        return digits.size() > 4 ? -1 : std::stoi(digits);
    };
    // A constant is a second name for `code` when it is spelled as a key
    // (KEY in it, K_ before it or _CODE after it) and the code is from 256 up,
    // or when, stripped of K_ / KEY_ and _KEY / _CODE, it spells the header's
    // name.
    const auto second_name = [&](const std::string& constant_name, int code) {
        const std::string header = name_of(code);
        if (header.empty() || constant_name == header) return false;
        std::string upper = constant_name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool code_suffix =
            upper.size() > 5 && upper.compare(upper.size() - 5, 5, "_CODE") == 0;
        if (code >= 256 &&
            (upper.find("KEY") != std::string::npos || upper.rfind("K_", 0) == 0 || code_suffix))
            return true;
        for (const char* prefix : {"KEY_", "K_"})
            if (upper.rfind(prefix, 0) == 0) upper.erase(0, std::strlen(prefix));
        for (const char* suffix : {"_KEY", "_CODE"})
            if (upper.size() > std::strlen(suffix) &&
                upper.compare(upper.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
                upper.erase(upper.size() - std::strlen(suffix));
        return "KEY_" + upper == header;
    };
    std::vector<std::string> found;
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (names[i].first == names[j].first)
                found.push_back(std::string(KEY_CODES_HEADER) + " names " +
                                std::to_string(names[i].first) + " " + names[j].second + " and " +
                                names[i].second);
    for (const char* dir : {"platform", "zph10"}) {
        for (const auto& entry : fs::recursive_directory_iterator(top / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string rel = fs::relative(entry.path(), top).generic_string();
            if (is_test_file(rel) || rel == KEY_CODES_HEADER) continue;
            std::ifstream in(entry.path());
            std::string text;
            std::smatch m;
            for (int line_number = 1; std::getline(in, text); ++line_number) {
                const std::string line = code_of(text);
                // Every form below names a number or a header's name.
                if (!has_digit(line) && line.find("KEY_") == std::string::npos) continue;
                const std::string at = rel + ":" + std::to_string(line_number);
                const bool names_key = holds(line, "key");
                std::vector<std::string> reports;
                // A bare code in `what`, reported once a line: any named code,
                // or from 256 up only.
                const auto report = [&](const std::string& digits, const std::string& what,
                                        bool any) {
                    const int code = code_of_number(digits);
                    if (code < 0 || (!any && code < 256) || name_of(code).empty()) return;
                    const std::string r = at + " " + what + " " + digits + " is " + name_of(code);
                    if (std::find(reports.begin(), reports.end(), r) == reports.end())
                        reports.push_back(r);
                };
                if (line.find("case") != std::string::npos)
                    for (auto it = std::sregex_iterator(line.begin(), line.end(), case_label);
                         it != std::sregex_iterator(); ++it)
                        report((*it)[1], "case", false);
                if (names_key) {
                    for (auto it = std::sregex_iterator(line.begin(), line.end(), key_operand);
                         it != std::sregex_iterator(); ++it)
                        report((*it)[1].matched ? (*it)[1].str() : (*it)[2].str(), "key beside",
                               false);
                    for (auto it = std::sregex_iterator(line.begin(), line.end(), key_equality);
                         it != std::sregex_iterator(); ++it)
                        report((*it)[1].matched ? (*it)[1].str() : (*it)[2].str(), "key beside",
                               true);
                }
                const auto no_list = std::sregex_iterator();
                for (auto it = line.find('{') == std::string::npos
                                   ? no_list
                                   : std::sregex_iterator(line.begin(), line.end(), brace_list);
                     it != std::sregex_iterator(); ++it) {
                    const std::vector<std::string> items = list_items((*it)[1]);
                    const auto bare = [&](const std::string& item) {
                        return std::regex_match(item, number);
                    };
                    const bool names_a_key =
                        std::any_of(items.begin(), items.end(), [&](const std::string& item) {
                            return std::regex_match(item, key_name);
                        });
                    const bool keys_only =
                        std::all_of(items.begin(), items.end(), [&](const std::string& item) {
                            return bare(item) || std::regex_match(item, key_name);
                        });
                    if (keys_only &&
                        (names_a_key || std::regex_search(it->prefix().str(), list_of_keys))) {
                        for (const auto& item : items)
                            if (bare(item)) report(item, "key list holds", true);
                    } else if (items.size() > 1 && bare(items[0]) &&
                               std::any_of(items.begin() + 1, items.end(),
                                           [&](const std::string& item) {
                                               return std::regex_search(item, key_word);
                                           })) {
                        report(items[0], "key table holds", true);
                    }
                }
                const bool may_declare = line.find("const") != std::string::npos ||
                                         line.find("define") != std::string::npos;
                std::smatch named;
                const bool declaration = may_declare && std::regex_search(line, named, constant);
                if (!declaration && names_key && std::regex_search(line, m, key_given)) {
                    const std::string given = m[1];
                    for (auto n = std::sregex_iterator(given.begin(), given.end(), arm);
                         n != std::sregex_iterator(); ++n)
                        report((*n)[1], "key given", true);
                }
                if (names_key && line.find('?') != std::string::npos)
                    for (auto it = std::sregex_iterator(line.begin(), line.end(), arm_beside_key);
                         it != std::sregex_iterator(); ++it)
                        report((*it)[1].matched ? (*it)[1].str() : (*it)[2].str(), "key given",
                               true);
                if (may_declare && line.find("KEY_") != std::string::npos &&
                    std::regex_search(line, m, declared) && is_name(m[1]))
                    reports.push_back(at + " declares " + m[1].str() + " again");
                else if (declaration) {
                    const std::string constant_name =
                        named[1].matched ? named[1].str() : named[2].str();
                    const int code = code_of_number(named[3]);
                    if (code >= 0 && second_name(constant_name, code))
                        reports.push_back(at + " names " + named[3].str() + " " + constant_name +
                                          ", a second name for " + name_of(code));
                }
                found.insert(found.end(), reports.begin(), reports.end());
            }
        }
    }
    return found;
}

// The calls of the toolkit that give back a key.
const std::regex& key_source() {
    static const std::regex source(
        R"re(\b(?:wait_for_key|get_key_nowait|show_message_wait_key|MessageFormShow|get_string|WaitForKey|key_queue_get)\s*\()re");
    return source;
}

// What a unit knows holds a key besides the names that say so: variables
// given a key source's result (`end = MessageFormShow(...)`,
// `wait_for_key(&answer)`), and its own functions that return a key by name
// (`return KEY_ESC;`, `return c ? KEY_ESC : 0;`).
struct key_holders {
    std::set<std::string> variables, functions;
};

key_holders find_key_holders(const std::vector<std::string>& code) {
    static const std::regex assigned(R"re(\b(\w+)\s*=(?!=)([^;]*))re");
    static const std::regex filled(R"re(\b(?:wait_for_key|get_key_nowait)\s*\(\s*&\s*(\w+))re");
    static const std::regex definition(R"re((\w+)\s*\()re");
    static const std::regex returns_key(R"re(\breturn\s+(?:[^;?]*\?\s*)?KEY_\w+\s*[;:])re");
    static const std::regex space(R"re(\b(?:namespace|extern)\b)re");
    key_holders h;
    // The open braces, each marked when it opens a namespace: functions
    // stand at the depth of the braces that are not.
    std::vector<bool> braces;
    int depth = 0;
    std::string function;
    std::smatch m;
    static const char* const sources[] = {"wait_for_key", "get_key_nowait", "show_message_wait_key",
                                          "MessageFormShow", "get_string", "WaitForKey",
                                          "key_queue_get"};
    for (const std::string& line : code) {
        if (depth == 0 && line.find('(') != std::string::npos &&
            line.find(';') == std::string::npos && std::regex_search(line, m, definition))
            function = m[1];
        if (depth > 0 && line.find("return") != std::string::npos &&
            line.find("KEY_") != std::string::npos && std::regex_search(line, returns_key))
            h.functions.insert(function);
        if (std::any_of(std::begin(sources), std::end(sources),
                        [&](const char* s) { return line.find(s) != std::string::npos; })) {
            if (std::regex_search(line, m, assigned) &&
                std::regex_search(m[2].str(), key_source()))
                h.variables.insert(m[1]);
            if (std::regex_search(line, m, filled)) h.variables.insert(m[1]);
        }
        const bool opens_space = std::regex_search(line, space);
        for (const char c : line) {
            if (c == '{') {
                braces.push_back(opens_space);
                depth += opens_space ? 0 : 1;
            } else if (c == '}' && !braces.empty()) {
                depth -= braces.back() ? 0 : 1;
                braces.pop_back();
            }
        }
    }
    return h;
}

// Every bare Esc or Enter (27, 13) that a unit of `top` uses as a key where
// no name says "key", as "file:line ...": a case label of a switch
// over a key (`switch (list->WaitForKey())`, `switch (end)` of a key
// holder), and a comparison with a key holder or a call of a function that
// returns a key (`end == 27`, `probing_screen(7) != 27`). Other small
// codes are left alone (Ctrl-H is 8 as Backspace is); comparisons with
// key-named values are the other check's.
std::vector<std::string> key_holder_violations(const fs::path& top) {
    static const std::regex switch_head(R"re(\bswitch\s*\()re");
    static const std::regex case_label(R"re(\bcase\s+(\d+)\s*:)re");
    static const std::regex key_word(R"re(\w*key\w*)re", std::regex::icase);
    static const std::regex compared(
        R"re(\b(\w+)\s*(\([^()]*\))?\s*(?:==|!=)\s*(\d+)\b|\b(\d+)\s*(?:==|!=)\s*(\w+)\s*(\([^()]*\))?)re");
    const auto names = key_code_names(top);
    const auto name_of = [&](const std::string& digits) {
        if (digits != "13" && digits != "27") return std::string();
        for (const auto& [value, name] : names)
            if (value == std::stoi(digits)) return name;
        return std::string();
    };
    std::vector<std::string> found;
    for (const char* dir : {"platform", "zph10"}) {
        for (const auto& entry : fs::recursive_directory_iterator(top / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string rel = fs::relative(entry.path(), top).generic_string();
            if (is_test_file(rel) || rel == KEY_CODES_HEADER) continue;
            std::vector<std::string> code;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                code.push_back(code_of(line));
            const key_holders h = find_key_holders(code);
            const auto holds_key = [&](const std::string& name, bool call) {
                if (std::regex_match(name, key_word)) return false; // the other check's
                return call ? h.functions.count(name) > 0 : h.variables.count(name) > 0;
            };
            // The open switches: the depth of each body and whether it
            // switches over a key.
            std::vector<std::pair<int, bool>> switches;
            bool pending = false, pending_key = false;
            int depth = 0;
            for (size_t n = 0; n < code.size(); ++n) {
                const std::string& line = code[n];
                const std::string at = rel + ":" + std::to_string(n + 1);
                std::smatch m;
                if (line.find("switch") != std::string::npos &&
                    std::regex_search(line, m, switch_head)) {
                    const std::string head = m.suffix();
                    bool over_key = std::regex_search(head, key_word);
                    static const std::regex operand(R"re(\b(\w+)\s*(\()?)re");
                    for (auto it = std::sregex_iterator(head.begin(), head.end(), operand);
                         it != std::sregex_iterator(); ++it)
                        over_key = over_key || holds_key((*it)[1], (*it)[2].matched);
                    pending = true;
                    pending_key = over_key;
                }
                for (const char c : line) {
                    if (c == '{') {
                        ++depth;
                        if (pending) switches.emplace_back(depth, pending_key);
                        pending = false;
                    } else if (c == '}') {
                        if (!switches.empty() && switches.back().first == depth) switches.pop_back();
                        --depth;
                    }
                }
                std::vector<std::string> reports;
                const auto report = [&](const std::string& digits, const char* what) {
                    const std::string name = name_of(digits);
                    if (name.empty()) return;
                    const std::string r = at + " " + what + " " + digits + " is " + name;
                    if (std::find(reports.begin(), reports.end(), r) == reports.end())
                        reports.push_back(r);
                };
                const bool esc_or_enter = line.find("13") != std::string::npos ||
                                          line.find("27") != std::string::npos;
                if (!esc_or_enter) continue;
                if (!switches.empty() && switches.back().second)
                    for (auto it = std::sregex_iterator(line.begin(), line.end(), case_label);
                         it != std::sregex_iterator(); ++it)
                        report((*it)[1], "key case");
                const bool compares =
                    line.find("==") != std::string::npos || line.find("!=") != std::string::npos;
                for (auto it = compares ? std::sregex_iterator(line.begin(), line.end(), compared)
                                        : std::sregex_iterator();
                     it != std::sregex_iterator(); ++it) {
                    const auto& c = *it;
                    if (c[1].matched ? holds_key(c[1], c[2].matched) : holds_key(c[5], c[6].matched))
                        report(c[1].matched ? c[3].str() : c[4].str(), "key beside");
                }
                found.insert(found.end(), reports.begin(), reports.end());
            }
        }
    }
    return found;
}

// The translation lookup that tr() wraps: only the messages unit calls it.
bool is_messages_unit(const std::string& rel) {
    return rel == "zph10/base/messages.h" || rel == "zph10/base/messages.cpp";
}

// The arguments of the call whose "(" stands at `open` in `text`, counted at
// its own level (0 for an empty list).
int argument_count(const std::string& text, size_t open) {
    int depth = 0, count = 0;
    bool any = false;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[' || c == '{') {
            if (depth++ > 0) any = true;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) return any ? count + 1 : 0;
        } else if (c == ',' && depth == 1) {
            ++count;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            any = true;
        }
    }
    return count + 1;
}

// Every translation that does not go through tr() in the program folders of
// `top` (platform/, zph10/, the other programs and tools), as "file:line":
// a call of the lookup itself, with its unit named by hand ("os_file",
// __LINE__) or none, outside the messages unit; and a translated format
// given a unit or line of its own (its key and English format are all it
// takes).
std::vector<std::string> hand_written_translations(const fs::path& top) {
    static const std::regex lookup(R"re(\b(get_translated_msg|get_translated_format)\s*\()re");
    std::vector<std::string> found;
    for (const char* dir : {"platform", "zph10", "startmenu", "setupconv", "plctools", "tools"}) {
        if (!fs::is_directory(top / dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(top / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string rel = fs::relative(entry.path(), top).generic_string();
            if (is_test_file(rel) || is_messages_unit(rel)) continue;
            std::ifstream in(entry.path());
            std::stringstream raw;
            raw << in.rdbuf();
            if (raw.str().find("get_translated_") == std::string::npos) continue;
            std::string text;
            for (std::string line; std::getline(raw, line);)
                text += code_of(line) + "\n";
            for (auto it = std::sregex_iterator(text.begin(), text.end(), lookup);
                 it != std::sregex_iterator(); ++it) {
                const size_t at = size_t(it->position(0));
                const bool format = (*it)[1] == "get_translated_format";
                if (format && argument_count(text, at + size_t(it->length(0)) - 1) <= 2) continue;
                const auto line = std::count(text.begin(), text.begin() + long(at), '\n') + 1;
                found.push_back(rel + ":" + std::to_string(line));
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The units of one folder (a header and its .cpp share a name) and what
// each uses of the others: a header of theirs it includes, or a name that
// one other unit's header declares at its top (a function, a variable or a
// constant) mentioned in its code, so that a call through a declaration
// written by hand counts as well. Each use keeps the first reason seen.
using unit_uses = std::map<std::string, std::map<std::string, std::string>>;

unit_uses uses_among_units(const fs::path& top, const std::string& folder) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    static const std::regex declaration(
        R"re(^(?:(?:extern|inline|constexpr|static)\s+)*[A-Za-z_][\w:<>,\s*&]*?[\s*&]([A-Za-z_]\w*)\s*[(\[;=])re");
    static const std::regex not_declaration(
        R"re(^(?:struct|enum|class|union|using|typedef|namespace|template|return)\b)re");
    std::map<std::string, std::vector<fs::path>> files;
    for (const auto& entry : fs::directory_iterator(top / folder)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
            files[entry.path().stem().string()].push_back(entry.path());
    }
    std::map<std::string, std::set<std::string>> declared_by; // name -> units declaring it
    for (const auto& [unit, paths] : files) {
        std::ifstream in(top / folder / (unit + ".h"));
        std::smatch m;
        for (std::string line; std::getline(in, line);) {
            const std::string code = code_of(line);
            if (!std::regex_search(code, not_declaration) && std::regex_search(code, m, declaration))
                declared_by[m[1]].insert(unit);
        }
    }
    unit_uses uses;
    const std::string prefix = folder + "/";
    for (const auto& [unit, paths] : files) {
        auto& used = uses[unit];
        for (const fs::path& path : paths) {
            std::ifstream in(path);
            std::smatch m;
            for (std::string line; std::getline(in, line);) {
                if (std::regex_search(line, m, include_line)) {
                    const std::string header = m[1];
                    if (header.rfind(prefix, 0) != 0) continue;
                    const std::string other = fs::path(header).stem().string();
                    if (other != unit && files.count(other)) used.emplace(other, "includes " + header);
                    continue;
                }
                const std::string code = code_of(line);
                for (size_t i = 0; i < code.size();) {
                    const auto word_char = [&](size_t at) {
                        return std::isalnum(static_cast<unsigned char>(code[at])) || code[at] == '_';
                    };
                    if (!word_char(i)) {
                        ++i;
                        continue;
                    }
                    const size_t start = i;
                    while (i < code.size() && word_char(i))
                        ++i;
                    const auto found = declared_by.find(code.substr(start, i - start));
                    if (found == declared_by.end() || found->second.size() != 1) continue;
                    const std::string& other = *found->second.begin();
                    if (other != unit) used.emplace(other, "uses " + found->first);
                }
            }
        }
    }
    return uses;
}

// Every cycle among the units of `folder` of `top`, each as the units it
// passes, with the reason of each step ("a -> b (includes x.h) -> a ...").
std::vector<std::string> unit_cycles(const fs::path& top, const std::string& folder) {
    const unit_uses uses = uses_among_units(top, folder);
    std::vector<std::string> found;
    std::map<std::string, int> state; // 1 on the path being walked, 2 done
    std::vector<std::string> path;
    const std::function<void(const std::string&)> visit = [&](const std::string& unit) {
        state[unit] = 1;
        path.push_back(unit);
        for (const auto& [other, why] : uses.at(unit)) {
            if (state[other] == 1) {
                std::string cycle;
                const auto from = std::find(path.begin(), path.end(), other);
                for (auto it = from; it != path.end(); ++it) {
                    const std::string& next = it + 1 == path.end() ? other : *(it + 1);
                    cycle += *it + " -> " + next + " (" + uses.at(*it).at(next) + "); ";
                }
                found.push_back(cycle);
            } else if (state[other] == 0) {
                visit(other);
            }
        }
        path.pop_back();
        state[unit] = 2;
    };
    for (const auto& [unit, used] : uses)
        if (state[unit] == 0) visit(unit);
    return found;
}

// A small tree of files of a test's own, gone with it.
struct planted_tree {
    fs::path top;
    explicit planted_tree(const std::string& tag)
        : top(fs::temp_directory_path() / (tag + "_" + std::to_string(getpid()))) {
        fs::remove_all(top);
    }
    ~planted_tree() { fs::remove_all(top); }
    void write(const std::string& rel, const std::string& text) const {
        fs::create_directories((top / rel).parent_path());
        std::ofstream(top / rel) << text;
    }
};

struct link_t {
    std::string library, folder, linked, linked_folder;
};

std::vector<link_t> read_links() {
    std::vector<link_t> links;
    std::ifstream in(std::string(ZPH_BINARY_DIR) + "/links.txt");
    link_t l;
    while (in >> l.library >> l.folder >> l.linked >> l.linked_folder)
        links.push_back(l);
    return links;
}

// Every link of a library to one above it, or of a library whose folder
// has no layer, as a line of the report.
std::vector<std::string> link_violations(const layer_table& table, const std::vector<link_t>& links) {
    std::vector<std::string> found;
    for (const link_t& l : links) {
        const int own = layer_of(table, l.folder + "/");
        const int other = layer_of(table, l.linked_folder + "/");
        if (own < 0)
            found.push_back(l.library + " (" + l.folder + ") is in no layer");
        else if (other < 0 || other > own)
            found.push_back(l.library + " links " + l.linked + " (" + l.linked_folder + ")");
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::ostringstream report;
    for (const auto& v : lines)
        report << v << "\n";
    return report.str();
}

} // namespace

TEST(Layers, TableNamesEveryLayer) {
    const layer_table table = read_layers();
    ASSERT_FALSE(table.empty());
    EXPECT_LT(layer_of(table, "zph10/base/os_file.h"),
              layer_of(table, "zph10/setup/setup_files.h"));
    EXPECT_LT(layer_of(table, "zph10/executive/parser.h"),
              layer_of(table, "zph10/screen/drawing.h"));
    EXPECT_LT(layer_of(table, "zph10/screen/drawing.h"), layer_of(table, "zph10/files/x.h"));
    EXPECT_LT(layer_of(table, "zph10/files/x.h"), layer_of(table, "zph10/shell/main_menu.h"));
    // The later subsystems each have a layer of their own, in the order their
    // dependencies need.
    const char* later[] = {"operation", "probing", "graph", "files", "jobrun", "tuning", "laser",
                           "config", "digitize", "vantorix", "toolpath", "dxf", "shell"};
    for (size_t i = 1; i < std::size(later); ++i)
        EXPECT_LT(layer_of(table, std::string("zph10/") + later[i - 1] + "/x.h"),
                  layer_of(table, std::string("zph10/") + later[i] + "/x.h"))
            << later[i - 1] << " below " << later[i];
}

TEST(Layers, NoUnitIncludesAHigherLayer) {
    const layer_table table = read_layers();
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(joined(violations(table, ZPH_SOURCE_DIR)), "");
}

// The check itself: in a small tree, a folder missing from the table and an
// include of a higher layer are both reported; tests and the program's start
// file are not.
TEST(Layers, AFolderWithoutALayerAndAnUpwardIncludeAreReported) {
    const layer_table table = {{0, "platform/"}, {1, "zph10/base/"}, {2, "zph10/screen/"}};
    const planted_tree tree("layers_test");
    const auto write = [&](const std::string& rel, const std::string& text) { tree.write(rel, text); };
    write("platform/ui/ui.h", "");
    write("zph10/base/clock.cpp", "#include \"zph10/base/clock.h\"\n#include \"zph10/screen/forms.h\"\n");
    write("zph10/screen/forms.cpp", "#include \"zph10/base/clock.h\"\n");
    write("zph10/newpart/new_unit.cpp", "#include \"zph10/base/clock.h\"\n");
    write("zph10/newpart/tests/new_unit_test.cpp", "#include \"zph10/screen/forms.h\"\n");
    write("zph10/zph10m_main.cpp", "#include \"zph10/screen/forms.h\"\n");
    std::vector<std::string> found = violations(table, tree.top);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(joined(found), "zph10/base/clock.cpp includes zph10/screen/forms.h\n"
                             "zph10/newpart/new_unit.cpp is in no layer\n");
}

// The base layer's units stand in a line: none uses, by an include or by a
// call, a unit that uses it back. What a lower unit needs from a higher one
// comes down through the base port record.
TEST(Layers, TheBaseLayersUnitsStandInALine) {
    EXPECT_EQ(joined(unit_cycles(ZPH_SOURCE_DIR, "zph10/base")), "");
}

// The check itself: a cycle closed by an include, one closed by a call
// through a declaration written by hand, and one of three units are
// reported; uses in a line, a name in a comment or a text, and a name that
// two headers declare are not.
TEST(Layers, ACycleAmongUnitsIsReported) {
    const planted_tree tree("layers_cycles");
    const auto write = [&](const std::string& rel, const std::string& text) { tree.write(rel, text); };
    // low <- mid <- high: a line. A comment or text naming high_call, and
    // `shared`, which both low and high declare, add no use.
    write("lib/low.h", "int low_call();\nint shared();\n");
    write("lib/low.cpp", "#include \"lib/low.h\"\n// high_call() is above.\n"
                         "const char* t = \"high_call()\";\nint low_call() { return shared(); }\n");
    write("lib/mid.h", "#include \"lib/low.h\"\nextern int mid_count;\n");
    write("lib/mid.cpp", "#include \"lib/mid.h\"\nint mid_count = low_call();\n");
    write("lib/high.h", "constexpr int HIGH_MAX = 3;\nint high_call(int n);\nint shared();\n");
    write("lib/high.cpp", "#include \"lib/high.h\"\n#include \"lib/mid.h\"\n"
                          "int high_call(int n) { return n + mid_count; }\n");
    EXPECT_EQ(joined(unit_cycles(tree.top, "lib")), "");
    // low calls up through a declaration of its own; mid includes high.
    write("lib/low.cpp", "#include \"lib/low.h\"\nint high_call(int n);\n"
                         "int low_call() { return high_call(1); }\n");
    write("lib/mid.cpp", "#include \"lib/mid.h\"\n#include \"lib/high.h\"\n"
                         "int mid_count = HIGH_MAX;\n");
    std::vector<std::string> found = unit_cycles(tree.top, "lib");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(joined(found),
              "high -> mid (includes lib/mid.h); mid -> high (includes lib/high.h); \n"
              "high -> mid (includes lib/mid.h); mid -> low (includes lib/low.h); "
              "low -> high (uses high_call); \n");
}

TEST(Layers, EveryLibraryLinksOnlyLibrariesOfItsLayerOrBelow) {
    const layer_table table = read_layers();
    const std::vector<link_t> links = read_links();
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(joined(link_violations(table, links)), "");
    // The check itself, on a link upward and a library in no layer.
    const std::vector<link_t> wrong = {{"zph10_base", "zph10/base", "zph10_shell", "zph10/shell"},
                                       {"zph10_new", "zph10/newpart", "zph10_base", "zph10/base"},
                                       {"zph10_shell", "zph10/shell", "zph10_base", "zph10/base"}};
    EXPECT_EQ(joined(link_violations(table, wrong)),
              "zph10_base links zph10_shell (zph10/shell)\n"
              "zph10_new (zph10/newpart) is in no layer\n");
}

TEST(Layers, KeyCodesAreNamedOnceAndUsedByName) {
    ASSERT_FALSE(key_code_names(ZPH_SOURCE_DIR).empty());
    EXPECT_EQ(joined(key_code_violations(ZPH_SOURCE_DIR)), "");
    EXPECT_EQ(joined(key_holder_violations(ZPH_SOURCE_DIR)), "");
}

// The check of keys held where no name says so, on a planted unit: Esc and
// Enter in a switch over a key and compared with a key source's result or a
// function that returns a key are reported; a switch over anything else,
// the same numbers beside other values, and a status are not.
TEST(Layers, EscAndEnterHeldAsKeysAreReported) {
    const fs::path top = fs::temp_directory_path() / ("key_holders_test_" + std::to_string(getpid()));
    fs::remove_all(top);
    const auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((top / rel).parent_path());
        std::ofstream(top / rel) << text;
    };
    write(KEY_CODES_HEADER, "constexpr int KEY_ENTER = 13;\nconstexpr int KEY_ESC = 27;\n"
                            "constexpr int KEY_F10 = 324;\n");
    write("platform/ui/ui.h", "");
    write("zph10/files/filelist.cpp",
          "int pick_one(int mode) {\n"                        // 1
          "    if (mode == 2) return KEY_ESC;\n"               // 2
          "    return 0;\n"                                   // 3
          "}\n"                                               // 4
          "void browse() {\n"                                 // 5
          "    switch (browser->WaitForKey()) {\n"            // 6
          "    case 13:\n"                                    // 7
          "        switch (state) {\n"                        // 8
          "        case 27: break;\n"                         // 9
          "        }\n"                                       // 10
          "        break;\n"                                  // 11
          "    case 27: { done = true; }\n"                   // 12
          "    case KEY_F10: break;\n"                        // 13
          "    }\n"                                           // 14
          "    const int end = MessageFormShow(form, lines, 1, mask, text);\n" // 15
          "    if (end == 27 || 13 != end) return;\n"         // 16
          "    wait_for_key(&answer);\n"                      // 17
          "    if (answer != 'a' && answer != 27) drop();\n"  // 18
          "    while (pick_one(7) != 27) {\n"                 // 19
          "    }\n"                                           // 20
          "    if (status == 13 || count == 27 || end == 3) return;\n" // 21
          "    switch (action) {\n"                           // 22
          "    case 13: case 27: break;\n"                    // 23
          "    }\n"                                           // 24
          "}\n");
    write("zph10/files/tests/filelist_test.cpp", "const int end = get_string(t);\nif (end == 27) {}\n");
    const std::vector<std::string> found = key_holder_violations(top);
    fs::remove_all(top);
    EXPECT_EQ(joined(found), "zph10/files/filelist.cpp:7 key case 13 is KEY_ENTER\n"
                             "zph10/files/filelist.cpp:12 key case 27 is KEY_ESC\n"
                             "zph10/files/filelist.cpp:16 key beside 27 is KEY_ESC\n"
                             "zph10/files/filelist.cpp:16 key beside 13 is KEY_ENTER\n"
                             "zph10/files/filelist.cpp:18 key beside 27 is KEY_ESC\n"
                             "zph10/files/filelist.cpp:19 key beside 27 is KEY_ESC\n");
}

// The check itself, line by line on a planted unit: each bare form is
// reported with the header's name for its code; names, numbers that are no
// key, numbers in comments and texts, and tests are not.
TEST(Layers, BareKeyNumbersAndSecondNamesAreReported) {
    const fs::path top = fs::temp_directory_path() / ("key_codes_test_" + std::to_string(getpid()));
    fs::remove_all(top);
    const auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((top / rel).parent_path());
        std::ofstream(top / rel) << text;
    };
    write(KEY_CODES_HEADER,
          "constexpr int KEY_TAB = 9;\nconstexpr int KEY_ENTER = 13;\n"
          "constexpr int KEY_ESC = 27;\nconstexpr int KEY_SPACE = 32;\n"
          "constexpr int KEY_ALT_S = 287;\nconstexpr int KEY_ALT_B = 304;\n"
          "constexpr int KEY_F1 = 315;\nconstexpr int KEY_F3 = 317;\n"
          "constexpr int KEY_UP = 328;\nconstexpr int KEY_END = 335;\n"
          "constexpr int KEY_ALT_F10 = 369;\nconstexpr int KEY_CONSOLE_AUX1 = 561;\n");
    write("platform/ui/ui.h", "");
    const struct {
        const char* line;
        std::vector<const char*> reports;
    } cases[] = {
        {"case KEY_F1:", {}},
        {"case 27:", {}},
        {"case 311:", {}},
        {"case 315: break;", {"case 315 is KEY_F1"}},
        {"if (key == 315 || key < 256 || count == 315) return;", {"key beside 315 is KEY_F1"}},
        {"labels[a.key - 315] = 1;", {"key beside 315 is KEY_F1"}},
        {"if (315 <= next_key) return;", {"key beside 315 is KEY_F1"}},
        {"if (key == 27) return;", {"key beside 27 is KEY_ESC"}},
        {"if (13 != end_key) return;", {"key beside 13 is KEY_ENTER"}},
        {"if (key < 32 || count == 27) return;", {}},
        {"{0, mb_type_key_handler}, {328, mb_key_up},", {"key table holds 328 is KEY_UP"}},
        {"{9, mb_key_next_cell}, {27, mb_key_escape},",
         {"key table holds 9 is KEY_TAB", "key table holds 27 is KEY_ESC"}},
        {"for (int k : {13, 27, 287, KEY_F1}) add(k);",
         {"key list holds 13 is KEY_ENTER", "key list holds 27 is KEY_ESC",
          "key list holds 287 is KEY_ALT_S"}},
        {"for (int key : {304, 315}) add(key);",
         {"key list holds 304 is KEY_ALT_B", "key list holds 315 is KEY_F1"}},
        {"static const int hot_keys[] = {304};", {"key list holds 304 is KEY_ALT_B"}},
        {"} ops[] = {{KEY_F1, \"Contour\", 9}, {Qt::Key_F9, UK_F1 + 8}};", {}},
        {"for (int n : {9, 13, 27}) add(n);", {}},
        {"const int contour_key = contour_entry() ? 317 : 0;", {"key given 317 is KEY_F3"}},
        {"m.edit_request = (key == 13 && one) ? 335 : key;",
         {"key beside 13 is KEY_ENTER", "key given 335 is KEY_END"}},
        {"if (key == 13) m.pending_key = 9;",
         {"key beside 13 is KEY_ENTER", "key given 9 is KEY_TAB"}},
        {"m.pending_key = single ? 13 : 0;", {"key given 13 is KEY_ENTER"}},
        {"key = KEY_ESC;", {}},
        {"constexpr int AUX_KEY_CODE = 561; // entry 0",
         {"names 561 AUX_KEY_CODE, a second name for KEY_CONSOLE_AUX1"}},
        {"constexpr int K_ALT_F10 = 369;", {"names 369 K_ALT_F10, a second name for KEY_ALT_F10"}},
        {"constexpr int CONSOLE_STOP_CODE = 561;",
         {"names 561 CONSOLE_STOP_CODE, a second name for KEY_CONSOLE_AUX1"}},
        {"constexpr int ERROR_CODE = 27;", {}},
        {"#define ESC_KEY 27", {"names 27 ESC_KEY, a second name for KEY_ESC"}},
        {"constexpr int KEY_POLL_MS = 32;", {}},
        {"constexpr int KEY_MODE_TOGGLE = 9;", {}},
        {"constexpr int ROWS_MAX = 315;", {}},
        {"// if (key == 27) pending_key = 9;", {}},
        {"show(\"key == 27\", '\"', 1);", {}},
    };
    std::string unit;
    std::vector<std::string> expected = {
        "zph10/executive/card_immediate.cpp:2 declares KEY_F1 again"};
    int line_number = 0;
    for (const auto& c : cases) {
        unit += std::string(c.line) + "\n";
        ++line_number;
        for (const char* r : c.reports)
            expected.push_back("zph10/jobrun/run_menu.cpp:" + std::to_string(line_number) + " " +
                               r);
    }
    write("zph10/jobrun/run_menu.cpp", unit);
    write("zph10/executive/card_immediate.cpp",
          "constexpr int KEY_POLL_MS = 32;\nconstexpr int KEY_F1 = 315;\nint k = KEY_F1;\n");
    write("zph10/jobrun/tests/run_menu_test.cpp",
          "case 315:\nconstexpr int KEY_F1 = 315;\nif (key == 27) pending_key = 9;\n");
    std::vector<std::string> found = key_code_violations(top);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(joined(found), joined(expected));
    // A code the header names twice.
    write(KEY_CODES_HEADER,
          "constexpr int KEY_CONSOLE_AUX1 = 561;\nconstexpr int KEY_AUX_FIRST = 561;\n");
    fs::remove(top / "zph10/jobrun/run_menu.cpp");
    fs::remove(top / "zph10/executive/card_immediate.cpp");
    EXPECT_EQ(joined(key_code_violations(top)),
              "zph10/base/key_codes.h names 561 KEY_CONSOLE_AUX1 and KEY_AUX_FIRST\n");
    fs::remove_all(top);
}

// tr() is the one translation call: the check reports the lookup called by
// hand, with a unit and line of its own or without, and a format given a unit;
// not one in a comment, a text, a test or the messages unit itself.
TEST(Layers, TranslationsNameTheirCallerThroughTr) {
    EXPECT_EQ(joined(hand_written_translations(ZPH_SOURCE_DIR)), "");
    const fs::path top = fs::temp_directory_path() / ("tr_test_" + std::to_string(getpid()));
    fs::remove_all(top);
    const auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((top / rel).parent_path());
        std::ofstream(top / rel) << text;
    };
    write("platform/ui/ui.h", "");
    write("zph10/executive/parser.cpp",
          "show(tr(\"@KEY\"));\n"
          "show(get_translated_msg(\"@KEY\", __FILE__, __LINE__));\n"
          "// get_translated_msg(key, __FILE__, __LINE__) by hand is refused\n"
          "show(get_translated_msg(\"@KEY\"));\n"
          "show(get_translated_msg(\"@ERR\", \"os_file\", __LINE__), 250);\n"
          "puts(\"get_translated_msg(x)\");\n"
          "text = get_translated_format(\"@FMT\", \"%d\");\n"
          "text = get_translated_format(keys[f(1, 2)], \"%d\",\n"
          "                             \"homing\");\n"
          "text = get_translated_format(k, \"%s (%d)\", __FILE__, __LINE__);\n");
    write("zph10/base/messages.cpp", "return get_translated_msg(key, unit, line);\n");
    write("setupconv/conv_console.cpp", "puts(get_translated_msg(key, \"setupconv\", 0));\n");
    write("zph10/executive/tests/parser_test.cpp",
          "show(get_translated_msg(\"@KEY\", __FILE__, __LINE__));\n");
    const std::vector<std::string> found = hand_written_translations(top);
    fs::remove_all(top);
    EXPECT_EQ(joined(found), "setupconv/conv_console.cpp:1\n"
                             "zph10/executive/parser.cpp:10\n"
                             "zph10/executive/parser.cpp:2\n"
                             "zph10/executive/parser.cpp:4\n"
                             "zph10/executive/parser.cpp:5\n"
                             "zph10/executive/parser.cpp:8\n");
}
