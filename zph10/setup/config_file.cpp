// The configuration file zph10m.cfg: axis, servo, drive and control records.
// It asks nothing of the executive: the driven-axis answer comes from
// config_axis_driven, supplied by the library the program links.
#include "zph10/setup/setup_files.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_report.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Body offsets of the current layout.
constexpr size_t BODY_AXIS = 0;
// The asserts below fix the sizes: 448 / 4 gives 112 bytes per axis record, and 1792 / 112 gives
// 16 axis slots in the current file against 4 in the old one.
constexpr size_t BODY_PID = 1792;
constexpr size_t BODY_CONTROL = 2528;
constexpr size_t BODY_LAN = 2614;
constexpr size_t BODY_DRIVE = 2680;
static_assert(BODY_PID == BODY_AXIS + FILE_AXES * AXIS_INFO_SIZE);
static_assert(BODY_CONTROL == BODY_PID + FILE_AXES * PID_INFO_SIZE);
static_assert(BODY_LAN == BODY_CONTROL + CONTROL_INFO_SIZE + 20);
static_assert(BODY_DRIVE == BODY_LAN + LAN_PATH_SIZE);
static_assert(CFG_BODY_SIZE == BODY_DRIVE + FILE_AXES * DRIVE_INFO_SIZE + 580);
static_assert(CFG_FILE_SIZE == 4142);

// Old layout (files older than 8.20).
constexpr size_t OLD_BODY_SIZE = 1564;
// This body stops two bytes short of OLD_LAN, so it carries neither a LAN path nor drive records.
constexpr size_t OLDEST_BODY_SIZE = 716; // files older than 5.11
constexpr size_t OLD_AXIS = 0;
constexpr size_t OLD_PID = 448;
constexpr size_t OLD_CONTROL = 632;
constexpr size_t OLD_LAN = 718;
constexpr size_t OLD_DRIVE = 784;
constexpr int OLD_AXES = 4;
static_assert(OLD_PID == OLD_AXIS + OLD_AXES * AXIS_INFO_SIZE);
static_assert(OLD_CONTROL == OLD_PID + OLD_AXES * PID_INFO_SIZE);
static_assert(OLD_BODY_SIZE == OLD_DRIVE + OLD_AXES * DRIVE_INFO_SIZE + 580);

// Goes into the header text that save_config_file writes; it reads as serial number 0 until one of
// the two setters below runs.
char serial_text[24] = "0 ";

} // namespace

void set_config_card_identity(unsigned long system_id, bool answer_negative) {
    // A 64-bit number takes at most 20 digits, so with the mark and the terminator it fits the 24
    // bytes.
    std::snprintf(serial_text, sizeof serial_text, "%lu%c", system_id, answer_negative ? '*' : ' ');
}

void set_config_serial_text(const char* text) {
    assert(text != nullptr && std::strlen(text) < sizeof serial_text);
    std::snprintf(serial_text, sizeof serial_text, "%s", text);
}

