/*
 * Checks the clique search of Graph, directly and through the host entry point is_decomposable.
 * The direct tests build a graph, run GenerateAllCliques, which returns 1 or 0 and fills the
 * lists, tree, labels and numbering inside the record, and then read that record back through the
 * gt helpers. Expected values come from hand-worked cases, from definitions checked on small
 * random graphs, and from a dense reference compared on larger ones. The entry point tests fill
 * every output with a sentinel first, so that entries the call left alone can be told from entries
 * it wrote.
 */
#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph_test_util.h"
#include "reference_graph.h"
#include "test_host.h"

using gt::Edges;
using gt::GraphPtr;
using gt::Sets;
using Ints = std::vector<int>;

class Cliques : public HostTest {};

// One graph with the exact record its search must leave. The lists are compared in order, so the
// order of cliques and tree edges is part of the expectation. A tree edge is (child, parent) by
// clique index, and separators[k] belongs to tree_edges[k].
struct DecomposableCase {
  std::string name;
  int n;
  Edges edges;
  Sets cliques;
  Edges tree_edges;
  Sets separators;
  // Component of each vertex, counted from 1: edges 0-2 and 1-3 give {1, 2, 1, 2}.
  Ints labels;
  // Entry v is the position of vertex v, with 0 going first. {3, 1, 2, 0} therefore eliminates 3,
  // 1, 2, 0 in that order.
  Ints elimination_numbers;
  Ints search_numbers;  // empty: not checked
};

