// The .C entry points of the two Dirichlet-process mixture samplers.
#ifndef CHORDMIX_DPM_DPM_ROUTINES_H
#define CHORDMIX_DPM_DPM_ROUTINES_H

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
