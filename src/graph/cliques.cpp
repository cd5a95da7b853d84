// Connected-component labels, and the maximum cardinality search that finds
// the cliques, clique tree and separators of a decomposable graph and decides
// decomposability; with the host entry point is_decomposable.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "graph/graph.h"

#include "foundation/host.h"

// The graph's adjacency as lists, each ascending: the neighbours of v are
// list[start[v]] .. list[start[v + 1] - 1].  Building it reads the matrix
// once, O(n^2); everything after it costs O(n + m).
struct Adjacency {
  std::vector<int> start;
  std::vector<int> list;
  const int* begin(int v) const { return list.data() + start[v]; }
  const int* end(int v) const { return list.data() + start[v + 1]; }
};

// Everything the searches below work in, kept by the graph so that a graph
// searched again and again allocates nothing once the vectors have grown to
// fit.  Each search sizes or writes what it reads first.
struct CliqueScratch {
  using Word = unsigned long long;
  Adjacency adj;
  std::vector<int> stack;                   // label_components
  std::vector<int> member_start, members;   // the vertices by label, ascending
  std::vector<int> local, order, follower, index;
  std::vector<char> mark;
  // search_component, per member: the unvisited ones in one bitset per count
  // of visited neighbours, each bucket's size, the counts, the home cliques.
  std::vector<Word> buckets;
  std::vector<int> bucket_size, count, home;
  std::vector<char> visited;
};

void Graph::DropScratch::operator()(CliqueScratch* s) const { delete s; }

CliqueScratch& Graph::clique_scratch() {
  if (!clique_scratch_) clique_scratch_.reset(new CliqueScratch());
  return *clique_scratch_;
}

