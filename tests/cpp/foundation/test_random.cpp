/*
 * Checks the integer, weighted and Dirichlet draws and the probability normalisers against a
 * scripted host. The draw tests queue uniforms or gammas, call the function and compare its
 * result; the host's call log then shows which random numbers were consumed. Queue and log are
 * shared state, so values are scripted before the calls that use them, and a reset comes first
 * where the log must cover only what follows.
 */
#include <cmath>
#include <vector>

#include "foundation/random.h"
#include "test_host.h"

using Names = std::vector<std::string>;

class Random : public HostTest {};

TEST_F(Random, RandIntTruncates) {
  host::script_uniforms({0.2, 0.999, 0.5});
  // 0.2 * 5 = 1 and 0.999 * 5 = 4.995, cut to 4, so the upper bound itself is not returned.
  EXPECT_EQ(rand_int(5), 1);
  EXPECT_EQ(rand_int(5), 4);
  EXPECT_EQ(rand_int(0), 0);
  EXPECT_EQ(host::calls(), (Names{"unif_rand", "unif_rand", "unif_rand"}));
}

TEST_F(Random, SampleFromPicksTheRthFlaggedEntry) {
  const int flags[] = {0, 1, 0, 1};
  host::script_uniforms({0.3, 0.7});
  // With two flagged entries, 0.3 * 2 = 0.6 gives rank 0, at index 1; 0.7 * 2 = 1.4 gives rank 1,
  // at index 3.
  EXPECT_EQ(sample_from(flags, 4, 2), 1);
  EXPECT_EQ(sample_from(flags, 4, 2), 3);
  // No flagged entry: the draw is still made and -1 comes back.
  const int none[] = {0, 0};
  host::script_uniforms({0.5});
  EXPECT_EQ(sample_from(none, 2, 0), -1);
  EXPECT_EQ(host::calls().size(), 3u);
}

TEST_F(Random, RandIntWeighted) {
  const double p[] = {0.0, 1.0, 0.0};
  host::script_uniforms({0.01, 0.99});
  EXPECT_EQ(rand_int_weighted(3, p), 1);
  EXPECT_EQ(rand_int_weighted(3, p), 1);
  const double half[] = {0.5, 0.5};
  // A draw equal to the running sum moves on to the next index, so 0.5 gives 1.
  host::script_uniforms({0.4999, 0.5});
  EXPECT_EQ(rand_int_weighted(2, half), 0);
  EXPECT_EQ(rand_int_weighted(2, half), 1);
  const double zeros[] = {0.0, 0.0};
  host::script_uniforms({0.3});
  EXPECT_EQ(rand_int_weighted(2, zeros), -1);
  // Masses that fall short of the draw leave nothing chosen.
  const double short_mass[] = {0.3, 0.3};
  host::script_uniforms({0.9});
  EXPECT_EQ(rand_int_weighted(2, short_mass), -1);
  // The uniform is consumed even when there is nothing to choose from.
  host::reset();
  EXPECT_EQ(rand_int_weighted(0, p), -1);
  EXPECT_EQ(host::calls(), (Names{"unif_rand"}));
}

TEST_F(Random, DrawIndexFallsOnTheLastIndexWithMassWhenRoundingLeavesNone) {
  // The masses fall just short of 1 and the draw lies above them.
  const double p[] = {0.5, 0.25, 0.25 - 1e-12, 0.0};
  host::script_uniforms({1.0 - 1e-13, 1.0 - 1e-13, 0.6});
  EXPECT_EQ(rand_int_weighted(4, p), -1);
  // Index 3 has no mass, so the fallback stops at 2.
  EXPECT_EQ(draw_index(4, p), 2);
  EXPECT_EQ(draw_index(4, p), 1);  // an ordinary draw is unchanged
  EXPECT_EQ(host::calls(), (Names{"unif_rand", "unif_rand", "unif_rand"}));
  const double zeros[] = {0.0, 0.0};
  EXPECT_EQ(draw_index(2, zeros), 1);
}

TEST_F(Random, RdirichletDrawsGammasInOrderThenNormalises) {
  const double alpha[] = {2.0, 0.5, 3.0};
  double out[3];
  host::script_gammas({1.0, 2.0, 5.0});
  rdirichlet(alpha, 3, out);
  // The gammas sum to 8, giving 1/8, 2/8 and 5/8.
  EXPECT_DOUBLE_EQ(out[0], 0.125);
  EXPECT_DOUBLE_EQ(out[1], 0.25);
  EXPECT_DOUBLE_EQ(out[2], 0.625);
  const auto& log = host::log();
  ASSERT_EQ(log.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(log[i].name, "Rf_rgamma");
    EXPECT_EQ(log[i].args, (std::vector<double>{alpha[i], 1.0}));
  }
  double one[1];
  rdirichlet(alpha, 1, one);
  EXPECT_EQ(one[0], 1.0);
  host::reset();
  rdirichlet(alpha, 0, out);
  EXPECT_TRUE(host::log().empty());
}

TEST_F(Random, LogsToProbs) {
  std::vector<double> even = {0.0, 0.0};
  logs_to_probs(even.data(), 2);
  EXPECT_DOUBLE_EQ(even[0], 0.5);
  // exp(1000) overflows a double, so exponentiating directly would fail; the weights stand 1 to 3.
  std::vector<double> big = {1000.0, 1000.0 + std::log(3.0)};
  logs_to_probs(big.data(), 2);
  EXPECT_NEAR(big[0], 0.25, 1e-13);
  EXPECT_NEAR(big[1], 0.75, 1e-13);
  std::vector<double> neg = {-1e308, 0.0};
  logs_to_probs(neg.data(), 2);
  EXPECT_EQ(neg[0], 0.0);
  EXPECT_EQ(neg[1], 1.0);
}

TEST_F(Random, LogsToProbsIndLeavesUnflaggedEntriesAlone) {
  std::vector<double> v = {5.0, 1000.0, -3.0, 1000.0 + std::log(3.0)};
  const int ind[] = {0, 1, 0, 1};
  // Only entries 1 and 3 enter the sum, again 1 to 3.
  logs_to_probs_ind(v.data(), 4, ind);
  EXPECT_EQ(v[0], 5.0);
  EXPECT_EQ(v[2], -3.0);
  EXPECT_NEAR(v[1], 0.25, 1e-13);
  EXPECT_NEAR(v[3], 0.75, 1e-13);
}

TEST_F(Random, WeightsToProbs) {
  std::vector<double> w = {1.0, 3.0, 0.0};
  weights_to_probs(w.data(), 3);
  // Dividing by 4 is exact in binary, so plain equality holds.
  EXPECT_EQ(w, (std::vector<double>{0.25, 0.75, 0.0}));
  EXPECT_TRUE(host::log().empty());
}
