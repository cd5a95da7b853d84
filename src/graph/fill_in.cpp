// Vertex elimination and minimal fill-in: section graphs, elimination graphs,
// the elimination test that picks the next vertex, the filled copy and the
// in-place filling of a graph, and the host entry point make_fill_in.
#include <vector>

#include "graph/graph.h"

#include "foundation/host.h"

/* SectionGraph::SectionGraph: a copy of graph (adjacency and Mss lists) in
 * which every edge at an excluded vertex is deleted; excluded vertices stay
 * as isolated vertices.
 *   graph: the graph to copy; mask: n ints, non-zero for an excluded vertex.
 * Time: O(n^2). */
SectionGraph::SectionGraph(Graph* graph, int* mask)
    : Graph(graph), Excluded(nullptr), nExcluded(0) {
  const int n = nVertices;
  Excluded = new int[n];
  for (int i = 0; i < n; i++) {
    Excluded[i] = 0;
    if (mask[i] != 0) {
      Excluded[i] = 1;
      nExcluded++;
    }
  }
  for (int j = 0; j < n; j++) {
    if (!Excluded[j]) continue;
    for (int k = 0; k < n; k++) {
      if (Edge[j][k] == 1) {
        Edge[j][k] = 0;
        Edge[k][j] = 0;
      }
    }
  }
}

SectionGraph::~SectionGraph() {
  delete[] Excluded;
  Excluded = nullptr;
  nExcluded = 0;
}

/* SectionGraph::IsChain: whether a path of the section graph joins x and y.
 * Labels the section graph's components first if it has no labels yet.
 *   x, y: vertices.
 * Returns 0 if x or y is excluded, else 1 when they share a component.
 * Time: O(n^2) for the first call, O(1) after. */
int SectionGraph::IsChain(int x, int y) {
  if (nLabels == 0) GenerateLabels();
  if (Excluded[x] || Excluded[y]) return 0;
  return Labels[x] == Labels[y] ? 1 : 0;
}

/* EliminationGraph::EliminationGraph: a copy of graph (adjacency and Mss
 * lists) with no vertex eliminated yet, in which v is then eliminated.
 *   graph: the graph to copy; v: the first vertex to eliminate.
 * Time: O(n^2). */
EliminationGraph::EliminationGraph(Graph* graph, int v)
    : Graph(graph), Eliminated(nullptr), nEliminated(0) {
  Eliminated = new int[nVertices];
  for (int i = 0; i < nVertices; i++) Eliminated[i] = 0;
  EliminateVertex(v);
}

EliminationGraph::~EliminationGraph() {
  delete[] Eliminated;
  Eliminated = nullptr;
  nEliminated = 0;
}

/* EliminationGraph::EliminateVertex: eliminates v: its non-eliminated
 * neighbours become pairwise adjacent, then every edge at v is deleted and v
 * is flagged eliminated.
 *   v: a non-eliminated vertex.
 * Time: O(n^2). */
void EliminationGraph::EliminateVertex(int v) {
  const int n = nVertices;
  for (int j = 0; j < n; j++) {
    if (j == v || Eliminated[j] || Edge[v][j] != 1) continue;
    for (int l = j + 1; l < n; l++) {
      if (l == v || Eliminated[l] || Edge[v][l] != 1) continue;
      if (Edge[j][l] == 0) {
        Edge[j][l] = 1;
        Edge[l][j] = 1;
      }
    }
  }
  for (int k = 0; k < n; k++) {
    if (k == v || Eliminated[k] || Edge[v][k] != 1) continue;
    Edge[v][k] = 0;
    Edge[k][v] = 0;
  }
  Eliminated[v] = 1;
  nEliminated++;
}

