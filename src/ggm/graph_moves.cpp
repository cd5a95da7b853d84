// Metropolis-Hastings moves over decomposable graphs by single edge flips.
#include "ggm/graph_moves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/interrupt_poll.h"
#include "foundation/host.h"
#include "foundation/mat.h"
#include "foundation/parallel.h"
#include "foundation/random.h"
#include "ggm/ggm_component.h"
#include "ggm/gwish_constants.h"

namespace {

// The pair (i, j), i < j, of edge index e on p vertices.  O(p).
void edge_pair(int p, int e, int* i, int* j) {
  int r = 0;
  int first = 0;  // index of pair (r, r+1)
  while (e >= first + (p - r - 1)) {
    first += p - r - 1;
    r++;
  }
  *i = r;
  *j = r + 1 + (e - first);
}

}  // namespace

// Toggles the vertex pair with edge index e (pairs i < j numbered row by row
// from 0) in both halves of G's adjacency matrix.  An index outside
// 0..p(p-1)/2-1 changes nothing, so a "no flip" result (-1) can be passed on.
//   G: graph; e: edge index.
// Time: O(p).
void FlipEdge(Graph* G, int e) {
  const int p = G->nVertices;
  if (e < 0 || e >= p * (p - 1) / 2) return;
  int i, j;
  edge_pair(p, e, &i, &j);
  G->Edge[i][j] = 1 - G->Edge[i][j];
  G->Edge[j][i] = 1 - G->Edge[j][i];
}

int EdgePresent(const Graph* G, int e) {
  int i, j;
  edge_pair(G->nVertices, e, &i, &j);
  return G->Edge[i][j];
}

namespace {

// The adjacency of a graph as one bitset row per vertex; the criteria below
// read it only, each thread with its own scratch rows.
class BitRows {
 public:
  using Word = unsigned long long;
  struct Scratch {
    std::vector<Word> common, seen, frontier, next, target;
  };

  // With_components false skips the component labels, for rows that are
  // toggled before most of their searches (see toggle).
  explicit BitRows(const Graph* G, bool with_components = true)
      : words_((G->nVertices + 63) / 64),
        rows_(static_cast<std::size_t>(G->nVertices) * words_, 0) {
    for (int v = 0; v < G->nVertices; v++)
      for (int u = 0; u < G->nVertices; u++)
        if (G->Edge[v][u]) row(v)[u / 64] |= bit(u);
    components_valid_ = with_components;
    if (with_components) label_components(G->nVertices);
  }
  // Scratch rows for one thread; none for one word, whose criteria keep
  // their rows in registers.
  Scratch scratch() const {
    if (words_ == 1) return Scratch{};
    const std::vector<Word> row_of_zeros(words_);
    return Scratch{row_of_zeros, row_of_zeros, row_of_zeros, row_of_zeros, row_of_zeros};
  }

  // Whether flipping the pair (a, b) of the decomposable graph leaves it
  // decomposable, by the exact local criteria for chordal graphs
  // (Frydenberg and Lauritzen, 1989; Giudici and Green, 1999): an edge may
  // go iff it lies in exactly one clique, i.e. the common neighbours of a
  // and b are pairwise adjacent (two non-adjacent ones would close a
  // chordless 4-cycle); a missing edge may come iff the common neighbours S
  // separate a from b (a shortest a-b path avoiding S would close a
  // chordless cycle of length 4 or more, and any induced a-b path through S
  // has length 2).  The separation is a breadth-first search, one bitset
  // layer at a time.
  // Time: O(|S| p / 64) for an edge, O(p^2 / 64) at worst for a missing one.
  bool flip_keeps_decomposable(int a, int b, Scratch& scratch) const {
    if (words_ == 1) return flip_keeps_decomposable_narrow(a, b);
    std::vector<Word>& common_ = scratch.common;
    std::vector<Word>& seen_ = scratch.seen;
    std::vector<Word>& frontier_ = scratch.frontier;
    std::vector<Word>& next_ = scratch.next;
    const Word* ra = row(a);
    const Word* rb = row(b);
    for (int w = 0; w < words_; w++) common_[w] = ra[w] & rb[w];
    if (ra[b / 64] & bit(b)) {
      for (int w = 0; w < words_; w++) {
        for (Word m = common_[w]; m != 0; m &= m - 1) {
          const int v = w * 64 + __builtin_ctzll(m);
          const Word* rv = row(v);
          for (int x = 0; x < words_; x++) {
            Word others = common_[x] & ~rv[x];
            if (x == v / 64) others &= ~bit(v);
            if (others != 0) return false;
          }
        }
      }
      return true;
    }
    // As in the narrow search: components first, then from a's neighbours
    // outside S until one of b's is met.
    if (components_valid_ && component_[a] != component_[b]) return true;
    std::vector<Word>& target_ = scratch.target;
    bool any_frontier = false;
    bool any_target = false;
    for (int w = 0; w < words_; w++) {
      frontier_[w] = ra[w] & ~common_[w];
      target_[w] = rb[w] & ~common_[w];
      seen_[w] = common_[w] | frontier_[w];
      any_frontier = any_frontier || frontier_[w] != 0;
      any_target = any_target || target_[w] != 0;
    }
    if (!any_frontier || !any_target) return true;
    seen_[a / 64] |= bit(a);
    for (bool more = true; more;) {
      for (int w = 0; w < words_; w++) next_[w] = 0;
      for (int w = 0; w < words_; w++) {
        for (Word m = frontier_[w]; m != 0; m &= m - 1) {
          const Word* rv = row(w * 64 + __builtin_ctzll(m));
          for (int x = 0; x < words_; x++) next_[x] |= rv[x];
        }
      }
      more = false;
      for (int w = 0; w < words_; w++) {
        next_[w] &= ~seen_[w];
        if (next_[w] & target_[w]) return false;
        seen_[w] |= next_[w];
        frontier_[w] = next_[w];
        if (next_[w] != 0) more = true;
      }
    }
    return true;
  }

