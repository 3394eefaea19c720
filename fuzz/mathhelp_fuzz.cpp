// Math help's mathhelp.dat: read, written again as the math help leaves it,
// and the written file read back.
#include "fuzz/fuzz_support.h"
#include "zph10/vantorix/mathhelp_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    mh_clear_rows(0, MH_ROWS);
    fuzz_write("c/zph10/mathhelp.dat", data, size);
    const std::string path = fuzz_native("c/zph10/mathhelp.dat");
    if (vtx_mh_load_from(path.c_str())) {
        mh_modified = 1;
        const std::string copy = fuzz_native("c/zph10/mathhelp.copy");
        if (vtx_mh_save_to(copy.c_str()) == 0) vtx_mh_load_from(copy.c_str());
    }
    mh_clear_rows(0, MH_ROWS);
    mh_modified = 0;
    return 0;
}