TEST_F(Cliques, WorkedExamples) {
  const std::vector<DecomposableCase> cases = {
      {"no edges", 4, {}, {{0}, {1}, {2}, {3}}, {}, {}, {1, 2, 3, 4}, {3, 2, 1, 0}, {}},
      {"complete", 4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}, {{0, 1, 2, 3}}, {}, {},
       {1, 1, 1, 1}, {3, 2, 1, 0}, {3, 2, 1, 0}},
      {"path", 3, {{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}, {{1, 0}}, {{1}}, {1, 1, 1}, {2, 1, 0},
       {2, 1, 0}},
      {"two triangles sharing 2", 5, {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}, {3, 4}},
       {{0, 1, 2}, {2, 3, 4}}, {{1, 0}}, {{2}}, {1, 1, 1, 1, 1}, {4, 3, 2, 1, 0},
       {4, 3, 2, 1, 0}},
      {"two components interleaved", 4, {{0, 2}, {1, 3}}, {{0, 2}, {1, 3}}, {}, {},
       {1, 2, 1, 2}, {3, 1, 2, 0}, {}},
      // The search fills the clique {1, 2, 3} as 2, 1, 3; it is stored sorted.
      {"clique sorted after the search", 4, {{0, 2}, {2, 3}, {1, 2}, {1, 3}},
       {{0, 2}, {1, 2, 3}}, {{1, 0}}, {{2}}, {1, 1, 1, 1}, {3, 1, 2, 0}, {3, 1, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GraphPtr g = gt::make_graph(c.n, c.edges);
    // A failed search ends the whole test here, since the lists read below have a meaning only
    // after a result of 1.
    ASSERT_EQ(g->GenerateAllCliques(), 1);
    EXPECT_EQ(gt::clique_lists(g.get()), c.cliques);
    EXPECT_EQ(gt::tree_edges(g.get()), c.tree_edges);
    EXPECT_EQ(gt::separator_lists(g.get()), c.separators);
    EXPECT_EQ(gt::prefix(g->Labels, c.n), c.labels);
    // Labels run from 1 without gaps, so the largest one is also the number of components.
    EXPECT_EQ(g->nLabels, *std::max_element(c.labels.begin(), c.labels.end()));
    EXPECT_EQ(gt::prefix(g->EliminationNumbers, c.n), c.elimination_numbers);
    if (!c.search_numbers.empty()) {
      EXPECT_EQ(gt::prefix(g->SearchNumbers, c.n), c.search_numbers);
    }
    // Rows and sizes past the lists are zero.
    for (int r = 0; r < c.n; r++) {
      // A row past the count has no used entries, so all of it must be zero. For the path, clique
      // rows 0 and 1 are checked at entry 2 only, and row 2 from entry 0.
      const int used_c = r < g->nCliques ? g->CliquesDimens[r] : 0;
      const int used_s = r < g->nSeparators ? g->SeparatorsDimens[r] : 0;
      for (int j = used_c; j < c.n; j++) EXPECT_EQ(g->Cliques[r][j], 0);
      for (int j = used_s; j < c.n; j++) EXPECT_EQ(g->Separators[r][j], 0);
    }
    EXPECT_EQ(g->IsDecomposable(), 1);
  }
}

TEST_F(Cliques, CyclesAreNotDecomposable) {
  GraphPtr square = gt::make_graph(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
  EXPECT_EQ(square->GenerateAllCliques(), 0);
  EXPECT_EQ(square->nLabels, 1);
  // A decomposable component first, then a 5-cycle: still 0.
  GraphPtr mixed = gt::make_graph(7, {{0, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 2}});
  EXPECT_EQ(mixed->GenerateAllCliques(), 0);
  // The failing component is labelled too: vertices 2 to 6 carry label 2 although their search
  // gives 0.
  EXPECT_EQ(gt::prefix(mixed->Labels, 7), (Ints{1, 1, 2, 2, 2, 2, 2}));
}

TEST_F(Cliques, CheckCliquesNamesTheFirstIncompleteClique) {
  GraphPtr g = gt::make_graph(4, {{0, 1}, {2, 3}});
  // The lists are written by hand, without a search, so that a pair that is no edge, 0-2, can
  // stand in the last row.
  g->nCliques = 3;
  const Ints rows[] = {{1, 0}, {2, 3}, {0, 2}};
  for (int c = 0; c < 3; c++) {
    for (size_t j = 0; j < rows[c].size(); j++) g->Cliques[c][j] = rows[c][j];
    g->CliquesDimens[c] = 2;
  }
  // Failure is the bitwise complement of the clique's index, here ~2 = -3. It is negative even for
  // index 0, where ~0 = -1, so it can't be mistaken for the 1 of success.
  EXPECT_EQ(g->CheckCliques(), ~2);
  EXPECT_EQ(gt::prefix(g->Cliques[0], 2), (Ints{0, 1}));  // passed, so sorted
  g->nCliques = 0;
  EXPECT_EQ(g->CheckCliques(), 1);

  int all[] = {0, 1, 2};
  int pair[] = {3, 2};
  // 0-1 is an edge but 0-2 and 1-2 are not. The next call shows that the vertices may come
  // unsorted, and the last three that a set without a pair, down to a negative size, counts as
  // complete.
  EXPECT_EQ(g->IsClique(all, 3), 0);
  EXPECT_EQ(g->IsClique(pair, 2), 1);
  EXPECT_EQ(g->IsClique(all, 1), 1);
  EXPECT_EQ(g->IsClique(all, 0), 1);
  EXPECT_EQ(g->IsClique(all, -1), 1);
}

// Random graphs against independent references: chordality by removing
// simplicial vertices, maximal cliques by brute force, and the clique forest
// and numbering checked from their definitions.
TEST_F(Cliques, RandomGraphsAgreeWithIndependentChecks) {
  std::mt19937 rng(20240601);
  int decomposable = 0;
  for (int trial = 0; trial < 400; trial++) {
    const int n = 1 + static_cast<int>(rng() % 10);
    // The density follows trial % 4 and the triangulation below trial % 2, so 0.35 and 0.85 occur
    // only with triangulation, 0.15 and 0.6 only without.
    const double p = std::vector<double>{0.15, 0.35, 0.6, 0.85}[trial % 4];
    GraphPtr g = gt::random_graph(n, p, rng);
    if (trial % 2 == 1) gt::random_triangulate(g.get(), rng);
    // Taken after the triangulation and before the search, so it serves both as input to the
    // references and as proof that the search leaves the edges alone.
    const auto adj = gt::adjacency(g.get());
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int result = g->GenerateAllCliques();
    ASSERT_EQ(result, gt::chordal(adj) ? 1 : 0);
    EXPECT_EQ(gt::adjacency(g.get()), adj);
    if (result == 0) continue;
    decomposable++;

    const Sets cliques = gt::clique_lists(g.get());
    EXPECT_EQ(gt::sorted_sets(cliques), gt::maximal_cliques(adj));
    for (const auto& c : cliques) EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
    // Cliques come component by component.
    for (size_t c = 1; c < cliques.size(); c++) {
      // One vertex is enough to find a clique's component, because a clique never spans two.
      EXPECT_LE(g->Labels[cliques[c - 1][0]], g->Labels[cliques[c][0]]);
    }

    // Tree edges: child after parent, one component, separator = intersection,
    // and a forest with one tree per component.
    ASSERT_EQ(g->nTreeEdges, g->nCliques - g->nLabels);
    ASSERT_EQ(g->nSeparators, g->nTreeEdges);
    std::vector<int> root(g->nCliques);
    for (int c = 0; c < g->nCliques; c++) root[c] = c;
    // Follows the links to the representative of a clique's tree. Paths are not shortened, which
    // is no matter with at most ten vertices.
    auto find = [&](int c) {
      while (root[c] != c) c = root[c];
      return c;
    };
    for (int k = 0; k < g->nTreeEdges; k++) {
      const int a = g->TreeEdgeA[k];
      const int b = g->TreeEdgeB[k];
      EXPECT_GT(a, b);
      EXPECT_EQ(g->Labels[cliques[a][0]], g->Labels[cliques[b][0]]);
      Ints meet;
      std::set_intersection(cliques[a].begin(), cliques[a].end(), cliques[b].begin(),
                            cliques[b].end(), std::back_inserter(meet));
      EXPECT_EQ(gt::prefix(g->Separators[k], g->SeparatorsDimens[k]), meet);
      // Edges that close no cycle, stay inside a component and number nCliques - nLabels can only
      // form one spanning tree for each component.
      EXPECT_NE(find(a), find(b));  // no cycle
      root[find(a)] = find(b);
    }

    // EliminationNumbers is a permutation of 0..n-1 giving a perfect
    // elimination ordering: the later neighbours of each vertex are complete.
    Ints order(n, -1);
    for (int v = 0; v < n; v++) {
      // The range is asserted before the number is used as an index into order. With n numbers in
      // range and no position taken twice, every position is filled.
      ASSERT_GE(g->EliminationNumbers[v], 0);
      ASSERT_LT(g->EliminationNumbers[v], n);
      ASSERT_EQ(order[g->EliminationNumbers[v]], -1);
      order[g->EliminationNumbers[v]] = v;
    }
    for (int v = 0; v < n; v++) {
      Ints later;
      for (int u = 0; u < n; u++) {
        if (adj[v][u] && g->EliminationNumbers[u] > g->EliminationNumbers[v]) later.push_back(u);
      }
      EXPECT_TRUE(gt::complete(adj, later));
    }
  }
  // Keeps the test from passing emptily: the list, tree and ordering checks run only for trials
  // that got past the continue.
  EXPECT_GT(decomposable, 150);
}

TEST_F(Cliques, RecomputingOnAReusedGraphForgetsOldResults) {
  // The path's two cliques, then an edge is added and the triangle found.
  GraphPtr g = gt::make_graph(3, {{0, 1}, {1, 2}});
  ASSERT_EQ(g->GenerateAllCliques(), 1);
  // Both entries are set, as the matrix must stay symmetric.
  g->Edge[0][2] = g->Edge[2][0] = 1;
  ASSERT_EQ(g->GenerateAllCliques(), 1);
  EXPECT_EQ(gt::clique_lists(g.get()), (Sets{{0, 1, 2}}));
  EXPECT_EQ(g->nTreeEdges, 0);
  EXPECT_EQ(g->nSeparators, 0);
  // This row held {1, 2} after the first run, and the separator row below held {1}.
  EXPECT_EQ(gt::prefix(g->Cliques[1], 3), (Ints{0, 0, 0}));
  EXPECT_EQ(gt::prefix(g->Separators[0], 3), (Ints{0, 0, 0}));
  EXPECT_EQ(g->SeparatorsDimens[0], 0);
}

namespace {

// Argument block for one is_decomposable call. The sentinel -7 can be no vertex, size or count.
struct HostOutputs {
  explicit HostOutputs(int n)
      : n(n), cliques(n * n, -7), clique_sizes(n, -7), separators(n * n, -7),
        separator_sizes(n, -7) {}
  int n;
  int decomposable = -7;
  Ints cliques, clique_sizes;
  int n_cliques = -7;
  Ints separators, separator_sizes;
  int n_separators = -7;
  // Takes the matrix by value, so the caller's copy stays as it was whatever the call writes to
  // its argument.
  void call(Ints adj) {
    is_decomposable(adj.data(), &n, &decomposable, cliques.data(), clique_sizes.data(),
                    &n_cliques, separators.data(), separator_sizes.data(), &n_separators);
  }
};

Ints host_adjacency(int n, const Edges& edges) {
  Ints adj(n * n, 0);
  for (const auto& e : edges) adj[e.first * n + e.second] = adj[e.second * n + e.first] = 1;
  return adj;
}

}  // namespace

TEST_F(Cliques, EntryPointWritesTheHostLayout) {
  HostOutputs out(5);
  out.call(host_adjacency(5, {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}, {3, 4}}));
  EXPECT_EQ(out.decomposable, 1);
  // Column c of the n x n matrix (entries c*n ..) holds clique c.
  EXPECT_EQ(out.cliques, (Ints{0, 1, 2, 0, 0, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0}));
  // Vertices count from 0, so only the size tells a vertex from padding: in column 0, 0 1 2 0 0,
  // the first 0 is a vertex and the last two are filler.
  EXPECT_EQ(out.clique_sizes, (Ints{3, 3, 0, 0, 0}));
  EXPECT_EQ(out.n_cliques, 2);
  EXPECT_EQ(out.separators, (Ints{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0, 0, 0}));
  EXPECT_EQ(out.separator_sizes, (Ints{1, 0, 0, 0, 0}));
  EXPECT_EQ(out.n_separators, 1);
  EXPECT_TRUE(host::log().empty());
}

TEST_F(Cliques, EntryPointLeavesTheListsAloneForANonDecomposableGraph) {
  HostOutputs out(4);
  out.call(host_adjacency(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}));
  // The flag is the one output written for this graph; the lists, sizes and counts below keep
  // their sentinels.
  EXPECT_EQ(out.decomposable, 0);
  EXPECT_EQ(out.cliques, Ints(16, -7));
  EXPECT_EQ(out.clique_sizes, Ints(4, -7));
  EXPECT_EQ(out.n_cliques, -7);
  EXPECT_EQ(out.separators, Ints(16, -7));
  EXPECT_EQ(out.separator_sizes, Ints(4, -7));
  EXPECT_EQ(out.n_separators, -7);
  EXPECT_TRUE(host::log().empty());
}

