#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ihmm/transitions.h"
#include "log_stirling.h"
#include "transition_reference.h"
#include "test_host.h"

using Names = std::vector<std::string>;

class Transitions : public HostTest {
 protected:
  StirlingTable stirling;
};

TEST_F(Transitions, CountsOverAdjacentSteps) {
  const int z[] = {0, 0, 1, 0};
  EXPECT_EQ(transition_count(z, 4, 0, 0), 1);
  EXPECT_EQ(transition_count(z, 4, 0, 1), 1);
  EXPECT_EQ(transition_count(z, 4, 1, 0), 1);
  EXPECT_EQ(transition_count(z, 4, 1, 1), 0);
  EXPECT_EQ(transition_out_count(z, 4, 0), 1);  // 0 -> 0 is not counted
  EXPECT_EQ(transition_out_count(z, 4, 1), 1);
  // Too short for any transition.
  EXPECT_EQ(transition_count(z, 1, 0, 0), 0);
  EXPECT_EQ(transition_out_count(z, 1, 0), 0);
  EXPECT_EQ(transition_count(z, 0, 0, 0), 0);
  EXPECT_EQ(transition_out_count(z, 0, 0), 0);
}

struct CoefficientCase {
  const char* what;
  std::vector<int> z;
  int t;
  int k;
  double expected;
};

TEST_F(Transitions, CoefficientRules) {
  const double a = 0.8;
  const std::vector<double> beta = {0.3, 0.2, 0.1, 0.4};  // K = 3, beta[3] the rest
  const int K = 3;
  auto ab = [&](int k) { return a * beta[k]; };
  const std::vector<CoefficientCase> cases = {
      // No transitions remain around step 1.
      {"2 -1 2, k equals both neighbours", {2, -1, 2}, 1, 2, ab(2) * (ab(2) + 1) / (a + 1)},
      {"2 -1 2, k differs from both", {2, -1, 2}, 1, 0, ab(0) * ab(0) / a},
      {"first step, T = 2", {-1, 1}, 0, 0, ab(0) * ab(1) / (a + 1)},
      {"first step, T = 2, k = z[1]", {-1, 1}, 0, 1, ab(1) * ab(1) / (a + 1)},
      // Steps 1..4 give 1->0, 0->1, 1->1.
      {"first step with counts, k = 0", {-1, 1, 0, 1, 1}, 0, 0,
       (1 + ab(0)) * (1 + ab(1)) / (1 + a + 1)},
      {"first step with counts, k = 1", {-1, 1, 0, 1, 1}, 0, 1,
       (1 + ab(1)) * (1 + ab(1)) / (1 + a + 1)},
      // Steps 0..3 give 0->1, 1->1, 1->0; the predecessor is 0.
      {"last step, k = 1", {0, 1, 1, 0, -1}, 4, 1, 1 + ab(1)},
      {"last step, k = 0", {0, 1, 1, 0, -1}, 4, 0, ab(0)},
      // Pieces 0 1 0 and 0 1 1: n(0->1) = 2, n(1->0) = 1, n(1->1) = 1,
      // n_out(0) = 2, n_out(1) = 1; both neighbours are 0.
      {"interior, k equals both neighbours", {0, 1, 0, -1, 0, 1, 1}, 3, 0,
       ab(0) * (ab(0) + 1) / (2 + a + 1)},
      {"interior, k differs from the predecessor", {0, 1, 0, -1, 0, 1, 1}, 3, 1,
       (2 + ab(1)) * (2 + ab(1)) / (1 + a)},
      // Pieces 0 1 0 and 1 1 0: n(0->1) = 1, n(1->0) = 2, n(1->1) = 1,
      // n_out(0) = 1, n_out(1) = 2; predecessor 0, successor 1.  B counts the
      // successor's transitions into k: n(1->0) = 2.
      {"interior, k equals the predecessor only", {0, 1, 0, -1, 1, 1, 0}, 3, 0,
       ab(0) * (2 + ab(0)) / (1 + a + 1)},
      {"interior, other state", {0, 1, 0, -1, 1, 1, 0}, 3, 1, (1 + ab(1)) * (1 + ab(1)) / (2 + a)},
      // Next to the first step: the 1 before the gap forms no transition.
      {"interior at t = 1", {1, -1, 0, 0}, 1, 0, ab(0) * (1 + ab(0)) / a},
      {"new state at the last step", {0, 2, 1, -1}, 3, K, ab(3)},
      {"new state at the last step, other labels", {2, 2, 2, -1}, 3, K, ab(3)},
      {"new state inside", {0, -1, 2, 1}, 1, K, ab(3) * beta[2]},
      {"new state at the first step", {-1, 1, 2}, 0, K, ab(3) * beta[1]},
      // A single step has no neighbour: every state weighs alpha * beta[k].
      {"single step", {-1}, 0, 1, ab(1)},
      {"single step, new state", {-1}, 0, K, ab(3)},
      {"before the series", {0, 1, 2}, -1, 0, -1.0},
      {"after the series", {0, 1, 2}, 3, 0, -1.0},
      {"after the series, new state", {0, 1, 2}, 3, K, -1.0},
      {"empty series", {}, 0, K, -1.0},
  };
  for (const CoefficientCase& c : cases) {
    SCOPED_TRACE(c.what);
    const double got = transition_coefficient(c.z.data(), static_cast<int>(c.z.size()), c.t, c.k,
                                              K, beta.data(), a);
    EXPECT_DOUBLE_EQ(got, c.expected);
  }
  EXPECT_TRUE(host::log().empty());
}