  // Toggles the pair (a, b).  The component labels go stale, and the
  // criteria then search without them: the search alone decides, the labels
  // only shorten it.  O(1).
  void toggle(int a, int b) {
    row(a)[b / 64] ^= bit(b);
    row(b)[a / 64] ^= bit(a);
    components_valid_ = false;
  }

 private:
  // The same criteria for at most 64 vertices, each row one word held in a
  // register.
  bool flip_keeps_decomposable_narrow(int a, int b) const {
    const Word* rows = rows_.data();
    const Word common = rows[a] & rows[b];
    if (rows[a] & bit(b)) {
      for (Word m = common; m != 0; m &= m - 1) {
        const int v = __builtin_ctzll(m);
        if ((common & ~rows[v] & ~bit(v)) != 0) return false;
      }
      return true;
    }
    // In different connected components no path joins a and b.  Else the
    // search starts from a's neighbours outside S and stops as soon as it
    // meets one of b's, a layer before b itself; with either set empty,
    // S separates them.
    if (components_valid_ && component_[a] != component_[b]) return true;
    Word frontier = rows[a] & ~common;
    const Word target = rows[b] & ~common;
    if (frontier == 0 || target == 0) return true;
    Word seen = common | bit(a) | frontier;
    while (frontier != 0) {
      Word next = 0;
      for (Word m = frontier; m != 0; m &= m - 1) next |= rows[__builtin_ctzll(m)];
      next &= ~seen;
      if (next & target) return false;
      seen |= next;
      frontier = next;
    }
    return true;
  }

  // component_[v]: the smallest vertex of v's connected component, by one
  // bitset search per component.  O(p^2 / 64).
  void label_components(int p) {
    component_.assign(p, -1);
    std::vector<Word> reached(words_), frontier(words_), next(words_);
    for (int v = 0; v < p; v++) {
      if (component_[v] >= 0) continue;
      std::fill(reached.begin(), reached.end(), Word{0});
      reached[v / 64] = bit(v);
      frontier = reached;
      for (bool more = true; more;) {
        std::fill(next.begin(), next.end(), Word{0});
        for (int w = 0; w < words_; w++)
          for (Word m = frontier[w]; m != 0; m &= m - 1) {
            const Word* ru = row(w * 64 + __builtin_ctzll(m));
            for (int x = 0; x < words_; x++) next[x] |= ru[x];
          }
        more = false;
        for (int w = 0; w < words_; w++) {
          frontier[w] = next[w] & ~reached[w];
          reached[w] |= next[w];
          more = more || frontier[w] != 0;
        }
      }
      for (int w = 0; w < words_; w++)
        for (Word m = reached[w]; m != 0; m &= m - 1) component_[w * 64 + __builtin_ctzll(m)] = v;
    }
  }

  static Word bit(int v) { return Word{1} << (v % 64); }
  Word* row(int v) { return rows_.data() + static_cast<std::size_t>(v) * words_; }
  const Word* row(int v) const { return rows_.data() + static_cast<std::size_t>(v) * words_; }

  int words_;
  std::vector<Word> rows_;
  std::vector<int> component_;  // at most 64 vertices: see label_components
  bool components_valid_ = true;
};

}  // namespace

