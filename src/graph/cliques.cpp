// Connected-component labels, and the maximum cardinality search that finds
// the cliques, clique tree and separators of a decomposable graph and decides
// decomposability; with the host entry point is_decomposable.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graph/graph.h"

#include "foundation/host.h"

/* Graph::GenerateLabels: labels the connected components 1..nLabels, each
 * component in the order of its lowest vertex, following entries of Edge
 * equal to 1.  Rewrites Labels and nLabels.
 * Time: O(n^2). */
void Graph::GenerateLabels() {
  for (int v = 0; v < nVertices; v++) Labels[v] = 0;
  int label = 0;
  for (int v = 0; v < nVertices; v++) {
    if (Labels[v] != 0) continue;
    label++;
    AttachLabel(v, label);
  }
  nLabels = label;
}

/* Graph::AttachLabel: gives label to v and, depth first, to every vertex
 * reachable from v that has no label yet (neighbours in increasing order).
 *   v: a vertex; label: the label to give, at least 1.
 * The recursion depth can reach the component's size.
 * Time: O(n) per vertex labelled. */
void Graph::AttachLabel(int v, int label) {
  if (Labels[v] != 0) return;
  Labels[v] = label;
  for (int u = 0; u < nVertices; u++) {
    if (Edge[v][u] == 1) AttachLabel(u, label);
  }
}

/* Graph::GenerateCliques: maximum cardinality search over the component with
 * the given label (Tarjan and Yannakakis, SIAM J. Comput. 13, 1984).  Numbers
 * the component's vertices n-1, n-2, ... in visiting order (SearchNumbers; 0
 * elsewhere), always taking the unvisited vertex with the most visited
 * neighbours (the lowest on ties), and cuts the order into candidate cliques:
 * a vertex whose count does not exceed its predecessor's opens a new clique
 * holding its visited neighbours, which is linked by a tree edge to the home
 * clique of the most recently visited of them.  For a decomposable component
 * the candidates are its maximal cliques and the edges a clique tree.
 * Rewrites Cliques, CliquesDimens, nCliques and SearchNumbers; appends the
 * tree edges at nTreeEdges (the caller clears them first).
 *   label: a label of the current Labels.
 * Time: O(n^2). */
void Graph::GenerateCliques(int label) {
  const int n = nVertices;
  for (int v = 0; v < n; v++) {
    SearchNumbers[v] = 0;
    CliquesDimens[v] = 0;
    std::memset(Cliques[v], 0, sizeof(int) * n);
  }
  if (n <= 0) {
    nCliques = 0;
    return;
  }
  std::vector<int> visited(n, 0);
  std::vector<int> home(n, 0);
  // count[v]: visited vertices u of the component with Edge[v][u] non-zero,
  // kept up to date as vertices are visited.
  std::vector<int> count(n, 0);
  int number = n - 1;
  int current = -1;
  int previous = 0;
  for (;;) {
    int s = -1;
    int best = -1;
    for (int v = 0; v < n; v++) {
      if (visited[v] || Labels[v] != label) continue;
      if (count[v] > best) {
        best = count[v];
        s = v;
      }
    }
    if (s < 0) break;
    SearchNumbers[s] = number;
    if (best <= previous) {
      current++;
      int* clique = Cliques[current];
      int size = 0;
      int latest = -1;
      for (int u = 0; u < n; u++) {
        if (!visited[u] || Labels[u] != label || Edge[s][u] == 0) continue;
        clique[size++] = u;
        if (latest < 0 || SearchNumbers[u] < SearchNumbers[latest]) latest = u;
      }
      CliquesDimens[current] = size;
      if (best > 0 && latest >= 0) {
        TreeEdgeA[nTreeEdges] = current;
        TreeEdgeB[nTreeEdges] = home[latest];
        nTreeEdges++;
      }
    }
    home[s] = current;
    Cliques[current][CliquesDimens[current]++] = s;
    visited[s] = 1;
    for (int v = 0; v < n; v++) {
      if (Labels[v] == label && Edge[v][s] != 0) count[v]++;
    }
    number--;
    if (number == -1) break;
    previous = best;
  }
  nCliques = current + 1;
}

/* Graph::CheckCliques: tests each clique of Cliques for completeness, in
 * order, sorting each one that passes ascending.
 * Returns 1 when every clique is complete (also when there are none), else
 * ~c, the bitwise complement of the first incomplete clique c.
 * Time: O(sum of squared clique sizes). */
int Graph::CheckCliques() {
  for (int c = 0; c < nCliques; c++) {
    const int size = CliquesDimens[c];
    const int* clique = Cliques[c];
    for (int p = 0; p < size; p++) {
      for (int q = p + 1; q < size; q++) {
        if (Edge[clique[p]][clique[q]] == 0) return ~c;
      }
    }
    std::qsort(Cliques[c], size, sizeof(int), numeric);
  }
  return 1;
}

/* Graph::IsClique: whether the listed vertices are pairwise adjacent.
 *   vertices: the list; count: its length.
 * Returns 1 when count <= 0 or every two listed vertices are adjacent, else
 * 0.  Time: O(count^2). */
int Graph::IsClique(int* vertices, int count) {
  for (int p = 0; p < count; p++) {
    for (int q = p + 1; q < count; q++) {
      if (Edge[vertices[p]][vertices[q]] == 0) return 0;
    }
  }
  return 1;
}

/* Graph::GenerateSeparators: separator k = the intersection of the two
 * cliques on tree edge k, ascending, for every k < nTreeEdges, appended to
 * Separators[k] and SeparatorsDimens[k] (the caller clears them first).
 * nSeparators is not changed.
 * Time: O(sum over tree edges of the product of the two clique sizes). */
