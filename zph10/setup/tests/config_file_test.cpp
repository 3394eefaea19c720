/*
 * Builds configuration images byte by byte, without the encoders under test, and checks what
 * load_config_file and save_config_file make of them. The record builders fill a body, with_crc
 * appends a checksum from reference_crc, and current_file or version_510_file puts the header in
 * front. Tests place an image in the test's home directory, load it and compare the global
 * records, the parameters, the reports and the files left behind. Loading can change parameters
 * and write files back, so the parameters and options set before a load are part of a test's
 * input.
 */
#include "setup_fixture.h"

#include "zph10/base/safe_write.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// One axis record written field by field at the file's offsets.
std::vector<uint8_t> axis_record(char label, double base, double accel) {
    // The label takes one byte, so the doubles sit unaligned: slow jog at offset 1, accel at 49,
    // delta vmax at 65. With base 200, fast jog is 201 and counts per unit 205, so a swapped field
    // shows up as a wrong value.
    byte_writer w;
    w.u8(uint8_t(label));
    for (int i = 0; i < 6; ++i) // slow, fast, max, pitch, lash, counts per unit
        w.f64(base + i);
    w.f64(accel).f64(base + 7).f64(base + 8); // accel, deadstart, delta vmax
    w.i16(8000).u8(1).u8(2).u8(3).u8(4).u8(1).u8(1).u8(0);
    w.f64(10.5).f64(11.5).f64(12.5).zeros(6);
    EXPECT_EQ(w.size(), 112u);
    return w.b;
}

// Seven words take 14 bytes and 32 zero bytes fill the record to 46. Ki is the argument because
// the old-file steps rescale it, and different values tell the axes apart.
std::vector<uint8_t> pid_record(int ki) {
    byte_writer w;
    w.i16(256).i16(100).i16(5).i16(ki).i16(7).i16(512).i16(9).zeros(32);
    return w.b;
}

// The two console arguments fill the bytes at offsets 6 and 7. The low bytes of 500.0 that follow
// are zero, so 14 and 0 also read as a 32-bit 14 in the old layout.
std::vector<uint8_t> control_record(int console_word_lo, int console_word_hi) {
    byte_writer w;
    w.i16(21).i16(20).i16(1).u8(unsigned(console_word_lo)).u8(unsigned(console_word_hi));
    w.f64(500.0).f64(4000.0).i16(1).i16(2).i16(0).i32(60000).zeros(32);
    EXPECT_EQ(w.size(), 66u);
    return w.b;
}

std::vector<uint8_t> drive_record() {
    byte_writer w;
    w.i16(4).i16(10).i16(30).f64(1.5).f64(2.5).f64(3.5).f64(4.5).f64(5.5).zeros(4);
    return w.b;
}

// The sum covers the body and not the header, so a test that edits body bytes has to pass them
// through here again to get beyond the checksum test.
std::vector<uint8_t> with_crc(const std::vector<uint8_t>& body) {
    byte_writer w;
    w.raw(body).i16(reference_crc(body));
    return w.b;
}

// Tables have sixteen slots, five filled and eleven zeroed: 1792 bytes of axes, 736 of PID, 152 of
// control record, gap and path, 800 of drives and 580 of zeros make 4060. Slot i gets base 100 x
// (i + 1), so axis 1 starts at 200.
std::vector<uint8_t> current_file(const std::string& model, double accel) {
    byte_writer body;
    const char labels[] = {'X', 'Y', 'Z', 'A', 'N'};
    for (int i = 0; i < 16; ++i)
        body.raw(i < 5 ? axis_record(labels[i], 100.0 * (i + 1), accel)
                       : std::vector<uint8_t>(112));
    for (int i = 0; i < 16; ++i)
        body.raw(i < 5 ? pid_record(300 + i) : std::vector<uint8_t>(46));
    body.raw(control_record(4, 0)).zeros(20).text("f:\\jobs\\", 66);
    for (int i = 0; i < 16; ++i)
        body.raw(i < 5 ? drive_record() : std::vector<uint8_t>(50));
    body.zeros(580);
    EXPECT_EQ(body.size(), 4060u);
    byte_writer file;
    file.text("ZPH10 " + model + " v. 2.38 setup file for KRN4 serial number 4711 \r\n\x1a", 80);
    file.raw(with_crc(body.b));
    return file.b;
}

