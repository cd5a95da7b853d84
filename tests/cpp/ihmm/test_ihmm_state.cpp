#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "ggm/gwish_constants.h"
#include "ggm/model.h"
#include "ihmm/ihmm_state.h"
#include "ihmm/transitions.h"
#include "log_stirling.h"
#include "test_host.h"

namespace {

// T = 4, p = 2, column-major.
const double kSeries[] = {0.5, -1.0, 1.5, 0.3, 0.2, 0.8, -0.4, 1.1};

const double kTiny = 1e-300;              // selects the first state
const double kTop = 1.0 - 1e-15;          // selects the last entry, the new state
const double kPi = 3.14159265358979323846;

// The default model of dimension p, starting from k components.
GgmModel starting_with(int p, int k) {
  GgmModel model = GgmModel::defaults(p);
  model.n_start = k;
  return model;
}

using host::Expected;

}  // namespace

class IhmmState : public HostTest, protected LogStirling {
 protected:
  IhmmState() : LogStirling(4) {}
  void TearDown() override {
    delete state;
  }

  // Five states, graphs from uniforms 0.2 (edge) and 0.7 (none), labels
  // 0 0 1 1 (rand_int(5) of 0.1 and 0.3); states 2, 3 and 4 start empty.
  // `after` is scripted behind the construction's nine uniforms.
  void Build(const std::vector<double>& after) {
    std::vector<double> u = {0.2, 0.7, 0.2, 0.7, 0.2, 0.1, 0.1, 0.3, 0.3};
    u.insert(u.end(), after.begin(), after.end());
    host::script_uniforms(u);
    state = new iHMMState(kSeries, 4, GgmModel::defaults(2));
    state->stirling = stirling;
  }

  iHMMState* state = nullptr;
};

TEST_F(IhmmState, ConstructionCopiesTheSeriesAndDrawsLabels) {
  Build({});
  EXPECT_EQ(state->n_data, 4);
  EXPECT_EQ(state->dim, 2);
  EXPECT_EQ(state->n_comp, 5);
  for (int t = 0; t < 4; t++)
    for (int j = 0; j < 2; j++) EXPECT_EQ(state->X.get(t, j), kSeries[t + 4 * j]);
  EXPECT_EQ(state->xi, (std::vector<int>{0, 0, 1, 1}));
  const int members[] = {2, 2, 0, 0, 0};
  for (int k = 0; k < 5; k++) {
    EXPECT_EQ(state->comps[k]->n_obs, members[k]);
    EXPECT_EQ(state->comps[k]->graph->Edge[0][1], k % 2 == 0 ? 1 : 0);
  }
  EXPECT_DOUBLE_EQ(state->comps[1]->mean[0], (1.5 + 0.3) / 2);
  for (int k = 0; k <= 5; k++) EXPECT_DOUBLE_EQ(state->beta[k], 1.0 / 6);
  EXPECT_EQ(state->alpha, 1.0);
  EXPECT_EQ(state->gamma, 1.0);
  EXPECT_EQ(host::calls(), std::vector<std::string>(9, "unif_rand"));
}

TEST_F(IhmmState, StartsFromTheModelsStatesAndConcentrations) {
  GgmModel model = starting_with(2, 3);
  model.alpha.start = 0.4;
  model.gamma.start = 2.5;
  state = new iHMMState(kSeries, 4, model);
  state->stirling = stirling;
  EXPECT_EQ(state->n_comp, 3);
  EXPECT_EQ(state->alpha, 0.4);
  EXPECT_EQ(state->gamma, 2.5);
  EXPECT_EQ(state->beta, std::vector<double>(4, 0.25));
  for (const auto& c : state->comps) EXPECT_EQ(c->model, &state->model);
}

// The uniforms of UpdateXi: per step the candidate's graph, then the label.
//   t = 0: leaves state 0 (t = 1 remains), picks state 0.
//   t = 1: leaves state 0, picks the new state 5 (b = 0.25 splits the rest).
//   t = 2: leaves state 1 (t = 3 remains), picks state 0.
//   t = 3: empties state 1, which goes: labels 0 5 0 become 0 4 0 and the
//          rest weight takes beta[1]; picks state 0.
const std::vector<double> kXiUniforms = {0.7, kTiny, 0.2, kTop, 0.7, kTiny, 0.7, kTiny};

