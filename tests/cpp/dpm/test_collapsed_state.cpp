#include "dpm/collapsed_state.h"

#include <cmath>
#include <string>
#include <vector>

#include "call_log.h"
#include "ggm/model.h"
#include "test_host.h"

using calllog::Expected;

namespace {

// Three observations of dimension 2, column-major: (0.1, 0.2), (0.3, -0.1),
// (-0.2, 0.4).
const double kData3x2[] = {0.1, 0.3, -0.2, 0.2, -0.1, 0.4};

}  // namespace

class CollapsedState : public HostTest {};

TEST_F(CollapsedState, ConstructionAndOneSweepMakeExactlyTheDerivedCalls) {
  host::script_uniforms({
      // Construction.  Component graphs (p = 2: one pair each), u < 0.5 is an
      // edge: c0 edge, c1 none, c2 edge, c3 none, c4 edge.
      0.2, 0.7, 0.3, 0.9, 0.1,
      // Labels rand_int(5): 0.5 -> 2, 0.1 -> 0, 0.9 -> 4.  xi = {2, 0, 4};
      // c1 and c3 start without members.
      0.5, 0.1, 0.9,
      // UpdateAlpha's uniform (pi ~ 0.496 > 0.3: shape K + 1).
      0.3,
      // UpdateXi, i = 0: c2 loses its only member and is removed; the list
      // is {c0, c1, c3, c4} and observation 2's label drops from 4 to 3.
      // Candidate graph (no edge), then the label draw: a tiny uniform picks
      // index 0, so observation 0 joins c0.
      0.6, 1e-9,
      // i = 1: leaves c0 (observation 0 remains), candidate (edge), rejoins c0.
      0.4, 1e-9,
      // i = 2: c4 (now at 3) loses its only member and is removed; K = 3.
      // Candidate (no edge); a uniform just below 1 picks the candidate, index
      // 3, which is appended.
      0.8, 1.0 - 1e-12,
      // UpdateG on the 4 components: sample_from's uniform, then acceptance.
      0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
  const double eta = 0.5;
  host::script_betas({eta});
  host::script_gammas({1.5});

  DPMState_CLASS* s = new DPMState_CLASS(kData3x2, 3, GgmModel::defaults(2));
  const GGM_CLASS* c0 = s->comps[0].get();
  const GGM_CLASS* c1 = s->comps[1].get();
  const GGM_CLASS* c3 = s->comps[3].get();
  EXPECT_EQ((s->xi), (std::vector<int>{2, 0, 4}));
  EXPECT_EQ(s->alpha, 1.0);
  s->UpdateState();

  std::vector<Expected> want;
  for (int k = 0; k < 8; k++) want.push_back(calllog::unif());
  // UpdateAlpha with K = 5 (the two empty components count) and n = 3:
  // eta ~ beta(alpha + 1, n); odds = K / (n (1 - ln eta)) ~ 0.984, so
  // pi ~ 0.496 > 0.3 and the gamma has shape K + 1 = 6, scale 1 / (1 - ln eta).
  const double scale = 1.0 / (1.0 - std::log(eta));
  const double odds = 5.0 / (3.0 * (1.0 - std::log(eta)));
  ASSERT_GT(odds / (odds + 1.0), 0.3);
  want.push_back(calllog::beta(2.0, 3.0));
  want.push_back(calllog::unif());
  want.push_back(calllog::gamma(6.0, scale));
  // UpdateXi: per observation the candidate's graph uniform, then the label.
  for (int k = 0; k < 6; k++) want.push_back(calllog::unif());
  // UpdateG: two uniforms for each of the 4 components.
  for (int k = 0; k < 8; k++) want.push_back(calllog::unif());
  host::expect_calls(want, 1e-12);

  EXPECT_EQ(s->alpha, 1.5);
  ASSERT_EQ(s->n_comp, 4);
  EXPECT_EQ((s->xi), (std::vector<int>{0, 0, 3}));
  EXPECT_EQ(s->comps[0].get(), c0);
  EXPECT_EQ(s->comps[1].get(), c1);
  EXPECT_EQ(s->comps[2].get(), c3);
  EXPECT_EQ(s->comps[0]->n_obs, 2);
  EXPECT_EQ(s->comps[1]->n_obs, 0);
  EXPECT_EQ(s->comps[2]->n_obs, 0);
  EXPECT_EQ(s->comps[3]->n_obs, 1);
  delete s;
}

TEST_F(CollapsedState, RemovingALoneMemberRenumbersTheLabelsAboveBeforeTheDraw) {
  // Two observations of dimension 1 (whose graphs draw nothing), one each in
  // c1 and c2 of five components.
  const double data[] = {0.3, -0.4};
  host::script_uniforms({0.3, 0.5,  // labels 1 and 2
                         // i = 0: c1 is removed first and observation 1's
                         // label drops to 1; the weights cover the 4 listed
                         // components and the candidate, which a uniform near
                         // 1 picks: it is appended at index 4.
                         1.0 - 1e-12,
                         // i = 1: c2, now at 1, is removed and observation 0's
                         // label drops to 3; index 0 is drawn.
                         1e-9});
  DPMState_CLASS* s = new DPMState_CLASS(data, 2, GgmModel::defaults(1));
  ASSERT_EQ((s->xi), (std::vector<int>{1, 2}));
  const GGM_CLASS* c0 = s->comps[0].get();
  const GGM_CLASS* c3 = s->comps[3].get();
  const GGM_CLASS* c4 = s->comps[4].get();
  s->UpdateXi();
  ASSERT_EQ(s->n_comp, 4);
  EXPECT_EQ(s->comps[0].get(), c0);
  EXPECT_EQ(s->comps[1].get(), c3);
  EXPECT_EQ(s->comps[2].get(), c4);
  EXPECT_EQ((s->xi), (std::vector<int>{3, 0}));
  const int members[] = {1, 0, 0, 1};
  for (int k = 0; k < 4; k++) EXPECT_EQ(s->comps[k]->n_obs, members[k]);
  EXPECT_EQ(host::draw_names().size(), 4u);
  delete s;
}

TEST_F(CollapsedState, StartsFromTheModelsComponentsAndConcentration) {
  GgmModel model = GgmModel::defaults(1);
  model.n_start = 2;
  model.alpha.start = 0.7;
  const double data[] = {0.3, -0.4, 0.1};
  host::script_uniforms({0.7, 0.2, 0.6});  // labels rand_int(2): 1, 0, 1
  DPMState_CLASS s(data, 3, model);
  EXPECT_EQ(s.n_comp, 2);
  EXPECT_EQ(s.xi, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(s.alpha, 0.7);
  for (const auto& c : s.comps) EXPECT_EQ(c->model, &s.model);
}

namespace {

// Log density of the multivariate t with nu degrees of freedom, location mu
// and scale matrix Sigma, for p = 1 or 2.
double log_t(int p, const double* x, const double* mu, const double Sigma[2][2], double nu) {
  double det, q;
  const double d0 = x[0] - mu[0];
  if (p == 1) {
    det = Sigma[0][0];
    q = d0 * d0 / Sigma[0][0];
  } else {
    const double d1 = x[1] - mu[1];
    det = Sigma[0][0] * Sigma[1][1] - Sigma[0][1] * Sigma[1][0];
    q = (Sigma[1][1] * d0 * d0 - 2 * Sigma[0][1] * d0 * d1 + Sigma[0][0] * d1 * d1) / det;
  }
  return std::lgamma((nu + p) / 2) - std::lgamma(nu / 2) - 0.5 * p * std::log(nu * M_PI) -
         0.5 * std::log(det) - 0.5 * (nu + p) * std::log1p(q / nu);
}

struct PredictiveCase {
  const char* what;
  int p;
  bool complete;  // the graph for p = 2
  std::vector<int> members;
  bool other_model;  // the default model, or one with every prior constant changed
};

// The model of a single-component state of dimension p; the other one has
// other degrees of freedom, scale, prior mean and weight.
GgmModel predictive_model(int p, bool other) {
  GgmModel model = GgmModel::defaults(p);
  model.n_start = 1;
  if (other) {
    model.delta = 4.5;
    model.kappa0 = 0.5;
    const double scale[2][2] = {{2.0, 0.4}, {0.4, 1.5}};
    const double mean[2] = {0.3, -0.2};
    for (int a = 0; a < p; a++) {
      model.prior_mean[a] = mean[a];
      for (int b = 0; b < p; b++) model.prior_scale.set(a, b, scale[a][b]);
    }
  }
  return model;
}

}  // namespace

// The predictive of the normal/G-Wishart model is a Student t: on a complete
// graph a multivariate t, on the empty graph a product of univariate ones,
// each with m + delta degrees of freedom, location the posterior mean and
// scale T (kappa + 1) / (kappa (m + delta)), T the posterior scale.  This
// checks the whole chain of constants against that closed form.
TEST_F(CollapsedState, PredictiveIsTheCrpWeightPlusTheStudentTLogDensity) {
  // Observations (0.5, -0.3), (1.2, 0.4), (-0.7, 0.9), (0.1, -1.1).
  const double data2[] = {0.5, 1.2, -0.7, 0.1, -0.3, 0.4, 0.9, -1.1};
  const PredictiveCase cases[] = {
      {"p = 1, no members", 1, true, {}, false},
      {"p = 1, two members", 1, true, {1, 2}, false},
      {"p = 2 complete, no members", 2, true, {}, false},
      {"p = 2 complete, three members", 2, true, {1, 2, 3}, false},
      {"p = 2 without edge, two members", 2, false, {1, 3}, false},
      {"other model, p = 1, no members", 1, true, {}, true},
      {"other model, p = 2 complete, three members", 2, true, {1, 2, 3}, true},
      {"other model, p = 2 without edge, two members", 2, false, {1, 3}, true},
  };
  for (const PredictiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    host::reset();
    const int p = c.p;
    // The state's one graph (p = 2 only) and four labels, then the edge of
    // the component under test.
    if (p == 2)
      host::script_uniforms({0.9, 0.9, 0.9, 0.9, 0.9, c.complete ? 0.2 : 0.8});
    DPMState_CLASS s(data2, 4, predictive_model(p, c.other_model));
    const GgmModel& model = s.model;
    s.alpha = 2.5;
    GGM_CLASS comp(model);
    if (p == 2) {
      ASSERT_EQ(comp.graph->Edge[0][1], c.complete ? 1 : 0);
    }
    for (int j : c.members) comp.AddObs(s.X, j);

    // Posterior of the members: kappa = m + kappa0,
    // mean (m xbar + kappa0 mu0) / kappa,
    // T = D + scatter + (kappa0 m / kappa) (xbar - mu0) (xbar - mu0)^T.
    const int m = static_cast<int>(c.members.size());
    const double k0 = model.kappa0;
    const double* mu0 = model.prior_mean.data();
    double xbar[2] = {0, 0}, T[2][2] = {{0, 0}, {0, 0}};
    for (int a = 0; a < p; a++)
      for (int b = 0; b < p; b++) T[a][b] = model.prior_scale.get(a, b);
    for (int j : c.members)
      for (int a = 0; a < p; a++) xbar[a] += s.X.get(j, a) / m;
    for (int j : c.members)
      for (int a = 0; a < p; a++)
        for (int b = 0; b < p; b++)
          T[a][b] += (s.X.get(j, a) - xbar[a]) * (s.X.get(j, b) - xbar[b]);
    const double kappa = m + k0;
    double mu[2];
    for (int a = 0; a < p; a++) mu[a] = (m * xbar[a] + k0 * mu0[a]) / kappa;
    for (int a = 0; a < p; a++)
      for (int b = 0; b < p; b++)
        T[a][b] += k0 * m / kappa * (xbar[a] - mu0[a]) * (xbar[b] - mu0[b]);
    const double nu = m + model.delta;
    const double f = (kappa + 1) / (kappa * nu);
    const double x[2] = {s.X.get(0, 0), p == 2 ? s.X.get(0, 1) : 0.0};

    double expected = (m == 0) ? std::log(2.5) : std::log(static_cast<double>(m));
    if (c.complete) {
      const double Sigma[2][2] = {{f * T[0][0], f * T[0][1]}, {f * T[1][0], f * T[1][1]}};
      expected += log_t(p, x, mu, Sigma, nu);
    } else {
      for (int a = 0; a < p; a++) {
        const double Sigma[2][2] = {{f * T[a][a], 0}, {0, 0}};
        expected += log_t(1, x + a, mu + a, Sigma, nu);
      }
    }
    EXPECT_NEAR(s.PredictiveDistribution(0, comp), expected, 1e-10);
    EXPECT_EQ(host::draws().size(), p == 2 ? 6u : 4u);  // scoring draws nothing
  }
}

TEST_F(CollapsedState, SweepsKeepLabelsAndStatisticsConsistent) {
  // Eight observations of dimension 3 in two loose groups; draws unscripted.
  const int n = 8, p = 3;
  const double data[] = {0.1, 0.3, -0.2, 0.0, 3.1, 2.8, 3.3, 2.9,
                         0.2, -0.1, 0.4, 0.1, 2.0, 2.2, 1.9, 2.4,
                         -0.5, -0.3, -0.6, -0.4, 1.0, 1.2, 0.8, 1.1};
  DPMState_CLASS* s = new DPMState_CLASS(data, n, GgmModel::defaults(p));
  for (int sweep = 0; sweep < 4; sweep++) {
    s->UpdateState();
    EXPECT_GT(s->alpha, 0.0);
    std::vector<int> members(s->n_comp, 0);
    for (int i = 0; i < n; i++) {
      ASSERT_GE(s->xi[i], 0);
      ASSERT_LT(s->xi[i], s->n_comp);
      members[s->xi[i]]++;
    }
    for (int k = 0; k < s->n_comp; k++) {
      ASSERT_EQ(s->comps[k]->n_obs, members[k]);
      for (int a = 0; a < p; a++) {
        double mean = 0.0;
        for (int i = 0; i < n; i++)
          if (s->xi[i] == k) mean += s->X.get(i, a) / members[k];
        EXPECT_NEAR(s->comps[k]->mean[a], mean, 1e-9);
      }
      EXPECT_EQ(s->comps[k]->graph->IsDecomposable(), 1);
    }
  }
  delete s;
}

// Under the sound rules a singleton offers its own graph as the new-cluster
// option (Neal 2000, Algorithm 8) and empty start components are dropped;
// every other observation is offered a reservoir graph.
TEST_F(CollapsedState, SoundRulesOfferASingletonItsOwnGraph) {
  GgmModel model = GgmModel::defaults(2);
  model.rules = SamplerRules::sound();
  model.mean_term = true;
  model.alpha.fixed = true;
  // One observation: four of the five start components stay empty.
  DPMState_CLASS s(kData3x2, 1, model);
  ASSERT_EQ(s.n_comp, 1);
  const GGM_CLASS* own = s.comps[0].get();
  const int edge = own->graph->Edge[0][1];
  host::reset();
  s.UpdateXi();
  // No graph is drawn: one uniform for the label, and the observation's
  // component comes back, graph and all.
  EXPECT_EQ(host::draw_names(), (std::vector<std::string>{"unif_rand"}));
  ASSERT_EQ(s.n_comp, 1);
  EXPECT_EQ(s.comps[0].get(), own);
  EXPECT_EQ(s.comps[0]->graph->Edge[0][1], edge);
  EXPECT_EQ(s.xi, (std::vector<int>{0}));

  // Three observations in one component: each is offered one of the
  // L - K = 3 reservoir tables (a uniform), moved once (two uniforms), then
  // its label (one uniform); the first table looked at is drawn first (one
  // uniform for its one pair), the later ones find it kept.
  const int together[] = {0, 0, 0};
  model.n_start = 1;
  DPMState_CLASS three(kData3x2, 3, model, together);
  host::reset();
  host::script_uniforms({0.1, 0.5, 0.5, 0.5, 1e-9,  // i = 0
                         0.1, 0.5, 0.5, 1e-9,       // i = 1
                         0.1, 0.5, 0.5, 1e-9});     // i = 2
  three.UpdateXi();
  EXPECT_EQ(host::count("unif_rand"), 13);
  EXPECT_EQ(three.n_comp, 1);
}
