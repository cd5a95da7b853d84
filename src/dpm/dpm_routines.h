// The entry points of the two Dirichlet-process mixture samplers: the .C
// routines, with the fixed model, and the C++ door the .Call routines use.
#ifndef CHORDMIX_DPM_DPM_ROUTINES_H
#define CHORDMIX_DPM_DPM_ROUTINES_H

#include "ggm/model.h"
#include "sampler/record.h"
#include "sampler/sweep_loop.h"

enum class MixtureSampler { CollapsedGibbs, Slice };

// Runs one mixture sampler on the n x model.dim() data x (column-major): the
// sweeps of plan (its order is the mixtures' own: a kept sweep is recorded
// after the interrupt check), from the caller's model and, when start is not
// null, from the starting partition start (n labels in 0..model.n_start-1,
// each component created as in a random start and each observation placed
// without a draw).  The kept sweeps go into out (see FitOutputs).  A run
// stopped early (an interrupt, an elapsed-time limit, a progress report
// that failed, selection weights that are not finite) frees the state and
// hands the generator state back; the reason is returned (kind None after a
// full run), for the caller to raise (host_raise) once its own objects are
// freed.
// Time: O((n_burn + n_reps) T + n_kept (n^2 + n p^2)), T the cost of a sweep.
HostStop fit_mixture(MixtureSampler which, const double* x, int n, const GgmModel& model,
                     const int* start, const sampler::SweepPlan& plan, const FitOutputs& out);

extern "C" {
// Clusters n observations of dimension p with the collapsed Gibbs sampler.
// Arguments (pointers to caller-owned arrays): x (n x p, column-major), n, p,
// n_burn, n_reps, co_clust (n x n out), edge_counts (n blocks of p(p-1)/2
// out), print_every.
void run_dmp_routine(double* x, int* n, int* p, int* n_burn, int* n_reps,
                     int* co_clust, int* edge_counts, int* print_every);
// The same with the slice sampler; same arguments and outputs.
void run_dmp_slice_routine(double* x, int* n, int* p, int* n_burn,
                           int* n_reps, int* co_clust, int* edge_counts,
                           int* print_every);
}

#endif  // CHORDMIX_DPM_DPM_ROUTINES_H