namespace {

// A message on a line of its own, whether or not its text ends one (an
// untranslated key does not).
void print_line(const char* text) {
    const size_t n = std::strlen(text);
    // The text is passed as an argument and not as the format, so a percent sign in a translation
    // prints as it stands.
    std::printf(n > 0 && text[n - 1] == '\n' ? "%s" : "%s\n", text);
}

void print_load_failure(int status) {
    switch (status) {
    case CFG_OPEN_ERROR:
        print_line(tr("@OPEN_ERROR_LOADING_CFG_MESSAGE"));
        break;
    case CFG_READ_ERROR:
        print_line(tr("@READ_ERROR_LOADING_CFG_MESSAGE"));
        break;
    case CFG_OUT_OF_DATE:
        print_line(tr("@OUT_OF_DATE_MESSAGE_1"));
        print_line(tr("@OUT_OF_DATE_MESSAGE_2"));
        print_line(tr("@OUT_OF_DATE_MESSAGE_3"));
        break;
    case CFG_NO_MEMORY:
        print_line(tr("@OUT_OF_MEMORY"));
        break;
    case CFG_CHECKSUM_ERROR:
        print_line(tr("@CHECKSUM_ERROR_LOADING_MESSAGE"));
        break;
    default:
        break;
    }
    std::fflush(stdout);
}

// Copies an old body (four axes) into the current layout.
void old_body_to_current(const uint8_t* old, uint8_t* body) {
    // The records have the same size and field offsets in both layouts, so they are copied as raw
    // bytes. Whatever is not copied stays zero, because the caller hands over a cleared body.
    for (int i = 0; i < OLD_AXES; ++i) {
        std::memcpy(body + BODY_AXIS + i * AXIS_INFO_SIZE, old + OLD_AXIS + i * AXIS_INFO_SIZE,
                    AXIS_INFO_SIZE);
        std::memcpy(body + BODY_PID + i * PID_INFO_SIZE, old + OLD_PID + i * PID_INFO_SIZE,
                    PID_INFO_SIZE);
        std::memcpy(body + BODY_DRIVE + i * DRIVE_INFO_SIZE, old + OLD_DRIVE + i * DRIVE_INFO_SIZE,
                    DRIVE_INFO_SIZE);
    }
    std::memcpy(body + BODY_CONTROL, old + OLD_CONTROL, CONTROL_INFO_SIZE);
    std::memcpy(body + BODY_LAN, old + OLD_LAN, LAN_PATH_SIZE);
    // Slots 4 and up did not exist in the old layout. They get the letter N, which makes them
    // absent, and consistent scaling: 8192 counts times a pitch of 5.0 is 40960 counts per unit.
    for (int i = OLD_AXES; i < FILE_AXES; ++i) {
        axis_info_t a{};
        a.label = 'N';
        a.encoder_counts = 8192;
        a.pitch = 5.0;
        a.counts_per_unit = 40960.0;
        encode_axis_info(a, body + BODY_AXIS + i * AXIS_INFO_SIZE);
    }
}

// Brings the decoded records up to date. Each step tests the version by itself, so a 5.00 file
// passes through every one of them in ascending order. The records must be decoded and
// machine_info allocated before the call, since steps change both. parameters_changed makes the
// caller write the parameter file.
void apply_generation7_migrations(double v, const uint8_t* body) {
    if (version_below(v, 5.11)) parameters_changed = 1; // lan_path and P6, done while copying
    if (version_below(v, 5.13)) {
        int32_t c = le::get_i32(body, BODY_CONTROL + 6);
        control_info.console_index = uint8_t(c % 10);
        control_info.console_option = c > 10 ? 1 : 0;
    }
    if (version_below(v, 5.17)) {
        // A zero maximum would store a NaN ratio that no limit can catch.
        if (control_info.spindle_max_high != 0.0)
            machine_info->p[65] = control_info.spindle_min_high / control_info.spindle_max_high;
        parameters_changed = 1;
    }
    if (version_below(v, 5.24)) {
        // The two minimums are the same length, 3.0 inches being 76.2 mm.
        double least = units_index() == 1 ? 76.2 : 3.0;
        for (auto& a : axis_info)
            if (a.delta_vmax < least) a.delta_vmax = least;
    }
    if (version_below(v, 6.00)) {
        for (auto& p : PID_info) {
            // The scaled gain uses the full unsigned 16-bit range but lives in a signed field: a
            // Ki of 200 becomes 51200 and is stored as -14336, so a reader has to take the bits as
            // unsigned. A Ki of 256 would give 65536 and is held at 65535.
            int32_t k = int32_t(p.Ki) * 256;
            if (k > 65535) k = 65535;
            p.Ki = int16_t(uint16_t(k));
        }
        parameters_changed = 1;
    }
    if (version_below(v, 6.02)) {
        control_info.spindle_min_high = 0.0;
        parameters_changed = 1;
    }
    if (version_below(v, 6.03)) {
        for (auto& a : axis_info)
            a.screw_comp = 0;
        parameters_changed = 1;
    }
    if (version_below(v, 7.10)) {
        // Whatever was decoded for the drives is dropped here; the first four axes restart with
        // six motor poles and the others with zeros.
        for (int i = 0; i < SETUP_AXES; ++i)
            drive_info[i] = drive_info_t{};
        for (int i = 0; i < 4; ++i)
            drive_info[i].motor_poles = 6;
    }
}

void compute_max_accel_time() {
    // Finds the longest acceleration time of the driven axes, kept within 0.01 to 1.0. Times of
    // 0.25 and 0.4 give 0.4, while 1.5 gives 1.0. A NaN fails the comparison and is passed over.
    max_accel_time = 0.01;
    for (int axis = 0; axis < SETUP_AXES; ++axis)
        if (config_axis_driven(axis) && axis_info[axis].accel > max_accel_time)
            max_accel_time = axis_info[axis].accel;
    if (max_accel_time > 1.0) max_accel_time = 1.0;
    // This covers undriven axes too, so after a load no axis has a zero scale.
    for (auto& a : axis_info)
        if (a.counts_per_unit == 0.0) a.counts_per_unit = 1.0;
}

// Reads header, body and checksum from an open file and fills the global records. Version, length
// and checksum are tested before any record is decoded, so a damaged file leaves the axis, servo,
// drive and control records as they were; config_file_version and cfg_model may already have
// changed by then. The caller closes the file.
int load_config_body(FILE* f, const char* dir) {
    // The two extra bytes hold the checksum that follows the body. The parentheses clear the
    // buffers, which the conversion from the old layout relies on for fields it does not fill.
    std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[CFG_BODY_SIZE + 2]());
    std::unique_ptr<uint8_t[]> old(new (std::nothrow) uint8_t[OLD_BODY_SIZE + 2]());
    if (!body || !old) return CFG_NO_MEMORY;

