// Recording one sweep of the infinite HMM into the caller's arrays.
#include "ihmm/ihmm_results.h"

#include "sampler/record.h"

iHMMResults::iHMMResults(int* co_clust_, int* edge_counts_, double* alpha_trace_,
                         double* gamma_trace_, int* n_comp_trace_, int* reserved_int_1_,
                         double* reserved_1_, double* reserved_2_, double* reserved_3_,
                         int* reserved_int_2_, int* n_reps_, double* reserved_4_)
    : co_clust(co_clust_),
      edge_counts(edge_counts_),
      reserved_int_1(*reserved_int_1_),
      reserved_int_2(*reserved_int_2_),
      n_reps(*n_reps_),
      alpha_trace(alpha_trace_),
      gamma_trace(gamma_trace_),
      n_comp_trace(n_comp_trace_),
      reserved_1(reserved_1_),
      reserved_2(reserved_2_),
      reserved_3(reserved_3_),
      reserved_4(reserved_4_) {}

iHMMResults::~iHMMResults() {
  co_clust = nullptr;
  edge_counts = nullptr;
  alpha_trace = nullptr;
  gamma_trace = nullptr;
  n_comp_trace = nullptr;
  reserved_1 = nullptr;
  reserved_2 = nullptr;
  reserved_3 = nullptr;
  reserved_4 = nullptr;
}

void iHMMResults::UpdateResults(int r, iHMMState* state) {
  add_co_clustering(state->n_data, state->xi, co_clust);
  add_edge_counts(state->n_data, state->dim, state->xi, state->comps, edge_counts);
  // The traces hold the values after each sweep; they are written, not added.
  alpha_trace[r] = state->alpha;
  gamma_trace[r] = state->gamma;
  n_comp_trace[r] = state->n_comp;
}
