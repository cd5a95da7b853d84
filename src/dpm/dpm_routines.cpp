// The .C entry points of the two mixture samplers: each is the shared sweep
// loop over its state, recording after the interrupt check.
#include "dpm/dpm_routines.h"

#include <cstddef>

#include "dpm/collapsed_state.h"
#include "dpm/slice_state.h"
#include "sampler/record.h"
#include "sampler/sweep_loop.h"

namespace {

// One mixture call for the sweep loop.  A plain struct: it lives in a frame
// that an interrupt jump crosses.
template <class StateT>
struct MixtureJob {
  typedef StateT State;
  const double* x;
  int n;
  int p;
  int* co_clust;
  int* edge_counts;

  State* build() { return new State(x, n, GgmModel::defaults(p)); }
  void zero_outputs() {
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    for (std::size_t k = 0; k < nn; k++) co_clust[k] = 0;
    const int P = p * (p - 1) / 2;
    const std::size_t ne = P > 0 ? static_cast<std::size_t>(n) * P : 0;
    for (std::size_t k = 0; k < ne; k++) edge_counts[k] = 0;
  }
  void sweep(State* s) { s->UpdateState(); }
  void record(State* s, int /* r */) {
    add_co_clustering(n, s->xi, co_clust);
    add_edge_counts(n, p, s->xi, s->comps, edge_counts);
  }
  void release() {}
};

template <class StateT>
void run_mixture(double* x, int* n, int* p, int* n_burn, int* n_reps, int* co_clust,
                 int* edge_counts, int* print_every) {
  MixtureJob<StateT> job = {x, *n, *p, co_clust, edge_counts};
  sampler::run_sweeps(job, *n_burn, *n_reps, *print_every,
                      sampler::RecordOrder::AfterInterruptCheck);
}

}  // namespace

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
// interrupt frees the state and hands the generator state back.
//
// Time complexity: O((n_burn + n_reps) T + n_reps (n^2 + n p^2)), T the cost
// of one sweep.
void run_dmp_routine(double* x, int* n, int* p, int* n_burn, int* n_reps, int* co_clust,
                     int* edge_counts, int* print_every) {
  run_mixture<DPMState_CLASS>(x, n, p, n_burn, n_reps, co_clust, edge_counts, print_every);
}

// Slice sampler of the same mixture (see DPMSliceState_CLASS); arguments,
// outputs and cost as for run_dmp_routine.
void run_dmp_slice_routine(double* x, int* n, int* p, int* n_burn, int* n_reps,
                           int* co_clust, int* edge_counts, int* print_every) {
  run_mixture<DPMSliceState_CLASS>(x, n, p, n_burn, n_reps, co_clust, edge_counts,
                                   print_every);
}