namespace {

bool skipped(const int* eliminated, int v) {
  return eliminated != nullptr && eliminated[v] != 0;
}

// The elimination test of v answered with one SectionGraph per pair of
// non-adjacent neighbours, exactly as the test is defined.
bool passes_by_sections(Graph* g, const int* eliminated, int v) {
  const int n = g->nVertices;
  int** edge = g->Edge;
  std::vector<int> mask(edge[v], edge[v] + n);
  mask[v] = 1;
  for (int x = 0; x < n; x++) {
    if (x == v || edge[v][x] != 1 || skipped(eliminated, x)) continue;
    mask[x] = 0;
    for (int y = x + 1; y < n; y++) {
      if (y == v || edge[v][y] != 1 || edge[x][y] != 0 ||
          skipped(eliminated, y)) {
        continue;
      }
      mask[y] = 0;
      SectionGraph* section = new SectionGraph(g, mask.data());
      const int joined = section->IsChain(x, y);
      delete section;
      mask[y] = 1;
      if (!joined) return false;
    }
    mask[x] = 1;
  }
  return true;
}

// The same test without copies.  A section graph for the pair (x, y) keeps
// exactly x, y and the vertices outside v's closed neighbourhood, so x and y
// are joined iff some component of the graph outside the closed
// neighbourhood touches both (they are not adjacent themselves).  The
// components are found once per candidate.
bool passes_by_search(Graph* g, const int* eliminated, int v,
                      std::vector<int>& component, std::vector<int>& queue,
                      std::vector<int>& touched) {
  const int n = g->nVertices;
  int** edge = g->Edge;
  // Mask as the section graphs see it: v and its neighbours are left out.
  // Eliminated vertices are isolated, so leaving them in changes nothing.
  auto masked = [&](int u) { return u == v || edge[v][u] != 0; };

  bool any_pair = false;
  for (int x = 0; x < n && !any_pair; x++) {
    if (x == v || edge[v][x] != 1 || skipped(eliminated, x)) continue;
    for (int y = x + 1; y < n; y++) {
      if (y == v || edge[v][y] != 1 || edge[x][y] != 0 ||
          skipped(eliminated, y)) {
        continue;
      }
      any_pair = true;
      break;
    }
  }
  if (!any_pair) return true;

  int n_components = 0;
  for (int u = 0; u < n; u++) component[u] = -1;
  for (int start = 0; start < n; start++) {
    if (masked(start) || component[start] >= 0) continue;
    int head = 0;
    int tail = 0;
    queue[tail++] = start;
    component[start] = n_components;
    while (head < tail) {
      const int u = queue[head++];
      for (int w = 0; w < n; w++) {
        if (edge[u][w] == 1 && !masked(w) && component[w] < 0) {
          component[w] = n_components;
          queue[tail++] = w;
        }
      }
    }
    n_components++;
  }

  for (int c = 0; c < n_components; c++) touched[c] = -1;
  for (int x = 0; x < n; x++) {
    if (x == v || edge[v][x] != 1 || skipped(eliminated, x)) continue;
    // Components reachable in one step from x.
    for (int u = 0; u < n; u++) {
      if (edge[x][u] == 1 && component[u] >= 0) touched[component[u]] = x;
    }
    for (int y = x + 1; y < n; y++) {
      if (y == v || edge[v][y] != 1 || edge[x][y] != 0 ||
          skipped(eliminated, y)) {
        continue;
      }
      bool joined = false;
      for (int u = 0; u < n && !joined; u++) {
        joined = edge[y][u] == 1 && component[u] >= 0 &&
                 touched[component[u]] == x;
      }
      if (!joined) return false;
    }
  }
  return true;
}

// The lowest candidate that passes the elimination test, or -1.
int search_vertex(Graph* g, const int* eliminated, bool by_sections) {
  const int n = g->nVertices;
  std::vector<int> component(n), queue(n), touched(n);
  for (int v = 0; v < n; v++) {
    if (skipped(eliminated, v)) continue;
    const bool passes =
        by_sections ? passes_by_sections(g, eliminated, v)
                    : passes_by_search(g, eliminated, v, component, queue,
                                       touched);
    if (passes) return v;
  }
  return -1;
}

// In target, joins every two non-adjacent neighbours of v in source (both
// not eliminated): the fill that eliminating v from source adds.
void complete_neighbourhood(Graph* source, const int* eliminated, int v,
                            Graph* target) {
  const int n = source->nVertices;
  int** edge = source->Edge;
  for (int j = 0; j < n; j++) {
    if (edge[v][j] != 1 || skipped(eliminated, j)) continue;
    for (int l = j + 1; l < n; l++) {
      if (edge[v][l] != 1 || edge[j][l] != 0 || skipped(eliminated, l)) {
        continue;
      }
      target->Edge[j][l] = 1;
      target->Edge[l][j] = 1;
    }
  }
}

// The vertex to eliminate next: the search's choice, or, should no vertex
// pass, the lowest non-eliminated one.  Any elimination order gives a
// decomposable result, so the fallback keeps the fill decomposable (though
// not necessarily minimal) and never hands -1 on as a vertex.
int next_vertex(Graph* g, const int* eliminated, bool by_sections) {
  const int v = search_vertex(g, eliminated, by_sections);
  if (v >= 0) return v;
  for (int u = 0; u < g->nVertices; u++) {
    if (!skipped(eliminated, u)) return u;
  }
  return -1;
}

// Adds to target the fill of the n-1 eliminations that the search chooses on
// graph.  target is a copy of graph (MakeFillInGraph) or graph itself
// (TurnFillInGraph); in the latter case the elimination graph is copied after
// the first neighbourhood was completed, which the elimination adds anyway.
void fill(Graph* graph, Graph* target, bool by_sections) {
  const int n = graph->nVertices;
  const int v = next_vertex(graph, nullptr, by_sections);
  if (v < 0) return;
  complete_neighbourhood(target, nullptr, v, target);
  EliminationGraph* e = new EliminationGraph(graph, v);
  for (int step = 1; step <= n - 2; step++) {
    const int w = next_vertex(e, e->Eliminated, by_sections);
    if (w < 0) break;
    complete_neighbourhood(e, e->Eliminated, w, target);
    e->EliminateVertex(w);
  }
  delete e;
}

Graph* make_fill_in_graph(Graph* graph, bool by_sections) {
  Graph* result = new Graph(graph);
  if (result->GenerateAllCliques() == 1) return result;
  fill(graph, result, by_sections);
  return result;
}

}  // namespace