TEST_F(IhmmState, UpdateXiCreatesAndRemovesStates) {
  Build(kXiUniforms);
  host::script_betas({0.25});
  state->gamma = 2.0;  // tells Beta(gamma, 1) from Beta(1, gamma)
  const GGM_CLASS* kept[] = {state->comps[0].get(), state->comps[2].get(), state->comps[3].get(),
                             state->comps[4].get()};
  state->UpdateXi();

  EXPECT_EQ(state->xi, (std::vector<int>{0, 4, 0, 0}));
  ASSERT_EQ(state->n_comp, 5);
  // State 0 and the states the constructor left empty keep their objects,
  // renumbered below the removed state 1; the candidate of t = 1 is last.
  for (int k = 0; k < 4; k++) EXPECT_EQ(state->comps[k].get(), kept[k]);
  const int members[] = {3, 0, 0, 0, 1};
  for (int k = 0; k < 5; k++) EXPECT_EQ(state->comps[k]->n_obs, members[k]);
  EXPECT_DOUBLE_EQ(state->comps[4]->mean[0], -1.0);
  EXPECT_DOUBLE_EQ(state->comps[4]->mean[1], 0.8);
  EXPECT_EQ(state->comps[4]->graph->Edge[0][1], 1);  // from its graph's uniform 0.2

  const double sixth = 1.0 / 6;
  const double expected_beta[] = {sixth, sixth, sixth, sixth, 0.25 * sixth,
                                  (1 - 0.25) * sixth + sixth};
  double total = 0.0;
  for (int k = 0; k <= 5; k++) {
    EXPECT_DOUBLE_EQ(state->beta[k], expected_beta[k]) << k;
    total += state->beta[k];
  }
  EXPECT_NEAR(total, 1.0, 1e-15);

  const auto& log = host::log();
  ASSERT_EQ(log.size(), 9u + 8u + 1u);
  EXPECT_EQ(log[13].name, "Rf_rbeta");
  EXPECT_EQ(log[13].args, (std::vector<double>{2.0, 1.0}));  // Beta(gamma, 1)
}

// Construction and one full sweep, every host call with its arguments.
TEST_F(IhmmState, OneSweepMakesExactlyTheseCalls) {
  // After UpdateXi the labels are 0 4 0 0 (see above): the transitions are
  // 0->4, 4->0 and 0->0, each a count of 1.
  //
  // UpdateAlpha: sample_m draws one uniform for each non-zero count, in the
  // order (j, k) = (0, 0), (0, 4), (4, 0); a count of 1 always gives one
  // table, and every empty pair gives 1 without a draw, so M = 25.
  // Transitions out of 0: 2 (0->4 and 0->0), out of 4: 1; states 1..3 have
  // none and draw nothing.  With alpha = 1: Beta(2, 2), Bin(1, 2/3), then
  // Beta(2, 1), Bin(1, 1/2).  The scripted 0.5 and 0.25 give
  // L = ln 0.5 + ln 0.25 and the binomials 1, 0 give S = 1, so alpha is
  // Gamma(25 + 1 - 1, 1/(1 - L)), scripted 2.0.  eta ~ Beta(gamma + 1, M) =
  // Beta(2, 25), scripted 0.1: odds = 5 / (25 (1 - ln 0.1)), pi ~ 0.057,
  // above the scripted 0.01, so gamma ~ Gamma(K + 1, 1/(1 - ln 0.1)),
  // scripted 1.5.
  //
  // UpdateGamma: the same three uniforms for the table counts; every row sums
  // to K = 5 tables, so the Dirichlet draws Gamma(5, 1) five times and
  // Gamma(gamma = 1.5, 1) last.
  //
  // UpdateG: two uniforms per state (the flip, the acceptance).
  std::vector<double> u = kXiUniforms;
  u.insert(u.end(), {0.5, 0.5, 0.5, 0.01, 0.5, 0.5, 0.5});
  for (int k = 0; k < 5; k++) u.insert(u.end(), {0.5, 0.9});
  Build(u);
  host::script_betas({0.25, 0.5, 0.25, 0.1});
  host::script_binoms({1, 0});
  host::script_gammas({2.0, 1.5, 1, 1, 1, 1, 2, 4});
  state->UpdateState();

  const double L = std::log(0.5) + std::log(0.25);
  const double eta_scale = 1 / (1 - std::log(0.1));
  std::vector<Expected> expected(9, {"unif_rand", {}});
  for (int t = 0; t < 4; t++) {
    expected.insert(expected.end(), 2, {"unif_rand", {}});
    if (t == 1) expected.push_back({"Rf_rbeta", {1.0, 1.0}});
  }
  expected.insert(expected.end(), 3, {"unif_rand", {}});
  expected.insert(expected.end(), {{"Rf_rbeta", {2.0, 2.0}},
                                   {"Rf_rbinom", {1.0, 2.0 / 3.0}},
                                   {"Rf_rbeta", {2.0, 1.0}},
                                   {"Rf_rbinom", {1.0, 0.5}},
                                   {"Rf_rgamma", {25.0, 1 / (1 - L)}},
                                   {"Rf_rbeta", {2.0, 25.0}},
                                   {"unif_rand", {}},
                                   {"Rf_rgamma", {6.0, eta_scale}}});
  expected.insert(expected.end(), 3, {"unif_rand", {}});
  for (int k = 0; k < 5; k++) expected.push_back({"Rf_rgamma", {5.0, 1.0}});
  expected.push_back({"Rf_rgamma", {1.5, 1.0}});
  expected.insert(expected.end(), 10, {"unif_rand", {}});

  host::expect_calls(expected, 1e-15);

  EXPECT_EQ(state->xi, (std::vector<int>{0, 4, 0, 0}));
  EXPECT_EQ(state->alpha, 2.0);
  EXPECT_EQ(state->gamma, 1.5);
  const double beta[] = {0.1, 0.1, 0.1, 0.1, 0.2, 0.4};
  for (int k = 0; k <= 5; k++) EXPECT_DOUBLE_EQ(state->beta[k], beta[k]);
}

