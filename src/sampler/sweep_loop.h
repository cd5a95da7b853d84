// The sweep loop shared by the three sampler entry points.
//
// A Job describes one sampler call and provides
//   typename Job::State                the sampler state type
//   State* build()                     builds the state (draws: runs after GetRNGstate)
//   void zero_outputs()                zeroes the caller's output arrays
//   void sweep(State*)                 one sweep of the sampler
//   void record(State*, int r)         adds recorded sweep r into the outputs
//   void release()                     frees the job's own helpers, after the state
// The loop is resolved at compile time; there is no virtual dispatch.
//
// R_CheckUserInterrupt may not return.  The loop runs under host_run_protected,
// so the state is deleted and the generator state handed back before R carries
// an interrupt (or an elapsed-time limit) on and reports it as usual.  Nothing
// with a destructor lives in the frames such a jump crosses: the state is on the
// heap and the run context is a plain struct.
#ifndef CHORDMIX_SAMPLER_SWEEP_LOOP_H
#define CHORDMIX_SAMPLER_SWEEP_LOOP_H

#include <new>

#include "foundation/host.h"

// Whether a recorded sweep is recorded after the interrupt check (the
// mixtures) or before it (the infinite HMM).
enum class RecordOrder { AfterInterruptCheck, BeforeInterruptCheck };

namespace sweep_detail {

template <class Job>
struct Run {
  Job* job;
  typename Job::State* state;
  int n_burn;
  int n_reps;
  int print_every;
  RecordOrder order;
  bool out_of_memory;
};

// A print interval of 0 prints nothing; a negative one acts like its absolute
// value, as the remainder test gives.
inline bool prints_at(int index, int print_every) {
  return print_every != 0 && index % print_every == 0;
}

template <class Job>
void body(void* data) {
  Run<Job>* run = static_cast<Run<Job>*>(data);
  try {
    run->state = run->job->build();
    run->job->zero_outputs();
    for (int b = 0; b < run->n_burn; b++) {
      if (prints_at(b, run->print_every))
        Rprintf("***************** Burn Step %d *************\n", b);
      run->job->sweep(run->state);
      R_CheckUserInterrupt();
    }
    for (int r = 0; r < run->n_reps; r++) {
      if (prints_at(r, run->print_every))
        Rprintf("***************** Rep Step %d *************\n", r);
      run->job->sweep(run->state);
      if (run->order == RecordOrder::BeforeInterruptCheck) run->job->record(run->state, r);
      R_CheckUserInterrupt();
      if (run->order == RecordOrder::AfterInterruptCheck) run->job->record(run->state, r);
    }
  } catch (const std::bad_alloc&) {
    // No C++ exception may leave a .C routine; the error is raised after the
    // cleanup has run.
    run->out_of_memory = true;
  }
}

template <class Job>
void cleanup(void* data) {
  Run<Job>* run = static_cast<Run<Job>*>(data);
  delete run->state;
  run->state = nullptr;
  run->job->release();
  PutRNGstate();
}

}  // namespace sweep_detail

// Runs one sampler call: GetRNGstate, build, zero the outputs, n_burn burn-in
// sweeps and n_reps recorded sweeps (each preceded by a progress line when its
// 0-based index within its phase is a multiple of print_every, each followed by
// an interrupt check), delete the state, release the job, PutRNGstate.
template <class Job>
void run_sweeps(Job& job, int n_burn, int n_reps, int print_every, RecordOrder order) {
  sweep_detail::Run<Job> run = {&job, nullptr, n_burn, n_reps, print_every, order, false};
  GetRNGstate();
  host_run_protected(sweep_detail::body<Job>, sweep_detail::cleanup<Job>, &run);
  if (run.out_of_memory) host_error("not enough memory for the sampler");
}

#endif  // CHORDMIX_SAMPLER_SWEEP_LOOP_H
