/*
 * Loads the work coordinate file into the global wcs_data and writes it back as one fixed-size
 * image. A load takes the whole file into memory, then read_wcs walks it front to back through
 * wcs_reader, whose failed flag stays set after the first short read. wcs_file_resave starts a
 * load at 1 and is cleared by a good read of a file in the newer layout or by a successful save;
 * if it is still set, or the legacy file was the source, the load ends by saving, provided
 * write_back is on.
 */
#include "zph10/setup/wcs_file.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

wcs_data_t wcs_data;

namespace {

constexpr size_t RECORD_SIZE = 16 * 8;
constexpr size_t W_RETURN = 40;
constexpr size_t W_TRAVEL = 552;
constexpr size_t W_SYSTEMS = 808;
constexpr size_t W_ROTATION = 3112;
constexpr size_t W_ENVELOPE = 3256;
// The offsets must follow one another without gaps, since read_wcs goes by position and
// save_wcs_file by offset: 40 + 4 * 128 = 552, 552 + 2 * 128 = 808, 808 + 18 * 128 = 3112.
static_assert(W_TRAVEL == W_RETURN + 4 * RECORD_SIZE);
static_assert(W_SYSTEMS == W_TRAVEL + 2 * RECORD_SIZE);
static_assert(W_ROTATION == W_SYSTEMS + WCS_SYSTEMS * RECORD_SIZE);
static_assert(W_ENVELOPE == W_ROTATION + WCS_SYSTEMS * 8);
static_assert(WCS_FILE_SIZE == W_ENVELOPE + 2 * RECORD_SIZE);

struct wcs_reader {
    std::vector<uint8_t> data;
    size_t pos = 0;
    bool failed = false;

    size_t left() const { return data.size() - pos; }
    double value() {
        if (failed || left() < 8) {
            failed = true;
            return 0.0;
        }
        double v = le::get_f64(data.data(), pos);
        pos += 8;
        return v;
    }
    // One record of n doubles; values beyond axis 4 are discarded.
    void record(double* axes, int n) {
        // All n values are read even past the fifth, so that pos lands on the next record. After a
        // short read the remaining axes keep what they held.
        for (int i = 0; i < n; ++i) {
            double v = value();
            if (!failed && i < 5) axes[i] = v;
        }
    }
};

void derive_flags() {
    for (int a = 0; a < 5; ++a) {
        // Exactly 0.0 means not set. A minus limit of -10 with a plus limit of 0 still sets the
        // axis, whereas the envelope keeps a flag per side.
        wcs_data.travel_limits_set[a] =
            wcs_data.travel_limits[0][a] != 0.0 || wcs_data.travel_limits[1][a] != 0.0;
        wcs_data.envelope_minus_set[a] = wcs_data.work_envelope[0][a] != 0.0;
        wcs_data.envelope_plus_set[a] = wcs_data.work_envelope[1][a] != 0.0;
    }
}

bool read_wcs(wcs_reader& r) {
    char header[SETUP_HEADER_SIZE + 1] = {};
    if (r.left() < SETUP_HEADER_SIZE) return false;
    std::memcpy(header, r.data.data(), SETUP_HEADER_SIZE);
    r.pos = SETUP_HEADER_SIZE;
    double v = parse_header_version(header);
    if (v < 0) return false;
    // Files below 8.2 hold 4 doubles per record, 32 bytes in place of 128, so the fifth axis keeps
    // its earlier value.
    int n = version_below(v, 8.2) ? 4 : 16;
    for (auto& rp : wcs_data.return_points)
        r.record(rp, n);
    for (auto& tl : wcs_data.travel_limits)
        r.record(tl, n);
    for (int s = 0; s < 6; ++s)
        r.record(wcs_data.wcs_origins[s], n);
    if (r.failed) return false;
    // Systems 7..18 and the rotations may each be missing as a whole.
    if (r.left() > 0)
        for (int s = 6; s < WCS_SYSTEMS; ++s)
            r.record(wcs_data.wcs_origins[s], n);
    if (!r.failed && r.left() > 0)
        for (double& rot : wcs_data.wcs_rotation) {
            double value = r.value();
            if (!r.failed) rot = value;
        }
    // Unlike the two groups before, the envelope is required from this version on: a file that
    // ends after the rotations fails.
    if (!r.failed && !version_below(v, 1001.095))
        for (auto& env : wcs_data.work_envelope)
            r.record(env, n);
    if (r.failed) return false;
    derive_flags();
    wcs_data.wcs_file_resave = version_below(v, 8.2) ? 1 : 0;
    return true;
}

} // namespace

