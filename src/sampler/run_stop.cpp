// Ending a sampler run early.
#include "sampler/run_stop.h"

#include <cmath>
#include <cstdio>

#include "foundation/interrupt_poll.h"

namespace sampler {

void check_interrupt() {
  const HostStop stop = host_check_interrupt();
  poll_restart();
  if (stop.kind != HostStop::Kind::None) throw RunStopped(stop);
}

namespace {

[[noreturn]] void stop_on_weights(const char* unit, int index) {
  char message[HostStop::kMessageSize];
  std::snprintf(message, sizeof message,
                "the selection weights of %s %d are not finite (NaN or +Inf): the densities "
                "have run out of the range of doubles",
                unit, index + 1);
  throw RunStopped(RunStopped::Kind::Error, message);
}

}  // namespace

void check_log_weights(const double* log_w, int n, const int* used, const char* unit,
                       int index) {
  for (int k = 0; k < n; k++) {
    if (used != nullptr && used[k] == 0) continue;
    if (std::isnan(log_w[k]) || log_w[k] == HUGE_VAL) stop_on_weights(unit, index);
  }
}

void check_probabilities(const double* prob, int n, const int* used, const char* unit,
                         int index) {
  double total = 0.0;
  for (int k = 0; k < n; k++) {
    if (used != nullptr && used[k] == 0) continue;
    if (std::isnan(prob[k])) stop_on_weights(unit, index);
    total += prob[k];
  }
  if (!(total > 0.0)) stop_on_weights(unit, index);
}

}  // namespace sampler
