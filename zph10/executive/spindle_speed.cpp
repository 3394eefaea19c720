#include "zph10/executive/spindle_speed.h"

#include <cmath>

#include "zph10/card/card_commands.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/machine_access.h"
#include "zph10/setup/setup_files.h"

namespace {

// The output byte of a gear range: the speed at the spindle motor between the
// configured limits, scaled to 0..255. A range without a ratio (0) or limits
// without a span give 0 rather than a division by zero.
unsigned char output_byte(double speed, double ratio) {
    const double low = control_info.spindle_min_high;
    const double span = control_info.spindle_max_high - low;
    if (ratio == 0.0 || span == 0.0) return 0;
    const double value = std::round((speed / ratio - low) * (255.0 / span));
    return static_cast<unsigned char>(value < 0.0 ? 0.0 : value > 255.0 ? 255.0 : value);
}

} // namespace

void queue_spindle_speed(double speed, int* status) {
    *status = 0;
    ipm_store(master_ipmodal, master_ipmodal->spindle_speed, speed);
    if (machine_param_int(31) != 0) return;
    unsigned char command[CARD_COMMAND_SIZE] = {};
    command[0] = 7;
    command[1] = 10;
    const struct {
        int offset;
        double ratio;
    } ranges[] = {{4, machine_param(65)},  {5, machine_param(66)},
                  {6, machine_param(67)},  {7, 1.0},
                  {12, machine_param(65)}, {14, 1.0}};
    for (const auto& r : ranges)
        command[r.offset] = output_byte(speed, r.ratio);
    queue_card_command(command, status);
}
