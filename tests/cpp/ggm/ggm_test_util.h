// Small helpers shared by the component tests: graphs from edge lists, hand-set
// clique and separator lists, and checks of the host call log.
#ifndef CHORDMIX_TESTS_GGM_TEST_UTIL_H
#define CHORDMIX_TESTS_GGM_TEST_UTIL_H

#include <string>
#include <utility>
#include <vector>

#include "foundation/mat.h"
#include "graph/graph.h"
#include "test_host.h"

namespace ggmtest {

using Edges = std::vector<std::pair<int, int>>;
using Sets = std::vector<std::vector<int>>;

// A new graph on n vertices with the given edges and no derived lists.
inline Graph* make_graph(int n, const Edges& edges) {
  Graph* G = new Graph();
  G->InitGraph(n);
  for (const auto& e : edges) {
    G->Edge[e.first][e.second] = 1;
    G->Edge[e.second][e.first] = 1;
  }
  return G;
}

// Writes clique and separator lists by hand, independent of the search.
inline void set_lists(Graph* G, const Sets& cliques, const Sets& seps) {
  G->nCliques = static_cast<int>(cliques.size());
  for (int c = 0; c < G->nCliques; c++) {
    G->CliquesDimens[c] = static_cast<int>(cliques[c].size());
    for (int a = 0; a < G->CliquesDimens[c]; a++) G->Cliques[c][a] = cliques[c][a];
  }
  G->nSeparators = static_cast<int>(seps.size());
  for (int t = 0; t < G->nSeparators; t++) {
    G->SeparatorsDimens[t] = static_cast<int>(seps[t].size());
    for (int a = 0; a < G->SeparatorsDimens[t]; a++) G->Separators[t][a] = seps[t][a];
  }
}

inline Sets cliques_of(const Graph* G) {
  Sets out;
  for (int c = 0; c < G->nCliques; c++)
    out.emplace_back(G->Cliques[c], G->Cliques[c] + G->CliquesDimens[c]);
  return out;
}

inline Sets separators_of(const Graph* G) {
  Sets out;
  for (int t = 0; t < G->nSeparators; t++)
    out.emplace_back(G->Separators[t], G->Separators[t] + G->SeparatorsDimens[t]);
  return out;
}

inline std::vector<std::vector<int>> adjacency_of(const Graph* G) {
  std::vector<std::vector<int>> out;
  for (int i = 0; i < G->nVertices; i++)
    out.emplace_back(G->Edge[i], G->Edge[i] + G->nVertices);
  return out;
}

// A p x p symmetric matrix from its rows.
inline Mat make_mat(const std::vector<std::vector<double>>& rows) {
  const int p = static_cast<int>(rows.size());
  Mat M(p, p);
  for (int i = 0; i < p; i++)
    for (int j = 0; j < p; j++) M.set(i, j, rows[i][j]);
  return M;
}

using host::Expected;
using host::expect_calls;

// The draws of one rwish call of dimension k with G-Wishart df.
inline void append_rwish(std::vector<Expected>& out, int k, double df) {
  for (int i = 0; i < k; i++) out.push_back({"Rf_rchisq", {df + k - 1 - i}});
  for (int i = 0; i < k * (k - 1) / 2; i++) out.push_back({"Rf_rnorm", {0.0, 1.0}});
}

}  // namespace ggmtest

#endif  // CHORDMIX_TESTS_GGM_TEST_UTIL_H