// The decomposable neighbourhood of G: flags[e] = 1 for every single edge
// flip that leaves the graph decomposable, 0 otherwise, and the number of
// such flips.  Each flip is judged by the exact local criteria above, which
// give the same flags as a full decomposability search of every flipped
// graph.
//   G: decomposable graph (not modified); flags: caller's array of
//   p(p-1)/2 ints.
// With threads > 1 and at least kParallelScanVertices vertices, the rows of
// pairs are shared among the threads: the same flags.
// Time: O(p^2) to read the matrix, then O(p^4 / 64) at worst, O(p^2 d p / 64)
// for a graph of largest degree d away from its missing edges' searches; no
// clique search.
int FindDecomposableNeighbors(Graph* G, int* flags, int threads, bool poll) {
  const int p = G->nVertices;
  const BitRows rows(G);
  threads = p < kParallelScanVertices ? 1 : std::min(std::max(threads, 1), kMaxParallelTeam);
  std::vector<BitRows::Scratch> scratch;
  for (int t = 0; t < threads; t++) scratch.push_back(rows.scratch());
  // Rows in batches, the interrupt checked between them on this thread: a
  // wide graph's scan takes seconds.
  const int batch = threads > 1 ? 8 * threads : 1;
  for (int first = 0; first < p; first += batch) {
    if (poll) poll_interrupt();
    const int last = std::min(p, first + batch);
    parallel_for(threads, last - first, [&](int t, int r) {
      const int i = first + r;
      int e = i * p - i * (i + 1) / 2;  // the index of pair (i, i + 1)
      for (int j = i + 1; j < p; j++, e++)
        flags[e] = rows.flip_keeps_decomposable(i, j, scratch[t]) ? 1 : 0;
    });
  }
  int count = 0;
  for (int e = 0; e < p * (p - 1) / 2; e++) count += flags[e];
  return count;
}

// Metropolis moves under the graph prior alone, pi(G) proportional to
// q^|E| (1 - q)^(m - |E|) on decomposable graphs (m = p(p-1)/2 pairs).  Each
// move proposes to toggle a pair drawn uniformly from all m, a proposal that
// is its own reverse and so symmetric; a toggled graph that is not
// decomposable lies outside the prior's support and is rejected at once, by
// the local criteria of Frydenberg and Lauritzen (1989) and Giudici and
// Green (1999) above; one that is, is accepted with probability
// min(1, pi(G') / pi(G)) = min(1, (q / (1 - q))^(+-1)) (Metropolis et al.
// 1953).  So every move leaves pi invariant and needs no neighbourhood count.
//   G: decomposable, with current lists; edge_prob: q in (0, 1); moves >= 0.
// Draws two uniforms per move, the pair's then the acceptance draw.  Only
// the adjacency matrix is read and written: the lists are stale once a move
// was accepted, for the caller to relist once.
// Time: O(p^2) to read the matrix, O(p^2 / 64) per move for p <= 64 (O(p^3 /
// 64) above at worst).
int PriorFlipMoves(Graph* G, double edge_prob, int moves) {
  const int p = G->nVertices;
  const int m = p * (p - 1) / 2;
  const double odds = edge_prob / (1 - edge_prob);
  // The rows are read only once a toggle passes the prior's test, which
  // most proposals under a sparse prior fail.
  std::optional<BitRows> rows;
  BitRows::Scratch scratch;
  int accepted = 0;
  for (int t = 0; t < moves; t++) {
    const int e = m > 0 ? rand_int(m) : -1;
    const double u = unif_rand();
    if (e < 0) continue;
    int a, b;
    edge_pair(p, e, &a, &b);
    const bool adds = G->Edge[a][b] == 0;
    if (u >= (adds ? odds : 1 / odds)) continue;
    if (!rows) {
      rows.emplace(G, false);
      scratch = rows->scratch();
    }
    if (!rows->flip_keeps_decomposable(a, b, scratch)) continue;
    rows->toggle(a, b);
    G->Edge[a][b] = G->Edge[b][a] = adds ? 1 : 0;
    accepted++;
  }
  return accepted;
}

