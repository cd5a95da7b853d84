#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ggm/ggm_component.h"
#include "ggm/model.h"
#include "ggm_test_util.h"
#include "test_host.h"

using namespace ggmtest;
using Names = std::vector<std::string>;

class GGMComponent : public HostTest {};

TEST_F(GGMComponent, NewComponentIsEmptyWithThePriorScale) {
  // Pairs (0,1), (0,2), (1,2): edge, no edge (0.5 is not below 0.5), edge.
  host::script_uniforms({0.2, 0.5, 0.4});
  const GgmModel model = GgmModel::defaults(3);
  GGM_CLASS comp(model);
  EXPECT_EQ(host::calls(), (Names{"unif_rand", "unif_rand", "unif_rand"}));
  EXPECT_EQ(comp.model, &model);
  EXPECT_EQ(comp.n_obs, 0);
  EXPECT_EQ(comp.dim, 3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(comp.mean[i], 0.0);
    EXPECT_EQ(comp.mu[i], 0.0);
    for (int j = 0; j < 3; j++) {
      EXPECT_EQ(comp.D_post.get(i, j), i == j ? 1.0 : 0.0);
      EXPECT_EQ(comp.K.get(i, j), i == j ? 1.0 : 0.0);
    }
  }
  EXPECT_EQ(adjacency_of(comp.graph.get()), (std::vector<std::vector<int>>{{0, 1, 0}, {1, 0, 1}, {0, 1, 0}}));
  EXPECT_EQ(cliques_of(comp.graph.get()), (Sets{{0, 1}, {1, 2}}));
  EXPECT_EQ(separators_of(comp.graph.get()), (Sets{{1}}));
}

