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

// What a run hands back, in the caller's arrays.  Counts are zeroed by the
// run; a null count, trace or label array is not kept.  The .C routines keep
// the co-clustering counts; the .Call door keeps label draws in their place,
// which grow linearly in n, unless asked for the counts.
struct FitOutputs {
  int* co_clust = nullptr;     // n x n same-component counts over the kept sweeps
  int* edge_counts = nullptr;  // n blocks of p(p-1)/2 edge counts over the kept sweeps
  int n_kept = 0;              // number of kept sweeps: the length of every trace
  int* labels = nullptr;       // label rows x n, column-major: the labels of every
                               // label_every-th kept sweep
  int label_every = 1;         // kept sweeps label_every, 2 label_every, ... give rows
  int* n_listed = nullptr;     // components listed after each kept sweep
  int* n_occupied = nullptr;   // components with members after each kept sweep
  double* alpha = nullptr;     // the concentration (the HMM's transition one)
  double* gamma = nullptr;     // the HMM's top-level concentration
  double* kappa = nullptr;     // the HMM's self-transition weight

  // The number of rows of labels: n_kept / label_every.
  int label_rows() const { return n_kept / label_every; }
};

// Zeroes the counts of out for n observations of dimension p.  O(n p^2), and
// O(n^2) more when the co-clustering counts are kept.
void zero_fit_counts(int n, int p, const FitOutputs& out);

// Adds kept sweep r of a state with labels xi over the component list comps
// into out: the counts, the traces (concentrations alpha and gamma) and the
// labels, renumbered 1..K in order of first appearance so that draws compare
// without label switching, when r is one of the label_every-th; kappa goes
// to out.kappa when it is kept.  O(n p^2 + K), and O(n^2) more when the
// co-clustering counts are kept.
void record_fit(int n, int p, const std::vector<int>& xi, const ComponentList& comps, int r,
                double alpha, double gamma, const FitOutputs& out, double kappa = 0.0);

#endif  // CHORDMIX_SAMPLER_RECORD_H