void load_wcs_file(const char* dir) {
    wcs_data.wcs_file_resave = 1;
    bool legacy = false;
    const std::string path = setup_load_path(dir, "wcs", setup_file_name("wcs"), &legacy);
    FILE* f = osi_fopen(path.c_str(), "rb");
    if (!f) {
        setup_report(SETUP_REPORT_SHOW_AND_STATUS, tr("@CREATING_DEFAULT_WCS_MESSAGE"));
        setup_report_file_fault(path, setup_file_problem_of(path, 0, false));
    } else {
        wcs_reader r;
        uint8_t chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            r.data.insert(r.data.end(), chunk, chunk + got);
        bool ok = !std::ferror(f) && read_wcs(r);
        osi_fclose(f);
        if (!ok) {
            // A failed read leaves the records taken so far in wcs_data, so the flags are derived
            // again to match them.
            derive_flags();
            setup_report(SETUP_REPORT_SHOW_AND_STATUS, tr("@READ_ERROR_LOADING_WCS_MESSAGE"));
            setup_report_file_fault(path, setup_file_problem_of(path, WCS_FILE_SIZE));
        }
    }
    setup_report(SETUP_REPORT_CLEAR, nullptr);
    if ((wcs_data.wcs_file_resave || legacy) && setup_load_options.write_back) {
        // The legacy file goes only after its replacement has been written; a failed save keeps
        // it.
        if (save_wcs_file(dir) && legacy) setup_remove_legacy(dir, "wcs");
    }
}

bool save_wcs_file(const char* dir) {
    // Zero fill supplies the 11 unused doubles of each 16-double record.
    std::vector<uint8_t> image(WCS_FILE_SIZE, 0);
    uint8_t* b = image.data();
    setup_print_header(b, SETUP_HEADER_SIZE, "ZPH10 v. %s coordinates file%c%c%c", ZPH_VERSION_TEXT,
                       13, 10, 26);
    auto put_record = [&](size_t off, const double* axes) {
        for (int a = 0; a < 5; ++a)
            le::put_f64(b, off + size_t(a) * 8, axes[a]);
    };
    for (int i = 0; i < 4; ++i)
        put_record(W_RETURN + size_t(i) * RECORD_SIZE, wcs_data.return_points[i]);
    for (int i = 0; i < 2; ++i)
        put_record(W_TRAVEL + size_t(i) * RECORD_SIZE, wcs_data.travel_limits[i]);
    for (int s = 0; s < WCS_SYSTEMS; ++s) {
        put_record(W_SYSTEMS + size_t(s) * RECORD_SIZE, wcs_data.wcs_origins[s]);
        le::put_f64(b, W_ROTATION + size_t(s) * 8, wcs_data.wcs_rotation[s]);
    }
    for (int i = 0; i < 2; ++i)
        put_record(W_ENVELOPE + size_t(i) * RECORD_SIZE, wcs_data.work_envelope[i]);

    std::string name = setup_file_name("wcs");
    char text[300];
    std::snprintf(text, sizeof text,
                  setup_format("@CHANGE_ATTRIBUTES_FMT", "Could not change attributes of %s"),
                  name.c_str());
    int status = setup_replace_with_attributes(dir, name, b, image.size(), text, text);
    if (status == SETUP_WRITE_OPEN_ERROR)
        setup_report(SETUP_REPORT_SHOW_AND_STATUS, tr("@OPEN_ERROR_SAVING_WCS_MESSAGE"));
    else if (status == SETUP_WRITE_ERROR)
        setup_report(SETUP_REPORT_SHOW_AND_STATUS, tr("@WRITE_ERROR_SAVING_WCS_MESSAGE"));
    if (status != SETUP_WRITE_OK) return false;
    // Reached only after a successful write, so a failed save leaves the request standing.
    wcs_data.wcs_file_resave = 0;
    return true;
}
