// The Escobar-West concentration draw.
#include "sampler/concentration.h"

#include <cmath>

#include "foundation/host.h"

// With a = b = 1 every double equals that of the gamma(1, 1) form
// odds = k / (n (1 - ln eta)), shapes k + 1 and k: a + k and a + k - 1 are
// exact for integer k.
double draw_dp_concentration(double current, int k, double n, const GammaPrior& prior) {
  const double eta = Rf_rbeta(current + 1, n);
  const double rate = prior.rate - std::log(eta);
  const double odds = (prior.shape + k - 1) / (n * rate);
  const double pi = odds / (odds + 1);
  const double u = unif_rand();
  const double scale = 1 / rate;
  if (pi > u) return Rf_rgamma(prior.shape + k, scale);
  return Rf_rgamma(prior.shape + k - 1, scale);
}
