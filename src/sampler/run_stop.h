// Ending a sampler run early: the check after each sweep and the guards of a
// label draw.  Both throw RunStopped (foundation/run_stopped.h), which
// run_sweeps (sampler/sweep_loop.h) catches.
#ifndef CHORDMIX_SAMPLER_RUN_STOP_H
#define CHORDMIX_SAMPLER_RUN_STOP_H

#include "foundation/host.h"
#include "foundation/run_stopped.h"

namespace sampler {

// The stop a check or a guard throws; it lives below, so the model code may
// throw it too.
using ::RunStopped;

// Asks R, without letting it jump, whether the user interrupted or an
// elapsed-time limit ran out (host_check_interrupt), and if so throws the
// answer as a RunStopped.  The time-spaced checks inside a sweep
// (poll_interrupt) count their interval from here.  Cost: some microseconds,
// that of one protected call into R.
void check_interrupt();

// The guards of a label draw.  Log-weights may be -Inf (an impossible
// choice), never NaN or +Inf; the probabilities made from them must be free
// of NaN and sum to more than 0.  Either fault means the numbers have run out
// of range (badly scaled data or an extreme prior), and the run stops with
// an error that says so, naming the unit ("observation", "time step") and
// its number (the 0-based index plus 1) but no argument of the caller: the
// caller, which knows its arguments, names the likely cause.  Only the entries whose flag in used
// is non-zero are read (all of them when used is null).  They read the
// weights and draw nothing.  O(n).
void check_log_weights(const double* log_w, int n, const int* used, const char* unit, int index);
void check_probabilities(const double* prob, int n, const int* used, const char* unit, int index);

}  // namespace sampler

#endif  // CHORDMIX_SAMPLER_RUN_STOP_H
