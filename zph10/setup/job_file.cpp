/*
 * Keeps the job state in memory and in a versioned binary file. Loading first sets defaults, then
 * reads the file block by block in stored order, with the version deciding which blocks are
 * present, how many axes they hold and which values need replacing. A missing, short or too old
 * file ends in defaults instead of an error. Saving builds a complete image in the current layout
 * and replaces the file with it. job_data_changed links the two: migrations set it, and a load
 * that finds it set writes the file back if the load options allow.
 */
#include "zph10/setup/job_file.h"

#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

job_data_t job_data;
// Null until alloc_job_data runs. job_defaults and save_job_file allow for that, while the reading
// code below dereferences it and needs the allocation first.
misc_job_data_t* misc_job_data = nullptr;
// Tells that memory differs from the file; cleared at the start of a load and after a successful
// save.
int job_data_changed = 0;
// When nonzero, load_job_file drops the homed flags it has just read.
int firmware_downloaded_at_startup = 0;

namespace {

// File offsets of the current layout.
constexpr size_t J_PATH = 40;
// The offsets are packed and follow the file, not the structs. From the asserts, (156 - 124) / 2
// gives 16 axis slots. The reader does not use these positions, since older files are shorter in
// places, so a new field must be added to read_job_blocks as well.
constexpr size_t J_PART_COUNT = 120;
constexpr size_t J_DISTANCE = 122;
constexpr size_t J_DIRECTIONS = 124;
constexpr size_t J_EDGE_FINDER = 156;
constexpr size_t J_COLLECTION = 164;
constexpr size_t J_WCS = 271;
constexpr size_t J_HOMED = 529;
constexpr size_t J_DIGITIZE1 = 561;
constexpr size_t J_REF_SET = 636;
constexpr size_t J_REF_POS = 668;
constexpr size_t J_DIGITIZE2 = 796;
constexpr size_t J_PROGRESS = 871;
constexpr size_t J_FORCED_TOOL = 2837;
constexpr size_t J_ZERO_AREA = 2839;
// The reader skips this stretch and the writer leaves it zero.
constexpr size_t J_ZERO_AREA_SIZE = 3155;
constexpr size_t J_VTX_PATH = 5994;
constexpr size_t J_RESERVED = 6074;
constexpr size_t J_MISC = 6076;
constexpr size_t J_DIGITIZE3 = 6366;
constexpr size_t J_DIGITIZE4 = 6455;
constexpr size_t J_WORK_OFFSETS = 6631;
// One word and two rows of 16 doubles: 2 + 2 * 128 = 258.
constexpr size_t WCS_BLOCK_SIZE = 258;

static_assert(J_EDGE_FINDER == J_DIRECTIONS + JOB_AXIS_SLOTS * 2);
static_assert(J_WCS == J_COLLECTION + COLLECTION_SETTINGS_SIZE);
static_assert(J_HOMED == J_WCS + WCS_BLOCK_SIZE);
static_assert(J_WCS + 2 + 2 * JOB_AXIS_SLOTS * 8 == J_HOMED);
static_assert(J_DIGITIZE1 == J_HOMED + JOB_AXIS_SLOTS * 2);
static_assert(J_REF_SET == J_DIGITIZE1 + DIGITIZE_BLOCK1_SIZE);
static_assert(J_DIGITIZE2 == J_REF_POS + JOB_AXIS_SLOTS * 8);
static_assert(J_PROGRESS == J_DIGITIZE2 + DIGITIZE_BLOCK2_SIZE);
static_assert(J_FORCED_TOOL == J_PROGRESS + JOB_PROGRESS_SIZE);
static_assert(J_VTX_PATH == J_ZERO_AREA + J_ZERO_AREA_SIZE);
static_assert(J_MISC == J_RESERVED + 2);
static_assert(J_DIGITIZE3 == J_MISC + MISC_JOB_DATA_SIZE);
static_assert(J_WORK_OFFSETS == J_DIGITIZE4 + DIGITIZE_BLOCK4_SIZE);
static_assert(JOB_FILE_SIZE == J_WORK_OFFSETS + JOB_WCS_SETS * JOB_AXIS_SLOTS * 8);

// Offsets inside the job progress record.
constexpr size_t P_PATHS = 4;
// Each of these arrays takes 80 bytes, a 32-bit value for each of the 20 levels that (1604 - 4) /
// 80 gives.
constexpr size_t P_TIMES = 1604;
constexpr size_t P_REPEATS = 1684;
constexpr size_t P_PROGRAMS = 1764;
constexpr size_t P_LINES = 1844;
constexpr size_t P_CYCLE_REPEAT = 1924;
constexpr size_t P_CYCLE_PROGRESS = 1928;
constexpr size_t P_RESUME = 1932;
static_assert(P_TIMES == P_PATHS + JOB_LEVELS * 80);
static_assert(JOB_PROGRESS_SIZE == P_RESUME + 34);

constexpr const char* DEFAULT_JOB_PATH = "c:\\zph10\\ncfiles\\test.cnc";

int32_t today_day_number() {
    date_rec today;
    get_today(&today);
    return date_to_day_number(today);
}

// Fills the digitizing blocks as raw bytes, at the same offsets they have in the file. The first
// two blocks are written without a gap, so they need no clearing; the third has gaps at 0, 28 and
// 68 and is cleared first.
void digitize_defaults() {
    uint8_t* d = job_data.digitize1;
    const double first[] = {1.0, 1.0, 0.01, 0.01, 1.0, 0.1, 0.125};
    for (int i = 0; i < 7; ++i)
        le::put_f64(d, size_t(i) * 8, first[i]);
    le::put_i16(d, 56, 0);
    le::put_i16(d, 58, 0);
    le::put_i16(d, 60, 1);
    std::memset(d + 62, ' ', 9);
    le::put_f32(d, 71, 3.0f);

    d = job_data.digitize2;
    const double second[] = {1.0, 1.0, 0.01, 0.01};
    for (int i = 0; i < 4; ++i)
        le::put_f64(d, size_t(i) * 8, second[i]);
    le::put_i16(d, 32, 1);
    std::memset(d + 34, ' ', 9);
    le::put_f32(d, 43, 3.0f);
    le::put_i16(d, 47, 0);
    le::put_f64(d, 49, 0.0);
    le::put_f64(d, 57, 90.0);
    le::put_i16(d, 65, 0);
    le::put_f64(d, 67, 0.01);

    d = job_data.digitize3;
    std::memset(d, 0, DIGITIZE_BLOCK3_SIZE);
    le::put_f64(d, 20, 0.01);
    const double third[] = {0.1, 0.01, 0.01, 0.125};
    for (int i = 0; i < 4; ++i)
        le::put_f64(d, 36 + size_t(i) * 8, third[i]);
    std::memset(d + 72, ' ', 9);
    le::put_f32(d, 81, 10.0f);
    le::put_f32(d, 85, 10.0f);
}

void misc_defaults(misc_job_data_t& m) {
    // Clears all fields, so the lines below need to name only those whose default is not zero.
    m = misc_job_data_t{};
    m.tool_in_spindle = 255;
    for (auto& w : m.words_70)
        w = 1;
    for (auto& w : m.axis_words_82)
        w = 1;
    m.vtx_filelist_details_on_flag = 1;
    m.day_number = today_day_number();
}

} // namespace

