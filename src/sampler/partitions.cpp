// Summaries of label draws from their contingency counts against a partition.
#include "sampler/partitions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Zero maps to 0, the limit of x log x; computing 0 * log(0) directly would give NaN and spoil
// every sum over empty counts.
double xlogx(double x) { return x > 0 ? x * std::log(x) : 0.0; }

double pairs(double x) { return x * (x - 1) / 2; }

}  // namespace

// Labels must be non-negative, since they index the lookup table directly; gaps are fine. For
// example 4, 2, 4, 0 becomes 0, 1, 0, 2. An empty input gives an empty result.
std::vector<int> relabel_by_appearance(const std::vector<int>& labels) {
  int most = 0;
  for (int l : labels) most = std::max(most, l);
  std::vector<int> to(static_cast<std::size_t>(most) + 1, -1);
  std::vector<int> out(labels.size());
  int next = 0;
  for (std::size_t i = 0; i < labels.size(); i++) {
    int& t = to[labels[i]];
    if (t < 0) t = next++;
    out[i] = t;
  }
  return out;
}

PartitionSearch::PartitionSearch(const int* draws, int M, int n, PartitionLoss loss)
    : M_(M), n_(n), loss_(loss), columns_(static_cast<std::size_t>(n) * M), width_(0) {
  std::vector<int> offset(M, 0);
  std::vector<int> widest(M, 0);
  for (int i = 0; i < n; i++)
    for (int m = 0; m < M; m++)
      widest[m] = std::max(widest[m], draws[m + static_cast<std::size_t>(i) * M]);
  // Each draw gets its own run of columns, as wide as its largest label. With largest labels 3 and
  // 2 the offsets are 0 and 3 and the width is 5, so label 2 of the second draw falls in column 3
  // + 2 - 1 = 4.
  for (int m = 0; m < M; m++) {
    offset[m] = width_;
    width_ += widest[m];
  }
  std::vector<int> column_sizes(width_, 0);
  for (int i = 0; i < n; i++)
    for (int m = 0; m < M; m++) {
      const int c = offset[m] + draws[m + static_cast<std::size_t>(i) * M] - 1;
      columns_[static_cast<std::size_t>(i) * M + m] = c;
      column_sizes[c]++;
    }
  // Tabulated once so that gain() takes no logarithms; cluster sizes and counts, its indices,
  // never exceed n.
  step_.resize(static_cast<std::size_t>(n) + 1);
  for (int x = 0; x <= n; x++) step_[x] = xlogx(x + 1.0) - xlogx(x);
  // This term depends on the draws alone, so the search ignores it and only expected_loss() adds
  // it.
  draw_term_ = 0;
  for (int size : column_sizes) draw_term_ += loss == PartitionLoss::VI ? xlogx(size) : pairs(size);
  draw_term_ /= M;
}

void PartitionSearch::reset(int n_clusters) {
  sizes_.assign(n_clusters, 0);
  table_.resize(n_clusters);
  for (std::vector<int>& row : table_) row.assign(width_, 0);
}

// Counts item i into cluster k (by = 1) or out of it (by = -1). Sizes and table grow together when
// k is a cluster just opened.
void PartitionSearch::add(int i, int k, int by) {
  if (k >= static_cast<int>(table_.size())) {
    table_.resize(k + 1, std::vector<int>(width_, 0));
    sizes_.resize(k + 1, 0);
  }
  sizes_[k] += by;
  std::vector<int>& row = table_[k];
  const int* cols = &columns_[static_cast<std::size_t>(i) * M_];
  for (int m = 0; m < M_; m++) row[cols[m]] += by;
}

// Item i must not be counted in the table at this point, or it would count as its own neighbour.
// Under Binder with M = 2, a cluster of 3 whose counts for i's labels are 3 and 1 gives 3 - 2 * 4
// / 2 = -1, so joining lowers the loss.
double PartitionSearch::gain(int i, int k) const {
  const std::vector<int>& row = table_[k];
  const int* cols = &columns_[static_cast<std::size_t>(i) * M_];
  double sum = 0;
  if (loss_ == PartitionLoss::VI) {
    for (int m = 0; m < M_; m++) sum += step_[row[cols[m]]];
    return step_[sizes_[k]] - 2 * sum / M_;
  }
  for (int m = 0; m < M_; m++) sum += row[cols[m]];
  return sizes_[k] - 2 * sum / M_;
}

int PartitionSearch::best_cluster(int i, int n_clusters, double* best) const {
  int target = n_clusters;
  *best = 0;
  // Scanning downwards with <= lets the lowest-numbered cluster win ties. An emptied cluster
  // scores 0, so it is reused before a new one is opened.
  for (int k = n_clusters - 1; k >= 0; k--) {
    const double g = gain(i, k);
    if (g <= *best) {
      *best = g;
      target = k;
    }
  }
  return target;
}

void PartitionSearch::load(const std::vector<int>& labels) {
  int most = -1;
  for (int l : labels) most = std::max(most, l);
  reset(most + 1);
  for (int i = 0; i < n_; i++) add(i, labels[i], 1);
}

