// The simulated machine's probe world and tool changer: parts on the table in
// machine coordinates that the spindle probe's tip touches, a tool setter on
// an input of its own, and the changer's carousel behind the PLC. The card
// (sim_card.h) arms its probe stop against them; README.md is the contract.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace sim {

// One shape of the world. Solids are material; holes are cut out of every
// solid (a bore or a slot in a block).
struct TProbeShape {
    enum Kind { PLANE, BOX, CYLINDER, BALL, SURFACE } kind = PLANE;
    bool hole = false;
    // PLANE: point p and outward normal n (material on the side against n).
    // BOX: centre (p[0], p[1]), half sizes (size[0], size[1]), turned by
    //      angle degrees about Z, from z_bottom to z_top.
    // CYLINDER: axis through (p[0], p[1]) parallel to Z, radius size[0],
    //      from z_bottom to z_top.
    // BALL: centre p and radius size[0]; with on_rotary it turns with axis 3
    //      (degrees) about the line parallel to X through (rotary_y, rotary_z).
    // SURFACE: a height field of nx by ny square cells of size size[0] from
    //      the corner (p[0], p[1]); cell (i, j) is a column from z_bottom to
    //      heights[j * nx + i], so neighbouring cells meet in steps with
    //      vertical walls; with on_rotary it turns with axis 3 like a BALL.
    double p[3] = {};
    double n[3] = {0, 0, 1};
    int nx = 0, ny = 0;
    std::vector<double> heights;
    double size[2] = {};
    double angle = 0;
    double z_bottom = 0, z_top = 0;
    bool on_rotary = false;
    double rotary_y = 0, rotary_z = 0;
};

class TProbeWorld {
  public:
    // Empties the world: no shapes, no setter, no inputs, no noise.
    void clear();
    // Reads the text form (see README.md); false with a message naming the
    // first line it could not read, the world then left empty.
    bool load_text(const std::string& text, std::string* error = nullptr);
    bool load_file(const std::string& path, std::string* error = nullptr);

    void add(const TProbeShape& shape) { shapes_.push_back(shape); }
    const std::vector<TProbeShape>& shapes() const { return shapes_; }

    // Signed distance from a point (machine X, Y, Z) to the material, with
    // the rotary axis at a_degrees: negative inside. Very large with no solid.
    double distance(const double point[3], double a_degrees) const;

    // The probe tip: a sphere of tip_diameter whose centre lies probe_length
    // below the machine Z position.
    double tip_diameter = 0.125;
    double probe_length = 0;
    // PLC input numbers (1..80, 0 none): the spindle probe, the tool setter
    // and the probe-present input (reads 1 while the probe is missing).
    int probe_input = 0;
    int setter_input = 0;
    int present_input = 0;
    bool probe_present = true;
    // The probe's input reads inverted (0 while deflected).
    bool probe_inverted = false;
    // A probe that stays deflected whatever it touches.
    bool probe_stuck = false;
    // Repeatability noise: each arming draws a trip distance within
    // +-noise of the tip radius from a generator seeded with noise_seed.
    double noise = 0;
    uint32_t noise_seed = 1;
    // Starts the noise and the lag over from their seeds (loading the world
    // does it).
    void reseed() {
        rng_.seed(noise_seed);
        lag_rng_.seed(lag_seed);
    }
    // The next trip radius: the tip radius within +-noise.
    double draw_trip_radius();
    // Lag of the probe's signal: at feeds up to lag_from (units per minute)
    // a touch stops where the tip trips; above it the stop lies a seeded
    // random distance beyond, within lag_gain x (feed - lag_from), so the
    // scatter of the touches grows with the feed.
    double lag_from = 0;
    double lag_gain = 0;
    uint32_t lag_seed = 1;
    // The next overtravel of a touch at this feed (units per minute).
    double draw_trip_lag(double feed);

    // Tool setter: trips while the tool tip (machine Z minus the true length
    // of the tool in the spindle) is at or below setter_height, within
    // setter_radius of (setter_x, setter_y) (anywhere when the radius is 0).
    bool has_setter = false;
    double setter_x = 0, setter_y = 0, setter_radius = 0, setter_height = 0;
    // True lengths of the tools (tool number -> length); 0 for the others.
    std::map<int, double> true_lengths;
    double true_length(int tool) const;

    // Tool changer settings of the text form ("changer BINS SPINDLE").
    int changer_bins = 0;
    int changer_spindle = 0;

  private:
    std::vector<TProbeShape> shapes_;
    std::mt19937 rng_{1};
    std::mt19937 lag_rng_{1};
};

// The tool changer behind the simulated PLC: carousel bins holding tools,
// the tool in the spindle, the carousel position and a fault bit.
struct TSimToolChanger {
    // Bins 1..bins; bin_tool[b] is the tool in bin b, 0 when empty. With no
    // bins the tool byte of a change is the tool number itself.
    int bins = 0;
    std::vector<int> bin_tool;
    int spindle = 0;  // tool in the spindle, 0 none
    int putback = 0;  // bin the spindle's tool came from
    int carousel = 1; // bin at the change position
    bool fault = false;
    // Changes still to come that the changer does not carry out: each runs
    // its time as any change, but the spindle keeps its tool and nothing in
    // the bins moves (a tool that would not come out of its pocket).
    int misses = 0;
    int changes = 0;        // tool changes done
    int initialisations = 0; // M18 initialisations done
    uint32_t change_ms = 300; // how long a change holds the records behind it
    // The PLC's four start values (0, putback bin, bins, carousel position),
    // as the control gave them to the PLC driver; null when not wired.
    const int32_t* start_values = nullptr;

    // An empty carousel of n bins with tools 1..n in their own bins.
    void configure(int n, int spindle_tool);
    // M18: takes the start values; bin b holds tool b, the putback bin is
    // empty and its tool is in the spindle.
    void initialise();
    // The change of an M6 to the bin (or, without bins, the tool) of the
    // record's tool byte; false when the fault bit refuses it. A missed
    // change (misses) counts as taken and moves nothing.
    bool change(int tool_byte);
};

class TSimCard;
// Loads a world file into the card's probe world and sets its tool changer up
// from it; false with a message when the file cannot be read.
bool load_probe_world(TSimCard& card, const std::string& path, std::string* error = nullptr);
// The machine's world: ZPH10_SIM_PROBE_WORLD names the file, else
// sim_world.txt in the working directory when there is one.
void load_probe_world_from_env(TSimCard& card);

} // namespace sim
