// Ending a sampler run early.
#include "sampler/run_stop.h"

namespace sampler {

RunStopped::RunStopped(Kind kind, const char* message) noexcept
    : stop_(kind == Kind::Interrupt ? HostStop::Kind::Interrupt : HostStop::Kind::Error,
            message) {}

void check_interrupt() {
  const HostStop stop = host_check_interrupt();
  if (stop.kind != HostStop::Kind::None) throw RunStopped(stop);
}

}  // namespace sampler
