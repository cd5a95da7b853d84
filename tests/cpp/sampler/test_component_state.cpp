#include "sampler/component_state.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ggm/model.h"
#include "test_host.h"

namespace {

// The shared base alone, its list operations made reachable.
struct BareState : ComponentState {
  BareState(const double* data, int n, GgmModel model) : ComponentState(data, n, std::move(model)) {}
  using ComponentState::append;
  using ComponentState::new_component;
  using ComponentState::populate;
  using ComponentState::remove;
};

// Four observations of dimension 2, column-major.
const double kData[] = {0.5, -1.0, 1.5, 0.3, 0.2, 0.8, -0.4, 1.1};

GgmModel three_components() {
  GgmModel model = GgmModel::defaults(2);
  model.n_start = 3;
  return model;
}

}  // namespace

class ComponentStateTest : public HostTest {};

TEST_F(ComponentStateTest, PopulatePreparesEachComponentAsItIsMadeThenDrawsTheLabels) {
  // Graphs: 0.2 (edge), 0.7, 0.2; labels rand_int(3) of 0.9, 0.1, 0.5, 0.9.
  host::script_uniforms({0.2, 0.7, 0.2, 0.9, 0.1, 0.5, 0.9});
  BareState s(kData, 4, three_components());
  EXPECT_EQ(s.dim, 2);
  EXPECT_EQ(s.xi, std::vector<int>(4, -1));
  std::vector<const GGM_CLASS*> prepared;
  std::vector<size_t> calls_before;
  s.populate([&](GGM_CLASS& c) {
    prepared.push_back(&c);
    calls_before.push_back(host::log().size());
  }, nullptr);
  ASSERT_EQ(s.n_comp, 3);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(prepared[k], s.comps[k].get());
    EXPECT_EQ(s.comps[k]->model, &s.model);
  }
  EXPECT_EQ(calls_before, (std::vector<size_t>{1, 2, 3}));  // each after its own graph
  EXPECT_EQ(s.xi, (std::vector<int>{2, 0, 1, 2}));
  const int members[] = {1, 1, 2};
  for (int k = 0; k < 3; k++) EXPECT_EQ(s.comps[k]->n_obs, members[k]);
  EXPECT_DOUBLE_EQ(s.comps[2]->mean[1], (0.2 + 1.1) / 2);
}

TEST_F(ComponentStateTest, AGivenStartPlacesEveryObservationWithoutADraw) {
  BareState s(kData, 4, three_components());
  const int start[] = {1, 1, 0, 2};
  s.populate([](GGM_CLASS&) {}, start);
  // Only the three graphs' uniforms: none for the placement.
  EXPECT_EQ(host::draw_names(), std::vector<std::string>(3, "unif_rand"));
  EXPECT_EQ(s.xi, (std::vector<int>{1, 1, 0, 2}));
  const int members[] = {1, 2, 1};
  for (int k = 0; k < 3; k++) EXPECT_EQ(s.comps[k]->n_obs, members[k]);
  EXPECT_DOUBLE_EQ(s.comps[1]->mean[0], (0.5 + -1.0) / 2);
}

TEST_F(ComponentStateTest, RemoveLowersTheLabelsAboveAndAppendListsLast) {
  host::script_uniforms({0.2, 0.7, 0.2, 0.9, 0.1, 0.5, 0.9});
  BareState s(kData, 4, three_components());
  s.populate([](GGM_CLASS&) {}, nullptr);
  const GGM_CLASS* c0 = s.comps[0].get();
  const GGM_CLASS* c2 = s.comps[2].get();
  // Observation 2, component 1's only member, is being redrawn: its mark
  // stays, the labels of component 2 drop to 1, those of component 0 stay.
  s.xi[2] = -1;
  s.remove(1);
  ASSERT_EQ(s.n_comp, 2);
  EXPECT_EQ(s.comps[0].get(), c0);
  EXPECT_EQ(s.comps[1].get(), c2);
  EXPECT_EQ(s.xi, (std::vector<int>{1, 0, -1, 1}));

  std::unique_ptr<GGM_CLASS> fresh = s.new_component();
  const GGM_CLASS* raw = fresh.get();
  EXPECT_EQ(&s.append(std::move(fresh)), raw);
  EXPECT_EQ(s.n_comp, 3);
  EXPECT_EQ(s.comps[2].get(), raw);
}

namespace {

// A model of dimension p with a prior mean, weight and degrees of freedom
// away from the defaults and, with dense_scale, a prior scale that is not
// diagonal; rules sound, the kept factors as asked.
GgmModel predictive_model(int p, bool dense_scale, bool cached) {
  GgmModel model = GgmModel::defaults(p);
  model.rules = SamplerRules::sound();
  model.rules.cached_factors = cached;
  model.delta = 4.5;
  model.kappa0 = 0.3;
  for (int j = 0; j < p; j++) model.prior_mean[j] = 0.25 * (j % 3) - 0.2;
  for (int b = 0; b < p; b++)
    for (int a = 0; a < p; a++)
      model.prior_scale.set(a, b, a == b ? 1.5 : (dense_scale ? 0.4 / (1 + std::abs(a - b)) : 0.0));
  return model;
}

// n x p observations, column-major, in three shifted groups.
std::vector<double> grouped_data(int n, int p, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(n) * p);
  for (int j = 0; j < p; j++)
    for (int i = 0; i < n; i++) x[i + static_cast<std::size_t>(j) * n] = normal(gen) + 3.0 * (i % 3);
  return x;
}

