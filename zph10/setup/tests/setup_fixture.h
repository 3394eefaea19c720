// Test helpers: a private drive root, a recorder of operator reports and an
// independent little-endian writer for building fixture files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Drive root in a fresh temporary directory (ZPH10_ROOT), with the home
// directory c:\zph10\ created; resets the setup records.
class SetupTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    static constexpr const char* HOME = "c:\\zph10\\";
    // Native path of a file in the home directory.
    std::string native(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::vector<uint8_t> read_file(const std::string& name) const;
    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::vector<std::string> home_listing() const;
    bool reported(const std::string& text) const;

    std::string root;
    std::string home_native;
};

extern std::vector<std::string> setup_reports;

// Independent fixture writer: appends little-endian fields.
struct byte_writer {
    std::vector<uint8_t> b;
    byte_writer& u8(unsigned v);
    byte_writer& i16(int v);
    byte_writer& i32(long v);
    byte_writer& f32(float v);
    byte_writer& f64(double v);
    byte_writer& text(const std::string& s, size_t width); // zero-padded
    byte_writer& zeros(size_t n);
    byte_writer& raw(const std::vector<uint8_t>& bytes);
    size_t size() const { return b.size(); }
};

// CRC-16/XMODEM computed bit by bit over bytes in the file's word order.
uint16_t reference_crc(const std::vector<uint8_t>& body);
double read_f64(const std::vector<uint8_t>& b, size_t off);
int read_i16(const std::vector<uint8_t>& b, size_t off);