namespace {

// Loads the adjacency lists of g's matrix into a, in one pass: every
// vertex is written at the next place and kept only where the row has a 1.
// The list keeps room for n^2 entries (a row has at most n - 1), so it is
// not cleared again when the graph is searched again.
void adjacency_lists(const Graph* g, Adjacency& a) {
  const int n = g->nVertices;
  a.start.resize(n + 1);
  const size_t room = static_cast<size_t>(n) * static_cast<size_t>(n);
  if (a.list.size() < room) a.list.resize(room);
  int* list = a.list.data();
  int k = 0;
  for (int v = 0; v < n; v++) {
    a.start[v] = k;
    const int* row = g->Edge[v];
    for (int u = 0; u < n; u++) {
      list[k] = u;
      k += row[u] == 1;
    }
  }
  a.start[n] = k;
}

// GenerateLabels over the lists: each component labelled in the order of its
// lowest vertex.  O(n + m).
void label_components(Graph* g, const Adjacency& a, std::vector<int>& stack) {
  const int n = g->nVertices;
  for (int v = 0; v < n; v++) g->Labels[v] = 0;
  int label = 0;
  for (int v = 0; v < n; v++) {
    if (g->Labels[v] != 0) continue;
    label++;
    g->Labels[v] = label;
    stack.assign(1, v);
    while (!stack.empty()) {
      const int u = stack.back();
      stack.pop_back();
      for (const int* w = a.begin(u); w != a.end(u); w++) {
        if (g->Labels[*w] == 0) {
          g->Labels[*w] = label;
          stack.push_back(*w);
        }
      }
    }
  }
  g->nLabels = label;
}

// The maximum cardinality search of GenerateCliques over one component, the
// s ascending members, writing its candidate cliques to rows base, base+1,
// ... of Cliques (rows that are empty) and its tree edges, with clique
// numbers counted from 0 within the component, at nTreeEdges.  sc.order gets
// the members in visiting order.  The unvisited vertices wait in one bitset
// per count of visited neighbours, so the next vertex (the most such
// neighbours, the lowest on ties) is the first bit of the highest non-empty
// bucket.  Returns the number of candidates.  O(m + s^2 / 64).
int search_component(Graph* g, const Adjacency& a, const int* members, int s, int base,
                     CliqueScratch& sc) {
  using Word = CliqueScratch::Word;
  const int words = (s + 63) / 64;
  std::vector<int>& local = sc.local;
  for (int i = 0; i < s; i++) local[members[i]] = i;
  sc.buckets.assign(static_cast<size_t>(s) * words, 0);
  sc.bucket_size.assign(s, 0);
  sc.count.assign(s, 0);
  sc.home.assign(s, 0);
  sc.visited.assign(s, 0);
  Word* buckets = sc.buckets.data();
  int* bucket_size = sc.bucket_size.data();
  int* count = sc.count.data();
  int* home = sc.home.data();
  char* visited = sc.visited.data();
  for (int i = 0; i < s; i++) buckets[i / 64] |= Word{1} << (i % 64);
  bucket_size[0] = s;
  auto bucket = [&](int c) { return buckets + static_cast<size_t>(c) * words; };
  std::vector<int>& order = sc.order;
  order.clear();

  int top = 0;
  int number = g->nVertices - 1;
  int current = -1;
  int previous = 0;
  for (int step = 0; step < s; step++) {
    while (bucket_size[top] == 0) top--;
    const Word* b = bucket(top);
    int k = 0;
    while (b[k] == 0) k++;
    const int i = k * 64 + __builtin_ctzll(b[k]);
    const int v = members[i];
    const int best = top;
    bucket(top)[k] &= ~(Word{1} << (i % 64));
    bucket_size[top]--;
    g->SearchNumbers[v] = number;
    if (best <= previous) {
      current++;
      int* clique = g->Cliques[base + current];
      int size = 0;
      int latest = -1;
      for (const int* u = a.begin(v); u != a.end(v); u++) {
        if (!visited[local[*u]]) continue;
        clique[size++] = *u;
        if (latest < 0 || g->SearchNumbers[*u] < g->SearchNumbers[latest]) latest = *u;
      }
      g->CliquesDimens[base + current] = size;
      if (best > 0 && latest >= 0) {
        g->TreeEdgeA[g->nTreeEdges] = current;
        g->TreeEdgeB[g->nTreeEdges] = home[local[latest]];
        g->nTreeEdges++;
      }
    }
    home[i] = current;
    g->Cliques[base + current][g->CliquesDimens[base + current]++] = v;
    visited[i] = 1;
    order.push_back(v);
    for (const int* u = a.begin(v); u != a.end(v); u++) {
      const int j = local[*u];
      if (visited[j]) continue;
      const int c = count[j]++;
      bucket(c)[j / 64] &= ~(Word{1} << (j % 64));
      bucket(c + 1)[j / 64] |= Word{1} << (j % 64);
      bucket_size[c]--;
      bucket_size[c + 1]++;
      if (c + 1 > top) top = c + 1;
    }
    number--;
    if (number == -1) break;
    previous = best;
  }
  return current + 1;
}

// Whether the search order is a perfect elimination order read backwards,
// that is whether the component is chordal (the zero fill-in test of Tarjan
// and Yannakakis 1984: each vertex's neighbours visited before it, less the
// latest of them, its follower, must all be neighbours of the follower).
// O(m).
bool perfect_order(const Graph* g, const Adjacency& a, const std::vector<int>& order,
                   std::vector<int>& follower, std::vector<int>& index) {
  // Vertices from the last visited to the first: SearchNumbers ascending.
  for (int i = static_cast<int>(order.size()) - 1; i >= 0; i--) {
    const int w = order[i];
    follower[w] = w;
    index[w] = i;
    const int sw = g->SearchNumbers[w];
    for (const int* v = a.begin(w); v != a.end(w); v++) {
      if (g->SearchNumbers[*v] >= sw) continue;
      index[*v] = i;
      if (follower[*v] == *v) follower[*v] = w;
    }
    for (const int* v = a.begin(w); v != a.end(w); v++) {
      if (g->SearchNumbers[*v] >= sw) continue;
      if (index[follower[*v]] > i) return false;
    }
  }
  return true;
}

// Leaves the lists as the failing component's search left them when each
// component had its own rows: its count candidates, now in rows C.., move to
// rows 0.., its tree edges (from entry E on) to the front, and the lists of
// the components before it are emptied, separators included.
void keep_failed_component(Graph* g, int C, int count, int E) {
  std::vector<std::vector<int>> kept(count);
  for (int c = 0; c < count; c++) {
    kept[c].assign(g->Cliques[C + c], g->Cliques[C + c] + g->CliquesDimens[C + c]);
  }
  for (int c = 0; c < C + count; c++) {
    std::memset(g->Cliques[c], 0, sizeof(int) * g->CliquesDimens[c]);
    g->CliquesDimens[c] = 0;
  }
  for (int c = 0; c < count; c++) {
    std::copy(kept[c].begin(), kept[c].end(), g->Cliques[c]);
    g->CliquesDimens[c] = static_cast<int>(kept[c].size());
  }
  g->nCliques = count;
  const int edges = g->nTreeEdges - E;
  for (int k = 0; k < g->nTreeEdges; k++) {
    g->TreeEdgeA[k] = k < edges ? g->TreeEdgeA[k + E] : 0;
    g->TreeEdgeB[k] = k < edges ? g->TreeEdgeB[k + E] : 0;
  }
  g->nTreeEdges = edges;
  for (int k = 0; k < E; k++) {
    std::memset(g->Separators[k], 0, sizeof(int) * g->SeparatorsDimens[k]);
    g->SeparatorsDimens[k] = 0;
  }
  g->nSeparators = 0;
}

}  // namespace

