// Time-spaced interrupt checks inside a sweep.
#include "foundation/interrupt_poll.h"

#include "foundation/host.h"
#include "foundation/run_stopped.h"

namespace {

// When the last host check was made, on the host's clock.  R runs the core on
// one thread, and several chains run in separate processes.
double g_last_check = 0.0;

}  // namespace

void poll_interrupt() {
  const double now = host_clock_seconds();
  if (now - g_last_check < kInterruptPollSeconds) return;
  g_last_check = now;
  const HostStop stop = host_check_interrupt();
  if (stop.kind != HostStop::Kind::None) throw RunStopped(stop);
}

void poll_restart() { g_last_check = host_clock_seconds(); }
