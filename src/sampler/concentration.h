// The concentration draw shared by the mixtures (the Dirichlet process's
// alpha) and the infinite HMM (the top-level gamma).
#ifndef CHORDMIX_SAMPLER_CONCENTRATION_H
#define CHORDMIX_SAMPLER_CONCENTRATION_H

#include "ggm/model.h"

// One draw of a Dirichlet-process concentration from its posterior given k
// occupied components (tables) among n observations (customers), under the
// gamma(a, b) prior, by the auxiliary-variable method of Escobar and West
// (1995), "Bayesian density estimation and inference using mixtures":
//   eta ~ beta(current + 1, n),
//   odds = (a + k - 1) / (n (b - ln eta)),  pi = odds / (odds + 1),
//   new ~ gamma(a + k, rate b - ln eta) with probability pi,
//         gamma(a + k - 1, rate b - ln eta) otherwise.
// The caller decides what k counts.  Draws: one beta, one uniform, one gamma,
// in that order.  Time: O(1).
double draw_dp_concentration(double current, int k, double n, const GammaPrior& prior);

#endif  // CHORDMIX_SAMPLER_CONCENTRATION_H