// A generation-7 file of version 5.10: 40-byte header, 716-byte body.
std::vector<uint8_t> version_510_file() {
    // Tables have four slots here, and there is neither a LAN path nor a drive table: 448 bytes of
    // axes, 184 of PID and 66 of control leave 18 zero bytes up to 716.
    byte_writer body;
    for (int i = 0; i < 4; ++i) {
        auto rec = axis_record("XYZA"[i], 10.0, 0.2);
        std::memset(rec.data() + 65, 0, 8); // delta vmax 0
        body.raw(rec);
    }
    // Scaled by 256, a Ki of 100 still fits 16 bits and 300 does not, so both outcomes of the
    // conversion are covered.
    for (int i = 0; i < 4; ++i)
        body.raw(pid_record(i == 0 ? 100 : 300));
    // Old console field: a 32-bit 14 at offset 6; reserved word 24 holds P6.
    auto control = control_record(14, 0);
    control[24] = 1;
    body.raw(control);
    body.zeros(716 - body.size());
    byte_writer file;
    file.text("ZPH7 Dazi v. 5.10 setup file\r\n\x1a", 40).raw(with_crc(body.b));
    return file.b;
}

} // namespace

using ConfigFile = SetupTest;

TEST_F(ConfigFile, CurrentFileLoadsAndRoundTripsByteForByte) {
    machine_info->p[35] = 7; // no spindle-encoder slot among the axes
    auto bytes = current_file("MC-4", 0.3);
    write_file("zph10m.cfg", bytes);
    ASSERT_EQ(load_config_file(HOME), CFG_LOADED);
    EXPECT_NEAR(config_file_version, 1002.38, 1e-9);
    EXPECT_STREQ(cfg_model, "MC-4");
    EXPECT_EQ(control_info.console_index, 4);
    EXPECT_EQ(axis_letter(2), 'Z');
    EXPECT_DOUBLE_EQ(axis_info[1].fast_jog, 201.0);
    EXPECT_DOUBLE_EQ(axis_info[1].counts_per_unit, 205.0);
    EXPECT_EQ(axis_info[0].encoder_counts, 8000);
    EXPECT_EQ(axis_info[0].plus_home_input, 4);
    EXPECT_DOUBLE_EQ(axis_info[3].tilt_c, 12.5);
    EXPECT_EQ(PID_info[4].Ki, 304);
    EXPECT_EQ(PID_info[0].Kd, 512);
    EXPECT_EQ(drive_info[2].offset_angle, 30);
    EXPECT_DOUBLE_EQ(drive_info[2].ff_kp, 5.5);
    EXPECT_EQ(control_info.display_units_of_measure, 21);
    EXPECT_EQ(control_info.screen_blank_ms, 60000);
    EXPECT_STREQ(lan_path, "f:\\jobs\\");
    EXPECT_DOUBLE_EQ(max_accel_time, 0.3);

    // The serial text in the header comes from the program, not from the loaded file; without this
    // identity the saved header would differ from the image.
    set_config_card_identity(4711, false);
    ASSERT_TRUE(save_config_file(HOME));
    EXPECT_EQ(read_file("zph10m.cfg"), bytes);
}

