/*
 * Common ground for the setup files: it builds their names, writes and reads their text headers,
 * chooses between the legacy and the current file on loading, replaces files and computes their
 * checksum. Names depend on the machine letter, which is shared state and must be set before a
 * name is built. Writing goes through setup_replace_file, and setup_replace_with_attributes wraps
 * it to make a read-only target writable and restore its mode afterwards.
 */
#include "zph10/setup/setup_files.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/setup/setup_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

const char* const ZPH_VERSION_TEXT = "2.38";

// The name is composed on the first call and kept, so the returned pointer stays valid and the
// text from tr is not fetched again.
const char* product_name() {
    static std::string name;
    if (name.empty()) name = std::string("ZPH10 ") + tr("Dazi");
    return name.c_str();
}

// Each call overwrites the same buffer; use or copy the result before the next call.
const char* make_version_string(const char* text) {
    static char buffer[150];
    int n = std::snprintf(buffer, sizeof buffer, "%s v%s", text, ZPH_VERSION_TEXT);
    assert(n >= 0 && n < int(sizeof buffer));
    (void)n;
    return buffer;
}

// Gives one number that orders files by product first and version second: "ZPH10 v. 2.38" yields
// 1002.38, while product 7 yields its plain version. A header lacking either mark yields -1.
double parse_header_version(const char* header) {
    assert(header != nullptr);
    const char* product = std::strstr(header, "ZPH");
    const char* v_mark = std::strstr(header, "v.");
    if (!product || !v_mark) return -1.0;
    double p = std::strtod(product + 3, nullptr);
    double v = std::strtod(v_mark + 2, nullptr);
    return p == 7.0 ? v : p * 100.0 + v;
}

// Takes the text between the first blank and the blank before "v.", so "ZPH10 Dazi v. 2.38" gives
// "Dazi" and "ZPH10 v. 2.38" gives an empty string. model needs room for 13 bytes.
void parse_header_model(const char* header, char* model) {
    assert(header != nullptr && model != nullptr);
    model[0] = 0;
    const char* blank = std::strchr(header, ' ');
    const char* v_mark = std::strstr(header, "v.");
    if (!blank || !v_mark) return;
    const char* start = blank + 1;
    const char* end = v_mark - 1; // the blank before "v."
    if (end <= start) return;
    size_t n = size_t(end - start);
    if (n > 12) n = 12;
    std::memcpy(model, start, n);
    model[n] = 0;
}

// Rounding to hundredths keeps binary fractions from deciding: 2.3799999 counts as 2.38 and is not
// below it.
bool version_below(double v, double threshold) {
    double rounded = std::floor(v * 100.0 + 0.5) / 100.0;
    return rounded < threshold - 1e-9;
}

void setup_print_header(uint8_t* field, size_t width, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text must be shorter than the field, so at least one zero byte ends it and string
    // searches in the header stop there.
    assert(n >= 0 && size_t(n) < width);
    std::memset(field, 0, width);
    std::memcpy(field, text, size_t(n));
}

namespace {
char machine_letter = 'm';
} // namespace

setup_load_options_t setup_load_options;

char setup_machine_letter() {
    return machine_letter;
}

void set_setup_machine_letter(char letter) {
    assert(letter == 'm' || letter == 't');
    machine_letter = letter;
}

// With the letter 'm' the extension "prm" gives "zph10m.prm"; the legacy name has no letter.
std::string setup_file_name(const char* ext) {
    return std::string("zph10") + machine_letter + "." + ext;
}

std::string setup_legacy_name(const char* ext) {
    return std::string("zph10.") + ext;
}

// Nothing is inserted between the parts, so dir must end with its separator.
std::string setup_path(const char* dir, const std::string& name) {
    return std::string(dir) + name;
}

FILE* setup_open_for_load(const char* dir, const char* ext, bool* legacy_read) {
    return setup_open_named_for_load(dir, ext, setup_file_name(ext), legacy_read);
}

// A legacy file wins as long as it exists, so data saved under the current name is read again only
// once setup_remove_legacy has run. legacy_read may be null.
std::string setup_load_path(const char* dir, const char* ext, const std::string& name,
                            bool* legacy_read) {
    std::string legacy = setup_path(dir, setup_legacy_name(ext));
    bool is_legacy = osi_access(legacy.c_str(), 0) == 0;
    if (legacy_read) *legacy_read = is_legacy;
    return is_legacy ? legacy : setup_path(dir, name);
}