    char header[CFG_HEADER_SIZE + 1] = {};
    if (std::fread(header, 1, CFG_HEADER_SIZE, f) != CFG_HEADER_SIZE) return CFG_READ_ERROR;
    double v = parse_header_version(header);
    if (v < 0) return CFG_READ_ERROR;
    config_file_version = v;
    if (version_below(v, 4.0)) return CFG_OUT_OF_DATE;
    // These files have a header of SETUP_HEADER_SIZE bytes. Reading it again from the start also
    // leaves the file position at the first body byte; without that the body would be read from
    // the wrong offset.
    if (version_below(v, 6.02)) {
        std::memset(header, 0, sizeof header);
        if (std::fseek(f, 0, SEEK_SET) != 0 ||
            std::fread(header, 1, SETUP_HEADER_SIZE, f) != SETUP_HEADER_SIZE)
            return CFG_READ_ERROR;
    }
    parse_header_model(header, cfg_model);

    bool old_layout = version_below(v, 8.20);
    size_t size = version_below(v, 5.11) ? OLDEST_BODY_SIZE
                  : old_layout           ? OLD_BODY_SIZE
                                         : CFG_BODY_SIZE;
    uint8_t* buffer = old_layout ? old.get() : body.get();
    if (std::fread(buffer, 1, size + 2, f) != size + 2) return CFG_READ_ERROR;
    // The checksum covers the body alone, in the layout it was stored in, so it has to be tested
    // before the conversion to the current layout.
    if (setup_crc16(buffer, size) != le::get_u16(buffer, size)) return CFG_CHECKSUM_ERROR;
    if (old_layout) old_body_to_current(old.get(), body.get());

    const uint8_t* b = body.get();
    for (int i = 0; i < SETUP_AXES; ++i) {
        decode_axis_info(b + BODY_AXIS + i * AXIS_INFO_SIZE, axis_info[i]);
        decode_pid_info(b + BODY_PID + i * PID_INFO_SIZE, PID_info[i]);
        decode_drive_info(b + BODY_DRIVE + i * DRIVE_INFO_SIZE, drive_info[i]);
    }
    decode_control_info(b + BODY_CONTROL, control_info);
    // The machine setup knows PLC types 0..3 only: another value would reach
    // the card announcement unchecked.
    if (control_info.plc_type < 0 || control_info.plc_type > 3) {
        char text[96];
        std::snprintf(text, sizeof text,
                      setup_format("@PLC_TYPE_INVALID_FMT",
                                   "PLC type %d in the configuration is not valid; 0 is used"),
                      int(control_info.plc_type));
        setup_report(SETUP_REPORT_SHOW_AND_STATUS, text);
        control_info.plc_type = 0;
    }
    // The code below and the migrations write into machine_info->p, so it must exist from here on.
    if (!machine_info && machine_info_alloc() != 0) return CFG_NO_MEMORY;
    if (version_below(v, 5.11)) {
        std::snprintf(lan_path, sizeof lan_path, "%s", "e:\\zph10\\ncfiles\\");
        // In these files the value of parameter 6 sits in the control record.
        machine_info->p[6] = control_info.reserved_24;
    } else {
        std::memcpy(lan_path, b + BODY_LAN, LAN_PATH_SIZE);
        lan_path[LAN_PATH_SIZE - 1] = 0;
    }