void Graph::GenerateSeparators() {
  for (int k = 0; k < nTreeEdges; k++) {
    const int a = TreeEdgeA[k];
    const int b = TreeEdgeB[k];
    for (int p = 0; p < CliquesDimens[a]; p++) {
      const int x = Cliques[a][p];
      for (int q = 0; q < CliquesDimens[b]; q++) {
        if (Cliques[b][q] == x) {
          Separators[k][SeparatorsDimens[k]++] = x;
          break;
        }
      }
    }
    std::qsort(Separators[k], SeparatorsDimens[k], sizeof(int), numeric);
  }
}

/* Graph::GenerateAllCliques: decides whether the graph is decomposable and,
 * when it is, computes its maximal cliques, a clique forest (one tree per
 * connected component) and the separator of every tree edge, by a maximum
 * cardinality search on each component in label order (GenerateCliques)
 * followed by a completeness test of the candidate cliques (Tarjan and
 * Yannakakis 1984).  Cliques, tree edges and separators are listed component
 * by component; clique indices of tree edges refer to the whole list.
 * EliminationNumbers numbers the vertices n-1 down to 0 over all components.
 * Returns 1 when decomposable; 0 otherwise, when only Labels and nLabels are
 * meaningful.
 * Time: O(n^2) per component, O(n^3) at worst. */
int Graph::GenerateAllCliques() {
  const int n = nVertices;
  std::vector<int> stage_cliques(static_cast<size_t>(n) * n, 0);
  std::vector<int> stage_clique_sizes(n, 0);
  std::vector<int> stage_seps(static_cast<size_t>(n) * n, 0);
  std::vector<int> stage_sep_sizes(n, 0);
  std::vector<int> stage_a(n, 0);
  std::vector<int> stage_b(n, 0);

  ClearCliqueResults(this);

  GenerateLabels();

  int C = 0;  // staged cliques
  int E = 0;  // staged tree edges
  int S = 0;  // staged separators
  int D = 0;  // vertices of the components done so far
  for (int label = 1; label <= nLabels; label++) {
    GenerateCliques(label);
    if (CheckCliques() < 0) return 0;
    GenerateSeparators();
    for (int k = 0; k < nTreeEdges; k++) {
      stage_a[E] = TreeEdgeA[k] + C;
      stage_b[E] = TreeEdgeB[k] + C;
      E++;
      TreeEdgeA[k] = 0;
      TreeEdgeB[k] = 0;
    }
    for (int c = 0; c < nCliques; c++) {
      std::memcpy(&stage_cliques[static_cast<size_t>(C) * n], Cliques[c],
                  sizeof(int) * n);
      stage_clique_sizes[C] = CliquesDimens[c];
      C++;
      std::memset(Cliques[c], 0, sizeof(int) * n);
      CliquesDimens[c] = 0;
    }
    nCliques = 0;
    for (int k = 0; k < nTreeEdges; k++) {
      std::memcpy(&stage_seps[static_cast<size_t>(S) * n], Separators[k],
                  sizeof(int) * n);
      stage_sep_sizes[S] = SeparatorsDimens[k];
      S++;
      std::memset(Separators[k], 0, sizeof(int) * n);
      SeparatorsDimens[k] = 0;
    }
    nTreeEdges = 0;
    nSeparators = 0;
    int members = 0;
    for (int v = 0; v < n; v++) {
      if (Labels[v] != label) continue;
      EliminationNumbers[v] = SearchNumbers[v] - D;
      members++;
    }
    D += members;
  }

  for (int c = 0; c < C; c++) {
    std::memcpy(Cliques[c], &stage_cliques[static_cast<size_t>(c) * n],
                sizeof(int) * n);
    CliquesDimens[c] = stage_clique_sizes[c];
  }
  nCliques = C;
  for (int k = 0; k < E; k++) {
    TreeEdgeA[k] = stage_a[k];
    TreeEdgeB[k] = stage_b[k];
  }
  nTreeEdges = E;
  for (int k = 0; k < S; k++) {
    std::memcpy(Separators[k], &stage_seps[static_cast<size_t>(k) * n],
                sizeof(int) * n);
    SeparatorsDimens[k] = stage_sep_sizes[k];
  }
  nSeparators = S;
  return 1;
}

/* Graph::IsDecomposable: the same as GenerateAllCliques. */
int Graph::IsDecomposable() { return GenerateAllCliques(); }

/* is_decomposable: host entry point (.C).  Loads the n x n adjacency array,
 * runs GenerateAllCliques and writes its result to *decomposable; only when
 * the graph is decomposable writes the cliques, their sizes and count and
 * the separators, their sizes and count (column c of an n x n array lists
 * clique c, 0-based and ascending, then zeros), leaving those arrays as they
 * were otherwise.  No host call is made.
 * Time: O(n^3) at worst. */
extern "C" void is_decomposable(int* adj, int* n, int* decomposable,
                                int* cliques, int* clique_sizes,
                                int* n_cliques, int* separators,
                                int* separator_sizes, int* n_separators) {
  guard_allocation([&] {
    Graph* g = GraphFromHostAdjacency(adj, *n);
    const int result = g->GenerateAllCliques();
    *decomposable = result;
    if (result == 1) {
      WriteHostCliqueLists(g, cliques, clique_sizes, n_cliques, separators,
                           separator_sizes, n_separators);
    }
    delete g;
  });
}
