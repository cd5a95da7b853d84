// Transition counts over a label sequence, the prior weight of one state at
// one time step of the infinite HMM, and the auxiliary table counts of the
// hierarchical Dirichlet process drawn from the caller's log Stirling table.
//
// A label sequence is an int per time step holding its state, 0..K-1; the
// step being resampled holds -1.  Top-level weights are K + 1 doubles, the
// last one the weight of every state not yet in use.
#ifndef CHORDMIX_IHMM_TRANSITIONS_H
#define CHORDMIX_IHMM_TRANSITIONS_H

// The log Stirling table of the current run: row-major, row length
// GLOBAL_STIRLING_DIM, the entry for n customers and m tables at
// (n - 1) * GLOBAL_STIRLING_DIM + (m - 1), holding log s(n, m) (unsigned,
// first kind).  The array belongs to the caller of run_iHMM_routine; the
// library only reads it.  Null and 0 at load; left in place after a run.
extern "C" {
extern double* GLOBAL_STIRLING;
extern int GLOBAL_STIRLING_DIM;
}

// Number of steps t in 0..T-2 with labels[t] == from and labels[t+1] == to.
//   labels: the sequence, T entries (none read when T < 2).
//   T: its length.
//   from, to: the two states.
// Time complexity: O(T).
int transition_count(const int* labels, int T, int from, int to);

// Number of steps t in 0..T-2 with labels[t] == k and labels[t+1] != k: the
// transitions out of k, self-transitions not counted.
//   labels, T: the sequence and its length.
//   k: the state.
// Time complexity: O(T).
int transition_out_count(const int* labels, int T, int k);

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
// A step outside 0..T-1 gives -1.0, whatever k.  A sequence of a single step
// has no neighbour to condition on: every state, new or not, then weighs
// alpha * weights[k].
// Time complexity: O(T).
double transition_coefficient(const int* labels, int T, int t, int k, int K,
                              const double* weights, double alpha);

// Draws the number of tables m in 1..n for n customers of a Chinese
// restaurant with concentration alpha * beta_k (Antoniak, 1974):
// P(m) proportional to s(n, m) (alpha * beta_k)^m, read from
// GLOBAL_STIRLING.  A count of 0 gives 1 without a draw; otherwise exactly
// one uniform draw is made.  When alpha * beta_k is 0 the distribution has
// collapsed onto one table, which is returned (the draw is still made).
//   n: the number of customers (a transition count); n <= GLOBAL_STIRLING_DIM.
//   alpha: the transition concentration.
//   beta_k: the top-level weight of the destination state.
// Time complexity: O(n).
int sample_m(int n, double alpha, double beta_k);

#endif  // CHORDMIX_IHMM_TRANSITIONS_H
