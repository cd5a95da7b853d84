#include "sampler/concentration.h"

#include <cmath>
#include <vector>

#include "test_host.h"

class Concentration : public HostTest {};

// Each case scripts eta and the uniform just below or above the mixing
// probability pi, which must then pick the shape a + k or a + k - 1.  The
// gamma(1, 1) rows are checked to the last bit against the formula the
// samplers used before the prior was a parameter.
TEST_F(Concentration, EscobarWestDrawFollowsThePrior) {
  struct Case {
    double current;
    int k;
    double n;
    GammaPrior prior;
    double eta;
    bool below_pi;  // the uniform lies below pi: shape a + k
  };
  const Case cases[] = {
      {1.0, 5, 3.0, {1.0, 1.0}, 0.5, true},
      {2.5, 4, 40.0, {1.0, 1.0}, 0.3, false},
      {0.7, 3, 12.0, {2.0, 0.5}, 0.2, true},
      {0.7, 3, 12.0, {2.0, 0.5}, 0.2, false},
      {1.2, 1, 7.0, {0.5, 3.0}, 0.9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << ", prior (" << c.prior.shape << ", "
                                    << c.prior.rate << "), below " << c.below_pi);
    const double rate = c.prior.rate - std::log(c.eta);
    const double odds = (c.prior.shape + c.k - 1) / (c.n * rate);
    const double pi = odds / (odds + 1);
    host::reset();
    host::script_betas({c.eta});
    host::script_uniforms({c.below_pi ? pi * (1 - 1e-9) : pi * (1 + 1e-9)});
    host::script_gammas({4.25});
    EXPECT_EQ(draw_dp_concentration(c.current, c.k, c.n, c.prior), 4.25);

    const double shape = c.below_pi ? c.prior.shape + c.k : c.prior.shape + c.k - 1;
    const auto& log = host::log();
    ASSERT_EQ(host::calls(), (std::vector<std::string>{"Rf_rbeta", "unif_rand", "Rf_rgamma"}));
    EXPECT_EQ(log[0].args, (std::vector<double>{c.current + 1, c.n}));
    EXPECT_EQ(log[2].args, (std::vector<double>{shape, 1 / rate}));
    if (c.prior.shape == 1.0 && c.prior.rate == 1.0) {
      const double old_odds = c.k / (c.n * (1 - std::log(c.eta)));
      EXPECT_EQ(pi, old_odds / (old_odds + 1));
      const double old_shape = c.below_pi ? c.k + 1 : c.k;
      EXPECT_EQ(log[2].args, (std::vector<double>{old_shape, 1 / (1 - std::log(c.eta))}));
    }
  }
}