TEST_F(GGMComponent, StartGraphAndScaleFollowTheModel) {
  // Edge probability 0.3: 0.25 is an edge, 0.3 and 0.35 are not.  The
  // statistics start from the prior scale; K from the identity whatever the
  // prior (it is only a placeholder until the first draw).
  GgmModel model = GgmModel::defaults(3);
  model.edge_prob = 0.3;
  model.prior_scale = make_mat({{2.0, 0.5, 0.0}, {0.5, 3.0, 0.1}, {0.0, 0.1, 4.0}});
  host::script_uniforms({0.25, 0.3, 0.35});
  GGM_CLASS comp(model);
  EXPECT_EQ(adjacency_of(comp.graph.get()), (std::vector<std::vector<int>>{{0, 1, 0}, {1, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(comp.D_post.data, model.prior_scale.data);
  EXPECT_EQ(comp.K.data, Mat::identity(3).data);
}

TEST_F(GGMComponent, StartGraphIsFilledInAndListed) {
  // Pair order (0,1) (0,2) (0,3) (1,2) (1,3) (2,3): the 4-cycle 0-1-2-3-0,
  // whose minimal fill-in adds the chord 1-3.
  host::script_uniforms({0.1, 0.9, 0.1, 0.1, 0.9, 0.1});
  const GgmModel model4 = GgmModel::defaults(4);
  GGM_CLASS comp(model4);
  EXPECT_EQ(host::calls().size(), 6u);
  EXPECT_EQ(adjacency_of(comp.graph.get()),
            (std::vector<std::vector<int>>{{0, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 1, 0}}));
  EXPECT_EQ(cliques_of(comp.graph.get()), (Sets{{0, 1, 3}, {1, 2, 3}}));
  EXPECT_EQ(separators_of(comp.graph.get()), (Sets{{1, 3}}));

  // One vertex: no pair, no draw, one clique.
  host::reset();
  const GgmModel model1 = GgmModel::defaults(1);
  GGM_CLASS single(model1);
  EXPECT_TRUE(host::log().empty());
  EXPECT_EQ(cliques_of(single.graph.get()), (Sets{{0}}));
}

// Graphs redrawn in one component again and again have the edges and lists
// of a fresh component (DrawStartGraph) or of a fresh one relisted by
// ListCliques (DrawCandidateGraph), from the same uniforms: decomposable
// draws, draws that need a fill (the 4-cycle), and a denser draw after a
// sparser one, so nothing of the last graph may linger.
TEST_F(GGMComponent, RedrawnGraphsMatchFreshComponents) {
  const GgmModel model = GgmModel::defaults(5);
  const std::vector<std::vector<double>> draws = {
      {0.1, 0.9, 0.9, 0.1, 0.1, 0.9, 0.9, 0.1, 0.9, 0.1},
      {0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9},
      {0.1, 0.9, 0.1, 0.9, 0.1, 0.9, 0.1, 0.9, 0.1, 0.1},
      {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1},
      {0.1, 0.9, 0.9, 0.9, 0.9, 0.1, 0.9, 0.9, 0.1, 0.1},
  };
  for (bool relisted : {false, true}) {
    host::reset();
    GGM_CLASS redrawn(model, false);
    EXPECT_TRUE(host::log().empty());
    for (const std::vector<double>& u : draws) {
      host::reset();
      host::script_uniforms(u);
      GGM_CLASS fresh(model);
      if (relisted) fresh.ListCliques();
      host::reset();
      host::script_uniforms(u);
      if (relisted)
        redrawn.DrawCandidateGraph();
      else
        redrawn.DrawStartGraph();
      EXPECT_EQ(host::calls(), Names(10, "unif_rand"));
      EXPECT_EQ(adjacency_of(redrawn.graph.get()), adjacency_of(fresh.graph.get()));
      EXPECT_EQ(cliques_of(redrawn.graph.get()), cliques_of(fresh.graph.get())) << relisted;
      EXPECT_EQ(separators_of(redrawn.graph.get()), separators_of(fresh.graph.get())) << relisted;
    }
  }
}

// A component reused for another graph (a split-merge launch's part) is
// the component a fresh copy of that graph makes: its lists, including the
// clique tree's edges, and its statistics, whatever it held before.
TEST_F(GGMComponent, ResetOnAGraphIsAFreshCopyOfIt) {
  const GgmModel model = GgmModel::defaults(5);
  // Two observations of five variables, column-major.
  const std::vector<double> rows = {0.3, 1.1, -1.2, 0.2, 2.5, -0.9, 0.7, 1.6, -0.4, 0.5};
  const Mat X(2, 5, rows.data());
  const std::vector<std::vector<double>> draws = {
      {0.1, 0.9, 0.9, 0.1, 0.1, 0.9, 0.9, 0.1, 0.9, 0.1},
      {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1},
      {0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9},
      {0.1, 0.9, 0.1, 0.9, 0.1, 0.9, 0.1, 0.9, 0.1, 0.1},
  };
  host::script_uniforms(draws[0]);
  GGM_CLASS reused(model);
  for (std::size_t d = 1; d < draws.size(); d++) {
    // The part as a launch leaves it: members, and its lists of another graph.
    reused.AddObs(X, 0);
    reused.AddObs(X, 1);
    host::reset();
    host::script_uniforms(draws[d]);
    const GGM_CLASS source(model);
    GGM_CLASS fresh(model, std::make_unique<Graph>(source.graph.get()));
    fresh.ListCliques();
    reused.ResetOn(*source.graph);
    const Graph& a = *reused.graph;
    const Graph& b = *fresh.graph;
    EXPECT_EQ(adjacency_of(&a), adjacency_of(&b)) << d;
    EXPECT_EQ(cliques_of(&a), cliques_of(&b)) << d;
    EXPECT_EQ(separators_of(&a), separators_of(&b)) << d;
    ASSERT_EQ(a.nTreeEdges, b.nTreeEdges) << d;
    for (int e = 0; e < a.nTreeEdges; e++) {
      EXPECT_EQ(a.TreeEdgeA[e], b.TreeEdgeA[e]) << d;
      EXPECT_EQ(a.TreeEdgeB[e], b.TreeEdgeB[e]) << d;
    }
    EXPECT_EQ(reused.n_obs, 0);
    EXPECT_EQ(reused.mean, fresh.mean);
    EXPECT_EQ(reused.mu, fresh.mu);
    EXPECT_EQ(reused.D_post.data, fresh.D_post.data);
    EXPECT_EQ(reused.K.data, fresh.K.data);
    EXPECT_FALSE(reused.factors.valid());
    // And the same statistics after the same members.
    for (GGM_CLASS* c : {&reused, &fresh}) c->AddObs(X, 1);
    EXPECT_EQ(reused.D_post.data, fresh.D_post.data);
  }
}

// ListCliques fills a graph written from outside before listing it, and
// lists a decomposable one as it is; either way the lists are those of the
// search on the filled graph.
TEST_F(GGMComponent, ListCliquesFillsAGraphThatNeedsIt) {
  const GgmModel model = GgmModel::defaults(5);
  GGM_CLASS comp(model, false);
  struct Case {
    std::vector<std::vector<int>> pairs;
    std::vector<std::vector<int>> adjacency;
    Sets cliques, separators;
  };
  const std::vector<Case> cases = {
      // The 4-cycle 0-1-2-3-0 gets the chord 1-3; 4 stays alone.
      {{{0, 1}, {1, 2}, {2, 3}, {3, 0}},
       {{0, 1, 0, 1, 0}, {1, 0, 1, 1, 0}, {0, 1, 0, 1, 0}, {1, 1, 1, 0, 0}, {0, 0, 0, 0, 0}},
       {{0, 1, 3}, {1, 2, 3}, {4}},
       {{1, 3}}},
      // A path is decomposable: no fill.
      {{{0, 1}, {1, 2}, {3, 4}},
       {{0, 1, 0, 0, 0}, {1, 0, 1, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 0, 0, 1}, {0, 0, 0, 1, 0}},
       {{0, 1}, {1, 2}, {3, 4}},
       {{1}}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 5; i++)
      for (int j = 0; j < 5; j++) comp.graph->Edge[i][j] = 0;
    for (const std::vector<int>& e : c.pairs) {
      comp.graph->Edge[e[0]][e[1]] = 1;
      comp.graph->Edge[e[1]][e[0]] = 1;
    }
    comp.ListCliques();
    EXPECT_EQ(adjacency_of(comp.graph.get()), c.adjacency);
    EXPECT_EQ(cliques_of(comp.graph.get()), c.cliques);
    EXPECT_EQ(separators_of(comp.graph.get()), c.separators);
  }
  EXPECT_TRUE(host::log().empty());
}

class GGMStatistics : public HostTest {
 protected:
  // Rows a, b, c of a 3 x 2 data matrix (column-major).
  Mat X{3, 2, std::vector<double>{1.5, -0.5, 4.0, 2.0, 3.0, -1.0}.data()};
  const GgmModel model = GgmModel::defaults(2);
  std::unique_ptr<GGM_CLASS> comp;
  void SetUp() override {
    HostTest::SetUp();
    host::script_uniforms({0.9});
    comp = std::make_unique<GGM_CLASS>(model);
  }
};

TEST_F(GGMStatistics, TwoRowsGiveMeanAndScatter) {
  comp->AddObs(X, 0);  // a = (1.5, 2)
  comp->AddObs(X, 1);  // b = (-0.5, 3)
  EXPECT_EQ(comp->n_obs, 2);
  EXPECT_DOUBLE_EQ(comp->mean[0], 0.5);
  EXPECT_DOUBLE_EQ(comp->mean[1], 2.5);
  // I + (a - b)(a - b)^T / 2 with a - b = (2, -1).
  const double want[2][2] = {{1.0 + 2.0, -1.0}, {-1.0, 1.0 + 0.5}};
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) EXPECT_NEAR(comp->D_post.get(i, j), want[i][j], 1e-14);
}

// The scale behind the graph move and the parameter draw: D_post itself
// without the mean term, else D_post + (n k0 / (n + k0)) (mean - m0)(mean - m0)^T.
TEST_F(GGMStatistics, PosteriorScaleCarriesTheMeanTermWhenAsked) {
  comp->AddObs(X, 0);
  comp->AddObs(X, 1);  // mean (0.5, 2.5)
  Mat scratch(0, 0);
  EXPECT_EQ(&comp->PosteriorScale(scratch), &comp->D_post);

  GgmModel full = GgmModel::defaults(2);
  full.mean_term = true;
  full.kappa0 = 2.0;
  full.prior_mean = {1.5, 0.5};
  comp->model = &full;
  const Mat& Dn = comp->PosteriorScale(scratch);
  const double c = 2 * 2.0 / (2 + 2.0);  // n k0 / (n + k0) = 1
  const double d[2] = {0.5 - 1.5, 2.5 - 0.5};
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++)
      EXPECT_NEAR(Dn.get(i, j), comp->D_post.get(i, j) + c * d[i] * d[j], 1e-14);
  comp->model = &model;
}

TEST_F(GGMStatistics, DropUndoesAdd) {
  comp->AddObs(X, 0);
  comp->AddObs(X, 2);
  const double mean0[2] = {comp->mean[0], comp->mean[1]};
  const Mat D0 = comp->D_post;

  comp->AddObs(X, 1);
  comp->DropObs(X, 1);
  EXPECT_EQ(comp->n_obs, 2);
  for (int i = 0; i < 2; i++) {
    EXPECT_NEAR(comp->mean[i], mean0[i], 1e-14);
    for (int j = 0; j < 2; j++) EXPECT_NEAR(comp->D_post.get(i, j), D0.get(i, j), 1e-13);
  }
  // Dropping an earlier member leaves the statistics of the others.
  comp->AddObs(X, 1);
  comp->DropObs(X, 0);
  GGM_CLASS other(model);
  other.AddObs(X, 2);
  other.AddObs(X, 1);
  for (int i = 0; i < 2; i++) {
    EXPECT_NEAR(comp->mean[i], other.mean[i], 1e-14);
    for (int j = 0; j < 2; j++) EXPECT_NEAR(comp->D_post.get(i, j), other.D_post.get(i, j), 1e-13);
  }
}

TEST_F(GGMStatistics, DroppingTheLastMemberZeroesTheMean) {
  comp->AddObs(X, 2);
  comp->DropObs(X, 2);
  EXPECT_EQ(comp->n_obs, 0);
  EXPECT_EQ(comp->mean[0], 0.0);
  EXPECT_EQ(comp->mean[1], 0.0);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) EXPECT_NEAR(comp->D_post.get(i, j), i == j ? 1.0 : 0.0, 1e-13);
  EXPECT_EQ(host::draws().size(), 1u);  // only the start graph's draw
}

// Pooling two components gives the statistics of adding all their members
// to one, for either split of the rows; the graph stays the pooled one's.
TEST_F(GGMStatistics, PoolingMatchesAddingEveryMember) {
  GGM_CLASS all(model, false);
  for (int i = 0; i < 3; i++) all.AddObs(X, i);
  for (int first : {0, 1, 2}) {
    GGM_CLASS a(model, false), b(model, false);
    for (int i = 0; i < 3; i++) (i == first ? a : b).AddObs(X, i);
    const int edge = comp->graph->Edge[0][1];
    comp->Pool(a, b);
    EXPECT_EQ(comp->n_obs, 3);
    EXPECT_EQ(comp->graph->Edge[0][1], edge);
    EXPECT_FALSE(comp->terms.valid);
    for (int i = 0; i < 2; i++) {
      EXPECT_NEAR(comp->mean[i], all.mean[i], 1e-14);
      for (int j = 0; j < 2; j++)
        EXPECT_NEAR(comp->D_post.get(i, j), all.D_post.get(i, j), 1e-13) << "first " << first;
    }
  }
}

// Deferred additions reach the scatter of ordinary ones once settled, with
// or without factors to carry them; without factors they settle at once.
TEST_F(GGMStatistics, DeferredAdditionsSettleToTheScatter) {
  GGM_CLASS all(model, false);
  for (int i = 0; i < 3; i++) all.AddObs(X, i);
  for (bool with_factors : {true, false}) {
    GGM_CLASS part(model, false);
    part.ListCliques();
    if (with_factors) {
      ASSERT_TRUE(part.factors.Refresh(*part.graph, part.D_post, 0));
    }
    for (int i = 0; i < 3; i++) part.AddObsDeferred(X, i);
    EXPECT_EQ(part.n_obs, 3);
    if (with_factors) {
      EXPECT_TRUE(part.factors.valid());
      EXPECT_EQ(part.D_post.get(0, 0), model.prior_scale.get(0, 0));  // still waiting
    }
    part.SettleScatter(X);
    for (int i = 0; i < 2; i++) {
      EXPECT_NEAR(part.mean[i], all.mean[i], 1e-14);
      for (int j = 0; j < 2; j++)
        EXPECT_NEAR(part.D_post.get(i, j), all.D_post.get(i, j), 1e-13) << with_factors;
    }
  }
}

// Statistics formed afresh from a list of rows match adding them one by one,
// and no rows give the prior scale and a zero mean.
// Restating the rows that formed the statistics keeps them; any other
// update in between (here a member dropped and added again, which rounds
// otherwise) makes the next Restate form them afresh.
TEST_F(GGMStatistics, RestatingTheSameRowsKeepsOnlyUntouchedStatistics) {
  // Four observations of two variables, column-major.
  const std::vector<double> values = {0.1, 0.7, 1.0 / 7.0, -1.3, 1.0 / 3.0, -2.9, 0.3, 0.01};
  const Mat Y(4, 2, values.data());
  const std::vector<int> rows = {0, 1, 2, 3};
  comp->Restate(Y, rows);
  const std::vector<double> mean = comp->mean;
  const std::vector<double> scatter = comp->D_post.data;
  comp->n_obs = 2;  // the label sweep moves members by their counts alone
  comp->Restate(Y, rows);
  EXPECT_EQ(comp->n_obs, 4);
  EXPECT_EQ(comp->D_post.data, scatter);
  comp->DropObs(Y, 1);
  comp->AddObs(Y, 1);
  ASSERT_NE(comp->D_post.data, scatter);  // the running update rounds otherwise
  comp->Restate(Y, rows);
  EXPECT_EQ(comp->mean, mean);
  EXPECT_EQ(comp->D_post.data, scatter);
}

TEST_F(GGMStatistics, RestatedStatisticsMatchAddingTheRows) {
  GGM_CLASS added(model, false);
  added.AddObs(X, 2);
  added.AddObs(X, 0);
  comp->AddObs(X, 1);
  comp->Restate(X, {2, 0});
  EXPECT_EQ(comp->n_obs, 2);
  EXPECT_FALSE(comp->terms.valid);
  for (int i = 0; i < 2; i++) {
    EXPECT_NEAR(comp->mean[i], added.mean[i], 1e-14);
    for (int j = 0; j < 2; j++) EXPECT_NEAR(comp->D_post.get(i, j), added.D_post.get(i, j), 1e-13);
  }
  comp->Restate(X, {});
  EXPECT_EQ(comp->n_obs, 0);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(comp->mean[i], 0.0);
    for (int j = 0; j < 2; j++) EXPECT_EQ(comp->D_post.get(i, j), model.prior_scale.get(i, j));
  }
}