/* Graph::GenerateLabels: labels the connected components 1..nLabels, each
 * component in the order of its lowest vertex, following entries of Edge
 * equal to 1.  Rewrites Labels and nLabels.
 * Time: O(n^2) to read the matrix, O(n + m) after. */
void Graph::GenerateLabels() {
  CliqueScratch& sc = clique_scratch();
  adjacency_lists(this, sc.adj);
  label_components(this, sc.adj, sc.stack);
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
 * The visiting order and clique cuts follow Blair and Peyton, "An
 * introduction to chordal graphs and clique trees" (1993).
 *   label: a label of the current Labels.
 * Time: O(n^2): the matrix is read and the rows cleared; the search itself
 * is O(m + s^2 / 64) for a component of s vertices. */
void Graph::GenerateCliques(int label) {
  const int n = nVertices;
  CliqueScratch& sc = clique_scratch();
  std::vector<int>& members = sc.members;
  members.clear();
  for (int v = 0; v < n; v++) {
    SearchNumbers[v] = 0;
    CliquesDimens[v] = 0;
    std::memset(Cliques[v], 0, sizeof(int) * n);
    if (Labels[v] == label) members.push_back(v);
  }
  adjacency_lists(this, sc.adj);
  sc.local.resize(n);
  nCliques = search_component(this, sc.adj, members.data(), static_cast<int>(members.size()),
                              0, sc);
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
 * Time: O(n + sum over tree edges of the two clique sizes, and the sort). */
void Graph::GenerateSeparators() {
  std::vector<char> in_b(nVertices, 0);
  for (int k = 0; k < nTreeEdges; k++) {
    const int a = TreeEdgeA[k];
    const int b = TreeEdgeB[k];
    for (int q = 0; q < CliquesDimens[b]; q++) in_b[Cliques[b][q]] = 1;
    for (int p = 0; p < CliquesDimens[a]; p++) {
      if (in_b[Cliques[a][p]]) Separators[k][SeparatorsDimens[k]++] = Cliques[a][p];
    }
    for (int q = 0; q < CliquesDimens[b]; q++) in_b[Cliques[b][q]] = 0;
    std::qsort(Separators[k], SeparatorsDimens[k], sizeof(int), numeric);
  }
}

/* Graph::GenerateAllCliques: decides whether the graph is decomposable and,
 * when it is, computes its maximal cliques, a clique forest (one tree per
 * connected component) and the separator of every tree edge, by a maximum
 * cardinality search on each component in label order (GenerateCliques)
 * followed by a completeness test of the candidate cliques (Tarjan and
 * Yannakakis 1984).  Each component's candidates go straight to the rows
 * after those of the components before it.  The zero fill-in test of the
 * search order vouches for them all in O(m) on a chordal component; only on
 * one that fails it are they tested one by one, in order, as CheckCliques
 * does, so the first incomplete candidate and the lists left behind are the
 * same.  Cliques, tree edges and separators are listed component by
 * component; clique indices of tree edges refer to the whole list.
 * EliminationNumbers numbers the vertices n-1 down to 0 over all components.
 * Returns 1 when decomposable; 0 otherwise, when only Labels and nLabels are
 * meaningful (the other lists are those of the failing component's search).
 * Time: O(n^2) to read the matrix, then O(m + sum of s^2 / 64 + the clique
 * sorts) on a decomposable graph, s the component sizes; a failing
 * component adds its candidates' completeness tests. */
int Graph::GenerateAllCliques() { return GenerateAllCliques(nullptr, nullptr); }

/* Graph::GenerateAllCliques(start, list): the same, with the adjacency lists
 * of Edge given by a caller that built them while loading the graph, so the
 * matrix is not read again; null start reads them from Edge.  The results
 * are those of GenerateAllCliques().
 *   start: n + 1 offsets; list: the neighbours of v, ascending, at
 *   list[start[v]] .. list[start[v + 1] - 1].
 * Time: O(n + m) to copy the lists, then as GenerateAllCliques() past its
 * read of the matrix. */
int Graph::GenerateAllCliques(const int* start, const int* list) {
  const int n = nVertices;
  ClearCliqueResults(this);
  CliqueScratch& sc = clique_scratch();
  Adjacency& adj = sc.adj;
  if (start != nullptr) {
    adj.start.assign(start, start + n + 1);
    adj.list.assign(list, list + start[n]);
  } else {
    adjacency_lists(this, adj);
  }
  label_components(this, adj, sc.stack);
  for (int v = 0; v < n; v++) SearchNumbers[v] = 0;

  // The members of component label - 1 at members[member_start[label - 1]]
  // .. members[member_start[label] - 1], ascending.
  std::vector<int>& member_start = sc.member_start;
  std::vector<int>& members = sc.members;
  member_start.assign(nLabels + 1, 0);
  for (int v = 0; v < n; v++) member_start[Labels[v]]++;
  for (int label = 1; label <= nLabels; label++) member_start[label] += member_start[label - 1];
  members.resize(n);
  for (int v = 0; v < n; v++) members[member_start[Labels[v] - 1]++] = v;
  for (int label = nLabels; label > 0; label--) member_start[label] = member_start[label - 1];
  member_start[0] = 0;
  sc.local.resize(n);
  sc.follower.resize(n);
  sc.index.resize(n);
  sc.mark.assign(n, 0);
  std::vector<char>& mark = sc.mark;
  int C = 0;  // cliques of the components done so far, in rows 0..C-1
  int E = 0;  // their tree edges and separators, in rows 0..E-1
  int D = 0;  // their vertices
  for (int label = 1; label <= nLabels; label++) {
    const int* m = members.data() + member_start[label - 1];
    const int size = member_start[label] - member_start[label - 1];
    if (label > 1) {
      for (const int* v = members.data() + member_start[label - 2]; v != m; v++) {
        SearchNumbers[*v] = 0;
      }
    }
    nTreeEdges = E;
    const int count = search_component(this, adj, m, size, C, sc);
    // A chordal component's candidates are complete; only when the order
    // is not perfect are they tested one by one, as CheckCliques does.
    const bool chordal = perfect_order(this, adj, sc.order, sc.follower, sc.index);
    int incomplete = -1;
    for (int c = C; c < C + count && incomplete < 0; c++) {
      if (!chordal && IsClique(Cliques[c], CliquesDimens[c]) == 0) {
        incomplete = c;
      } else {
        std::sort(Cliques[c], Cliques[c] + CliquesDimens[c]);
      }
    }
    if (incomplete >= 0) {
      keep_failed_component(this, C, count, E);
      return 0;
    }
    for (int k = E; k < nTreeEdges; k++) {
      const int a = TreeEdgeA[k] + C;
      const int b = TreeEdgeB[k] + C;
      TreeEdgeA[k] = a;
      TreeEdgeB[k] = b;
      for (int q = 0; q < CliquesDimens[b]; q++) mark[Cliques[b][q]] = 1;
      for (int p = 0; p < CliquesDimens[a]; p++) {
        if (mark[Cliques[a][p]]) Separators[k][SeparatorsDimens[k]++] = Cliques[a][p];
      }
      for (int q = 0; q < CliquesDimens[b]; q++) mark[Cliques[b][q]] = 0;
    }
    for (int i = 0; i < size; i++) EliminationNumbers[m[i]] = SearchNumbers[m[i]] - D;
    C += count;
    E = nTreeEdges;
    D += size;
  }
  nCliques = C;
  nTreeEdges = E;
  nSeparators = E;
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
 * Time: O(n^2) for the host arrays, plus GenerateAllCliques. */
extern "C" void is_decomposable(int* adj, int* n, int* decomposable,
                                int* cliques, int* clique_sizes,
                                int* n_cliques, int* separators,
                                int* separator_sizes, int* n_separators) {
  guard_allocation([&] {
    const std::unique_ptr<Graph> g = GraphFromHostAdjacency(adj, *n);
    const int result = g->GenerateAllCliques();
    *decomposable = result;
    if (result == 1) {
      WriteHostCliqueLists(g.get(), cliques, clique_sizes, n_cliques, separators,
                           separator_sizes, n_separators);
    }
  });
}
