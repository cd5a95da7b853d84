// The Graph record: construction, sizing and copying, the adjacency
// printer, the int comparator shared by every vertex-list sort, and the
// loading and unloading of the host's arrays for the graph entry points.
#include "graph/graph.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/host.h"

void Graph::Free::operator()(int* p) const { release_block(p); }

/* Graph::make_square: n rows of n zero ints in one block owned by square;
 * returns the row array.  The block comes zeroed from the allocator, so a
 * large one is not written until used.  O(n) beyond the allocation. */
int** Graph::make_square(Square& square, int n) {
  const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
  square.block.reset(static_cast<int*>(zeroed_block(cells > 0 ? cells : 1, sizeof(int))));
  if (!square.block) throw std::bad_alloc();
  square.rows.resize(n > 0 ? n : 1);
  for (int i = 0; i < n; i++) square.rows[i] = square.block.get() + static_cast<size_t>(i) * n;
  return square.rows.data();
}

/* Graph::make_zeros: n zero ints (at least one cell) in cells, which they
 * replace; returns their address.  O(n). */
int* Graph::make_zeros(std::vector<int>& cells, int n) {
  std::vector<int>(n > 0 ? n : 1, 0).swap(cells);
  return cells.data();
}

/* Graph::make_rows: one zero row per entry of widths, of that length (at
 * least one cell), in rows, which they replace only once all are made;
 * returns the row array, which ends in a null entry.  O(sum of widths). */
int** Graph::make_rows(Rows& rows, const std::vector<int>& widths) {
  Rows made;
  made.cells.reserve(widths.size());
  for (int w : widths) made.cells.emplace_back(w > 0 ? w : 1, 0);
  made.rows.reserve(widths.size() + 1);
  for (std::vector<int>& row : made.cells) made.rows.push_back(row.data());
  made.rows.push_back(nullptr);
  std::swap(rows, made);
  return rows.rows.data();
}

/* Graph::Graph: an empty record, every count 0 and every pointer null.
 * Nothing is allocated until InitGraph.  O(1). */
Graph::Graph()
    : nVertices(0),
      Edge(nullptr),
      Labels(nullptr),
      nLabels(0),
      Cliques(nullptr),
      CliquesDimens(nullptr),
      nCliques(0),
      ConnectedComponents(nullptr),
      ConnectedComponentsDimens(nullptr),
      nConnectedComponents(0),
      StarComp(nullptr),
      TreeEdgeA(nullptr),
      TreeEdgeB(nullptr),
      nTreeEdges(0),
      nMss(0),
      Mss(nullptr),
      MssDimens(nullptr),
      EliminationNumbers(nullptr),
      Separators(nullptr),
      SeparatorsDimens(nullptr),
      nSeparators(0),
      SearchNumbers(nullptr) {}

/* Graph::Graph(other): a copy of other's vertex count, adjacency matrix and
 * vertex-set (Mss) lists.  Derived results (labels, cliques, separators,
 * tree edges, numberings, component lists, side codes) are not copied; the
 * new graph starts with them empty.
 *   other: the graph to copy; it is not changed.
 * Time: O(n^2 + total size of the Mss lists). */
Graph::Graph(Graph* other) : Graph() {
  const int n = other->nVertices;
  InitGraph(n);
  for (int i = 0; i < n; i++) {
    std::memcpy(Edge[i], other->Edge[i], sizeof(int) * n);
  }
  if (other->nMss > 0) {
    std::vector<std::vector<int>> sets;
    sets.reserve(other->nMss);
    for (int k = 0; k < other->nMss; k++) {
      const int m = other->MssDimens[k];
      sets.emplace_back(other->Mss[k], other->Mss[k] + (m > 0 ? m : 0));
    }
    SetMss(sets);
  }
}

/* Graph::SetMss: the vertex-set lists become copies of sets, replacing any
 * earlier lists, or stay as they were should memory run out.
 * O(total size of the sets). */
void Graph::SetMss(const std::vector<std::vector<int>>& sets) {
  const int count = static_cast<int>(sets.size());
  std::vector<int> sizes(count);
  for (int k = 0; k < count; k++) sizes[k] = static_cast<int>(sets[k].size());
  Rows rows;
  int** made = make_rows(rows, sizes);
  std::vector<int> dimens;
  int* made_dimens = make_zeros(dimens, count);
  for (int k = 0; k < count; k++) {
    std::copy(sets[k].begin(), sets[k].end(), made[k]);
    made_dimens[k] = sizes[k];
  }
  // Swapping moves the buffers, so the row pointers stay valid.
  std::swap(mss_, rows);
  std::swap(mss_dimens_, dimens);
  Mss = made;
  MssDimens = made_dimens;
  nMss = count;
}

/* Graph::InitGraph: sizes a freshly constructed graph to n vertices with no
 * edges and empty, zero-filled result arrays (Edge, Labels, Cliques,
 * CliquesDimens, TreeEdgeA, TreeEdgeB, EliminationNumbers, Separators,
 * SeparatorsDimens, SearchNumbers).  Component lists, StarComp and the Mss
 * lists are left as they are.  Called once per graph.
 *   n: number of vertices, at least 0.
 * Time: O(n^2). */