TEST_F(Transitions, SampleMNeedsNoDrawForAnEmptyCount) {
  std::vector<double> table = log_stirling_table(4);
  stirling = {table.data(), 4};
  EXPECT_EQ(sample_m(0, 1.5, 0.3, stirling), 1);
  EXPECT_TRUE(host::log().empty());
  host::script_uniforms({0.999});
  EXPECT_EQ(sample_m(1, 1.5, 0.3, stirling), 1);
  EXPECT_EQ(host::calls(), (Names{"unif_rand"}));
}

// P(m) is proportional to s(n, m) c^m with c = alpha * beta_k.  Each
// boundary of the cumulative probabilities is probed from both sides, with
// the table as computed and with every row shifted by its own constant.
TEST_F(Transitions, SampleMDrawsTablesFromStirlingWeights) {
  const int D = 8;  // rows longer than the counts used
  std::vector<double> plain = log_stirling_table(D);
  std::vector<double> shifted = plain;
  for (int n = 1; n <= D; n++)
    for (int m = 1; m <= n; m++) shifted[(n - 1) * D + (m - 1)] += 37.5 * n - 900.0;
  struct Case {
    int n;
    double alpha, beta_k;
    std::vector<double> s;  // s(n, 1..n)
  };
  const std::vector<Case> cases = {{3, 0.7, 0.4, {2, 3, 1}}, {5, 2.0, 0.65, {24, 50, 35, 10, 1}}};
  for (std::vector<double>* table : {&plain, &shifted}) {
    stirling = {table->data(), D};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.n);
      const double w = c.alpha * c.beta_k;
      std::vector<double> prob(c.n);
      double total = 0.0;
      for (int m = 1; m <= c.n; m++) total += prob[m - 1] = c.s[m - 1] * std::pow(w, m);
      double cum = 0.0;
      std::vector<double> u = {1e-12};
      std::vector<int> expect = {1};
      for (int m = 1; m < c.n; m++) {
        cum += prob[m - 1] / total;
        u.insert(u.end(), {cum - 1e-9, cum + 1e-9});
        expect.insert(expect.end(), {m, m + 1});
      }
      // The largest draw below 1 still gives a count in 1..n.
      u.push_back(std::nextafter(1.0, 0.0));
      expect.push_back(c.n);
      host::reset();
      host::script_uniforms(u);
      for (size_t i = 0; i < u.size(); i++)
        EXPECT_EQ(sample_m(c.n, c.alpha, c.beta_k, stirling), expect[i]) << "u = " << u[i];
      EXPECT_EQ(host::calls().size(), u.size());
    }
  }
}

