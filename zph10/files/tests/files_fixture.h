// A drive root of its own for every test: drive c with the job directory,
// the process inside it, and helpers to make files with given times.
#pragma once

#include "zph10/files/dirlist.h"
#include "zph10/files/location_lists.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

// A file's whole content, empty when it cannot be read.
inline std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct RootFixture : ::testing::Test {
    fs::path root;
    std::string saved_cwd;

    void SetUp() override {
        root = fs::temp_directory_path() /
               ("zph10_files_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "c" / "zph10" / "ncfiles");
        setenv("ZPH10_ROOT", root.c_str(), 1);
        saved_cwd = fs::current_path();
        fs::current_path(root / "c" / "zph10" / "ncfiles");
        dirlist_set_system_paths((root / "mounts").string(), (root / "scsi").string());
    }
    void TearDown() override {
        free_file_list(0);
        dirlist_free_list(&selected_files_list);
        location_lists_free();
        fs::current_path(saved_cwd);
        fs::remove_all(root);
        dirlist_set_system_paths("", "");
    }
    // Writes a file under the root with a modification time (seconds since 1970).
    fs::path make_file(const std::string& rel, const std::string& text, time_t mtime = 0) {
        const fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
        if (mtime) {
            const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
            utimensat(AT_FDCWD, p.c_str(), times, 0);
        }
        return p;
    }
    void write(const std::string& rel, const std::string& text) { make_file(rel, text); }
};
