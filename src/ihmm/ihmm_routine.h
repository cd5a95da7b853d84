// Entry points of the infinite hidden Markov model: the .C routine, with the
// fixed model, and the C++ door the .Call routine uses.
#ifndef CHORDMIX_IHMM_IHMM_ROUTINE_H
#define CHORDMIX_IHMM_IHMM_ROUTINE_H

#include "ggm/model.h"
#include "sampler/record.h"
#include "sampler/sweep_loop.h"

// Segments the T x model.dim() series x (column-major) with the infinite HMM,
// the table counts' customers seated one by one (no Stirling table, so
// memory stays linear in T): runs the sweeps of plan (a kept sweep is
// recorded before the interrupt check, as in the .C routine) from the
// caller's model and, when start is not null, from the starting segmentation
// start (T labels in 0..model.n_start-1, placed without a draw).  The kept
// sweeps go into out; out.n_listed receives the listed states, as the .C
// routine's n_comp_trace.  A run stopped early ends as fit_mixture's does:
// the reason is returned, for the caller to raise.
// Time: O((n_burn + n_reps) sweep + n_kept T p^2).
HostStop fit_ihmm(const double* x, int T, const GgmModel& model, const int* start,
                  const sampler::SweepPlan& plan, const FitOutputs& out);

extern "C" {

// Segments a multivariate series with an infinite HMM whose states are
// Gaussian graphical models: builds a state with 5 initial states, which
// reads the caller's log Stirling table, runs n_burn burn-in and n_reps recorded
// sweeps (progress lines every print_every sweeps, an interrupt check after
// each) and records each recorded sweep before its interrupt check.  Every
// argument is a pointer to an array owned by the caller; with n = T and
// P = p(p-1)/2:
//   x: the T x p series, column-major (in).
//   n, p: series length and dimension (in).
//   n_burn, n_reps: numbers of burn-in and recorded sweeps (in).
//   stirling_table: log unsigned Stirling numbers of the first kind,
//     row-major with row length *stirling_dim, at least T - 1 rows (in; read
//     in place during the call, not copied or kept).
//   stirling_dim: its row length, at least T - 1 (in).
//   co_clust: T x T same-state counts (out).
//   edge_counts: T blocks of P edge counts (out).
//   alpha_trace, gamma_trace, n_comp_trace: n_reps entries each, the values
//     after each recorded sweep (out; untouched when n_reps <= 0).
//   reserved_int_1, reserved_int_2, reserved_1, reserved_2, reserved_3:
//     neither read nor written.
//   print_every: progress interval; 0 prints nothing (in).
//   reserved_4: p * T * p doubles, set to zero (out).
// An interrupt frees the state and hands the generator state back before R
// carries it on.  A series of one step (or none) runs without reading
// outside its arrays.
// Time complexity: O((n_burn + n_reps) * sweep), a sweep of order
// T^2 K + T K p^3 + T c(p) + K graph moves.
void run_iHMM_routine(double* x, int* n, int* p, int* n_burn, int* n_reps,
                      double* stirling_table, int* stirling_dim, int* co_clust,
                      int* edge_counts, double* alpha_trace, double* gamma_trace,
                      int* n_comp_trace, int* reserved_int_1, double* reserved_1,
                      double* reserved_2, double* reserved_3, int* print_every,
                      int* reserved_int_2, double* reserved_4);
}

#endif  // CHORDMIX_IHMM_IHMM_ROUTINE_H
