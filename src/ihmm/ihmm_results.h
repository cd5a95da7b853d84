// Accumulator that writes the recorded sweeps of an infinite-HMM run into the
// caller's arrays: same-state counts, per-time-step edge counts and the
// traces of both concentrations and of the number of states.
#ifndef CHORDMIX_IHMM_IHMM_RESULTS_H
#define CHORDMIX_IHMM_IHMM_RESULTS_H

#include "ihmm/ihmm_state.h"

class iHMMResults {
 public:
  int* co_clust;        // T x T same-state counts
  int* edge_counts;     // T blocks of p(p-1)/2 edge counts
  int reserved_int_1;   // kept for the caller, read by no operation
  int reserved_int_2;   // kept for the caller, read by no operation
  int n_reps;           // number of recorded sweeps
  double* alpha_trace;  // alpha after each recorded sweep
  double* gamma_trace;  // gamma after each recorded sweep
  int* n_comp_trace;    // number of states after each recorded sweep
  double* reserved_1;   // the caller's; never read or written
  double* reserved_2;   // the caller's; never read or written
  double* reserved_3;   // the caller's; never read or written
  double* reserved_4;   // the caller's; zeroed by the entry point only

  // Stores the array pointers and reads the three ints once.  Owns nothing.
  // Time complexity: O(1).
  iHMMResults(int* co_clust, int* edge_counts, double* alpha_trace, double* gamma_trace,
              int* n_comp_trace, int* reserved_int_1, double* reserved_1, double* reserved_2,
              double* reserved_3, int* reserved_int_2, int* n_reps, double* reserved_4);
  // Forgets the pointers; the arrays belong to the caller.  O(1).
  ~iHMMResults();
  iHMMResults(const iHMMResults&) = delete;
  iHMMResults& operator=(const iHMMResults&) = delete;

  // Adds recorded sweep r of state into the counts (1 for every pair of
  // time steps in the same state; each time step's state graph's upper
  // triangle into its edge block) and writes entry r of the three traces.
  //   r: the 0-based index of the recorded sweep.
  //   state: the sampler state as the sweep left it.
  // Time complexity: O(T^2 + T p^2).
  void UpdateResults(int r, iHMMState* state);
};

#endif  // CHORDMIX_IHMM_IHMM_RESULTS_H
