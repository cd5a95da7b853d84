#include "dpm/slice_state.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "call_log.h"
#include "ggm/model.h"
#include "test_host.h"

using calllog::Expected;

namespace {

// Three observations of dimension 2, column-major: (0.1, 0.2), (0.3, -0.1),
// (-0.2, 0.4).
const double kData3x2[] = {0.1, 0.3, -0.2, 0.2, -0.1, 0.4};

// The default model of dimension p, starting from k components.
GgmModel starting_with(int p, int k) {
  GgmModel model = GgmModel::defaults(p);
  model.n_start = k;
  return model;
}

// The draws of SampleParams for p = 2 and n members: on the complete graph
// one Wishart draw (chi-squares with n + 4 and n + 3 degrees of freedom, one
// normal); on the graph without edge two block Gibbs passes over the two
// one-vertex cliques (four chi-squares with n + 3); then two normals for
// the mean.
void sample_params(std::vector<Expected>& want, bool complete, int n) {
  if (complete) {
    want.push_back(calllog::chisq(n + 4));
    want.push_back(calllog::chisq(n + 3));
    want.push_back(calllog::norm());
  } else {
    for (int k = 0; k < 4; k++) want.push_back(calllog::chisq(n + 3));
  }
  want.push_back(calllog::norm());
  want.push_back(calllog::norm());
}

// A state on one observation of dimension 1 with two components, both
// mu = 0 and K = 1, weights 0.6 and 0.3 and the slice 0.15: above the
// unlisted mass of 0.1, so no expansion, and both are candidates.
DPMSliceState_CLASS* two_candidates() {
  const double data[] = {0.4};
  DPMSliceState_CLASS* s = new DPMSliceState_CLASS(data, 1, starting_with(1, 2));
  for (int k = 0; k < 2; k++) {
    s->comps[k]->mu[0] = 0.0;
    s->comps[k]->K.set(0, 0, 1.0);
  }
  s->w[0] = 0.6;
  s->w[1] = 0.3;
  s->u[0] = 0.15;
  return s;
}

}  // namespace

class SliceState : public HostTest {};

