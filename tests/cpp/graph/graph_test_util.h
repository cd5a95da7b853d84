// Small graph builders and independent reference checks shared by the graph
// tests.  The references are deliberately naive (brute force, simplicial
// vertex removal) so that they share nothing with the code under test.
#ifndef CHORDMIX_TESTS_GRAPH_TEST_UTIL_H
#define CHORDMIX_TESTS_GRAPH_TEST_UTIL_H

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "graph/graph.h"

namespace gt {

using Edges = std::vector<std::pair<int, int>>;
using Sets = std::vector<std::vector<int>>;
using GraphPtr = std::unique_ptr<Graph>;

inline GraphPtr make_graph(int n, const Edges& edges) {
  GraphPtr g(new Graph());
  g->InitGraph(n);
  for (const auto& e : edges) {
    g->Edge[e.first][e.second] = 1;
    g->Edge[e.second][e.first] = 1;
  }
  return g;
}

// The graph whose vertex pairs i < j, numbered row by row, are edges where
// the bits of mask are set.
inline GraphPtr graph_from_bits(int n, long bits) {
  GraphPtr g(new Graph());
  g->InitGraph(n);
  int e = 0;
  for (int i = 0; i < n; i++) {
    for (int j = i + 1; j < n; j++, e++) {
      if ((bits >> e) & 1) g->Edge[i][j] = g->Edge[j][i] = 1;
    }
  }
  return g;
}

inline GraphPtr random_graph(int n, double p, std::mt19937& rng) {
  std::bernoulli_distribution edge(p);
  GraphPtr g(new Graph());
  g->InitGraph(n);
  for (int i = 0; i < n; i++) {
    for (int j = i + 1; j < n; j++) {
      if (edge(rng)) g->Edge[i][j] = g->Edge[j][i] = 1;
    }
  }
  return g;
}

// Makes g chordal by the elimination game in a random order: eliminating a
// vertex joins its remaining neighbours.
inline void random_triangulate(Graph* g, std::mt19937& rng) {
  const int n = g->nVertices;
  std::vector<int> order(n);
  for (int i = 0; i < n; i++) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<int> gone(n, 0);
  for (int v : order) {
    for (int a = 0; a < n; a++) {
      for (int b = a + 1; b < n; b++) {
        if (!gone[a] && !gone[b] && g->Edge[v][a] && g->Edge[v][b]) {
          g->Edge[a][b] = g->Edge[b][a] = 1;
        }
      }
    }
    gone[v] = 1;
  }
}

inline std::vector<std::vector<int>> adjacency(const Graph* g) {
  std::vector<std::vector<int>> a(g->nVertices);
  for (int i = 0; i < g->nVertices; i++) a[i].assign(g->Edge[i], g->Edge[i] + g->nVertices);
  return a;
}

inline std::vector<int> prefix(const int* row, int k) { return std::vector<int>(row, row + k); }

// Everything GenerateAllCliques leaves in the record, padding included.
inline std::vector<std::vector<int>> clique_state(const Graph* g) {
  const int n = g->nVertices;
  std::vector<std::vector<int>> s;
  for (int v = 0; v < n; v++) {
    s.push_back(prefix(g->Cliques[v], n));
    s.push_back(prefix(g->Separators[v], n));
  }
  for (const int* row : {g->CliquesDimens, g->SeparatorsDimens, g->TreeEdgeA, g->TreeEdgeB,
                         g->SearchNumbers, g->EliminationNumbers, g->Labels}) {
    s.push_back(prefix(row, n));
  }
  s.push_back({g->nCliques, g->nSeparators, g->nTreeEdges, g->nLabels});
  return s;
}

inline Sets clique_lists(const Graph* g) {
  Sets s;
  for (int c = 0; c < g->nCliques; c++) s.push_back(prefix(g->Cliques[c], g->CliquesDimens[c]));
  return s;
}

inline Sets separator_lists(const Graph* g) {
  Sets s;
  for (int k = 0; k < g->nSeparators; k++) {
    s.push_back(prefix(g->Separators[k], g->SeparatorsDimens[k]));
  }
  return s;
}

inline Edges tree_edges(const Graph* g) {
  Edges e;
  for (int k = 0; k < g->nTreeEdges; k++) e.emplace_back(g->TreeEdgeA[k], g->TreeEdgeB[k]);
  return e;
}

inline Sets sorted_sets(Sets s) {
  for (auto& x : s) std::sort(x.begin(), x.end());
  std::sort(s.begin(), s.end());
  return s;
}

inline bool complete(const std::vector<std::vector<int>>& adj, const std::vector<int>& vs) {
  for (size_t p = 0; p < vs.size(); p++) {
    for (size_t q = p + 1; q < vs.size(); q++) {
      if (!adj[vs[p]][vs[q]]) return false;
    }
  }
  return true;
}

// Chordal iff simplicial vertices can be removed one after another until
// nothing is left.  Vertex sets as bit masks (n <= 32), so no allocation.
inline bool chordal(const std::vector<std::vector<int>>& adj) {
  const int n = static_cast<int>(adj.size());
  unsigned nb[32] = {0};
  for (int v = 0; v < n; v++) {
    for (int u = 0; u < n; u++) {
      if (adj[v][u]) nb[v] |= 1u << u;
    }
  }
  unsigned alive = n == 32 ? ~0u : (1u << n) - 1;
  while (alive != 0) {
    int found = -1;
    for (int v = 0; v < n && found < 0; v++) {
      if (!((alive >> v) & 1)) continue;
      const unsigned around = nb[v] & alive;
      bool simplicial = true;
      for (int u = 0; u < n && simplicial; u++) {
        if ((around >> u) & 1) simplicial = (nb[u] & around) == (around & ~(1u << u));
      }
      if (simplicial) found = v;
    }
    if (found < 0) return false;
    alive &= ~(1u << found);
  }
  return true;
}

// Maximal complete vertex sets by brute force over subsets (small n only).
inline Sets maximal_cliques(const std::vector<std::vector<int>>& adj) {
  const int n = static_cast<int>(adj.size());
  std::vector<char> is_clique(1u << n, 0);
  for (unsigned s = 0; s < (1u << n); s++) {
    std::vector<int> vs;
    for (int v = 0; v < n; v++) {
      if ((s >> v) & 1) vs.push_back(v);
    }
    is_clique[s] = complete(adj, vs);
  }
  Sets out;
  for (unsigned s = 1; s < (1u << n); s++) {
    if (!is_clique[s]) continue;
    bool maximal = true;
    for (int v = 0; v < n && maximal; v++) {
      if (!((s >> v) & 1) && is_clique[s | (1u << v)]) maximal = false;
    }
    if (!maximal) continue;
    std::vector<int> vs;
    for (int v = 0; v < n; v++) {
      if ((s >> v) & 1) vs.push_back(v);
    }
    out.push_back(vs);
  }
  return sorted_sets(out);
}

}  // namespace gt

#endif  // CHORDMIX_TESTS_GRAPH_TEST_UTIL_H
