// Runs the built ZPH10CONV in a directory of its own and writes setup files
// byte by byte at their documented offsets, independently of the units
// under test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace conv_test {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out;
};

// A fresh directory holding a copy of data/language.msg.
class WorkDir {
  public:
    explicit WorkDir(bool with_language = true);
    ~WorkDir();
    const fs::path& path() const { return dir_; }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

    RunResult run(const std::vector<std::string>& args) const;
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    void write_text(const std::string& name, const std::string& text) const;
    std::vector<uint8_t> read(const std::string& name) const;
    bool exists(const std::string& name) const { return fs::exists(dir_ / name); }
    // Names and contents of every file, for "nothing was written" checks.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> snapshot() const;

  private:
    fs::path dir_;
};

// Little-endian image builder.
struct Image {
    std::vector<uint8_t> b;
    explicit Image(size_t size) : b(size, 0) {}
    void text(size_t off, const std::string& s);
    void u8(size_t off, uint8_t v) { b[off] = v; }
    void i16(size_t off, int v);
    void i32(size_t off, int32_t v);
    void f32(size_t off, float v);
    void f64(size_t off, double v);
};

int16_t get_i16(const std::vector<uint8_t>& b, size_t off);
int32_t get_i32(const std::vector<uint8_t>& b, size_t off);
double get_f64(const std::vector<uint8_t>& b, size_t off);
float get_f32(const std::vector<uint8_t>& b, size_t off);

// CRC-16/XMODEM, bit by bit, over little-endian words fed high byte first.
uint16_t word_crc(const uint8_t* data, size_t size);

// Compares text with tests/data/<name>; ZPH_UPDATE_GOLDEN=1 rewrites it.
void expect_golden(const std::string& name, const std::string& text);

} // namespace conv_test
