/*
 * Loads and saves the binary configuration file, and loads the parameter and lathe tool files,
 * with the shared setup records as the common store. A configuration is read raw, checked by its
 * CRC, moved from an old body layout to the current one if need be, decoded into the records and
 * then corrected by the version steps; saving encodes the same records into one image. The lathe
 * tool loader keeps its records as raw bytes, and reads the parameters as well when an old library
 * needs them. Tables are allocated on first use and must exist before they are filled.
 */
#include "setupconv/conv_setup.h"

#include "setupconv/conv_console.h"
#include "setupconv/conv_files.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"
#include "zph10/setup/tool_files.h"
#include "zph10/shell/os_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

lathe_tool_table_t* lathe_tools = nullptr;
int tool_library_kind = 1;

namespace {

// Body offsets of the configuration file.
constexpr size_t BODY_AXIS = 0;
// The per-axis blocks have FILE_AXES slots, more than the four of the old layout, so these offsets
// differ from the OLD_ ones; the asserts tie them to the record sizes.
constexpr size_t BODY_PID = 1792;
constexpr size_t BODY_CONTROL = 2528;
constexpr size_t BODY_LAN = 2614;
constexpr size_t BODY_DRIVE = 2680;
static_assert(BODY_PID == BODY_AXIS + FILE_AXES * AXIS_INFO_SIZE);
static_assert(BODY_CONTROL == BODY_PID + FILE_AXES * PID_INFO_SIZE);
static_assert(BODY_DRIVE == BODY_LAN + LAN_PATH_SIZE);
static_assert(CFG_FILE_SIZE == 4142);

// Old layout (files older than 8.20; 716 bytes before 5.11).
constexpr size_t OLD_BODY_SIZE = 1564;
// 716 ends before OLD_LAN at 718, so a file of this size has no LAN path and no drive records;
// their bytes in the zero-filled buffer stay zero.
constexpr size_t OLDEST_BODY_SIZE = 716;
constexpr size_t OLD_PID = 448;
constexpr size_t OLD_CONTROL = 632;
constexpr size_t OLD_LAN = 718;
constexpr size_t OLD_DRIVE = 784;
constexpr int OLD_AXES = 4;
// Solved for the drive record this gives (1564 - 784 - 580) / 4 = 50 bytes. The last 580 bytes of
// the old body are not carried over.
static_assert(OLD_BODY_SIZE == OLD_DRIVE + OLD_AXES * DRIVE_INFO_SIZE + 580);

void report(const char* key)
{
    setup_report(SETUP_REPORT_SHOW_AND_STATUS, conv_text(key));
}

} // namespace

