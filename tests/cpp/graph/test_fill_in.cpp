#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "fill_in_reference.h"
#include "graph_test_util.h"
#include "reference_graph.h"
#include "test_host.h"

using gt::Edges;
using gt::GraphPtr;
using Ints = std::vector<int>;
using Adj = std::vector<std::vector<int>>;

class FillIn : public HostTest {};

namespace {

const Edges kSquare = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
// The 4-cycle 1-2-3-4-1 with the extra edges 0-1 and 0-5.
const Edges kSquareWithTail = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {0, 1}, {0, 5}};

Adj with_edges(Adj a, const Edges& edges) {
  for (const auto& e : edges) a[e.first][e.second] = a[e.second][e.first] = 1;
  return a;
}

// The fill's checks on one graph: decomposable, contains the input, equal to
// it when the input was decomposable, and minimal (no single fill edge can go).
void expect_minimal_fill(const Adj& input, const Adj& filled) {
  const int n = static_cast<int>(input.size());
  ASSERT_TRUE(gt::chordal(filled));
  bool symmetric = true;
  bool contains = true;
  for (int i = 0; i < n; i++) {
    symmetric = symmetric && filled[i][i] == 0;
    for (int j = 0; j < n; j++) {
      symmetric = symmetric && filled[i][j] == filled[j][i];
      contains = contains && (!input[i][j] || filled[i][j]);
    }
  }
  EXPECT_TRUE(symmetric);
  EXPECT_TRUE(contains);
  if (gt::chordal(input)) {
    EXPECT_EQ(filled, input);
    return;
  }
  Adj less = filled;
  for (int i = 0; i < n; i++) {
    for (int j = i + 1; j < n; j++) {
      if (!filled[i][j] || input[i][j]) continue;
      less[i][j] = less[j][i] = 0;
      EXPECT_FALSE(gt::chordal(less)) << "fill edge " << i << "-" << j << " is not needed";
      less[i][j] = less[j][i] = 1;
    }
  }
}

}  // namespace

TEST_F(FillIn, WorkedExamples) {
  struct Case {
    std::string name;
    int n;
    Edges edges;
    int first;
    Edges fill;
  };
  const std::vector<Case> cases = {
      {"4-cycle", 4, kSquare, 0, {{1, 3}}},
      // 0 fails (1 and 5 meet only through 0), 1 fails (0 and 2 are apart once
      // 1 and 4 are left out), 2 passes.
      {"4-cycle with a tail", 6, kSquareWithTail, 2, {{1, 3}}},
      // Eliminating 0 leaves the 4-cycle 1-2-3-4, where 1 goes next.
      {"5-cycle", 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}, 0, {{1, 4}, {2, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GraphPtr g = gt::make_graph(c.n, c.edges);
    const Adj before = gt::adjacency(g.get());
    EXPECT_EQ(g->SearchVertex(), c.first);
    EXPECT_EQ(SearchVertexBySections(g.get(), nullptr), c.first);
    GraphPtr filled(MakeFillInGraph(g.get()));
    EXPECT_EQ(gt::adjacency(filled.get()), with_edges(before, c.fill));
    EXPECT_EQ(gt::adjacency(g.get()), before);
    TurnFillInGraph(g.get());
    EXPECT_EQ(gt::adjacency(g.get()), with_edges(before, c.fill));
  }
}

TEST_F(FillIn, DecomposableGraphsComeBackUnchangedWithCurrentCliques) {
  const Edges two_triangles = {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}, {3, 4}};
  GraphPtr g = gt::make_graph(5, two_triangles);
  GraphPtr filled(MakeFillInGraph(g.get()));
  EXPECT_EQ(gt::adjacency(filled.get()), gt::adjacency(g.get()));
  EXPECT_EQ(gt::clique_lists(filled.get()), (gt::Sets{{0, 1, 2}, {2, 3, 4}}));
  EXPECT_EQ(gt::separator_lists(filled.get()), (gt::Sets{{2}}));

  TurnFillInGraph(g.get());
  EXPECT_EQ(gt::adjacency(g.get()), gt::adjacency(filled.get()));
  EXPECT_EQ(gt::clique_lists(g.get()), (gt::Sets{{0, 1, 2}, {2, 3, 4}}));
  EXPECT_EQ(gt::tree_edges(g.get()), (Edges{{1, 0}}));
}

TEST_F(FillIn, TurnFillInKeepsLabelsValid) {
  // A 4-cycle beside an isolated vertex and an edge: fill never joins them.
  GraphPtr g = gt::make_graph(7, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 6}});
  TurnFillInGraph(g.get());
  EXPECT_EQ(g->Edge[1][3], 1);
  EXPECT_EQ(gt::prefix(g->Labels, 7), (Ints{1, 1, 1, 1, 2, 3, 3}));
  EXPECT_EQ(g->nLabels, 3);
}

