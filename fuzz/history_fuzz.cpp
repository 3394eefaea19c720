// History files: FUZZ_KIND 1 the location lists of the load screens
// (history, default and static files of one set), 2 the typed-value history
// of the masked input line (the MDI history, .mdihistory).
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "zph10/files/location_lists.h"
#include "zph10/screen/masked_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    if (FUZZ_KIND == 1) {
        for (const char* kind : {"history", "default", "static"})
            fuzz_write(std::string("c/zph10/locations.load.hd.") + kind, data, size);
        const std::string dir = fuzz_native("c/zph10/");
        if (location_lists_load(dir.c_str(), "load", "hd") == 0) {
            location_history_rewind();
            while (location_history_current() && location_history_next()) {
            }
            location_static_rewind();
            while (location_static_current() && location_static_next()) {
            }
            location_history_add("c:\\zph10\\ncfiles\\part.cnc");
            location_history_save();
        }
        location_lists_free();
        return 0;
    }
    fuzz_write("c/zph10/.mdihistory", data, size);
    std::vector<std::string> entries;
    get_string_load_history("c:\\zph10\\.mdihistory", entries);
    entries.push_back("G1 X1 F10");
    get_string_save_history("c:\\zph10\\.mdihistory", entries);
    return 0;
}
