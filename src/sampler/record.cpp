// Adding one recorded sweep into the caller's summary arrays.
#include "sampler/record.h"

#include <cstddef>
#include <memory>

// Co-clustering counts of one recorded sweep.
//
// n: number of labels; labels: n component labels; co_clust: n x n counts,
// entry i * n + j raised by one for every pair with equal labels (the array
// is symmetric, so its storage order does not matter).
//
// Time complexity: O(n^2).
void add_co_clustering(int n, const std::vector<int>& labels, int* co_clust) {
  for (int i = 0; i < n; i++) {
    int* row = co_clust + static_cast<std::size_t>(i) * n;
    for (int j = 0; j < n; j++)
      if (labels[i] == labels[j]) row[j] += 1;
  }
}

// Edge counts of one recorded sweep.
//
// n: number of labels; p: number of vertices of every graph; labels: n
// component labels; comps: the component list the labels index; edge_counts:
// n blocks of P = p(p-1)/2 counts.  Entry i * P + m is raised by the adjacency
// of vertex pair m in the graph of comps[labels[i]], pairs (a, b), a < b,
// numbered row by row over the upper triangle.  With p < 2 nothing is touched.
//
// Time complexity: O(n p^2).
void add_edge_counts(int n, int p, const std::vector<int>& labels, const ComponentList& comps,
                     int* edge_counts) {
  const int P = p * (p - 1) / 2;
  if (P <= 0) return;
  for (int i = 0; i < n; i++) {
    int** edge = comps[labels[i]]->graph->Edge;
    int* block = edge_counts + static_cast<std::size_t>(i) * P;
    int m = 0;
    for (int a = 0; a < p - 1; a++)
      for (int b = a + 1; b < p; b++) block[m++] += edge[a][b];
  }
}

void zero_fit_counts(int n, int p, const FitOutputs& out) {
  if (out.co_clust != nullptr) {
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    for (std::size_t k = 0; k < nn; k++) out.co_clust[k] = 0;
  }
  const std::size_t ne = static_cast<std::size_t>(n) * (p * (p - 1) / 2);
  for (std::size_t k = 0; k < ne; k++) out.edge_counts[k] = 0;
}

void record_fit(int n, int p, const std::vector<int>& xi, const ComponentList& comps, int r,
                double alpha, double gamma, const FitOutputs& out, double kappa) {
  if (out.co_clust != nullptr) add_co_clustering(n, xi, out.co_clust);
  add_edge_counts(n, p, xi, comps, out.edge_counts);
  const int K = static_cast<int>(comps.size());
  int occupied = 0;
  for (const std::unique_ptr<GGM_CLASS>& c : comps)
    if (c->n_obs > 0) occupied++;
  if (out.n_listed != nullptr) out.n_listed[r] = K;
  if (out.n_occupied != nullptr) out.n_occupied[r] = occupied;
  if (out.alpha != nullptr) out.alpha[r] = alpha;
  if (out.gamma != nullptr) out.gamma[r] = gamma;
  if (out.kappa != nullptr) out.kappa[r] = kappa;
  if (out.labels != nullptr && (r + 1) % out.label_every == 0) {
    const int row = (r + 1) / out.label_every - 1;
    const std::size_t rows = static_cast<std::size_t>(out.label_rows());
    std::vector<int> renumbered(K, 0);
    int next = 0;
    for (int i = 0; i < n; i++) {
      int& label = renumbered[xi[i]];
      if (label == 0) label = ++next;
      out.labels[row + i * rows] = label;
    }
  }
}