// Labels 0 1 2 0 1 2 (K = 5) give the counts 0->1: 2, 1->2: 2, 2->0: 1.
// UpdateAlpha and UpdateGamma draw their own table counts, in the order
// (0, 1), (1, 2), (2, 0); a draw near 1 gives 2 tables for a count of 2, a
// tiny one gives 1.  UpdateAlpha takes m(0, 1) = 2, so M = 26; UpdateGamma
// takes m(1, 2) = 2, so its row sums are 5, 6, 5, 5, 5 (its column sums
// would be 5, 5, 6, 5, 5, and reusing UpdateAlpha's counts 6, 5, 5, 5, 5).
// Under the gamma(1, 1) priors and under others: alpha's shape is
// a + M - S and its rate b - L, gamma's draw that of draw_dp_concentration.
TEST_F(IhmmState, ConcentrationsAndWeightsFromTheirOwnTableCounts) {
  const double series[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1};
  std::vector<double> table6 = log_stirling_table(5);
  stirling = {table6.data(), 5};
  GgmModel other = GgmModel::defaults(2);
  other.alpha.prior = {2.0, 0.5};
  other.gamma.prior = {3.0, 2.0};
  for (const GgmModel& model : {GgmModel::defaults(2), other}) {
    const GammaPrior a = model.alpha.prior, g = model.gamma.prior;
    SCOPED_TRACE(a.shape);
    iHMMState s(series, 6, model);
    s.stirling = stirling;
    const int labels[] = {0, 1, 2, 0, 1, 2};
    std::copy(labels, labels + 6, s.xi.begin());
    s.gamma = 0.5;
    host::reset();
    host::script_uniforms({kTop, kTiny, 0.5, 0.99, kTiny, kTop, 0.5});
    host::script_betas({0.5, 0.5, 0.5, 0.2});
    host::script_binoms({0, 1, 1});
    host::script_gammas({3.0, 0.8, 1, 1, 1, 1, 1, 5});
    s.UpdateAlpha();
    s.UpdateGamma();

    // Out of 0, 1 and 2: 2, 2 and 1 transitions; S = 2.
    const double L = 3 * std::log(0.5);
    const double eta_scale = 1 / (g.rate - std::log(0.2));
    std::vector<Expected> expected(3, {"unif_rand", {}});
    expected.insert(expected.end(), {{"Rf_rbeta", {2.0, 2.0}},
                                     {"Rf_rbinom", {1.0, 2.0 / 3.0}},
                                     {"Rf_rbeta", {2.0, 2.0}},
                                     {"Rf_rbinom", {1.0, 2.0 / 3.0}},
                                     {"Rf_rbeta", {2.0, 1.0}},
                                     {"Rf_rbinom", {1.0, 0.5}},
                                     {"Rf_rgamma", {a.shape + 26.0 - 2, 1 / (a.rate - L)}},
                                     {"Rf_rbeta", {1.5, 26.0}},
                                     {"unif_rand", {}},
                                     // pi is far below 0.99: shape g.shape + K - 1
                                     {"Rf_rgamma", {g.shape + 5.0 - 1, eta_scale}}});
    expected.insert(expected.end(), 3, {"unif_rand", {}});
    for (double shape : {5.0, 6.0, 5.0, 5.0, 5.0, 0.8})
      expected.push_back({"Rf_rgamma", {shape, 1.0}});
    host::expect_calls(expected, 1e-15);

    EXPECT_EQ(s.alpha, 3.0);
    EXPECT_EQ(s.gamma, 0.8);
    const double beta[] = {0.1, 0.1, 0.1, 0.1, 0.1, 0.5};
    for (int k = 0; k <= 5; k++) EXPECT_DOUBLE_EQ(s.beta[k], beta[k]);
  }
}

