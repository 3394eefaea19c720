#include "zph10/files/hd2_cache.h"

#include "zph10/files/tests/files_fixture.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"

#include "zph10/base/os_file.h"

#include <sstream>

namespace {

struct CacheTest : RootFixture {
    const time_t t0 = 1700000000;
    void SetUp() override {
        RootFixture::SetUp();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        machine_info->p[4] = 2;
        job_data.current_job_path[0] = '\0';
        hd2_init();
    }
    void TearDown() override {
        machine_info->p[4] = 0;
        RootFixture::TearDown();
    }
    fs::path cache() { return root / "c/zph10/ncfiles/_zph10fc.tmp"; }
};

TEST_F(CacheTest, ModesAndRemovablePaths) {
    struct {
        double p4;
        bool copy, cache;
    } modes[] = {{0, false, false}, {1, true, false}, {2, false, true},
                 {3, false, false}, {5, true, false}, {6.7, false, true}};
    for (const auto& m : modes) {
        machine_info->p[4] = m.p4;
        EXPECT_EQ(removable_drive_copy_mode(), m.copy) << m.p4;
        EXPECT_EQ(hd2_cache_enabled(), m.cache) << m.p4;
    }
    for (const char* p : {"d:\\x.cnc", "D:\\x.cnc", "e:"})
        EXPECT_TRUE(is_removable_drive_path(p)) << p;
    for (const char* p : {"c:\\x.cnc", "C:\\x", "x.cnc", "\\d\\x", ""})
        EXPECT_FALSE(is_removable_drive_path(p)) << p;
}

TEST_F(CacheTest, RefreshCopiesOnlyANewerSource) {
    make_file("e/job one.cnc", "G0 X1\n", t0);
    // A name with a blank is copied and recorded whole.
    EXPECT_EQ(hd2_cached_name("e:\\job one.cnc"), "c:\\zph10\\ncfiles\\_zph10fc.tmp");
    EXPECT_EQ(slurp(cache()), "G0 X1\n");
    EXPECT_STREQ(hd2.source, "e:\\job one.cnc");

    struct {
        const char* source_text;
        time_t source_time;
        time_t cache_time;
        const char* cache_after;
    } steps[] = {
        {"G0 X2\n", t0 + 100, t0 + 200, "G0 X1\n"}, // cache later: kept
        {"G0 X3\n", t0 + 200, t0 + 200, "G0 X1\n"}, // equal: kept
        {"G0 X4\n", t0 + 201, t0 + 200, "G0 X1\n"}, // same 2-second step: kept
        {"G0 X5\n", t0 + 400, t0 + 200, "G0 X5\n"}, // edited elsewhere: copied
    };
    for (const auto& s : steps) {
        make_file("e/job one.cnc", s.source_text, s.source_time);
        const struct timespec times[2] = {{s.cache_time, 0}, {s.cache_time, 0}};
        utimensat(AT_FDCWD, cache().c_str(), times, 0);
        hd2_refresh_cache();
        EXPECT_EQ(slurp(cache()), s.cache_after) << s.source_text;
    }
    // A missing cache file is copied again.
    fs::remove(cache());
    hd2_refresh_cache();
    EXPECT_EQ(slurp(cache()), "G0 X5\n");
}

TEST_F(CacheTest, FailedCopyHandsOutTheSourceAndRetries) {
    EXPECT_EQ(hd2_cached_name("e:\\missing.cnc"), "e:\\missing.cnc");
    EXPECT_TRUE(hd2.stale);
    make_file("e/missing.cnc", "G1\n", t0);
    EXPECT_EQ(hd2_cached_name("e:\\missing.cnc"), "c:\\zph10\\ncfiles\\_zph10fc.tmp");
    EXPECT_FALSE(hd2.stale);
}

// Whatever the cache last held (the job, a data file written through it),
// a name is handed out only with that name's own text behind it.
TEST_F(CacheTest, TheCopyIsHandedOutOnlyForTheFileItHolds) {
    make_file("e/a.cnc", "G0 X0.1\n", t0);
    make_file("e/b.cnc", "G0 X0.2\n", t0);
    make_file("e/dig/data.cnc", "G0 X0.5\n", t0);
    const std::string copy = "c:\\zph10\\ncfiles\\_zph10fc.tmp";
    struct step {
        const char* asked;
        const char* written; // a digitize output written through the cache first
        const char* handed_out;
        const char* text;
    } steps[] = {
        {"e:\\a.cnc", nullptr, copy.c_str(), "G0 X0.1\n"},
        {"e:\\b.cnc", nullptr, copy.c_str(), "G0 X0.2\n"}, // another file of the drive
        {"e:\\a.cnc", nullptr, copy.c_str(), "G0 X0.1\n"},
        {"e:\\a.cnc", "e:\\dig\\data.cnc", copy.c_str(), "G0 X0.1\n"},
        {"e:\\dig\\data.cnc", nullptr, copy.c_str(), "G0 X0.5\n"},
        {"e:\\missing.cnc", nullptr, "e:\\missing.cnc", nullptr}, // read where it stands
        {"e:\\a.cnc", nullptr, copy.c_str(), "G0 X0.1\n"},
    };
    for (const step& st : steps) {
        SCOPED_TRACE(st.asked);
        if (st.written) {
            FILE* f = hd2_fopen(st.written, "w");
            ASSERT_NE(f, nullptr);
            std::fputs("G0 X0.5\n", f);
            ASSERT_EQ(hd2_fclose(f), 0);
        }
        const std::string name = hd2_cached_name(st.asked);
        EXPECT_EQ(name, st.handed_out);
        if (st.text) {
            EXPECT_EQ(slurp(osi_native_path_str(name)), st.text);
        }
    }
}

TEST_F(CacheTest, StateFileSurvivesARestartWithBlanks) {
    make_file("e/my job.cnc", "G0\n", t0);
    ASSERT_EQ(hd2_cache_file("e:\\my job.cnc"), 0);
    hd2.source[0] = '\0';
    std::snprintf(job_data.current_job_path, JOB_PATH_SIZE, "%s", "e:\\my job.cnc");
    hd2_init();
    EXPECT_TRUE(hd2.valid);
    EXPECT_TRUE(hd2.stale); // a removable current job is copied on first use
    EXPECT_STREQ(hd2.source, "e:\\my job.cnc");
    hd2_clear();
    EXPECT_FALSE(fs::exists(cache()));
    EXPECT_FALSE(fs::exists(root / "c/zph10/ncfiles/_zph10fc.st"));
    EXPECT_EQ(hd2_read_state(), 1);
    make_file("c/zph10/ncfiles/_zph10fc.st", "\n");
    EXPECT_EQ(hd2_read_state(), 2);
}

TEST_F(CacheTest, WrittenCopyGoesBackOnClose) {
    make_file("e/out.txt", "old\n", t0);
    FILE* f = hd2_fopen("e:\\out.txt", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(root / "e/out.txt"), "old\n"); // not copied first
    std::fputs("new\n", f);
    EXPECT_EQ(hd2_fclose(f), 0);
    EXPECT_EQ(slurp(root / "e/out.txt"), "new\n");
    EXPECT_EQ(hd2.fp, nullptr);

    // A read leaves the source alone; outside cache mode the file is opened directly.
    f = hd2_fopen("e:\\out.txt", "r");
    ASSERT_NE(f, nullptr);
    char line[16] = "";
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "new\n");
    hd2_fclose(f);
    machine_info->p[4] = 1;
    f = hd2_fopen("e:\\out.txt", "a");
    ASSERT_NE(f, nullptr);
    std::fputs("more\n", f);
    hd2_fclose(f);
    EXPECT_EQ(slurp(root / "e/out.txt"), "new\nmore\n");
}