void job_defaults() {
    // The fourth digitizing block has no defaults: it keeps its bytes.
    uint8_t keep4[DIGITIZE_BLOCK4_SIZE];
    std::memcpy(keep4, job_data.digitize4, sizeof keep4);
    job_data = job_data_t{};
    std::memcpy(job_data.digitize4, keep4, sizeof keep4);

    std::snprintf(job_data.current_job_path, JOB_PATH_SIZE, "%s", DEFAULT_JOB_PATH);
    job_data.distance_mode = 90;
    for (auto& d : job_data.setup_direction)
        d = 1;
    collection_settings_t& c = job_data.collection;
    c.axis = 1;
    c.density = 1;
    c.type = 0;
    // Four bytes include the terminator, though the file stores just the three letters.
    std::memcpy(c.extension, "DAT", 4);
    // Nineteen blanks and a terminator fill the 20-byte line exactly.
    for (auto& line : c.move_lines) {
        std::memset(line, ' ', 19);
        line[19] = 0;
    }
    job_data.wcs_number = 1;
    digitize_defaults();
    job_data.progress.level = -1;
    job_data.forced_tool_change = 1;
    job_data.reserved_6074 = 1;
    // The defaults may be asked for before alloc_job_data has run.
    if (misc_job_data) misc_defaults(*misc_job_data);
}

