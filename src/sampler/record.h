// Adding one recorded sweep into the caller's summary arrays; shared by the
// mixture entry points and the infinite HMM's results.
#ifndef CHORDMIX_SAMPLER_RECORD_H
#define CHORDMIX_SAMPLER_RECORD_H

#include <vector>

#include "ggm/ggm_component.h"

// Adds 1 to co_clust[i * n + j] for every pair (i, j) of the n labels with
// labels[i] == labels[j].  O(n^2).
void add_co_clustering(int n, const std::vector<int>& labels, int* co_clust);
// For every observation i, adds the upper-triangle adjacency of the graph of
// comps[labels[i]] to its block of P = p(p-1)/2 counts, edge_counts[i * P + m],
// pairs numbered row by row.  O(n p^2).
void add_edge_counts(int n, int p, const std::vector<int>& labels, const ComponentList& comps,
                     int* edge_counts);

// What a run of the .Call door hands back, in the caller's arrays.  Counts
// are zeroed by the run; a null trace or label array is not kept.
struct FitOutputs {
  int* co_clust;     // n x n same-component counts over the kept sweeps
  int* edge_counts;  // n blocks of p(p-1)/2 edge counts over the kept sweeps
  int n_kept;        // number of kept sweeps: the length of every trace
  int* labels;       // n_kept x n, column-major: the labels of each kept sweep
  int* n_listed;     // components listed after each kept sweep
  int* n_occupied;   // components with members after each kept sweep
  double* alpha;     // the concentration (the HMM's transition one)
  double* gamma;     // the HMM's top-level concentration
  double* kappa = nullptr;  // the HMM's self-transition weight
};

// Zeroes the counts of out for n observations of dimension p.  O(n^2 + n p^2).
void zero_fit_counts(int n, int p, const FitOutputs& out);

// Adds kept sweep r of a state with labels xi over the component list comps
// into out: the counts, the traces (concentrations alpha and gamma) and the
// labels, renumbered 1..K in order of first appearance so that draws compare
// without label switching; kappa goes to out.kappa when it is kept.
// O(n^2 + n p^2 + K).
void record_fit(int n, int p, const std::vector<int>& xi, const ComponentList& comps, int r,
                double alpha, double gamma, const FitOutputs& out, double kappa = 0.0);

#endif  // CHORDMIX_SAMPLER_RECORD_H
