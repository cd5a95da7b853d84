// The HDP-HMM rule of the infinite HMM (model.rules.hdp_hmm): transition
// weights, table counts and top-level weights against hand-computed values,
// and the sampler's handling of emptied and new states.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ggm/model.h"
#include "ihmm/ihmm_state.h"
#include "ihmm/transitions.h"
#include "log_stirling.h"
#include "transition_reference.h"
#include "test_host.h"

namespace {

// T = 4, p = 2, column-major.
const double kSeries[] = {0.5, -1.0, 1.5, 0.3, 0.2, 0.8, -0.4, 1.1};
const double kTiny = 1e-300;      // selects the first option
const double kTop = 1.0 - 1e-15;  // selects the last, the new state

GgmModel hdp_model(int p, int k) {
  GgmModel model = GgmModel::defaults(p);
  model.rules = SamplerRules::sound();
  // One uniform per table count, from the fixture's Stirling table, so that
  // the draws can be scripted; seating is checked in test_transitions.
  model.rules.seated_table_counts = false;
  model.n_start = k;
  return model;
}

using host::Expected;

}  // namespace

class HdpHmm : public HostTest, protected LogStirling {
 protected:
  HdpHmm() : LogStirling(8) {}
};

struct WeightCase {
  const char* what;
  std::vector<int> z;
  int t;
  int k;
  double expected;
};

// Each weight from the model: z(1) ~ beta, z(t) | z(t-1) ~ pi_z(t-1), every
// pi_j ~ DP(a, beta) integrated out, counts without step t.
TEST_F(HdpHmm, TransitionWeights) {
  const double a = 0.8;
  const std::vector<double> b = {0.3, 0.2, 0.1, 0.4};  // K = 3, b[3] the rest
  const int K = 3;
  const std::vector<WeightCase> cases = {
      {"T = 1", {-1}, 0, 1, b[1]},
      {"T = 1, new state", {-1}, 0, K, b[3]},
      // First step: b_k (n(k,l) + a b_l) / (n(k.) + a), l = z(2).
      {"first, no counts", {-1, 1}, 0, 0, b[0] * b[1]},
      {"first, no counts, k = l", {-1, 1}, 0, 1, b[1] * b[1]},
      // 1->0, 0->1, 1->1: n(0.) = 1, n(1.) = 2 with its self-transition.
      {"first, k != l", {-1, 1, 0, 1, 1}, 0, 0, b[0] * (1 + a * b[1]) / (1 + a)},
      {"first, k = l", {-1, 1, 0, 1, 1}, 0, 1, b[1] * (1 + a * b[1]) / (2 + a)},
      {"first, new state", {-1, 1, 0, 1, 1}, 0, K, b[3] * b[1]},
      // Last step: n(j,k) + a b_k; 0->1, 1->1, 1->0 and j = 0.
      {"last, seen pair", {0, 1, 1, 0, -1}, 4, 1, 1 + a * b[1]},
      {"last, unseen pair", {0, 1, 1, 0, -1}, 4, 0, a * b[0]},
      {"last, new state", {0, 1, 1, 0, -1}, 4, K, a * b[3]},
      // Interior, j = l = 0: n(0,1) = 2, n(1,0) = 1, n(1,1) = 1, n(0.) = 2,
      // n(1.) = 2.
      {"interior, j = k = l", {0, 1, 0, -1, 0, 1, 1}, 3, 0,
       a * b[0] * (a * b[0] + 1) / (2 + a + 1)},
      {"interior, k != j = l", {0, 1, 0, -1, 0, 1, 1}, 3, 1,
       (2 + a * b[1]) * (1 + a * b[0]) / (2 + a)},
      {"interior, a state without transitions", {0, 1, 0, -1, 0, 1, 1}, 3, 2, a * b[2] * b[0]},
      {"interior, new state", {0, 1, 0, -1, 0, 1, 1}, 3, K, a * b[3] * b[0]},
      // Interior, j = 0, l = 1: n(0,1) = 1, n(1,0) = 2, n(1,1) = 1, n(0.) = 1,
      // n(1.) = 3 (the self-transition counts in the row).
      {"interior, j = k != l", {0, 1, 0, -1, 1, 1, 0}, 3, 0,
       a * b[0] * (1 + a * b[1]) / (1 + a + 1)},
      {"interior, j != k = l", {0, 1, 0, -1, 1, 1, 0}, 3, 1,
       (1 + a * b[1]) * (1 + a * b[1]) / (3 + a)},
      {"interior, new state, l = 1", {0, 1, 0, -1, 1, 1, 0}, 3, K, a * b[3] * b[1]},
      // Next to the first step: the label before the gap is the predecessor.
      {"interior at t = 1", {1, -1, 0, 0}, 1, 0, a * b[0] * (1 + a * b[0]) / (1 + a)},
      {"before the series", {0, 1, 2}, -1, 0, -1.0},
      {"after the series, new state", {0, 1, 2}, 3, K, -1.0},
  };
  for (const WeightCase& c : cases) {
    SCOPED_TRACE(c.what);
    const double got = transition_coefficient(c.z.data(), static_cast<int>(c.z.size()), c.t, c.k,
                                              K, b.data(), a, true);
    EXPECT_DOUBLE_EQ(got, c.expected);
  }
  EXPECT_TRUE(host::log().empty());
}

