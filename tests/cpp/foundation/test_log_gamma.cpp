#include <cmath>

#include <gtest/gtest.h>

#include "foundation/log_gamma.h"

// The samplers' log-gamma must round exactly as the library's, or the
// fixed-seed fits would drift.
TEST(LogGamma, GivesTheLibraryDoubles) {
  for (double x : {1e-300, 1e-8, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 7.25, 12.5, 49.5, 1e3 + 0.5, 1e6, 1e300,
                   -0.5, -2.75}) {
    EXPECT_EQ(log_gamma(x), std::lgamma(x)) << "x = " << x;
  }
}

#ifdef __GLIBC__
// The point of it: no write to the global sign, which threads would race on.
TEST(LogGamma, LeavesTheGlobalSignAlone) {
  signgam = 7;
  EXPECT_EQ(log_gamma(-0.5), std::lgamma(-0.5));
  EXPECT_EQ(signgam, -1);  // std::lgamma just wrote it
  signgam = 7;
  log_gamma(-0.5);
  log_gamma(2.5);
  EXPECT_EQ(signgam, 7);
}
#endif