TEST_F(ConfigFile, PlcTypeOutsideItsRangeIsReportedAndTheDefaultUsed) {
    // The port takes a plain function pointer, so the lambda cannot capture anything and needs a
    // static string to write to.
    static std::string reported;
    const setup_ports before = installed_setup_ports();
    {
        // Installing replaces the whole record, so the change is made on a copy that keeps the
        // other entries.
        setup_ports ports = before;
        ports.report = [](int, const char* text) {
            if (text) reported = text;
        };
        install_setup_ports(ports);
    }
    for (int plc_type : {-1, 4, 300}) {
        auto bytes = current_file("MC-4", 0.3);
        std::vector<uint8_t> body(bytes.begin() + 80, bytes.begin() + 80 + 4060);
        // Sixteen axis records, sixteen PID records and 4 bytes give offset 2532. The word is
        // stored low byte first: -1 becomes FF FF, 300 becomes 2C 01. The checksum is rebuilt
        // afterwards, since a stale one would give CFG_CHECKSUM_ERROR instead of a loaded file.
        const int at = 16 * 112 + 16 * 46 + 4; // the control record's PLC type word
        body[at] = uint8_t(plc_type & 0xFF);
        body[at + 1] = uint8_t((plc_type >> 8) & 0xFF);
        bytes.resize(80);
        const auto rest = with_crc(body);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        write_file("zph10m.cfg", bytes);
        reported.clear();
        ASSERT_EQ(load_config_file(HOME), CFG_LOADED) << plc_type;
        EXPECT_EQ(control_info.plc_type, 0) << plc_type;
        EXPECT_NE(reported.find(std::to_string(plc_type)), std::string::npos) << reported;
    }
    install_setup_ports(before);
    write_file("zph10m.cfg", current_file("MC-4", 0.3));
    ASSERT_EQ(load_config_file(HOME), CFG_LOADED);
    EXPECT_EQ(control_info.plc_type, 1); // a valid type is kept
}

TEST_F(ConfigFile, DamagedFilesFail) {
    // The checksum follows 80 header and 4060 body bytes, at 4140 and 4141. One flipped bit in
    // body byte 1000 must be noticed, and a file of 2000 bytes ends inside the body, which counts
    // as a read error and not as a checksum error.
    auto bytes = current_file("MC-4", 0.3);
    auto changed = bytes;
    changed[80 + 1000] ^= 1;
    auto swapped = bytes;
    std::swap(swapped[4140], swapped[4141]);
    auto no_product = bytes;
    std::memcpy(no_product.data(), "XYZ", 3);
    auto short_file = std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2000);
    byte_writer too_old;
    too_old.text("ZPH7 Dazi v. 3.50 setup file", 40).zeros(800);

    struct {
        const char* what;
        std::vector<uint8_t> file;
        int status;
    } cases[] = {
        {"body byte changed", changed, CFG_CHECKSUM_ERROR},
        {"checksum bytes swapped", swapped, CFG_CHECKSUM_ERROR},
        {"no product letters", no_product, CFG_READ_ERROR},
        {"truncated body", short_file, CFG_READ_ERROR},
        {"generation 7 below 4.00", too_old.b, CFG_OUT_OF_DATE},
    };
    for (const auto& c : cases) {
        write_file("zph10m.cfg", c.file);
        EXPECT_EQ(load_config_file(HOME), c.status) << c.what;
    }
    std::remove(native("zph10m.cfg").c_str());
    EXPECT_EQ(load_config_file(HOME), CFG_OPEN_ERROR);
}

