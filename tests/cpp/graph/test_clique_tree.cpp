/*
 * Checks how a graph's clique lists are joined into one tree, and how cutting each tree edge
 * divides the vertices. The graph is built by hand or at random, GenerateAllCliques fills its
 * clique and tree records, and FindCliqueTree then extends the tree across components and fills
 * StarComp. Expected values are written out for small graphs, while random ones are compared with
 * a flood over the tree. One test fills the clique records itself to reach the case where no tree
 * is built.
 */
#include <random>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph_test_util.h"
#include "test_host.h"

using gt::Edges;
using gt::GraphPtr;
using gt::Sets;
using Ints = std::vector<int>;

class CliqueTree : public HostTest {};

namespace {

// Reads rows up to the null pointer that ends StarComp, so StarComp itself must not be null. A
// graph with a single clique gives an empty result.
Sets star_rows(const Graph* g) {
  Sets rows;
  for (int k = 0; g->StarComp[k] != nullptr; k++) rows.push_back(gt::prefix(g->StarComp[k], g->nVertices));
  return rows;
}

}  // namespace

TEST_F(CliqueTree, ComponentListsFollowTheLabels) {
  GraphPtr none = gt::make_graph(3, {});
  none->GenerateLabels();
  none->InitConnectedComponents();
  ASSERT_EQ(none->nConnectedComponents, 3);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(gt::prefix(none->ConnectedComponents[k], none->ConnectedComponentsDimens[k]),
              (Ints{k}));
  }
  // Components come in the order of their lowest vertex: 0 puts {0, 2} first, then 1 brings {1, 3,
  // 4}.
  GraphPtr two = gt::make_graph(5, {{0, 2}, {1, 3}, {3, 4}});
  two->GenerateLabels();
  two->InitConnectedComponents();
  two->InitConnectedComponents();  // a second call replaces the lists
  ASSERT_EQ(two->nConnectedComponents, 2);
  EXPECT_EQ(gt::prefix(two->ConnectedComponents[0], two->ConnectedComponentsDimens[0]), (Ints{0, 2}));
  EXPECT_EQ(gt::prefix(two->ConnectedComponents[1], two->ConnectedComponentsDimens[1]),
            (Ints{1, 3, 4}));
}

