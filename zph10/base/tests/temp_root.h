// A drive root of its own for a test: ZPH10_ROOT points at a fresh temporary
// directory with a drive c, removed again afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempRoot {
  public:
    TempRoot() {
        char tmpl[] = "/tmp/zph10_root_XXXXXX";
        dir_ = mkdtemp(tmpl);
        if (!getcwd(saved_cwd_, sizeof saved_cwd_)) saved_cwd_[0] = '\0';
        setenv("ZPH10_ROOT", dir_.c_str(), 1);
        std::filesystem::create_directories(dir_ + "/c/zph10");
    }
    ~TempRoot() {
        if (saved_cwd_[0] && chdir(saved_cwd_) != 0) {
        }
        unsetenv("ZPH10_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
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

  private:
    std::string dir_;
    char saved_cwd_[1024];
};