// One Metropolis-Hastings move of the component's graph over decomposable
// graphs: a flip drawn uniformly from the current graph's decomposable
// neighbourhood (size a) is accepted with probability
// min(1, [pi(G') J(G') / b] / [pi(G) J(G) / a]), b the candidate's
// neighbourhood size, J the marginal likelihood of the members (the model's
// degrees of freedom and prior scale, PosteriorScale as posterior scale) and
// pi the graph prior, q^|E| (1 - q)^(m - |E|) on decomposable graphs, q the
// edge probability: an added edge multiplies it by q / (1 - q), a removed
// one by (1 - q) / q.  Under the rules of chordmix 0.1.0 pi is taken as
// uniform (model->rules.graph_prior_in_move false).
// Follows the add/delete edge sampler
// of Giudici & Green (1999), "Decomposable graphical Gaussian model
// determination".
// Exactly two uniform draws, the flip's then the acceptance draw, also when
// there is no flip to make (fewer than two vertices), which is rejected.
// The graph held afterwards carries current clique and separator lists.
// The terms of each clique and separator come from the component's list
// cache when the list was scored before under the same members: the
// current graph was the last move's candidate or current graph, and the
// candidate shares all but a few lists with it.
// The current graph's part, its neighbourhood and score, is PrepareUpdateG's
// (the neighbourhood kept while the graph is); the draws are DrawMove's and
// the rest DecideMove's,
// which draws nothing (no draw depends on the scores, so the acceptance
// uniform may come first).
// Time: the candidate's neighbourhood scan (and the current graph's when
// not kept), one clique search of the candidate, and O(k^3) per list not
// found.
namespace {

// Whether pairs, the upper triangle of a graph's adjacency in row order,
// is G's.  O(p^2).
bool same_pairs(const Graph& G, const std::vector<unsigned char>& pairs) {
  const int p = G.nVertices;
  if (pairs.size() != static_cast<std::size_t>(p) * (p - 1) / 2) return false;
  std::size_t e = 0;
  for (int i = 0; i < p - 1; i++)
    for (int j = i + 1; j < p; j++)
      if ((G.Edge[i][j] != 0) != (pairs[e++] != 0)) return false;
  return true;
}

void save_pairs(const Graph& G, std::vector<unsigned char>& pairs) {
  const int p = G.nVertices;
  pairs.resize(static_cast<std::size_t>(p) * (p - 1) / 2);
  std::size_t e = 0;
  for (int i = 0; i < p - 1; i++)
    for (int j = i + 1; j < p; j++) pairs[e++] = G.Edge[i][j] != 0;
}

}  // namespace

void GGM_CLASS::PrepareUpdateG(int threads, bool poll) {
  const int p = dim;
  MoveStart& start = move_start_;
  // The neighbourhood depends on the graph alone: one scanned before, by
  // this call or as the accepted candidate, is kept while the graph is.
  if (!same_pairs(*graph, start.scanned)) {
    start.flags.resize(static_cast<std::size_t>(p) * (p - 1) / 2);
    start.a = FindDecomposableNeighbors(graph.get(), start.flags.data(), threads, poll);
    save_pairs(*graph, start.scanned);
  }
  if (start.a > 0) {
    const Mat& Dn = PosteriorScale(start.scale);
    start.dn = &Dn;
    // Two graphs of at most p cliques and p - 1 separators each.
    list_terms_.next_round(4 * static_cast<std::size_t>(p) + 8);
    list_terms_.sync(model->prior_scale, model->delta, Dn, n_obs);
    start.score = jg_cached(graph.get(), model->prior_scale, Dn, model->delta, n_obs,
                            list_terms_, work_) -
                  std::log(start.a);
  }
}

void GGM_CLASS::UpdateG() {
  DrawMove();
  DecideMove(model->threads, true);
}

void GGM_CLASS::DrawMove() {
  move_start_.flip_u = unif_rand();
  move_start_.u = unif_rand();
}

void GGM_CLASS::DecideMove(int threads, bool poll) {
  MoveStart& start = move_start_;
  PrepareUpdateG(threads, poll);
  const int p = dim;
  start.flip = sample_from(start.flip_u, start.flags.data(), p * (p - 1) / 2, start.a);
  // No admissible flip: nothing to score, the draws were still made and the
  // graph is kept (scoring would compare -log(0) with itself).
  if (start.a == 0) return;
  const Mat& D0 = model->prior_scale;
  const double delta = model->delta;
  const int e = start.flip;
  std::unique_ptr<Graph> cand = std::make_unique<Graph>(graph.get());
  const bool adds = EdgePresent(cand.get(), e) == 0;
  FlipEdge(cand.get(), e);
  cand->GenerateAllCliques();
  start.cand_flags.resize(start.flags.size());
  const int b = FindDecomposableNeighbors(cand.get(), start.cand_flags.data(), threads, poll);
  // The scale the current graph's score was formed on, the terms synced to it.
  const Mat& Dn = *start.dn;
  double r = jg_cached(cand.get(), D0, Dn, delta, n_obs, list_terms_, work_) - std::log(b);
  r = r - start.score;
  if (model->rules.graph_prior_in_move) {
    const double log_odds = std::log(model->edge_prob) - std::log1p(-model->edge_prob);
    r = r + (adds ? log_odds : -log_odds);
  }
  if (std::log(start.u) < r) {
    graph = std::move(cand);
    ForgetPredictive();
    // The candidate's scan is the new graph's neighbourhood.
    std::swap(start.flags, start.cand_flags);
    start.a = b;
    start.scanned[e] = adds ? 1 : 0;
  }
}
