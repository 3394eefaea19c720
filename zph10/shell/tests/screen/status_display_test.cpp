// Spindle speed and feedrate samples: the card's 16-bit time stamp wraps, may
// not move between two samples, and the encoder resolution may be unset.
#include "zph10/shell/status_display.h"

#include <gtest/gtest.h>

TEST(StatusDisplay, SpindleSampleUsesTimeStampModulo16Bits) {
  struct row {
    int32_t counts;
    uint16_t last, now;
    double per_rev;
    bool taken;
    long rpm;
  };
  const row rows[] = {
      // 4000 counts in 4000 ticks (1 s) at 4000 counts a revolution: 60 rpm.
      {4000, 1000, 5000, 4000, true, 60},
      // The stamp wrapped: 65000 -> 3464 is 4000 ticks, not -61536.
      {4000, 65000, 3464, 4000, true, 60},
      // Reverse rotation reads as a positive speed, rounded up.
      {-4001, 0, 4000, 4000, true, 61},
      // No time passed, or no encoder resolution: the sample is skipped.
      {4000, 1234, 1234, 4000, false, -1},
      {4000, 0, 4000, 0, false, -1},
  };
  for (const row &r : rows) {
    long rpm = -1;
    EXPECT_EQ(spindle_speed_sample(r.counts, r.last, r.now, r.per_rev, &rpm), r.taken) << r.last;
    EXPECT_EQ(rpm, r.rpm) << r.last << " -> " << r.now;
  }
}

TEST(StatusDisplay, FeedrateSampleSkipsZeroTimeAndWraps) {
  const double change[2] = {3.0, 4.0};  // 5 units
  double v = -1;
  ASSERT_TRUE(feedrate_sample(change, 2, 65535, 239, &v));  // 240 ticks = 60 ms
  EXPECT_DOUBLE_EQ(v, 5.0 / 240 * 240000.0);
  v = -1;
  EXPECT_FALSE(feedrate_sample(change, 2, 77, 77, &v));
  EXPECT_EQ(v, -1);
}
