/*
 * Talks to the PLC device driver, one request at a time, and reads the text files that supply its
 * program, symbol names and watch list. Most calls go through a helper that opens the device,
 * issues the request and closes it again, so no descriptor is kept between calls. Arguments are
 * packed little-endian into small byte blocks, and answers come back in the same block. Loading a
 * program builds on this: the file is parsed into a word buffer, and the request record carries
 * the buffer's address and length.
 */
#include "zph10/card/plc_driver.h"

#include "zph10/base/os_file.h"
#include "zph10/setup/le_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/hw/plc_device.h"
#include "platform/hw/plc_requests.h"
#include "zph10/card/plc_program.h"

using namespace hw;

// Each request code includes the size of its argument, so these checks stop the build when a
// record size no longer matches what the driver will copy.
static_assert(plc_request_size(PLC_REQ_LOAD_PROGRAM) == PLC_PROGRAM_RECORD_SIZE);
static_assert(plc_request_size(PLC_REQ_REGISTER_REGION) == PLC_REGION_RECORD_SIZE);
static_assert(plc_request_size(PLC_REQ_READ_STATE) == PLC_STATE_SIZE);
static_assert(plc_request_size(PLC_REQ_READ_ANALYZER) == PLC_ANALYZER_SIZE);
static_assert(plc_request_size(PLC_REQ_WRITE_HANDWHEELS) == PLC_HANDWHEEL_SIZE);
static_assert(plc_request_size(PLC_REQ_READ_STATUS_BLOCK) == PLC_STATUS_BLOCK_SIZE);
static_assert(plc_request_size(PLC_REQ_READ_INFO_BLOCK) == PLC_INFO_BLOCK_SIZE);

namespace {

// One request on a descriptor of its own. open_error is returned when the
// device cannot be opened (the system error number when it is 0).
int request(unsigned long code, void* arg, int open_error = 0) {
    int fd = plcdev_open();
    if (fd < 0) return open_error ? open_error : errno;
    int r = plc_device().ioctl(fd, code, arg);
    // errno is taken before the close, which could replace it. A non-negative driver result is
    // passed through unchanged, so 0 is the plain success value.
    int result = r < 0 ? errno : r;
    plcdev_close(fd);
    return result;
}

} // namespace

int plcdev_open() {
    return plc_device().open();
}
void plcdev_close(int fd) {
    plc_device().close(fd);
}

int plcdev_check_driver() {
    char name[PLC_NAME_SIZE] = {};
    int fd = plcdev_open();
    if (fd < 0) return 0;
    int r = plc_device().ioctl(fd, PLC_REQ_IDENTIFY, name);
    plcdev_close(fd);
    // Ends the text before the comparison, whatever the driver filled in.
    name[PLC_NAME_SIZE - 1] = 0;
    return r == 0 && std::strcmp(name, "plc") == 0 ? 1 : 0;
}

int plcdev_request_3() {
    return request(PLC_REQ_3, nullptr);
}

int plcdev_load_program_words(uint8_t* record) {
    int fd = plcdev_open();
    if (fd < 0) return -3;
    int r = plc_device().ioctl(fd, PLC_REQ_LOAD_PROGRAM, record);
    // Saved here because closing the descriptor may change errno before the switch below reads it.
    int error_number = errno;
    plcdev_close(fd);
    if (r >= 0) return r;
    switch (error_number) {
    case ENOMEM:
        return -1;
    case EFAULT:
        return -2;
    case EILSEQ:
        // The same system error is split by length: a program under 8 bytes, that is fewer than
        // two words, gives -8 and a longer one -10.
        return le::get_i32(record, PLC_PROG_BYTES) < 8 ? -8 : -10;
    default:
        return -3;
    }
}

int plcdev_stop_program() {
    return request(PLC_REQ_STOP, nullptr);
}
int plcdev_run_program() {
    return request(PLC_REQ_RUN, nullptr);
}
int plcdev_register_region(uint8_t* record) {
    // The -1 makes a failed open differ from the positive errno that a failed request returns.
    return request(PLC_REQ_REGISTER_REGION, record, -1);
}

int plcdev_set_start_values(const int32_t values[4]) {
    uint8_t b[16];
    for (int i = 0; i < 4; ++i)
        le::put_u32(b, 4 * i, uint32_t(values[i]));
    return request(PLC_REQ_START_VALUES, b);
}

int plcdev_set_parameter(int32_t group, int32_t index, int32_t value) {
    uint8_t b[12];
    le::put_u32(b, 0, uint32_t(group));
    le::put_u32(b, 4, uint32_t(index));
    le::put_u32(b, 8, uint32_t(value));
    return request(PLC_REQ_SET_PARAMETER, b);
}

int plcdev_read_state(uint8_t* block) {
    // The first word is cleared before the request; the rest of the block goes in as the caller
    // left it.
    le::put_u32(block, 0, 0);
    return request(PLC_REQ_READ_STATE, block);
}

int plcdev_set_bit(int32_t kind, int32_t index, int32_t value) {
    uint8_t b[16] = {};
    le::put_u32(b, 4, uint32_t(kind));
    le::put_u32(b, 8, uint32_t(index));
    le::put_u32(b, 12, uint32_t(value));
    return request(PLC_REQ_SET_BIT, b);
}