TEST_F(ConfigFile, Generation7FileTakesEveryMigration) {
    machine_info->p[35] = 7;
    write_file("zph10m.cfg", version_510_file());
    ASSERT_EQ(load_config_file(HOME), CFG_LOADED);
    EXPECT_NEAR(config_file_version, 5.10, 1e-9);
    EXPECT_STREQ(lan_path, "e:\\zph10\\ncfiles\\");
    EXPECT_DOUBLE_EQ(machine_info->p[6], 1.0);
    // The stored minimum and maximum spindle speeds, 500 and 4000, turn into the ratio 0.125 in
    // p[65]; the minimum itself is then cleared, as checked below.
    EXPECT_DOUBLE_EQ(machine_info->p[65], 500.0 / 4000.0);
    // Console word 14: index 4, option 1; then the first row of type 4.
    EXPECT_EQ(control_info.console_option, 1);
    EXPECT_EQ(control_info.console_index, 1);
    EXPECT_STREQ(cfg_model, "MC-2  9.4\"");
    EXPECT_DOUBLE_EQ(axis_info[0].delta_vmax, 3.0); // inch machine units
    // Loading multiplies the old Ki by 256: 100 gives 25600, while 300 would give 76800 and is
    // limited to 65535. The field is a signed word, so the limit is compared after a cast to
    // unsigned.
    EXPECT_EQ(PID_info[0].Ki, 100 * 256);
    EXPECT_EQ(uint16_t(PID_info[1].Ki), 65535);
    EXPECT_DOUBLE_EQ(control_info.spindle_min_high, 0.0);
    EXPECT_EQ(axis_info[0].screw_comp, 0);
    // The old file has no drive records and no slot for axis 4, so the values from here on are
    // defaults; 40960 is 5 x 8192.
    EXPECT_EQ(drive_info[0].motor_poles, 6);
    EXPECT_EQ(drive_info[0].drive_current, 0);
    EXPECT_EQ(drive_info[4].motor_poles, 0);
    EXPECT_EQ(axis_info[4].label, 'N');
    EXPECT_EQ(axis_info[4].encoder_counts, 8192);
    EXPECT_DOUBLE_EQ(axis_info[4].counts_per_unit, 40960.0);
    // Parameters changed by the migration were written.
    EXPECT_TRUE(exists("zph10m.prm"));
    EXPECT_EQ(parameters_changed, 0);
}

TEST_F(ConfigFile, CurrentFileTakesNoMigration) {
    // The starting 0.7 differs from 500 / 4000 = 0.125, so a speed step run by mistake would show.
    // The minimum speed, screw compensation and motor poles in the file also differ from what the
    // old-file steps would set.
    machine_info->p[6] = 0;
    machine_info->p[65] = 0.7;
    write_file("zph10m.cfg", current_file("MC-4", 0.3));
    ASSERT_EQ(load_config_file(HOME), CFG_LOADED);
    EXPECT_DOUBLE_EQ(machine_info->p[65], 0.7);
    EXPECT_DOUBLE_EQ(control_info.spindle_min_high, 500.0);
    EXPECT_EQ(axis_info[0].screw_comp, 1);
    EXPECT_EQ(drive_info[0].motor_poles, 4);
    EXPECT_FALSE(exists("zph10m.prm"));
}

TEST_F(ConfigFile, MaxAccelTimeIsLimited) {
    // The test double leaves out the axis equal to p[35] & 7. The value 7 matches none of axes 0
    // to 4, so X, Y, Z and A count as driven.
    machine_info->p[35] = 7;
    for (auto [accel, expected] : {std::pair{0.005, 0.01}, {2.5, 1.0}}) {
        write_file("zph10m.cfg", current_file("MC-4", accel));
        ASSERT_EQ(load_config_file(HOME), CFG_LOADED);
        EXPECT_DOUBLE_EQ(max_accel_time, expected);
    }
}

TEST_F(ConfigFile, LegacyFileReplacedOnlyOnceTheNewOneIsWritten) {
    auto legacy = current_file("MC-4", 0.3);
    write_file("zph10.cfg", legacy);
    // The new file cannot be put in place: the write fails.
    safe_write_fault(SAFE_FAULT_RENAME);
    // The load itself still succeeds, because the records in memory are complete. The failed
    // write-back is reported, and the legacy file must survive as the one copy on disk.
    ASSERT_EQ(load_config_file(HOME), CFG_LOADED);
    safe_write_fault(SAFE_FAULT_NONE);
    EXPECT_TRUE(exists("zph10.cfg"));
    EXPECT_FALSE(exists("zph10m.cfg"));
    EXPECT_TRUE(reported("@OPEN_ERROR_SAVING_CFG_MESSAGE") ||
                reported("@WRITE_ERROR_SAVING_CFG_MESSAGE"));

    write_file("zph10m.cfg", current_file("MC-3", 0.3)); // the legacy one wins
    ASSERT_EQ(load_config_file(HOME), CFG_LOADED);
    EXPECT_STREQ(cfg_model, "MC-4");
    EXPECT_FALSE(exists("zph10.cfg"));
    auto written = read_file("zph10m.cfg");
    ASSERT_EQ(written.size(), 4142u);
    // The comparison starts behind the header, whose serial text follows the identity set in the
    // program rather than the legacy file.
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 80, written.end()),
              std::vector<uint8_t>(legacy.begin() + 80, legacy.end()));
}

