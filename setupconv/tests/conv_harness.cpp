/*
 * Runs the converter as a child process in a temporary directory, and builds and decodes setup
 * files without using the converter's own code. A test fills a WorkDir with files, calls run() for
 * the status and the combined output, then reads files back or compares two snapshots. Image and
 * the get_ functions are counterparts: both handle little-endian values at fixed byte offsets, one
 * writing and the other reading. word_crc gives the checksum to compare with the stored one, and
 * expect_golden compares a whole listing with a saved text.
 */
#include "setupconv/tests/conv_harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace conv_test {

WorkDir::WorkDir(bool with_language) {
    std::string templ = (fs::temp_directory_path() / "convtest.XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer that ends
    // in zero.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    dir_ = buf.data();
    if (with_language)
        fs::copy_file(fs::path(ZPH_SOURCE_DIR) / "data" / "language.msg", dir_ / "language.msg");
}

WorkDir::~WorkDir() {
    // The error_code overloads keep the destructor from throwing. Owner rights are added first,
    // since a directory without them could not be emptied.
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
}

RunResult WorkDir::run(const std::vector<std::string>& args) const {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fd[1], 1);
        // Standard error goes into the same pipe, so out holds both streams in the order they were
        // written.
        dup2(pipe_fd[1], 2);
        close(pipe_fd[0]);
        close(pipe_fd[1]);
        // _exit skips the exit handlers and stream buffers inherited from the test process. 120
        // and 121 stand apart from the converter's own 0, 1, 2 and 7.
        if (chdir(dir_.c_str()) != 0) _exit(120);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ZPH10CONV_PATH));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZPH10CONV_PATH, argv.data());
        _exit(121);
    }
    // The parent has to close its write end, otherwise the read loop would never see the end of
    // the output.
    close(pipe_fd[1]);
    RunResult r;
    char chunk[4096];
    ssize_t n;
    // The output is drained before waitpid: a child that fills the pipe would block and never
    // exit.
    while ((n = ::read(pipe_fd[0], chunk, sizeof chunk)) > 0)
        r.out.append(chunk, size_t(n));
    close(pipe_fd[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A child ended by a signal has no exit status and is reported as -1.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return r;
}

void WorkDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WorkDir::write_text(const std::string& name, const std::string& text) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << text;
}

// A missing file gives an empty vector, the same as an empty file, so callers check the size or
// use exists().
std::vector<uint8_t> WorkDir::read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> WorkDir::snapshot() const {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
        files.emplace_back(entry.path().lexically_relative(dir_).string(),
                           entry.is_regular_file()
                               ? read(entry.path().lexically_relative(dir_).string())
                               : std::vector<uint8_t>{});
    // Directory iteration has no fixed order; without sorting, two equal snapshots could compare
    // as different.
    std::sort(files.begin(), files.end());
    return files;
}

// Copies no terminating zero and checks no bounds. The string ends at the zeros the image was
// filled with, so the text must be shorter than its field.
void Image::text(size_t off, const std::string& s) {
    std::memcpy(b.data() + off, s.data(), s.size());
}

// Takes an int so that unsigned words such as a CRC above 32767 fit too; only the low 16 bits are
// stored, 0x1234 as 34 12.
void Image::i16(size_t off, int v) {
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}

void Image::i32(size_t off, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(uint32_t(v) >> (8 * i));
}

void Image::f32(size_t off, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    i32(off, int32_t(u));
}

void Image::f64(size_t off, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        b[off + i] = uint8_t(u >> (8 * i));
}

int16_t get_i16(const std::vector<uint8_t>& b, size_t off) {
    // at() throws on a file that is too short instead of reading past its end. The bytes FF FF
    // come back as -1.
    return int16_t(b.at(off) | (b.at(off + 1) << 8));
}

int32_t get_i32(const std::vector<uint8_t>& b, size_t off) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b.at(off + size_t(i));
    return int32_t(v);
}

double get_f64(const std::vector<uint8_t>& b, size_t off) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | b.at(off + size_t(i));
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

float get_f32(const std::vector<uint8_t>& b, size_t off) {
    uint32_t u = uint32_t(get_i32(b, off));
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

uint16_t word_crc(const uint8_t* data, size_t size) {
    uint16_t crc = 0;
    auto feed = [&](uint8_t byte) {
        crc ^= uint16_t(byte << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    };
    size_t i = 0;
    for (; i + 1 < size; i += 2) {
        // The high byte of each word goes first, so the bytes 12 34 are fed as 34, 12. An odd last
        // byte is fed alone. Feeding 01 to a zero CRC shifts it up to 0x8000 in seven steps, and
        // the eighth gives 0x1021.
        feed(data[i + 1]);
        feed(data[i]);
    }
    if (i < size) feed(data[i]);
    return crc;
}

void expect_golden(const std::string& name, const std::string& text) {
    fs::path path = fs::path(TEST_DATA_DIR) / name;
    const char* update = std::getenv("ZPH_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << text;
        // In update mode nothing is compared, so the test passes with whatever text it was given.
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << path << " (ZPH_UPDATE_GOLDEN=1 writes it)";
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(golden.str(), text) << "listing differs from " << path;
}

} // namespace conv_test
