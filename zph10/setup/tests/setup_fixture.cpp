/*
 * Gives each test a throwaway directory tree and a known global state, and supplies the
 * little-endian writer and readers that fixture files are built and checked with. SetUp makes the
 * tree, points ZPH10_ROOT at it, installs a report port that appends to setup_reports and resets
 * the axis, drive, job and coordinate records; TearDown puts default ports back and deletes the
 * tree. The byte_writer methods append to one vector and return the writer, so a whole record can
 * be written as one chained expression.
 */
#include "setup_fixture.h"

#include "zph10/setup/setup_ports.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::vector<std::string> setup_reports;

namespace {

void record_report(int kind, const char* text) {
    // load_tool_file ends with a SETUP_REPORT_CLEAR that carries a null text; dropping it keeps
    // setup_reports empty after a clean load, which several tests check.
    if (kind != SETUP_REPORT_CLEAR && text) setup_reports.push_back(text);
}

// The control's settings of the shared setup-file code.
void reset_setup_settings() {
    setup_load_options = setup_load_options_t{};
    set_setup_machine_letter('m');
    set_config_card_identity(0, false);
}

} // namespace

void SetupTest::SetUp() {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable array and not
    // a pointer to a literal.
    char templ[] = "/tmp/zph10_setup_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root = templ;
    setenv("ZPH10_ROOT", root.c_str(), 1);
    home_native = root + "/c/zph10/";
    fs::create_directories(home_native);
    setup_reports.clear();
    {
        setup_ports ports;
        ports.report = record_report;
        install_setup_ports(ports);
    }
    machine_info_alloc();
    parameters_changed = 0;
    for (auto& a : axis_info)
        a = axis_info_t{};
    for (auto& p : PID_info)
        p = PID_info_t{};
    for (auto& d : drive_info)
        d = drive_info_t{};
    control_info = control_info_t{};
    control_info.default_units_of_measure = 20;
    lan_path[0] = 0;
    cfg_model[0] = 0;
    wcs_data = wcs_data_t{};
    job_data = job_data_t{};
    firmware_downloaded_at_startup = 0;
    reset_setup_settings();
}

void SetupTest::TearDown() {
    install_setup_ports(setup_ports{});
    reset_setup_settings();
    std::error_code ec;
    // The owner bits go back on the root first, because a directory without write and search
    // permission cannot be emptied. The error_code forms keep a failed cleanup from throwing.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
}

std::string SetupTest::native(const std::string& name) const {
    return home_native + name;
}

bool SetupTest::exists(const std::string& name) const {
    return fs::exists(native(name));
}

std::vector<uint8_t> SetupTest::read_file(const std::string& name) const {
    std::ifstream in(native(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void SetupTest::write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(native(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> SetupTest::home_listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home_native))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to make listings
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

bool SetupTest::reported(const std::string& text) const {
    for (const auto& r : setup_reports)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

byte_writer& byte_writer::u8(unsigned v) {
    b.push_back(uint8_t(v));
    return *this;
}

byte_writer& byte_writer::i16(int v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
    return *this;
}

byte_writer& byte_writer::i32(long v) {
    // The low byte goes first, and the shift works on an unsigned value so that negative numbers
    // keep their two's complement bytes: 1000 gives E8 03 00 00, -1 gives FF four times.
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t((static_cast<unsigned long>(v) >> (8 * i)) & 0xFF));
    return *this;
}

byte_writer& byte_writer::f32(float v) {
    uint32_t u;
    // The bit pattern is copied, not converted: 1.0f becomes 0x3F800000 and is written as 00 00 80
    // 3F.
    std::memcpy(&u, &v, 4);
    return i32(long(u));
}

byte_writer& byte_writer::f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(uint8_t(u >> (8 * i)));
    return *this;
}

byte_writer& byte_writer::text(const std::string& s, size_t width) {
    // A string longer than width is cut without a terminator; a shorter one is filled up with zero
    // bytes.
    for (size_t i = 0; i < width; ++i)
        b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
    return *this;
}

byte_writer& byte_writer::zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
}

byte_writer& byte_writer::raw(const std::vector<uint8_t>& bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
}

uint16_t reference_crc(const std::vector<uint8_t>& body) {
    auto feed = [](uint16_t crc, uint8_t byte) {
        crc ^= uint16_t(byte << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
        return crc;
    };
    uint16_t crc = 0;
    size_t i = 0;
    // Each pair is fed with its second byte first, so the stored bytes 34 12 enter as 12, then 34.
    // An odd last byte is fed alone.
    for (; i + 1 < body.size(); i += 2) {
        crc = feed(crc, body[i + 1]);
        crc = feed(crc, body[i]);
    }
    if (i < body.size()) crc = feed(crc, body[i]);
    return crc;
}

double read_f64(const std::vector<uint8_t>& b, size_t off) {
    uint64_t u = 0;
    // Working down from the highest byte leaves b[off] in the lowest place. The caller must have
    // eight bytes from off onwards.
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | b[off + i];
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

int read_i16(const std::vector<uint8_t>& b, size_t off) {
    // The cast restores the sign: FF FF reads as -1, not 65535.
    return int16_t(b[off] | (b[off + 1] << 8));
}