TEST_F(ConfigFile, ReadOnlyFileStaysReadOnly) {
    write_file("zph10m.cfg", current_file("MC-4", 0.3));
    chmod(native("zph10m.cfg").c_str(), 0444);
    ASSERT_EQ(load_config_file(HOME), CFG_LOADED);
    axis_info[0].slow_jog = 77.0;
    ASSERT_TRUE(save_config_file(HOME));
    struct stat st;
    ASSERT_EQ(stat(native("zph10m.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u); // group and other keep their bits
    // Slow jog of axis 0 lies right behind the label byte. The new value proves that the file was
    // rewritten although its mode bits are unchanged.
    EXPECT_DOUBLE_EQ(read_f64(read_file("zph10m.cfg"), 80 + 1), 77.0);
}

TEST_F(ConfigFile, HeaderCarriesCardIdentity) {
    std::strcpy(cfg_model, "Keyboard");
    set_config_card_identity(99, true);
    ASSERT_TRUE(save_config_file(HOME));
    auto bytes = read_file("zph10m.cfg");
    // The field is zero-filled, so reading it as a C string stops after the 1A byte.
    std::string header(reinterpret_cast<const char*>(bytes.data()));
    EXPECT_EQ(header, "ZPH10 Keyboard v. 2.38 setup file for KRN4 serial number 99*\r\n\x1a");
    // The identity is program-wide state that outlives the test, so it goes back to 0.
    set_config_card_identity(0, false);
}

TEST_F(ConfigFile, HeaderCarriesAFixedSerialText) {
    std::strcpy(cfg_model, "Keyboard");
    set_config_serial_text("????????????");
    ASSERT_TRUE(save_config_file(HOME));
    auto bytes = read_file("zph10m.cfg");
    // With an 8-letter model and a 12-character serial the text has 72 characters, which leaves
    // room for the terminator in the 80-byte field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())),
              "ZPH10 Keyboard v. 2.38 setup file for KRN4 serial number ????????????\r\n\x1a");
    EXPECT_EQ(bytes.size(), 4142u);
}

TEST_F(ConfigFile, WithoutWriteBackAnOldLegacyFileLoadsAndNothingIsWritten) {
    // A legacy name and a version below 6.03 would each write a file back.
    setup_load_options.write_back = false;
    write_file("zph10.cfg", version_510_file());
    // Taken after the legacy file is in place, so a file the load adds or removes shows up as a
    // difference.
    auto before = home_listing();
    ASSERT_EQ(load_config_file(HOME), CFG_LOADED);
    EXPECT_EQ(machine_info->p[6], 1); // the parameter steps still run in memory
    EXPECT_EQ(home_listing(), before);
    EXPECT_EQ(read_file("zph10.cfg"), version_510_file());
}

TEST_F(ConfigFile, LatheSetReadsAndWritesItsOwnFile) {
    set_setup_machine_letter('t');
    // The mill file carries another model, which shows at once if the loader ignores the machine
    // letter.
    write_file("zph10m.cfg", current_file("MC-3", 0.3));
    write_file("zph10t.cfg", current_file("LC-5", 0.3));
    ASSERT_EQ(load_config_file(HOME), CFG_LOADED);
    EXPECT_STREQ(cfg_model, "LC-5");
    axis_info[1].fast_jog = 55.0;
    ASSERT_TRUE(save_config_file(HOME));
    // Axis 1 begins at 80 + 112; the label byte and the 8 bytes of slow jog come before fast jog,
    // hence 9.
    EXPECT_DOUBLE_EQ(read_f64(read_file("zph10t.cfg"), 80 + 112 + 9), 55.0);
    EXPECT_EQ(read_file("zph10m.cfg"), current_file("MC-3", 0.3));
}