// The fields follow each other without gaps up to byte 1966, so the record needs no clearing
// first. decode_job_progress mirrors these offsets.
void encode_job_progress(const job_progress_t& p, uint8_t* r) {
    le::put_i32(r, 0, p.level);
    for (int i = 0; i < JOB_LEVELS; ++i) {
        le::put_bytes(r, P_PATHS + size_t(i) * 80, p.paths[i], 80);
        le::put_i32(r, P_TIMES + size_t(i) * 4, p.file_times[i]);
        le::put_i32(r, P_REPEATS + size_t(i) * 4, p.repeat_counts[i]);
        le::put_i32(r, P_PROGRAMS + size_t(i) * 4, p.program_numbers[i]);
        le::put_i32(r, P_LINES + size_t(i) * 4, p.line_numbers[i]);
    }
    le::put_i32(r, P_CYCLE_REPEAT, p.cycle_repeat_count);
    le::put_i32(r, P_CYCLE_PROGRESS, p.cycle_progress);
    le::put_bytes(r, P_RESUME, p.resume_state, 34);
}

void decode_job_progress(const uint8_t* r, job_progress_t& p) {
    p.level = le::get_i32(r, 0);
    for (int i = 0; i < JOB_LEVELS; ++i) {
        le::get_bytes(r, P_PATHS + size_t(i) * 80, p.paths[i], 80);
        p.file_times[i] = le::get_i32(r, P_TIMES + size_t(i) * 4);
        p.repeat_counts[i] = le::get_i32(r, P_REPEATS + size_t(i) * 4);
        p.program_numbers[i] = le::get_i32(r, P_PROGRAMS + size_t(i) * 4);
        p.line_numbers[i] = le::get_i32(r, P_LINES + size_t(i) * 4);
    }
    p.cycle_repeat_count = le::get_i32(r, P_CYCLE_REPEAT);
    p.cycle_progress = le::get_i32(r, P_CYCLE_PROGRESS);
    le::get_bytes(r, P_RESUME, p.resume_state, 34);
}

// The full 16-axis form of the block. The flag byte at 114 puts the fields after it at odd
// offsets, such as 115, so they go through the byte codec. read_misc depends on this function and
// its counterpart sharing offsets.
void encode_misc_job_data(const misc_job_data_t& m, uint8_t* r) {
    le::put_i16(r, 0, m.tool_in_spindle);
    for (int i = 0; i < 16; ++i) {
        le::put_i16(r, 2 + size_t(i) * 2, m.axis_words_2[i]);
        le::put_i16(r, 34 + size_t(i) * 2, m.axis_words_34[i]);
        le::put_i16(r, 82 + size_t(i) * 2, m.axis_words_82[i]);
    }
    le::put_i32(r, 66, m.value_66);
    for (int i = 0; i < 6; ++i)
        le::put_i16(r, 70 + size_t(i) * 2, m.words_70[i]);
    le::put_u8(r, 114, m.vtx_filelist_details_on_flag);
    le::put_i16(r, 115, m.word_115);
    le::put_i16(r, 117, m.word_117);
    le::put_i16(r, 119, m.word_119);
    le::put_i16(r, 121, m.atc_bin);
    le::put_i16(r, 123, m.atc_error);
    for (int i = 0; i < 10; ++i)
        le::put_f32(r, 125 + size_t(i) * 4, m.user_variables[i]);
    le::put_i32(r, 165, m.day_number);
    le::put_bytes(r, 169, m.spare, sizeof m.spare);
}