std::vector<int> PartitionSearch::sweep(std::vector<int> labels, const std::vector<int>& order,
                                        int max_sweeps) {
  labels = relabel_by_appearance(labels);
  load(labels);
  for (int s = 0; s < max_sweeps; s++) {
    bool moved = false;
    // Emptied clusters keep their numbers until the sweep ends.
    int n_clusters = static_cast<int>(table_.size());
    for (int i : order) {
      const int current = labels[i];
      // Taken out first, so that its own cluster is scored on the same terms as the others.
      add(i, current, -1);
      // Clusters 0..n_clusters - 1, emptied ones included, then a new one.
      double best = 0;
      int target = best_cluster(i, n_clusters, &best);
      // The item's own cluster wins ties, so that the sweeps end.
      if (best >= gain(i, current) - 1e-12) target = current;
      add(i, target, 1);
      if (target == n_clusters) n_clusters++;
      if (target != current) {
        moved = true;
        labels[i] = target;
      }
    }
    if (!moved) break;
    // Close the gaps left by emptied clusters.
    labels = relabel_by_appearance(labels);
    // The table's rows still follow the old numbers, so it is rebuilt to match the new labels.
    load(labels);
  }
  return relabel_by_appearance(labels);
}

std::vector<int> PartitionSearch::improve(const std::vector<int>& start,
                                          const std::vector<int>& order, int max_sweeps) {
  return sweep(start, order, max_sweeps);
}

std::vector<int> PartitionSearch::allocate_and_improve(const std::vector<int>& order,
                                                       int max_sweeps) {
  reset(0);
  // order should list every item once: an item left out would keep label 0 and be counted there by
  // the sweeps.
  std::vector<int> labels(n_, 0);
  int n_clusters = 0;
  for (int i : order) {
    double best = 0;
    const int target = best_cluster(i, n_clusters, &best);
    if (target == n_clusters) n_clusters++;
    labels[i] = target;
    add(i, target, 1);
  }
  return sweep(labels, order, max_sweeps);
}

// Overwrites the search's table with these labels. For Binder, two items clustered together here
// and in one of two draws give 1 + 0.5 - 2 * 1 / 2 = 0.5.
double PartitionSearch::expected_loss(const std::vector<int>& labels) {
  load(labels);
  double own = 0, joint = 0;
  const bool vi = loss_ == PartitionLoss::VI;
  for (std::size_t k = 0; k < table_.size(); k++) {
    own += vi ? xlogx(sizes_[k]) : pairs(sizes_[k]);
    for (int count : table_[k]) joint += vi ? xlogx(count) : pairs(count);
  }
  if (vi) return (own + draw_term_ - 2 * joint / M_) / n_;
  return own + draw_term_ - 2 * joint / M_;
}

// Every item stays counted, unlike in gain(), so a singleton has affinity 1 to its own cluster.
std::vector<double> PartitionSearch::affinity(const std::vector<int>& labels) {
  load(labels);
  const int K = static_cast<int>(table_.size());
  std::vector<double> out(static_cast<std::size_t>(n_) * K, 0.0);
  for (int k = 0; k < K; k++) {
    const std::vector<int>& row = table_[k];
    for (int i = 0; i < n_; i++) {
      const int* cols = &columns_[static_cast<std::size_t>(i) * M_];
      double sum = 0;
      for (int m = 0; m < M_; m++) sum += row[cols[m]];
      out[i + static_cast<std::size_t>(k) * n_] = sum / M_;
    }
  }
  return out;
}

std::vector<int> subset_co_clustering(const int* draws, int M, const std::vector<int>& subset) {
  const std::size_t m_items = subset.size();
  std::vector<int> counts(m_items * m_items, 0);
  std::vector<std::vector<int>> groups;
  for (int m = 0; m < M; m++) {
    for (std::vector<int>& g : groups) g.clear();
    for (std::size_t a = 0; a < m_items; a++) {
      const int label = draws[m + static_cast<std::size_t>(subset[a]) * M];
      if (label > static_cast<int>(groups.size())) groups.resize(label);
      groups[label - 1].push_back(static_cast<int>(a));
    }
    // The pairs a <= b of each group, in positions a < b of the subset.
    for (const std::vector<int>& g : groups)
      for (std::size_t jb = 0; jb < g.size(); jb++) {
        // Positions were pushed in increasing order, so g[ja] <= g[jb] and only the upper triangle
        // and the diagonal are filled; each diagonal entry ends at M.
        int* column = &counts[static_cast<std::size_t>(g[jb]) * m_items];
        for (std::size_t ja = 0; ja <= jb; ja++) column[g[ja]]++;
      }
  }
  // The lower triangle mirrors the upper one.
  for (std::size_t b = 0; b < m_items; b++)
    for (std::size_t a = b + 1; a < m_items; a++) counts[a + b * m_items] = counts[b + a * m_items];
  return counts;
}
