// The routines R's summaries of a fit call through .Call: they read the
// fit's label draws in place and never form an n x n matrix unless the
// caller asks for the co-clustering of a subset.
#ifndef CHORDMIX_RAPI_ESTIMATE_CALLS_H
#define CHORDMIX_RAPI_ESTIMATE_CALLS_H

#include "foundation/host.h"

extern "C" {

// The greedy search for the partition of least posterior expected loss
// (PartitionSearch) over the label draws `draws`, an M x n integer matrix
// of labels 1..n.  loss: 0 VI, 1 Binder; starts: a list of runs, each NULL
// (sequential allocation in its order) or n labels 1..n to improve; orders:
// as many permutations of 1..n, the order of each run's placements and
// sweeps; max_sweeps: the most sweeps per run.
// Returns list(labels = the best run's labels 1..K by first appearance,
// expected_loss = its loss).  Refuses malformed arguments with an R error.
// Time: O(n K M) per sweep of each run for K clusters.
SEXP chordmix_partition_search(SEXP draws, SEXP loss, SEXP starts, SEXP orders,
                               SEXP max_sweeps);

// The n x K double matrix (1 / M) sum_m n_k,l_mi of the M x n draws against
// `labels` (n labels 1..K): the expected number of members of cluster k
// that share a component with item i.  Time: O(n K M).
SEXP chordmix_cluster_affinity(SEXP draws, SEXP labels);

// The m x m integer counts of draws in which items subset[a] and subset[b]
// (1-based) share a label.  Time: at most O(M m^2).
SEXP chordmix_subset_co_clustering(SEXP draws, SEXP subset);
}

#endif  // CHORDMIX_RAPI_ESTIMATE_CALLS_H
