// The elimination search and filled copy with every pair test answered by
// building a SectionGraph and asking IsChain, as the test is defined: the
// slow reference that the bitset search of the core must match exactly.
#ifndef CHORDMIX_TESTS_GRAPH_FILL_IN_REFERENCE_H
#define CHORDMIX_TESTS_GRAPH_FILL_IN_REFERENCE_H

#include <memory>
#include <vector>

#include "graph/graph.h"

namespace fill_ref {

inline bool skipped(const int* eliminated, int v) {
  return eliminated != nullptr && eliminated[v] != 0;
}

// The elimination test of v: every two non-adjacent neighbours joined in the
// section graph that excludes v and its other neighbours.
inline bool passes_by_sections(Graph* g, const int* eliminated, int v) {
  const int n = g->nVertices;
  int** edge = g->Edge;
  std::vector<int> mask(edge[v], edge[v] + n);
  mask[v] = 1;
  for (int x = 0; x < n; x++) {
    if (x == v || edge[v][x] != 1 || skipped(eliminated, x)) continue;
    mask[x] = 0;
    for (int y = x + 1; y < n; y++) {
      if (y == v || edge[v][y] != 1 || edge[x][y] != 0 || skipped(eliminated, y)) continue;
      mask[y] = 0;
      const int joined = SectionGraph(g, mask.data()).IsChain(x, y);
      mask[y] = 1;
      if (!joined) return false;
    }
    mask[x] = 1;
  }
  return true;
}

}  // namespace fill_ref

// Graph::SearchVertex (eliminated null) or EliminationGraph::SearchVertex
// (eliminated its flags) by section graphs.  O(n^2) per pair tested.
inline int SearchVertexBySections(Graph* graph, const int* eliminated) {
  for (int v = 0; v < graph->nVertices; v++)
    if (!fill_ref::skipped(eliminated, v) && fill_ref::passes_by_sections(graph, eliminated, v))
      return v;
  return -1;
}

// MakeFillInGraph by section graphs: n - 1 eliminations on an
// EliminationGraph, each of the lowest vertex that passes (the lowest
// remaining one should none pass), whose fill is added to the copy.  O(n^6).
inline std::unique_ptr<Graph> MakeFillInGraphBySections(Graph* graph) {
  std::unique_ptr<Graph> result = std::make_unique<Graph>(graph);
  if (result->GenerateAllCliques() == 1) return result;
  const int n = graph->nVertices;
  auto next = [&](Graph* g, const int* eliminated) {
    const int v = SearchVertexBySections(g, eliminated);
    if (v >= 0) return v;
    for (int u = 0; u < n; u++)
      if (!fill_ref::skipped(eliminated, u)) return u;
    return -1;
  };
  auto complete = [&](Graph* source, const int* eliminated, int v) {
    for (int j = 0; j < n; j++) {
      if (source->Edge[v][j] != 1 || fill_ref::skipped(eliminated, j)) continue;
      for (int l = j + 1; l < n; l++) {
        if (source->Edge[v][l] != 1 || source->Edge[j][l] != 0 ||
            fill_ref::skipped(eliminated, l))
          continue;
        result->Edge[j][l] = result->Edge[l][j] = 1;
      }
    }
  };
  const int v = next(graph, nullptr);
  if (v < 0) return result;
  complete(result.get(), nullptr, v);
  EliminationGraph e(graph, v);
  for (int step = 1; step <= n - 2; step++) {
    const int w = next(&e, e.Eliminated);
    if (w < 0) break;
    complete(&e, e.Eliminated, w);
    e.EliminateVertex(w);
  }
  return result;
}

#endif  // CHORDMIX_TESTS_GRAPH_FILL_IN_REFERENCE_H