TEST_F(Cliques, EntryPointOnNoVertices) {
  HostOutputs out(0);
  out.call(Ints{});
  EXPECT_EQ(out.decomposable, 1);
  EXPECT_EQ(out.n_cliques, 0);
  EXPECT_EQ(out.n_separators, 0);
  EXPECT_TRUE(host::log().empty());
}

// A direct caller's entries other than 0 and 1: any nonzero entry is an
// edge, for the components and the search alike.
TEST_F(Cliques, EntryPointTakesEveryNonzeroEntryAsAnEdge) {
  struct Case {
    std::string name;
    int n;
    std::vector<std::pair<std::pair<int, int>, int>> entries;  // (i, j), value
    int decomposable;
    Sets cliques;
  };
  // Each case would come out differently if its odd entry were dropped. The first would be a path
  // and give 1, the second a bare 4-cycle and give 0, and the third would leave vertex 2 alone,
  // with no separator.
  const std::vector<Case> cases = {
      {"4-cycle with one edge -1", 4, {{{0, 1}, 1}, {{1, 2}, 1}, {{2, 3}, 1}, {{3, 0}, -1}}, 0, {}},
      {"4-cycle with its chord -1",
       4,
       {{{0, 1}, 1}, {{1, 2}, 1}, {{2, 3}, 1}, {{3, 0}, 1}, {{0, 2}, -1}},
       1,
       {{0, 1, 2}, {0, 2, 3}}},
      {"path whose last link is 2", 3, {{{0, 1}, 1}, {{1, 2}, 2}}, 1, {{0, 1}, {1, 2}}},
      {"edges of the int limits", 3, {{{0, 1}, INT_MIN}, {{1, 2}, INT_MAX}}, 1, {{0, 1}, {1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ints adj(c.n * c.n, 0);
    for (const auto& e : c.entries) {
      adj[e.first.first * c.n + e.first.second] = adj[e.first.second * c.n + e.first.first] = e.second;
    }
    HostOutputs out(c.n);
    out.call(adj);
    EXPECT_EQ(out.decomposable, c.decomposable);
    if (c.decomposable == 0) continue;
    Sets cliques;
    for (int k = 0; k < out.n_cliques; k++) {
      // Clique k starts at entry k * n and only its first clique_sizes[k] entries count.
      cliques.emplace_back(out.cliques.begin() + k * c.n,
                           out.cliques.begin() + k * c.n + out.clique_sizes[k]);
    }
    EXPECT_EQ(gt::sorted_sets(cliques), c.cliques);
    EXPECT_EQ(out.n_separators, 1);  // one component
  }
}

// The list-based search against the dense reference on graphs up to 80
// vertices: chordal and not, one component or many, a failing component
// after chordal ones, and a record reused from an earlier, larger result.
// The whole record must match, a failing search's leftovers included.
TEST_F(Cliques, MatchesTheDenseReference) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> size(4, 80);
  for (int trial = 0; trial < 300; trial++) {
    const int n = size(rng);
    // Dividing by n - 1 below turns a target degree into an edge probability. The cap matters for
    // small n: degree 8 on 4 vertices would give 8/3.
    const double degree = trial % 3 == 0 ? 1.2 : trial % 3 == 1 ? 3.0 : 8.0;
    GraphPtr g = gt::random_graph(n, std::min(0.9, degree / (n - 1)), rng);
    if (trial % 2 == 0) gt::random_triangulate(g.get(), rng);
    if (trial % 5 == 0) {
      // Chordal pieces below a random rest: components fail late.
      for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
          // Cuts the edges between the lower and upper half of the vertices, so no component spans
          // both.
          if ((i < n / 2) != (j < n / 2)) g->Edge[i][j] = 0;
        }
      }
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + ", n " + std::to_string(n));
    // Both searches start from equal copies, while g keeps the edges for the restore below.
    GraphPtr want(new Graph(g.get()));
    GraphPtr got(new Graph(g.get()));
    if (trial % 4 == 3) {
      // Results of the complete graph first, so that the lists shrink.
      for (Graph* h : {want.get(), got.get()}) {
        for (int i = 0; i < n; i++) {
          for (int j = 0; j < n; j++) h->Edge[i][j] = i != j;
        }
      }
      ASSERT_EQ(ref::all_cliques(want.get()), got->GenerateAllCliques());
      for (Graph* h : {want.get(), got.get()}) {
        // Only the edges are put back. The complete graph's results stay in both records, and the
        // next search has to clear them.
        for (int i = 0; i < n; i++) std::copy(g->Edge[i], g->Edge[i] + n, h->Edge[i]);
      }
    }
    ASSERT_EQ(ref::all_cliques(want.get()), got->GenerateAllCliques());
    ASSERT_EQ(gt::clique_state(got.get()), gt::clique_state(want.get()));
  }
}
