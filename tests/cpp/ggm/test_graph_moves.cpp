#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ggm/ggm_component.h"
#include "ggm/graph_moves.h"
#include "ggm/gwish_constants.h"
#include "ggm/model.h"
#include "ggm_test_util.h"
#include "test_host.h"

namespace {

// The decomposable neighbourhood by flipping and restoring each pair on one
// copy and testing decomposability by maximum cardinality search: the
// reference for the local criteria.  O(p^2) searches.
int FindDecomposableNeighborsBySearch(Graph* G, int* flags) {
  const std::unique_ptr<Graph> W = std::make_unique<Graph>(G);
  const int m = G->nVertices * (G->nVertices - 1) / 2;
  int count = 0;
  for (int e = 0; e < m; e++) {
    FlipEdge(W.get(), e);
    flags[e] = W->GenerateAllCliques() != 0 ? 1 : 0;
    count += flags[e];
    FlipEdge(W.get(), e);
  }
  return count;
}

}  // namespace

using namespace ggmtest;
using Names = std::vector<std::string>;
using Adjacency = std::vector<std::vector<int>>;

class GraphMoves : public HostTest {};

TEST_F(GraphMoves, FlipEdgeTogglesThePairWithThatIndex) {
  const int p = 5;
  Graph* G = make_graph(p, {{0, 1}, {2, 4}});
  const Adjacency before = adjacency_of(G);
  for (int i = 0; i < p; i++) {
    for (int j = i + 1; j < p; j++) {
      const int e = i * p - i * (i + 1) / 2 + (j - i - 1);
      FlipEdge(G, e);
      Adjacency want = before;
      want[i][j] = want[j][i] = 1 - before[i][j];
      EXPECT_EQ(adjacency_of(G), want) << "pair " << i << "," << j;
      FlipEdge(G, e);
      EXPECT_EQ(adjacency_of(G), before);
    }
  }
  for (int e : {-1, 10, 11}) {
    FlipEdge(G, e);
    EXPECT_EQ(adjacency_of(G), before) << "index " << e;
  }
  delete G;
}

TEST_F(GraphMoves, DecomposableNeighbourhoods) {
  struct Case {
    int p;
    Edges edges;
    std::vector<int> flags;
  };
  const std::vector<Case> cases = {
      {3, {{0, 1}, {1, 2}}, {1, 1, 1}},
      // Adding (0,3) to the path 0-1-2-3 closes a chordless 4-cycle.
      {4, {{0, 1}, {1, 2}, {2, 3}}, {1, 1, 0, 1, 1, 1}},
      // The 4-cycle with chord 1-3: removing the chord reopens the cycle;
      // removing a cycle edge leaves a triangle with a pendant vertex.
      {4, {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {1, 3}}, {1, 1, 1, 1, 0, 1}},
      {2, {}, {1}},
      {1, {}, {}},
  };
  for (const Case& c : cases) {
    Graph* G = make_graph(c.p, c.edges);
    ASSERT_EQ(G->GenerateAllCliques(), 1);
    const Adjacency adj = adjacency_of(G);
    const Sets cliques = cliques_of(G);
    const Sets seps = separators_of(G);
    std::vector<int> flags(c.flags.size() + 1, 7);
    int count = 0;
    for (int f : c.flags) count += f;
    EXPECT_EQ(FindDecomposableNeighbors(G, flags.data()), count) << "p " << c.p;
    EXPECT_EQ(std::vector<int>(flags.begin(), flags.end() - 1), c.flags) << "p " << c.p;
    EXPECT_EQ(flags.back(), 7);  // nothing written past the pairs
    EXPECT_EQ(adjacency_of(G), adj);
    EXPECT_EQ(cliques_of(G), cliques);
    EXPECT_EQ(separators_of(G), seps);
    delete G;
  }
  EXPECT_TRUE(host::log().empty());
}

class UpdateG : public HostTest {};

