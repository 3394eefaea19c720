// A digitize directory of its own for every test, the fixture files of
// tests/data copied in, and golden-file compares (ZPH_UPDATE_GOLDEN=1
// rewrites the goldens for review).
#pragma once

#include "zph10/setup/paths_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace dig_test {

namespace fs = std::filesystem;

// Reads in binary so line ends compare byte for byte. A file that cannot be opened gives an empty
// string, not an error.
inline std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The variable only has to be present; its value is not looked at. After a rewrite the compare
// still runs, against the new file.
inline void expect_golden(const std::string& text, const std::string& golden_name) {
    const fs::path golden = fs::path(TEST_DATA_DIR) / "golden" / golden_name;
    if (std::getenv("ZPH_UPDATE_GOLDEN")) {
        fs::create_directories(golden.parent_path());
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // slurp reads it back.
        std::ofstream(golden, std::ios::binary) << text;
    }
    EXPECT_EQ(text, slurp(golden)) << "golden " << golden_name;
}

struct DigDirTest : ::testing::Test {
    fs::path dir;
    char saved_path[sizeof digitize_path] = {};
    void SetUp() override {
        static int serial = 0;
        // Process id plus a counter keeps test programs running side by side apart: the second
        // test of process 4711 gets zph10_dig_4711_2.
        dir = fs::temp_directory_path() /
              ("zph10_dig_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
        fs::remove_all(dir);
        fs::create_directories(dir);
        setenv("ZPH10_ROOT", dir.c_str(), 1);
        std::snprintf(saved_path, sizeof saved_path, "%s", digitize_path);
        std::snprintf(digitize_path, sizeof digitize_path, "%s/", dir.c_str());
    }
    // digitize_path is global, so the saved text goes back before the directory it named is
    // deleted.
    void TearDown() override {
        std::snprintf(digitize_path, sizeof digitize_path, "%s", saved_path);
        fs::remove_all(dir);
    }
    // Tests work on the copy, which leaves the source data unchanged; asking for the same name
    // again restores its original content.
    fs::path fixture(const std::string& name) {
        fs::copy_file(fs::path(TEST_DATA_DIR) / name, dir / name,
                      fs::copy_options::overwrite_existing);
        return dir / name;
    }
    fs::path make(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
};

} // namespace dig_test
