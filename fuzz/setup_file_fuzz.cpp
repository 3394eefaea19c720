// One binary setup file through its loader. FUZZ_KIND (set by the build)
// picks the file: 1 configuration, 2 parameters, 3 job, 4 tool library,
// 5 offsets, 6 work coordinates, 7 motor temperatures, 8 lathe tools.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/motor_temp.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

// The configuration file ends its body with a check word; a mutated input
// gets a correct one, so that the decoders behind the check are reached.
void repair_config_check_word(std::vector<uint8_t>& b) {
    if (b.size() < CFG_HEADER_SIZE) return;
    char header[CFG_HEADER_SIZE + 1] = {};
    std::memcpy(header, b.data(), CFG_HEADER_SIZE);
    const double v = parse_header_version(header);
    if (v < 0) return;
    const size_t start = version_below(v, 6.02) ? SETUP_HEADER_SIZE : CFG_HEADER_SIZE;
    const size_t size = version_below(v, 5.11)   ? 716
                        : version_below(v, 8.20) ? 1564
                                                 : CFG_BODY_SIZE;
    if (b.size() < start + size + 2) return;
    le::put_u16(b.data() + start, size, setup_crc16(b.data() + start, size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    setup_load_options.write_back = false;
    if (!machine_info) machine_info_alloc();
    alloc_job_data();
    std::vector<uint8_t> bytes(data, data + size);
    const char* home = fuzz_home();
    switch (FUZZ_KIND) {
    case 1:
        repair_config_check_word(bytes);
        fuzz_write("c/zph10/zph10m.cfg", bytes.data(), bytes.size());
        load_config_file(home);
        break;
    case 2:
        fuzz_write("c/zph10/zph10m.prm", bytes.data(), bytes.size());
        load_parameter_file(home);
        validate_machine_parameters(machine_info, 1);
        break;
    case 3:
        fuzz_write("c/zph10/zph10m.job", bytes.data(), bytes.size());
        load_job_file(home);
        break;
    case 4:
        alloc_tool_tables();
        fuzz_write("c/zph10/zph10m.tl", bytes.data(), bytes.size());
        load_tool_file(TOOL_CONTROL_LIBRARY, home);
        break;
    case 5:
        alloc_tool_tables();
        fuzz_write("c/zph10/zph10m.ol", bytes.data(), bytes.size());
        load_tool_file(TOOL_CONTROL_OFFSETS, home);
        break;
    case 6:
        fuzz_write("c/zph10/zph10m.wcs", bytes.data(), bytes.size());
        load_wcs_file(home);
        break;
    case 7:
        fuzz_write("c/zph10/zph10.tem", bytes.data(), bytes.size());
        load_motor_temperatures(home);
        break;
    case 8:
        fuzz_write("c/zph10/zph10t.ttl", bytes.data(), bytes.size());
        load_lathe_tool_file(home);
        break;
    }
    return 0;
}
