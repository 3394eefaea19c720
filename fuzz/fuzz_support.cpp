/*
 * Keeps one scratch drive for the whole process and hands inputs to file readers through it.
 * fuzz_root_init must come first: the path and file helpers prefix root_dir, and an empty one
 * would make "c/x" the native path "/c/x".
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {
std::string root_dir;

// The scratch drive lives only as long as the run: replays in CI make
// hundreds of them.
void remove_root_dir() {
    std::error_code ignored;
    if (!root_dir.empty()) std::filesystem::remove_all(root_dir, ignored);
}
} // namespace

void fuzz_root_init() {
    if (!root_dir.empty()) return;
    char tmpl[] = "/tmp/zph10_fuzz_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) std::abort();
    root_dir = made;
    // Registered after root_dir is constructed, so the handler runs before that string is
    // destroyed.
    std::atexit(remove_root_dir);
    std::filesystem::create_directories(root_dir + "/c/zph10");
    setenv("ZPH10_ROOT", root_dir.c_str(), 1);
    if (chdir((root_dir + "/c/zph10").c_str()) != 0) std::abort();
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
}

std::string fuzz_native(const std::string& rel) {
    return root_dir + "/" + rel;
}

const char* fuzz_home() {
    return "c:\\zph10\\";
}

void fuzz_write(const std::string& rel, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(fuzz_native(rel).c_str(), "wb");
    if (!f) std::abort();
    // Opening already truncated the file, so a zero-length input leaves it empty.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void fuzz_remove(const std::string& rel) {
    std::remove(fuzz_native(rel).c_str());
}
