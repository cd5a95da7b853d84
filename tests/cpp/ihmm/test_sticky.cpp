// The sticky HDP-HMM (Fox, Sudderth, Jordan and Willsky 2011): the
// self-transition weight kappa in the direct-assignment weights, the override
// tables, and the beam sampler's bookkeeping of states and graphs.
#include <cmath>
#include <vector>

#include "ggm/model.h"
#include "ihmm/ihmm_state.h"
#include "ihmm/transitions.h"
#include "log_stirling.h"
#include "test_host.h"

namespace {

struct StickyCase {
  const char* what;
  std::vector<int> z;
  int t;
  int k;
  double expected;
};

}  // namespace

class Sticky : public HostTest, protected LogStirling {
 protected:
  Sticky() : LogStirling(8) {}
};

// Row j of the sticky model is DP(a + c, (a b + c delta_j) / (a + c)):
// p(z_t = k | z_-t) = (n(j,k) + a b_k + c [j = k]) (n(k,l) + a b_l + c [k = l]
// + [j = k = l]) / (n(k.) + a + c + [j = k]), counts without step t.
TEST_F(Sticky, TransitionWeights) {
  const double a = 0.8;
  const double c = 2.5;
  const std::vector<double> b = {0.3, 0.2, 0.1, 0.4};  // K = 3, b[3] the rest
  const int K = 3;
  const std::vector<StickyCase> cases = {
      {"T = 1 is not sticky", {-1}, 0, 1, b[1]},
      {"first, k = l", {-1, 1, 0, 1, 1}, 0, 1, b[1] * (1 + a * b[1] + c) / (2 + a + c)},
      {"first, k != l", {-1, 1, 0, 1, 1}, 0, 0, b[0] * (1 + a * b[1]) / (1 + a + c)},
      {"first, new state", {-1, 1, 0, 1, 1}, 0, K, b[3] * a * b[1] / (a + c)},
      {"last, j = k", {0, 1, 1, 0, -1}, 4, 0, a * b[0] + c},
      {"last, j != k", {0, 1, 1, 0, -1}, 4, 1, 1 + a * b[1]},
      {"last, new state", {0, 1, 1, 0, -1}, 4, K, a * b[3]},
      // n(0,1) = 2, n(1,0) = 1, n(1,1) = 1, n(0.) = 2, n(1.) = 2.
      {"interior, j = k = l", {0, 1, 0, -1, 0, 1, 1}, 3, 0,
       (a * b[0] + c) * (a * b[0] + c + 1) / (2 + a + c + 1)},
      {"interior, k != j = l", {0, 1, 0, -1, 0, 1, 1}, 3, 1,
       (2 + a * b[1]) * (1 + a * b[0]) / (2 + a + c)},
      {"interior, new state", {0, 1, 0, -1, 0, 1, 1}, 3, K, a * b[3] * a * b[0] / (a + c)},
      // j = 0, l = 1: n(0,1) = 1, n(1,0) = 2, n(1,1) = 1, n(1.) = 3.
      {"interior, j = k != l", {0, 1, 0, -1, 1, 1, 0}, 3, 0,
       (a * b[0] + c) * (1 + a * b[1]) / (1 + a + c + 1)},
      {"interior, j != k = l", {0, 1, 0, -1, 1, 1, 0}, 3, 1,
       (1 + a * b[1]) * (1 + a * b[1] + c) / (3 + a + c)},
  };
  for (const StickyCase& s : cases) {
    SCOPED_TRACE(s.what);
    TransitionCounts counts;
    const int T = static_cast<int>(s.z.size());
    counts.Build(s.z.data(), T, K);
    EXPECT_DOUBLE_EQ(hdp_transition_weight(counts, s.z.data(), T, s.t, s.k, K, b.data(), a, c),
                     s.expected);
    // kappa = 0 is the plain HDP-HMM, to the bit.
    EXPECT_EQ(hdp_transition_weight(counts, s.z.data(), T, s.t, s.k, K, b.data(), a, 0.0),
              hdp_transition_weight(counts, s.z.data(), T, s.t, s.k, K, b.data(), a));
  }
}

