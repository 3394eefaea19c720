// Files of the utility menu and the job run: FUZZ_KIND 1 the point-list
// converter's input (a digitized point file), 2 the removable-drive cache's
// state file, 3 a message log shown by the pager, 4 the question file an
// update's install script leaves for the operator.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "zph10/base/update_script.h"
#include "zph10/files/file_services.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/files/log_viewer.h"
#include "zph10/screen/key_queue.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"

namespace {


// Every page of the file in a pager of the given size, first to last as
// the next-page key leads.
void page_through(FILE* f, int lines_per_page, int chars_per_line) {
    std::vector<long> starts;
    std::clearerr(f);
    std::rewind(f);
    const int last = log_build_page_index(f, lines_per_page, chars_per_line, starts);
    int page = 0;
    for (int shown = 0; shown <= last; ++shown) {
        std::clearerr(f);
        if (std::fseek(f, starts[static_cast<size_t>(page)], SEEK_SET) == 0) {
            std::string line;
            for (int n = 0; n < lines_per_page && log_read_screen_line(f, chars_per_line, line); ++n) {
            }
        }
        log_shown_page_number(page, last, false);
        page = log_page_after_key(KEY_F4, page, last, false); // the next page
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    static bool once = [] {
        // Keys answer the questions a reader may ask.
        if (!zph10keys_initialized) key_queue_init();
        if (!machine_info) machine_info_alloc();
        machine_info->p[4] = 2; // cache mode
        std::filesystem::create_directories(fuzz_native("c/zph10/ncfiles"));
        std::filesystem::create_directories(fuzz_native("d"));
        return true;
    }();
    (void)once;
    if (FUZZ_KIND == 1) {
        fuzz_write("c/zph10/points.dig", data, size);
        key_queue_unget(KEY_ESC);
        convert_file("c:\\zph10\\points.dig", "c:\\zph10\\points.txt", 0);
        key_queue_flush();
    } else if (FUZZ_KIND == 2) {
        fuzz_write("c/zph10/ncfiles/_zph10fc.st", data, size);
        hd2_init();
        if (hd2.valid) hd2_cached_name(hd2.source);
        hd2_clear();
        hd2_init();
    } else if (FUZZ_KIND == 3) {
        fuzz_write("c/zph10/message.log", data, size);
        FILE* f = std::fopen(fuzz_native("c/zph10/message.log").c_str(), "r");
        if (!f) return 0;
        page_through(f, 20, 80);
        page_through(f, 1, 1);
        page_through(f, 3, 7);
        std::fclose(f);
    } else {
        fuzz_write("c/_install.out", data, size);
        std::string question;
        update_take_question(fuzz_native("c/_install.out"), question);
    }
    return 0;
}
