// The feature's title line: the program named by a posted job is shown by
// its name and extension, whole, whatever the lengths of its parts.
#include <gtest/gtest.h>

#include <string>

#include "zph10/vantorix/tests/screen_fixture.h"

namespace {

struct VtxTitle : VtxScreenFixture {};

// A job's first line names the program; every extension the program path
// can hold (79 characters with "c:\p.") is drawn in the title and shown in
// the feature's questions without writing past any buffer.
TEST_F(VtxTitle, ShowsAPostedJobsProgramWholeAtAnyExtensionLength) {
    for (const size_t length : {size_t(3), size_t(63), size_t(70), size_t(74)}) {
        const std::string ext(length, 'x');
        root.write("c/zph10/ncfiles/t.cnc", "; VTX_PATH = c:\\p." + ext + "\nG0 X1\n");
        vtx_program_from_job(root.path("c/zph10/ncfiles/t.cnc").c_str());
        ASSERT_EQ(std::string(vtx_program_path), "c:\\p." + ext) << length;
        EXPECT_EQ(vtx_display_name(vtx_program_path), "p." + ext) << length;
        vtx_draw_title(2);
    }
    // A folder and name as the job may give them.
    EXPECT_EQ(vtx_display_name("c:\\parts\\bracket.vtx"), "bracket.vtx");
    EXPECT_EQ(vtx_display_name("c:\\parts\\noext"), "noext");
}

} // namespace
