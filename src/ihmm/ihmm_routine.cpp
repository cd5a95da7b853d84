// The infinite HMM's entry point: the shared sweep loop with the HMM state
// and its recorder.
#include "ihmm/ihmm_routine.h"

#include <cstddef>

#include "ihmm/ihmm_results.h"
#include "ihmm/ihmm_state.h"
#include "ihmm/transitions.h"
#include "sampler/sweep_loop.h"

namespace {

// The state of a .C run together with its recorder, so that the loop, which
// owns the state, frees both on every path.
struct RecordedIhmmState : iHMMState {
  iHMMResults results;

  RecordedIhmmState(const double* x, int n, int p, StirlingTable table, const iHMMResults& r)
      : iHMMState(x, n, GgmModel::defaults(p)), results(r) {
    stirling = table;
  }
};

// One call's arguments.  A plain struct: raising an interrupt or error in R
// jumps across the frame that holds it.
struct IhmmJob {
  typedef RecordedIhmmState State;
  static constexpr sampler::RecordOrder kRecordOrder = sampler::RecordOrder::BeforeInterruptCheck;

  double* x;
  int n;
  int p;
  int n_reps;
  StirlingTable stirling;
  iHMMResults results;
  double* zeroed;  // p * n * p doubles the routine only zeroes

  State* build() { return new State(x, n, p, stirling, results); }

  // Sizes as size_t: n * n and p * n * p overflow an int long before the
  // arrays run out of memory.
  void zero_outputs() {
    const std::size_t T = static_cast<std::size_t>(n);
    const std::size_t P = static_cast<std::size_t>(p) * (p - 1) / 2;
    for (std::size_t i = 0; i < T * T; i++) results.co_clust[i] = 0;
    for (std::size_t i = 0; i < T * P; i++) results.edge_counts[i] = 0;
    for (int r = 0; r < n_reps; r++) results.alpha_trace[r] = 0.0;
    for (int r = 0; r < n_reps; r++) results.gamma_trace[r] = 0.0;
    for (int r = 0; r < n_reps; r++) results.n_comp_trace[r] = 0;
    const std::size_t p2 = static_cast<std::size_t>(p) * p;
    for (std::size_t i = 0; i < p2 * T; i++) zeroed[i] = 0.0;
  }

  void sweep(State* state) { state->UpdateState(); }

  void record(State* state, int r) { state->results.UpdateResults(r, state); }

  void release() {}
};

// One call of the .Call door: the caller's model and start, the kept sweeps
// into FitOutputs.
struct IhmmFitJob {
  typedef iHMMState State;
  static constexpr sampler::RecordOrder kRecordOrder = sampler::RecordOrder::BeforeInterruptCheck;

  const double* x;
  int T;
  const GgmModel* model;
  const int* start;
  StirlingTable stirling;
  const FitOutputs* out;

  State* build() {
    State* state = new iHMMState(x, T, *model, start);
    state->stirling = stirling;
    return state;
  }
  void zero_outputs() { zero_fit_counts(T, model->dim(), *out); }
  void sweep(State* state) { state->UpdateState(); }
  void record(State* s, int r) {
    record_fit(T, s->dim, s->xi, s->comps, r, s->alpha, s->gamma, *out, s->kappa);
  }
  void release() {}
};

}  // namespace

HostStop fit_ihmm(const double* x, int T, const GgmModel& model, const int* start,
                  const sampler::SweepPlan& plan, const FitOutputs& out) {
  // No Stirling table: the R functions' rules seat the table counts' customers.
  IhmmFitJob job = {x, T, &model, start, StirlingTable{}, &out};
  return sampler::run_sweeps_caught(job, plan);
}

extern "C" void run_iHMM_routine(double* x, int* n, int* p, int* n_burn, int* n_reps,
                                 double* stirling_table, int* stirling_dim, int* co_clust,
                                 int* edge_counts, double* alpha_trace, double* gamma_trace,
                                 int* n_comp_trace, int* /* reserved_int_1 */,
                                 double* /* reserved_1 */, double* /* reserved_2 */,
                                 double* /* reserved_3 */, int* print_every,
                                 int* /* reserved_int_2 */, double* reserved_4) {
  IhmmJob job = {x,
                 *n,
                 *p,
                 *n_reps,
                 {stirling_table, *stirling_dim},
                 {co_clust, edge_counts, alpha_trace, gamma_trace, n_comp_trace},
                 reserved_4};
  sampler::run_sweeps(job, *n_burn, *n_reps, *print_every);
}