namespace {

void print_config_failure(int status)
{
    switch (status) {
    case CFG_OPEN_ERROR:
        std::printf("%s\n", conv_text("@OPEN_ERROR_LOADING_CFG_MESSAGE"));
        break;
    case CFG_READ_ERROR:
        std::printf("%s\n", conv_text("@READ_ERROR_LOADING_CFG_MESSAGE"));
        break;
    case CFG_OUT_OF_DATE:
        std::printf("%s%s%s\n", conv_text("@OUT_OF_DATE_MESSAGE_1"),
                    conv_text("@OUT_OF_DATE_MESSAGE_2"), conv_text("@OUT_OF_DATE_MESSAGE_3"));
        break;
    case CFG_CHECKSUM_ERROR:
        std::printf("%s\n", conv_text("@CHECKSUM_ERROR_LOADING_MESSAGE"));
        break;
    default:
        break;
    }
}

// An old body (four axes) in the current layout; the axes it lacks are not
// fitted.
void old_body_to_current(const uint8_t* old, uint8_t* body)
{
    // Records keep their size between the layouts and only their offsets change, so they are
    // copied whole without decoding.
    for (int i = 0; i < OLD_AXES; ++i) {
        std::memcpy(body + BODY_AXIS + i * AXIS_INFO_SIZE, old + i * AXIS_INFO_SIZE, AXIS_INFO_SIZE);
        std::memcpy(body + BODY_PID + i * PID_INFO_SIZE, old + OLD_PID + i * PID_INFO_SIZE,
                    PID_INFO_SIZE);
        std::memcpy(body + BODY_DRIVE + i * DRIVE_INFO_SIZE, old + OLD_DRIVE + i * DRIVE_INFO_SIZE,
                    DRIVE_INFO_SIZE);
    }
    std::memcpy(body + BODY_CONTROL, old + OLD_CONTROL, CONTROL_INFO_SIZE);
    std::memcpy(body + BODY_LAN, old + OLD_LAN, LAN_PATH_SIZE);
    // Encoded into the body and not set in axis_info, because read_config decodes each axis from
    // the body afterwards and would overwrite it. The scale fits the other values: 8192 counts
    // times 5.0 is 40960.
    for (int i = OLD_AXES; i < SETUP_AXES; ++i) {
        axis_info_t a{};
        a.label = 'N';
        a.encoder_counts = 8192;
        a.pitch = 5.0;
        a.counts_per_unit = 40960.0;
        encode_axis_info(a, body + BODY_AXIS + i * AXIS_INFO_SIZE);
    }
}

// Works on the records after they are decoded; only the first step looks at the body again. The
// steps add up in ascending order: a 5.20 file takes all but the first, a 7.05 file just the last.
void config_version_steps(double v, const uint8_t* body)
{
    if (version_below(v, 5.13)) {
        // The old number holds two values: 13 gives index 3 with the option set, 3 gives index 3
        // without it. read_config then passes the index on as the console type for its lookup.
        int32_t c = le::get_i32(body, BODY_CONTROL + 6);
        control_info.console_index = uint8_t(c % 10);
        control_info.console_option = c > 10 ? 1 : 0;
    }
    if (version_below(v, 5.24)) {
        // 76.2 is 3.0 times 25.4, the same floor in the other unit. Smaller values are raised and
        // larger ones stay.
        double least = units_index() == 1 ? 76.2 : 3.0;
        for (auto& a : axis_info)
            if (a.delta_vmax < least)
                a.delta_vmax = least;
    }
    if (version_below(v, 6.00))
        for (auto& p : PID_info) {
            // The product is capped at 65535 and kept as a 16-bit pattern: 2 becomes 512, 200
            // becomes 51200 and reads as -14336 in the signed field, and 300 is capped from 76800.
            int32_t k = int32_t(p.Ki) * 256;
            p.Ki = int16_t(uint16_t(k > 65535 ? 65535 : k));
        }
    if (version_below(v, 6.02))
        control_info.spindle_min_high = 0.0;
    if (version_below(v, 6.03))
        for (auto& a : axis_info)
            a.screw_comp = 0;
    // Drive records from older files are discarded, even those old_body_to_current has just
    // copied; files from 7.10 up to 8.20 keep theirs.
    if (version_below(v, 7.10)) {
        for (int i = 0; i < SETUP_AXES; ++i)
            drive_info[i] = drive_info_t{};
        for (int i = 0; i < 4; ++i)
            drive_info[i].motor_poles = 6;
    }
}

int read_config(FILE* f)
{
    // The two extra bytes hold the CRC, which is read together with the body. The zero fill
    // matters because a shorter old body leaves the rest unread.
    std::vector<uint8_t> body(CFG_BODY_SIZE + 2, 0);
    std::vector<uint8_t> old(OLD_BODY_SIZE + 2, 0);
    char header[CFG_HEADER_SIZE + 1] = {};
    if (std::fread(header, 1, CFG_HEADER_SIZE, f) != CFG_HEADER_SIZE)
        return CFG_READ_ERROR;
    double v = parse_header_version(header);
    if (v < 0)
        return CFG_READ_ERROR;
    config_file_version = v;
    if (version_below(v, 4.0))
        return CFG_OUT_OF_DATE;
    // These files have a header of SETUP_HEADER_SIZE bytes. Reading starts again from the
    // beginning so that the next read begins exactly at the body.
    if (version_below(v, 6.02)) {
        std::memset(header, 0, sizeof header);
        if (std::fseek(f, 0, SEEK_SET) != 0
            || std::fread(header, 1, SETUP_HEADER_SIZE, f) != SETUP_HEADER_SIZE)
            return CFG_READ_ERROR;
    }
    parse_header_model(header, cfg_model);
    bool old_layout = version_below(v, 8.20);
    size_t size = version_below(v, 5.11) ? OLDEST_BODY_SIZE
                  : old_layout           ? OLD_BODY_SIZE
                                         : CFG_BODY_SIZE;
    uint8_t* buffer = old_layout ? old.data() : body.data();
    if (std::fread(buffer, 1, size + 2, f) != size + 2)
        return CFG_READ_ERROR;
    // Checked before decoding, so a damaged body leaves the axis, PID, drive and control records
    // as they were. config_file_version has already been replaced by then.
    if (setup_crc16(buffer, size) != le::get_u16(buffer, size))
        return CFG_CHECKSUM_ERROR;
    if (old_layout)
        old_body_to_current(old.data(), body.data());
    const uint8_t* b = body.data();
    for (int i = 0; i < SETUP_AXES; ++i) {
        decode_axis_info(b + BODY_AXIS + i * AXIS_INFO_SIZE, axis_info[i]);
        decode_pid_info(b + BODY_PID + i * PID_INFO_SIZE, PID_info[i]);
        decode_drive_info(b + BODY_DRIVE + i * DRIVE_INFO_SIZE, drive_info[i]);
    }
    decode_control_info(b + BODY_CONTROL, control_info);
    if (version_below(v, 5.11)) {
        std::snprintf(lan_path, sizeof lan_path, "%s", "e:\\zph10\\ncfiles\\");
    } else {
        std::memcpy(lan_path, b + BODY_LAN, LAN_PATH_SIZE);
        // A stored path that fills the whole field has no terminator, so the last byte is forced
        // to zero.
        lan_path[LAN_PATH_SIZE - 1] = 0;
    }
    // Must come before the console lookup: for a file before 5.13 it sets the console type which
    // that lookup takes.
    config_version_steps(v, b);
    if (version_below(v, 5.25))
        control_info.console_index = uint8_t(
            console_lookup_by_name_and_type(cfg_model, control_info.console_index, cfg_model));
    else
        control_info.console_index = uint8_t(console_lookup(cfg_model, cfg_model));
    // A scale of zero in the file is replaced by 1.0, so that it cannot reach a division or a
    // later save.
    for (auto& a : axis_info)
        if (a.counts_per_unit == 0.0)
            a.counts_per_unit = 1.0;
    return CFG_LOADED;
}

} // namespace