void decode_misc_job_data(const uint8_t* r, misc_job_data_t& m) {
    m.tool_in_spindle = le::get_i16(r, 0);
    for (int i = 0; i < 16; ++i) {
        m.axis_words_2[i] = le::get_i16(r, 2 + size_t(i) * 2);
        m.axis_words_34[i] = le::get_i16(r, 34 + size_t(i) * 2);
        m.axis_words_82[i] = le::get_i16(r, 82 + size_t(i) * 2);
    }
    m.value_66 = le::get_i32(r, 66);
    for (int i = 0; i < 6; ++i)
        m.words_70[i] = le::get_i16(r, 70 + size_t(i) * 2);
    m.vtx_filelist_details_on_flag = le::get_u8(r, 114);
    m.word_115 = le::get_i16(r, 115);
    m.word_117 = le::get_i16(r, 117);
    m.word_119 = le::get_i16(r, 119);
    m.atc_bin = le::get_i16(r, 121);
    m.atc_error = le::get_i16(r, 123);
    for (int i = 0; i < 10; ++i)
        m.user_variables[i] = le::get_f32(r, 125 + size_t(i) * 4);
    m.day_number = le::get_i32(r, 165);
    le::get_bytes(r, 169, m.spare, sizeof m.spare);
}

namespace {

// Sequential reader over the file image; any short read sets failed.
struct job_reader {
    // Holds a reference, so the vector must outlive the reader.
    const std::vector<uint8_t>& data;
    size_t pos = 0;
    bool failed = false;

