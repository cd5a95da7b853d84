/*
 * Checks the Graph record itself rather than the results of its algorithms: what an empty or
 * vertex-free record holds, what a copy takes over, how the matrix is printed, how the comparison
 * function numeric orders ints, and how a host matrix becomes edges. The tests read the public
 * arrays and counts directly, and each builds its own graphs.
 */
#include <climits>
#include <cstdlib>
#include <vector>

#include "graph/graph.h"
#include "graph_test_util.h"
#include "test_host.h"

using gt::GraphPtr;

class GraphRecord : public HostTest {};

TEST_F(GraphRecord, EmptyRecordAllocatesNothing) {
  Graph g;
  EXPECT_EQ(g.nVertices, 0);
  EXPECT_EQ(g.Edge, nullptr);
  EXPECT_EQ(g.Cliques, nullptr);
  EXPECT_EQ(g.StarComp, nullptr);
  EXPECT_EQ(g.Mss, nullptr);
  EXPECT_EQ(g.SearchNumbers, nullptr);
  EXPECT_EQ(g.nMss + g.nCliques + g.nSeparators + g.nTreeEdges + g.nLabels, 0);
}

TEST_F(GraphRecord, NoVerticesRunsEveryAlgorithm) {
  GraphPtr g = gt::make_graph(0, {});
  EXPECT_EQ(g->GenerateAllCliques(), 1);
  EXPECT_EQ(g->nCliques, 0);
  EXPECT_EQ(g->nLabels, 0);
  // With no vertex to choose, the search answers -1, which is no valid index.
  EXPECT_EQ(g->SearchVertex(), -1);
  GraphPtr filled(MakeFillInGraph(g.get()));
  EXPECT_EQ(filled->nVertices, 0);
  TurnFillInGraph(g.get());
  g->GetMPSubgraphs();
  EXPECT_EQ(g->nCliques + g->nSeparators, 0);
  // The cliques are listed again before the component and tree steps, which then run on a current,
  // empty list.
  g->GenerateAllCliques();
  g->InitConnectedComponents();
  EXPECT_EQ(g->nConnectedComponents, 0);
  g->FindCliqueTree();
  EXPECT_EQ(g->nTreeEdges, 0);
  // Unlike in the default record, StarComp is allocated here even for zero vertices, and its entry
  // 0 can be read and is null.
  ASSERT_NE(g->StarComp, nullptr);
  EXPECT_EQ(g->StarComp[0], nullptr);
  Graph copy(g.get());
  EXPECT_EQ(copy.nVertices, 0);
}

TEST_F(GraphRecord, CopyTakesAdjacencyAndSetsButNoResults) {
  GraphPtr g = gt::make_graph(3, {{0, 1}, {1, 2}});
  g->SetMss({{0, 1}, {2}});
  // Gives the source real results, two cliques and a tree edge, so that zeros in the copy show
  // they were not taken over.
  ASSERT_EQ(g->GenerateAllCliques(), 1);
  ASSERT_EQ(g->nCliques, 2);

  Graph copy(g.get());
  EXPECT_EQ(gt::adjacency(&copy), gt::adjacency(g.get()));
  EXPECT_EQ(copy.nCliques, 0);
  EXPECT_EQ(copy.nLabels, 0);
  EXPECT_EQ(copy.nTreeEdges, 0);
  EXPECT_EQ(copy.nSeparators, 0);
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(gt::prefix(copy.Cliques[c], 3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(copy.Labels[c], 0);
    EXPECT_EQ(copy.EliminationNumbers[c], 0);
  }
  ASSERT_EQ(copy.nMss, 2);
  EXPECT_EQ(gt::prefix(copy.MssDimens, 2), (std::vector<int>{2, 1}));
  EXPECT_EQ(gt::prefix(copy.Mss[0], 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(gt::prefix(copy.Mss[1], 1), (std::vector<int>{2}));
  // Nothing is shared.
  EXPECT_NE(copy.Mss[0], g->Mss[0]);
  // A write to the copy must not reach the source, whose entry is still 1.
  copy.Edge[0][1] = 0;
  EXPECT_EQ(g->Edge[0][1], 1);
}

TEST_F(GraphRecord, PrintAWritesEveryEntryWithACommaAndBlank) {
  GraphPtr g = gt::make_graph(3, {{0, 2}});
  g->PrintA();
  EXPECT_EQ(host::output(), "0, 0, 1, \n0, 0, 0, \n1, 0, 0, \n");
}

TEST_F(GraphRecord, NumericSortsAscendingEvenAtTheIntLimits) {
  std::vector<int> a{3, 0, 2};
  std::qsort(a.data(), a.size(), sizeof(int), numeric);
  EXPECT_EQ(a, (std::vector<int>{0, 2, 3}));
  int x = 7;
  int y = 3;
  // For small values the result is the difference itself, 7 - 3 = 4, not just a sign.
  EXPECT_EQ(numeric(&x, &y), 4);
  EXPECT_EQ(numeric(&y, &x), -4);
  // The plain difference would overflow here; the sign still comes out right.
  std::vector<int> b{INT_MAX, INT_MIN, 0, -1};
  std::qsort(b.data(), b.size(), sizeof(int), numeric);
  EXPECT_EQ(b, (std::vector<int>{INT_MIN, -1, 0, INT_MAX}));
}

// Any nonzero entry off the diagonal is an edge, even a one-sided one; the
// diagonal is no edge.
TEST_F(GraphRecord, HostAdjacencyTakesEveryNonzeroEntryAsAnEdge) {
  const int adj[] = {0, 1, 0, 0, 3, 0, -5, 0, 0};  // entries (0,1), (1,1) and (2,0)
  GraphPtr g(GraphFromHostAdjacency(adj, 3));
  EXPECT_EQ(g->nVertices, 3);
  // Entry (2,0) alone makes the edge 0-2 in both directions although (0,2) is 0, and the 3 at
  // (1,1) disappears.
  EXPECT_EQ(gt::adjacency(g.get()), gt::adjacency(gt::make_graph(3, {{0, 1}, {0, 2}}).get()));
  EXPECT_TRUE(host::log().empty());
}
