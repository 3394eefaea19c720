// Text files of the control read at start-up: FUZZ_KIND 1 the language file,
// 2 the paths file pathm.ini, 3 the PLC message texts plcmsg.txt.
#include "fuzz/fuzz_support.h"
#include "zph10/base/messages.h"
#include "zph10/base/plc_messages.h"
#include "zph10/setup/paths_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    switch (FUZZ_KIND) {
    case 1: {
        fuzz_write("c/zph10/language.msg", data, size);
        tmsg_group group{};
        tmsg_node tags{};
        tmsg_list_init(&tags);
        if (tmsg_read_file("c:\\zph10\\language.msg", &group, &tags, 0) == 0) {
            tmsg_sort_group(&group, TMSG_SORT_KEY);
            tmsg_select_language(1, &group);
        }
        tmsg_group_free(&group);
        tmsg_list_free(&tags);
        break;
    }
    case 2:
        fuzz_write("c/zph10/pathm.ini", data, size);
        load_paths_file(fuzz_home());
        break;
    case 3:
        fuzz_write("c/zph10/plcmsg.txt", data, size);
        plc_msg_load();
        for (long n = 0; n < 300; ++n)
            plc_msg_lookup(n);
        plc_msg_free();
        break;
    }
    return 0;
}
