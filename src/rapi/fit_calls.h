// The routines R's user functions call through .Call: the samplers with the
// caller's model, start and thinning, returning counts, traces and label
// draws in a list.
#ifndef CHORDMIX_RAPI_FIT_CALLS_H
#define CHORDMIX_RAPI_FIT_CALLS_H

#include "foundation/host.h"

extern "C" {

// A Dirichlet-process mixture fit.
//   x: n x p double matrix; sampler: 0 collapsed Gibbs, 1 slice;
//   sweeps: integers n_burn, n_reps, thin (thin >= 1: of the n_reps sweeps,
//     every thin-th is kept, n_reps / thin in all) and optionally the
//     interval of the .C routines' progress lines (0 or absent: none);
//   model: named list df, scale (p x p), mean (p), mean_weight, edge_prob,
//     n_start, alpha = c(start, shape, rate) (shape = rate = 0: alpha held at
//     its start), optionally split_merge (attempts per sweep), threads (for
//     what draws nothing; any count gives the same fit) and cached_factors
//     (FALSE: every predictive density from blocks factored afresh); the run
//     uses the full posterior scale and the sound rules;
//   start: NULL, or n labels in 1..n_start placed without a draw;
//   label_every: k >= 1 returns the labels of every k-th kept sweep in place
//     of the n x n co-clustering counts; 0 returns the counts and no labels;
//   progress: NULL, or function(done, total, phase), called a few times a
//     second at most.
// Returns list(co_clust = n x n integer matrix or NULL, edge_counts = n *
// p(p-1)/2 integers, traces = list(n_clusters, alpha), labels =
// (n_kept / label_every) x n integer matrix or NULL).  Refuses malformed arguments with an R error before
// anything is run; a run stopped early frees its state and hands the
// generator state back before R learns of it.
// Time: that of the sweeps, O((n_burn + n_reps) T + n_kept n p^2), and
// O(n_kept n^2) more for the counts.
SEXP chordmix_dpm_fit(SEXP x, SEXP sampler, SEXP sweeps, SEXP model, SEXP start,
                      SEXP label_every, SEXP progress);

// An infinite HMM fit of the T x p series x; as chordmix_dpm_fit, with model
// also holding gamma = c(start, shape, rate).  The traces are n_states
// (listed states), n_occupied, alpha, gamma and kappa.
SEXP chordmix_ihmm_fit(SEXP x, SEXP sweeps, SEXP model, SEXP start, SEXP label_every,
                       SEXP progress);

// The log posterior predictive density of each row of new_rows under one
// component: the members' rows (m x p double matrix, m >= 0; none for the
// prior predictive), its graph (p x p integer 0/1 matrix, filled in to a
// decomposable one first when it is not) and model's df, scale, mean and
// mean_weight, under the full posterior scale.  The means and precisions are
// integrated out (Dawid and Lauritzen 1993): the ratio of the normalising
// constants with and without the new row, through the samplers' own
// ComponentState::LogPredictive.  Returns r doubles for r new rows.
// Time: O(m p^2 + r (p^2 + sum over cliques and separators of their size
// cubed)).
SEXP chordmix_log_predictive(SEXP members, SEXP new_rows, SEXP graph, SEXP model);
// The most threads worth asking for: the processors OpenMP sees, 1 in a
// build without OpenMP.  O(1).
SEXP chordmix_max_threads();
}

#endif  // CHORDMIX_RAPI_FIT_CALLS_H
