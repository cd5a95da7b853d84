// Summaries of a run's label draws that never form an n x n matrix: the
// greedy search for the partition of least posterior expected loss, the
// affinity of every observation to the clusters of a partition, and the
// co-clustering counts of a chosen subset of observations.
//
// The draws are M partitions of n items, draw m giving item i the label
// draws[m + i * M] in 1..L_m (an R integer matrix of M rows), as the .Call
// door of the samplers returns them.
#ifndef CHORDMIX_SAMPLER_PARTITIONS_H
#define CHORDMIX_SAMPLER_PARTITIONS_H

#include <vector>

enum class PartitionLoss { VI, Binder };

// The contingency counts of a partition c being searched against every
// draw: for each cluster k of c and each (draw m, label l), the number of
// members of k that draw m labels l.  Both losses change by sums over these
// counts when one item joins or leaves a cluster (Dahl, Johnson and Mueller
// 2022):
// * n VI(c, c_m) = sum_k f(n_k) + sum_l f(n_ml) - 2 sum_kl f(n_kl), with
//   f(x) = x log x (Meila 2007), so adding item i to cluster k changes the
//   expected loss by f(n_k + 1) - f(n_k) - (2 / M) sum_m [f(n_k,l_mi + 1) -
//   f(n_k,l_mi)];
// * Binder's loss with equal costs is sum_{i<j} s_ij plus, over the pairs in
//   a common cluster, 1 - 2 s_ij, and sum_{j in k} s_ij = (1 / M) sum_m
//   n_k,l_mi, so adding i to k changes it by n_k - (2 / M) sum_m n_k,l_mi.
// Opening a new cluster changes either by 0.
class PartitionSearch {
 public:
  // Reads the M x n draws (labels 1..L_m; checked by the caller).  O(n M).
  PartitionSearch(const int* draws, int M, int n, PartitionLoss loss);

  // Places the items one at a time, in `order` (0-based items), each where
  // it least raises the loss of those placed so far, then sweeps as
  // improve() does.  Returns 0-based labels numbered by first appearance.
  // O(n K M) per pass for K clusters.
  std::vector<int> allocate_and_improve(const std::vector<int>& order, int max_sweeps);

  // From the 0-based labels `start`, moves each item in turn (in `order`)
  // to the cluster, or a new one, that most lowers the loss, its own cluster
  // winning ties, until a sweep moves none or max_sweeps are done.  Returns
  // the labels numbered by first appearance.  O(n K M) per sweep.
  std::vector<int> improve(const std::vector<int>& start, const std::vector<int>& order,
                           int max_sweeps);

  // The posterior expected loss of the 0-based labels, averaged over the
  // draws: VI in nats, Binder as a number of pairs.  O(n M + K W), W the
  // number of (draw, label) pairs.
  double expected_loss(const std::vector<int>& labels);

  // For the 0-based labels of K clusters, the n x K matrix (column-major) of
  // (1 / M) sum_m n_k,l_mi: the expected number of members of cluster k
  // that share item i's component, i itself included when it is in k.
  // O(n K M).
  std::vector<double> affinity(const std::vector<int>& labels);

 private:
  void reset(int n_clusters);
  void add(int i, int k, int by);
  double gain(int i, int k) const;
  // The first of clusters 0..n_clusters - 1 of least change for item i, or
  // n_clusters (a new one, change 0) when none is at most 0; the change in
  // *best.
  int best_cluster(int i, int n_clusters, double* best) const;
  void load(const std::vector<int>& labels);
  std::vector<int> sweep(std::vector<int> labels, const std::vector<int>& order,
                         int max_sweeps);

  int M_, n_;
  PartitionLoss loss_;
  std::vector<int> columns_;  // n blocks of M: the (draw, label) column of item i in draw m
  int width_;                 // the number of (draw, label) columns
  std::vector<double> step_;  // step_[x] = f(x + 1) - f(x)
  double draw_term_;          // (1 / M) sum over draws of sum_l f(n_ml) (VI) or C(n_ml, 2)
  std::vector<int> sizes_;
  std::vector<std::vector<int>> table_;  // per cluster, the width_ counts
};

// Renumbers 0-based labels 0, 1, ... in order of first appearance.  O(n + K).
std::vector<int> relabel_by_appearance(const std::vector<int>& labels);

// The m x m counts (column-major) of draws in which items subset[a] and
// subset[b] (0-based) share a label.  O(M (m + sum_l m_l^2)), m_l the items
// of the subset labelled l in a draw: at most O(M m^2).
std::vector<int> subset_co_clustering(const int* draws, int M, const std::vector<int>& subset);

#endif  // CHORDMIX_SAMPLER_PARTITIONS_H
