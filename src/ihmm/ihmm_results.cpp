// Recording one sweep of the infinite HMM into the caller's arrays.
#include "ihmm/ihmm_results.h"

#include "sampler/record.h"

void iHMMResults::UpdateResults(int r, iHMMState* state) {
  add_co_clustering(state->n_data, state->xi, co_clust);
  add_edge_counts(state->n_data, state->dim, state->xi, state->comps, edge_counts);
  // The traces hold the values after each sweep; they are written, not added.
  alpha_trace[r] = state->alpha;
  gamma_trace[r] = state->gamma;
  n_comp_trace[r] = state->n_comp;
}
