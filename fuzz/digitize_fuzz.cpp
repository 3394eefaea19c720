// Digitize files: FUZZ_KIND 1 a digitize data file (its header read, the text
// export, the patch merge into a view program and into a DXF drawing), 2 a
// patch table (.pm) read, written again and merged, 3 the inverse-time
// converter's G-code input.
#include <string>

#include "fuzz/fuzz_support.h"
#include "zph10/digitize/dig_text.h"
#include "zph10/digitize/inverse_time.h"
#include "zph10/digitize/patch_manager.h"
#include "zph10/digitize/patch_merge.h"
#include "zph10/digitize/patch_table.h"
#include "zph10/screen/key_queue.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Patch files a patch table may name: two grid patches.
const char PATCH_A[] = R"(; **************************** Graph Info ******************************
:::: X- = 0.0000
:::: X+ = 0.5000
:::: Y- = 0.0000
:::: Y+ = 0.2500
:::: Z- = -1.0000
:::: Z+ = 0.0000
; **************************** Digitize Info ******************************
; Patch lengths X axis = 0.5000, Y axis = 0.2500, Probe Diameter = 0.1250
; Step Amount X axis = 0.2500, Step Amount Y axis = 0.2500
; Z axis step up = 0.1000,  Max Z height = 0.0000, Max Z depth = -1.0000
; Fast feedrate Parm 14 = 20.0000, Slow feedrate Parm 15 = 4.0000
; Axis to move first is X axis
; Replay pattern = ZIG ZAG
; Digitize Diameter    0.1250
; Probe Height    0.0000
; Current WCS(1) offsets 
; X:    0.0000 Y:    0.0000 Z:    0.0000 A:    0.0000 B:    0.0000
; Elapsed Digitizing Time =   0:00:42
; *************************************************************************            
M25 
G0 X0.0000 Y0.0000 Z0.1000 ; NO DATA
G1 F3.0000
X0.0000 Y0.0000 Z-0.2000 
X0.2500 Z-0.2100 
X0.5000 Z-0.5000 
X0.5000 Y0.2500 Z-0.5000 
X0.2500 Z-0.2200 
X0.0000 Z-0.2000 
M25
)";
// Unlike the first patch, this one has a Y offset, an A axis angle with a center of rotation, and
// an hour in its elapsed time. Its rows run one way with a G0 marked NO DATA between them, where
// the first patch returns along its second row from X0.5000 to X0.0000. The first two points share
// X and Y but drop from Z-0.1000 to Z-1.0000, a vertical wall down to the stated maximum depth.
const char PATCH_B[] = R"(; **************************** Graph Info ******************************
:::: X- = 0.0000
:::: X+ = 1.0000
:::: Y- = 0.0000
:::: Y+ = 0.2500
:::: Z- = -1.0000
:::: Z+ = 0.0000
; **************************** Digitize Info ******************************
; Patch lengths X axis = 1.0000, Y axis = 0.2500, Probe Diameter = 0.1250
; Step Amount X axis = 0.2500, Step Amount Y axis = 0.2500
; Z axis step up = 0.1000,  Max Z height = 0.0000, Max Z depth = -1.0000
; Fast feedrate Parm 14 = 20.0000, Slow feedrate Parm 15 = 4.0000
; Axis to move first is X axis
; Replay pattern = ONE PASS
; Digitize Diameter    0.1250
; Probe Height    0.0000
; Current WCS(1) offsets 
; X:    0.0000 Y:    1.0000 Z:    0.0000 A:    0.0000 B:    0.0000
; A axis angle =   90.0000 
; Center of Rotation A axis
; Y:    1.0000  Z:    0.0000
; Elapsed Digitizing Time =   1:02:03
; *************************************************************************            
M25 
G0 X0.0000 Y0.0000 Z0.1000 ; NO DATA
G1 F3.0000
X0.0000 Y0.0000 Z-0.1000 
X0.0000 Y0.0000 Z-1.0000 
X0.7500 Y0.0000 Z-1.0000 
X1.0000 Z-0.3000 
G0 X0.0000 Y0.2500 Z0.0000 ; NO DATA
G1
X0.0000 Y0.2500 Z-0.1000 
X0.2500 Z-0.1500 
M25
)";

// Writes a fixed text through the same call that stores the fuzz input; strlen leaves the closing
// NUL out of the file.
void plant(const char* rel, const char* text) {
    fuzz_write(rel, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// Both merges; a missing patch file asks for a key, which Escape answers.
void merge_both() {
    int status = 0;
    // The key is queued before the merge starts, since nobody is there to press one while it runs.
    // The flush afterwards drops an Escape the merge did not use, so it cannot answer a later
    // question.
    key_queue_unget(KEY_ESC);
    patch_merge("c:\\zph10\\dig\\merged.cnc", MERGE_VIEW, &status, 0);
    key_queue_flush();
    key_queue_unget(KEY_ESC);
    patch_merge("c:\\zph10\\dig\\merged.dxf", MERGE_DXF, &status, 0);
    key_queue_flush();
}
} // namespace

// The fuzzer calls this many times in one process, so whatever one input leaves in the globals
// would reach the next. That is why the patch table is cleared on both sides of the work and the
// job path is emptied at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    // The initializer of a static local runs on the first call only, after the fuzz root has been
    // set up. The two patch files are therefore written once and serve all later inputs.
    static bool once = [] {
        // A missing patch file is told in the message window, which needs
        // the toolkit (drawing off screen); keys answer its question.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (!zph10keys_initialized) key_queue_init();
        // The folder is made before the patch files are written into it. Native calls name it
        // c/zph10/dig below the fuzz root, while the code under test gets the drive-letter form.
        std::filesystem::create_directories(fuzz_native("c/zph10/dig"));
        std::snprintf(digitize_path, sizeof digitize_path, "%s", "c:\\zph10\\dig\\");
        plant("c/zph10/dig/patch_a.dig", PATCH_A);
        plant("c/zph10/dig/patch_b.dig", PATCH_B);
        return true;
    }();
    (void)once;
    patch_table_clear();
    // An ordinary if rather than a preprocessor one, so all three branches are compiled whichever
    // kind is chosen.
    if (FUZZ_KIND == 1) {
        fuzz_write("c/zph10/dig/fuzz.dig", data, size);
        const std::string input = "c:\\zph10\\dig\\fuzz.dig";
        dig_header header;
        // The result is not looked at: a file whose header cannot be read still goes on to the
        // export and both merges, so these meet damaged input too.
        read_dig_header(input, &header);
        export_dig_text("c:\\zph10\\dig\\fuzz.txt", input);
        // The table was just cleared, so the fuzzed file is its only patch when the merges run.
        patch_table_add("fuzz.dig", 3, 2);
        merge_both();
    } else if (FUZZ_KIND == 2) {
        fuzz_write("c/zph10/dig/fuzz.pm", data, size);
        // Only a table that was read successfully is written out and merged; for a refused one the
        // work ends here.
        if (pm_read_file("c:\\zph10\\dig\\fuzz.pm")) {
            pm_write_file("c:\\zph10\\dig\\copy.pm");
            merge_both();
        }
    } else {
        fuzz_write("c/zph10/fuzz.cnc", data, size);
        // The converter's status is received but not judged, as a refusal is a normal outcome for
        // arbitrary input.
        int status = 0;
        convert_to_inverse_time("c:\\zph10\\fuzz.cnc", 0, &status);
    }
    patch_table_clear();
    job_data.current_job_path[0] = '\0';
    return 0;
}