/* Graph::SearchVertex: the lowest-numbered vertex v whose elimination adds
 * only fill edges between neighbours x, y that are already joined by a path
 * avoiding v and all its other neighbours, or -1 when there is none.  Such
 * an elimination only completes the neighbourhoods of the components outside
 * v's closed neighbourhood, which keeps the fill minimal (vertex elimination
 * after Rose, Tarjan and Lueker, SIAM J. Comput. 5, 1976).  The pair test is
 * answered from those components, found once per candidate, instead of a
 * section graph per pair (see SearchVertexBySections).
 * Time: O(n^3 + n^2 d^2), d the largest degree: per candidate O(n^2) for
 * the components and O(n) per pair of its neighbours. */
int Graph::SearchVertex() { return search_vertex(this, nullptr, false); }

/* EliminationGraph::SearchVertex: the same test on the current elimination
 * graph, over the vertices not yet eliminated.
 * Time: as Graph::SearchVertex. */
int EliminationGraph::SearchVertex() {
  return search_vertex(this, Eliminated, false);
}

/* SearchVertexBySections: Graph::SearchVertex (eliminated null) or
 * EliminationGraph::SearchVertex (eliminated its flags) with every pair test
 * answered by a SectionGraph and IsChain.
 * Time: O(n^2) per pair of non-adjacent neighbours of each candidate. */
int SearchVertexBySections(Graph* graph, const int* eliminated) {
  return search_vertex(graph, eliminated, true);
}

/* MakeFillInGraph: a decomposable copy of graph, owned by the caller: the
 * graph itself (with current cliques and separators) when it is already
 * decomposable, else the graph plus the fill of n-1 eliminations, each of the
 * lowest vertex that passes the elimination test (SearchVertex) on the
 * current elimination graph.  graph is not changed.  Should no vertex pass at
 * some step, the lowest remaining vertex is eliminated instead.
 *   graph: the graph to fill.
 * Time: O(n^5) at worst, far less on sparse graphs. */
Graph* MakeFillInGraph(Graph* graph) {
  return make_fill_in_graph(graph, false);
}

/* MakeFillInGraphBySections: MakeFillInGraph with the pair tests answered by
 * section graphs.  Time: O(n^6) at worst. */
Graph* MakeFillInGraphBySections(Graph* graph) {
  return make_fill_in_graph(graph, true);
}

/* TurnFillInGraph: fills graph in place as MakeFillInGraph fills its copy.
 * A decomposable graph is left unchanged, with current cliques and
 * separators; otherwise the derived fields are not recomputed (Labels stay
 * valid, since fill edges never join two components).
 *   graph: the graph to fill.
 * Time: as MakeFillInGraph. */
void TurnFillInGraph(Graph* graph) {
  if (graph->GenerateAllCliques() == 1) return;
  fill(graph, graph, false);
}

/* make_fill_in: host entry point (.C).  Replaces the n x n adjacency array by
 * that of MakeFillInGraph's filled graph; a decomposable graph comes back
 * unchanged.  No host call is made.
 *   adj: n*n ints, in and out; n: number of vertices.
 * Time: as MakeFillInGraph. */
extern "C" void make_fill_in(int* adj, int* n) {
  guard_allocation([&] {
    const int size = *n;
    Graph* g = GraphFromHostAdjacency(adj, size);
    Graph* filled = MakeFillInGraph(g);
    for (int i = 0; i < size; i++) {
      for (int j = 0; j < size; j++) adj[i * size + j] = filled->Edge[i][j];
    }
    delete filled;
    delete g;
  });
}
