// Progress of a sampler run, reported to the caller a few times a second.
#ifndef CHORDMIX_SAMPLER_PROGRESS_H
#define CHORDMIX_SAMPLER_PROGRESS_H

#include <chrono>

namespace sampler {

// Where progress goes: report(context, done, total, phase) with the sweeps
// done so far (burn-in included), their total and the phase ("burn-in" or
// "sampling").  It runs inside a protected call into R (host_protect): it may
// call R, and an R error or interrupt in it stops the run like an interrupt
// check would.
struct ProgressSink {
  void (*report)(void* context, int done, int total, const char* phase);
  void* context;
  double min_seconds;  // least time between two reports; the last one is always made
};

// Throttles the reports of one run: a report goes out when at least
// sink->min_seconds have passed since the previous one, and once at the end.
// With a null sink it does nothing, without reading the clock.
class ProgressMeter {
 public:
  enum class Phase { BurnIn, Sampling };

  // sink may be null; total is the number of sweeps of the run.  O(1).
  ProgressMeter(const ProgressSink* sink, int total);
  // Sweep number done (1-based, over the whole run) has finished.  Throws
  // RunStopped when the report ran into an R error or an interrupt.  O(1)
  // plus the report when one is due.
  void sweep_done(int done, Phase phase);
  // The run has finished: reports the last count unless it went out already.
  void finish();

 private:
  void report(int done, Phase phase);

  const ProgressSink* sink_;
  int total_;
  int done_ = 0;
  int reported_ = -1;
  Phase phase_ = Phase::BurnIn;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace sampler

#endif  // CHORDMIX_SAMPLER_PROGRESS_H