    // Hands out the next n bytes and moves on. Once a read would pass the end, failed stays set
    // and later reads return null, so callers may read many fields and test the flag once at the
    // end. The helpers below leave their target untouched on failure, which keeps its default.
    const uint8_t* take(size_t n) {
        if (failed || pos + n > data.size()) {
            failed = true;
            return nullptr;
        }
        const uint8_t* p = data.data() + pos;
        pos += n;
        return p;
    }
    void i16(int16_t* out) {
        if (const uint8_t* p = take(2)) *out = le::get_i16(p, 0);
    }
    void f64(double* out) {
        if (const uint8_t* p = take(8)) *out = le::get_f64(p, 0);
    }
    void bytes(void* out, size_t n) {
        if (const uint8_t* p = take(n)) std::memcpy(out, p, n);
    }
};

void read_collection(job_reader& r) {
    const uint8_t* p = r.take(COLLECTION_SETTINGS_SIZE);
    if (!p) return;
    collection_settings_t& c = job_data.collection;
    c.axis = le::get_i16(p, 0);
    c.density = le::get_u8(p, 2);
    c.type = le::get_u8(p, 3);
    le::get_text(p, 4, c.extension, 3);
    for (int i = 0; i < 5; ++i) {
        le::get_bytes(p, 7 + size_t(i) * 20, c.move_lines[i], 20);
        // A terminator is forced, whatever the stored line ends with.
        c.move_lines[i][19] = 0;
    }
}

// The 67-byte block of files older than 6.995 into the first digitizing block.
void convert_old_digitize_block(const uint8_t* old) {
    // The old block lacks the seventh double. Its first 48 bytes stay in place, 0.125 fills offset
    // 48, and the other 19 bytes move up by 8, giving 75 in total; a word at old offset 52 lands
    // at 60.
    uint8_t* d = job_data.digitize1;
    std::memcpy(d, old, 48);
    le::put_f64(d, 48, 0.125);
    std::memcpy(d + 56, old + 48, 19);
}

// Must run after the old block is converted, because its offsets are those of the current block.
// The as_stored option suppresses every correction here except the word at offset 60.
void fix_first_digitize_block(double v) {
    uint8_t* d = job_data.digitize1;
    const bool as_stored = setup_load_options.as_stored;
    // A threshold such as 5.155 lies between two-decimal versions, so a file marked 5.15 takes the
    // step and one marked 5.16 does not.
    if (!as_stored && version_below(v, 5.155)) {
        le::put_f32(d, 71, 3.0f);
        job_data_changed = 1;
    }
    if (!as_stored && version_below(v, 5.175)) {
        le::put_i16(d, 58, 0);
        job_data_changed = 1;
    }
    if (version_below(v, 5.215)) {
        le::put_i16(d, 60, 1);
        job_data_changed = 1;
    }
    if (as_stored) return;
    // Zero in one of these three places is replaced by the value digitize_defaults puts there:
    // 0.01 at 16 and 24, 0.1 at 40.
    for (size_t off : {size_t(16), size_t(24), size_t(40)}) {
        if (le::get_f64(d, off) == 0.0) {
            le::put_f64(d, off, off == 40 ? 0.1 : 0.01);
            job_data_changed = 1;
        }
    }
}

// The three axis rows hold n words in the file, so fields after the first row have no fixed offset
// and are read in sequence. The block takes 218 bytes with four axes and 290 with sixteen.
void read_misc(job_reader& r, int n) {
    misc_job_data_t& m = *misc_job_data;
    r.i16(&m.tool_in_spindle);
    for (int i = 0; i < n; ++i)
        r.i16(&m.axis_words_2[i]);
    for (int i = 0; i < n; ++i)
        r.i16(&m.axis_words_34[i]);
    if (const uint8_t* p = r.take(16)) {
        m.value_66 = le::get_i32(p, 0);
        for (int i = 0; i < 6; ++i)
            m.words_70[i] = le::get_i16(p, 4 + size_t(i) * 2);
    }
    for (int i = 0; i < n; ++i)
        r.i16(&m.axis_words_82[i]);
    if (const uint8_t* p = r.take(176)) {
        // The rest of the block from offset 114 on.
        uint8_t whole[MISC_JOB_DATA_SIZE];
        // The decoder below reads a whole block, so the fields already read are encoded first.
        // Otherwise they would be replaced by whatever the local buffer held.
        encode_misc_job_data(m, whole);
        std::memcpy(whole + 114, p, 176);
        misc_job_data_t read;
        decode_misc_job_data(whole, read);
        m = read;
    }
}

// Runs even when the file had no such block. Steps that reset fields without setting
// job_data_changed rely on read_job_blocks, which has already set it for versions below 8.195.
void fix_misc(double v) {
    misc_job_data_t& m = *misc_job_data;
    if (version_below(v, 7.095)) {
        m.value_66 = 0;
        for (auto& w : m.words_70)
            w = 1;
        job_data_changed = 1;
    }
    if (version_below(v, 8.005)) m.word_115 = m.word_117 = m.word_119 = 0;
    if (version_below(v, 8.095)) {
        m.atc_bin = m.atc_error = 0;
        for (auto& u : m.user_variables)
            u = 0.0f;
    }
    if (version_below(v, 1001.095)) {
        m.day_number = today_day_number();
        job_data_changed = 1;
    }
}

// Reads the blocks after the header in file order; false on a short read.
bool read_job_blocks(job_reader& r, double v) {
    // Files below this version store four axes in each axis row. The slots beyond keep their
    // defaults, and the file is marked for rewriting in the wider layout.
    const int n = version_below(v, 8.195) ? 4 : JOB_AXIS_SLOTS;
    if (n == 4) job_data_changed = 1;

    r.bytes(job_data.current_job_path, JOB_PATH_SIZE);
    job_data.current_job_path[JOB_PATH_SIZE - 1] = 0;
    if (version_below(v, 5.235)) {
        // One byte stands between path and part count in these files; without the skip the fields
        // after it would be read one byte off.
        r.take(1);
        job_data_changed = 1;
    }
    r.i16(&job_data.part_count);
    int16_t mode = 90;
    r.i16(&mode);
    // Only 91 is taken over; other stored values count as 90.
    job_data.distance_mode = mode == 91 ? 91 : 90;
    if (version_below(v, 6.995)) {
        // These files hold one double where the direction words are now. From 5.125 on it is
        // overwritten further down, when the row of reference positions is read.
        r.f64(&job_data.reference_position[2]);
    } else {
        for (int i = 0; i < n; ++i)
            r.i16(&job_data.setup_direction[i]);
        for (int i = 0; i < JOB_AXIS_SLOTS; ++i) {
            int16_t& d = job_data.setup_direction[i];
            // Directions outside -1 to 1, and slots the file does not have, become 1; a stored 0
            // is kept.
            if (d < -1 || d > 1 || i >= n) d = 1;
        }
    }
    r.f64(&job_data.edge_finder_diameter);
    read_collection(r);
    if (version_below(v, 4.005)) {
        // The 40 bytes are passed over and the file ends its useful part here, so what follows in
        // the layout keeps the values from job_defaults.
        r.take(4 * 10);
        for (int i = 0; i < 4; ++i)
            job_data.homed[i] = 0;
        job_data_changed = 1;
        return !r.failed;
    }
    r.i16(&job_data.wcs_number);
    for (int i = 0; i < n; ++i)
        r.f64(&job_data.first_shift[i]);
    for (int i = 0; i < n; ++i)
        r.f64(&job_data.g52_shift[i]);
    for (int i = 0; i < n; ++i)
        r.i16(&job_data.homed[i]);

    // The blocks were added one after another, so the tests are nested: a 5.15 file has the first
    // block and the reference rows but not the second block, which starts at 5.22.
    if (version_below(v, 4.015)) {
        job_data_changed = 1;
    } else {
        if (version_below(v, 6.995)) {
            if (const uint8_t* p = r.take(67)) convert_old_digitize_block(p);
        } else {
            r.bytes(job_data.digitize1, DIGITIZE_BLOCK1_SIZE);
        }
        fix_first_digitize_block(v);
        if (version_below(v, 5.125)) {
            job_data_changed = 1;
        } else {
            for (int i = 0; i < n; ++i)
                r.i16(&job_data.reference_set[i]);
            for (int i = 0; i < n; ++i)
                r.f64(&job_data.reference_position[i]);
        }
        if (version_below(v, 5.215)) {
            job_data_changed = 1;
        } else {
            r.bytes(job_data.digitize2, DIGITIZE_BLOCK2_SIZE);
            if (version_below(v, 5.255)) le::put_i16(job_data.digitize2, 65, 0);
        }
    }
    if (version_below(v, 6.015)) {
        job_data_changed = 1;
    } else {
        if (const uint8_t* p = r.take(JOB_PROGRESS_SIZE)) decode_job_progress(p, job_data.progress);
        r.i16(&job_data.forced_tool_change);
    }
    if (version_below(v, 6.995)) {
        job_data_changed = 1;
    } else {
        // Not kept, but it has to be consumed to reach the path behind it.
        r.take(J_ZERO_AREA_SIZE);
        r.bytes(job_data.vtx_program_path, JOB_PATH_SIZE);
        job_data.vtx_program_path[JOB_PATH_SIZE - 1] = 0;
    }
    if (version_below(v, 7.015))
        job_data_changed = 1;
    else
        r.i16(&job_data.reserved_6074);
    if (version_below(v, 7.045))
        job_data_changed = 1;
    else
        read_misc(r, n);
    // Tested before the corrections, since the caller throws away a partly read job and falls back
    // to defaults.
    if (r.failed) return false;
    fix_misc(v);
    if (version_below(v, 7.495)) {
        // Also replaces the words read_misc has just taken from files between 7.045 and 7.495.
        for (auto& w : misc_job_data->axis_words_82)
            w = 1;
        job_data_changed = 1;
        return !r.failed;
    }
    r.bytes(job_data.digitize3, DIGITIZE_BLOCK3_SIZE);
    if (version_below(v, 7.995)) return !r.failed;
    r.bytes(job_data.digitize4, DIGITIZE_BLOCK4_SIZE);
    for (int s = 0; s < JOB_WCS_SETS; ++s)
        for (int i = 0; i < n; ++i) {
            double value = 0.0;
            r.f64(&value);
            // Memory keeps five axes per set, but the other values must still be read to reach the
            // next set: with 16 slots a set takes 128 bytes, of which 40 are kept. With four slots
            // the fifth axis keeps its default of zero.
            if (i < 5) job_data.saved_work_offsets[s][i] = value;
        }
    return !r.failed;
}

bool read_whole_file(FILE* f, std::vector<uint8_t>& data) {
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    // fread returns 0 both at the end of the file and on an error, so the stream's error flag
    // decides.
    return !std::ferror(f);
}

void fall_back(const char* key) {
    setup_report(SETUP_REPORT_SHOW_AND_STATUS, tr(key));
    setup_report(SETUP_REPORT_STATUS, tr("@USING_DEFAULTS_MESSAGE"));
    job_defaults();
    job_data_changed = 0; // the fresh file is written at the next save
}

} // namespace