// For p = 1 the predictive density must integrate to 1 over x, for an empty
// state and for one with members.  Integrated over x = s tan(theta).
TEST_F(IhmmState, PredictiveDensityIntegratesToOne) {
  const double series[] = {0.0, 1.2, -0.4};
  host::script_uniforms({0.1, 0.1, 0.1});
  state = new iHMMState(series, 3, starting_with(1, 1));
  state->stirling = stirling;
  GGM_CLASS empty(state->model);
  GGM_CLASS two(state->model);
  two.AddObs(state->X, 1);
  two.AddObs(state->X, 2);
  for (GGM_CLASS* c : {&empty, &two}) {
    SCOPED_TRACE(c->n_obs);
    const double d_before = c->D_post.get(0, 0);
    const int steps = 4000;
    const double s = 5.0;
    const double h = kPi / steps;
    double integral = 0.0;
    for (int i = 0; i < steps; i++) {
      const double theta = -kPi / 2 + (i + 0.5) * h;
      state->X.set(0, 0, s * std::tan(theta));
      const double jac = s / (std::cos(theta) * std::cos(theta));
      integral += std::exp(state->PredictiveDistribution(0, 0, *c)) * jac * h;
    }
    EXPECT_NEAR(integral, 1.0, 1e-6);
    EXPECT_EQ(c->D_post.get(0, 0), d_before);  // the component is not changed
  }
}

// For p = 1 the predictive is the Student t with n + delta degrees of
// freedom, location (n xbar + kappa0 mu0) / kappa, kappa = n + kappa0, and
// scale T (kappa + 1) / (kappa (n + delta)) with
// T = D + scatter + (kappa0 n / kappa) (xbar - mu0)^2: under the default model
// and under one with every prior constant changed.
TEST_F(IhmmState, PredictiveDensityIsTheStudentTOfTheModel) {
  const double series[] = {0.8, 1.2, -0.4};
  GgmModel other = starting_with(1, 1);
  other.delta = 4.5;
  other.kappa0 = 0.5;
  other.prior_mean = {0.3};
  other.prior_scale.set(0, 0, 2.0);
  const GgmModel models[] = {starting_with(1, 1), std::move(other)};
  for (const GgmModel& model : models) {
    for (const std::vector<int>& members : {std::vector<int>{}, std::vector<int>{1, 2}}) {
      SCOPED_TRACE(testing::Message() << "delta " << model.delta << ", " << members.size());
      iHMMState s(series, 3, model);
      s.stirling = stirling;
      GGM_CLASS c(s.model);
      for (int t : members) c.AddObs(s.X, t);
      const double n = static_cast<double>(members.size());
      double xbar = 0.0, scatter = 0.0;
      for (int t : members) xbar += series[t] / n;
      for (int t : members) scatter += (series[t] - xbar) * (series[t] - xbar);
      const double k0 = model.kappa0, mu0 = model.prior_mean[0];
      const double kappa = n + k0;
      const double loc = (n * xbar + k0 * mu0) / kappa;
      const double T =
          model.prior_scale.get(0, 0) + scatter + k0 * n / kappa * (xbar - mu0) * (xbar - mu0);
      const double nu = n + model.delta;
      const double sigma2 = T * (kappa + 1) / (kappa * nu);
      const double z2 = (series[0] - loc) * (series[0] - loc) / sigma2;
      const double expected = std::lgamma((nu + 1) / 2) - std::lgamma(nu / 2) -
                              0.5 * std::log(nu * kPi * sigma2) -
                              0.5 * (nu + 1) * std::log1p(z2 / nu);
      EXPECT_NEAR(s.PredictiveDistribution(0, 0, c), expected, 1e-11);
    }
  }
}

TEST_F(IhmmState, PredictiveDensityOfAFreshStateInThreeDimensions) {
  // An odd p makes the half-dimension 1.5.
  const double series[] = {0.4, -0.7, 1.9};  // one step, p = 3
  state = new iHMMState(series, 1, starting_with(3, 1));
  state->stirling = stirling;
  auto c = std::make_unique<GGM_CLASS>(state->model);
  Mat I(3, 3);
  I.set_iden();
  Mat D2(3, 3);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      D2.set(i, j, (i == j ? 1.0 : 0.0) + (0.01 / 1.01) * series[i] * series[j]);
  const double expected = j_g_decomposable(c->graph.get(), I, D2, 3, 1) -
                          1.5 * std::log(2 * kPi) + 1.5 * std::log(0.01 / 1.01);
  EXPECT_NEAR(state->PredictiveDistribution(0, 7, *c), expected, 1e-12);
}