int conv_load_config_file()
{
    std::string name = existing_setup_name("cfg", set_file_name("cfg"));
    FILE* f = osi_fopen(name.c_str(), "rb");
    // Remains the status when the file cannot be opened; otherwise read_config replaces it.
    int status = CFG_OPEN_ERROR;
    if (f) {
        status = read_config(f);
        osi_fclose(f);
    }
    if (status != CFG_LOADED)
        print_config_failure(status);
    return status;
}

void conv_config_header(const char* model, char* header, size_t size)
{
    // 0x1a is the DOS end-of-file character: typing the file on a console stops there, before the
    // binary body.
    std::snprintf(header, size, "ZPH10 %s v. %s setup file for KRN4 serial number ????????????\r\n\x1a",
                  model, ZPH_VERSION_TEXT);
}

bool conv_save_config_file()
{
    char header[CFG_HEADER_SIZE + 40];
    conv_config_header(cfg_model, header, sizeof header);
    // The zero fill stands for whatever is not encoded, such as the axis slots between SETUP_AXES
    // and FILE_AXES.
    std::vector<uint8_t> image(CFG_FILE_SIZE, 0);
    setup_print_header(image.data(), CFG_HEADER_SIZE, "%s", header);
    uint8_t* body = image.data() + CFG_HEADER_SIZE;
    for (int i = 0; i < SETUP_AXES; ++i) {
        encode_axis_info(axis_info[i], body + BODY_AXIS + i * AXIS_INFO_SIZE);
        encode_pid_info(PID_info[i], body + BODY_PID + i * PID_INFO_SIZE);
        encode_drive_info(drive_info[i], body + BODY_DRIVE + i * DRIVE_INFO_SIZE);
    }
    encode_control_info(control_info, body + BODY_CONTROL);
    le::put_text(body, BODY_LAN, lan_path, LAN_PATH_SIZE);
    // Comes last because it covers the finished body, without the header; read_config checks the
    // same range.
    le::put_u16(body, CFG_BODY_SIZE, setup_crc16(body, CFG_BODY_SIZE));

    std::string name = set_file_name("cfg");
    char text[400];
    std::snprintf(text, sizeof text,
                  conv_format("@CHANGE_ATTRIBUTES_FMT", "Could not change attributes of %s"),
                  name.c_str());
    int status = setup_replace_with_attributes("", name, image.data(), image.size(), text, text);
    if (status == SETUP_WRITE_OPEN_ERROR)
        report("@OPEN_ERROR_SAVING_CFG_MESSAGE");
    else if (status == SETUP_WRITE_ERROR)
        report("@WRITE_ERROR_SAVING_CFG_MESSAGE");
    return status == SETUP_WRITE_OK;
}