int plcdev_get_bit(int32_t kind, int32_t index, int32_t* value) {
    // The block starts as zeros and the answer is read from offset 12. If the device cannot be
    // opened, *value becomes 0, so the return value has to be checked first.
    uint8_t b[16] = {};
    le::put_u32(b, 4, uint32_t(kind));
    le::put_u32(b, 8, uint32_t(index));
    int r = request(PLC_REQ_GET_BIT, b);
    *value = le::get_i32(b, 12);
    return r;
}

int plcdev_get_byte(int32_t group, int32_t byte_number, int32_t* value) {
    uint8_t b[16] = {};
    le::put_u32(b, 4, uint32_t(group));
    le::put_u32(b, 8, uint32_t(byte_number));
    int r = request(PLC_REQ_GET_BYTE, b);
    *value = le::get_i32(b, 12) & 0xFF;
    return r;
}

int plcdev_get_message_code(int32_t* code) {
    *code = 0;
    return request(PLC_REQ_MESSAGE_CODE, code);
}

int plcdev_read_analyzer(uint8_t* block) {
    return request(PLC_REQ_READ_ANALYZER, block);
}
int plcdev_write_analyzer(uint8_t* block) {
    return request(PLC_REQ_WRITE_ANALYZER, block);
}
int plcdev_write_handwheels(uint8_t* table) {
    return request(PLC_REQ_WRITE_HANDWHEELS, table, -1);
}
int plcdev_read_handwheels(uint8_t* table) {
    return request(PLC_REQ_READ_HANDWHEELS, table, -1);
}
int plcdev_read_status_block(uint8_t* buffer) {
    return request(PLC_REQ_READ_STATUS_BLOCK, buffer);
}
int plcdev_read_info_block(uint8_t* buffer) {
    return request(PLC_REQ_READ_INFO_BLOCK, buffer);
}

int plcdev_load_program_file(const uint8_t* caller_record, const char* path) {
    uint8_t record[PLC_PROGRAM_RECORD_SIZE];
    // Works on a copy, so the caller's record never holds the address of a buffer that is freed
    // below.
    std::memcpy(record, caller_record, sizeof record);
    auto* words = new (std::nothrow) uint32_t[PLC_PROGRAM_MAX_WORDS];
    if (!words) return -1;
    FILE* f = osi_fopen_read_native(path);
    if (!f) {
        delete[] words;
        return -7;
    }
    char line[128];
    bool header = false;
    // Lines before the first one starting with '#' are ignored. A file without such a line leaves
    // count at 0.
    while (!header && std::fgets(line, 101, f))
        header = line[0] == '#';
    int count = 0;
    if (header)
        while (count < PLC_PROGRAM_MAX_WORDS && std::fgets(line, sizeof line, f)) {
            unsigned long v;
            // One hex word is taken per line, and a line that does not start with one is skipped
            // without an error.
            if (std::sscanf(line, "%lx", &v) == 1) words[count++] = uint32_t(v);
        }
    // A full buffer is refused, as the loop cannot tell whether more words follow. The largest
    // program is therefore one word less than the maximum.
    if (count == PLC_PROGRAM_MAX_WORDS) {
        delete[] words;
        std::fclose(f);
        return -9;
    }
    // The driver reads the words little-endian.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(words);
    for (int i = 0; i < count; ++i) {
        // The word is copied out first because its own four bytes are overwritten in place.
        uint32_t w = words[i];
        le::put_u32(bytes, 4 * i, w);
    }
    uint64_t address = reinterpret_cast<uintptr_t>(words);
    // The address is split into two 32-bit halves. The buffer has to stay allocated until the load
    // request returns, hence the delete after it.
    le::put_u32(record, PLC_PROG_ADDR_LOW, uint32_t(address));
    le::put_u32(record, PLC_PROG_ADDR_HIGH, uint32_t(address >> 32));
    le::put_u32(record, PLC_PROG_BYTES, uint32_t(4 * count));
    int r = plcdev_load_program_words(record);
    delete[] words;
    std::fclose(f);
    return r;
}

int plcdev_read_symbol_file(const char* path, plc_symbol_tables_t& tables, bool fill_defaults) {
    static const char* const PREFIX[PLC_SYMBOL_KINDS] = {"INP", "OUT", "MEM", "STG"};
    // Defaults such as INP1 for index 0 are written before the file is opened, so they stand even
    // when it is missing and 1 is returned.
    if (fill_defaults)
        for (int k = 0; k < PLC_SYMBOL_KINDS; ++k)
            for (int i = 0; i < PLC_SYMBOLS; ++i)
                std::snprintf(tables[k][i], PLC_SYMBOL_SIZE, "%s%d", PREFIX[k], i + 1);
    FILE* f = osi_fopen_read_native(path);
    if (!f) return 1;
    char line[1024];
    while (std::fgets(line, 1021, f)) {
        char name[1024];
        int kind, index;
        if (std::sscanf(line, "%1023s %d %d", name, &kind, &index) != 3) continue;
        // Keeps the table indexes in range; such lines are dropped. When a kind and index appear
        // twice, the later line wins.
        if (kind < 0 || kind >= PLC_SYMBOL_KINDS || index < 0 || index >= PLC_SYMBOLS) continue;
        std::strncpy(tables[kind][index], name, PLC_SYMBOL_SIZE - 1);
        tables[kind][index][PLC_SYMBOL_SIZE - 1] = 0;
    }
    std::fclose(f);
    return 0;
}

int plcdev_load_watch_list() {
    // Starts as zeros, so whatever the watch list does not fill goes to the driver as 0.
    uint8_t block[PLC_ANALYZER_SIZE] = {};
    zplc_read_watch_list("zplc.la", block);
    return plcdev_write_analyzer(block);
}
