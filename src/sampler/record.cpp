// Adding one recorded sweep into the caller's summary arrays.
#include "sampler/record.h"

#include <cstddef>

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