bool conv_load_parameters(bool quiet)
{
    if (!machine_info && machine_info_alloc() != 0)
        return false;
    // Cleared before the file is opened, so that a failure or a file of 100 values leaves zeros
    // and not earlier values.
    for (double& p : machine_info->p)
        p = 0.0;
    std::string name = existing_setup_name("prm", set_file_name("prm"));
    FILE* f = osi_fopen(name.c_str(), "rb");
    if (!f) {
        if (!quiet)
            setup_report(SETUP_REPORT_SHOW_AND_STATUS, "Could not open zph10.prm");
        return false;
    }
    uint8_t header[SETUP_HEADER_SIZE + 1] = {};
    double v = -1.0;
    bool ok = std::fread(header, 1, SETUP_HEADER_SIZE, f) == SETUP_HEADER_SIZE;
    if (ok)
        v = parse_header_version(reinterpret_cast<const char*>(header));
    // A 5.25 file gives 100 values in 800 bytes, a 5.26 file 200 values in 1600. With an unread
    // header v is still negative and the read below is skipped.
    int count = version_below(v, 5.255) ? 100 : MAX_MACHINE_PARMS;
    std::vector<uint8_t> values(size_t(count) * 8);
    ok = ok && v >= 0 && std::fread(values.data(), 1, values.size(), f) == values.size();
    osi_fclose(f);
    if (!ok) {
        if (!quiet)
            setup_report(SETUP_REPORT_SHOW_AND_STATUS, "Could not read zph10.prm");
        return false;
    }
    for (int i = 0; i < count; ++i)
        machine_info->p[i] = le::get_f64(values.data(), size_t(i) * 8);
    return true;
}

void conv_alloc_tool_tables()
{
    // An existing table is kept with its contents, so later calls add only what is missing.
    if (!tool_library)
        tool_library = new (std::nothrow) tool_library_t();
    if (!lathe_tools)
        lathe_tools = new (std::nothrow) lathe_tool_table_t();
    if (!tool_library || !lathe_tools) {
        std::printf("Out of memory initializing SETT\n");
        std::exit(63);
    }
    tool_library->sett_struct_ptr.tool_type = 1;
}

void conv_alloc_job_data()
{
    if (!misc_job_data)
        misc_job_data = new (std::nothrow) misc_job_data_t();
    if (!misc_job_data) {
        std::printf("Out of memory initializing SETJ\n");
        std::exit(63);
    }
}

// Needs lathe_tools to be allocated; clears all 100 records, 8600 bytes.
void lathe_tool_defaults()
{
    std::memset(lathe_tools, 0, sizeof *lathe_tools);
}

