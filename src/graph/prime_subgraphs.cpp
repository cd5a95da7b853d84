// The maximal prime subgraph decomposition, from a minimal fill-in and its
// clique tree, with the host entry point get_mpsub_R.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

#include "graph/graph.h"

#include "foundation/host.h"

/* Graph::GetMPSubgraphs: replaces the clique and separator lists by the
 * maximal prime subgraph decomposition (Olesen and Madsen, "Maximal prime
 * subgraph decomposition of Bayesian networks", IEEE Trans. SMC-B 32, 2002):
 * the cliques of a minimal fill-in (MakeFillInGraph) are merged, from the
 * leaves of its clique tree towards the root, across every tree edge whose
 * separator is not complete in this graph; the separators that are complete
 * are kept.  Each subgraph and separator is ascending.  Afterwards nTreeEdges
 * is 0 and TreeEdgeA, TreeEdgeB and EliminationNumbers are zero; Edge,
 * Labels, SearchNumbers, component lists, StarComp and Mss are not changed.
 * A decomposable graph's prime subgraphs are its maximal cliques.
 * Time: O(n^2 + sum of squared separator sizes + n log n) beyond the
 * fill-in and its clique tree, n the number of vertices. */
void Graph::GetMPSubgraphs() {
  const int n = nVertices;
  const std::unique_ptr<Graph> t = MakeFillInGraph(this);
  if (t->GenerateAllCliques() != 1) return;

  ClearCliqueResults(this);

  const int n_edges = t->nTreeEdges;
  std::vector<int> state(t->nCliques, 0);
  std::vector<int> keep(t->nSeparators, 0);
  std::vector<int> merged(n);
  // The edges are taken leaves first: each time the lowest-numbered edge
  // whose child clique is no longer the parent on any edge still to take.
  // Such edges only become more, so a min-heap of them gives that order;
  // each clique is the child on at most one edge of the clique forest.
  std::vector<int> open_children(t->nCliques, 0);
  std::vector<int> edge_of_child(t->nCliques, -1);
  for (int e = 0; e < n_edges; e++) {
    open_children[t->TreeEdgeB[e]]++;
    edge_of_child[t->TreeEdgeA[e]] = e;
  }
  std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
  for (int e = 0; e < n_edges; e++) {
    if (open_children[t->TreeEdgeA[e]] == 0) ready.push(e);
  }

  while (!ready.empty()) {
    const int k = ready.top();
    ready.pop();
    const int a = t->TreeEdgeA[k];
    const int b = t->TreeEdgeB[k];
    if (--open_children[b] == 0 && edge_of_child[b] >= 0) ready.push(edge_of_child[b]);
    if (IsClique(t->Separators[k], t->SeparatorsDimens[k]) == 1) {
      state[a] = 1;
      keep[k] = 1;
      continue;
    }
    state[a] = -1;
    // Both lists are ascending without repeats, so their union is too.
    const int unique = static_cast<int>(
        std::set_union(t->Cliques[b], t->Cliques[b] + t->CliquesDimens[b], t->Cliques[a],
                       t->Cliques[a] + t->CliquesDimens[a], merged.begin()) -
        merged.begin());
    std::memcpy(t->Cliques[b], merged.data(), sizeof(int) * unique);
    t->CliquesDimens[b] = unique;
  }

  for (int c = 0; c < t->nCliques; c++) {
    if (state[c] == -1) continue;
    std::memcpy(Cliques[nCliques], t->Cliques[c], sizeof(int) * t->CliquesDimens[c]);
    CliquesDimens[nCliques] = t->CliquesDimens[c];
    nCliques++;
  }
  for (int k = 0; k < t->nSeparators; k++) {
    if (!keep[k]) continue;
    std::memcpy(Separators[nSeparators], t->Separators[k],
                sizeof(int) * t->SeparatorsDimens[k]);
    SeparatorsDimens[nSeparators] = t->SeparatorsDimens[k];
    nSeparators++;
  }
}

/* get_mpsub_R: host entry point (.C).  Loads the n x n adjacency array, runs
 * GetMPSubgraphs and writes the subgraphs, their sizes and count and the
 * separators, their sizes and count in the layout of is_decomposable.  The
 * fifth argument is accepted and neither read nor written.  No host call is
 * made.
 * Time: as GetMPSubgraphs. */
extern "C" void get_mpsub_R(int* adj, int* n, int* subgraphs,
                            int* subgraph_sizes, int* /* unused */,
                            int* n_subgraphs, int* separators,
                            int* separator_sizes, int* n_separators) {
  guard_allocation([&] {
    const std::unique_ptr<Graph> g = GraphFromHostAdjacency(adj, *n);
    g->GetMPSubgraphs();
    WriteHostCliqueLists(g.get(), subgraphs, subgraph_sizes, n_subgraphs, separators,
                         separator_sizes, n_separators);
  });
}
