// ZLADCOMP lower-cases the directory of its source, but never the drive root:
// a home under a root with capitals compiles by its absolute path.
#include "plctools/tests/program_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace plc_test;

TEST(ZladcompDriveRoot, LowerCasesOnlyBelowTheRoot) {
    const fs::path dir = make_temp_dir();
    const fs::path root = dir / "Ann" / "Cnc";
    const fs::path home = root / "c" / "zph10";
    write_file(home / "pc.src",
               read_file(fs::path(TEST_DATA_DIR) / "golden" / "z_labels_only" / "in" / "prog.src"));
    // A directory of capitals outside the root: lower-cased, so not found.
    write_file(dir / "Other" / "pc.src", read_file(home / "pc.src"));

    setenv("ZPH10_ROOT", root.c_str(), 1);
    // The part below the root is still lower-cased: C/ZPH10/PC.SRC reads c/zph10/pc.src.
    const run_result below =
        run_program(ZLADCOMP_PATH, {(root / "C" / "ZPH10" / "PC").string()}, dir);
    const run_result outside = run_program(ZLADCOMP_PATH, {(dir / "Other" / "pc").string()}, dir);
    // With a trailing separator the root is the same root.
    setenv("ZPH10_ROOT", (root.string() + "/").c_str(), 1);
    fs::remove(home / "pc.plc");
    const run_result slash = run_program(ZLADCOMP_PATH, {(home / "pc").string()}, dir);
    unsetenv("ZPH10_ROOT");

    EXPECT_EQ(below.status, 0) << below.stdout_text;
    EXPECT_EQ(below.stdout_text.find("Error"), std::string::npos) << below.stdout_text;
    EXPECT_EQ(slash.status, 0) << slash.stdout_text;
    EXPECT_TRUE(fs::exists(home / "pc.plc"));
    EXPECT_NE(outside.stdout_text.find("Error opening file " + (dir / "other").string() + "/"),
              std::string::npos)
        << outside.stdout_text;
    fs::remove_all(dir);
}

} // namespace