TEST_F(UpdateG, FewerThanTwoVerticesDrawsTwiceAndKeepsTheGraph) {
  for (int p : {0, 1}) {
    const GgmModel model = GgmModel::defaults(p);
    GGM_CLASS comp(model);
    const Graph* before = comp.graph.get();
    const Sets cliques = cliques_of(before);
    host::reset();
    host::script_uniforms({0.3, 0.01});
    comp.UpdateG();
    EXPECT_EQ(host::calls(), (Names{"unif_rand", "unif_rand"})) << "p " << p;
    EXPECT_EQ(comp.graph.get(), before);
    EXPECT_EQ(cliques_of(comp.graph.get()), cliques);
  }
}

TEST_F(UpdateG, AcceptedCandidateCarriesCurrentLists) {
  // Start with the single edge 0-1: cliques {0,1} {2}.
  host::script_uniforms({0.2, 0.7, 0.7});
  const GgmModel model = GgmModel::defaults(3);
  GGM_CLASS comp(model);
  ASSERT_EQ(cliques_of(comp.graph.get()), (Sets{{0, 1}, {2}}));
  const Graph* before = comp.graph.get();
  // All three flips are admissible; 0.9 picks the third, pair (1,2).  With
  // no members every graph scores 0 and both neighbourhoods have 3 flips,
  // so r = 0 and any draw below 1 accepts.
  host::reset();
  host::script_uniforms({0.9, 0.999});
  comp.UpdateG();
  EXPECT_EQ(host::calls(), (Names{"unif_rand", "unif_rand"}));
  EXPECT_NE(comp.graph.get(), before);
  EXPECT_EQ(adjacency_of(comp.graph.get()), (Adjacency{{0, 1, 0}, {1, 0, 1}, {0, 1, 0}}));
  EXPECT_EQ(cliques_of(comp.graph.get()), (Sets{{0, 1}, {1, 2}}));
  EXPECT_EQ(separators_of(comp.graph.get()), (Sets{{1}}));
}