TEST_F(CliqueTree, WorkedExamples) {
  struct Case {
    std::string name;
    int n;
    Edges edges;
    Sets cliques;
    Edges tree_edges;
    Sets separators;
    // Row k belongs to tree edge k: 3 marks a separator vertex, 1 the side of clique 0, 2 the
    // other side. In "two paths", cutting edge {3, 2} leaves clique 3 tied to clique 0 through {0,
    // 3}, so vertex 5 gets 1 and only vertex 3 gets 2.
    Sets star;
  };
  const std::vector<Case> cases = {
      {"path", 3, {{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}, {{1, 0}}, {{1}}, {{1, 3, 2}}},
      {"two paths", 6, {{0, 1}, {1, 2}, {3, 4}, {4, 5}}, {{0, 1}, {1, 2}, {3, 4}, {4, 5}},
       {{1, 0}, {3, 2}, {0, 3}}, {{1}, {4}, {}},
       {{1, 3, 2, 1, 1, 1}, {1, 1, 1, 2, 3, 1}, {1, 1, 1, 2, 2, 2}}},
      // A component with one clique stands in as its own root and leaf.
      {"triangle beside a path", 6, {{0, 1}, {0, 2}, {1, 2}, {3, 4}, {4, 5}},
       {{0, 1, 2}, {3, 4}, {4, 5}}, {{2, 1}, {0, 2}}, {{4}, {}},
       {{1, 1, 1, 2, 3, 1}, {1, 1, 1, 2, 2, 2}}},
      {"isolated vertices", 3, {}, {{0}, {1}, {2}}, {{0, 1}, {1, 2}}, {{}, {}},
       {{1, 2, 2}, {1, 1, 2}}},
      {"one clique", 2, {{0, 1}}, {{0, 1}}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GraphPtr g = gt::make_graph(c.n, c.edges);
    ASSERT_EQ(g->GenerateAllCliques(), 1);
    // Copied before the call so that the last check can show that joining components leaves their
    // labels as they were.
    const Ints labels = gt::prefix(g->Labels, c.n);
    g->FindCliqueTree();
    EXPECT_EQ(gt::clique_lists(g.get()), c.cliques);
    EXPECT_EQ(gt::tree_edges(g.get()), c.tree_edges);
    EXPECT_EQ(gt::separator_lists(g.get()), c.separators);
    // Must stop the test on null, since star_rows dereferences the array. Even "one clique" needs
    // an array here, holding just the end marker.
    ASSERT_NE(g->StarComp, nullptr);
    EXPECT_EQ(star_rows(g.get()), c.star);
    EXPECT_EQ(gt::prefix(g->Labels, c.n), labels);
  }
}

TEST_F(CliqueTree, NotDecomposableCliquesLeaveTheGraphAlone) {
  // Hand-made clique lists whose union is a 4-cycle.
  GraphPtr g = gt::make_graph(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
  const Ints lists[] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
  // Written straight into the records, because a 4-cycle without a chord is not decomposable.
  for (int c = 0; c < 4; c++) {
    g->Cliques[c][0] = lists[c][0];
    g->Cliques[c][1] = lists[c][1];
    g->CliquesDimens[c] = 2;
  }
  g->nCliques = 4;
  g->FindCliqueTree();
  EXPECT_EQ(g->StarComp, nullptr);
  EXPECT_EQ(g->nCliques, 4);
  EXPECT_EQ(g->nTreeEdges, 0);
}

// Random decomposable graphs: the chained tree spans all cliques, and each
// StarComp row places every vertex outside the separator on the one side of
// the cut that holds all of its cliques (the running intersection property
// of the spanning tree).
TEST_F(CliqueTree, RandomDecomposableGraphs) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 150; trial++) {
    const int n = 1 + trial % 12;
    GraphPtr g = gt::random_graph(n, 0.1 + 0.05 * (trial % 6), rng);
    // Fill edges make the graph decomposable, which the assertion on GenerateAllCliques relies on.
    gt::random_triangulate(g.get(), rng);
    ASSERT_EQ(g->GenerateAllCliques(), 1);
    SCOPED_TRACE("trial " + std::to_string(trial));
    g->FindCliqueTree();
    g->FindCliqueTree();  // a second call replaces StarComp
    const int m = g->nCliques;
    // Joining m cliques into one tree takes m - 1 edges, links with empty separators between
    // components included.
    ASSERT_EQ(g->nTreeEdges, m - 1);
    ASSERT_EQ(g->nSeparators, m - 1);
    const Sets cliques = gt::clique_lists(g.get());
    const Sets rows = star_rows(g.get());
    ASSERT_EQ(static_cast<int>(rows.size()), m - 1);
    for (int k = 0; k < m - 1; k++) {
      // Side of each clique when tree edge k is cut: flood from clique 0.
      std::vector<int> side(m, 2);
      std::vector<int> stack{0};
      side[0] = 1;
      while (!stack.empty()) {
        const int c = stack.back();
        stack.pop_back();
        for (int f = 0; f < m - 1; f++) {
          if (f == k) continue;
          const int a = g->TreeEdgeA[f];
          const int b = g->TreeEdgeB[f];
          // The far end of edge f if it touches clique c, otherwise -1.
          const int other = a == c ? b : (b == c ? a : -1);
          if (other >= 0 && side[other] == 2) {
            side[other] = 1;
            stack.push_back(other);
          }
        }
      }
      const Ints sep = gt::prefix(g->Separators[k], g->SeparatorsDimens[k]);
      for (int v = 0; v < n; v++) {
        const bool in_sep = std::find(sep.begin(), sep.end(), v) != sep.end();
        if (in_sep) {
          EXPECT_EQ(rows[k][v], 3);
          continue;
        }
        // A vertex with cliques on both sides of the cut would fail here, as its one row value
        // cannot equal both 1 and 2.
        for (int c = 0; c < m; c++) {
          if (std::find(cliques[c].begin(), cliques[c].end(), v) != cliques[c].end()) {
            EXPECT_EQ(rows[k][v], side[c]) << "edge " << k << " vertex " << v;
          }
        }
      }
    }
  }
}
