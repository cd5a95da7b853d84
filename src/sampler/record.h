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

#endif  // CHORDMIX_SAMPLER_RECORD_H
