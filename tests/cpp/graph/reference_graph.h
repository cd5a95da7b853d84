// The dense graph algorithms as they were before the bitset and list
// versions replaced them, kept here as the references those versions must
// match exactly (same fill, same cliques and separators in the same order).
#ifndef CHORDMIX_TESTS_REFERENCE_GRAPH_H
#define CHORDMIX_TESTS_REFERENCE_GRAPH_H

#include <vector>

namespace ref {

using Adj = std::vector<std::vector<int>>;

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

}  // namespace ref

#endif  // CHORDMIX_TESTS_REFERENCE_GRAPH_H
