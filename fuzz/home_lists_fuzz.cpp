// Small text files of the control's home and drive root: FUZZ_KIND 1 the CAM
// list zph10cams.txt (read for the menu, then every entry's commands written
// as the script), 2 the drag test's new result drag_x.tmp merged into the
// older drag_x.out (the input holds both, split at its first form feed),
// 3 the drive root's links file (the device table, then paths mapped through
// it both ways), 4 the PLC messages zph10xmsg.txt (loaded, every bit looked
// up). Each kind links only the library of its reader.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"

#if FUZZ_KIND == 1
#include <vector>

#include "zph10/shell/cam_menu.h"
#include "zph10/shell/main_window.h"
#elif FUZZ_KIND == 2
#include "zph10/tuning/drag_test.h"
#elif FUZZ_KIND == 3
#include "zph10/base/os_file.h"
#else
#include "zph10/card/plc_program.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
#if FUZZ_KIND == 1
    std::snprintf(home_dir, sizeof home_dir, "%s", fuzz_home());
    fuzz_write("c/zph10/zph10cams.txt", data, size);
    std::vector<cam_entry_t> entries;
    read_cam_list(&entries);
    // One past the last entry as well: the writer must refuse it.
    const int first = cam_builtin_count() + 1;
    for (int n = first; n <= first + static_cast<int>(entries.size()) && n < first + 12; ++n)
        write_cam_script(n);
    fuzz_remove("c/zph10/zph10cam.sh");
#elif FUZZ_KIND == 2
    const void* split = std::memchr(data, '\f', size);
    const size_t tmp_size =
        split ? static_cast<size_t>(static_cast<const uint8_t*>(split) - data) : size;
    fuzz_write("c/zph10/drag_x.tmp", data, tmp_size);
    if (split)
        fuzz_write("c/zph10/drag_x.out", data + tmp_size + 1, size - tmp_size - 1);
    else
        fuzz_remove("c/zph10/drag_x.out");
    drag_file_convert('x');
    fuzz_remove("c/zph10/drag_x.tmp");
#elif FUZZ_KIND == 3
    fuzz_write("links", data, size);
    osi_read_device_links();
    for (int i = 0; i < osi_drive_map_count; ++i) {
        const drive_map_struct row = osi_drive_map[i];
        if (row.letter == 0) continue;
        osi_dos_path_str(row.mount_dir + "part.cnc");
        osi_dos_path_str(row.drive_path);
        const std::string letter_path = std::string(1, row.letter) + ":\\ncfiles\\part.cnc";
        osi_native_path_str(letter_path);
        char drive_root[OSI_PATH_MAX];
        osi_drive_root(row.letter, drive_root);
        osi_is_user_dir(letter_path.c_str());
    }
#else
    fuzz_write("c/zph10/zph10xmsg.txt", data, size);
    load_plc_message_file(fuzz_home());
    for (int bit = 1; bit <= 240; ++bit)
        plc_bit_message(bit);
    free_plc_messages();
#endif
    return 0;
}
