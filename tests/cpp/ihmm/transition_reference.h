// The label-scanning forms of the infinite HMM's transition counts and
// weights, which the sampler's kept counts (TransitionCounts) must match at
// every point.
#ifndef CHORDMIX_TESTS_IHMM_TRANSITION_REFERENCE_H
#define CHORDMIX_TESTS_IHMM_TRANSITION_REFERENCE_H

#include "ihmm/transitions.h"

// Number of steps t in 0..T-2 with labels[t] == from and labels[t+1] == to.
// O(T).
inline int transition_count(const int* labels, int T, int from, int to) {
  int count = 0;
  for (int t = 0; t + 1 < T; t++) count += (labels[t] == from) & (labels[t + 1] == to);
  return count;
}

// Number of steps t in 0..T-2 with labels[t] == k and labels[t+1] != k: the
// transitions out of k, self-transitions not counted.  O(T).
inline int transition_out_count(const int* labels, int T, int k) {
  int count = 0;
  for (int t = 0; t + 1 < T; t++) count += (labels[t] == k) & (labels[t + 1] != k);
  return count;
}

// Prior weight (not normalised, not a log) of state k at time step t given
// every other label, in the direct-assignment sampler of the hierarchical
// Dirichlet process HMM (Teh, Jordan, Beal and Blei, 2006).  The counts
// leave out every transition that involves step t.
//   labels: the sequence, T entries; labels[t] is not read.
//   T: its length.
//   t: the time step.
//   k: the candidate state; k == K is a new state.
//   K: the number of states in use.
//   weights: the top-level weights, K + 1 entries.
//   alpha: the transition concentration.
//   hdp_hmm: the weights of hdp_transition_weight; false, those of
//     transition_weight (chordmix 0.1.0).
// A step outside 0..T-1 gives -1.0, whatever k.  A sequence of a single step
// has no neighbour to condition on: every state, new or not, then weighs
// alpha * weights[k] (weights[k] with hdp_hmm).
// Time complexity: O(T + K^2) (the counts are built, then the weight).
inline double transition_coefficient(const int* labels, int T, int t, int k, int K,
                                     const double* weights, double alpha,
                                     bool hdp_hmm = false) {
  if (t < 0 || t >= T) return -1.0;
  TransitionCounts counts;
  counts.Build(labels, T, K);
  // The counts must leave out step t, whatever labels[t] holds.
  if (labels[t] >= 0) counts.Unlink(labels, T, t);
  if (hdp_hmm) return hdp_transition_weight(counts, labels, T, t, k, K, weights, alpha);
  return transition_weight(counts, labels, T, t, k, K, weights, alpha);
}

#endif  // CHORDMIX_TESTS_IHMM_TRANSITION_REFERENCE_H
