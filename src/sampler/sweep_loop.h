// The sweep loop shared by the three sampler entry points.
//
// A Job describes one sampler call and provides
//   typename Job::State                the sampler state type
//   State* build()                     a new state, which the loop owns (it
//                                      draws: runs after GetRNGstate)
//   void zero_outputs()                zeroes the caller's output arrays
//   void sweep(State*)                 one sweep of the sampler
//   void record(State*, int r)         adds kept sweep r (0-based, counting
//                                      kept sweeps only) into the outputs
//   void release()                     frees the job's own helpers, after the
//                                      state; must not throw
//   static constexpr RecordOrder kRecordOrder
//                                      whether a kept sweep is recorded before
//                                      or after the interrupt check that
//                                      follows it: a property of the sampler,
//                                      set once by its job
// The loop is resolved at compile time; there is no virtual dispatch.
//
// How a run ends early: nothing in the loop jumps.  The interrupt check after
// each sweep, and the time-spaced ones inside it (foundation/interrupt_poll.h),
// report an interrupt or an elapsed-time limit as a value and throw it as a
// RunStopped, as any core code may to stop the run with an error
// (foundation/run_stopped.h); running out of memory throws std::bad_alloc, and any
// other std::exception is a fault reported with its what().  The loop catches
// these, the C++ frames between unwind by ordinary means, the
// state is freed, the job released and the generator state handed back, and
// only then does R raise the interrupt or error, from a frame that holds no
// C++ object with a destructor.
#ifndef CHORDMIX_SAMPLER_SWEEP_LOOP_H
#define CHORDMIX_SAMPLER_SWEEP_LOOP_H

#include <exception>
#include <memory>
#include <new>

#include "foundation/host.h"
#include "foundation/interrupt_poll.h"
#include "sampler/progress.h"
#include "sampler/run_stop.h"

namespace sampler {

// Whether a recorded sweep is recorded after the interrupt check (the
// mixtures) or before it (the infinite HMM).
enum class RecordOrder { AfterInterruptCheck, BeforeInterruptCheck };

// How many sweeps a run makes and what it does around them.
struct SweepPlan {
  int n_burn;                  // burn-in sweeps, not recorded
  int n_reps;                  // sweeps after the burn-in
  int thin;                    // keep one recorded sweep in every thin (>= 1)
  int print_every;             // interval of the progress lines; 0 prints none
  const ProgressSink* progress;  // where progress goes; null for none
};

namespace detail {

// A print interval of 0 prints nothing; a negative one acts like its absolute
// value, as the remainder test gives.
inline bool prints_at(int index, int print_every) {
  return print_every != 0 && index % print_every == 0;
}

// The run between GetRNGstate and PutRNGstate: builds and sweeps, then frees
// the state and releases the job however the sweeps ended.  Returns why the
// run stopped early (kind None when it did not).
template <class Job>
HostStop run_owned(Job& job, const SweepPlan& plan) {
  HostStop stop;
  std::unique_ptr<typename Job::State> state;
  const int thin = plan.thin > 0 ? plan.thin : 1;
  poll_restart();  // the checks inside the first sweep count from the start
  try {
    ProgressMeter meter(plan.progress, plan.n_burn + plan.n_reps);
    state.reset(job.build());
    job.zero_outputs();
    for (int b = 0; b < plan.n_burn; b++) {
      if (prints_at(b, plan.print_every))
        Rprintf("***************** Burn Step %d *************\n", b);
      job.sweep(state.get());
      check_interrupt();
      meter.sweep_done(b + 1, ProgressMeter::Phase::BurnIn);
    }
    int kept = 0;
    for (int r = 0; r < plan.n_reps; r++) {
      if (prints_at(r, plan.print_every))
        Rprintf("***************** Rep Step %d *************\n", r);
      job.sweep(state.get());
      const bool keep = (r + 1) % thin == 0;
      constexpr bool before = Job::kRecordOrder == RecordOrder::BeforeInterruptCheck;
      if (keep && before) job.record(state.get(), kept);
      check_interrupt();
      if (keep && !before) job.record(state.get(), kept);
      if (keep) kept++;
      meter.sweep_done(plan.n_burn + r + 1, ProgressMeter::Phase::Sampling);
    }
    meter.finish();
  } catch (const RunStopped& stopped) {
    stop = stopped.stop();
  } catch (const std::bad_alloc&) {
    stop = HostStop(HostStop::Kind::Error, "not enough memory for the sampler");
  } catch (const std::exception& e) {
    // A fault in the core; no C++ exception may leave a .C routine.
    stop = HostStop(HostStop::Kind::Error, e.what());
  }
  state.reset();
  job.release();
  return stop;
}

}  // namespace detail

// run_sweeps without the raise: returns why the run stopped early (kind None
// when it did not), the generator state handed back, for a caller that must
// free objects of its own before R learns of it (host_raise).
template <class Job>
HostStop run_sweeps_caught(Job& job, const SweepPlan& plan) {
  GetRNGstate();
  const HostStop stop = detail::run_owned(job, plan);
  PutRNGstate();
  return stop;
}

// Runs one sampler call: GetRNGstate, build, zero the outputs, plan.n_burn
// burn-in sweeps and plan.n_reps recorded sweeps (each preceded by a progress
// line when its 0-based index within its phase is a multiple of
// plan.print_every, each followed by an interrupt check and, when plan.progress
// is set, a progress report at most a few times a second), delete the state,
// release the job, PutRNGstate.  Of the recorded sweeps, sweep r (0-based) is
// kept, and handed to job.record, when (r + 1) is a multiple of plan.thin; so
// plan.n_reps / plan.thin are kept, and with thin 1 every one.  A run stopped
// early (see above) takes the same path from the deletion on and then raises
// the interrupt or R error in R.
//
// Cost: that of the sweeps and records, plus one interrupt check (some
// microseconds) per sweep, at most ten more a second inside long sweeps, and
// at most a few progress reports a second.
template <class Job>
void run_sweeps(Job& job, const SweepPlan& plan) {
  host_raise(run_sweeps_caught(job, plan));
}

// The loop of the .C entry points: every recorded sweep kept, progress lines
// only.
template <class Job>
void run_sweeps(Job& job, int n_burn, int n_reps, int print_every) {
  run_sweeps(job, SweepPlan{n_burn, n_reps, 1, print_every, nullptr});
}

}  // namespace sampler

#endif  // CHORDMIX_SAMPLER_SWEEP_LOOP_H