TEST_F(FillIn, SectionGraphAndIsChain) {
  // Path 0-1-2-3 plus the edge 4-5.
  GraphPtr g = gt::make_graph(6, {{0, 1}, {1, 2}, {2, 3}, {4, 5}});
  int mask[] = {0, 0, 1, 0, 0, 0};  // leave out 2
  SectionGraph s(g.get(), mask);
  EXPECT_EQ(s.nExcluded, 1);
  EXPECT_EQ(gt::prefix(s.Excluded, 6), (Ints{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(s.Edge[1][2] + s.Edge[2][1] + s.Edge[2][3] + s.Edge[3][2], 0);
  EXPECT_EQ(s.Edge[0][1], 1);
  EXPECT_EQ(g->Edge[1][2], 1);  // the original keeps its edges
  const struct {
    int x, y, joined;
  } pairs[] = {{0, 1, 1}, {1, 0, 1}, {4, 5, 1}, {0, 3, 0}, {1, 4, 0}, {2, 2, 0}, {0, 2, 0},
               {2, 3, 0}};
  for (const auto& p : pairs) {
    EXPECT_EQ(s.IsChain(p.x, p.y), p.joined) << p.x << "," << p.y;
  }
}

TEST_F(FillIn, EliminationJoinsTheRemainingNeighbours) {
  // Star with centre 0 and leaves 1, 2, 3; eliminating 1 first changes nothing
  // for the others, then eliminating 0 joins 2 and 3 only.
  GraphPtr g = gt::make_graph(4, {{0, 1}, {0, 2}, {0, 3}});
  EliminationGraph e(g.get(), 1);
  EXPECT_EQ(e.nEliminated, 1);
  EXPECT_EQ(gt::adjacency(&e), gt::adjacency(gt::make_graph(4, {{0, 2}, {0, 3}}).get()));
  e.EliminateVertex(0);
  EXPECT_EQ(gt::prefix(e.Eliminated, 4), (Ints{1, 1, 0, 0}));
  EXPECT_EQ(e.nEliminated, 2);
  EXPECT_EQ(gt::adjacency(&e), gt::adjacency(gt::make_graph(4, {{2, 3}}).get()));
  EXPECT_EQ(e.SearchVertex(), 2);
  EXPECT_EQ(SearchVertexBySections(&e, e.Eliminated), 2);
}

TEST_F(FillIn, SimplicialAndLowDegreeVerticesPass) {
  // Vertex 0 has one neighbour, so it passes although the rest is a 4-cycle.
  GraphPtr pendant = gt::make_graph(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}});
  EXPECT_EQ(pendant->SearchVertex(), 0);
  // Vertex 0's neighbours 1, 2, 3 are pairwise adjacent, so it passes; the
  // centre of the wheel below would not (its rim meets only through it).
  GraphPtr cone = gt::make_graph(4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});
  EXPECT_EQ(cone->SearchVertex(), 0);
  GraphPtr wheel = gt::make_graph(5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4},
                                      {4, 1}});
  EXPECT_EQ(wheel->SearchVertex(), 1);
}

// Every graph on up to 6 vertices: the elimination search finds a vertex at
// every step, the copy-free pair test answers as the section-graph test does,
// and the fill is a minimal triangulation.
TEST_F(FillIn, ExhaustiveUpToSixVertices) {
  for (int n = 1; n <= 6; n++) {
    const long count = 1L << (n * (n - 1) / 2);
    for (long bits = 0; bits < count; bits++) {
      GraphPtr g = gt::graph_from_bits(n, bits);
      const Adj input = gt::adjacency(g.get());
      GraphPtr filled(MakeFillInGraph(g.get()));
      const Adj result = gt::adjacency(filled.get());
      ASSERT_EQ(gt::adjacency(g.get()), input);
      SCOPED_TRACE("n " + std::to_string(n) + " bits " + std::to_string(bits));
      expect_minimal_fill(input, result);
      if (gt::chordal(input)) continue;

      // Replay the elimination order step by step with both pair tests.
      const int v = g->SearchVertex();
      ASSERT_GE(v, 0);
      ASSERT_EQ(SearchVertexBySections(g.get(), nullptr), v);
      EliminationGraph e(g.get(), v);
      Adj replay = with_edges(input, {});
      for (int a = 0; a < n; a++) {
        for (int b = 0; b < n; b++) {
          if (a != b && input[v][a] && input[v][b]) replay[a][b] = 1;
        }
      }
      for (int step = 1; step <= n - 2; step++) {
        const int w = e.SearchVertex();
        ASSERT_GE(w, 0);
        ASSERT_EQ(SearchVertexBySections(&e, e.Eliminated), w);
        ASSERT_EQ(e.Eliminated[w], 0);
        e.EliminateVertex(w);
        for (int a = 0; a < n; a++) {
          for (int b = 0; b < n; b++) replay[a][b] |= e.Edge[a][b];
        }
      }
      ASSERT_EQ(replay, result);
    }
  }
}