// Labels 0 1 0 1 1 2 give n(0,1) = 2 and n(1,0) = n(1,1) = n(1,2) = 1; the
// draw near 1 seats the two customers of (0, 1) at two tables.  The HDP-HMM
// sums the columns and adds the first state's table; an empty pair has no
// table.  chordmix 0.1.0 gave every empty pair a table and summed rows.
TEST_F(HdpHmm, TableCountsAndTopLevelWeights) {
  const int z[] = {0, 1, 0, 1, 1, 2};
  TransitionCounts counts;
  counts.Build(z, 6, 3);
  const double beta[] = {0.3, 0.3, 0.2, 0.2};
  struct Case {
    bool hdp;
    std::vector<int> row, column;
    int total;
    std::vector<double> dirichlet;
  };
  const std::vector<Case> cases = {
      {true, {2, 3, 0}, {1, 3, 1}, 5, {2, 3, 1, 0.7}},
      {false, {4, 3, 3}, {3, 4, 3}, 10, {4, 3, 3, 0.7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hdp);
    host::reset();
    host::script_uniforms({kTop, 0.5, 0.5, 0.5});
    const TableCounts m = draw_table_counts(counts, 3, 1.5, beta, c.hdp, stirling);
    EXPECT_EQ(m.row, c.row);
    EXPECT_EQ(m.column, c.column);
    EXPECT_EQ(m.total, c.total);
    // One uniform per pair with customers, none for an empty one.
    EXPECT_EQ(host::calls(), std::vector<std::string>(4, "unif_rand"));
    EXPECT_EQ(top_level_dirichlet(m, z[0], 0.7, c.hdp), c.dirichlet);
  }
}

// Labels 0 1 2 0 1 2 give n(0,1) = n(1,2) = 2 and n(2,0) = 1.  One set of
// tables serves alpha, gamma and beta: m(0,1) = 2, m(1,2) = 1, m(2,0) = 1,
// M = 4 (no table for the six empty pairs); gamma sees M + 1 customers, the
// first state's draw among them, and beta's Dirichlet has the column sums
// 1, 2, 1 plus that draw's 1 in state 0.
TEST_F(HdpHmm, ConcentrationsAndWeightsShareOneSetOfTables) {
  const double series[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1};
  const int start[] = {0, 1, 2, 0, 1, 2};
  GgmModel model = hdp_model(2, 3);
  model.alpha.prior = {2.0, 0.5};
  model.gamma.prior = {3.0, 2.0};
  iHMMState s(series, 6, model, start);
  s.stirling = stirling;
  s.gamma = 0.5;
  host::reset();
  host::script_uniforms({kTop, kTiny, 0.5, 0.99});
  host::script_betas({0.5, 0.5, 0.5, 0.2});
  host::script_binoms({0, 1, 1});
  host::script_gammas({3.0, 0.8, 1, 1, 1, 5});
  s.UpdateAlpha();
  s.UpdateGamma();

  const double L = 3 * std::log(0.5);
  const double eta_scale = 1 / (2.0 - std::log(0.2));
  std::vector<Expected> expected(3, {"unif_rand", {}});
  expected.insert(expected.end(), {{"Rf_rbeta", {2.0, 2.0}},
                                   {"Rf_rbinom", {1.0, 2.0 / 3.0}},
                                   {"Rf_rbeta", {2.0, 2.0}},
                                   {"Rf_rbinom", {1.0, 2.0 / 3.0}},
                                   {"Rf_rbeta", {2.0, 1.0}},
                                   {"Rf_rbinom", {1.0, 0.5}},
                                   {"Rf_rgamma", {2.0 + 4 - 2, 1 / (0.5 - L)}},
                                   {"Rf_rbeta", {1.5, 5.0}},
                                   {"unif_rand", {}},
                                   {"Rf_rgamma", {3.0 + 3 - 1, eta_scale}}});
  for (double shape : {2.0, 2.0, 1.0, 0.8}) expected.push_back({"Rf_rgamma", {shape, 1.0}});
  host::expect_calls(expected, 1e-15);
  EXPECT_EQ(s.alpha, 3.0);
  EXPECT_EQ(s.gamma, 0.8);
  const double beta[] = {0.125, 0.125, 0.125, 0.625};
  for (int k = 0; k <= 3; k++) EXPECT_DOUBLE_EQ(s.beta[k], beta[k]);

  // Without an UpdateAlpha since the labels changed, UpdateGamma draws its
  // own tables: one uniform per pair with customers.
  s.UpdateXi();
  TransitionCounts counts;
  counts.Build(s.xi.data(), 6, s.n_comp);
  int pairs = 0;
  for (int j = 0; j < s.n_comp; j++)
    for (int k = 0; k < s.n_comp; k++) pairs += counts.at(j, k) > 0;
  host::reset();
  s.UpdateGamma();
  EXPECT_EQ(host::count("unif_rand"), pairs);
}

// Start states without a time step are unseen states: removed, their
// weights in the rest.  Labels 0 0 1 1 of five states (see test_ihmm_state).
TEST_F(HdpHmm, StartDropsEmptyStates) {
  host::script_uniforms({0.2, 0.7, 0.2, 0.7, 0.2, 0.1, 0.1, 0.3, 0.3});
  iHMMState s(kSeries, 4, hdp_model(2, 5));
  s.stirling = stirling;
  EXPECT_EQ(s.n_comp, 2);
  EXPECT_EQ(s.xi, (std::vector<int>{0, 0, 1, 1}));
  const double sixth = 1.0 / 6;
  EXPECT_EQ(s.beta.size(), 3u);
  EXPECT_DOUBLE_EQ(s.beta[0], sixth);
  EXPECT_DOUBLE_EQ(s.beta[1], sixth);
  EXPECT_DOUBLE_EQ(s.beta[2], 4 * sixth);
}

// Start 0 1 1 1 in two states, beta = 1/3 each.  Step 0 empties state 0,
// which is then the unseen states' option in place of a reservoir graph:
// the step draws only its label among the two states.
//   Picking state 0 keeps it, its object and its weight; steps 1 and 2
//   follow it, and step 3 empties state 1, which loses to state 0 and goes,
//   its weight joining the rest.
//   Picking state 1 makes state 0 go, its weight to the rest and no weight
//   drawn.
// Per step that empties no state: the reservoir table's uniform (0.1: the
// first of L - K = 3; at step 1 a new table, drawn with one uniform), the
// reservoir move's two, then the label's.
TEST_F(HdpHmm, AnEmptiedStateIsTheUnseenStatesOption) {
  const int start[] = {0, 1, 1, 1};
  const double third = 1.0 / 3;
  struct Script {
    const char* what;
    std::vector<double> uniforms;
  };
  const std::vector<Script> cases = {
      {"back to the emptied state",
       {0.2, 0.7, kTiny, 0.1, 0.7, 0.5, 0.5, kTiny, 0.1, 0.5, 0.5, kTiny, kTiny}},
      {"to the other state",
       {0.2, 0.7, kTop, 0.1, 0.5, 0.5, kTiny, 0.1, 0.5, 0.5, kTiny, 0.1, 0.5, 0.5, kTiny}},
  };
  for (std::size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(cases[i].what);
    host::reset();
    host::script_uniforms(cases[i].uniforms);
    iHMMState s(kSeries, 4, hdp_model(2, 2), start);
    s.stirling = stirling;
    const GGM_CLASS* kept = s.comps[i].get();
    s.UpdateXi();
    EXPECT_EQ(s.xi, (std::vector<int>{0, 0, 0, 0}));
    ASSERT_EQ(s.n_comp, 1);
    EXPECT_EQ(s.comps[0].get(), kept);
    EXPECT_EQ(s.comps[0]->n_obs, 4);
    EXPECT_EQ(s.beta, (std::vector<double>{third, third + third}));
    EXPECT_EQ(host::count("Rf_rbeta"), 0);
    EXPECT_EQ(host::count("unif_rand"), static_cast<int>(cases[i].uniforms.size()));
  }
}

// Run moves, one per call, three start states of weight 1/4 (uniforms 0.2,
// 0.7, 0.2 for their graphs), the first run chosen (0.1).
//   Labels 0 0 1 2: the run 0 0 alone holds state 0, which is then the
//   unseen states' option (no reservoir graph offered) beside state 2
//   (state 1 is its neighbour's).  Choosing it keeps state 0, object and
//   weight; choosing state 2 makes state 0 go, its weight to the rest.
//   Labels 0 0 1 0: state 2, without a step, goes at the start (its graph
//   to the reservoir, its weight to the rest).  State 0 keeps a step, so a
//   reservoir graph is offered (its table's uniform, the move's two);
//   choosing the new state draws its share of the rest from the mixture of
//   Beta(d + 1, gamma) over d = 0, 1 (the last term, kTop), here 0.25.
TEST_F(HdpHmm, RunMovesOfferTheUnseenStatesOnce) {
  const double quarter = 0.25;
  GgmModel model = hdp_model(2, 3);
  model.split_merge = 1;
  struct Case {
    const char* what;
    std::vector<int> start;
    std::vector<double> uniforms;
    std::vector<int> xi;
    std::vector<double> beta;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {"alone, stays", {0, 0, 1, 2}, {0.2, 0.7, 0.2, 0.1, kTop}, {0, 0, 1, 2},
       {quarter, quarter, quarter, quarter}, false},
      {"alone, joins state 2", {0, 0, 1, 2}, {0.2, 0.7, 0.2, 0.1, kTiny}, {1, 1, 0, 1},
       {quarter, quarter, 2 * quarter}, false},
      {"not alone, a new state", {0, 0, 1, 0}, {0.2, 0.7, 0.2, 0.1, 0.1, 0.5, 0.5, kTop, kTop},
       {2, 2, 1, 0}, {quarter, quarter, quarter * (2 * quarter), (1 - quarter) * (2 * quarter)},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::reset();
    host::script_uniforms(c.uniforms);
    host::script_betas({quarter});
    iHMMState s(kSeries, 4, model, c.start.data());
    s.stirling = stirling;
    const GGM_CLASS* second = s.comps[1].get();
    s.UpdateRuns();
    EXPECT_EQ(host::count("unif_rand"), static_cast<int>(c.uniforms.size()));
    EXPECT_EQ(s.xi, c.xi);
    ASSERT_EQ(s.beta.size(), c.beta.size());
    for (std::size_t k = 0; k < c.beta.size(); k++) EXPECT_DOUBLE_EQ(s.beta[k], c.beta[k]) << k;
    EXPECT_EQ(s.n_comp + 1, static_cast<int>(c.beta.size()));
    EXPECT_EQ(s.comps[c.xi[2]].get(), second);
    EXPECT_EQ(host::count("Rf_rbeta"), c.drawn ? 1 : 0);
    if (c.drawn) {
      const std::vector<host::Call> draws = host::draws();
      const auto beta_draw = std::find_if(draws.begin(), draws.end(),
                                          [](const host::Call& d) { return d.name == "Rf_rbeta"; });
      ASSERT_NE(beta_draw, draws.end());
      EXPECT_EQ(beta_draw->args, (std::vector<double>{2.0, s.gamma}));
    }
  }
}

// Over many sweeps with unscripted draws, no listed state is ever empty and
// the weights stay a distribution over the states and the rest.
TEST_F(HdpHmm, SweepsKeepEveryStateOccupied) {
  const double series[] = {0.1, -0.3, 1.2, 1.0, -0.2, 0.4, 0.9, 1.1};
  iHMMState s(series, 8, hdp_model(1, 5));
  s.stirling = stirling;
  for (int sweep = 0; sweep < 500; sweep++) {
    s.UpdateState();
    ASSERT_EQ(s.beta.size(), static_cast<size_t>(s.n_comp) + 1);
    double total = 0.0;
    for (double b : s.beta) total += b;
    ASSERT_NEAR(total, 1.0, 1e-12);
    for (int k = 0; k < s.n_comp; k++) ASSERT_GT(s.comps[k]->n_obs, 0) << "sweep " << sweep;
  }
}