// A component on the decomposable fill of a random graph with edge
// probability q, the same for the same seed.
GGM_CLASS& component_on(BareState& s, double q, unsigned seed) {
  GGM_CLASS& c = s.append(std::make_unique<GGM_CLASS>(s.model, false));
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  for (int a = 0; a < s.dim; a++)
    for (int b = a + 1; b < s.dim; b++)
      c.graph->Edge[a][b] = c.graph->Edge[b][a] = unif(gen) < q ? 1 : 0;
  c.ListCliques();
  return c;
}

// A case of the density comparisons below.
struct PredictiveCase {
  int p;
  double edge_prob;
  bool dense_scale;
};

// Grouped data of n rows twice: under the plain densities and under kept
// factors, each state with one component on the same random graph.
struct PlainAndKept {
  std::vector<double> x;
  BareState plain, kept;
  GGM_CLASS& a;  // plain's component
  GGM_CLASS& b;  // kept's
  PlainAndKept(int n, const PredictiveCase& c, unsigned data_seed, unsigned graph_seed)
      : x(grouped_data(n, c.p, data_seed)),
        plain(x.data(), n, predictive_model(c.p, c.dense_scale, false)),
        kept(x.data(), n, predictive_model(c.p, c.dense_scale, true)),
        a(component_on(plain, c.edge_prob, graph_seed)),
        b(component_on(kept, c.edge_prob, graph_seed)) {}
};

}  // namespace

// The densities from kept factors against every block factored afresh, on
// the same components through a long run of members joining and leaving
// (the downdates the hardest part), on graphs from empty to complete and
// prior scales diagonal and dense.
TEST_F(ComponentStateTest, KeptFactorsGiveThePlainPredictiveDensities) {
  // p = 16 at q = 0.7: cliques that lead with separators of eight and
  // more vertices.
  const PredictiveCase cases[] = {{1, 0.0, false}, {3, 1.0, true},  {6, 0.0, true},
                                  {8, 0.4, false}, {12, 0.3, true}, {16, 0.7, true},
                                  {20, 0.15, false}};
  const int n = 90;
  for (const PredictiveCase& c : cases) {
    SCOPED_TRACE("p = " + std::to_string(c.p) + ", q = " + std::to_string(c.edge_prob));
    PlainAndKept both(n, c, 7u + c.p, 11u);
    BareState& plain = both.plain;
    BareState& kept = both.kept;
    GGM_CLASS& a = both.a;
    GGM_CLASS& b = both.b;
    double worst = 0.0;
    auto compare = [&](int i) {
      const double want = plain.LogPredictive(i, a);
      const double got = kept.LogPredictive(i, b);
      ASSERT_TRUE(std::isfinite(want));
      worst = std::max(worst, std::abs(got - want) / std::max(1.0, std::abs(want)));
    };
    std::mt19937 gen(3u);
    // Members join one by one, every density scored on the way; then all
    // but three leave in a shuffled order.
    for (int i = 0; i < n; i++) {
      compare((i * 37 + 5) % n);
      a.AddObs(plain.X, i);
      b.AddObs(kept.X, i);
    }
    std::vector<int> order(n);
    for (int i = 0; i < n; i++) order[i] = i;
    std::shuffle(order.begin(), order.end(), gen);
    // Each leaver is also weighed against its component without it while it
    // is still a member, the factors read and not downdated.
    double worst_leaving = 0.0;
    int lost = 0;
    for (int t = 0; t < n - 3; t++) {
      const double leaving = kept.ScoreLeaving(order[t], b);
      a.DropObs(plain.X, order[t]);
      b.DropObs(kept.X, order[t]);
      compare(order[t]);
      const double want = plain.LogPredictive(order[t], a);
      if (std::isnan(leaving))
        lost++;
      else
        worst_leaving = std::max(worst_leaving, std::abs(leaving - want) / std::max(1.0, std::abs(want)));
    }
    EXPECT_TRUE(b.factors.valid());
    EXPECT_LT(worst, 1e-10);
    EXPECT_LT(worst_leaving, 1e-10);
    EXPECT_EQ(lost, 0);
  }
}