namespace {

void report_pair(const char* first, const char* second)
{
    std::string text = std::string(conv_text(first)) + conv_text(second);
    setup_report(SETUP_REPORT_SHOW_AND_STATUS, text.c_str());
}

// Version steps of the lathe tool library.
void lathe_version_steps(double v)
{
    bool odd_p1 = false;
    if (version_below(v, 8.1095)) {
        // The parity of parameter 1 decides the word at 48 of old records. The call replaces the
        // values in machine_info; when the parameter file cannot be read, p[1] is 0 and counts as
        // even. Comparing with 0 also suits negative values, since -1 % 2 is -1.
        conv_load_parameters(true);
        odd_p1 = (long long)std::floor(machine_info->p[1]) % 2 != 0;
    }
    for (int i = 0; i < LATHE_TOOLS; ++i) {
        uint8_t* r = lathe_tools->records[i];
        int16_t type = le::get_i16(r, 46);
        if (type != 5 && type != -1 && type != 3 && type != 4)
            le::put_i16(r, 46, 5);
        // A zero here becomes the record's index, so record 7 gets 7 and record 0 stays 0. Like
        // the check above, this runs for files of every accepted version.
        if (le::get_i16(r, 38) == 0)
            le::put_i16(r, 38, int16_t(i));
        if (version_below(v, 8.1095))
            le::put_i16(r, 48, odd_p1 ? 1 : 0);
        // Byte 73 is the last of a 74-byte old record; zeroing it ends the field that starts at
        // 54.
        r[54 + 19] = 0;
    }
}

} // namespace

int load_lathe_tool_file()
{
    // Must come first, since the defaults and the header copy write into these tables. When the
    // file is absent, the return comes before the defaults and the records stay as they were.
    conv_alloc_tool_tables();
    std::string name = existing_setup_name("ttl", "zph10t.ttl");
    FILE* f = osi_fopen(name.c_str(), "rb");
    if (!f)
        return LATHE_ABSENT;
    lathe_tool_defaults();
    char header[SETUP_HEADER_SIZE + 1] = {};
    double v = -1.0;
    bool ok = true;
    if (std::fread(header, 1, SETUP_HEADER_SIZE, f) != SETUP_HEADER_SIZE) {
        std::printf("Bad library header\n");
        ok = false;
    } else if ((v = parse_header_version(header)) < 0) {
        std::printf("bad library version\n");
        ok = false;
    }
    if (ok && version_below(v, 3.995)) {
        osi_fclose(f);
        report_pair("@ERR_CONVERT", "@ERR_TOOL_LIB_OLD");
        report("@MSG_RUN_CONVERT");
        lathe_tool_defaults();
        return LATHE_FAILED;
    }
    if (ok) {
        std::memcpy(tool_library->sett_struct_ptr.tool_header, header, SETUP_HEADER_SIZE);
        bool old = version_below(v, 8.2095);
        size_t size = old ? OLD_LATHE_RECORD_SIZE : LATHE_RECORD_SIZE;
        std::vector<uint8_t> buf(size * LATHE_TOOLS);
        // The records are read in one block of 7400 or 8600 bytes, so a short file fails before
        // any record is copied.
        ok = std::fread(buf.data(), 1, buf.size(), f) == buf.size();
        for (int i = 0; ok && i < LATHE_TOOLS; ++i) {
            uint8_t* r = lathe_tools->records[i];
            std::memcpy(r, buf.data() + size_t(i) * size, size);
            if (old) {
                // An old record fills the first 74 bytes of its 86-byte slot; the other 12 are
                // zeroed and the word at 84 is then set to 1.
                std::memset(r + OLD_LATHE_RECORD_SIZE, 0, LATHE_RECORD_SIZE - OLD_LATHE_RECORD_SIZE);
                le::put_i16(r, LATHE_RECORD_SIZE - 2, 1);
            }
        }
        if (ok)
            lathe_version_steps(v);
    }
    osi_fclose(f);
    if (!ok) {
        std::printf("misc read problem\n");
        report_pair("@ERR_READ", "@ERR_LOAD_TOOL_LIB");
        lathe_tool_defaults();
        return LATHE_FAILED;
    }
    // Set only after a full load; the absent and failed exits leave the kind unchanged.
    tool_library_kind = 0;
    return LATHE_LOADED;
}