void alloc_job_data() {
    // Repeated calls keep the existing object and its contents.
    if (misc_job_data) return;
    misc_job_data = new (std::nothrow) misc_job_data_t();
    if (!misc_job_data) {
        std::printf("Out of memory initializing SETJ\n");
        std::exit(63);
    }
}

// Returns 0 in every case, since a file that cannot be used leads to default data and a report.
// Callers therefore cannot tell from the result whether the file was read.
int load_job_file(const char* dir) {
    alloc_job_data();
    // Set before reading, because older files lack blocks and a field that is not read keeps what
    // is set here.
    job_defaults();
    job_data_changed = 0;

    bool legacy = false;
    const std::string path = setup_load_path(dir, "job", setup_file_name("job"), &legacy);
    FILE* f = osi_fopen(path.c_str(), "rb");
    if (!f) {
        fall_back("@CREATING_DEFAULT_JOB_MESSAGE");
        setup_report_file_fault(path, setup_file_problem_of(path, 0, false));
    } else {
        std::vector<uint8_t> data;
        bool read_ok = read_whole_file(f, data);
        osi_fclose(f);
        job_reader r{data};
        char header[SETUP_HEADER_SIZE + 1] = {};
        r.bytes(header, SETUP_HEADER_SIZE);
        // A short header, a failed read and an unreadable version all become a negative version,
        // so one branch below handles them with the short body.
        double v = r.failed || !read_ok ? -1.0 : parse_header_version(header);
        if (v >= 0 && version_below(v, 3.995)) {
            fall_back("@OUT_OF_DATE_MESSAGE");
            setup_report_file_fault(path, SETUP_FILE_OUT_OF_DATE);
        } else if (v < 0 || !read_job_blocks(r, v)) {
            fall_back("@READ_ERROR_LOADING_JOB_MESSAGE");
            setup_report_file_fault(path, setup_file_problem_of(path, JOB_FILE_SIZE));
        }
    }
    setup_report(SETUP_REPORT_CLEAR, nullptr);

    // Clears the homed flags of the five axes after a firmware download. It comes after the load
    // and the fallback, since either would otherwise replace the flags or the change mark.
    if (firmware_downloaded_at_startup) {
        for (int i = 0; i < 5; ++i)
            job_data.homed[i] = 0;
        job_data_changed = 1;
    }
    if ((job_data_changed || legacy) && setup_load_options.write_back) {
        // The legacy file goes only once the new one has been written.
        if (save_job_file(dir) && legacy) setup_remove_legacy(dir, "job");
    }
    return 0;
}