void Graph::InitGraph(int n) {
  nVertices = n;
  Edge = make_square(edge_, n);
  Labels = make_zeros(labels_, n);
  nLabels = 0;
  Cliques = make_square(cliques_, n);
  CliquesDimens = make_zeros(cliques_dimens_, n);
  nCliques = 0;
  TreeEdgeA = make_zeros(tree_edge_a_, n);
  TreeEdgeB = make_zeros(tree_edge_b_, n);
  nTreeEdges = 0;
  EliminationNumbers = make_zeros(elimination_numbers_, n);
  Separators = make_square(separators_, n);
  SeparatorsDimens = make_zeros(separators_dimens_, n);
  SearchNumbers = make_zeros(search_numbers_, n);
}

/* Graph::PrintA: prints the adjacency matrix to the host console, one row a
 * line, every entry followed by ", ".  A diagnostic; no entry point calls
 * it.  Time: O(n^2). */
void Graph::PrintA() {
  for (int i = 0; i < nVertices; i++) {
    for (int j = 0; j < nVertices; j++) Rprintf("%d, ", Edge[i][j]);
    Rprintf("\n");
  }
}

/* numeric: qsort comparator for ascending ints.  Returns the int at a minus
 * the int at b; should the difference not fit in an int, it is clamped to
 * INT_MIN or INT_MAX, keeping its sign.  O(1). */
int numeric(const void* a, const void* b) {
  const long long d = static_cast<long long>(*static_cast<const int*>(a)) -
                      static_cast<long long>(*static_cast<const int*>(b));
  if (d > 2147483647LL) return 2147483647;
  if (d < -2147483647LL - 1) return -2147483647 - 1;
  return static_cast<int>(d);
}

/* ClearCliqueResults: empties the clique, separator and tree-edge lists and
 * the elimination numbering (every row zeroed, every count 0), so that a
 * second run over the same graph starts from clean lists.  Every entry past
 * a list's length is zero already, so only the lists' entries are cleared.
 * O(n + sum of the list lengths). */
void ClearCliqueResults(Graph* graph) {
  const int n = graph->nVertices;
  graph->nCliques = 0;
  graph->nSeparators = 0;
  for (int v = 0; v < n; v++) {
    // Entries past a list's length are zero already.
    std::memset(graph->Cliques[v], 0, sizeof(int) * graph->CliquesDimens[v]);
    std::memset(graph->Separators[v], 0, sizeof(int) * graph->SeparatorsDimens[v]);
    graph->CliquesDimens[v] = 0;
    graph->SeparatorsDimens[v] = 0;
    graph->TreeEdgeA[v] = 0;
    graph->TreeEdgeB[v] = 0;
    graph->EliminationNumbers[v] = 0;
  }
  graph->nTreeEdges = 0;
}

/* GraphFromHostAdjacency: a new graph on n vertices with the edge i-j (i != j) where adj[i*n + j] or
 * adj[j*n + i] is nonzero: Edge is 0/1, symmetric, with a zero diagonal
 * whatever a direct caller passes.  The algorithms test Edge entries against
 * 1 in some places and against 0 in others, so a 2 or -1 would otherwise be
 * an edge to one and not to the other, and the clique lists assume symmetry
 * (a one-sided entry overran them).  R passes a symmetric 0/1 matrix with
 * zero diagonal, which is read unchanged, column-major or not.
 *   adj: n*n ints; n: number of vertices, at least 0.
 * Time: O(n^2). */
std::unique_ptr<Graph> GraphFromHostAdjacency(const int* adj, int n) {
  std::unique_ptr<Graph> g = std::make_unique<Graph>();
  g->InitGraph(n);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < i; j++) {
      const int edge =
          adj[static_cast<size_t>(i) * n + j] != 0 || adj[static_cast<size_t>(j) * n + i] != 0;
      g->Edge[i][j] = g->Edge[j][i] = edge;
    }
  }
  return g;
}

/* WriteHostCliqueLists: copies the clique and separator lists of graph into
 * the host's arrays: entry c*n + j = Cliques[c][j] and entry c =
 * CliquesDimens[c] for all c, j < n, and the count; the separators alike.
 * In the host's column-major view column c lists clique c.
 *   cliques, separators: n*n ints; clique_sizes, separator_sizes: n ints;
 *   n_cliques, n_separators: one int each.
 * Time: O(n^2). */
void WriteHostCliqueLists(const Graph* graph, int* cliques, int* clique_sizes,
                          int* n_cliques, int* separators,
                          int* separator_sizes, int* n_separators) {
  const int n = graph->nVertices;
  for (int c = 0; c < n; c++) {
    for (int j = 0; j < n; j++) {
      cliques[c * n + j] = graph->Cliques[c][j];
      separators[c * n + j] = graph->Separators[c][j];
    }
    clique_sizes[c] = graph->CliquesDimens[c];
    separator_sizes[c] = graph->SeparatorsDimens[c];
  }
  *n_cliques = graph->nCliques;
  *n_separators = graph->nSeparators;
}