TEST_F(Transitions, SampleMWithZeroWeightGivesOneTable) {
  std::vector<double> table = log_stirling_table(4);
  stirling = {table.data(), 4};
  host::script_uniforms({0.9});
  EXPECT_EQ(sample_m(3, 1.0, 0.0, stirling), 1);
  EXPECT_EQ(host::calls(), (Names{"unif_rand"}));
}

// Seating n customers: the i-th after the first opens a table exactly when
// its uniform is below c / (c + i), probed from both sides on every path of
// n = 5; the paths' probabilities sum, per count, to the law the Stirling
// table gives, s(n, m) c^m / (c (c + 1) ... (c + n - 1)).
TEST_F(Transitions, SeatedCustomersOpenTablesWithTheStirlingLaw) {
  const int n = 5;
  const std::vector<double> s = {24, 50, 35, 10, 1};  // s(5, 1..5)
  for (double c : {0.35, 2.5}) {
    SCOPED_TRACE(c);
    std::vector<double> law(n, 0.0);
    for (int path = 0; path < (1 << (n - 1)); path++) {
      std::vector<double> u;
      double prob = 1.0;
      int opened = 1;
      for (int i = 1; i < n; i++) {
        const double open = c / (c + i);
        const bool opens = (path >> (i - 1)) & 1;
        u.push_back(opens ? open * (1 - 1e-12) : open * (1 + 1e-12));
        prob *= opens ? open : 1 - open;
        opened += opens;
      }
      host::reset();
      host::script_uniforms(u);
      EXPECT_EQ(seat_customers(n, c), opened) << "path " << path;
      EXPECT_EQ(host::calls().size(), static_cast<size_t>(n - 1));
      law[opened - 1] += prob;
    }
    double rising = 1.0;
    for (int i = 0; i < n; i++) rising *= c + i;
    for (int m = 1; m <= n; m++) EXPECT_NEAR(law[m - 1], s[m - 1] * std::pow(c, m) / rising, 1e-14);
  }
  // No table to read: sample_m seats them, and one customer draws nothing.
  host::reset();
  EXPECT_EQ(sample_m(1, 2.0, 0.5, StirlingTable{}), 1);
  EXPECT_TRUE(host::log().empty());
}

// Counts kept through a run of relabellings (a step cleared and set again, a
// state emptied and erased, a state appended) equal counts built afresh from
// the labels, and the scanning counts, at every point.
TEST_F(Transitions, KeptCountsFollowEveryRelabelling) {
  std::mt19937 rng(7);
  const int T = 40;
  int K = 4;
  std::vector<int> z(T);
  for (int& v : z) v = static_cast<int>(rng() % K);
  TransitionCounts kept;
  kept.Build(z.data(), T, K);
  auto expect_fresh = [&](const char* when) {
    TransitionCounts fresh;
    fresh.Build(z.data(), T, K);
    for (int j = 0; j < K; j++) {
      int total = 0;
      for (int k = 0; k < K; k++) {
        EXPECT_EQ(kept.at(j, k), fresh.at(j, k)) << when;
        EXPECT_EQ(kept.at(j, k), transition_count(z.data(), T, j, k)) << when;
        total += kept.at(j, k);
      }
      EXPECT_EQ(kept.row_total(j), total) << when;
      // The scan counts a step into -1 as leaving j; the kept counts do not.
      if (std::count(z.begin(), z.end(), -1) == 0) {
        EXPECT_EQ(kept.out(j), transition_out_count(z.data(), T, j)) << when;
      }
    }
  };
  for (int step = 0; step < 400; step++) {
    const int t = static_cast<int>(rng() % T);
    const int old = z[t];
    kept.Unlink(z.data(), T, t);
    z[t] = -1;
    if (std::count(z.begin(), z.end(), old) == 0) {
      kept.EraseState(old);
      for (int& v : z)
        if (v > old) v--;
      K--;
    }
    expect_fresh("cleared");
    int s = static_cast<int>(rng() % (K + 1));
    if (s == K) {
      kept.AddState();
      K++;
    }
    z[t] = s;
    kept.Link(z.data(), T, t);
    expect_fresh("set");
  }
}
