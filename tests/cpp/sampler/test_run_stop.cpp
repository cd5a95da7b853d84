#include "sampler/run_stop.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_host.h"

class RunStop : public HostTest {};

// The label draw's guards: -Inf is an impossible choice and passes; NaN and
// +Inf (log-weights), NaN or a zero total (probabilities) stop the run with
// an error that names the observation and the range of doubles but no
// argument.  Entries outside the candidate mask are not read.
TEST_F(RunStop, SelectionGuardsStopOnNonFiniteWeightsOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<int> used;  // empty: every entry
    bool logs;              // log-weights, else probabilities
    bool stops;
  };
  const Case cases[] = {
      {"finite log-weights", {-3.0, 0.5, 12.0}, {}, true, false},
      {"an impossible choice", {-inf, 0.5}, {}, true, false},
      {"a NaN log-weight", {0.5, nan}, {}, true, true},
      {"a +Inf log-weight", {inf, 0.5}, {}, true, true},
      {"NaN outside the candidates", {0.5, nan}, {1, 0}, true, false},
      {"probabilities", {0.25, 0.75}, {}, false, false},
      {"a NaN probability", {nan, 0.75}, {}, false, true},
      {"probabilities summing to 0", {0.0, 0.0}, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.values.size());
    const int* used = c.used.empty() ? nullptr : c.used.data();
    try {
      if (c.logs)
        sampler::check_log_weights(c.values.data(), n, used, "observation", 11);
      else
        sampler::check_probabilities(c.values.data(), n, used, "time step", 11);
      EXPECT_FALSE(c.stops);
    } catch (const sampler::RunStopped& stopped) {
      EXPECT_TRUE(c.stops);
      EXPECT_EQ(stopped.stop().kind, HostStop::Kind::Error);
      const std::string message = stopped.what();
      EXPECT_NE(message.find(c.logs ? "observation 12 " : "time step 12 "), std::string::npos)
          << message;
      EXPECT_NE(message.find("run out of the range of doubles"), std::string::npos) << message;
      // The caller's arguments are the caller's to name.
      EXPECT_EQ(message.find('='), std::string::npos) << message;
      EXPECT_EQ(message.find('`'), std::string::npos) << message;
    }
  }
}
