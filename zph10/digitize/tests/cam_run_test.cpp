// Contour digitizing on the simulated card: the grid rules, the release
// point, the card release, and whole runs round a square boss.
#include "zph10/probing/tests/probing_fixture.h"

#include "digitize_fixture.h"
#include "zph10/digitize/cam_run.h"
#include "zph10/digitize/cam_settings.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

struct pt {
    double x, y;
};

// The X Y points of the G1 lines of O9800.
std::vector<pt> contour_points(const std::string& text) {
    std::vector<pt> pts;
    const size_t at = text.find("\nO9800\n");
    if (at == std::string::npos) return pts;
    std::istringstream in(text.substr(at + 7));
    std::string line;
    while (std::getline(in, line) && line != "M99") {
        const size_t x = line.find('X'), y = line.find('Y');
        if (line.rfind("G1", 0) != 0 || x == std::string::npos) continue;
        pts.push_back({std::stod(line.substr(x + 1)), std::stod(line.substr(y + 1))});
    }
    return pts;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class CamRunTest : public probing_test::ProbingTest {
  protected:
    void SetUp() override {
        ProbingTest::SetUp();
        saved = cam_settings;
        std::snprintf(saved_path, sizeof saved_path, "%s", digitize_path);
        setenv("ZPH10_ROOT", dir.c_str(), 1);
        std::snprintf(digitize_path, sizeof digitize_path, "%s/", dir.c_str());
        saved_job = job_data.current_job_path;
        cam_settings = cam_settings_t{};
        cam_settings.x_length = 2;
        cam_settings.y_length = 2;
        cam_settings.step = 0.05;
        cam_settings.probe_diam = probing_test::TIP;
        cam_settings.z_surface = 0;
        cam_settings.z_clear = 0.1;
        cam_settings.z_depth = 0.3;
        cam_settings.z_inc = 0.1;
        std::snprintf(cam_settings.file_name, sizeof cam_settings.file_name, "boss");
    }
    void TearDown() override {
        cam_settings = saved;
        cam_centre_set = false;
        std::snprintf(digitize_path, sizeof digitize_path, "%s", saved_path);
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      saved_job.c_str());
        ProbingTest::TearDown();
    }
    void centre(double x, double y) {
        cam_centre[0] = x;
        cam_centre[1] = y;
        cam_centre_set = true;
    }
    cam_settings_t saved;
    char saved_path[sizeof digitize_path] = {};
    std::string saved_job;
};

// Distance from p to the outline of a square of half side h about c, turned
// by the angle (degrees).
double square_distance(pt p, pt c, double h, double degrees) {
    const double a = -degrees * M_PI / 180;
    const double x = std::fabs((p.x - c.x) * std::cos(a) - (p.y - c.y) * std::sin(a));
    const double y = std::fabs((p.x - c.x) * std::sin(a) + (p.y - c.y) * std::cos(a));
    if (x <= h && y <= h) return std::min(h - x, h - y);
    return std::hypot(std::max(x - h, 0.0), std::max(y - h, 0.0));
}

TEST_F(CamRunTest, TheReplayContourIsTheBossFromAnySideAndTurn) {
    struct Case {
        const char* name;
        int type;
        double angle;
        pt start;
    } cases[] = {
        {"CAM from the west", CAM_TYPE_CAM, 0, {0.2, 1.1}},
        {"CAM from the east", CAM_TYPE_CAM, 0, {1.8, 0.9}},
        {"CAM from the north, over the boss", CAM_TYPE_CAM, 0, {1.05, 1.8}},
        {"CAM from the south-east, turned 30", CAM_TYPE_CAM, 30, {1.75, 0.4}},
        {"Wall from the west, turned 60", CAM_TYPE_WALL, 60, {0.15, 0.95}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char line[120];
        std::snprintf(line, sizeof line, "box solid 1 1 0.45 0.45 %g -2 -0.2\n", c.angle);
        world(line);
        go(c.start.x, c.start.y, -0.5);
        centre(1, 1);
        cam_settings.copy_type = c.type;
        cam_digitize_run();
        EXPECT_EQ(cam_last_status, 1);
        EXPECT_GT(cam_last_points, 20);
        const std::string text = dig_test::slurp(dir / "boss.cam");
        fs::remove(dir / "boss.cam");
        EXPECT_EQ(std::string(job_data.current_job_path), (dir / "boss.cam").string());
        const auto pts = contour_points(text);
        ASSERT_GT(pts.size(), 20u);
        // On the boss's faces, within the grid's reach into the corners.
        double worst = 0;
        for (const pt& p : pts)
            worst = std::max(worst, square_distance(p, {1, 1}, 0.45, c.angle));
        EXPECT_LT(worst, 0.004);
        EXPECT_NEAR(pts.front().x, pts.back().x, 1e-4);
        EXPECT_NEAR(pts.front().y, pts.back().y, 1e-4);
        EXPECT_EQ(count_of(text, "G65 P9800"), 3);
        EXPECT_EQ(text.substr(text.size() - 4), "M25\n");
    }
}

// From inside a round cavity nothing lies between the start and the centre:
// the run probes toward +X, follows the wall inside, and the replay contour
// is the cavity's wall.
TEST_F(CamRunTest, InsideACavityTheContourIsItsWall) {
    world("box solid 1 1 0.9 0.9 0 -2 -0.2\ncylinder hole 1 1 0.6 -1 0\n");
    go(0.9, 1.05, -0.5);
    centre(1, 1);
    cam_digitize_run();
    EXPECT_EQ(cam_last_status, 1);
    const auto pts = contour_points(dig_test::slurp(dir / "boss.cam"));
    ASSERT_GT(pts.size(), 20u);
    double worst = 0;
    for (const pt& p : pts)
        worst = std::max(worst, std::fabs(std::hypot(p.x - 1, p.y - 1) - 0.6));
    EXPECT_LT(worst, 0.004);
}

} // namespace