TEST_F(SliceState, ConstructionAndOneSweepMakeExactlyTheDerivedCalls) {
  // Chi-squares of 1 and normals of 0 make every prior draw K = I, mu = 0,
  // so all components score an observation alike.
  host::script_chisqs(std::vector<double>(200, 1.0));
  host::script_normals(std::vector<double>(200, 0.0));
  host::script_uniforms({
      // Construction: graph of each component (u < 0.5 is an edge), its
      // parameters in between: c0 edge, c1 none, c2 edge, c3 none, c4 edge.
      0.2, 0.7, 0.3, 0.9, 0.1,
      // Labels rand_int(5): 0, 0, 1; counts {2, 1, 0, 0, 0}.
      0.1, 0.1, 0.3,
      // Slices u = U w[xi]: w = {1/2, 1/4, 1/8, 1/16, 1/32} (betas below), so
      // u = {0.25, 0.25, 0.0025}.
      0.5, 0.5, 0.01,
      // UpdateAlpha: pi ~ 0.283 < 0.9, shape M+ = 2.
      0.9,
      // UpdateXi, i = 0 and 1: the unlisted mass 1/32 is below 0.25, no
      // expansion; only w[0] = 1/2 exceeds 0.25 (w[1] = 0.25 does not,
      // strictly), so both stay in c0 whatever the label uniform.
      0.7, 0.7,
      // i = 2: 1/32 > 0.0025, expand: weight 0.5 * 1/32 = 1/64, graph none;
      // 1/64 > 0.0025, expand: weight 0.9 * 1/64, graph edge; the unlisted
      // mass 0.1/64 is now below 0.0025.  All 7 weights exceed 0.0025 and
      // score alike; a uniform near 1 picks the last, c6.
      0.6, 0.4, 1.0 - 1e-12,
      // UpdateGGM, 7 components: sample_from, then a tiny acceptance
      // uniform, so every graph flips (p = 2: one neighbour each way).
      0.5, 1e-300, 0.5, 1e-300, 0.5, 1e-300, 0.5, 1e-300, 0.5, 1e-300, 0.5, 1e-300,
      0.5, 1e-300,
      // UpdateU.
      0.5, 0.5, 0.5});
  host::script_betas({0.5, 0.5, 0.5, 0.5, 0.5,          // construction's UpdateW
                      0.5,                              // UpdateAlpha's eta
                      0.5, 0.9,                         // the two expansions
                      0.5, 0.4, 0.3, 0.2, 0.1, 0.6, 0.7});  // UpdateW
  host::script_gammas({2.0});

  DPMSliceState_CLASS* s = new DPMSliceState_CLASS(kData3x2, 3, GgmModel::defaults(2));
  ASSERT_EQ((s->xi), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ((s->w),
            (std::vector<double>{0.5, 0.25, 0.125, 0.0625, 0.03125}));
  EXPECT_EQ((s->u), (std::vector<double>{0.25, 0.25, 0.0025}));
  s->UpdateState();

  std::vector<Expected> want;
  const bool edge[] = {true, false, true, false, true};
  for (int k = 0; k < 5; k++) {
    want.push_back(calllog::unif());
    sample_params(want, edge[k], 0);
  }
  for (int k = 0; k < 3; k++) want.push_back(calllog::unif());
  // UpdateW with alpha = 1 and counts {2, 1, 0, 0, 0}: S = 3 is taken down by
  // counts[k] before each draw of beta(counts[k] + 1, alpha + S).
  want.push_back(calllog::beta(3, 2));
  want.push_back(calllog::beta(2, 1));
  for (int k = 0; k < 3; k++) want.push_back(calllog::beta(1, 1));
  for (int k = 0; k < 3; k++) want.push_back(calllog::unif());
  // Sweep.  UpdateAlpha counts only the 2 occupied components.
  const double eta = 0.5;
  const double odds = 2.0 / (3.0 * (1.0 - std::log(eta)));
  ASSERT_LT(odds / (odds + 1.0), 0.9);
  want.push_back(calllog::beta(2.0, 3.0));
  want.push_back(calllog::unif());
  want.push_back(calllog::gamma(2.0, 1.0 / (1.0 - std::log(eta))));
  // UpdateXi: two label draws, then for i = 2 two expansions (beta(1, alpha)
  // with the new alpha = 2, the graph's uniform, its prior parameters) and the
  // label draw.
  want.push_back(calllog::unif());
  want.push_back(calllog::unif());
  want.push_back(calllog::beta(1.0, 2.0));
  want.push_back(calllog::unif());
  sample_params(want, false, 0);
  want.push_back(calllog::beta(1.0, 2.0));
  want.push_back(calllog::unif());
  sample_params(want, true, 0);
  want.push_back(calllog::unif());
  // UpdateGGM: counts are now {2, 0, 0, 0, 0, 0, 1}; every graph has flipped
  // before its parameters are drawn.
  const bool flipped_edge[] = {false, true, false, true, false, true, false};
  const int members[] = {2, 0, 0, 0, 0, 0, 1};
  for (int k = 0; k < 7; k++) {
    want.push_back(calllog::unif());
    want.push_back(calllog::unif());
    sample_params(want, flipped_edge[k], members[k]);
  }
  // UpdateW, alpha = 2, S = 3.
  want.push_back(calllog::beta(3, 3));
  for (int k = 0; k < 5; k++) want.push_back(calllog::beta(1, 3));
  want.push_back(calllog::beta(2, 2));
  for (int k = 0; k < 3; k++) want.push_back(calllog::unif());
  host::expect_calls(want, 1e-12);

  EXPECT_EQ(s->alpha, 2.0);
  ASSERT_EQ(s->n_comp, 7);
  EXPECT_EQ((s->xi), (std::vector<int>{0, 0, 6}));
  for (int k = 0; k < 7; k++) {
    EXPECT_EQ(s->comps[k]->n_obs, members[k]);
    EXPECT_EQ(s->comps[k]->graph->Edge[0][1], flipped_edge[k] ? 1 : 0);
  }
  // v = {0.5, 0.4, 0.3, 0.2, 0.1, 0.6, 0.7}: w_k = v_k prod_{j<k} (1 - v_j).
  const double w[] = {0.5, 0.2, 0.09, 0.042, 0.0168, 0.09072, 0.042336};
  for (int k = 0; k < 7; k++) EXPECT_NEAR(s->w[k], w[k], 1e-15);
  EXPECT_NEAR(s->u[0], 0.25, 1e-15);
  EXPECT_NEAR(s->u[2], 0.5 * 0.042336, 1e-15);
  delete s;
}

TEST_F(SliceState, StartsFromTheModelsComponentsAndConcentration) {
  GgmModel model = starting_with(1, 2);
  model.alpha.start = 0.7;
  const double data[] = {0.3, -0.4, 0.1};
  host::script_uniforms({0.7, 0.2, 0.6});  // labels rand_int(2): 1, 0, 1
  host::script_betas({0.4, 0.5});
  DPMSliceState_CLASS s(data, 3, model);
  EXPECT_EQ(s.n_comp, 2);
  EXPECT_EQ(s.xi, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(s.alpha, 0.7);
  EXPECT_EQ(s.w, (std::vector<double>{0.4, 0.6 * 0.5}));
  EXPECT_EQ(s.u.size(), 3u);
  for (const auto& c : s.comps) EXPECT_EQ(c->model, &s.model);
  // The weights' betas see the start concentration: beta(1 + 1, 0.7 + 2),
  // then beta(2 + 1, 0.7 + 0).
  std::vector<std::vector<double>> beta_args;
  for (const host::Call& c : host::log())
    if (c.name == "Rf_rbeta") beta_args.push_back(c.args);
  EXPECT_EQ(beta_args, (std::vector<std::vector<double>>{{2.0, 2.7}, {3.0, 0.7}}));
}

TEST_F(SliceState, PredictiveIsTheNormalLogDensity) {
  const double data[] = {0.5, -0.3, 1.1};  // one observation, p = 3
  struct Case {
    const char* what;
    int p;
    std::vector<double> mu;
    std::vector<double> K;  // column-major
    double expected;
  };
  const double l2pi = std::log(2 * M_PI);
  const Case cases[] = {
      {"p = 2, mu = 0, K = I", 2, {0, 0}, {1, 0, 0, 1},
       -l2pi - 0.5 * (0.25 + 0.09)},
      // d = (0.3, -0.2); d K d = 2 * 0.09 + 2 * 0.5 * 0.3 * -0.2 + 0.04.
      {"p = 2, general", 2, {0.2, -0.1}, {2, 0.5, 0.5, 1},
       0.5 * std::log(1.75) - l2pi - 0.5 * (0.18 - 0.06 + 0.04)},
      {"p = 3, mu = 0, K = I: half of p is 1.5", 3, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1},
       -1.5 * l2pi - 0.5 * (0.25 + 0.09 + 1.21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::reset();
    DPMSliceState_CLASS* s = new DPMSliceState_CLASS(data, 1, starting_with(c.p, 1));
    GGM_CLASS& comp = *s->comps[0];
    comp.mu = c.mu;
    comp.K.data = c.K;
    const size_t before = host::log().size();
    EXPECT_NEAR(s->PredictiveDistribution(0, comp), c.expected, 1e-12);
    EXPECT_EQ(host::log().size(), before);
    delete s;
  }
}

// Under the sound rules a drawn component is scored through the factor of
// its exact draw; the densities agree with those from K itself to rounding.
TEST_F(SliceState, FactoredDensitiesAreThoseOfThePrecision) {
  const int n = 12, p = 4;
  std::vector<double> data(n * p);
  for (int e = 0; e < n * p; e++) data[e] = std::sin(1.7 * e) + (e % n < n / 2 ? 0.0 : 2.0);
  GgmModel model = starting_with(p, 3);
  model.rules = SamplerRules::sound();
  DPMSliceState_CLASS* s = new DPMSliceState_CLASS(data.data(), n, model);
  for (int sweep = 0; sweep < 3; sweep++) s->UpdateState();
  int factored = 0;
  for (int k = 0; k < s->n_comp; k++) {
    const GGM_CLASS& comp = *s->comps[k];
    if (!comp.k_factor.valid) continue;
    factored++;
    for (int i = 0; i < n; i++) {
      double q = 0.0;
      for (int a = 0; a < p; a++)
        for (int b = 0; b < p; b++)
          q += (data[i + n * a] - comp.mu[a]) * comp.K.get(a, b) * (data[i + n * b] - comp.mu[b]);
      const double from_k = 0.5 * comp.K.log_det() - 0.5 * p * std::log(2 * M_PI) - 0.5 * q;
      EXPECT_NEAR(s->PredictiveDistribution(i, comp), from_k, 1e-10 * std::abs(from_k))
          << "component " << k;
    }
  }
  EXPECT_GT(factored, 0);
  delete s;
}

TEST_F(SliceState, ExpansionCoversEverySliceAndNeverRemovesAComponent) {
  // Ten observations of dimension 2 in two groups; draws unscripted.
  const int n = 10;
  const double data[] = {0.1, 0.3, -0.2, 0.0, 0.2, 3.1, 2.8, 3.3, 2.9, 3.0,
                         0.2, -0.1, 0.4, 0.1, 0.0, -2.0, -2.2, -1.9, -2.4, -2.1};
  DPMSliceState_CLASS* s = new DPMSliceState_CLASS(data, n, GgmModel::defaults(2));
  int largest_M = s->n_comp;
  for (int sweep = 0; sweep < 6; sweep++) {
    s->UpdateAlpha();
    const double min_u = *std::min_element(s->u.begin(), s->u.end());
    std::vector<const GGM_CLASS*> before;
    for (const auto& c : s->comps) before.push_back(c.get());
    s->UpdateXi();
    ASSERT_GE(s->n_comp, static_cast<int>(before.size()));
    for (size_t k = 0; k < before.size(); k++) EXPECT_EQ(s->comps[k].get(), before[k]);
    double unlisted = 1.0;
    for (int k = 0; k < s->n_comp; k++) unlisted -= s->w[k];
    EXPECT_LE(unlisted, min_u);
    s->UpdateGGM();
    s->UpdateW();
    s->UpdateU();
    largest_M = std::max(largest_M, s->n_comp);
    std::vector<int> members(s->n_comp, 0);
    for (int i = 0; i < n; i++) members[s->xi[i]]++;
    for (int k = 0; k < s->n_comp; k++) ASSERT_EQ(s->comps[k]->n_obs, members[k]);
    double listed = 0.0;
    for (int k = 0; k < s->n_comp; k++) listed += s->w[k];
    EXPECT_LE(listed, 1.0);
    for (int i = 0; i < n; i++) {
      ASSERT_LT(s->xi[i], s->n_comp);
      EXPECT_LT(s->u[i], s->w[s->xi[i]]);
    }
  }
  EXPECT_EQ(s->n_comp, largest_M);
  delete s;
}

TEST_F(SliceState, ExpansionStopsOnceTheListedWeightsAddUpToOne) {
  // 0.7 + 0.3 rounds to exactly 1 while 1 - 0.7 - 0.3 leaves about 5.6e-17:
  // a further component would get a weight of 0 and the unlisted mass could
  // never fall below a slice smaller than that.
  ASSERT_EQ(0.7 + 0.3, 1.0);
  ASSERT_GT(1.0 - 0.7 - 0.3, 1e-20);
  const double data[] = {0.4};
  host::script_uniforms({0.1});  // label 0 of 2
  DPMSliceState_CLASS* s = new DPMSliceState_CLASS(data, 1, starting_with(1, 2));
  s->w[0] = 0.7;
  s->w[1] = 0.3;
  s->u[0] = 1e-20;
  host::reset();
  s->UpdateXi();
  EXPECT_EQ(s->n_comp, 2);
  EXPECT_EQ(host::draw_names(), (std::vector<std::string>{"unif_rand"}));
  EXPECT_LT(s->xi[0], 2);
  delete s;
}

TEST_F(SliceState, ASliceEqualToItsOwnWeightKeepsTheLabel) {
  // Rounding of a vanishing weight can give u[i] = w[xi[i]]; with no weight
  // above the slice the observation stays where it is.
  const double data[] = {0.4};
  host::script_uniforms({0.1});  // label 0 of 2
  DPMSliceState_CLASS* s = new DPMSliceState_CLASS(data, 1, starting_with(1, 2));
  ASSERT_EQ(s->xi[0], 0);
  s->w[0] = 0.5;
  s->w[1] = 0.3;
  s->u[0] = 0.5;  // unlisted mass 0.2: no expansion
  s->UpdateXi();
  EXPECT_EQ(s->n_comp, 2);
  EXPECT_EQ(s->xi[0], 0);
  EXPECT_EQ(s->comps[0]->n_obs, 1);
  EXPECT_EQ(s->comps[1]->n_obs, 0);
  delete s;
}

TEST_F(SliceState, CandidatesAreWeightedByTheirDensitiesAlone) {
  // Two candidates with the same density but weights 0.6 and 0.3: each gets
  // probability 1/2, so a uniform of 0.49 picks the first and 0.51 the second.
  DPMSliceState_CLASS* s = two_candidates();
  const double uniforms[] = {0.49, 0.51};
  for (int k = 0; k < 2; k++) {
    host::reset();
    host::script_uniforms({uniforms[k]});
    s->UpdateXi();
    EXPECT_EQ(s->n_comp, 2);
    EXPECT_EQ(s->xi[0], k);
  }
  delete s;
}

TEST_F(SliceState, APrecisionWrittenBetweenSweepsIsScoredWithItsOwnDeterminant) {
  // x = 0.4, mu = 0.  With K = 1 for both, each gets 1/2.  Then K = 4 for the second: log densities -0.08 and
  // 0.5 ln 4 - 0.32, probability 0.61 for the second, so a uniform of 0.45
  // picks it; the first sweep's log|K| = 0 would leave it at 0.44.
  DPMSliceState_CLASS* s = two_candidates();
  const double second_k[] = {1.0, 4.0};
  const int want[] = {0, 1};
  for (int sweep = 0; sweep < 2; sweep++) {
    s->comps[1]->K.set(0, 0, second_k[sweep]);
    host::reset();
    host::script_uniforms({0.45});
    s->UpdateXi();
    EXPECT_EQ(s->xi[0], want[sweep]) << "sweep " << sweep;
  }
  delete s;
}

// The swaps alone leave the partition and the components as they are and
// visit the labellings of the partition in proportion to the stick-breaking
// prior: sizes {2, 1} over three listed components, six arrangements, with
// an empty label before an occupied one the least likely.
TEST_F(SliceState, LabelSwapsVisitTheLabellingsByTheirStickBreakingPrior) {
  GgmModel model = starting_with(2, 3);
  model.rules = SamplerRules::sound();
  model.alpha.fixed = true;
  model.alpha.start = 0.7;
  const int start[] = {0, 0, 1};
  DPMSliceState_CLASS s(kData3x2, 3, model, start);
  const GGM_CLASS* pair = s.comps[0].get();
  const GGM_CLASS* single = s.comps[1].get();
  // Arrangements keyed by (label of the pair, label of the singleton).
  std::vector<double> freq(9, 0.0), want(9, 0.0);
  double total = 0.0;
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) {
      if (a == b) continue;
      std::vector<int> counts(3, 0);
      counts[a] = 2;
      counts[b] = 1;
      want[3 * a + b] = std::exp(s.LogLabelPrior(counts));
      total += want[3 * a + b];
    }
  const int rounds = 60000;
  for (int t = 0; t < rounds; t++) {
    s.SwapLabels();
    ASSERT_EQ(s.n_comp, 3);
    ASSERT_EQ(s.xi[0], s.xi[1]);
    ASSERT_EQ(s.comps[s.xi[0]].get(), pair);
    ASSERT_EQ(s.comps[s.xi[2]].get(), single);
    freq[3 * s.xi[0] + s.xi[2]] += 1.0 / rounds;
  }
  EXPECT_EQ(pair->n_obs, 2);
  EXPECT_EQ(single->n_obs, 1);
  for (int k = 0; k < 9; k++) EXPECT_NEAR(freq[k], want[k] / total, 0.01) << "arrangement " << k;
}

// The split-merge attempts of a sweep, planned and tried together, make the
// chain of one attempt at a time: from the same state and stream, five
// attempts in one call end where five calls of one attempt each do,
// including after an accepted attempt that sends those after it to be
// planned again.  Eight listed components keep every split's target listed,
// so no attempt lists one (whose draws would come from outside the stream).
TEST_F(SliceState, SplitMergeAttemptsTriedTogetherAreTheAttemptsOneAtATime) {
  const int n = 5;
  int replanned = 0;
  for (unsigned trial = 0; trial < 60; trial++) {
    std::mt19937 gen(100 + trial);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> x(2 * n);
    for (double& v : x) v = normal(gen);
    std::vector<int> start(n);
    for (int& label : start) label = static_cast<int>(gen() % 2);
    GgmModel model = starting_with(2, 8);
    model.rules = SamplerRules::sound();
    model.alpha.fixed = true;
    model.alpha.start = 1.0;
    host::reset();
    model.split_merge = 5;
    DPMSliceState_CLASS together(x.data(), n, model, start.data());
    together.SplitMerges();
    host::reset();
    model.split_merge = 1;
    DPMSliceState_CLASS alone(x.data(), n, model, start.data());
    bool moved_early = false;
    for (int t = 0; t < 5; t++) {
      const std::vector<int> before = alone.xi;
      alone.SplitMerges();
      if (alone.xi != before && t < 4) moved_early = true;
    }
    ASSERT_EQ(together.n_comp, alone.n_comp) << "trial " << trial;
    EXPECT_EQ(together.xi, alone.xi) << "trial " << trial;
    for (int k = 0; k < together.n_comp; k++)
      EXPECT_EQ(together.comps[k]->n_obs, alone.comps[k]->n_obs) << "trial " << trial;
    if (moved_early) replanned++;
  }
  // Attempts after an accepted one were planned again in many trials.
  EXPECT_GE(replanned, 10);
}
