// Connected-component vertex lists, and one clique tree spanning all
// components with the side of every vertex at each tree edge.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "graph/graph.h"

/* Graph::InitConnectedComponents: one ascending vertex list per connected
 * component, from the current Labels and nLabels (GenerateLabels).  They
 * replace the lists of an earlier call once all are made.
 * Time: O(n * nLabels). */
void Graph::InitConnectedComponents() {
  std::vector<int> sizes(nLabels > 0 ? nLabels : 0, 0);
  for (int label = 1; label <= nLabels; label++) {
    for (int v = 0; v < nVertices; v++) {
      if (Labels[v] == label) sizes[label - 1]++;
    }
  }
  Rows rows;
  int** made = make_rows(rows, sizes);
  std::vector<int> dimens;
  int* made_dimens = make_zeros(dimens, nLabels);
  for (int label = 1; label <= nLabels; label++) {
    made_dimens[label - 1] = sizes[label - 1];
    int next = 0;
    for (int v = 0; v < nVertices; v++) {
      if (Labels[v] == label) made[label - 1][next++] = v;
    }
  }
  // Swapping moves the buffers, so the row pointers stay valid.
  std::swap(components_, rows);
  std::swap(components_dimens_, dimens);
  ConnectedComponents = made;
  ConnectedComponentsDimens = made_dimens;
  nConnectedComponents = nLabels;
}

/* Graph::FindCliqueTree: turns the clique forest of GenerateAllCliques into
 * one tree over all cliques and records, for every tree edge, on which side
 * of the cut each vertex lies (StarComp: 1 on clique 0's side, 2 on the
 * other, 3 in the edge's separator).  The graph is rebuilt from its cliques
 * and searched again (nothing changes if that fails); then for consecutive
 * components L and L+1 the root clique of L is hung below a leaf clique of
 * L+1 by an edge with an empty separator.  A component with a single clique
 * has no tree edges, and that clique stands in for both its root and leaf.
 * Rewrites the clique, separator and tree-edge lists and creates StarComp
 * (replacing an earlier one).  StarComp's row array carries one extra null
 * entry after its last row, so that its readers find its end whatever later
 * becomes of nTreeEdges.  Labels and nLabels are not changed.
 * Time: O(n^3). */
void Graph::FindCliqueTree() {
  const int n = nVertices;
  const std::unique_ptr<Graph> h = std::make_unique<Graph>();
  h->InitGraph(n);
  for (int c = 0; c < nCliques; c++) {
    for (int p = 0; p < CliquesDimens[c]; p++) {
      for (int q = p + 1; q < CliquesDimens[c]; q++) {
        const int x = Cliques[c][p];
        const int y = Cliques[c][q];
        h->Edge[x][y] = 1;
        h->Edge[y][x] = 1;
      }
    }
  }
  if (h->GenerateAllCliques() != 1) return;

  for (int v = 0; v < n; v++) {
    std::memcpy(Cliques[v], h->Cliques[v], sizeof(int) * n);
    std::memcpy(Separators[v], h->Separators[v], sizeof(int) * n);
    CliquesDimens[v] = h->CliquesDimens[v];
    SeparatorsDimens[v] = h->SeparatorsDimens[v];
    TreeEdgeA[v] = h->TreeEdgeA[v];
    TreeEdgeB[v] = h->TreeEdgeB[v];
  }
  nCliques = h->nCliques;
  nSeparators = h->nSeparators;
  nTreeEdges = h->nTreeEdges;

  const int n_components = h->nLabels;
  std::vector<int> edge_component(nTreeEdges);
  for (int k = 0; k < nTreeEdges; k++) {
    edge_component[k] = h->Labels[Cliques[TreeEdgeB[k]][0]];
  }
  std::vector<int> root(n_components + 1, -1);
  std::vector<int> leaf(n_components + 1, -1);
  for (int label = 1; label <= n_components; label++) {
    for (int k = 0; k < nTreeEdges; k++) {
      if (edge_component[k] != label) continue;
      bool parent_is_child = false;
      bool child_is_parent = false;
      for (int f = 0; f < nTreeEdges; f++) {
        if (edge_component[f] != label) continue;
        parent_is_child = parent_is_child || TreeEdgeA[f] == TreeEdgeB[k];
        child_is_parent = child_is_parent || TreeEdgeB[f] == TreeEdgeA[k];
      }
      if (root[label] < 0 && !parent_is_child) root[label] = TreeEdgeB[k];
      if (leaf[label] < 0 && !child_is_parent) leaf[label] = TreeEdgeA[k];
    }
  }
  // Components without tree edges have one clique, which is root and leaf.
  for (int c = 0; c < nCliques; c++) {
    if (CliquesDimens[c] == 0) continue;
    const int label = h->Labels[Cliques[c][0]];
    if (root[label] < 0) root[label] = c;
    if (leaf[label] < 0) leaf[label] = c;
  }
  for (int label = 1; label < n_components; label++) {
    TreeEdgeA[nTreeEdges] = root[label];
    TreeEdgeB[nTreeEdges] = leaf[label + 1];
    SeparatorsDimens[nTreeEdges] = 0;
    std::memset(Separators[nTreeEdges], 0, sizeof(int) * n);
    nTreeEdges++;
    nSeparators++;
  }

  const std::unique_ptr<Graph> q = std::make_unique<Graph>();
  q->InitGraph(nCliques);
  for (int k = 0; k < nTreeEdges; k++) {
    q->Edge[TreeEdgeA[k]][TreeEdgeB[k]] = 1;
    q->Edge[TreeEdgeB[k]][TreeEdgeA[k]] = 1;
  }

  StarComp = make_rows(star_comp_, std::vector<int>(nTreeEdges, n));

  for (int k = 0; k < nTreeEdges; k++) {
    const int a = TreeEdgeA[k];
    const int b = TreeEdgeB[k];
    q->Edge[a][b] = 0;
    q->Edge[b][a] = 0;
    q->GenerateLabels();
    for (int c = 0; c < nCliques; c++) {
      for (int p = 0; p < CliquesDimens[c]; p++) {
        StarComp[k][Cliques[c][p]] = q->Labels[c];
      }
    }
    for (int p = 0; p < SeparatorsDimens[k]; p++) StarComp[k][Separators[k][p]] = 3;
    q->Edge[a][b] = 1;
    q->Edge[b][a] = 1;
  }
}
