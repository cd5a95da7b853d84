// Ending a sampler run early.  Core code anywhere below the sweep loop stops
// the run by throwing RunStopped; run_sweeps (sampler/sweep_loop.h) catches
// it, lets the owning containers free themselves, hands the generator state
// back and only then has R raise the interrupt or error.  So a check may sit
// deep inside a sweep, and a core error needs no path of its own:
//
//   if (!std::isfinite(total))
//     throw sampler::RunStopped(sampler::RunStopped::Kind::Error,
//                               "selection weights went NaN");
//
// becomes the R error "selection weights went NaN" once the run is cleaned up.
#ifndef CHORDMIX_SAMPLER_RUN_STOP_H
#define CHORDMIX_SAMPLER_RUN_STOP_H

#include <exception>

#include "foundation/host.h"

namespace sampler {

class RunStopped : public std::exception {
 public:
  enum class Kind { Interrupt, Error };

  // A stop of the given kind; message (an Error's R error message) is copied,
  // truncated to HostStop::kMessageSize - 1 bytes.  O(its length).
  RunStopped(Kind kind, const char* message) noexcept;
  // What a host check found (kind Interrupt or Error).  O(1).
  explicit RunStopped(const HostStop& stop) noexcept : stop_(stop) {}

  // What R is to raise once the run is cleaned up.  O(1).
  const HostStop& stop() const noexcept { return stop_; }
  const char* what() const noexcept override { return stop_.message; }

 private:
  HostStop stop_;  // a fixed buffer: copying a RunStopped cannot throw
};

// Asks R, without letting it jump, whether the user interrupted or an
// elapsed-time limit ran out (host_check_interrupt), and if so throws the
// answer as a RunStopped.  Cost: some microseconds, that of one protected call
// into R; callers inside a sweep space their checks out accordingly.
void check_interrupt();

// The guards of a label draw.  Log-weights may be -Inf (an impossible
// choice), never NaN or +Inf; the probabilities made from them must be free
// of NaN and sum to more than 0.  Either fault means the numbers have run out
// of range, almost always because the data are badly scaled, and the run
// stops with an error that says so, naming the unit ("observation",
// "time step") and its 0-based index.  Only the entries whose flag in used
// is non-zero are read (all of them when used is null).  They read the
// weights and draw nothing.  O(n).
void check_log_weights(const double* log_w, int n, const int* used, const char* unit, int index);
void check_probabilities(const double* prob, int n, const int* used, const char* unit, int index);

}  // namespace sampler

#endif  // CHORDMIX_SAMPLER_RUN_STOP_H
