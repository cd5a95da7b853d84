// The dense graph algorithms as they were before the bitset and list
// versions replaced them, kept here as the references those versions must
// match exactly (same fill, same cliques and separators in the same order).
#ifndef CHORDMIX_TESTS_REFERENCE_GRAPH_H
#define CHORDMIX_TESTS_REFERENCE_GRAPH_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "graph/graph.h"

namespace ref {

using Adj = std::vector<std::vector<int>>;
using Sets = std::vector<std::vector<int>>;

// The elimination test of v on the elimination graph adj (eliminated
// vertices isolated): every two non-adjacent neighbours of v must share a
// component of the graph outside v's closed neighbourhood.  O(n^2 + n d^2).
inline bool passes(const Adj& adj, const std::vector<int>& gone, int v) {
  const int n = static_cast<int>(adj.size());
  auto masked = [&](int u) { return u == v || adj[v][u] != 0; };
  auto neighbour = [&](int u) { return u != v && adj[v][u] == 1 && !gone[u]; };
  std::vector<int> component(n, -1);
  int count = 0;
  for (int s = 0; s < n; s++) {
    if (masked(s) || component[s] >= 0) continue;
    std::vector<int> queue{s};
    component[s] = count;
    for (size_t h = 0; h < queue.size(); h++) {
      for (int w = 0; w < n; w++) {
        if (adj[queue[h]][w] == 1 && !masked(w) && component[w] < 0) {
          component[w] = count;
          queue.push_back(w);
        }
      }
    }
    count++;
  }
  for (int x = 0; x < n; x++) {
    if (!neighbour(x)) continue;
    std::vector<int> touched(count, 0);
    for (int u = 0; u < n; u++) {
      if (adj[x][u] == 1 && component[u] >= 0) touched[component[u]] = 1;
    }
    for (int y = x + 1; y < n; y++) {
      if (!neighbour(y) || adj[x][y] != 0) continue;
      bool joined = false;
      for (int u = 0; u < n && !joined; u++) {
        joined = adj[y][u] == 1 && component[u] >= 0 && touched[component[u]];
      }
      if (!joined) return false;
    }
  }
  return true;
}

// Chordal iff simplicial vertices can be removed until none is left.
inline bool chordal(const Adj& adj) {
  const int n = static_cast<int>(adj.size());
  std::vector<int> gone(n, 0);
  for (int left = n; left > 0; left--) {
    int found = -1;
    for (int v = 0; v < n && found < 0; v++) {
      if (gone[v]) continue;
      bool simplicial = true;
      for (int a = 0; a < n && simplicial; a++) {
        for (int b = a + 1; b < n && simplicial; b++) {
          simplicial = gone[a] || gone[b] || !adj[v][a] || !adj[v][b] || adj[a][b];
        }
      }
      if (simplicial) found = v;
    }
    if (found < 0) return false;
    gone[found] = 1;
  }
  return true;
}

// The fill of n-1 eliminations, each of the lowest vertex that passes (the
// lowest remaining one should none pass), added to adj; a decomposable
// graph comes back unchanged.
inline Adj fill_in(Adj adj) {
  const int n = static_cast<int>(adj.size());
  if (chordal(adj)) return adj;
  Adj e = adj;
  std::vector<int> gone(n, 0);
  for (int step = 0; step < n - 1; step++) {
    int w = -1;
    for (int v = 0; v < n && w < 0; v++) {
      if (!gone[v] && passes(e, gone, v)) w = v;
    }
    for (int v = 0; v < n && w < 0; v++) {
      if (!gone[v]) w = v;
    }
    for (int a = 0; a < n; a++) {
      for (int b = 0; b < n; b++) {
        if (a != b && a != w && b != w && !gone[a] && !gone[b] && e[w][a] && e[w][b]) {
          e[a][b] = adj[a][b] = 1;
        }
      }
    }
    for (int a = 0; a < n; a++) e[w][a] = e[a][w] = 0;
    gone[w] = 1;
  }
  return adj;
}

// Dense component labels: each component in the order of its lowest vertex.
inline void labels(Graph* g) {
  const int n = g->nVertices;
  std::vector<int> stack;
  for (int v = 0; v < n; v++) g->Labels[v] = 0;
  g->nLabels = 0;
  for (int v = 0; v < n; v++) {
    if (g->Labels[v] != 0) continue;
    g->Labels[v] = ++g->nLabels;
    stack.assign(1, v);
    while (!stack.empty()) {
      const int u = stack.back();
      stack.pop_back();
      for (int w = 0; w < n; w++) {
        if (g->Edge[u][w] == 1 && g->Labels[w] == 0) {
          g->Labels[w] = g->nLabels;
          stack.push_back(w);
        }
      }
    }
  }
}

// The dense maximum cardinality search of one component, every row rewritten.
inline void cliques_of(Graph* g, int label) {
  const int n = g->nVertices;
  for (int v = 0; v < n; v++) {
    g->SearchNumbers[v] = 0;
    g->CliquesDimens[v] = 0;
    std::memset(g->Cliques[v], 0, sizeof(int) * n);
  }
  std::vector<int> visited(n, 0), home(n, 0), count(n, 0);
  int number = n - 1, current = -1, previous = 0;
  for (;;) {
    int s = -1, best = -1;
    for (int v = 0; v < n; v++) {
      if (!visited[v] && g->Labels[v] == label && count[v] > best) {
        best = count[v];
        s = v;
      }
    }
    if (s < 0) break;
    g->SearchNumbers[s] = number;
    if (best <= previous) {
      current++;
      int size = 0, latest = -1;
      for (int u = 0; u < n; u++) {
        if (!visited[u] || g->Labels[u] != label || g->Edge[s][u] == 0) continue;
        g->Cliques[current][size++] = u;
        if (latest < 0 || g->SearchNumbers[u] < g->SearchNumbers[latest]) latest = u;
      }
      g->CliquesDimens[current] = size;
      if (best > 0 && latest >= 0) {
        g->TreeEdgeA[g->nTreeEdges] = current;
        g->TreeEdgeB[g->nTreeEdges] = home[latest];
        g->nTreeEdges++;
      }
    }
    home[s] = current;
    g->Cliques[current][g->CliquesDimens[current]++] = s;
    visited[s] = 1;
    for (int v = 0; v < n; v++) {
      if (g->Labels[v] == label && g->Edge[v][s] != 0) count[v]++;
    }
    if (--number == -1) break;
    previous = best;
  }
  g->nCliques = current + 1;
}

// GenerateAllCliques as it was: each component searched in its own rows,
// its candidates checked in order (each complete one sorted), then staged
// behind the components before it.  A failing component's lists stay.
inline int all_cliques(Graph* g) {
  const int n = g->nVertices;
  std::vector<std::vector<int>> cliques, seps;
  std::vector<int> a, b;
  ClearCliqueResults(g);
  for (int v = 0; v < n; v++) {
    std::memset(g->Cliques[v], 0, sizeof(int) * n);
    std::memset(g->Separators[v], 0, sizeof(int) * n);
  }
  labels(g);
  int done = 0;
  for (int label = 1; label <= g->nLabels; label++) {
    cliques_of(g, label);
    for (int c = 0; c < g->nCliques; c++) {
      const int size = g->CliquesDimens[c];
      for (int p = 0; p < size; p++) {
        for (int q = p + 1; q < size; q++) {
          if (g->Edge[g->Cliques[c][p]][g->Cliques[c][q]] == 0) return 0;
        }
      }
      std::sort(g->Cliques[c], g->Cliques[c] + size);
    }
    const int base = static_cast<int>(cliques.size());
    for (int k = 0; k < g->nTreeEdges; k++) {
      const int* ca = g->Cliques[g->TreeEdgeA[k]];
      const int* cb = g->Cliques[g->TreeEdgeB[k]];
      std::vector<int> sep;
      for (int p = 0; p < g->CliquesDimens[g->TreeEdgeA[k]]; p++) {
        if (std::count(cb, cb + g->CliquesDimens[g->TreeEdgeB[k]], ca[p])) sep.push_back(ca[p]);
      }
      seps.push_back(sep);
      a.push_back(g->TreeEdgeA[k] + base);
      b.push_back(g->TreeEdgeB[k] + base);
      g->TreeEdgeA[k] = g->TreeEdgeB[k] = 0;
    }
    for (int c = 0; c < g->nCliques; c++) {
      cliques.emplace_back(g->Cliques[c], g->Cliques[c] + g->CliquesDimens[c]);
      std::memset(g->Cliques[c], 0, sizeof(int) * n);
      g->CliquesDimens[c] = 0;
    }
    g->nCliques = g->nTreeEdges = 0;
    int members = 0;
    for (int v = 0; v < n; v++) {
      if (g->Labels[v] != label) continue;
      g->EliminationNumbers[v] = g->SearchNumbers[v] - done;
      members++;
    }
    done += members;
  }
  for (size_t c = 0; c < cliques.size(); c++) {
    std::copy(cliques[c].begin(), cliques[c].end(), g->Cliques[c]);
    g->CliquesDimens[c] = static_cast<int>(cliques[c].size());
  }
  for (size_t k = 0; k < seps.size(); k++) {
    std::copy(seps[k].begin(), seps[k].end(), g->Separators[k]);
    g->SeparatorsDimens[k] = static_cast<int>(seps[k].size());
    g->TreeEdgeA[k] = a[k];
    g->TreeEdgeB[k] = b[k];
  }
  g->nCliques = static_cast<int>(cliques.size());
  g->nTreeEdges = g->nSeparators = static_cast<int>(seps.size());
  return 1;
}

// GetMPSubgraphs as it was, on the reference clique tree of the fill: the
// prime subgraphs and the complete separators kept, in their list order.
inline std::pair<Sets, Sets> prime_subgraphs(Graph* g) {
  std::unique_ptr<Graph> t(MakeFillInGraph(g));
  all_cliques(t.get());
  const int n_edges = t->nTreeEdges;
  std::vector<int> processed(n_edges, 0), state(t->nCliques, 0), keep(n_edges, 0);
  for (;;) {
    int k = -1;
    for (int e = 0; e < n_edges && k < 0; e++) {
      if (processed[e]) continue;
      bool is_parent = false;
      for (int f = 0; f < n_edges && !is_parent; f++) {
        is_parent = !processed[f] && t->TreeEdgeB[f] == t->TreeEdgeA[e];
      }
      if (!is_parent) k = e;
    }
    if (k < 0) break;
    processed[k] = 1;
    const int a = t->TreeEdgeA[k], b = t->TreeEdgeB[k];
    if (g->IsClique(t->Separators[k], t->SeparatorsDimens[k]) == 1) {
      state[a] = keep[k] = 1;
      continue;
    }
    state[a] = -1;
    std::vector<int> merged(t->Cliques[b], t->Cliques[b] + t->CliquesDimens[b]);
    merged.insert(merged.end(), t->Cliques[a], t->Cliques[a] + t->CliquesDimens[a]);
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    std::copy(merged.begin(), merged.end(), t->Cliques[b]);
    t->CliquesDimens[b] = static_cast<int>(merged.size());
  }
  std::pair<Sets, Sets> out;
  for (int c = 0; c < t->nCliques; c++) {
    if (state[c] != -1) out.first.emplace_back(t->Cliques[c], t->Cliques[c] + t->CliquesDimens[c]);
  }
  for (int k = 0; k < n_edges; k++) {
    if (keep[k]) out.second.emplace_back(t->Separators[k], t->Separators[k] + t->SeparatorsDimens[k]);
  }
  return out;
}

}  // namespace ref

#endif  // CHORDMIX_TESTS_REFERENCE_GRAPH_H