bool save_job_file(const char* dir) {
    // Starts as zeros, so the skipped area and the work offset slots beyond the fifth axis are
    // zero in the file.
    std::vector<uint8_t> image(JOB_FILE_SIZE, 0);
    uint8_t* b = image.data();
    setup_print_header(b, SETUP_HEADER_SIZE, "ZPH10 v. %s job info file\r\n\x1a", ZPH_VERSION_TEXT);
    le::put_text(b, J_PATH, job_data.current_job_path, JOB_PATH_SIZE);
    le::put_i16(b, J_PART_COUNT, job_data.part_count);
    le::put_i16(b, J_DISTANCE, job_data.distance_mode);
    for (int i = 0; i < JOB_AXIS_SLOTS; ++i) {
        le::put_i16(b, J_DIRECTIONS + size_t(i) * 2, job_data.setup_direction[i]);
        le::put_f64(b, J_WCS + 2 + size_t(i) * 8, job_data.first_shift[i]);
        // The second row of shifts starts 128 bytes after the first, 16 slots of 8 bytes.
        le::put_f64(b, J_WCS + 2 + 128 + size_t(i) * 8, job_data.g52_shift[i]);
        le::put_i16(b, J_HOMED + size_t(i) * 2, job_data.homed[i]);
        le::put_i16(b, J_REF_SET + size_t(i) * 2, job_data.reference_set[i]);
        le::put_f64(b, J_REF_POS + size_t(i) * 8, job_data.reference_position[i]);
    }
    le::put_f64(b, J_EDGE_FINDER, job_data.edge_finder_diameter);
    const collection_settings_t& c = job_data.collection;
    le::put_i16(b, J_COLLECTION, c.axis);
    le::put_u8(b, J_COLLECTION + 2, c.density);
    le::put_u8(b, J_COLLECTION + 3, c.type);
    le::put_bytes(b, J_COLLECTION + 4, c.extension, 3);
    for (int i = 0; i < 5; ++i)
        le::put_text(b, J_COLLECTION + 7 + size_t(i) * 20, c.move_lines[i], 20);
    le::put_i16(b, J_WCS, job_data.wcs_number);
    le::put_bytes(b, J_DIGITIZE1, job_data.digitize1, DIGITIZE_BLOCK1_SIZE);
    le::put_bytes(b, J_DIGITIZE2, job_data.digitize2, DIGITIZE_BLOCK2_SIZE);
    encode_job_progress(job_data.progress, b + J_PROGRESS);
    le::put_i16(b, J_FORCED_TOOL, job_data.forced_tool_change);
    le::put_text(b, J_VTX_PATH, job_data.vtx_program_path, JOB_PATH_SIZE);
    le::put_i16(b, J_RESERVED, job_data.reserved_6074);
    if (misc_job_data) encode_misc_job_data(*misc_job_data, b + J_MISC);
    le::put_bytes(b, J_DIGITIZE3, job_data.digitize3, DIGITIZE_BLOCK3_SIZE);
    le::put_bytes(b, J_DIGITIZE4, job_data.digitize4, DIGITIZE_BLOCK4_SIZE);
    for (int s = 0; s < JOB_WCS_SETS; ++s)
        for (int i = 0; i < 5; ++i)
            le::put_f64(b, J_WORK_OFFSETS + size_t(s) * 128 + size_t(i) * 8,
                        job_data.saved_work_offsets[s][i]);

    // The image is complete before the disk is touched. On failure job_data_changed keeps its
    // value, so pending changes are still marked as unsaved.
    int status = setup_replace_file(dir, setup_file_name("job"), b, image.size());
    if (status != SETUP_WRITE_OK) {
        setup_report(SETUP_REPORT_SHOW_AND_STATUS,
                     tr(status == SETUP_WRITE_OPEN_ERROR ? "@OPEN_ERROR_SAVING_JOB_MESSAGE"
                                                         : "@WRITE_ERROR_SAVING_JOB_MESSAGE"));
        setup_report(SETUP_REPORT_CLEAR, nullptr);
        return false;
    }
    job_data_changed = 0;
    return true;
}
