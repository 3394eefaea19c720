// A drive root of its own for a test: ZPH10_ROOT points at a fresh directory
// with a drive c, inside a private folder of the test's own (mode 0700, so no
// one else can plant a name beside it), removed again afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A native path spelled as a drive-letter path is: every '/' a '\'.
inline std::string backslashed(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

class TempRoot {
  public:
    TempRoot() {
        char tmpl[] = "/tmp/zph10_root_XXXXXX";
        private_ = mkdtemp(tmpl);
        dir_ = private_ + "/root";
        if (!getcwd(saved_cwd_, sizeof saved_cwd_)) saved_cwd_[0] = '\0';
        setenv("ZPH10_ROOT", dir_.c_str(), 1);
        std::filesystem::create_directories(dir_ + "/c/zph10");
    }
    ~TempRoot() {
        if (saved_cwd_[0] && chdir(saved_cwd_) != 0) {
        }
        unsetenv("ZPH10_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(private_, ec);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    // Native path of a file below the root ("c/zph10/x").
    std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
    void write(const std::string& rel, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
        std::ofstream(path(rel), std::ios::binary) << content;
    }
    std::string read(const std::string& rel) const {
        std::ifstream in(path(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const std::string& dir() const { return dir_; }
    // Native path of a name beside the root, outside every drive.
    std::string outside(const std::string& rel) const { return private_ + "/" + rel; }

  private:
    std::string private_;
    std::string dir_;
    char saved_cwd_[1024];
};
