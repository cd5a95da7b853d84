// Ending a sampler run early from anywhere in the core.  Code below the sweep
// loop stops the run by throwing RunStopped; the loop (sampler/sweep_loop.h)
// catches it, lets the owning containers free themselves, hands the generator
// state back and only then has R raise the interrupt or error.  So a check may
// sit deep inside a sweep, and a core error needs no path of its own:
//
//   if (!std::isfinite(total))
//     throw RunStopped(RunStopped::Kind::Error, "selection weights went NaN");
//
// becomes the R error "selection weights went NaN" once the run is cleaned up.
#ifndef CHORDMIX_FOUNDATION_RUN_STOPPED_H
#define CHORDMIX_FOUNDATION_RUN_STOPPED_H

#include <exception>

#include "foundation/host.h"

class RunStopped : public std::exception {
 public:
  enum class Kind { Interrupt, Error };

  // A stop of the given kind; message (an Error's R error message) is copied,
  // truncated to HostStop::kMessageSize - 1 bytes.  O(its length).
  RunStopped(Kind kind, const char* message) noexcept
      : stop_(kind == Kind::Interrupt ? HostStop::Kind::Interrupt : HostStop::Kind::Error,
              message) {}
  // What a host check found (kind Interrupt or Error).  O(1).
  explicit RunStopped(const HostStop& stop) noexcept : stop_(stop) {}

  // What R is to raise once the run is cleaned up.  O(1).
  const HostStop& stop() const noexcept { return stop_; }
  const char* what() const noexcept override { return stop_.message; }

 private:
  HostStop stop_;  // a fixed buffer: copying a RunStopped cannot throw
};

#endif  // CHORDMIX_FOUNDATION_RUN_STOPPED_H
