// Keeps the layers: every unit of platform/ and zph10/ lies in a layer and
// includes only headers of its own layer or below, and every library links
// only libraries of its own layer or below. The layer and link tables come
// from the build (layers.txt from the top CMakeLists' ZPH_LAYERS, links.txt
// from each folder's link dependencies); tests are exempt.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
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

// Every bare key number (a code from 256 up that the header names) in a case
// label or beside a key in a comparison or an offset (`key == 315`,
// `key - 315`), and every second declaration of a header's name, in the
// files below platform/ and zph10/ of `top`, as "file:line ...".
std::vector<std::string> key_code_violations(const fs::path& top) {
    static const std::regex case_label(R"re(\bcase\s+(\d+)\s*:)re");
    static const std::regex key_operand(
        R"re(\b\w*key\w*\s*(?:==|!=|>=|<=|<|>|-|\+)\s*(\d+)\b|\b(\d+)\s*(?:==|!=|>=|<=|<|>)\s*\w*key\w*\b)re",
        std::regex::icase);
    static const std::regex declared(R"re((?:constexpr|const|#\s*define)\b[^=;(]*\b(KEY_\w+)\b)re");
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
    std::vector<std::string> found;
    for (const char* dir : {"platform", "zph10"}) {
        for (const auto& entry : fs::recursive_directory_iterator(top / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string rel = fs::relative(entry.path(), top).generic_string();
            if (is_test_file(rel) || rel == KEY_CODES_HEADER) continue;
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::string at = rel + ":" + std::to_string(number);
                for (auto it = std::sregex_iterator(line.begin(), line.end(), case_label);
                     it != std::sregex_iterator(); ++it) {
                    const int code = std::stoi((*it)[1]);
                    if (code >= 256 && !name_of(code).empty())
                        found.push_back(at + " case " + (*it)[1].str() + " is " + name_of(code));
                }
                for (auto it = std::sregex_iterator(line.begin(), line.end(), key_operand);
                     it != std::sregex_iterator(); ++it) {
                    const std::string number = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
                    const int code = std::stoi(number);
                    if (code >= 256 && !name_of(code).empty())
                        found.push_back(at + " key beside " + number + " is " + name_of(code));
                }
                if (std::regex_search(line, m, declared) && is_name(m[1]))
                    found.push_back(at + " declares " + m[1].str() + " again");
            }
        }
    }
    return found;
}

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
    const fs::path top = fs::temp_directory_path() / ("layers_test_" + std::to_string(getpid()));
    fs::remove_all(top);
    const auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((top / rel).parent_path());
        std::ofstream(top / rel) << text;
    };
    write("platform/ui/ui.h", "");
    write("zph10/base/clock.cpp", "#include \"zph10/base/clock.h\"\n#include \"zph10/screen/forms.h\"\n");
    write("zph10/screen/forms.cpp", "#include \"zph10/base/clock.h\"\n");
    write("zph10/newpart/new_unit.cpp", "#include \"zph10/base/clock.h\"\n");
    write("zph10/newpart/tests/new_unit_test.cpp", "#include \"zph10/screen/forms.h\"\n");
    write("zph10/zph10m_main.cpp", "#include \"zph10/screen/forms.h\"\n");
    std::vector<std::string> found = violations(table, top);
    std::sort(found.begin(), found.end());
    fs::remove_all(top);
    EXPECT_EQ(joined(found), "zph10/base/clock.cpp includes zph10/screen/forms.h\n"
                             "zph10/newpart/new_unit.cpp is in no layer\n");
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
}

// The check itself: a bare F1 in a case label or beside a key and a second
// F1 are reported; numbers the header does not name, numbers beside other
// values, names in case labels and tests are not.
TEST(Layers, ABareKeyNumberAndASecondDeclarationAreReported) {
    const fs::path top = fs::temp_directory_path() / ("key_codes_test_" + std::to_string(getpid()));
    fs::remove_all(top);
    const auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((top / rel).parent_path());
        std::ofstream(top / rel) << text;
    };
    write(KEY_CODES_HEADER, "constexpr int KEY_ESC = 27;\nconstexpr int KEY_F1 = 315;\n");
    write("platform/ui/ui.h", "");
    write("zph10/jobrun/run_menu.cpp",
          "switch (key) {\ncase KEY_F1:\ncase 27:\ncase 311:\n    break;\ncase 315: break;\n}\n"
          "if (key == 315 || key < 256 || count == 315) return;\n"
          "labels[a.key - 315] = 1;\nif (315 <= next_key) return;\n");
    write("zph10/executive/card_immediate.cpp",
          "constexpr int KEY_POLL_MS = 32;\nconstexpr int KEY_F1 = 315;\nint k = KEY_F1;\n");
    write("zph10/jobrun/tests/run_menu_test.cpp", "case 315:\nconstexpr int KEY_F1 = 315;\n");
    std::vector<std::string> found = key_code_violations(top);
    std::sort(found.begin(), found.end());
    fs::remove_all(top);
    EXPECT_EQ(joined(found), "zph10/executive/card_immediate.cpp:2 declares KEY_F1 again\n"
                             "zph10/jobrun/run_menu.cpp:10 key beside 315 is KEY_F1\n"
                             "zph10/jobrun/run_menu.cpp:6 case 315 is KEY_F1\n"
                             "zph10/jobrun/run_menu.cpp:8 key beside 315 is KEY_F1\n"
                             "zph10/jobrun/run_menu.cpp:9 key beside 315 is KEY_F1\n");
}
