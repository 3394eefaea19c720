// A drive root of its own for every test, inside a private folder of the
// test's own (mode 0700: no one else plants a name beside it): drive c with
// the job directory, the process inside it, and helpers to make files with
// given times.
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
    fs::path private_dir; // holds the root and what lies outside every drive
    fs::path root;
    std::string saved_cwd;

    void SetUp() override {
        std::string made = (fs::temp_directory_path() / "zph10_files_XXXXXX").string();
        ASSERT_NE(mkdtemp(made.data()), nullptr);
        private_dir = made;
        root = private_dir / "root";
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
        fs::remove_all(private_dir);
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