    apply_generation7_migrations(v, b);
    // With write_back off the migrated values stay in memory and the parameter file is left alone.
    if (parameters_changed && setup_load_options.write_back) save_parameter_file(dir);

    // In files below 5.25 the stored number is a console type, so name and type together find the
    // row. From 5.25 on the stored number is ignored and the row comes from the model name alone.
    // Both lookups replace cfg_model with the full row name: "MC-2" gives row 1 and becomes the
    // 9.4 inch name.
    if (version_below(v, 5.25))
        control_info.console_index = uint8_t(
            console_lookup_by_name_and_type(cfg_model, control_info.console_index, cfg_model));
    else
        control_info.console_index = uint8_t(console_lookup(cfg_model, cfg_model));

    compute_max_accel_time();
    return CFG_LOADED;
}

} // namespace

int load_config_file(const char* dir) {
    bool legacy = false;
    const std::string path = setup_load_path(dir, "cfg", setup_file_name("cfg"), &legacy);
    FILE* f = osi_fopen(path.c_str(), "rb");
    int status = CFG_OPEN_ERROR;
    if (f) {
        status = load_config_body(f, dir);
        osi_fclose(f);
    }
    // On success, a file found under its legacy name is saved under the current one, and the
    // legacy file is removed only when that save succeeds, so a failed write does not lose the
    // configuration.
    if (status != CFG_LOADED) {
        print_load_failure(status);
        const int problem = status == CFG_OUT_OF_DATE ? SETUP_FILE_OUT_OF_DATE
                            : status == CFG_CHECKSUM_ERROR
                                ? SETUP_FILE_DAMAGED
                                : setup_file_problem_of(path, CFG_FILE_SIZE, f != nullptr);
        // Lack of memory says nothing about the file, so no file fault is reported for it.
        if (status != CFG_NO_MEMORY)
            setup_report_file_fault(path, problem, SETUP_FAULT_CANNOT_START);
    } else if (legacy && setup_load_options.write_back && save_config_file(dir))
        setup_remove_legacy(dir, "cfg");
    setup_report(SETUP_REPORT_CLEAR, nullptr);
    return status;
}

bool save_config_file(const char* dir) {
    // The image starts as zeros, so axis slots beyond SETUP_AXES and the reserved stretches are
    // written as zeros.
    std::vector<uint8_t> image(CFG_FILE_SIZE, 0);
    setup_print_header(image.data(), CFG_HEADER_SIZE,
                       "ZPH10 %s v. %s setup file for KRN4 serial number %s\r\n\x1a", cfg_model,
                       ZPH_VERSION_TEXT, serial_text);
    uint8_t* body = image.data() + CFG_HEADER_SIZE;
    for (int i = 0; i < SETUP_AXES; ++i) {
        encode_axis_info(axis_info[i], body + BODY_AXIS + i * AXIS_INFO_SIZE);
        encode_pid_info(PID_info[i], body + BODY_PID + i * PID_INFO_SIZE);
        encode_drive_info(drive_info[i], body + BODY_DRIVE + i * DRIVE_INFO_SIZE);
    }
    encode_control_info(control_info, body + BODY_CONTROL);
    le::put_text(body, BODY_LAN, lan_path, LAN_PATH_SIZE);
    // Computed last, once all body fields are in place; a field encoded after this line would make
    // the next load fail with a checksum error.
    le::put_u16(body, CFG_BODY_SIZE, setup_crc16(body, CFG_BODY_SIZE));

    std::string name = setup_file_name("cfg");
    char text[300];
    std::snprintf(text, sizeof text,
                  setup_format("@CHANGE_ATTRIBUTES_FMT", "Could not change attributes of %s"),
                  name.c_str());
    int status = setup_replace_with_attributes(dir, name, image.data(), image.size(), text, text);
    // This return skips the closing SETUP_REPORT_CLEAR that the other outcomes reach.
    if (status == SETUP_WRITE_ATTRIBUTES) return false;
    if (status == SETUP_WRITE_OPEN_ERROR)
        setup_report(SETUP_REPORT_SHOW_AND_STATUS, tr("@OPEN_ERROR_SAVING_CFG_MESSAGE"));
    else if (status != SETUP_WRITE_OK)
        setup_report(SETUP_REPORT_SHOW_AND_STATUS, tr("@WRITE_ERROR_SAVING_CFG_MESSAGE"));
    setup_report(SETUP_REPORT_CLEAR, nullptr);
    return status == SETUP_WRITE_OK;
}
