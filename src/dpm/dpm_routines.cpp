// The entry points of the two mixture samplers, both doors: the .C routines
// with the fixed model, and fit_mixture, which the .Call door calls with the
// caller's model.  Each is the shared sweep loop over its state, recording
// after the interrupt check.
#include "dpm/dpm_routines.h"

#include <new>

#include "dpm/collapsed_state.h"
#include "dpm/slice_state.h"

namespace {

// One mixture call for the sweep loop.
template <class StateT>
struct MixtureJob {
  typedef StateT State;
  static constexpr sampler::RecordOrder kRecordOrder = sampler::RecordOrder::AfterInterruptCheck;
  const double* x;
  int n;
  const GgmModel* model;
  const int* start;
  const FitOutputs* out;

  State* build() { return new State(x, n, *model, start); }
  void zero_outputs() { zero_fit_counts(n, model->dim(), *out); }
  void sweep(State* s) { s->UpdateState(); }
  void record(State* s, int r) {
    record_fit(n, s->dim, s->xi, s->comps, r, s->alpha, 0.0, *out);
  }
  void release() {}
};

template <class StateT>
HostStop run_mixture(const double* x, int n, const GgmModel& model, const int* start,
                     const sampler::SweepPlan& plan, const FitOutputs& out) {
  MixtureJob<StateT> job = {x, n, &model, start, &out};
  return sampler::run_sweeps_caught(job, plan);
}

// The .C door: the fixed model, every recorded sweep kept, counts only.
void run_c_door(MixtureSampler which, double* x, int* n, int* p, int* n_burn, int* n_reps,
                int* co_clust, int* edge_counts, int* print_every) {
  FitOutputs out;
  out.co_clust = co_clust;
  out.edge_counts = edge_counts;
  out.n_kept = *n_reps;
  const sampler::SweepPlan plan = {*n_burn, *n_reps, 1, *print_every, nullptr};
  HostStop stop;
  try {
    const GgmModel model = GgmModel::defaults(*p);
    stop = fit_mixture(which, x, *n, model, nullptr, plan, out);
  } catch (const std::bad_alloc&) {
    // Building the model comes before the run takes the generator state.
    stop = HostStop(HostStop::Kind::Error, "not enough memory for the sampler");
  }
  host_raise(stop);
}

}  // namespace

HostStop fit_mixture(MixtureSampler which, const double* x, int n, const GgmModel& model,
                     const int* start, const sampler::SweepPlan& plan, const FitOutputs& out) {
  if (which == MixtureSampler::Slice)
    return run_mixture<DPMSliceState_CLASS>(x, n, model, start, plan, out);
  return run_mixture<DPMState_CLASS>(x, n, model, start, plan, out);
}

// Collapsed Gibbs sampler of a Dirichlet-process mixture of Gaussian graphical
// models (see DPMState_CLASS), run for n_burn burn-in and n_reps recorded
// sweeps from 5 initial components.
//
// x: n x p data, column-major; n, p: its dimensions; n_burn, n_reps: sweep
// counts; co_clust: out, n x n counts of recorded sweeps in which two
// observations shared a component; edge_counts: out, for each observation
// p(p-1)/2 counts of recorded sweeps in which its component's graph held each
// edge (pairs row by row over the upper triangle); print_every: interval of
// the progress lines (0 prints none).  Both outputs are zeroed first.  An
// interrupt frees the state and hands the generator state back; so does a
// selection weight that is not finite, which ends the call with an R error.
//
// Time complexity: O((n_burn + n_reps) T + n_reps (n^2 + n p^2)), T the cost
// of one sweep.
void run_dmp_routine(double* x, int* n, int* p, int* n_burn, int* n_reps, int* co_clust,
                     int* edge_counts, int* print_every) {
  run_c_door(MixtureSampler::CollapsedGibbs, x, n, p, n_burn, n_reps, co_clust, edge_counts,
             print_every);
}

// Slice sampler of the same mixture (see DPMSliceState_CLASS); arguments,
// outputs and cost as for run_dmp_routine.
void run_dmp_slice_routine(double* x, int* n, int* p, int* n_burn, int* n_reps,
                           int* co_clust, int* edge_counts, int* print_every) {
  run_c_door(MixtureSampler::Slice, x, n, p, n_burn, n_reps, co_clust, edge_counts,
             print_every);
}
