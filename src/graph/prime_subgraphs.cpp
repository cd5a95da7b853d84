// The maximal prime subgraph decomposition, from a minimal fill-in and its
// clique tree, with the host entry point get_mpsub_R.
#include <cstdlib>
#include <cstring>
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
 * Time: O(n^3) beyond the fill-in, n the number of vertices. */
void Graph::GetMPSubgraphs() {
  const int n = nVertices;
  Graph* t = MakeFillInGraph(this);
  if (t->GenerateAllCliques() != 1) {
    delete t;
    return;
  }

  ClearCliqueResults(this);

  const int n_edges = t->nTreeEdges;
  std::vector<int> processed(n_edges, 0);
  std::vector<int> state(t->nCliques, 0);
  std::vector<int> keep(t->nSeparators, 0);
  std::vector<int> merged(2 * static_cast<size_t>(n));

  for (;;) {
    int k = -1;
    for (int e = 0; e < n_edges && k < 0; e++) {
      if (processed[e]) continue;
      const int a = t->TreeEdgeA[e];
      bool is_parent = false;
      for (int f = 0; f < n_edges && !is_parent; f++) {
        is_parent = !processed[f] && t->TreeEdgeB[f] == a;
      }
      if (!is_parent) k = e;
    }
    if (k < 0) break;
    processed[k] = 1;
    const int a = t->TreeEdgeA[k];
    const int b = t->TreeEdgeB[k];
    if (IsClique(t->Separators[k], t->SeparatorsDimens[k]) == 1) {
      state[a] = 1;
      keep[k] = 1;
      continue;
    }
    state[a] = -1;
    int size = 0;
    for (int p = 0; p < t->CliquesDimens[b]; p++) merged[size++] = t->Cliques[b][p];
    for (int p = 0; p < t->CliquesDimens[a]; p++) merged[size++] = t->Cliques[a][p];
    std::qsort(merged.data(), size, sizeof(int), numeric);
    int unique = 0;
    for (int p = 0; p < size; p++) {
      if (unique == 0 || merged[p] > merged[unique - 1]) merged[unique++] = merged[p];
    }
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
  delete t;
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
    Graph* g = GraphFromHostAdjacency(adj, *n);
    g->GetMPSubgraphs();
    WriteHostCliqueLists(g, subgraphs, subgraph_sizes, n_subgraphs, separators,
                         separator_sizes, n_separators);
    delete g;
  });
}