// The cache holding another file's copy never stands in for a file that
// could not be copied: a read fails, an append to a new file starts empty;
// a copy back that fails is a failed close.
TEST_F(CacheTest, AnotherFilesCopyIsNeverHandedOutAndAFailedCopyBackIsReported) {
    make_file("e/old.cnc", "G0 X1\n", t0);
    ASSERT_EQ(hd2_cached_name("e:\\old.cnc"), "c:\\zph10\\ncfiles\\_zph10fc.tmp");
    ASSERT_EQ(slurp(cache()), "G0 X1\n");
    EXPECT_EQ(hd2_fopen("e:\\missing.cnc", "r"), nullptr);
    EXPECT_EQ(hd2.fp, nullptr);
    FILE* f = hd2_fopen("e:\\new.dig", "a");
    ASSERT_NE(f, nullptr);
    std::fputs("patch\n", f);
    EXPECT_EQ(hd2_fclose(f), 0);
    EXPECT_EQ(slurp(root / "e/new.dig"), "patch\n");

    make_file("e/sub/out.dig", "old\n", t0);
    f = hd2_fopen("e:\\sub\\out.dig", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("new\n", f);
    fs::remove_all(root / "e/sub");
    EXPECT_EQ(hd2_fclose(f), -1);
    EXPECT_EQ(hd2.fp, nullptr);
}

// On a full disk the record of what the cache holds keeps its old contents.
TEST_F(CacheTest, FullDiskKeepsTheCacheRecord) {
    hd2_set_source("d:\\old.cnc");
    const fs::path state = root / "c/zph10/ncfiles/_zph10fc.st";
    const std::string before = slurp(state);
    ASSERT_NE(before.find("old.cnc"), std::string::npos);
    for (long long budget : {0LL, 5LL}) {
        osi_fault_disk_space(budget);
        hd2_set_source("d:\\new.cnc");
        osi_fault_disk_space(-1);
        EXPECT_EQ(slurp(state), before) << budget;
    }
}

} // namespace