FILE* setup_open_named_for_load(const char* dir, const char* ext, const std::string& name,
                                bool* legacy_read) {
    return osi_fopen(setup_load_path(dir, ext, name, legacy_read).c_str(), "rb");
}

void setup_remove_legacy(const char* dir, const char* ext) {
    osi_remove(setup_path(dir, setup_legacy_name(ext)).c_str());
}

int setup_replace_file(const char* dir, const std::string& name, const uint8_t* data, size_t size) {
    std::string target = setup_path(dir, name);
    struct stat old {};
    // The owner must be read before the replacement starts. lstat does not follow a link, so the
    // owner of a link's target is not taken over.
    const bool existed =
        lstat(osi_open_path(target.c_str()).c_str(), &old) == 0 && S_ISREG(old.st_mode);
    safe_write_struct w;
    FILE* f = safe_write_open(&w, target.c_str());
    if (!f) return SETUP_WRITE_OPEN_ERROR;
    // The new file takes the owner of the one it replaces (its mode the
    // writer keeps).
    if (existed && fchown(w.fd, old.st_uid, old.st_gid) != 0) {
        // Only root may give a file away; the mode is what matters.
    }
    // A short write is handed to the finish call as a failure and ends in SETUP_WRITE_ERROR.
    const bool ok = std::fwrite(data, 1, size, f) == size;
    if (safe_write_finish(&w, ok) != 0) return SETUP_WRITE_ERROR;
    return SETUP_WRITE_OK;
}

// Stores the full mode in owner_bits before adding owner write permission: 0444 is remembered and
// the file becomes 0644. A value of 0 tells setup_attr_restore that there is nothing to put back.
bool setup_attr_prepare(const std::string& path, unsigned* owner_bits) {
    struct stat st;
    // A link at the name is replaced like a missing file: the mode of what it
    // points at is neither read nor changed.
    if (osi_is_link(path.c_str()) || osi_stat(path.c_str(), &st) != 0) {
        *owner_bits = 0; // a new file keeps the mode it is created with
        return true;
    }
    *owner_bits = st.st_mode & 07777;
    if (st.st_mode & S_IWUSR) return true;
    return osi_chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool setup_attr_restore(const std::string& path, unsigned owner_bits) {
    if (owner_bits == 0) return true;
    return osi_chmod(path.c_str(), owner_bits) == 0;
}

int setup_replace_with_attributes(const char* dir, const std::string& name, const uint8_t* data,
                                  size_t size, const char* change_failed,
                                  const char* restore_failed) {
    std::string path = setup_path(dir, name);
    unsigned bits = 0;
    if (!setup_attr_prepare(path, &bits)) {
        setup_report(SETUP_REPORT_SHOW, change_failed);
        // Nothing has been written at this point.
        return SETUP_WRITE_ATTRIBUTES;
    }
    int status = setup_replace_file(dir, name, data, size);
    // On failure the old file stays: it gets its attributes back as well.
    if (osi_access(path.c_str(), 0) == 0 && !setup_attr_restore(path, bits))
        setup_report(SETUP_REPORT_SHOW, restore_failed);
    // A failed restore is only reported; the caller still gets the result of the write.
    return status;
}

namespace {

// Entry i is the remainder of byte i after eight shifts, high bit first, with polynomial 0x1021.
// For i = 1 seven shifts reach 0x8000 and the eighth leaves 0x1021.
struct crc_table_t {
    uint16_t t[256];
    crc_table_t() {
        for (int i = 0; i < 256; ++i) {
            uint16_t crc = uint16_t(i << 8);
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
            t[i] = crc;
        }
    }
};

inline uint16_t crc_step(const crc_table_t& table, uint16_t crc, uint8_t byte) {
    return uint16_t(table.t[((crc >> 8) ^ byte) & 0xFF] ^ (crc << 8));
}

} // namespace

// Bytes are taken in swapped pairs, as 16-bit little-endian words read high byte first: 1, 2, 3
// are processed as 2, 1, 3. Empty data gives 0.
uint16_t setup_crc16(const uint8_t* data, size_t size) {
    static const crc_table_t table;
    uint16_t crc = 0;
    size_t i = 0;
    // Testing i + 1 rather than size - 1 avoids an unsigned wrap when size is 0.
    for (; i + 1 < size; i += 2) {
        crc = crc_step(table, crc, data[i + 1]);
        crc = crc_step(table, crc, data[i]);
    }
    if (i < size) crc = crc_step(table, crc, data[i]);
    return crc;
}
