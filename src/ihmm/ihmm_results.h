// Accumulator that writes the recorded sweeps of an infinite-HMM run into the
// caller's arrays: same-state counts, per-time-step edge counts and the
// traces of both concentrations and of the number of states.
#ifndef CHORDMIX_IHMM_IHMM_RESULTS_H
#define CHORDMIX_IHMM_IHMM_RESULTS_H

#include "ihmm/ihmm_state.h"

// The caller's arrays, which it owns and sizes.
struct iHMMResults {
  int* co_clust;        // T x T same-state counts
  int* edge_counts;     // T blocks of p(p-1)/2 edge counts
  double* alpha_trace;  // alpha after each recorded sweep
  double* gamma_trace;  // gamma after each recorded sweep
  int* n_comp_trace;    // number of states after each recorded sweep

  // Adds recorded sweep r of state into the counts (1 for every pair of
  // time steps in the same state; each time step's state graph's upper
  // triangle into its edge block) and writes entry r of the three traces.
  //   r: the 0-based index of the recorded sweep.
  //   state: the sampler state as the sweep left it.
  // Time complexity: O(T^2 + T p^2).
  void UpdateResults(int r, iHMMState* state);
};

#endif  // CHORDMIX_IHMM_IHMM_RESULTS_H