// The ratio scores both graphs under the model's prior (degrees of freedom
// and scale), for the default model and for another one.
TEST_F(UpdateG, AcceptsExactlyWhenLogUniformIsBelowTheRatio) {
  // Columns 0 and 1 move together; columns 2 and 3 are loosely related.
  const std::vector<double> cols = {1.0, -0.5, 0.3, -1.2, 0.7, 0.2,
                                    0.9, -0.2, 0.1, -1.0, 0.9, 0.5,
                                    0.4, 0.6, -0.3, 0.2, -0.8, 1.1,
                                    -0.1, 0.8, 0.2, 0.5, -0.6, 0.3};
  Mat X(6, 4, cols.data());

  // Remove (0,1) from the path 0-1-2-3.  The path has a = 5 admissible
  // flips, the candidate (path 1-2-3 and the lone vertex 0) has b = 6.
  Graph* path = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
  set_lists(path, {{0, 1}, {1, 2}, {2, 3}}, {{1}, {2}});
  Graph* cand = make_graph(4, {{1, 2}, {2, 3}});
  set_lists(cand, {{0}, {1, 2}, {2, 3}}, {{2}});

  GgmModel other = GgmModel::defaults(4);
  other.delta = 4.5;
  other.prior_scale = make_mat({{2.0, 0.3, 0.0, 0.0},
                                {0.3, 1.5, 0.2, 0.0},
                                {0.0, 0.2, 1.0, -0.1},
                                {0.0, 0.0, -0.1, 3.0}});
  const GgmModel models[] = {GgmModel::defaults(4), std::move(other)};
  for (const GgmModel& model : models) {
    for (const double factor : {1.0 + 1e-9, 1.0 - 1e-9}) {
      SCOPED_TRACE(model.delta);
      host::reset();
      host::script_uniforms({0.2, 0.7, 0.7, 0.2, 0.7, 0.2});
      GGM_CLASS comp(model);
      for (int i = 0; i < 6; i++) comp.AddObs(X, i);
      const Mat& prior = model.prior_scale;
      const double r =
          (j_g_decomposable(cand, prior, comp.D_post, model.delta, 6) - std::log(6.0)) -
          (j_g_decomposable(path, prior, comp.D_post, model.delta, 6) - std::log(5.0));
      ASSERT_LT(r, -0.5);
      ASSERT_GT(r, -30.0);
      const Mat D0 = comp.D_post;
      const Graph* before = comp.graph.get();

      host::reset();
      host::script_uniforms({0.1, std::exp(r) * factor});  // 0.1 picks pair (0,1)
      comp.UpdateG();
      EXPECT_EQ(host::calls(), (Names{"unif_rand", "unif_rand"}));
      if (factor > 1.0) {  // rejected: the very same graph, untouched
        EXPECT_EQ(comp.graph.get(), before);
        EXPECT_EQ(adjacency_of(comp.graph.get()),
                  (Adjacency{{0, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {0, 0, 1, 0}}));
        EXPECT_EQ(cliques_of(comp.graph.get()), (Sets{{0, 1}, {1, 2}, {2, 3}}));
        EXPECT_EQ(separators_of(comp.graph.get()), (Sets{{1}, {2}}));
      } else {
        EXPECT_EQ(adjacency_of(comp.graph.get()),
                  (Adjacency{{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 1}, {0, 0, 1, 0}}));
        EXPECT_EQ(cliques_of(comp.graph.get()), (Sets{{0}, {1, 2}, {2, 3}}));
        EXPECT_EQ(separators_of(comp.graph.get()), (Sets{{2}}));
      }
      // The statistics are not the move's business.
      EXPECT_EQ(comp.n_obs, 6);
      EXPECT_EQ(comp.D_post.data, D0.data);
    }
  }
  delete path;
  delete cand;
}

// The local criteria flag exactly the flips that a full search of every
// flipped graph accepts, on random decomposable graphs of every density
// (the fill-in of a random graph), several components included, and on
// more vertices than one word of bits holds; from kParallelScanVertices
// vertices on, also with the rows shared among three threads.
TEST_F(GraphMoves, LocalCriteriaAgreeWithTheFullSearch) {
  std::mt19937 rng(20261222);
  for (int p : {2, 3, 5, 8, 12, 20, 30, 70}) {
    for (double density : {0.05, 0.2, 0.4, 0.7, 0.95}) {
      for (int rep = 0; rep < (p > 64 ? 1 : 6); rep++) {
        std::bernoulli_distribution edge(density);
        Edges edges;
        for (int i = 0; i < p; i++)
          for (int j = i + 1; j < p; j++)
            if (edge(rng)) edges.push_back({i, j});
        Graph* G = make_graph(p, edges);
        TurnFillInGraph(G);
        ASSERT_EQ(G->GenerateAllCliques(), 1);
        const int m = p * (p - 1) / 2;
        std::vector<int> local(m), full(m);
        EXPECT_EQ(FindDecomposableNeighbors(G, local.data()),
                  FindDecomposableNeighborsBySearch(G, full.data()));
        EXPECT_EQ(local, full) << "p " << p << ", density " << density;
        if (p >= kParallelScanVertices) {
          std::vector<int> shared(m);
          EXPECT_EQ(FindDecomposableNeighbors(G, shared.data(), 3),
                    FindDecomposableNeighbors(G, local.data()));
          EXPECT_EQ(shared, full) << "p " << p << ", density " << density << ", 3 threads";
        }
        delete G;

      }
    }
  }
}

// The prior moves search without component labels once a toggle has made
// them stale: after every batch of moves the graph is still decomposable by
// the full search, in one word of bits and in more, and a dense prior ends
// denser than a sparse one.
TEST_F(GraphMoves, PriorMovesStayDecomposable) {
  const auto edges_of = [](const Graph* G) {
    int count = 0;
    for (int i = 0; i < G->nVertices; i++)
      for (int j = i + 1; j < G->nVertices; j++) count += G->Edge[i][j];
    return count;
  };
  for (int p : {5, 20, 70}) {
    std::vector<int> final_edges;
    for (double q : {0.1, 0.9}) {
      Graph* G = make_graph(p, {});
      ASSERT_EQ(G->GenerateAllCliques(), 1);
      int accepted = 0;
      for (int batch = 0; batch < 30; batch++) {
        const int before = edges_of(G);
        accepted += PriorFlipMoves(G, q, p);
        ASSERT_EQ(G->GenerateAllCliques(), 1) << "p " << p << ", q " << q;
        EXPECT_LE(std::abs(edges_of(G) - before), p);
      }
      EXPECT_GT(accepted, 0);
      final_edges.push_back(edges_of(G));
      delete G;
    }
    EXPECT_LT(final_edges[0], final_edges[1]) << "p " << p;
  }
}