// A component without members is scored from the prior scale alone: block
// by block on the spot under a full scale, by sums under a diagonal one, and
// through the kept factors when a clique is too large.  Every row's density
// must be the plain one, through LogPredictive and ScorePredictive alike.
TEST_F(ComponentStateTest, EmptyComponentsGiveThePlainPredictiveDensities) {
  // p = 16 complete: one clique above the size scored on the spot.
  const PredictiveCase cases[] = {{1, 0.0, true},  {4, 1.0, true},  {7, 0.4, true},
                                  {9, 0.5, false}, {16, 1.0, true}, {25, 0.2, true}};
  const int n = 40;
  for (const PredictiveCase& c : cases) {
    SCOPED_TRACE("p = " + std::to_string(c.p) + ", q = " + std::to_string(c.edge_prob));
    PlainAndKept both(n, c, 3u + c.p, 13u);
    both.kept.PreparePredictive(both.b);
    ComponentState::PredictiveScratch scratch;
    for (int i = 0; i < n; i++) {
      const double want = both.plain.LogPredictive(i, both.a);
      ASSERT_TRUE(std::isfinite(want));
      const double tol = 1e-11 * std::max(1.0, std::abs(want));
      EXPECT_NEAR(both.kept.LogPredictive(i, both.b), want, tol);
      EXPECT_NEAR(both.kept.ScorePredictive(i, both.b, scratch), want, tol);
    }
  }
}

// A separator is factored as the leading block of the child clique its
// tree edge names, and on its own when the edge is not the lists' (lists
// loaded without their tree): the densities are the same either way.
TEST_F(ComponentStateTest, KeptFactorsHoldWhateverTheTreeEdgesName) {
  const int n = 40;
  for (const int shift : {0, 1, 3}) {
    SCOPED_TRACE("tree edges shifted by " + std::to_string(shift));
    PlainAndKept both(n, {12, 0.35, true}, 5u, 21u);
    BareState& plain = both.plain;
    BareState& kept = both.kept;
    GGM_CLASS& a = both.a;
    GGM_CLASS& b = both.b;
    ASSERT_GT(b.graph->nSeparators, 2);
    for (int k = 0; k < b.graph->nTreeEdges; k++)
      b.graph->TreeEdgeA[k] = (b.graph->TreeEdgeA[k] + shift) % b.graph->nCliques;
    for (int i = 0; i < n; i++) {
      if (i % 3 == 0) {
        EXPECT_NEAR(kept.LogPredictive(i, b), plain.LogPredictive(i, a), 1e-10);
      }
      a.AddObs(plain.X, i);
      b.AddObs(kept.X, i);
    }
  }
}

// Every change of the graph makes the next density refactor the blocks of
// the new graph: a stale factor on the old lists would be caught here.
TEST_F(ComponentStateTest, KeptFactorsFollowTheGraph) {
  const int n = 30;
  const int p = 7;
  const std::vector<double> x = grouped_data(n, p, 5u);
  BareState plain(x.data(), n, predictive_model(p, true, false));
  BareState kept(x.data(), n, predictive_model(p, true, true));
  GGM_CLASS& a = component_on(plain, 0.3, 2u);
  GGM_CLASS& b = component_on(kept, 0.3, 2u);
  for (int i = 0; i < n; i += 2) {
    a.AddObs(plain.X, i);
    b.AddObs(kept.X, i);
  }
  EXPECT_NEAR(kept.LogPredictive(1, b), plain.LogPredictive(1, a), 1e-10);
  for (unsigned seed : {4u, 9u, 13u}) {
    for (GGM_CLASS* c : {&a, &b}) {
      std::mt19937 gen(seed);
      std::uniform_real_distribution<double> unif(0.0, 1.0);
      for (int u = 0; u < p; u++)
        for (int v = u + 1; v < p; v++) c->graph->Edge[u][v] = c->graph->Edge[v][u] = unif(gen) < 0.5;
      c->ListCliques();
    }
    EXPECT_FALSE(b.factors.valid());
    EXPECT_NEAR(kept.LogPredictive(3, b), plain.LogPredictive(3, a), 1e-10);
  }
}

// The densities of one observation under many wide components, scored at
// once on one thread and on three (enough solves for the team to start),
// are LogPredictive's, double for double.
TEST_F(ComponentStateTest, ScoringManyComponentsAtOnceGivesEachDensityOnAnyThreadCount) {
  const int n = 40;
  const int p = 60;
  const int count = 20;
  const std::vector<double> x = grouped_data(n, p, 21u);
  for (int threads : {1, 3}) {
    SCOPED_TRACE("threads = " + std::to_string(threads));
    GgmModel model = predictive_model(p, true, true);
    model.threads = threads;
    BareState s(x.data(), n, model);
    std::vector<const GGM_CLASS*> list;
    long work = 0;
    for (int k = 0; k < count; k++) {
      GGM_CLASS& c = component_on(s, 1.0, 1u);
      for (int i = k % 3; i < n; i += 3 + k % 2) c.AddObs(s.X, i);
      list.push_back(&c);
      s.PreparePredictive(c);
      work += c.factors.work();
    }
    EXPECT_GE(work, ComponentState::kParallelScoreWork);
    std::vector<double> out(count);
    s.ScorePredictives(7, list.data(), count, out.data());
    for (int k = 0; k < count; k++) EXPECT_EQ(out[k], s.LogPredictive(7, *list[k])) << k;
  }
}
