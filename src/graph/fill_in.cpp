// Vertex elimination and minimal fill-in: section graphs, elimination graphs,
// the elimination test that picks the next vertex, the filled copy and the
// in-place filling of a graph, and the host entry point make_fill_in.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "graph/graph.h"

#include "foundation/host.h"

/* SectionGraph::SectionGraph: a copy of graph (adjacency and Mss lists) in
 * which every edge at an excluded vertex is deleted; excluded vertices stay
 * as isolated vertices.
 *   graph: the graph to copy; mask: n ints, non-zero for an excluded vertex.
 * Time: O(n^2). */
SectionGraph::SectionGraph(Graph* graph, int* mask)
    : Graph(graph),
      Excluded(nullptr),
      nExcluded(0),
      excluded_(graph->nVertices > 0 ? graph->nVertices : 1, 0) {
  const int n = nVertices;
  Excluded = excluded_.data();
  for (int i = 0; i < n; i++) {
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
    : Graph(graph),
      Eliminated(nullptr),
      nEliminated(0),
      eliminated_(graph->nVertices > 0 ? graph->nVertices : 1, 0) {
  Eliminated = eliminated_.data();
  EliminateVertex(v);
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

// The elimination graph as bitset rows, with the elimination test and the
// elimination itself.  Row u holds u's neighbours among the vertices not yet
// eliminated; an eliminated vertex has an empty row and is not alive.
class BitGraph {
 public:
  using Word = unsigned long long;

  // Loads the graph's adjacency; vertices flagged in eliminated (may be
  // null) start eliminated.  The storage of an earlier load is reused, so a
  // graph filled again and again allocates nothing once it has grown to fit.
  // O(n^2).
  void load(Graph* g, const int* eliminated) {
    n_ = g->nVertices;
    words_ = (n_ + 63) / 64;
    rows_.assign(static_cast<size_t>(n_) * words_, 0);
    alive_.assign(words_, 0);
    unvisited_.resize(words_);
    front_.resize(words_);
    next_.resize(words_);
    touch_.resize(words_);
    position_.assign(n_, -1);
    witness_.assign(n_, -1);
    pending_ = 0;
    for (int u = 0; u < n_; u++) {
      if (skipped(eliminated, u)) continue;
      set(alive_.data(), u);
      const int* edge = g->Edge[u];
      Word* r = row(u);
      for (int w = 0; w < n_; w++) {
        if (edge[w] == 1 && !skipped(eliminated, w)) set(r, w);
      }
    }
  }

  bool alive(int v) const { return test(alive_.data(), v); }

  // The elimination test of v (see Graph::SearchVertex).  The pairs to join
  // are kept per neighbour x as a bitset of its missing partners; every
  // component of the graph outside v's closed neighbourhood that touches x
  // lies in x's own row, so once the components seeded from x's row are
  // searched, x's missing partners are final and a leftover fails the test.
  // Time: O(n d / 64) for the pairs, d the degree of v, plus O(n / 64) per
  // vertex of the components reached, O(n^2 / 64) at worst.
  bool passes(int v) {
    neighbours_.clear();
    for_each(row(v), [&](int x) { neighbours_.push_back(x); });
    const int d = static_cast<int>(neighbours_.size());
    // Each neighbour's row of missing_ is written before it is read.
    if (missing_.size() < static_cast<size_t>(d) * words_) {
      missing_.resize(static_cast<size_t>(d) * words_);
    }
    const Word* nv = row(v);
    for (int k = 0; k < words_; k++) unvisited_[k] = alive_[k] & ~nv[k];
    clear(unvisited_.data(), v);
    // The neighbour that failed v's test last time is likely to fail it
    // again: a missing partner and no neighbour outside the closed
    // neighbourhood.
    const int last = witness_[v];
    if (last >= 0 && test(nv, last) && lacks_outside_neighbour(last, nv)) return false;
    pending_ = 0;  // neighbours with a missing partner; none: v passes
    bool result = true;
    // A neighbour with a missing partner but no neighbour outside the closed
    // neighbourhood fails the test at once, before any other is looked at.
    for (int i = 0; i < d && result; i++) {
      const int x = neighbours_[i];
      position_[x] = i;
      const Word* rx = row(x);
      Word* miss = missing(i);
      for (int k = 0; k < words_; k++) miss[k] = nv[k] & ~rx[k];
      clear(miss, x);
      if (is_empty(miss)) continue;
      pending_++;
      result = first_common(rx, unvisited_.data()) >= 0;
      if (!result) witness_[v] = x;
    }
    if (result && pending_ > 0) {
      for (int i = 0; i < d && result && pending_ > 0; i++) {
        if (is_empty(missing(i))) continue;
        int seed;
        while (pending_ > 0 &&
               (seed = first_common(row(neighbours_[i]), unvisited_.data())) >= 0) {
          search_component(seed, nv);
        }
        result = is_empty(missing(i));
      }
    }
    for (int x : neighbours_) position_[x] = -1;
    return result;
  }

  // Eliminates w: its neighbours become pairwise adjacent, each pair that was
  // not is reported to on_fill(x, y) (both orders), then w leaves the graph.
  // on_neighbour(x) is told every neighbour of w.  O(d n / 64 + fill).
  template <class Fill, class Neighbour>
  void eliminate(int w, Fill on_fill, Neighbour on_neighbour) {
    Word* rw = row(w);
    for_each(rw, [&](int x) {
      on_neighbour(x);
      Word* rx = row(x);
      for (int k = 0; k < words_; k++) {
        Word added = rw[k] & ~rx[k];
        if (k == x / 64) added &= ~bit(x);
        if (k == w / 64) added &= ~bit(w);
        rx[k] |= added;
        while (added != 0) {
          const int y = k * 64 + __builtin_ctzll(added);
          added &= added - 1;
          on_fill(x, y);
        }
      }
      clear(rx, w);
    });
    for (int k = 0; k < words_; k++) rw[k] = 0;
    clear(alive_.data(), w);
  }

 private:
  static Word bit(int u) { return Word{1} << (u % 64); }
  static void set(Word* s, int u) { s[u / 64] |= bit(u); }
  static void clear(Word* s, int u) { s[u / 64] &= ~bit(u); }
  static bool test(const Word* s, int u) { return (s[u / 64] & bit(u)) != 0; }
  Word* row(int u) { return &rows_[static_cast<size_t>(u) * words_]; }

  bool is_empty(const Word* s) const {
    for (int k = 0; k < words_; k++) {
      if (s[k] != 0) return false;
    }
    return true;
  }
  int first_common(const Word* a, const Word* b) const {
    for (int k = 0; k < words_; k++) {
      const Word c = a[k] & b[k];
      if (c != 0) return k * 64 + __builtin_ctzll(c);
    }
    return -1;
  }
  template <class F>
  void for_each(const Word* s, F f) const {
    for (int k = 0; k < words_; k++) {
      for (Word c = s[k]; c != 0; c &= c - 1) f(k * 64 + __builtin_ctzll(c));
    }
  }

  Word* missing(int i) { return &missing_[static_cast<size_t>(i) * words_]; }

  // Whether the neighbour x of the vertex whose row is nv has a missing
  // partner (a neighbour of that vertex it is not adjacent to) but no
  // neighbour outside the closed neighbourhood (unvisited_ holds that
  // outside).  O(n / 64).
  bool lacks_outside_neighbour(int x, const Word* nv) {
    const Word* rx = row(x);
    bool missing_partner = false;
    for (int k = 0; k < words_; k++) {
      Word miss = nv[k] & ~rx[k];
      if (k == x / 64) miss &= ~bit(x);
      missing_partner = missing_partner || miss != 0;
      if ((rx[k] & unvisited_[k]) != 0) return false;
    }
    return missing_partner;
  }

  // Searches the component of seed outside v's closed neighbourhood nv
  // (breadth first over whole frontiers), striking every pair of the
  // neighbours of v it touches from their missing partners as the touched
  // set grows; stops early once no neighbour has a missing partner left.
  void search_component(int seed, const Word* nv) {
    std::fill(front_.begin(), front_.end(), 0);
    std::fill(touch_.begin(), touch_.end(), 0);
    set(front_.data(), seed);
    clear(unvisited_.data(), seed);
    for (;;) {
      std::fill(next_.begin(), next_.end(), 0);
      for_each(front_.data(), [&](int u) {
        const Word* ru = row(u);
        for (int k = 0; k < words_; k++) next_[k] |= ru[k];
      });
      bool grew = false;
      bool touched_more = false;
      for (int k = 0; k < words_; k++) {
        const Word added = next_[k] & nv[k] & ~touch_[k];
        touched_more = touched_more || added != 0;
        touch_[k] |= added;
        front_[k] = next_[k] & unvisited_[k];
        unvisited_[k] &= ~front_[k];
        grew = grew || front_[k] != 0;
      }
      if (touched_more) {
        for_each(touch_.data(), [&](int x) {
          Word* miss = missing(position_[x]);
          if (is_empty(miss)) return;
          for (int k = 0; k < words_; k++) miss[k] &= ~touch_[k];
          if (is_empty(miss)) pending_--;
        });
        if (pending_ == 0) return;
      }
      if (!grew) return;
    }
  }

  int n_ = 0;
  int words_ = 0;
  std::vector<Word> rows_;
  std::vector<Word> alive_;
  std::vector<Word> unvisited_, front_, next_, touch_;
  std::vector<Word> missing_;
  std::vector<int> neighbours_;
  int pending_ = 0;
  std::vector<int> position_;
  std::vector<int> witness_;  // per vertex, the neighbour that last failed it
};

}  // namespace

// The fill-in's working storage, kept by the graph between calls.
struct FillScratch {
  BitGraph bits;
  std::vector<signed char> answer;  // fill: each vertex's kept test answer
};

void Graph::DropScratch::operator()(FillScratch* s) const { delete s; }

FillScratch& Graph::fill_scratch() {
  if (!fill_scratch_) fill_scratch_.reset(new FillScratch());
  return *fill_scratch_;
}

namespace {

// The lowest candidate that passes the elimination test, or -1.
int search_vertex(Graph* g, const int* eliminated) {
  const int n = g->nVertices;
  BitGraph& b = g->fill_scratch().bits;
  b.load(g, eliminated);
  for (int v = 0; v < n; v++) {
    if (b.alive(v) && b.passes(v)) return v;
  }
  return -1;
}

// Adds to target the fill of the n-1 eliminations that the search chooses on
// graph, each the lowest vertex that passes the test on the current
// elimination graph (or the lowest remaining one should none pass).  target
// is a copy of graph (MakeFillInGraph) or graph itself (TurnFillInGraph).
//
// The test's answer for a vertex v is kept until a neighbour of v is
// eliminated.  Eliminating w outside v's closed neighbourhood changes
// nothing that the test of v reads: w lies in one component C of the graph
// outside v's closed neighbourhood; C without w stays connected (w's
// neighbours become a clique) and touches the same neighbours of v, unless C
// was w alone, when the pairs it joined become adjacent; the edges added lie
// within w's neighbourhood, so no other component changes, and each pair of
// neighbours of v made adjacent was joined through C already.
void fill(Graph* graph, Graph* target) {
  const int n = graph->nVertices;
  enum : signed char { kUnknown, kPasses, kFails };
  FillScratch& scratch = graph->fill_scratch();
  BitGraph& b = scratch.bits;
  b.load(graph, nullptr);
  std::vector<signed char>& answer = scratch.answer;
  answer.assign(n, kUnknown);
  int** edge = target->Edge;
  for (int step = 0; step < n - 1; step++) {
    int w = -1;
    int lowest = -1;
    for (int v = 0; v < n && w < 0; v++) {
      if (!b.alive(v)) continue;
      if (lowest < 0) lowest = v;
      if (answer[v] == kUnknown) answer[v] = b.passes(v) ? kPasses : kFails;
      if (answer[v] == kPasses) w = v;
    }
    if (w < 0) w = lowest;
    if (w < 0) return;
    b.eliminate(
        w, [&](int x, int y) { edge[x][y] = edge[y][x] = 1; },
        [&](int x) { answer[x] = kUnknown; });
  }
}

}  // namespace

/* Graph::SearchVertex: the lowest-numbered vertex v whose elimination adds
 * only fill edges between neighbours x, y that are already joined by a path
 * avoiding v and all its other neighbours, or -1 when there is none.  Such
 * an elimination only completes the neighbourhoods of the components outside
 * v's closed neighbourhood, which keeps the fill minimal (vertex elimination
 * after Rose, Tarjan and Lueker, SIAM J. Comput. 5, 1976).  The pair test is
 * answered on bitset rows from those components, searched once per candidate
 * and only as far as the test needs, instead of a section graph per pair.
 * Time: O(n^2) to load the rows, then O(n^2 / 64) per candidate at worst. */
int Graph::SearchVertex() { return search_vertex(this, nullptr); }

/* EliminationGraph::SearchVertex: the same test on the current elimination
 * graph, over the vertices not yet eliminated.
 * Time: as Graph::SearchVertex. */
int EliminationGraph::SearchVertex() {
  return search_vertex(this, Eliminated);
}

/* MakeFillInGraph: a decomposable copy of graph: the
 * graph itself (with current cliques and separators) when it is already
 * decomposable, else the graph plus the fill of n-1 eliminations, each of the
 * lowest vertex that passes the elimination test (SearchVertex) on the
 * current elimination graph.  graph is not changed.  Should no vertex pass at
 * some step, the lowest remaining vertex is eliminated instead.  A
 * candidate's answer is kept until one of its neighbours is eliminated (see
 * fill), so the tests number at most n plus the edges of the filled graph.
 *   graph: the graph to fill.
 * Time: O(n^2 + (n + m') n^2 / 64) at worst, m' the edges of the filled
 * graph; a test that passes or fails early costs far less. */
std::unique_ptr<Graph> MakeFillInGraph(Graph* graph) {
  std::unique_ptr<Graph> result = std::make_unique<Graph>(graph);
  if (result->GenerateAllCliques() == 1) return result;
  fill(graph, result.get());
  return result;
}

/* TurnFillInGraph: fills graph in place as MakeFillInGraph fills its copy.
 * A decomposable graph is left unchanged, with current cliques and
 * separators; otherwise the derived fields are not recomputed (Labels stay
 * valid, since fill edges never join two components).
 *   graph: the graph to fill.
 * Time: as MakeFillInGraph. */
void TurnFillInGraph(Graph* graph) {
  if (graph->GenerateAllCliques() == 1) return;
  fill(graph, graph);
}

/* FillInAndListCliques: the edges and lists that TurnFillInGraph followed by
 * GenerateAllCliques leave, for a graph that is most likely not decomposable
 * (a random draw), so the search that would find it so is skipped.  The fill
 * of a decomposable graph is empty: a vertex whose non-adjacent neighbours x,
 * y are joined by a path outside its closed neighbourhood closes a chordless
 * cycle with a shortest such path, so every vertex that passes the test is
 * simplicial, one always exists, and eliminating it leaves the rest
 * decomposable.  The lists depend on the edges alone.
 *   graph: the graph to fill and list.
 * Time: as MakeFillInGraph, then one clique search. */
void FillInAndListCliques(Graph* graph) {
  fill(graph, graph);
  graph->GenerateAllCliques();
}

/* make_fill_in: host entry point (.C).  Replaces the n x n adjacency array by
 * that of MakeFillInGraph's filled graph; a decomposable graph comes back
 * unchanged.  No host call is made.
 *   adj: n*n ints, in and out; n: number of vertices.
 * Time: as MakeFillInGraph. */
extern "C" void make_fill_in(int* adj, int* n) {
  guard_allocation([&] {
    const int size = *n;
    // Filling in place gives MakeFillInGraph's adjacency without a copy.
    const std::unique_ptr<Graph> g = GraphFromHostAdjacency(adj, size);
    TurnFillInGraph(g.get());
    for (int i = 0; i < size; i++) {
      std::memcpy(adj + static_cast<size_t>(i) * size, g->Edge[i], sizeof(int) * size);
    }
  });
}