TEST_F(FillIn, RandomLargerGraphs) {
  std::mt19937 rng(7);
  const double densities[] = {0.2, 0.35, 0.5, 0.7};
  for (int trial = 0; trial < 240; trial++) {
    const int n = 7 + trial % 6;
    GraphPtr g = gt::random_graph(n, densities[(trial / 6) % 4], rng);
    const Adj input = gt::adjacency(g.get());
    SCOPED_TRACE("trial " + std::to_string(trial));
    GraphPtr filled(MakeFillInGraph(g.get()));
    expect_minimal_fill(input, gt::adjacency(filled.get()));
    if (trial % 4 == 0) {
      GraphPtr reference(MakeFillInGraphBySections(g.get()));
      EXPECT_EQ(gt::adjacency(reference.get()), gt::adjacency(filled.get()));
    }
    TurnFillInGraph(g.get());
    EXPECT_EQ(gt::adjacency(g.get()), gt::adjacency(filled.get()));
  }
}

// The bitset search with its kept answers against the dense reference on
// graphs up to 80 vertices, sparse to dense and several components: the
// same fill, edge for edge, through both entry points.
TEST_F(FillIn, MatchesTheDenseReference) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> size(8, 80);
  const double degrees[] = {1.5, 3.0, 6.0};
  for (int trial = 0; trial < 300; trial++) {
    const int n = size(rng);
    const double p = std::min(0.9, degrees[trial % 3] / (n - 1) * (1 + trial % 2));
    GraphPtr g = gt::random_graph(n, p, rng);
    const Adj input = gt::adjacency(g.get());
    SCOPED_TRACE("trial " + std::to_string(trial) + ", n " + std::to_string(n));
    GraphPtr filled(MakeFillInGraph(g.get()));
    const Adj want = ref::fill_in(input);
    ASSERT_EQ(gt::adjacency(filled.get()), want);
    TurnFillInGraph(g.get());
    ASSERT_EQ(gt::adjacency(g.get()), want);
  }
}

// Filling and listing one graph redrawn again and again, as a sampler's
// candidate is, leaves the edges and the whole clique record of a fresh
// graph filled (TurnFillInGraph) and then listed: decomposable draws (whose
// fill must be empty), sparse and dense ones, several components, and a
// draw after a larger result, so nothing of an earlier search may linger.
TEST_F(FillIn, FillAndListOnAReusedGraphMatchesAFreshGraph) {
  std::mt19937 rng(13);
  for (int n : {1, 2, 5, 12, 40, 70}) {
    GraphPtr reused = gt::make_graph(n, {});
    for (int trial = 0; trial < 30; trial++) {
      const double p = std::vector<double>{0.5, 0.1, 0.9, 0.3, 0.05}[trial % 5];
      GraphPtr g = gt::random_graph(n, p, rng);
      if (trial % 3 == 0) gt::random_triangulate(g.get(), rng);
      SCOPED_TRACE("n " + std::to_string(n) + ", trial " + std::to_string(trial));
      for (int i = 0; i < n; i++) std::copy(g->Edge[i], g->Edge[i] + n, reused->Edge[i]);
      FillInAndListCliques(reused.get());
      TurnFillInGraph(g.get());
      ASSERT_EQ(g->GenerateAllCliques(), 1);
      ASSERT_EQ(gt::adjacency(reused.get()), gt::adjacency(g.get()));
      ASSERT_EQ(gt::clique_state(reused.get()), gt::clique_state(g.get()));
    }
  }
}

TEST_F(FillIn, EntryPointRewritesTheAdjacency) {
  int n = 4;
  Ints adj(16, 0);
  for (const auto& e : kSquare) adj[e.first * n + e.second] = adj[e.second * n + e.first] = 1;
  Ints expected = adj;
  expected[1 * n + 3] = expected[3 * n + 1] = 1;
  make_fill_in(adj.data(), &n);
  EXPECT_EQ(adj, expected);
  make_fill_in(adj.data(), &n);  // decomposable now: unchanged
  EXPECT_EQ(adj, expected);
  int zero = 0;
  make_fill_in(adj.data(), &zero);
  EXPECT_EQ(adj, expected);
  EXPECT_TRUE(host::log().empty());
}

// Any nonzero entry is an edge, and the filled adjacency carries 1s.
TEST_F(FillIn, EntryPointTakesEveryNonzeroEntryAsAnEdgeAndWritesOnes) {
  int n = 4;
  Ints expected(16, 0);
  for (const auto& e : kSquare) expected[e.first * n + e.second] = expected[e.second * n + e.first] = 1;
  expected[1 * n + 3] = expected[3 * n + 1] = 1;
  // The square with its edges 3-0 given as 2 and 0-1 as -1 gains the chord.
  Ints adj = expected;
  adj[1 * n + 3] = adj[3 * n + 1] = 0;
  adj[3 * n + 0] = adj[0 * n + 3] = 2;
  adj[0 * n + 1] = adj[1 * n + 0] = -1;
  make_fill_in(adj.data(), &n);
  EXPECT_EQ(adj, expected);
  // A decomposable graph comes back as 0/1 too.
  Ints path = {0, 5, 0, 5, 0, -3, 0, -3, 0};
  n = 3;
  make_fill_in(path.data(), &n);
  EXPECT_EQ(path, (Ints{0, 1, 0, 1, 0, 1, 0, 1, 0}));
}