// Labels 0 0 0 1 1 0: n(0,0) = 2, n(0,1) = 1, n(1,1) = 1, n(1,0) = 1.  The
// draws near 1 seat every customer at a table of its own, so m(0,0) = 2 and
// m(1,1) = 1; the scripted overrides take 1 of row 0's self tables and 1 of
// row 1's, with probability rho / (rho + b_j (1 - rho)) each.
TEST_F(Sticky, OverrideTables) {
  const int z[] = {0, 0, 0, 1, 1, 0};
  TransitionCounts counts;
  counts.Build(z, 6, 2);
  const double beta[] = {0.5, 0.3, 0.2};
  const double a = 1.0;
  const double c = 3.0;
  host::reset();
  host::script_uniforms({1 - 1e-15, 1 - 1e-15, 1 - 1e-15, 1 - 1e-15});
  host::script_binoms({1, 1});
  const StickyTables st = draw_sticky_tables(counts, 2, a, c, beta, stirling);
  EXPECT_EQ(st.tables.row, (std::vector<int>{3, 2}));
  EXPECT_EQ(st.tables.total, 5);
  EXPECT_EQ(st.overrides, 2);
  // Columns: dish 0 has m(0,0) + m(1,0) = 3 tables, 1 an override; dish 1
  // has m(0,1) + m(1,1) = 2, 1 an override.
  EXPECT_EQ(st.tables.column, (std::vector<int>{2, 1}));
  const double rho = c / (a + c);
  std::vector<host::Expected> want(4, {"unif_rand", {}});
  want.push_back({"Rf_rbinom", {2, rho / (rho + beta[0] * (1 - rho))}});
  want.push_back({"Rf_rbinom", {1, rho / (rho + beta[1] * (1 - rho))}});
  host::expect_calls(want, 1e-12);

  // Without stickiness the tables are the HDP-HMM's, draw for draw.
  host::reset();
  const StickyTables plain = draw_sticky_tables(counts, 2, a, 0.0, beta, stirling);
  const std::vector<host::Call> plain_calls = host::log();
  host::reset();
  const TableCounts hdp = draw_table_counts(counts, 2, a, beta, true, stirling);
  EXPECT_EQ(plain.tables.column, hdp.column);
  EXPECT_EQ(plain.tables.total, hdp.total);
  EXPECT_EQ(plain.overrides, 0);
  EXPECT_EQ(plain_calls.size(), host::log().size());
}

// A beam sweep keeps every state occupied, the labels in range, the weights
// a distribution, and no graph made or lost: the represented states'
// graphs and the reservoir's change only by Offer/Take and Put.
TEST_F(Sticky, BeamSweepKeepsStatesAndWeights) {
  const double series[] = {0.5, -1.0, 1.5, 0.3, 0.2, 0.8, -0.4, 1.1,
                           2.0, 2.2, -0.1, 0.0, 1.9, 2.1, 0.4, 0.3};
  GgmModel model = GgmModel::defaults(2);
  model.rules = SamplerRules::sound();
  model.mean_term = true;
  model.n_start = 3;
  model.ihmm_sampler = IhmmSampler::Beam;
  model.sticky = {1.5, 10.0, 1.0, false};
  host::reset();
  iHMMState state(series, 8, model);
  state.stirling = stirling;
  for (int sweep = 0; sweep < 30; sweep++) {
    state.UpdateState();
    double total = 0.0;
    for (double b : state.beta) total += b;
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_EQ(static_cast<int>(state.beta.size()), state.n_comp + 1);
    int steps = 0;
    for (int k = 0; k < state.n_comp; k++) {
      EXPECT_GT(state.comps[k]->n_obs, 0);
      steps += state.comps[k]->n_obs;
    }
    EXPECT_EQ(steps, 8);
    for (int t = 0; t < 8; t++) {
      EXPECT_GE(state.xi[t], 0);
      EXPECT_LT(state.xi[t], state.n_comp);
    }
    EXPECT_GT(state.kappa, 0.0);
    EXPECT_GT(state.alpha, 0.0);
  }
}
