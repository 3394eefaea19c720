// Keeps the layers: every unit of platform/ and zph10/ includes only headers
// of its own layer or below. The layer table comes from the build
// (layers.txt, written from the top CMakeLists' ZPH_LAYERS); tests are exempt.
#include <gtest/gtest.h>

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

// Every violation in the files below `dir`, as "file includes header".
std::vector<std::string> violations(const layer_table& table, const fs::path& top) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    for (const char* dir : {"platform", "zph10"}) {
        for (const auto& entry : fs::recursive_directory_iterator(top / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string rel = fs::relative(entry.path(), top).generic_string();
            const int own = layer_of(table, rel);
            if (own < 0 || is_test_file(rel)) continue;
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
    std::ostringstream report;
    for (const auto& v : violations(table, ZPH_SOURCE_DIR))
        report << v << "\n";
    EXPECT_EQ(report.str(), "");
}
